// Graphics devices: the null device's texture list and white texture; the recording device's frame log.
#include "engine-core/scene/SceneFixture.h"
#include "zpx/testing.h"

using namespace scene_test;

// Checks three things through the public calls of the engine: who holds a texture, what a frame
// log contains, and where a material keeps its values. Objects come from Make and are given back
// with Release, so the null device test can compare reference counts and end with a census of what
// is still alive. The recording test drives one whole frame, then compares the log with the calls
// in order. The material test writes through setters, field ids and the raw block, and reads each
// value back by another route.
TEST(Gfx, NullDeviceHoldsItsTexturesAndMakesOneWhiteTexture)
{
    Census census;
    auto* device = Make<ZPX_GFX>(zpx_id::GFX_);
    auto* a = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "a");
    auto* b = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "b");
    census.Watch(a);
    census.Watch(b);
    EXPECT_EQ(device->Add_Texture(a), 0);
    EXPECT_EQ(device->Add_Texture(b), 0);
    EXPECT_EQ(device->Add_Texture(a), 0); // listed once
    EXPECT_EQ(device->Add_Texture(nullptr), 1);
    EXPECT_EQ(device->Texture_Count(), 2);
    // One reference is from Make and one from the device's list; a second listing would have made
    // it 3.
    EXPECT_EQ(Count(a), 2);
    EXPECT_EQ(device->Remove_Texture(a), 0);
    EXPECT_EQ(device->Remove_Texture(a), 4);
    // The list closes up after a removal: b moves from index 1 to index 0.
    EXPECT_EQ(device->Get_Texture(0), b);
    EXPECT_EQ(device->Remove_Texture_At(5), 4);
    EXPECT_EQ(Get_Frame_Log(device), nullptr); // the null device records nothing

    ZPX_TEXTURE_UNIT* white = device->Get_White_Texture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(device->Get_White_Texture(), white);
    ASSERT_NE(white->Get_Image(), nullptr);
    int pitch = 0;
    auto* pixel = static_cast<const uint8_t*>(white->Get_Image()->Lock(0, ZPX_LOCK_READ, &pitch));
    // The AND of the four bytes is 255 only if each byte is 255, so one check covers every
    // channel.
    EXPECT_EQ(pixel[0] & pixel[1] & pixel[2] & pixel[3], 255);
    // The test never releases this texture, so the census reaches zero only if it goes away with
    // the device.
    census.Watch(white);
    a->Release();
    b->Release();
    device->Release();
    EXPECT_EQ(census.Alive(), 0);
}

TEST(Gfx, RecordingDeviceLogsTheCallsOfTheCurrentFrame)
{
    ASSERT_EQ(Kernel()->Load_Library("zpx_dx8"), 0);
    auto* device = Make<ZPX_GFX>(zpx_id::DX8G);
    ASSERT_TRUE(device->Is_Kind_Of(zpx_id::GFX_));
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL);
    material->Set_Flags(273);
    ZPX_TEXTURE_UNIT* white = device->Get_White_Texture();
    device->Set_Background_Color(0xff000000u);
    device->Enable_Filtering(1);
    device->Begin_Frame();
    // This adds no event of its own; the 3 appears as the first value of the clear event, beside
    // the background colour.
    device->Set_Clear_Flags(3);
    device->Clear();
    device->Set_Transform(&ZPX_TRANSFORM_IDENTITY);
    device->Set_Material(material);
    device->Set_Texture(white, 0);
    device->Set_State(0x20002, 0);
    device->Set_Lights(nullptr);
    device->Set_Render_Flags(1);
    device->End_Frame();
    device->Present();
    const ZPX_FRAME_LOG* log = Get_Frame_Log(device);
    ASSERT_NE(log, nullptr);
    const int kinds[] = {ZPX_EVENT_BEGIN_FRAME, ZPX_EVENT_CLEAR,  ZPX_EVENT_TRANSFORM, ZPX_EVENT_MATERIAL,
                         ZPX_EVENT_TEXTURE,     ZPX_EVENT_STATE,  ZPX_EVENT_LIGHTS,    ZPX_EVENT_RENDER_FLAGS,
                         ZPX_EVENT_END_FRAME,   ZPX_EVENT_PRESENT};
    // Stops here on a mismatch, so the indexed reads below stay within the ten expected events.
    ASSERT_EQ(log->Count, int(std::size(kinds))); // calls before Begin_Frame belong to the frame before
    for (int i = 0; i < log->Count; ++i)
        EXPECT_EQ(log->Events[i].Kind, kinds[i]) << i;
    EXPECT_EQ(log->Events[1].Value[0], 3u);
    EXPECT_EQ(log->Events[1].Value[1], 0xff000000u);
    EXPECT_EQ(log->Events[2].Value[0], 0x301u);
    EXPECT_EQ(log->Events[3].Material_Flags, 273u);
    EXPECT_STREQ(log->Events[4].Texture_Name, "white");
    EXPECT_EQ(log->Events[5].Value[0], 0x20002u);
    EXPECT_EQ(log->Frame, 1);
    material->Release();
    device->Release();
}

TEST(Material, FieldsLiveInTheParameterBlock)
{
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL);
    ZPX_MATERIAL_PARAMETERS* block = material->Get_Parameters();
    EXPECT_FLOAT_EQ(block->Opacity, 1.0f);
    EXPECT_FLOAT_EQ(block->Diffuse.r, 1.0f);
    material->Set_Flags(0x311);
    material->Set_Layers(3);
    EXPECT_EQ(material->Get_Flags(), 0x311u); // the layer mode leaves the flag word alone
    // Written straight into the block, yet read back by field id below: both routes reach the same
    // storage.
    block->Opacity = 0.25f;
    const float red[4] = {1, 0, 0, 1};
    EXPECT_EQ(material->Set_Field_Value(zpx_field::Material_Diffuse, red), 0);
    // Word 0 flags, words 5-8 colour, word 16 opacity.
    const auto* words = reinterpret_cast<const uint32_t*>(block);
    EXPECT_EQ(words[0], 0x311u);
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(words)[5], 1.0f);
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(words)[6], 0.0f);
    // Word 16 is byte offset 64, so a member inserted before the opacity would break this check.
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(words)[16], 0.25f);
    EXPECT_FLOAT_EQ(*static_cast<float*>(material->Get_Field_Value(zpx_field::Material_Opacity)), 0.25f);
    EXPECT_EQ(*static_cast<int32_t*>(material->Get_Field_Value(zpx_field::Material_Layers)), 3);
    material->Release();
}
