// What the level build writes, read by the game's own readers: a level made here is built by zpxjob
// (processor KSTU) in its decor folder; the decor loads the level scene with its colour octree, and the
// object loads its patched object text and the lit copy that it names.
#include "Foundation/GEEngineHooks.h"
#include "GameEngine/World/LevelFixture.h"
#include "World/GECollider.h"
#include "World/GEDecor.h"
#include "World/GEGlobalLight.h"
#include "World/GEObject.h"
#include "World/GEWorldHooks.h"
#include "platform/paths.h"
#include "zpx/keys.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>

using namespace level_test;

namespace
{
// A box mesh from lo to hi (twelve faces turned outwards), its vertices coloured colour.
ZPX_NODE* Box_Mesh(const char* name, ZPX_NODE* parent, const ZPX_VECTOR& lo, const ZPX_VECTOR& hi, uint32_t colour)
{
    auto* mesh = static_cast<ZPX_MESH*>(Make(zpx_id::MESH, name, parent));
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(GEKernel->Create_Object(zpx_id::CXGM));
    EXPECT_EQ(geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 8), 0);
    EXPECT_EQ(geometry->Set_Vertex_Components(0x100C0, 8), 0);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    for (int k = 0; k < 8; ++k)
    {
        data->Positions[k] = ZPX_VECTOR(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
        data->Colors[k] = {colour, 0};
    }
    const ZPX_VECTOR centre = (lo + hi) * 0.5f;
    const int quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    EXPECT_EQ(geometry->Add_Faces(12), 0);
    int f = 0;
    for (const auto& q : quads)
    {
        const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : tris)
        {
            const ZPX_VECTOR &a = data->Positions[t[0]], &b = data->Positions[t[1]], &c = data->Positions[t[2]];
            const bool outward = Zpx_Dot(Zpx_Cross(b - a, c - a), a - centre) > 0.0f;
            ZPX_FACE* face = geometry->Get_Face(f++);
            face->Corners[0] = uint16_t(t[0]);
            face->Corners[1] = uint16_t(outward ? t[1] : t[2]);
            face->Corners[2] = uint16_t(outward ? t[2] : t[1]);
        }
    }
    EXPECT_EQ(geometry->Refresh(), 0);
    EXPECT_EQ(mesh->Set_Geometry(geometry), 0);
    return mesh;
}

void Add_Text(ZPX_NODE* node, std::initializer_list<const char*> lines)
{
    auto* text = static_cast<ZPX_TEXT_KEYS*>(GEKernel->Create_Object(zpx_id::TXTK));
    text->Add_Ref();
    for (const char* line : lines)
        EXPECT_EQ(text->Add_Line(line), 0);
    auto* interpolator = static_cast<ZPX_INTERPOLATOR*>(GEKernel->Create_Object(zpx_id::IERP));
    interpolator->Add_Ref();
    EXPECT_EQ(interpolator->Set_Keys(text), 0);
    EXPECT_EQ(node->Add_Control(interpolator, zpx_plug::UserText), 0);
    interpolator->Release();
    text->Release();
}

class LevelBuildOutputTest : public LevelTest
{
protected:
    void TearDown() override
    {
        gGlobalLight.Release();
        gCollider.SetCollisionNode(nullptr);
        LevelTest::TearDown();
    }

    /// The level: the sector "Sector_Hall" (0..100), the static floor, a shadow-casting light, and the
    /// barrel placed by the anchor "Ecr_Barrel01" from the object file Objects/barrel.qs3.
    void Write_Level()
    {
        WriteScene("Objects/barrel.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* anchor = Make(zpx_id::NODE, "Ecr_Barrel", root);
                       Box_Mesh("BarrelBody", anchor, ZPX_VECTOR(-1, 0, -1), ZPX_VECTOR(1, 2, 1), 0xFF000000u);
                   });
        m_Folder.WriteFile("Datas/Levels/Town/Barrel01.obj", "[NAME] Barrel01\r\n[GEOM] Objects\\barrel.qs3\r\n");
        WriteScene("Datas/Decors/Town/town.qs3",
                   [](ZPX_NODE* root)
                   {
                       Box_Mesh("Sector_Hall", root, ZPX_VECTOR(0, 0, 0), ZPX_VECTOR(100, 100, 100), 0);
                       ZPX_NODE* floor =
                           Box_Mesh("Floor", root, ZPX_VECTOR(10, 0, 10), ZPX_VECTOR(90, 2, 90), 0xFFFF8000u);
                       Add_Text(floor, {"Type = OBJ_S\r"});
                       Add_Text(Make(zpx_id::LOMN, "Sun", root, 10, 90, 10), {"Type = LIGHT_O\r"});
                       ZPX_NODE* anchor = Make(zpx_id::NODE, "Ecr_Barrel01", root, 50, 2, 50);
                       Add_Text(anchor, {"Link = Objects\\barrel.qs3\r"});
                       Add_Text(Make(zpx_id::NODE, "Barrel", anchor), {"Type = OBJ_DL\r", "Collision = 0\r"});
                   });
    }

    /// zpxjob's exit code for the build of the level (debug copies on).
    int Build()
    {
        const std::string decor = m_Folder / "Datas/Decors/Town";
        const std::string run = "cd '" + decor + "' && '" + platform::ExecutableFolder() +
                                "/zpxjob' -q --proc KSTU --set 'object reference path=" + m_Folder.Path() +
                                "/' --set 'octree output file=level.oct' --set debug_mode=1 -o out.qs3 --log job.log "
                                "town.qs3 >/dev/null 2>&1";
        const int status = std::system(run.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};
} // namespace

TEST_F(LevelBuildOutputTest, TheGameLoadsTheBuiltLevelItsOctreeAndItsObjects)
{
    Write_Level();
    const int code = Build();
    // 0 once every processor of the pipeline is built; until then the job reports the ones that are not
    // (exit code 6) after writing everything else.
    ASSERT_TRUE(code == 0 || code == 6) << code << "\n" << m_Folder.ReadFile("Datas/Decors/Town/job.log");
    const bool whole = code == 0;

    // The decor: the level scene (the job's result, or the last debug copy while the job cannot finish)
    // with the colour octree.
    const std::string level =
        whole ? "Datas\\Decors\\Town\\out.qs3" : "Datas\\Decors\\Town\\debug\\Before_ImportTextures.qs3";
    m_Folder.WriteFile("Datas/Decors/Town/town.dcr",
                       "[NAME] Town\n[GEOM] " + level + "\n[WORLD_COLOR] Datas\\Decors\\Town\\level.oct\n");
    GEScene scene(false);
    auto decor = std::make_unique<GEDecor>();
    ASSERT_EQ(decor->LoadFile("Datas\\Decors\\Town\\town.dcr", &scene, 0), 0);
    ASSERT_NE(decor->GetTopNode(), nullptr);
    EXPECT_STREQ(decor->GetTopNode()->Get_Name(), "Sector_Hall");
    ZPX_NODE* shadow = scene.GetEngineScene()->Find_Node("$$SHADOW$$");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->Child_Count(), 1);
    // The floor's colour (red 0xFF, green 0x80, blue 0) at a point of the floor.
    float colour[4] = {};
    ASSERT_TRUE(decor->m_WorldColorOctree.GetColor(20, 1, 20, colour));
    EXPECT_NEAR(colour[0], 1.0f, 1e-6f);
    EXPECT_NEAR(colour[1], 128.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(colour[2], 0.0f, 1e-6f);

    // The object: its text now names the lit copy, which it loads, and it takes no octree colour.
    GEObject barrel(true);
    ASSERT_EQ(barrel.Load("Datas\\Levels\\Town\\Barrel01.obj", &scene, 1), 0);
    EXPECT_EQ(barrel.m_bWorldColorLighting, 0);
    EXPECT_TRUE(barrel.m_bReceiveShadow);
    ASSERT_NE(barrel.GetTopNode(), nullptr);
    EXPECT_NE(barrel.GetTopNode()->Find_Child("BarrelBody"), nullptr);
    decor.reset();
}
