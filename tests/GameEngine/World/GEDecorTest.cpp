// The decor: a description file merged into the level's scene (sector 0 as top node, the flagged nodes it
// updates, the collider's node, flickering lights), the waypoint graph and colour octree it loads, its
// failures, and a small level (decor, waypoints, a trigger of each type, a walking actor) run frame by frame.
#include "World/GEDecor.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GEEngineHooks.h"
#include "Foundation/GELog.h"
#include "GameEngine/World/AutomateFixture.h"
#include "GameEngine/World/CollisionFixture.h"
#include "GameEngine/World/OctreeFixture.h"
#include "GameEngine/World/WayPointFixture.h"
#include "Media/GEScene.h"
#include "World/GEActorLighting.h"
#include "World/GECollider.h"
#include "World/GEColliderList.h"
#include "World/GEGlobalLight.h"
#include "World/GETrigger.h"
#include "World/GEWayPointGraph.h"
#include "World/GEWorldHooks.h"
#include "platform/clock.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
ZPX_NODE* MakeDecorNode(ZPX_ID id, const char* name, ZPX_NODE* parent)
{
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(id));
    (void)node->Set_Name(name);
    EXPECT_EQ(node->Set_Parent(parent), 0);
    return node;
}

struct LogCapture
{
    std::vector<std::pair<std::string, std::string>> lines; // file, line
    static void Sink(void* context, const char* file, const char* line)
    {
        static_cast<LogCapture*>(context)->lines.emplace_back(file != nullptr ? file : "", line);
    }
    bool Has(const std::string& line) const
    {
        for (const auto& l : lines)
            if (l.second == line)
                return true;
        return false;
    }
};

/// The clock held still while it lives: a step that takes no time on it shows 0 seconds in its profile line.
struct HeldClock
{
    HeldClock() { platform::SetManualClock(true, 10000); }
    ~HeldClock() { platform::SetManualClock(false); }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;
};

class DecorTest : public automate_test::AutomateTest
{
protected:
    void TearDown() override
    {
        GESetLogSink(nullptr, nullptr);
        gGlobalLight.Release();
        gCollider.SetCollisionNode(nullptr);
        AutomateTest::TearDown();
    }

    /// The level's scene file: sectors "Main" (holding "Floor" flagged for updates, "Wall", and the trigger
    /// volume "Zone", a box from (-50,50,-50) to (50,150,50)) and "Annex"; two omni lights as root
    /// children, one named with flicker parameters.
    void WriteLevel(const std::string& relative, bool withSectors = true)
    {
        auto* scene = static_cast<ZPX_SCENE*>(GEKernel->Create_Object(zpx_id::SCEN));
        scene->Add_Ref();
        if (withSectors)
        {
            ZPX_NODE* main = MakeDecorNode(zpx_id::SECT, "Main", scene);
            MakeDecorNode(zpx_id::SECT, "Annex", scene);
            ZPX_NODE* floor = MakeDecorNode(zpx_id::NODE, "Floor", main);
            EXPECT_EQ(floor->Set_Flags(1u << 12), 0);
            ZPX_NODE* wall = MakeDecorNode(zpx_id::NODE, "Wall", main);
            EXPECT_EQ(wall->Set_Flags(1u << 9 | 1u << 16), 0);
            ZPX_NODE* zone = MakeDecorNode(zpx_id::NODE, "Zone", main);
            collision_test::SetMesh(
                zone, collision_test::MakeBox(zpx_id::CLMH, ZPX_VECTOR(-50, 50, -50), ZPX_VECTOR(50, 150, 50)));
        }
        MakeDecorNode(zpx_id::LOMN, "Torch#100_200_50", scene);
        MakeDecorNode(zpx_id::LOMN, "Plain", scene);
        m_Folder.WriteFile(relative, "");
        ASSERT_EQ(GEKernel->Save_Object(scene, (m_Folder / relative).c_str()), 0);
        scene->Release();
    }

    void WriteFiles()
    {
        WriteLevel("Datas/Decors/level.qs3");
        WriteLevel("Datas/Decors/empty.qs3", false);
        m_Folder.WriteFile("Datas/Decors/level.way", waypoint_test::WayPointText(waypoint_test::WorkedGraph(50, 0)));
        m_Folder.WriteFile("Datas/Decors/broken.way",
                           "[WAYP] 1\n[WAY_] Alone\n[VECTOR] 0 0 0\n[WEIGHT] 0\n[LNK_] 1\n"
                           "[NAME_DESTINATION] Nobody\n[DISTANCE] 1\n[END_LNK]\n[END_WAY]\n");
        octree_test::Bytes octree;
        octree_test::Put(octree, {{-1000, -1000, -1000, 1000, 1000, 1000}, {255, 128, 0}, 1, false});
        m_Folder.WriteFile("Datas/Decors/level.oct", std::string(octree.begin(), octree.end()));
        m_Folder.WriteFile("Datas/Decors/bad.oct", "OCTX and nothing else");
        // A sound root whose third child record lost its tag.
        octree_test::Bytes damaged;
        const octree_test::Cell root = {{-1000, -1000, -1000, 1000, 1000, 1000}, {255, 128, 0}, 1, true};
        octree_test::Put(damaged, root);
        for (int i = 0; i < 8; ++i)
            octree_test::Put(
                damaged, i == 0 ? octree_test::Child(root, i, 255, 128, 0, 1) : octree_test::Child(root, i, 0, 0, 0, 0),
                i == 2 ? "XXXX" : "OCTR");
        m_Folder.WriteFile("Datas/Decors/badcell.oct", std::string(damaged.begin(), damaged.end()));
        // The same tree with every tag in place, cut inside its fifth child, and a root record cut after its tag.
        octree_test::Bytes whole;
        octree_test::Put(whole, root);
        for (int i = 0; i < 8; ++i)
            octree_test::Put(whole, i == 0 ? octree_test::Child(root, i, 255, 128, 0, 1)
                                           : octree_test::Child(root, i, 0, 0, 0, 0));
        m_Folder.WriteFile("Datas/Decors/cutcell.oct", std::string(whole.begin(), whole.begin() + 45 * 5 + 20));
        m_Folder.WriteFile("Datas/Decors/cutroot.oct", std::string(whole.begin(), whole.begin() + 14));
        // A scene file cut short, and names that hold no file.
        const std::string level = m_Folder.ReadFile("Datas/Decors/level.qs3");
        m_Folder.WriteFile("Datas/Decors/cut.qs3", level.substr(0, level.size() - 3));
        std::filesystem::create_directories(m_Folder / "Datas/Decors/folder.qs3");
        std::filesystem::create_directories(m_Folder / "Datas/Decors/folder.oct");
    }

    void WriteDecor(const std::string& relative, const std::string& extra, const char* geometry = "level.qs3")
    {
        m_Folder.WriteFile(relative, std::string("[NAME] Level\n[GEOM] Datas\\Decors\\") + geometry + "\n" + extra);
    }
};
} // namespace

TEST_F(DecorTest, LoadsMergesAndRegistersTheLevel)
{
    WriteFiles();
    WriteDecor("Datas/Decors/level.dcr", "[WAYPOINT] Datas\\Decors\\level.way\n");
    GEScene scene(false);
    LogCapture log;
    const HeldClock clock;
    GESetLogSink(&LogCapture::Sink, &log);
    auto decor = std::make_unique<GEDecor>();
    EXPECT_EQ(decor->m_bCollisionEnabled, 0);
    ASSERT_EQ(decor->LoadFile("Datas\\Decors\\level.dcr", &scene, 0), 0);
    GESetLogSink(nullptr, nullptr);

    // Sector 0 is the top node; the scene holds both sectors and the merged lights.
    ZPX_SCENE* engine = scene.GetEngineScene();
    EXPECT_EQ(engine->Sector_Count(), 2);
    ASSERT_NE(decor->GetTopNode(), nullptr);
    EXPECT_STREQ(decor->GetTopNode()->Get_Name(), "Main");
    // Only the node with a flag among bits 10 to 15 is updated by the decor.
    ASSERT_EQ(decor->m_UpdatedNodes.count, 1);
    EXPECT_STREQ(static_cast<ZPX_NODE*>(decor->m_UpdatedNodes.items[0])->Get_Name(), "Floor");
    decor->UpdateTextureAnimations();
    // The scene is the collider's node; the decor heads the decor list.
    EXPECT_EQ(gCollider.GetCollisionNode(), static_cast<ZPX_NODE*>(engine));
    EXPECT_EQ(gDecorList.GetHead() != nullptr ? gDecorList.GetHead()->data : nullptr, decor.get());
    // The light named with flicker parameters joined the light manager, the other one did not.
    EXPECT_NE(gGlobalLight.FindRecord(engine->Find_Node("Torch#100_200_50")), nullptr);
    EXPECT_EQ(gGlobalLight.FindRecord(engine->Find_Node("Plain")), nullptr);
    EXPECT_EQ(GEWorldColorOctree, nullptr);
    EXPECT_EQ(decor->m_WorldColorOctree.GetRoot(), nullptr);

    // The waypoints, searched.
    ASSERT_NE(gWayPointGraph, nullptr);
    EXPECT_EQ(gWayPointGraph->GetCount(), 5);
    GEMultiList path;
    GESetLogSink(&LogCapture::Sink, &log); // the search's profile line too
    EXPECT_EQ(gWayPointGraph->BestFirst(path, gWayPointGraph->Find("WP_A"), gWayPointGraph->Find("WP_D")), 0);
    GESetLogSink(nullptr, nullptr);
    EXPECT_EQ(path.GetCount(), 3);

    // Every step is timed in the profile log, in order.
    const char* steps[] = {"GEActor::Load",
                           "ZPX_SCENE::Merge",
                           "GEGraph::Load",
                           "ZPX_SCENE::Get_Sector",
                           "GEGlobalLight::ApplySetOnAllDynamiqueObjects",
                           "GEColor::Load",
                           "GECollider::SetCollisionNode",
                           "GEMultiList::AddStart"};
    size_t at = 0;
    for (const char* step : steps)
    {
        const std::string start = std::string("Start ") + step;
        while (at < log.lines.size() && log.lines[at].second != start)
            ++at;
        ASSERT_LT(at, log.lines.size()) << step;
        EXPECT_EQ(log.lines[at].first, "c:\\profile.log");
    }
    // Each step's end line, and the path search's, gives the seconds it took: none on the held clock (a
    // reading of a timer never stopped would give minus the clock's time).
    std::vector<std::string> timed(std::begin(steps), std::end(steps));
    timed.push_back("GEGraph::BestFirst");
    for (const std::string& step : timed)
        EXPECT_TRUE(log.Has("00000.00 : " + step)) << step;

    // A second load (a re-initialisation that keeps the loaded objects) reads the actor keys only: nothing
    // merged again, the same graph.
    const int children = engine->Child_Count();
    GEGraph* graph = gWayPointGraph;
    GEFullReload = 0;
    EXPECT_EQ(decor->LoadFile("Datas\\Decors\\level.dcr", &scene, 0), 0);
    GEFullReload = 1;
    EXPECT_EQ(engine->Child_Count(), children);
    EXPECT_EQ(engine->Sector_Count(), 2);
    EXPECT_EQ(gWayPointGraph, graph);
    EXPECT_EQ(gDecorList.GetCount(), 1);

    // Destroying the decor deletes the graph and clears the pointer, and leaves the list.
    decor.reset();
    EXPECT_EQ(gWayPointGraph, nullptr);
    EXPECT_EQ(gDecorList.GetCount(), 0);
}

// The level build leaves the welded static collision of the level on the scene node itself: merged into the
// level's scene it becomes that scene's collision, so the characters' static collider lists find it (without
// the warning of a decor whose collision was never welded) and a ray dropped on the floor or cast at the wall
// stops there.
TEST_F(DecorTest, TheStaticCollisionOnTheBuiltScenesNodeIsWhatCharactersCollideWith)
{
    {
        auto* built = static_cast<ZPX_SCENE*>(GEKernel->Create_Object(zpx_id::SCEN));
        built->Add_Ref();
        MakeDecorNode(zpx_id::SECT, "Room", built);
        collision_test::SetMesh(
            built, collision_test::MakeMesh(zpx_id::CSTC, {{ZPX_VECTOR(-500, -500, 0), ZPX_VECTOR(500, -500, 0),
                                                            ZPX_VECTOR(500, 500, 0), ZPX_VECTOR(-500, 500, 0)},
                                                           {ZPX_VECTOR(300, -500, 0), ZPX_VECTOR(300, 500, 0),
                                                            ZPX_VECTOR(300, 500, 400), ZPX_VECTOR(300, -500, 400)}}));
        m_Folder.WriteFile("Datas/Decors/built.qs3", "");
        ASSERT_EQ(GEKernel->Save_Object(built, (m_Folder / "Datas/Decors/built.qs3").c_str()), 0);
        built->Release();
    }
    WriteDecor("Datas/Decors/built.dcr", "", "built.qs3");
    GEScene scene(false);
    LogCapture log;
    GESetLogSink(&LogCapture::Sink, &log);
    auto decor = std::make_unique<GEDecor>();
    ASSERT_EQ(decor->LoadFile("Datas\\Decors\\built.dcr", &scene, 0), 0);
    ZPX_SCENE* engine = scene.GetEngineScene();
    ASSERT_NE(engine->Get_Collision(), nullptr);
    EXPECT_TRUE(engine->Get_Collision()->Is_Kind_Of(zpx_id::CSTC));
    GEColliderList statics;
    statics.AddStatic(engine);
    GESetLogSink(nullptr, nullptr);
    EXPECT_EQ(statics.GetStaticCount(), 1);
    for (const auto& line : log.lines)
        EXPECT_EQ(line.second.find("replace collide"), std::string::npos) << line.second;

    struct Ray
    {
        const char* what;
        GEVector3 from, to, hit;
    } rays[] = {
        {"dropped on the floor", GEVector3(0, 0, 100), GEVector3(0, 0, -100), GEVector3(0, 0, 0)},
        {"cast at the wall", GEVector3(0, 0, 100), GEVector3(600, 0, 100), GEVector3(300, 0, 100)},
    };
    for (const Ray& ray : rays)
    {
        GEVector3 hit;
        ASSERT_TRUE(GECollider::RayCast(&statics, ray.from, ray.to, &hit, true)) << ray.what;
        EXPECT_NEAR(hit.x, ray.hit.x, 0.01f) << ray.what;
        EXPECT_NEAR(hit.z, ray.hit.z, 0.01f) << ray.what;
    }
    // The collider's node is the scene: the level-wide queries see the same collision.
    GECollisionQuery query;
    query.start = ZPX_VECTOR(0, 0, 100);
    query.end = ZPX_VECTOR(0, 0, -100);
    EXPECT_TRUE(gCollider.Collide(&query, nullptr));
}

TEST_F(DecorTest, ColourOctreeAndFailures)
{
    WriteFiles();
    struct Case
    {
        const char* what;
        const char* file;  // the decor file's data path (written as Datas/Decors/<name>)
        std::string extra; // keys after [NAME] and [GEOM]
        const char* geometry;
        int code;
        bool graph; // a graph is left loaded
    };
    const Case cases[] = {
        {"not a decor file", "level.txt", "", "level.qs3", GE_BAD_DECOR_EXTENSION, false},
        {".dcr inside the name", "level.dcr.old", "", "level.qs3", 0, false},
        {"no such file", "missing.dcr", "", "level.qs3", 4, false},
        {"scene file missing", "nogeom.dcr", "", "absent.qs3", GE_GEOMETRY_FILE_NOT_FOUND, false},
        {"scene file damaged", "cut.dcr", "", "cut.qs3", GE_GEOMETRY_FILE_NOT_FOUND, false},
        {"scene file unreadable", "folder.dcr", "", "folder.qs3", GE_GEOMETRY_FILE_NOT_FOUND, false},
        {"scene without sector", "empty.dcr", "", "empty.qs3", GE_DECOR_WITHOUT_SECTOR, false},
        {"waypoint file missing", "noway.dcr", "[WAYPOINT] Datas\\Decors\\absent.way\n", "level.qs3", 4, true},
        {"link to an unknown waypoint", "badway.dcr", "[WAYPOINT] Datas\\Decors\\broken.way\n", "level.qs3",
         GE_WAYPOINT_NOT_FOUND, true},
        {"colour file missing", "nocolor.dcr", "[WORLD_COLOR] Datas\\Decors\\absent.oct\n", "level.qs3",
         GE_GEOMETRY_FILE_NOT_FOUND, false},
        {"colour file damaged", "badcolor.dcr", "[WORLD_COLOR] Datas\\Decors\\bad.oct\n", "level.qs3",
         GE_BAD_WORLD_COLOR, false},
        {"colour file unreadable", "foldercolor.dcr", "[WORLD_COLOR] Datas\\Decors\\folder.oct\n", "level.qs3",
         GE_GEOMETRY_FILE_NOT_FOUND, false},
        {"colour file damaged below its root", "badcell.dcr", "[WORLD_COLOR] Datas\\Decors\\badcell.oct\n", "level.qs3",
         0, false},
        {"colour file cut below its root", "cutcell.dcr", "[WORLD_COLOR] Datas\\Decors\\cutcell.oct\n", "level.qs3", 0,
         false},
        {"colour file cut inside its root", "cutroot.dcr", "[WORLD_COLOR] Datas\\Decors\\cutroot.oct\n", "level.qs3", 0,
         false},
        {"colour octree", "color.dcr", "[WORLD_COLOR] Datas\\Decors\\level.oct\n", "level.qs3", 0, false},
    };
    for (const Case& c : cases)
    {
        const std::string name = std::string("Datas/Decors/") + c.file;
        if (std::string(c.file) != "missing.dcr")
            WriteDecor(name, c.extra, c.geometry);
        GEScene scene(false);
        auto decor = std::make_unique<GEDecor>();
        EXPECT_EQ(decor->LoadFile((std::string("Datas\\Decors\\") + c.file).c_str(), &scene, 0), c.code) << c.what;
        EXPECT_EQ(gWayPointGraph != nullptr, c.graph) << c.what;
        if (c.graph)
        {
            // A failed graph keeps what it read; the entries under its count are all there.
            for (int i = 0; i < gWayPointGraph->GetCount(); ++i)
                EXPECT_NE(gWayPointGraph->GetWayPoint(i), nullptr);
        }
        if (std::string(c.what).find("colour file damaged below") == 0 ||
            std::string(c.what).find("colour file cut") == 0)
        {
            // The level goes on without world colours: the octree is there but empty.
            float color[4] = {};
            EXPECT_EQ(decor->m_WorldColorOctree.GetLastStatus(),
                      std::string(c.what).find("cut") != std::string::npos ? GEColor::Truncated : GEColor::BadChildTag)
                << c.what;
            EXPECT_FALSE(decor->m_WorldColorOctree.GetColor(0, 0, 0, color));
        }
        if (std::string(c.what) == "colour octree")
        {
            float color[4] = {};
            EXPECT_EQ(GEWorldColorOctree, &decor->m_WorldColorOctree);
            EXPECT_TRUE(decor->m_WorldColorOctree.GetColor(0, 0, 0, color));
            EXPECT_NEAR(color[0], 1.0f, 1e-6f);
        }
        decor.reset();
        EXPECT_EQ(gWayPointGraph, nullptr) << c.what;
        EXPECT_EQ(GEWorldColorOctree, nullptr) << c.what;
        EXPECT_EQ(gDecorList.GetCount(), 0) << c.what;
        gCollider.SetCollisionNode(nullptr);
        gGlobalLight.Release();
    }
}

TEST_F(DecorTest, ASmallLevelRunsItsTriggersAlongAWaypointPath)
{
    WriteFiles();
    WriteDecor("Datas/Decors/level.dcr", "[WAYPOINT] Datas\\Decors\\level.way\n");
    GEScene scene(false);
    auto decor = std::make_unique<GEDecor>();
    ASSERT_EQ(decor->LoadFile("Datas\\Decors\\level.dcr", &scene, 0), 0);

    GEActor walker(true);
    ASSERT_EQ(walker.SetName("Walker"), 0);
    GEMultiList path;
    ASSERT_EQ(gWayPointGraph->BestFirst(path, gWayPointGraph->Find("WP_A"), gWayPointGraph->Find("WP_D")), 0);

    // One trigger of each type on the zone around WP_C, each counting its callbacks.
    std::map<int, int> calls;
    std::vector<std::unique_ptr<GETrigger>> triggers;
    for (int type = 0; type <= 9; ++type)
    {
        auto trigger = std::make_unique<GETrigger>(true);
        ASSERT_EQ(trigger->SetName(("Trigger" + std::to_string(type)).c_str()), 0);
        ASSERT_EQ(trigger->SetNode("Zone", &scene), 0);
        trigger->m_nType = type;
        trigger->m_pUserData = &calls[type];
        trigger->m_pCallback = [](void* user, GETriggerWatch*) -> int32_t
        {
            ++*static_cast<int*>(user);
            return 0;
        };
        trigger->AddPerso(&walker);
        triggers.push_back(std::move(trigger));
    }

    // The walker stands on each waypoint of the path (A, C in the zone, D) for one frame; the frame's
    // trigger step runs every trigger.
    GEInstallWorldHooks();
    for (GEMultiListNode* node = path.GetHead(); node != nullptr; node = node->next)
    {
        auto* point = static_cast<GEEntity*>(node->data);
        for (int k = 0; k < 3; ++k)
            walker.m_Position[k] = point->m_Position[k];
        ASSERT_EQ(gEngineHooks.UpdateTriggers(), 0);
        decor->UpdateTextureAnimations();
    }
    // Out, in, out.
    const std::map<int, int> expected = {{0, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 1},
                                         {5, 0}, {6, 1}, {7, 2}, {8, 2}, {9, 2}};
    EXPECT_EQ(calls, expected);
    GEResetEngineHooks();
    triggers.clear();
    decor.reset();
}

TEST_F(DecorTest, ALaterDecorReplacesTheGraphAndEitherDestructionClearsIt)
{
    WriteFiles();
    WriteDecor("Datas/Decors/level.dcr", "[WAYPOINT] Datas\\Decors\\level.way\n");
    m_Folder.WriteFile("Datas/Decors/other.dcr", "[NAME] Other\n[GEOM] Datas\\Decors\\level.qs3\n"
                                                 "[WAYPOINT] Datas\\Decors\\level.way\n");
    GEScene first(false), second(false);
    auto level = std::make_unique<GEDecor>();
    ASSERT_EQ(level->LoadFile("Datas\\Decors\\level.dcr", &first, 0), 0);
    // The first graph's waypoints are gone once the second decor loads its own (same names, no clash).
    auto other = std::make_unique<GEDecor>();
    ASSERT_EQ(other->LoadFile("Datas\\Decors\\other.dcr", &second, 0), 0);
    ASSERT_NE(gWayPointGraph, nullptr);
    EXPECT_EQ(gWayPointGraph->GetCount(), 5);
    EXPECT_STREQ(gWayPointGraph->GetWayPoint(0)->GetName(), "WP_A");
    EXPECT_EQ(gDecorList.GetCount(), 2);
    EXPECT_EQ(gDecorList.GetHead()->data, other.get());
    // Destroying either decor deletes the graph and clears the pointer; the other's destruction then finds
    // none.
    level.reset();
    EXPECT_EQ(gWayPointGraph, nullptr);
    EXPECT_EQ(gDecorList.GetCount(), 1);
    other.reset();
    EXPECT_EQ(gWayPointGraph, nullptr);
    EXPECT_EQ(gDecorList.GetCount(), 0);
}
