// Way following: planning (reached, in plain view, around a wall through the graph), one frame of walking
// (turning at most 8 radians a second, giving up after a second blocked, the hero's moving state by mode)
// and the way rebuilt from saved names.
#include "ArenaPersoFixture.h"
#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "Media/GEKeyboardManager.h"
#include "World/GEActorSave.h"
#include "World/GEControllerInput.h"
#include "World/GEDummy.h"
#include "World/GEStringHolder.h"
#include "World/GEWayPointGraph.h"
#include "characters/KHeroModes.h"

#include <cmath>

using namespace arena_test;

namespace
{
std::vector<std::string> PathNames(const KPerso* perso)
{
    std::vector<std::string> names;
    for (GEMultiListNode* node = perso->m_Path.GetHead(); node != nullptr; node = node->next)
        names.push_back(static_cast<GEEntity*>(node->data)->GetLogName());
    return names;
}

/// A list of heap copies of the names (freed by the caller with FreeNames).
GEMultiList* Names(std::initializer_list<const char*> names)
{
    auto* list = new GEMultiList();
    for (const char* name : names)
        list->AddEnd(GECopyText(name));
    return list;
}

void FreeNames(GEMultiList* list)
{
    for (GEMultiListNode* node = list->GetHead(); node != nullptr; node = node->next)
        delete[] static_cast<char*>(node->data);
    delete list;
}

class WayTest : public ArenaPersoTest
{
protected:
    void SetUp() override
    {
        ArenaPersoTest::SetUp();
        ASSERT_EQ(m_pScene->MergeFile("Datas\\Decors\\arena.qs3"), 0);
        gWayPointGraph = new GEGraph();
        ASSERT_EQ(gWayPointGraph->Load("Datas\\Decors\\arena.way"), 0);
        GEFrameTime = 0.03f;
    }
    void TearDown() override
    {
        GEReleaseWayPointGraph();
        ArenaPersoTest::TearDown();
    }
    KPerso* Guard(float x, float y)
    {
        KPerso* guard = LoadPerso("garde.prs", x, y);
        guard->FillDynamicColliders();
        guard->m_pStandingOrder = "WALK";
        return guard;
    }
};
} // namespace

TEST_F(WayTest, PlanningNeedsAGraphAndADestinationAndStopsWhenThere)
{
    KPerso* guard = Guard(0.0f, 0.0f);
    LogCapture log;
    EXPECT_EQ(guard->GoTo(nullptr, false, false), 177);
    GEGraph* graph = gWayPointGraph;
    gWayPointGraph = nullptr;
    EXPECT_EQ(guard->GoTo(guard->mCombatDummy, false, false), 177);
    gWayPointGraph = graph;

    // A dummy 9 units away and a character 90 units away are reached already.
    GEDummy* dummy = guard->mCombatDummy;
    dummy->m_Position[0] = 9.0f, dummy->m_Position[2] = 10.0f;
    guard->mFollowingWay = true;
    EXPECT_EQ(guard->GoTo(dummy, false, true), 0);
    EXPECT_FALSE(guard->mFollowingWay);
    EXPECT_EQ(guard->m_Path.GetCount(), 0);
    KPerso* other = LoadPerso("gueux.prs", 0.0f, 90.0f);
    EXPECT_EQ(guard->GoTo(other, false, false), 0);
    EXPECT_FALSE(guard->mFollowingWay);
    // A dummy 11 units away is not: in plain view, the way is the dummy alone.
    dummy->m_Position[0] = 11.0f;
    EXPECT_EQ(guard->GoTo(dummy, false, false), 0);
    EXPECT_TRUE(guard->mFollowingWay);
    EXPECT_EQ(PathNames(guard), std::vector<std::string>{dummy->GetLogName()});
}

TEST_F(WayTest, AWayAroundAWallGoesThroughTheGraphAndKeepsItsWaypoints)
{
    KPerso* guard = Guard(0.0f, 0.0f);
    GEEntity* west = dynamic_cast<GEEntity*>(GEFindEntity("WP_W"));
    ASSERT_NE(west, nullptr);
    EXPECT_EQ(guard->GoTo(west, true, false), 0);
    EXPECT_EQ(PathNames(guard), (std::vector<std::string>{"WP_A", "WP_N", "WP_W", "WP_W"}));
    // Standing on WP_A: the first step drops it, and only it.
    guard->m_pNextState = guard->m_pAutomate->FindState("STA_WALK");
    EXPECT_EQ(guard->HandleWay(), 0);
    EXPECT_EQ(PathNames(guard), (std::vector<std::string>{"WP_N", "WP_W", "WP_W"}));
    // Walking on (the guard's automate stays in its walk), it passes WP_N and ends within reach of WP_W.
    float nearestN = 1e9f;
    for (int frame = 0; frame < 400 && guard->mFollowingWay; ++frame)
    {
        platform::AdvanceManualClock(30);
        EXPECT_EQ(guard->HandleWay(), 0);
        nearestN = std::min(nearestN, std::hypot(guard->m_Position[0] + 300.0f, guard->m_Position[1] - 400.0f));
    }
    EXPECT_FALSE(guard->mFollowingWay);
    EXPECT_LT(nearestN, 100.0f);
    EXPECT_LT(std::hypot(guard->m_Position[0] + 500.0f, guard->m_Position[1]), 100.0f);
    // With the plain ray toward a destination the wall does not hide, the graph is not consulted.
    EXPECT_EQ(guard->GoTo(dynamic_cast<GEEntity*>(GEFindEntity("WP_N")), true, false), 0);
    EXPECT_EQ(PathNames(guard), (std::vector<std::string>{"WP_N"}));
}

TEST_F(WayTest, TheHeadingTurnsAtMostEightRadiansASecond)
{
    KPerso* guard = Guard(0.0f, 0.0f);
    guard->m_pNextState = guard->m_pAutomate->FindState("STA_WALK");
    GEDummy* behind = guard->mCombatDummy;
    behind->m_Position[1] = 500.0f, behind->m_Position[2] = 10.0f; // straight behind
    ASSERT_EQ(guard->GoTo(behind, true, false), 0);
    float previous = guard->m_Angles[2];
    for (int frame = 0; frame < 60 && guard->mFollowingWay; ++frame)
    {
        platform::AdvanceManualClock(30);
        EXPECT_EQ(guard->HandleWay(), 0);
        const float turned = std::fabs(std::remainder(guard->m_Angles[2] - previous, 6.2831853f));
        EXPECT_LE(turned, 8.0f * 0.03f + 1e-5f);
        EXPECT_GT(guard->m_Angles[2], -6.2831853f);
        EXPECT_LT(guard->m_Angles[2], 6.2831853f);
        previous = guard->m_Angles[2];
    }
}

TEST_F(WayTest, APersoBlockedForASecondDropsItsWay)
{
    KPerso* guard = Guard(0.0f, 0.0f);
    guard->m_pNextState = guard->m_pAutomate->FindState("STA_WALK");
    GEDummy* target = guard->mCombatDummy;
    target->m_Position[0] = -500.0f, target->m_Position[2] = 10.0f;
    ASSERT_EQ(guard->GoTo(target, false, false), 0);
    guard->m_bBlocked = 1;
    int frames = 0;
    while (guard->mFollowingWay && frames < 100)
    {
        platform::AdvanceManualClock(30);
        EXPECT_EQ(guard->HandleWay(), 0);
        ++frames;
    }
    EXPECT_EQ(frames, 34); // the first frame at 1.0 second or more
    EXPECT_EQ(guard->m_pOrders->GetCount(), 1);
    EXPECT_FLOAT_EQ(guard->mYaw.GetValue(), guard->m_Angles[2]);
}

TEST_F(WayTest, TheHeroWalksInTheStateOfHisModeAndFailsInAModeWithoutOne)
{
    KPerso* hero = LoadPerso("tivaud.prs", 0.0f, 0.0f);
    hero->FillDynamicColliders();
    m_Folder.WriteFile("Datas/Controllers/tivaud.ctl",
                       "[NB_MODE] 2\n[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n"
                       "[MODE] NORMAL\n[NB_STIMULI_AND_ORDER_NAMES] 1\n"
                       "[STIMULI] 1\n[KEY] Up\n[ORDER_NAMES] 1\n[NAME] WALK\n"
                       "[MODE] SUBJECTIVE\n[NB_STIMULI_AND_ORDER_NAMES] 1\n"
                       "[STIMULI] 1\n[KEY] Up\n[ORDER_NAMES] 1\n[NAME] WALK\n");
    ASSERT_EQ(GEKeyboardManager::Create(), 0); // the key names of the controller file
    GEKeyboardManager::Reset();
    // The game's hero controller: unregistered, the hero's (gHeroController), serving him.
    GEControllerInput input(false);
    ASSERT_EQ(input.Load("Datas\\Controllers\\tivaud.ctl"), 0);
    input.AddActor(hero);
    gHeroController = &input;
    GEDummy* target = hero->mCombatDummy;
    target->m_Position[1] = -500.0f, target->m_Position[2] = 10.0f;
    hero->m_pStandingOrder = "WALK";

    ASSERT_EQ(hero->GoTo(target, false, false), 0);
    EXPECT_EQ(hero->HandleWay(), 0); // NORMAL: he starts to walk
    EXPECT_TRUE(hero->IsUpToState("STA_WALK") || hero->IsInState("STA_WALK"));
    EXPECT_STREQ(hero->m_pStandingOrder, "WALK");

    ASSERT_EQ(input.OpenMode("SUBJECTIVE"), 0);
    ASSERT_EQ(hero->PutOnState("STA_WAIT"), 0);
    hero->m_pNextState = hero->m_pCurrentState;
    LogCapture log;
    EXPECT_EQ(hero->HandleWay(), 177);
    gHeroController = nullptr;
    GEKeyboardManager::Release();
}

TEST_F(WayTest, AWayIsRebuiltFromSavedNamesAndAShortDummyNameIsRefused)
{
    KPerso* guard = Guard(0.0f, 0.0f);
    KPerso owner(true);
    ASSERT_EQ(owner.SetName("Owner"), 0); // its script dummy keeps the name it was made with
    GEDummy stranger(true);
    ASSERT_EQ(stranger.SetName("Stranger"), 0);

    GEMultiList* names = Names({"WP_A", "Dummy_Script_Owner_UDO_KERVAL", "WP_W"});
    EXPECT_EQ(guard->RestorePath(*names), 0);
    ASSERT_EQ(guard->m_Path.GetCount(), 3);
    EXPECT_EQ(guard->m_Path.GetHead()->next->data, static_cast<GEEntity*>(owner.m_pScriptDummy));
    FreeNames(names);

    struct Case
    {
        const char* name;
        int code;
    } cases[] = {
        {"Dummy_Script_", 117},
        {"Dummy_Script_X", 117},
        {"Dummy_Script__UDO_KERVAL", 117},
        {"Dummy_Script_Nobody_UDO_KERVAL", 117},
        {"Dummy_Script_Stranger_UDO_KERVAL", 98},
        {"Nowhere", 117},
    };
    for (const Case& c : cases)
    {
        GEMultiList* list = Names({"WP_A", c.name});
        LogCapture log;
        EXPECT_EQ(guard->RestorePath(*list), c.code) << c.name;
        EXPECT_EQ(guard->m_Path.GetCount(), 0) << c.name;
        FreeNames(list);
    }
}

TEST_F(WayTest, ARestoreRebuildsTheWayThroughTheCharactersOwnLookup)
{
    // The way holds another character's script dummy, found through its owner: the restore of the whole
    // context takes the character's own path lookup, as a lone RestorePath does; a wrong owner class is 98.
    KPerso* guard = Guard(0.0f, 0.0f);
    KPerso owner(true);
    ASSERT_EQ(owner.SetName("Owner"), 0);
    GEDummy stranger(true);
    ASSERT_EQ(stranger.SetName("Stranger"), 0);
    for (const auto& [dummy, code] : {std::pair<const char*, int>("Dummy_Script_Owner_UDO_KERVAL", 0),
                                      std::pair<const char*, int>("Dummy_Script_Stranger_UDO_KERVAL", 98)})
    {
        SCOPED_TRACE(dummy);
        guard->m_Path.RemoveAll();
        guard->m_Path.AddEnd(static_cast<GEEntity*>(owner.m_pScriptDummy));
        GEMultiList pushed;
        ASSERT_EQ(guard->PushContext(pushed), 0);
        // The saved name is the one under test.
        for (GEMultiListNode* node = pushed.GetHead(); node != nullptr; node = node->next)
            if (auto* record = dynamic_cast<GEActorSave*>(static_cast<GESaveRecord*>(node->data)))
            {
                GEFreeNameList(record->m_Path);
                record->m_Path.AddEnd(GECopyText(dummy));
            }
        guard->m_Path.RemoveAll();
        GERewindList(pushed);
        LogCapture log;
        EXPECT_EQ(guard->RestoreContext(pushed), code);
        if (code == 0)
        {
            ASSERT_EQ(guard->m_Path.GetCount(), 1);
            EXPECT_EQ(guard->m_Path.GetHead()->data, static_cast<GEEntity*>(owner.m_pScriptDummy));
        }
        save_test::FreeRecords(pushed);
    }
}
