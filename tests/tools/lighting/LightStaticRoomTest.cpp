// The test room baked the way the level build bakes it: collision, static lighting with shadows, the negative
// ambient zone, the gamma curves and the split by dynamic lights; the baked room is drawn off-screen and the
// picture kept in the build folder (artifacts/light_static_room.png).
#include "LightingTestSupport.h"
#include "PictureTestSupport.h"
#include "lighting/GammaCorrector.h"
#include "lighting/LightStatic.h"
#include "lighting/NegativeAmbient.h"
#include "lighting/StaticBuilderLightPreprocessing.h"
#include "platform/temp_folder.h"
#include "zpx/gfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace
{
using namespace lighting_test;

int Red(ZPX_MESH* mesh, float x, float y, float z = 0.0f)
{
    int i = Vertex_At(mesh, x, y, z);
    EXPECT_GE(i, 0) << "no vertex at " << x << ", " << y;
    return i >= 0 ? Channel(mesh, i, 16) : -1;
}

void Write_Room_Gamma(const std::string& path, const std::vector<uint32_t>& words)
{
    std::ofstream out(path, std::ios::binary);
    for (uint32_t w : words)
    {
        const char bytes[4] = {char(w & 255), char((w >> 8) & 255), char((w >> 16) & 255), char(w >> 24)};
        out.write(bytes, 4);
    }
}

// The table of a two-point curve, worked out here on its own.
int Curve(int x, int x0, int y0, int x1, int y1)
{
    return int(double(x - x0) * double(y1 - y0) / double(x1 - x0) + double(y0));
}

// Draws the scene from a camera above the floor looking down; false (and a skip) without an off-screen device.
bool Draw(ZPX_SCENE* scene, std::vector<uint8_t>& rgba, int& width, int& height)
{
    if (tools_test::Kernel()->Load_Library("zpx_dx8") != 0)
        return false;
    constexpr int32_t kWidth = 320, kHeight = 240, kOffscreen = 2;
    auto* device = Create<ZPX_GFX>(zpx_id::DX8G);
    if (device == nullptr)
        return false;
    (void)device->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &kOffscreen);
    (void)device->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &kWidth);
    (void)device->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &kHeight);
    if (device->Initialize() != 0 || device->Open(device->Get_Adapter(0), nullptr, nullptr, 0) != ZPX_OK)
    {
        device->Release();
        return false;
    }
    EXPECT_EQ(scene->Set_Gfx(device), 0);
    auto* camera = static_cast<ZPX_CAMERA*>(tools_test::Make_Node(zpx_id::CAME, "Camera"));
    const float fov = 1.2f, aspect = float(kWidth) / float(kHeight);
    (void)camera->Set_Field_Value(zpx_field::Camera_Fov, &fov);
    (void)camera->Set_Field_Value(zpx_field::Camera_Aspect, &aspect);
    ZPX_MATRIX place;
    place.Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 330.0f)); // above the floor's centre, looking down -z
    (void)camera->Set_Local_Matrix(&place);
    tools_test::Add_Child(scene, camera);
    EXPECT_EQ(scene->Set_Camera(camera), 0);
    for (int frame = 0; frame < 2; ++frame)
    {
        EXPECT_EQ(device->Begin_Frame(), 0);
        EXPECT_EQ(scene->Render(), 0);
        EXPECT_EQ(device->End_Frame(), 0);
        EXPECT_EQ(device->Present(), 0);
    }
    rgba.assign(size_t(kWidth) * kHeight * 4, 0);
    EXPECT_EQ(device->Read_Pixels(rgba.data(), rgba.size(), &width, &height), 0);
    EXPECT_EQ(scene->Set_Gfx(nullptr), 0);
    EXPECT_EQ(camera->Detach(), 0);
    device->Release();
    return true;
}

TEST(LightStaticRoom, TheRoomIsBakedShadowedDarkenedGradedAndSplitByItsLights)
{
    ROOM room = Make_Lit_Room();
    std::vector<zpx_lighting::NEGATIVE_AMBIENT_ZONE> zones;
    zpx_lighting::Collect_Negative_Ambients(room.Scene, zones);
    ASSERT_EQ(zones.size(), 1u);
    Light_Everything(room.Scene);
    ASSERT_EQ(Run_Processor(zpx_tools_id::COLB, room.Scene), room.Scene);
    ASSERT_NE(room.Wall->Get_Collision(), nullptr);
    CAPTURE_LOG* log = Make_Capture_Log();
    ASSERT_EQ(Run_Processor(zpx_tools_id::LTSC, room.Scene, {{zpx_tools_field::Light_Sample, 1}}, log), room.Scene)
        << log->Text;
    log->Release();
    EXPECT_EQ(room.Lamp->Get_Flags() & ZPX_LIGHT_FLAG_SHADOWS, 0u); // set only while baking

    // Fall-off: full light below the lamp (1.1 with the ambient), then less and less towards the range,
    // only the ambient 0.1 (25) beyond it.
    const int below = Red(room.Floor, 0, 0);
    EXPECT_GE(below, 265);
    EXPECT_LE(below, 281);
    int previous = below;
    for (float x = -40; x >= -200; x -= 40)
    {
        const int value = Red(room.Floor, x, 0);
        EXPECT_LT(value, previous) << "at x = " << x;
        previous = value;
    }
    // d = 223.6 at the edge: fade 0.2 x cosine 0.45, plus 0.1 (49); the edge vertex only has faces nearer.
    EXPECT_GE(Red(room.Floor, -200, 0), 45);
    EXPECT_LE(Red(room.Floor, -200, 0), 62);
    EXPECT_EQ(Red(room.Floor, -200, 200), 25); // d = 300, beyond the range
    // Shadow: behind the wall only the ambient is left; the same distance on the open side is lit.
    EXPECT_LE(Red(room.Floor, 160, 0), 28);
    EXPECT_GE(Red(room.Floor, -160, 0), 70);
    // The wall's face towards the lamp is lit, its top less than its foot.
    EXPECT_GT(Red(room.Wall, 100, 0, 75), 60);

    // The negative ambient zone: black inside the fade start, scaled in its shell, untouched beyond.
    const float shell_x = -120, shell_y = -100; // 58.3 from the zone's centre: t = (58.3 - 40) / 40
    const float shell_t = (std::sqrt(30.0f * 30.0f + 50.0f * 50.0f) - 40.0f) / 40.0f;
    const int shell_before = Red(room.Floor, shell_x, shell_y);
    const int outside_before = Red(room.Floor, 0, -200);
    for (const auto& zone : zones)
        zpx_lighting::Apply_Negative_Ambient(room.Scene, zone);
    EXPECT_EQ(Red(room.Floor, -160, -160), 0);
    EXPECT_EQ(Red(room.Floor, -140, -140), 0);
    EXPECT_NEAR(Red(room.Floor, shell_x, shell_y), int(float(shell_before) * shell_t), 1);
    EXPECT_EQ(Red(room.Floor, 0, -200), outside_before);

    // The baked room drawn off-screen, kept for a person to look at.
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (Draw(room.Scene, rgba, width, height))
    {
        std::filesystem::create_directories("../artifacts");
        EXPECT_TRUE(picture_test::Write_Png("../artifacts/light_static_room.png", rgba, width, height));
        std::set<uint32_t> shades;
        for (size_t i = 0; i < rgba.size(); i += 4)
            shades.insert(uint32_t(rgba[i]) | uint32_t(rgba[i + 1]) << 8 | uint32_t(rgba[i + 2]) << 16);
        EXPECT_GT(shades.size(), 20u);
        auto at = [&](int x, int y) { return int(rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]); };
        EXPECT_GT(at(width / 2, height / 2), at(width / 2 - 100, height / 2 + 90)); // under the lamp vs a corner
    }
    else
        std::printf("no off-screen device: the room is not drawn\n");

    // The gamma curves: red identity, green inverted, blue bent at (128, 255).
    test::TempFolder folder;
    const std::string gamma = folder.Path() + "/gamma.cfg";
    Write_Room_Gamma(gamma,
                     {0, 2, 0, 0, 0, 0, 255, 255, 2, 0, 0, 255, 0, 255, 0, 3, 0, 0, 0, 0, 128, 255, 0, 255, 255});
    const ZPX_VERTEX_DATA* data = room.Floor->Get_Geometry()->Get_Vertex_Data();
    std::vector<ZPX_VERTEX_COLOR> before(data->Colors, data->Colors + data->Color_Count);
    ASSERT_EQ(zpx_lighting::Gamma_Correct(room.Scene, gamma.c_str(), nullptr), 0);
    for (int i = 0; i < data->Color_Count; i += 37)
    {
        auto half = [&](int shift) {
            return (int((before[size_t(i)].Color >> shift) & 255) + int((before[size_t(i)].Second >> shift) & 255)) >>
                   1;
        };
        const int h_red = half(16), h_green = half(8), h_blue = half(0);
        EXPECT_EQ(Channel(room.Floor, i, 16), 2 * (h_red == 255 ? 255 : Curve(h_red, 0, 0, 255, 255))) << i;
        EXPECT_EQ(Channel(room.Floor, i, 8), 2 * (h_green == 255 ? 0 : Curve(h_green, 0, 255, 255, 0))) << i;
        const int blue = h_blue < 128 ? Curve(h_blue, 0, 0, 128, 255) : h_blue == 255 ? 255 : 255;
        EXPECT_EQ(Channel(room.Floor, i, 0), 2 * blue) << i;
        EXPECT_EQ(data->Colors[i].Color >> 24, before[size_t(i)].Color >> 24);
    }

    // Split by the dynamic lights: one omni reaching the left third of the floor, none the wall.
    auto* dynamic = static_cast<ZPX_SCENE*>(tools_test::Make_Node(zpx_id::SCEN, "dynamic"));
    dynamic->Add_Ref();
    Hang_Light(dynamic, zpx_id::LOMN, "Torch", {-200, 0, 0, 1}, 1.0f, 0.5f, 0.0f, 50.0f, 100.0f);
    auto* preprocessing = Create<STATIC_BUILDER_LIGHT_PREPROCESSING>(zpx_tools_id::SBLP);
    room.Floor->Add_Ref();
    preprocessing->Preprocess(room.Scene, dynamic);
    preprocessing->Release();
    EXPECT_EQ(room.Floor->Get_Parent(), nullptr); // replaced
    room.Floor->Release();
    ZPX_NODE* split = nullptr;
    for (int i = 0; i < room.Scene->Child_Count(); ++i)
        if (room.Scene->Get_Child(i)->Get_Name() == nullptr && room.Scene->Get_Child(i)->Child_Count() == 2)
            split = room.Scene->Get_Child(i);
    ASSERT_NE(split, nullptr);
    int faces = 0, lit = 0;
    for (int i = 0; i < 2; ++i)
    {
        auto* piece = static_cast<ZPX_MESH*>(split->Get_Child(i));
        EXPECT_EQ(std::string(piece->Get_Name()).rfind("mesh ", 0), 0u);
        faces += static_cast<ZPX_COMPLEX_GEOM*>(piece->Get_Geometry())->Face_Count();
        lit += piece->Get_Light_Set()->Light_Count();
    }
    EXPECT_EQ(faces, 800);
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(room.Wall->Get_Parent(), room.Scene); // one group: stays, with an empty light set
    EXPECT_EQ(room.Wall->Get_Light_Set()->Light_Count(), 0);
    EXPECT_NE(room.Scene->Find_Child("Torch"), nullptr);
    dynamic->Release();
    room.Scene->Release();
}
} // namespace
