// Merge materials, merge textures and the material cleaner: in process on scenes made here, and through
// zpxjob.
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "texture/MaterialCleaner.h"
#include "texture/MergeMaterials.h"
#include "texture/MergeTextures.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <sys/wait.h>

using namespace geometry_test;

namespace
{
ZPX_MATERIAL* Untextured(const char* name, float red)
{
    ZPX_MATERIAL* material = Make_Material(0, name);
    const float diffuse[4] = {red, 0.5f, 0.25f, 1.0f};
    material->Set_Field_Value(zpx_field::Material_Diffuse, diffuse);
    return material;
}

// A held scene with one mesh whose faces name the given materials (one face each) and the given materials
// in its list.
ZPX_SCENE* Scene_With(const std::vector<ZPX_MATERIAL*>& listed, const std::vector<ZPX_MATERIAL*>& faces,
                      ZPX_COMPLEX_GEOM** geometry_out = nullptr)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    for (ZPX_MATERIAL* material : listed)
        scene->Add_Material(material);
    std::vector<TRIANGLE> triangles;
    for (ZPX_MATERIAL* material : faces)
        triangles.push_back({0, 1, 2, material});
    auto* geometry = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, triangles);
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Geometry(geometry);
    mesh->Set_Parent(scene);
    mesh->Release();
    if (geometry_out != nullptr)
        *geometry_out = geometry;
    geometry->Release();
    return scene;
}

std::vector<std::string> Names(ZPX_SCENE* scene)
{
    std::vector<std::string> names;
    for (int i = 0; i < scene->Material_Count(); ++i)
    {
        const char* name = scene->Get_Material(i)->Get_Name();
        names.push_back(name != nullptr ? name : "-");
    }
    return names;
}

ZPX_SCENE* Run_Processor(ZPX_ID id, ZPX_SCENE* scene, std::initializer_list<std::pair<ZPX_ID, int32_t>> fields = {})
{
    auto* processor = Create<SCENE_PROCESSOR>(id);
    EXPECT_NE(processor, nullptr);
    for (const auto& field : fields)
        EXPECT_EQ(processor->Set_Field_Value(field.first, &field.second), 0);
    CAPTURE_LOG* log = Make_Capture_Log();
    processor->Set_Log(log);
    ZPX_SCENE* result = processor->Process(scene);
    processor->Release();
    log->Release();
    return result;
}
} // namespace

// Wood and Wood2 (equal flags, layer words and diffuse colour) merge into "Wood,Wood2"; a differing colour
// stays; an unnamed duplicate takes the references but stays in the list; an empty reference gets the
// NULL material, appended to the list.
TEST(MergeMaterials, MergesEqualMaterialsAndRedirectsTheirFaces)
{
    ZPX_MATERIAL* wood = Untextured("Wood", 0.75f);
    ZPX_MATERIAL* wood2 = Untextured("Wood2", 0.75f);
    ZPX_MATERIAL* red = Untextured("Red", 1.0f);
    ZPX_MATERIAL* unnamed = Untextured(nullptr, 0.75f);
    ZPX_COMPLEX_GEOM* geometry = nullptr;
    ZPX_SCENE* scene = Scene_With({wood, wood2, red, unnamed}, {wood2, red, unnamed, nullptr, wood}, &geometry);
    EXPECT_EQ(Run_Processor(zpx_tools_id::MTLM, scene), scene);
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"Wood,Wood2", "Red", "-", "NULL material"}));
    EXPECT_EQ(geometry->Get_Face(0)->Material, wood);
    EXPECT_EQ(geometry->Get_Face(1)->Material, red);
    EXPECT_EQ(geometry->Get_Face(2)->Material, wood);
    ASSERT_NE(geometry->Get_Face(3)->Material, nullptr);
    EXPECT_STREQ(geometry->Get_Face(3)->Material->Get_Name(), "NULL material");
    EXPECT_EQ(geometry->Get_Face(4)->Material, wood);

    // The next run with rebuild_list drops the unnamed material nothing uses any more.
    EXPECT_EQ(Run_Processor(zpx_tools_id::MTLM, scene, {{zpx_tools_field::Rebuild_List, 1}}), scene);
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"NULL material", "Red", "Wood,Wood2"}));
    for (ZPX_MATERIAL* material : {wood, wood2, red, unnamed})
        material->Release();
    scene->Release();
}

TEST(MergeMaterials, EqualityRuleAndNameJoining)
{
    // Textured materials ignore the diffuse colour; flags 0x18 lose 0x10 first; the per-face blend rule
    // compares the kept material's opacity field with the other's opacity; controllers forbid merging.
    ZPX_MATERIAL* a = Make_Material(0x118, std::string(50, 'a').c_str());
    ZPX_MATERIAL* b = Make_Material(0x108, std::string(50, 'b').c_str());
    const float other[4] = {0, 1, 0, 1};
    b->Set_Field_Value(zpx_field::Material_Diffuse, other);
    ZPX_MATERIAL* c = Make_Material(0x10, "c");
    ZPX_MATERIAL* d = Make_Material(0x10, "d");
    const float half = 0.5f;
    d->Set_Field_Value(zpx_field::Material_Opacity, &half);
    ZPX_MATERIAL* e = Make_Material(0, "e");
    ZPX_MATERIAL* f = Make_Material(0, "f");
    auto* controller = Create<ZPX_VERTEX_GEOM>(zpx_id::VRTX);
    f->Add_Control(controller, ZPX_ID_OF("!flg"));
    controller->Release();
    ZPX_SCENE* scene = Scene_With({a, b, c, d, e, f}, {});
    Run_Processor(zpx_tools_id::MTLM, scene, {{zpx_tools_field::Create_Null, 0}});
    std::vector<std::string> names = Names(scene);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], std::string(50, 'a') + "," + std::string(25, 'b') + "...");
    EXPECT_EQ(names[0].size(), 79u);
    EXPECT_EQ(a->Get_Flags(), 0x108u);
    EXPECT_EQ(names[1], "c");
    EXPECT_EQ(names[2], "d");
    EXPECT_EQ(names[3], "e");
    EXPECT_EQ(names[4], "f");
    for (ZPX_MATERIAL* material : {a, b, c, d, e, f})
        material->Release();
    scene->Release();

    // Two unnamed equal materials: the second leaves the list only with merge_unnamed.
    ZPX_MATERIAL* first = Untextured(nullptr, 0.1f);
    ZPX_MATERIAL* second = Untextured(nullptr, 0.1f);
    ZPX_SCENE* plain = Scene_With({first, second}, {});
    Run_Processor(zpx_tools_id::MTLM, plain, {{zpx_tools_field::Create_Null, 0}});
    EXPECT_EQ(plain->Material_Count(), 2);
    Run_Processor(zpx_tools_id::MTLM, plain, {{zpx_tools_field::Create_Null, 0}, {zpx_tools_field::Merge_Unnamed, 1}});
    EXPECT_EQ(plain->Material_Count(), 1);
    first->Release();
    second->Release();
    plain->Release();
}

// Textures named Wall.tga and WALL.TGA: the second leaves the device's list and faces and primitives that
// used it use the first; unnamed textures are kept.
TEST(MergeTextures, MergesTexturesOfTheSameNameIgnoringCase)
{
    auto* wall = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    wall->Set_Name("Wall.tga");
    auto* upper = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    upper->Set_Name("WALL.TGA");
    auto* anonymous = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    auto* anonymous2 = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    ZPX_COMPLEX_GEOM* geometry = nullptr;
    ZPX_SCENE* scene = Scene_With({}, {nullptr, nullptr}, &geometry);
    // The device is made before the faces name their textures: a new device collects the textures the scene
    // draws with, and this test fills its list by hand.
    ZPX_GFX* device = scene->Get_Gfx();
    geometry->Get_Face(0)->Textures[0] = upper;
    upper->Add_Ref();
    geometry->Get_Face(1)->Textures[3] = upper;
    upper->Add_Ref();
    auto* primitive = Create<ZPX_PRIMITIVE>(zpx_id::PRIM);
    primitive->Set_Texture(upper, 0);
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Geometry(primitive);
    mesh->Set_Parent(scene);
    for (ZPX_TEXTURE_UNIT* texture : {wall, upper, anonymous, anonymous2})
        device->Add_Texture(texture);
    EXPECT_EQ(Run_Processor(zpx_tools_id::TEXM, scene), scene);
    ASSERT_EQ(device->Texture_Count(), 3);
    EXPECT_EQ(device->Get_Texture(0), wall);
    EXPECT_EQ(device->Get_Texture(1), anonymous);
    EXPECT_EQ(geometry->Get_Face(0)->Textures[0], wall);
    EXPECT_EQ(geometry->Get_Face(1)->Textures[3], wall);
    EXPECT_EQ(reinterpret_cast<ZPX_TEXTURE_UNIT*>(primitive->Get_Commands()[0].Object), wall);
    EXPECT_EQ(upper->Get_Ref_Count(), 1); // only the test holds it now

    // rebuild_list keeps only what is used, in reverse visiting order.
    EXPECT_EQ(Run_Processor(zpx_tools_id::TEXM, scene, {{zpx_tools_field::Rebuild_List, 1}}), scene);
    ASSERT_EQ(device->Texture_Count(), 1);
    EXPECT_EQ(device->Get_Texture(0), wall);
    for (ZPX_REFERENCE* object :
         std::initializer_list<ZPX_REFERENCE*>{wall, upper, anonymous, anonymous2, primitive, mesh})
        object->Release();
    scene->Release();
}

// The cleaner: a texture unit in the material slot goes; 0x18 becomes 0x08 without touching blends; 0x10
// alone repairs blends 20 and -1 to 5 and 6; a material declaring 2 stages on a face with only a stage-0
// unit gets a copy declaring 1 for that face (a face with both keeps it); the geometry gets the coordinate
// channels the stages need, the first of one entry.
TEST(MaterialCleaner, RepairsFacesMaterialsAndCoordinateChannels)
{
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    ZPX_MATERIAL* alpha = Make_Material(0x18, "alpha");
    ZPX_MATERIAL* blend = Make_Material(0x10, "blend");
    ZPX_MATERIAL* two = Make_Material(0x200, "two");
    ZPX_COMPLEX_GEOM* geometry = nullptr;
    ZPX_SCENE* scene = Scene_With({alpha, blend, two}, {nullptr, alpha, blend, two, two}, &geometry);
    geometry->Get_Face(0)->Material = reinterpret_cast<ZPX_MATERIAL*>(texture);
    texture->Add_Ref();
    geometry->Get_Face(1)->Blend_A[0] = 20;
    geometry->Get_Face(2)->Blend_A[0] = 20;
    geometry->Get_Face(2)->Blend_B[0] = uint32_t(-1);
    for (int f : {3, 4})
    {
        geometry->Get_Face(f)->Textures[0] = texture;
        texture->Add_Ref();
    }
    geometry->Get_Face(4)->Textures[1] = texture;
    texture->Add_Ref();
    uint32_t components = geometry->Get_Vertex_Data()->Components;
    EXPECT_EQ(Run_Processor(zpx_tools_id::MTCL, scene), scene);
    EXPECT_EQ(geometry->Get_Face(0)->Material, nullptr);
    EXPECT_EQ(alpha->Get_Flags(), 0x08u);
    EXPECT_EQ(geometry->Get_Face(1)->Blend_A[0], 20u);
    EXPECT_EQ(geometry->Get_Face(2)->Blend_A[0], 5u);
    EXPECT_EQ(geometry->Get_Face(2)->Blend_B[0], 6u);
    ZPX_MATERIAL* own = geometry->Get_Face(3)->Material;
    ASSERT_NE(own, two);
    EXPECT_EQ(own->Get_Flags(), 0x100u);
    EXPECT_STREQ(own->Get_Name(), "two");
    EXPECT_EQ(geometry->Get_Face(4)->Material, two);
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    EXPECT_EQ((data->Components & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT, 2u);
    EXPECT_EQ(data->Components & ~uint32_t(ZPX_VERTEX_UV_MASK), components); // only bits 8-11 changed
    EXPECT_EQ(data->Uv[0].Count, 1);
    EXPECT_EQ(data->Uv[1].Count, 1);
    EXPECT_EQ(geometry->Get_Face(3)->Uv[0][1], 0);
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{texture, alpha, blend, two})
        object->Release();
    scene->Release();
}

// Through zpxjob: Wood and Wood2 merge, Wall and WALL (textured: colours not compared) merge, a face without
// material gets the NULL material, and the cleaner repairs a face's blend values. (Texture merging on a saved
// scene is checked with the mipmap tuning, in Ps2MipmapTuneTest.)
TEST(MaterialsJob, ZpxjobMergesAndCleansAMadeScene)
{
    ZPX_MATERIAL* wood = Untextured("Wood", 0.75f);
    ZPX_MATERIAL* wood2 = Untextured("Wood2", 0.75f);
    ZPX_MATERIAL* wall = Make_Material(0x100, "Wall");
    ZPX_MATERIAL* upper = Make_Material(0x100, "WALL");
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    upper->Set_Field_Value(zpx_field::Material_Diffuse, grey);
    ZPX_MATERIAL* blend = Make_Material(0x10, "blend");
    ZPX_COMPLEX_GEOM* geometry = nullptr;
    ZPX_SCENE* scene =
        Scene_With({wood, wood2, wall, upper, blend}, {wood, wood2, nullptr, blend, wall, upper}, &geometry);
    geometry->Get_Face(3)->Blend_A[0] = 99;
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    for (int f : {4, 5})
    {
        geometry->Get_Face(f)->Textures[0] = texture;
        texture->Add_Ref();
    }
    test::TempFolder folder;
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    std::string run = platform::ExecutableFolder() +
                      "/zpxjob -q --proc \"Merge Materials\" --proc TEXM --proc MTCL -o '" + (folder / "out.qs3") +
                      "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") + "' 2>/dev/null";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    EXPECT_EQ(Names(loaded), (std::vector<std::string>{"Wood,Wood2", "Wall,WALL", "blend", "NULL material"}));
    auto* mesh = static_cast<ZPX_MESH*>(loaded->Get_Child(0));
    ASSERT_NE(mesh, nullptr);
    auto* faces = static_cast<ZPX_COMPLEX_GEOM*>(mesh->Get_Geometry());
    ASSERT_EQ(faces->Face_Count(), 6);
    EXPECT_EQ(faces->Get_Face(0)->Material, faces->Get_Face(1)->Material);
    EXPECT_EQ(faces->Get_Face(4)->Material, faces->Get_Face(5)->Material);
    EXPECT_STREQ(faces->Get_Face(5)->Material->Get_Name(), "Wall,WALL");
    ASSERT_NE(faces->Get_Face(2)->Material, nullptr);
    EXPECT_STREQ(faces->Get_Face(2)->Material->Get_Name(), "NULL material");
    EXPECT_EQ(faces->Get_Face(3)->Blend_A[0], 5u);
    loaded->Release();
    for (ZPX_REFERENCE* held : std::initializer_list<ZPX_REFERENCE*>{wood, wood2, wall, upper, blend, texture})
        held->Release();
    scene->Release();
}
