// Decor drawn from a static geometry: the light the level build baked into its vertex colours (first colour
// plus the overbright second colour) is what the pixels show, modulated by the texture; an ambient light of
// the light set adds nothing more (it is in the baked light), a dynamic light of the light set adds on top.
#include "engine-core/gfx/GlFixture.h"
#include "zpx/light.h"

#include <cstring>

using namespace gl_test;

namespace
{
/// A colour pair as a static geometry stores it: 0xAARRGGBB, then the part above 255 in the same layout.
ZPX_VERTEX_COLOR Baked(uint32_t r, uint32_t g, uint32_t b, uint32_t r2 = 0, uint32_t g2 = 0, uint32_t b2 = 0)
{
    return {0xff000000u | r << 16 | g << 8 | b, r2 << 16 | g2 << 8 | b2};
}

class GlStaticColourTest : public GlDeviceTest
{
protected:
    struct QUAD
    {
        float Left;
        ZPX_VERTEX_COLOR Color;
        bool Lit;      // drawn by a record naming light set 0
        bool Reversed; // its corners turn clockwise seen from the camera (its back faces the camera)
        bool Strip;    // drawn as a strip of its four corners rather than a list of two triangles
    };

    /// A mesh under the scene whose static geometry draws each quad (4 wide, from x = Left, y -2..2, z = 0)
    /// as a triangle list of its own from one shared vertex buffer, every vertex of a quad in its colour, with
    /// the material, texture unit and light set given.
    void Static_Mesh(const std::vector<QUAD>& quads, ZPX_MATERIAL* material, ZPX_TEXTURE_UNIT* texture,
                     ZPX_LIGHT_SET* lights)
    {
        auto* vertices = Make<ZPX_VERTEX_GEOM>(zpx_id::VRTX);
        const int n = int(quads.size()) * 6;
        ASSERT_EQ(
            vertices->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_COLORS | (1u << ZPX_VERTEX_UV_SHIFT), n),
            ZPX_OK);
        ZPX_VERTEX_DATA* data = vertices->Get_Vertex_Data();
        std::vector<uint8_t> block;
        for (size_t q = 0; q < quads.size(); ++q)
        {
            const QUAD& quad = quads[q];
            const float x0 = quad.Left, x1 = x0 + 4.0f;
            const float list[6][2] = {{x0, 2}, {x0, -2}, {x1, 2}, {x1, 2}, {x0, -2}, {x1, -2}};
            const float strip[6][2] = {{x0, 2}, {x0, -2}, {x1, 2}, {x1, -2}, {x1, -2}, {x1, -2}};
            for (int k = 0; k < 6; ++k)
            {
                const int v = int(q) * 6 + k;
                const float* corner = quad.Strip ? strip[k] : list[k];
                // Mirrored about x = x0 + 2, the corners turn the other way.
                const float x = quad.Reversed ? 2.0f * x0 + 4.0f - corner[0] : corner[0];
                data->Positions[v] = ZPX_VECTOR(x, corner[1], 0.0f);
                data->Colors[v] = quad.Color;
                data->Uv[0].Items[v] = ZPX_UV{0.5f, 0.5f};
            }
            const uint32_t kind = quad.Strip ? (quad.Lit ? ZPX_BLOCK_STRIP_LIT : ZPX_BLOCK_STRIP)
                                             : (quad.Lit ? ZPX_BLOCK_LIST_LIT : ZPX_BLOCK_LIST);
            uint32_t record[9] = {kind, uint32_t(q * 6) | (quad.Strip ? 4u : 6u) << 16, 0};
            const size_t size = Zpx_Block_Record_Size(record[0]);
            const size_t at = block.size();
            block.resize(at + size);
            std::memcpy(block.data() + at, record, size);
        }
        auto* statics = Make<ZPX_STATIC_GEOM>(zpx_id::STGM);
        ASSERT_EQ(statics->Add_Material(material), 0);
        ASSERT_EQ(statics->Add_Texture(texture), 0);
        ASSERT_EQ(statics->Add_Light_Set(lights), 0);
        ASSERT_EQ(statics->Add_Item(vertices, block.data(), uint32_t(block.size())), 0);
        ASSERT_EQ(statics->Add_Draw_Record(ZPX_STATIC_OP_MATERIAL, 0), 1);
        ASSERT_EQ(statics->Add_Draw_Record(ZPX_STATIC_OP_TEXTURE, 0), 2);
        ASSERT_EQ(statics->Add_Draw_Record(ZPX_STATIC_OP_ITEM, 0), 3);
        vertices->Release();
        auto* mesh = Make<ZPX_MESH>(zpx_id::MESH, "Decor");
        mesh->Set_Geometry(statics);
        statics->Release();
        mesh->Set_Parent(m_Scene);
        mesh->Release();
    }
};
} // namespace

TEST_F(GlStaticColourTest, BakedColoursShowModulatedByTheTextureAndDynamicLightsAddToThem)
{
    // A lit material (the baked colours are kept), a 50 % grey texture, and a light set holding an ambient
    // light and a red omni light right above the plane (full strength everywhere the quads are).
    auto* material = Material(1.0f, 1.0f, 1.0f);
    material->Set_Flags(ZPX_MATERIAL_LIT);
    const uint8_t grey[4] = {128, 128, 128, 255};
    ZPX_TEXTURE_UNIT* texture = Texture(zpx_format::RGBA, 1, 1, grey, sizeof grey);
    auto* ambient = Make<ZPX_LIGHT>(zpx_id::LAMB, "Ambient");
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ambient->Set_Field_Value(zpx_field::Light_Color, white);
    ambient->Set_Parent(m_Scene);
    auto* lamp = Make<ZPX_LIGHT>(zpx_id::LOMN, "Lamp");
    const float red[4] = {0.4f, 0.0f, 0.0f, 1.0f}, start = 100.0f, end = 200.0f;
    lamp->Set_Field_Value(zpx_field::Light_Color, red);
    lamp->Set_Field_Value(zpx_field::Light_Fade_Start, &start);
    lamp->Set_Field_Value(zpx_field::Light_Fade_End, &end);
    ZPX_MATRIX above;
    above.Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 1.0f));
    lamp->Set_Local_Matrix(&above);
    lamp->Set_Parent(m_Scene);
    auto* lights = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
    lights->Add_Light(ambient);
    lights->Add_Light(lamp);

    // Left to right: a baked colour alone; one with overbright light in its second colour; the first colour
    // again but under the light set's lamp (vertices 12 to 17 of the shared buffer).
    Static_Mesh({{-9.0f, Baked(200, 100, 40), false, false, false},
                 {-3.0f, Baked(100, 60, 20, 60, 0, 0), false, false, false},
                 {3.0f, Baked(100, 60, 20), true, false, false}},
                material, texture, lights);
    Frame();
    Pixels frame = Read();
    const float grey_scale = 128.0f / 255.0f;
    auto shade = [&](float v) { return uint32_t(std::lround(std::min(v, 255.0f) * grey_scale)); };
    struct EXPECTED
    {
        float X;
        float R, G, B;
    } expected[] = {{-7.0f, 200, 100, 40},      // the baked colour, halved by the texture
                    {-1.0f, 160, 60, 20},       // first + second colour
                    {5.0f, 100 + 102, 60, 20}}; // the lamp's red (0.4 x 255) added, the ambient light not
    for (const EXPECTED& e : expected)
        EXPECT_TRUE(Near(frame.At(Column(e.X), Row(0.0f)), Rgba(shade(e.R), shade(e.G), shade(e.B)), 3))
            << "at x " << e.X << ": " << std::hex << frame.At(Column(e.X), Row(0.0f));

    // Without lights in the set, every quad shows its baked colour: nothing relights the decor.
    ASSERT_EQ(lights->Remove_Light_Object(lamp), 0);
    Frame();
    frame = Read();
    EXPECT_TRUE(Near(frame.At(Column(5.0f), Row(0.0f)), Rgba(shade(100), shade(60), shade(20)), 3))
        << std::hex << frame.At(Column(5.0f), Row(0.0f));

    lights->Release();
    lamp->Release();
    ambient->Release();
    texture->Release();
    material->Release();
}

// The decor is one-sided: a face whose back is turned to the camera is not drawn (two rooms' walls standing back
// to back in one plane would otherwise fight over the same pixels), whether it comes in a list or in a strip,
// whose every other triangle runs the other way round; a two-sided material shows both sides.
TEST_F(GlStaticColourTest, TheBacksOfTheDecorAreNotDrawnUnlessItsMaterialIsTwoSided)
{
    auto* material = Material(1.0f, 1.0f, 1.0f);
    auto* lights = Make<ZPX_LIGHT_SET>(zpx_id::LSET); // empty: the baked colour alone
    const ZPX_VERTEX_COLOR green = Baked(0, 200, 0);
    // Left to right: a list facing the camera, a list turned away, a strip facing it, a strip turned away.
    Static_Mesh({{-9.5f, green, false, false, false},
                 {-4.75f, green, false, true, false},
                 {0.0f, green, false, false, true},
                 {4.75f, green, false, true, true}},
                material, nullptr, lights);
    struct Spot
    {
        float X, Y;
        bool Front; // on a quad facing the camera
    };
    // Two spots a quad, one in each of its triangles.
    const Spot spots[] = {{-8.5f, 1.0f, true}, {-6.5f, -1.0f, true}, {-3.75f, 1.0f, false}, {-1.75f, -1.0f, false},
                          {1.0f, 1.0f, true},  {3.0f, -1.0f, true},  {5.75f, 1.0f, false},  {7.75f, -1.0f, false}};
    for (bool two_sided : {false, true})
    {
        SCOPED_TRACE(two_sided ? "two-sided" : "one-sided");
        material->Set_Flags(two_sided ? ZPX_MATERIAL_TWO_SIDED : 0u);
        Frame();
        Pixels frame = Read();
        for (const Spot& spot : spots)
        {
            const uint32_t expected = spot.Front || two_sided ? Rgba(0, 200, 0) : Rgba(0, 0, 64);
            EXPECT_EQ(frame.At(Column(spot.X), Row(spot.Y)), expected) << "at " << spot.X << ", " << spot.Y;
        }
    }
    lights->Release();
    material->Release();
}
