// A small level made in the test and run headless: a decor of two sectors (the floor, a pillar and the
// cameras' nodes in the first, the trigger zone in the second), its waypoint graph, a character walking the
// searched path, an object, a trigger of each type and three cameras (trail, watch, orbit). The frames run
// the triggers, the cameras and the actors through the frame's hooks; then the characters, cameras and
// triggers are saved, changed, restored and saved again byte for byte.
#include "Foundation/GEApplication.h"
#include "Foundation/GEEngineHooks.h"
#include "Foundation/GEFile.h"
#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/CameraFixture.h"
#include "GameEngine/World/CollisionFixture.h"
#include "GameEngine/World/LevelFixture.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "GameEngine/World/SmallDecorFixture.h"
#include "GameEngine/World/WayPointFixture.h"
#include "World/GECamera.h"
#include "World/GECharacter.h"
#include "World/GECollider.h"
#include "World/GEDecor.h"
#include "World/GEGlobalLight.h"
#include "World/GEObject.h"
#include "World/GETrigger.h"
#include "World/GEWayPointGraph.h"
#include "World/GEWorldHooks.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

using save_test::FreeRecords;
using save_test::ReadAll;

using namespace camera_test;
using namespace level_test;

namespace
{
constexpr float kPi = 3.14159265358979323846f;

/// Saves the entities' contexts, in order, into one file; the bytes written.
std::vector<char> SaveAll(const std::vector<GEEntity*>& entities, const std::string& path)
{
    GEMultiList records;
    GESaveRecordCounter = 0;
    for (GEEntity* entity : entities)
        EXPECT_EQ(entity->PushContext(records), 0) << entity->GetLogName();
    GEFile file;
    EXPECT_EQ(file.Open(path.c_str(), 1), 1);
    GERewindList(records);
    for (GEEntity* entity : entities)
        EXPECT_EQ(entity->SaveContext(records, file), 0) << entity->GetLogName();
    EXPECT_EQ(file.Close(), 1);
    FreeRecords(records);
    return ReadAll(path);
}

/// Reads the file back into the same entities and restores them; the first failure.
int RestoreAll(const std::vector<GEEntity*>& entities, const std::string& path)
{
    GEMultiList records;
    GESaveRecordCounter = 0;
    GEFile file;
    EXPECT_EQ(file.Open(path.c_str(), 0), 1);
    int result = 0;
    for (GEEntity* entity : entities)
        if (result == 0)
            result = entity->LoadContext(records, file);
    GERewindList(records);
    for (GEEntity* entity : entities)
        if (result == 0)
            result = entity->RestoreContext(records);
    FreeRecords(records);
    return result;
}

class SmallLevelTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // The decor: "Main" holds a floor (z = 0), a pillar (the plane x = 150 for y from -50 to 50) and the
        // watch camera with its target companion; "Annex" holds the trigger zone around WP_C.
        WriteScene("Datas/Decors/level.qs3", [](ZPX_NODE* root) { MakeSmallDecor(root); });
        m_Folder.WriteFile("Datas/Decors/level.way", waypoint_test::WayPointText(waypoint_test::WorkedGraph(50, 0)));
        m_Folder.WriteFile("Datas/Decors/level.dcr",
                           "[NAME] Level\n[GEOM] Datas\\Decors\\level.qs3\n[WAYPOINT] Datas\\Decors\\level.way\n");
        WritePersoGeometry("Datas/Persos/hero.qs3", "Hero_Mesh");
        m_Folder.WriteFile("Datas/Persos/hero.prs",
                           "[NAME] Hero\n[GEOM] Datas\\Persos\\hero.qs3\n[AUTOMATE] Datas\\Anims\\guard.aut\n"
                           "[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n[PUISSANCE_SAUT] 3\n");
        WriteScene("Datas/Objects/chest.qs3",
                   [](ZPX_NODE* root)
                   {
                       ZPX_NODE* chest = Make(zpx_id::NODE, "Chest", root, 10, 0, 5);
                       Make(zpx_id::MESH, "Lid", chest);
                   });
        m_Folder.WriteFile("Datas/Objects/chest.obj", "[NAME] Chest1\n[GEOM] Datas\\Objects\\chest.qs3\n");
    }
    void TearDown() override
    {
        gCollider.SetCollisionNode(nullptr);
        gGlobalLight.Release();
        GEReleaseShadowCasters();
        GEFrameTime = 0.0f;
        LevelTest::TearDown();
    }
};
} // namespace

TEST_F(SmallLevelTest, LoadsRunsFramesAndRoundTripsItsSaves)
{
    GEScene scene(true);
    auto decor = std::make_unique<GEDecor>();
    ASSERT_EQ(decor->LoadFile("Datas\\Decors\\level.dcr", &scene, 0), 0);
    ASSERT_EQ(scene.GetEngineScene()->Sector_Count(), 2);
    ASSERT_NE(gWayPointGraph, nullptr);

    GEPerso hero(true);
    ASSERT_EQ(hero.Load("Datas\\Persos\\hero.prs", &scene, 0), 0);
    hero.m_bCollisionEnabled = 0;
    hero.m_bGravityOff = 1;
    GEObject chest(true);
    ASSERT_EQ(chest.Load("Datas\\Objects\\chest.obj", &scene, 1), 0);

    // One trigger of each type on the zone of the second sector, counting its callbacks.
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
        ASSERT_NE(trigger->AddPerso(&hero), nullptr);
        triggers.push_back(std::move(trigger));
    }

    // The cameras: the watch camera found with its target companion, now watching the hero; a trail camera
    // behind the hero; the orbit camera, the scene's current one, around the hero and the pillar.
    GECamera watch("LevelCam", &scene, true);
    ASSERT_EQ(watch.GetType(), GE_CAMERA_WATCH);
    ASSERT_NE(watch.GetTarget(), nullptr);
    watch.SetTarget(&hero);
    GECamera trail("TrailCam", &scene, true);
    trail.SetType(GE_CAMERA_TRAIL);
    trail.SetTarget(&hero);
    GECamera orbit("OrbitCam", &scene, true);
    orbit.SetType(GE_CAMERA_ORBIT);
    orbit.SetTarget(&hero);
    orbit.SetSmoothing(7.0f);
    orbit.m_bReset = 1;
    ASSERT_EQ(scene.SetCurrentCamera(&orbit, orbit.GetEngineCamera()), 0);
    EXPECT_VEC_NEAR(Eye(watch), 0.0f, -600.0f, 300.0f, 0.0f);

    // The best-first search from WP_A to WP_D goes through WP_C (B is heavier).
    GEMultiList path;
    ASSERT_EQ(gWayPointGraph->BestFirst(path, gWayPointGraph->Find("WP_A"), gWayPointGraph->Find("WP_D")), 0);
    std::vector<std::string> names;
    for (GEMultiListNode* node = path.GetHead(); node != nullptr; node = node->next)
        names.push_back(static_cast<GEEntity*>(node->data)->GetName());
    ASSERT_EQ(names, (std::vector<std::string>{"WP_A", "WP_C", "WP_D"}));

    // The hero stands 10 above each waypoint of the path for one frame: triggers, cameras, actors.
    GEInstallWorldHooks();
    GEFrameTime = 0.03f;
    GEVector3 orbitEye;
    int frame = 0;
    for (GEMultiListNode* node = path.GetHead(); node != nullptr; node = node->next, ++frame)
    {
        SCOPED_TRACE(names[size_t(frame)]);
        const auto* point = static_cast<GEEntity*>(node->data);
        const GEVector3 at(point->m_Position[0], point->m_Position[1], point->m_Position[2] + 10);
        hero.m_Position[0] = at.x, hero.m_Position[1] = at.y, hero.m_Position[2] = at.z;
        const GEVector3 facing(hero.m_FacingDirection[0], hero.m_FacingDirection[1], hero.m_FacingDirection[2]);
        ASSERT_EQ(gEngineHooks.UpdateTriggers(), 0);
        ASSERT_EQ(gEngineHooks.HandleCameras(), 0);
        ASSERT_EQ(watch.Handle(), 0);
        ASSERT_EQ(trail.Handle(), 0);
        platform::AdvanceManualClock(30);
        ASSERT_EQ(gEngineHooks.HandleActors(), 0);

        // Trail: 400 behind the hero's facing and 300 up, at once with smoothing 1.
        EXPECT_VEC_NEAR(Eye(trail), at.x - 400 * facing.x, at.y - 400 * facing.y, at.z - 400 * facing.z + 300, 1e-3f);
        // Watch: the eye stays, the view turns to the hero.
        EXPECT_VEC_NEAR(Eye(watch), 0.0f, -600.0f, 300.0f, 0.0f);
        ExpectLooksAt(watch, GEVector3(0, -600, 300), at);
        // Orbit: the pillar hides the ideal eye at WP_A, so the orbit turns by pi/8 and keeps that angle. At
        // WP_C the hero stands inside the trigger zone, whose box every try meets: the candidate is the first
        // try's way out of the box (its face x = 50). The first (reset) frame takes the candidate, the next
        // ones cover t x 10 / 7 of the way.
        EXPECT_NEAR(orbit.m_fOrbitAngle, kPi / 8, 1e-5f);
        GEVector3 candidate(at.x + 300 * std::cos(kPi / 8), at.y + 300 * std::sin(kPi / 8), at.z + 200);
        if (frame == 1)
        {
            const float s = 50 / (candidate.x - at.x);
            candidate = GEVector3(50, at.y + (candidate.y - at.y) * s, at.z + (candidate.z - at.z) * s);
        }
        EXPECT_VEC_NEAR(orbit.m_ChosenPosition, candidate.x, candidate.y, candidate.z, 1e-2f);
        const float f = frame == 0 ? 1.0f : 0.03f * 10 / 7;
        orbitEye = GEVector3(orbitEye.x + (candidate.x - orbitEye.x) * f, orbitEye.y + (candidate.y - orbitEye.y) * f,
                             orbitEye.z + (candidate.z - orbitEye.z) * f);
        EXPECT_VEC_NEAR(Eye(orbit), orbitEye.x, orbitEye.y, orbitEye.z, 1e-2f);
        ExpectLooksAt(orbit, orbitEye, at);
        // The actors' pass placed the hero's node where the hero stands.
        EXPECT_FLOAT_EQ(hero.GetTopNode()->Get_Local_Matrix()->m[12], at.x);
    }
    // Out, in, out: the triggers fire as their types say.
    const std::map<int, int> expected = {{0, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 1},
                                         {5, 0}, {6, 1}, {7, 2}, {8, 2}, {9, 2}};
    EXPECT_EQ(calls, expected);

    // Save the characters, the cameras and the triggers; change them; restore; save again.
    std::vector<GEEntity*> saved = {&hero, &watch, &trail, &orbit};
    for (auto& trigger : triggers)
        saved.push_back(trigger.get());
    for (GEEntity* entity : saved)
    {
        auto* actor = static_cast<GEActor*>(entity);
        actor->InvalidateLightColor(); // as a restore leaves them
        actor->InvalidateWorldColor();
    }
    const std::string first = m_Folder / "level.sav", second = m_Folder / "again.sav";
    const std::vector<char> bytes = SaveAll(saved, first);
    ASSERT_FALSE(bytes.empty());

    hero.m_Position[0] = 999;
    orbit.m_fOrbitAngle = 0;
    orbit.m_bFollowGround = 1;
    trail.SetTarget(nullptr);
    triggers[4]->SetActive(0);
    static_cast<GETriggerWatch*>(triggers[9]->m_Watches.GetHead()->data)->m_bArmed = 0;
    ASSERT_EQ(RestoreAll(saved, first), 0);
    EXPECT_EQ(hero.m_Position[0], 100.0f);
    EXPECT_NEAR(orbit.m_fOrbitAngle, kPi / 8, 1e-6f);
    EXPECT_EQ(orbit.m_bFollowGround, 0);
    EXPECT_EQ(trail.GetTarget(), &hero);
    EXPECT_EQ(triggers[4]->m_bEnabled, 1);
    EXPECT_EQ(static_cast<GETriggerWatch*>(triggers[9]->m_Watches.GetHead()->data)->m_bArmed, 1);
    EXPECT_EQ(SaveAll(saved, second), bytes);

    path.RemoveAll();
    GEResetEngineHooks();
    triggers.clear();
}
