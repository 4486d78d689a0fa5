// A scene file whose face holds a texture unit in its material slot, as older exporters wrote it: the core's
// reader takes the file, the face without material, and zpxjob's material cleaner runs on it; any other
// class in that slot still makes the file unreadable.
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "zpx/scene.h"

#include <sys/wait.h>

using namespace geometry_test;

namespace
{
// Saves in.qs3 into the folder: a scene with one mesh of three faces, faces 0 and 2 on the material "stone"
// (declaring the one stage they draw), face 1 with stray in its material slot and the texture in its
// stage 0 too, so the texture unit is still wanted after its stray reference is let go.
void Save_Stray_Scene(const test::TempFolder& folder, ZPX_REFERENCE* stray)
{
    ZPX_MATERIAL* stone = Make_Material(0x100, "stone");
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    texture->Set_Name("stone.tga");
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* geometry = Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                  {{0, 1, 2, stone}, {1, 3, 2, nullptr}, {0, 2, 3, stone}});
    for (int face = 0; face < 3; ++face)
    {
        geometry->Get_Face(face)->Textures[0] = texture;
        texture->Add_Ref();
    }
    ZPX_REFERENCE* slot = stray != nullptr ? stray : texture;
    slot->Add_Ref();
    geometry->Get_Face(1)->Material = reinterpret_cast<ZPX_MATERIAL*>(slot);
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name("wall");
    mesh->Set_Geometry(geometry);
    ASSERT_EQ(mesh->Set_Parent(scene), 0);
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{mesh, geometry, scene, texture, stone})
        object->Release();
}

// The held scene read from the file through the kernel's loader (the one zpxjob, the level kit and the game
// read scene files with); null when the file is refused.
ZPX_SCENE* Load_Scene(const std::string& path)
{
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    if (loaded == nullptr)
        return nullptr;
    loaded->Add_Ref();
    EXPECT_TRUE(loaded->Is_Kind_Of(zpx_id::SCEN));
    return static_cast<ZPX_SCENE*>(loaded);
}

// The faces of the scene's one mesh, checked: face 1 without material, faces 0 and 2 on "stone", every face
// keeping its stage-0 texture unit.
void Expect_Stray_Dropped(ZPX_SCENE* scene)
{
    ASSERT_EQ(scene->Child_Count(), 1);
    ZPX_NODE* node = scene->Get_Child(0);
    ASSERT_TRUE(node->Is_Kind_Of(zpx_id::MESH));
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    ASSERT_TRUE(geometry != nullptr && geometry->Is_Kind_Of(zpx_id::CXGM));
    auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
    ASSERT_EQ(complex->Face_Count(), 3);
    EXPECT_EQ(complex->Get_Face(1)->Material, nullptr);
    for (int face : {0, 2})
    {
        ZPX_MATERIAL* material = complex->Get_Face(face)->Material;
        ASSERT_NE(material, nullptr) << "face " << face;
        EXPECT_TRUE(reinterpret_cast<ZPX_REFERENCE*>(material)->Is_Kind_Of(zpx_id::MATL));
        EXPECT_STREQ(material->Get_Name(), "stone");
        EXPECT_EQ(material->Get_Flags(), 0x100u);
    }
    for (int face = 0; face < 3; ++face)
    {
        ZPX_TEXTURE_UNIT* texture = complex->Get_Face(face)->Textures[0];
        ASSERT_NE(texture, nullptr) << "face " << face;
        EXPECT_STREQ(texture->Get_Name(), "stone.tga");
    }
}
} // namespace

TEST(MaterialCleanerJob, ATextureUnitInAFacesMaterialSlotLeavesTheFaceWithoutMaterial)
{
    test::TempFolder folder;
    Save_Stray_Scene(folder, nullptr);

    ZPX_SCENE* loaded = Load_Scene(folder / "in.qs3");
    ASSERT_NE(loaded, nullptr) << "one stray reference must not cost the whole scene";
    Expect_Stray_Dropped(loaded);
    loaded->Release();

    const std::string run = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                            "/zpxjob' -q -p MTCL -o out.qs3 --log job.log in.qs3 2>/dev/null";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("job.log");
    ZPX_SCENE* cleaned = Load_Scene(folder / "out.qs3");
    ASSERT_NE(cleaned, nullptr);
    Expect_Stray_Dropped(cleaned);
    cleaned->Release();
}

TEST(MaterialCleanerJob, AnyOtherClassInAFacesMaterialSlotStillRefusesTheFile)
{
    const ZPX_ID strays[] = {zpx_id::NODE, zpx_id::WAVE};
    for (ZPX_ID kind : strays)
    {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&kind), 4));
        test::TempFolder folder;
        ZPX_REFERENCE* stray = Kernel()->Create_Object(kind);
        ASSERT_NE(stray, nullptr);
        stray->Add_Ref();
        Save_Stray_Scene(folder, stray);
        stray->Release();
        EXPECT_EQ(Load_Scene(folder / "in.qs3"), nullptr);
    }
}
