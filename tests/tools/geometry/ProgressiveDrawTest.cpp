// A progressive geometry as the scene draws it: a progressive mesh node ('MESP') shows the level its detail
// value ('Auve', the visual error allowed where it stands) chooses, from the full detail at 0 down to the coarse
// mesh for a value above every split's error; the faces drawn are the level's own, with the geometry's material
// and texture unit. A plain mesh showing the same geometry draws whatever level the geometry holds.
#include "ProgressiveTestMeshes.h"
#include "geometry/ProgressiveModel.h"
#include "zpx/gfx.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <algorithm>
#include <vector>

using namespace progressive_test;

namespace
{
/// A device that keeps, for every draw it is given, the node and the corner entries (vertex | texture << 16).
class PROGRESSIVE_DRAW_DEVICE : public ZPX_GFX
{
public:
    struct DRAWN
    {
        ZPX_NODE* Node;
        ZPX_ID Geometry;
        ZPX_MATERIAL* Material;
        ZPX_TEXTURE_UNIT* Texture;
        int32_t Type;
        std::vector<uint32_t> Entries;
    };

    int Draw(const ZPX_DRAW_CALL* call) override
    {
        m_Drawn.push_back({call->Node, call->Geometry->Get_Class_Info()->Id, call->Material, call->Texture,
                           call->Primitive_Type,
                           std::vector<uint32_t>(call->Indices, call->Indices + call->Index_Words)});
        return ZPX_OK;
    }

    std::vector<DRAWN> m_Drawn;
};

/// The faces the level shows, as the draw's entries.
std::vector<uint32_t> Progressive_Draw_Level_Entries(ZPX_PROGRESSIVE_GEOM* geometry)
{
    const ZPX_PROGRESSIVE_LEVEL_STATE* level = geometry->Get_Level();
    std::vector<uint32_t> entries;
    for (int i = 0; i < level->Face_Count * 3; ++i)
        entries.push_back(uint32_t(level->Faces[2 * i]) | uint32_t(level->Faces[2 * i + 1]) << 16);
    return entries;
}

/// The faces of the level that applies the first count splits: the coarse mesh's and one or two per split.
int Progressive_Draw_Faces(ZPX_PROGRESSIVE_GEOM* geometry, int count)
{
    const ZPX_PROGRESSIVE_LEVEL_STATE* level = geometry->Get_Level();
    int faces = level->Face_Count;
    for (int s = level->Applied_Splits; s < count; ++s)
        faces += geometry->Get_Splits()[s]->Face_1 == ZPX_NO_FACE ? 1 : 2;
    for (int s = count; s < level->Applied_Splits; ++s)
        faces -= geometry->Get_Splits()[s]->Face_1 == ZPX_NO_FACE ? 1 : 2;
    return faces;
}
} // namespace

TEST(ProgressiveDraw, APieceIsDrawnAtTheLevelItsDetailValueChooses)
{
    // A sphere of 336 faces simplified to its coarsest, written as a progressive geometry.
    ZPX_MATERIAL* material = Textured_Material();
    auto* texture = geometry_test::Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    ZPX_COMPLEX_GEOM* source = Make_Geometry(Sphere(8, 24), material);
    PROGRESSIVE_MODEL model;
    ASSERT_EQ(model.Read_Geometry(source), 0);
    ASSERT_EQ(model.Simplify(), 0);
    int code = -1;
    ZPX_PROGRESSIVE_GEOM* geometry = model.Write_Progressive(geometry_test::Kernel(), &code);
    ASSERT_EQ(code, 0);
    ASSERT_NE(geometry, nullptr);
    geometry->Add_Ref();
    ASSERT_EQ(geometry->Set_Texture(texture), 0);
    const int splits = geometry->Get_Split_Count();
    ASSERT_GT(splits, 10);
    const int full = Progressive_Draw_Faces(geometry, splits);
    const int coarse = Progressive_Draw_Faces(geometry, 0);
    ASSERT_EQ(full, int(Sphere(8, 24).Faces.size()));

    auto* scene = geometry_test::Create<ZPX_SCENE>(zpx_id::SCEN);
    tools_test::Add_Child(scene, tools_test::Make_Node(zpx_id::CAME, "Camera"));
    ASSERT_EQ(scene->Set_Camera(scene->Get_Child(0)), 0);
    auto* piece = static_cast<ZPX_MESH*>(tools_test::Make_Node(zpx_id::MESP, "Piece"));
    ASSERT_EQ(piece->Set_Geometry(geometry), 0);
    tools_test::Add_Child(scene, piece);
    auto* device = new PROGRESSIVE_DRAW_DEVICE();
    device->Add_Ref();
    ASSERT_EQ(scene->Set_Gfx(device), 0);

    // The value the game writes every frame, from a piece beside the camera (0: every split) to one beyond every
    // split's error (the coarse mesh); in between, the fewest leading splits whose next split's error is at most
    // the value.
    const float middle = geometry->Get_Splits()[splits / 2]->Error;
    float largest = 0.0f;
    for (int s = 0; s < splits; ++s)
        largest = std::max(largest, geometry->Get_Splits()[s]->Error);
    struct Case
    {
        const char* What;
        float Value;
        int Faces;
    } cases[] = {
        {"never given a value: the full detail", -1.0f, full},
        {"0: the full detail", 0.0f, full},
        {"the middle split's error", middle, -1},
        {"above every split's error: the coarse mesh", largest * 2.0f + 1.0f, coarse},
        {"back to 0: the full detail again", 0.0f, full},
    };
    int last_faces = full + 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        if (c.Value >= 0.0f)
        {
            ASSERT_EQ(piece->Set_Field_Value(zpx_field::Piece_Uve, &c.Value), 0);
        }
        int expected = c.Faces;
        if (expected < 0)
        {
            int count = 0;
            while (count < splits && geometry->Get_Splits()[count]->Error > c.Value)
                ++count;
            expected = Progressive_Draw_Faces(geometry, count);
            EXPECT_LT(expected, last_faces);
            EXPECT_GT(expected, coarse);
        }
        device->m_Drawn.clear();
        ASSERT_EQ(scene->Render(), 0);
        ASSERT_EQ(device->m_Drawn.size(), 1u);
        const PROGRESSIVE_DRAW_DEVICE::DRAWN& drawn = device->m_Drawn[0];
        EXPECT_EQ(drawn.Node, piece);
        EXPECT_EQ(drawn.Geometry, zpx_id::PRGM);
        EXPECT_EQ(drawn.Type, ZPX_PRIM_TRIANGLES);
        EXPECT_EQ(drawn.Material, material);
        EXPECT_EQ(drawn.Texture, texture);
        EXPECT_EQ(int(drawn.Entries.size()), 3 * expected);
        EXPECT_EQ(geometry->Get_Level()->Face_Count, expected);
        EXPECT_TRUE(drawn.Entries == Progressive_Draw_Level_Entries(geometry))
            << "the draw's corners are not the level's";
        last_faces = expected;
    }

    // A plain mesh showing the geometry draws the level the geometry holds; it does not move it.
    ASSERT_EQ(geometry->Set_Applied_Splits(3), 0);
    ASSERT_EQ(scene->Remove_Child(piece), 0);
    auto* plain = static_cast<ZPX_MESH*>(tools_test::Make_Node(zpx_id::MESH, "Plain"));
    ASSERT_EQ(plain->Set_Geometry(geometry), 0);
    tools_test::Add_Child(scene, plain);
    device->m_Drawn.clear();
    ASSERT_EQ(scene->Render(), 0);
    ASSERT_EQ(device->m_Drawn.size(), 1u);
    EXPECT_EQ(geometry->Get_Level()->Applied_Splits, 3);
    EXPECT_EQ(int(device->m_Drawn[0].Entries.size()), 3 * Progressive_Draw_Faces(geometry, 3));

    scene->Release();
    device->Release();
    geometry->Release();
    texture->Release();
    source->Release();
    material->Release();
}
