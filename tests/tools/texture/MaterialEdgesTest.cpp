// The merge and cleaner rules at their edges: a particle system's duplicate texture is never redirected but is
// collected back by the rebuild; a run without duplicates and without the NULL material only repairs flags; a
// face with texture units in stages 0 and 2 counts one stage.
#include "frame/ToolIds.h"
#include "texture/MergeMaterials.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "zpx/fx.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

using namespace geometry_test;

namespace
{
// Runs a processor made by the kernel on the scene with the given int fields.
void Run_Edge_Processor(ZPX_ID id, ZPX_SCENE* scene, std::initializer_list<std::pair<ZPX_ID, int32_t>> fields = {})
{
    auto* processor = Create<SCENE_PROCESSOR>(id);
    ASSERT_NE(processor, nullptr);
    for (const auto& field : fields)
        EXPECT_EQ(processor->Set_Field_Value(field.first, &field.second), 0);
    CAPTURE_LOG* log = Make_Capture_Log();
    processor->Set_Log(log);
    EXPECT_EQ(processor->Process(scene), scene);
    processor->Release();
    log->Release();
}

// A held scene with one mesh of one face per entry, each face drawing the given texture in stage 0.
ZPX_SCENE* Edge_Scene(const std::vector<ZPX_MATERIAL*>& faces, ZPX_COMPLEX_GEOM** geometry_out)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    std::vector<TRIANGLE> triangles;
    for (ZPX_MATERIAL* material : faces)
        triangles.push_back({0, 1, 2, material});
    auto* geometry = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, triangles);
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Geometry(geometry);
    mesh->Set_Parent(scene);
    mesh->Release();
    *geometry_out = geometry;
    geometry->Release();
    return scene;
}
} // namespace

TEST(MaterialEdges, AParticleTextureDuplicateStaysUntilTheRebuildCollectsItBack)
{
    ZPX_COMPLEX_GEOM* geometry = nullptr;
    ZPX_SCENE* scene = Edge_Scene({nullptr}, &geometry);
    ZPX_GFX* device = scene->Get_Gfx();
    auto* wall = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    wall->Set_Name("Wall.tga");
    auto* upper = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    upper->Set_Name("WALL.TGA");
    geometry->Get_Face(0)->Textures[0] = wall;
    wall->Add_Ref();
    auto* particles = Create<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    ASSERT_EQ(particles->Set_Texture(upper), 0);
    ASSERT_EQ(particles->Set_Parent(scene), 0);
    ASSERT_EQ(device->Add_Texture(wall), 0);
    ASSERT_EQ(device->Add_Texture(upper), 0);

    // The duplicate leaves the list; the particle system keeps pointing at it.
    Run_Edge_Processor(zpx_tools_id::TEXM, scene);
    ASSERT_EQ(device->Texture_Count(), 1);
    EXPECT_EQ(device->Get_Texture(0), wall);
    EXPECT_EQ(particles->Get_Texture(), upper);
    EXPECT_EQ(geometry->Get_Face(0)->Textures[0], wall);

    // The rebuild collects both (the face's first, the particle system's next) and lists them in reverse, so
    // "WALL.TGA" comes first and keeps the name: the face is redirected onto it.
    Run_Edge_Processor(zpx_tools_id::TEXM, scene, {{zpx_tools_field::Rebuild_List, 1}});
    ASSERT_EQ(device->Texture_Count(), 1);
    EXPECT_EQ(device->Get_Texture(0), upper);
    EXPECT_EQ(particles->Get_Texture(), upper);
    EXPECT_EQ(geometry->Get_Face(0)->Textures[0], upper);
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{wall, upper, particles})
        object->Release();
    scene->Release();
}

TEST(MaterialEdges, WithoutDuplicatesOrNullMaterialOnlyTheFlagsAreRepaired)
{
    ZPX_MATERIAL* both = Make_Material(0x18, "both");
    ZPX_MATERIAL* plain = Make_Material(0x08, "plain");
    const float red[4] = {1, 0, 0, 1};
    ASSERT_EQ(plain->Set_Field_Value(zpx_field::Material_Diffuse, red), 0);
    ZPX_COMPLEX_GEOM* geometry = nullptr;
    ZPX_SCENE* scene = Edge_Scene({both, nullptr, plain}, &geometry);
    ASSERT_EQ(scene->Add_Material(both), 0);
    ASSERT_EQ(scene->Add_Material(plain), 0);
    Run_Edge_Processor(zpx_tools_id::MTLM, scene, {{zpx_tools_field::Create_Null, 0}});
    EXPECT_EQ(both->Get_Flags(), 0x08u);
    ASSERT_EQ(scene->Material_Count(), 2);
    EXPECT_EQ(scene->Get_Material(0), both);
    EXPECT_EQ(scene->Get_Material(1), plain);
    EXPECT_STREQ(both->Get_Name(), "both");
    EXPECT_EQ(geometry->Get_Face(0)->Material, both);
    EXPECT_EQ(geometry->Get_Face(1)->Material, nullptr);
    EXPECT_EQ(geometry->Get_Face(2)->Material, plain);
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{both, plain})
        object->Release();
    scene->Release();
}

TEST(MaterialEdges, TheCleanerCountsStagesUpToTheFirstEmptyOne)
{
    ZPX_MATERIAL* two = Make_Material(0x200, "two");
    ZPX_COMPLEX_GEOM* geometry = nullptr;
    ZPX_SCENE* scene = Edge_Scene({two}, &geometry);
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    for (int stage : {0, 2})
    {
        geometry->Get_Face(0)->Textures[stage] = texture;
        texture->Add_Ref();
    }
    Run_Edge_Processor(zpx_tools_id::MTCL, scene);
    ZPX_MATERIAL* own = geometry->Get_Face(0)->Material;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, two);
    EXPECT_EQ(own->Get_Flags(), 0x100u);
    EXPECT_EQ(two->Get_Flags(), 0x200u) << "the shared material is left as it was";
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{two, texture})
        object->Release();
    scene->Release();
}
