#include "Foundation/GESaveLoad.h"
#include "KTriggerReplayFixture.h"
#include "Media/GENodeWalk.h"
#include "World/GECamera.h"
#include "World/GEDamageSphere.h"
#include "level/KTriggerCallbacks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

namespace level_file_test
{
namespace
{
/// One frame of a door replay, read at the start of the frame.
struct DoorFrame
{
    int frame = 0;
    int step = 0;
    std::string mode;
    std::string heroState;
    float position[3] = {};
    std::string doorState;
    KTrigger* owner = nullptr;
};

struct DoorTrace
{
    std::vector<DoorFrame> frames;

    void Record(int frame, KPerso* hero, KObject* door)
    {
        DoorFrame f;
        f.frame = frame;
        f.step = gDoorSequence.m_nStep;
        f.mode = KCurrentModeName();
        f.heroState = hero->m_pCurrentState != nullptr ? hero->m_pCurrentState->m_pName : "";
        for (int k = 0; k < 3; ++k)
            f.position[k] = hero->m_Position[k];
        f.doorState = door != nullptr && door->m_pCurrentState != nullptr ? door->m_pCurrentState->m_pName : "";
        f.owner = gDoorSequence.m_pOwner;
        frames.push_back(f);
    }
    /// The first frame at which the step was reached, -1 when never.
    int FirstAt(int step) const
    {
        for (const DoorFrame& f : frames)
            if (f.step == step)
                return f.frame;
        return -1;
    }
    bool HeroWasIn(const std::string& state) const
    {
        for (const DoorFrame& f : frames)
            if (f.heroState == state)
                return true;
        return false;
    }
    bool DoorWasIn(const std::string& state) const
    {
        for (const DoorFrame& f : frames)
            if (f.doorState == state)
                return true;
        return false;
    }
    const DoorFrame& At(int frame) const
    {
        for (const DoorFrame& f : frames)
            if (f.frame == frame)
                return f;
        return frames.back();
    }
    void Dump() const
    {
        for (const DoorFrame& f : frames)
            std::cout << f.frame << ": step " << f.step << " " << f.mode << " " << f.heroState << " (" << f.position[0]
                      << " " << f.position[1] << ") door " << f.doorState << "\n";
    }
};

/// The actor is in the state or on its way there.
bool Heading(const GEActor* actor, const char* state)
{
    return actor->IsInState(state) || actor->IsUpToState(state);
}

} // namespace

TEST_F(TriggerReplayTest, APushDoorOpensFromItsStandingPointAndGivesTheControlBack)
{
    ReplayApplication app;
    DoorTrace trace;
    app.taps[3] = {kReplayKeyAction};
    Replay(app, 45,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame == 2)
                   HoldHeroIn(hero, "T_Push");
               trace.Record(frame, hero, KFindObject("Door1"));
               if (frame == 45)
               {
                   ExpectHeroFreeAfterDoor(hero);
                   EXPECT_TRUE(KFindObject("Door1")->IsInState("OUVERT")); // it stays open
                   EXPECT_EQ(KFindObject("Door1")->m_bPushed, 1);
               }
           });
    if (HasFailure())
        trace.Dump();
    const int approach = trace.FirstAt(K_DOOR_APPROACH);
    const int arrived = trace.FirstAt(K_DOOR_APPROACH_END);
    ASSERT_GT(approach, 0);
    ASSERT_GT(arrived, approach);
    // The slide takes 125 ms: five frames of 30 ms, and ends on the standing point.
    EXPECT_EQ(arrived - approach, 5);
    EXPECT_NEAR(trace.At(arrived).position[0], 0.0f, 1e-3f);
    EXPECT_NEAR(trace.At(arrived).position[1], 490.0f, 1e-3f);
    EXPECT_EQ(trace.At(approach).mode, "CINEMATIQUE");
    EXPECT_TRUE(trace.HeroWasIn("STA_POUSS_PORTE"));
    EXPECT_TRUE(trace.DoorWasIn("OUVERT"));
    EXPECT_NE(trace.FirstAt(K_DOOR_OPEN_WAIT), -1);
    // The two overlapping volumes: one of them owns the sequence from its start to its end.
    KTrigger* owner = trace.At(approach).owner;
    ASSERT_NE(owner, nullptr);
    for (const DoorFrame& f : trace.frames)
    {
        if (f.step != K_DOOR_IDLE)
        {
            EXPECT_EQ(f.owner, owner) << f.frame;
        }
    }
    if (HasFailure())
        trace.Dump();
}

TEST_F(TriggerReplayTest, OnlyTheLockPickStartsAPickAndAHeroWithTheLanternPushesADoorInTheLanternsPush)
{
    // At the locked pick door the skill key starts nothing with another tool in hand, nor with none; then at the
    // unlocked push door the hero carrying his lantern pushes it with the action key in the lantern's push, and
    // has the control back once it is over.
    ReplayApplication app;
    DoorTrace trace;
    app.taps[4] = {kReplayKeySkill};
    app.taps[9] = {kReplayKeySkill};
    app.taps[16] = {kReplayKeyAction};
    Replay(app, 55,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame == 2)
               {
                   HoldHeroIn(hero, "T_PickDoor");
                   hero->mCurrentStealTool = KFindObject("Key1");
               }
               if (frame == 7)
                   hero->mCurrentStealTool = nullptr;
               if (frame == 12)
               {
                   EXPECT_FALSE(KFindObject("Door3")->IsUnlocked());
                   HoldHeroIn(hero, "T_Push");
                   hero->mLanternCarried = true;
               }
               if (frame < 12)
               {
                   EXPECT_EQ(gDoorSequence.m_nStep, K_DOOR_IDLE) << frame;
               }
               else
                   trace.Record(frame, hero, KFindObject("Door1"));
               if (frame == 55)
               {
                   ExpectHeroFreeAfterDoor(hero);
                   EXPECT_EQ(KFindObject("Door1")->m_bPushed, 1); // the pushed event for the level's script
               }
           });
    EXPECT_TRUE(trace.HeroWasIn("STA_LANTERNE_POUSSER_PORTE"));
    EXPECT_FALSE(trace.HeroWasIn("STA_POUSS_PORTE"));
    if (HasFailure())
        trace.Dump();
}

TEST_F(TriggerReplayTest, AKeyFromTheInventoryOpensALockedPullDoor)
{
    ReplayApplication app;
    DoorTrace trace;
    Replay(app, 40,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               KObject* key = KFindObject("Key1");
               if (frame == 2)
               {
                   HoldHeroIn(hero, "T_KeyDoor");
                   ASSERT_EQ(hero->AddInventory(key), 0);
                   hero->SetCurrentObject(key);
                   EXPECT_FALSE(KFindObject("Door4")->IsUnlocked());
               }
               if (frame == 4)
                   hero->mLocketUsed = true; // the inventory: the key of this door used while facing its lock
               trace.Record(frame, hero, KFindObject("Door4"));
               if (frame == 40)
               {
                   ExpectHeroFreeAfterDoor(hero);
                   EXPECT_TRUE(KFindObject("Door4")->IsUnlocked());
                   EXPECT_FALSE(hero->mLocketUsed);
                   EXPECT_EQ(hero->mCurrentObject, nullptr);
                   EXPECT_FALSE(KListHasObjectIdentifier(hero->mObjects, 9)); // the key is used up
               }
           });
    EXPECT_NE(trace.FirstAt(K_DOOR_KEY), -1);
    EXPECT_TRUE(trace.HeroWasIn("STA_OUVRIR_PORTE"));
    EXPECT_TRUE(trace.DoorWasIn("OUVERT"));
    if (HasFailure())
        trace.Dump();
}

TEST_F(TriggerReplayTest, AThreeStepLockIsPickedAfterAWrongStepStartsItAgain)
{
    ReplayApplication app;
    DoorTrace trace;
    int picking = -1;
    GEVector3 expectedTargets[3];
    bool targetsChecked = false;
    app.taps[3] = {kReplayKeySkill};
    Replay(app, 85,
           [&](ReplayApplication& replay, KPerso* hero, int frame)
           {
               KTrigger* trigger = KFindTrigger("T_PickDoor");
               if (frame == 2)
               {
                   HoldHeroIn(hero, "T_PickDoor");
                   hero->mCurrentStealTool = KFindObject("Pick1");
                   EXPECT_FALSE(KFindObject("Door3")->IsUnlocked());
               }
               trace.Record(frame, hero, KFindObject("Door3"));
               if (gDoorSequence.m_nStep == K_DOOR_PICKING && picking < 0)
               {
                   picking = frame;
                   // Left (right), down (wrong), then left, up and right.
                   replay.taps[frame] = {kReplayKeyLeft};
                   replay.taps[frame + 3] = {kReplayKeyDown};
                   replay.taps[frame + 6] = {kReplayKeyLeft};
                   replay.taps[frame + 9] = {kReplayKeyUp};
                   replay.taps[frame + 12] = {kReplayKeyRight};
                   // The three markers rest at screen x -0.5, 0 and 0.5 of the interface scene's camera (the
                   // scene they stand in), not the level's; the fourth stays hidden.
                   ZPX_NODE* camera = gKestraneApp->m_pInterfaceScene->GetEngineCamera();
                   ZPX_NODE* level = gKestraneApp->m_pMainScene->GetCurrentCamera()->GetEngineCamera();
                   GEVector3 byLevel;
                   GEScreenToWorld(&byLevel, 0.0f, -0.2f, 300.0f, level);
                   GEVector3 middle;
                   GEScreenToWorld(&middle, 0.0f, -0.2f, 300.0f, camera);
                   EXPECT_GT(std::fabs(byLevel.x - middle.x) + std::fabs(byLevel.y - middle.y) +
                                 std::fabs(byLevel.z - middle.z),
                             1.0f); // the two cameras look from different places
                   for (int i = 0; i < 3; ++i)
                   {
                       GEScreenToWorld(&expectedTargets[i], -0.5f + 0.5f * float(i), -0.2f, 300.0f, camera);
                       KObject* marker = replay.hud.m_Padlocks[size_t(i)].get();
                       EXPECT_EQ(marker->m_bHidden, 0) << i;
                       EXPECT_NEAR(marker->m_Position[0], expectedTargets[i].x, 1e-3f) << i;
                       EXPECT_NEAR(marker->m_Position[1], expectedTargets[i].y, 1e-3f) << i;
                       EXPECT_NEAR(marker->m_Position[2], expectedTargets[i].z, 1e-3f) << i;
                   }
                   EXPECT_NE(replay.hud.m_Padlocks[3]->m_bHidden, 0);
                   targetsChecked = true;
               }
               if (picking > 0 && frame == picking + 3)
               {
                   EXPECT_EQ(trigger->m_nCombinationProgress, 1);
               }
               if (picking > 0 && frame == picking + 6)
               {
                   EXPECT_EQ(trigger->m_nCombinationProgress, 0); // the wrong step starts the lock again
                   EXPECT_EQ(gDoorSequence.m_nLastTest, K_STEP_WRONG);
                   for (int i = 1; i <= 4; ++i)
                       EXPECT_TRUE(replay.hud.m_Sounds[size_t(i)]->IsPlaying()) << i;
                   EXPECT_EQ(gDoorSequence.m_nStep, K_DOOR_PICKING);
               }
               if (picking > 0 && frame == picking + 12)
               {
                   EXPECT_EQ(trigger->m_nCombinationProgress, 2);
               }
               if (frame == 85)
               {
                   ExpectHeroFreeAfterDoor(hero);
                   EXPECT_TRUE(KFindObject("Door3")->IsUnlocked());
                   EXPECT_EQ(KFindObject("Door3")->KObject::m_bOpenedEvent, 1);
                   EXPECT_EQ(trigger->m_nCombinationProgress, 3);
                   EXPECT_FALSE(hero->mLockPicked);
                   for (int i = 0; i < KInterface::kPadlockCount; ++i)
                       EXPECT_NE(replay.hud.m_Padlocks[size_t(i)]->m_bHidden, 0) << i;
               }
           });
    EXPECT_TRUE(targetsChecked);
    EXPECT_TRUE(trace.HeroWasIn("KNEEL"));
    EXPECT_NE(trace.FirstAt(K_DOOR_PICKED), -1);
    EXPECT_NE(trace.FirstAt(K_DOOR_PICK_OPEN), -1);
    EXPECT_TRUE(trace.HeroWasIn("STA_POUSS_PORTE"));
    EXPECT_TRUE(trace.DoorWasIn("OUVERT"));
    // The markers fly in for half a second.
    const int fly = trace.FirstAt(K_DOOR_MARKERS_FLY);
    ASSERT_GT(fly, 0);
    EXPECT_NEAR(picking - fly, 17, 1);
    if (HasFailure())
        trace.Dump();
}

TEST_F(TriggerReplayTest, ALockWithoutStepsOpensWithoutMarkersAndGivesTheControlBack)
{
    ReplayApplication app;
    app.taps[3] = {kReplayKeySkill};
    // The pick ends at once; the hero then pushes the door open (the push plays to its end about frame 47).
    Replay(app, 60,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame == 2)
               {
                   HoldHeroIn(hero, "T_PickDoor");
                   hero->mCurrentStealTool = KFindObject("Pick1");
                   GEFreeIntList(KFindTrigger("T_PickDoor")->m_Combination);
               }
               if (frame == 60)
               {
                   ExpectHeroFreeAfterDoor(hero);
                   EXPECT_TRUE(KFindObject("Door3")->IsUnlocked());
               }
           });
}

/// Starts a pick at the pick door, then gives it up with the skill control (leave false) or walks out of the
/// volume during the approach (leave true); 20 frames later the hero must be free and the door still locked.
void GiveUpOrLeave(TriggerReplayTest& test, bool leave)
{
    ReplayApplication app;
    DoorTrace trace;
    bool checked = false;
    int done = -1;
    app.taps[3] = {kReplayKeySkill};
    test.Replay(app, 59,
                [&](ReplayApplication& replay, KPerso* hero, int frame)
                {
                    if (frame == 2)
                    {
                        TriggerReplayTest::HoldHeroIn(hero, "T_PickDoor");
                        hero->mCurrentStealTool = KFindObject("Pick1");
                    }
                    trace.Record(frame, hero, KFindObject("Door3"));
                    if (leave && gDoorSequence.m_nStep == K_DOOR_APPROACH && done < 0)
                    {
                        TriggerReplayTest::HoldHeroAway(hero);
                        done = frame;
                    }
                    if (!leave && gDoorSequence.m_nStep == K_DOOR_PICKING && done < 0)
                    {
                        replay.taps[frame] = {kReplayKeySkill};
                        done = frame;
                    }
                    if (done > 0 && frame == done + 20)
                    {
                        TriggerReplayTest::ExpectHeroFreeAfterDoor(hero);
                        EXPECT_FALSE(KFindObject("Door3")->IsUnlocked());
                        EXPECT_TRUE(hero->IsInState("STA_WAIT") || hero->IsUpToState("STA_WAIT"));
                        if (!leave)
                        {
                            EXPECT_TRUE(trace.HeroWasIn("KNEEL_UP"));
                            EXPECT_NE(trace.FirstAt(K_DOOR_PICK_GIVE_UP), -1);
                        }
                        checked = true;
                    }
                });
    EXPECT_TRUE(checked);
    if (::testing::Test::HasFailure())
        trace.Dump();
}

TEST_F(TriggerReplayTest, GivingUpThePickKneelsTheHeroUpAndGivesTheControlBack)
{
    GiveUpOrLeave(*this, false);
}

TEST_F(TriggerReplayTest, LeavingTheVolumeDuringTheApproachGivesTheControlBack)
{
    GiveUpOrLeave(*this, true);
}

/// Taps the action control in the push door's volume: facing away (variant 0) or while a guard fights in a
/// level whose doors are locked in fights (variant 1) nothing starts.
void TapWithoutStart(TriggerReplayTest& test, int variant)
{
    ReplayApplication app;
    gKestraneApp->m_bDoorsLockedInFight = variant == 1 ? 1 : 0; // as the level start sets it
    gKestraneApp->m_nbFightingNpcs = variant == 1 ? 1 : 0;      // a guard fights somewhere
    app.taps[4] = {kReplayKeyAction};
    test.Replay(app, 20,
                [&](ReplayApplication&, KPerso* hero, int frame)
                {
                    if (frame >= 2 && frame < 20)
                    {
                        TriggerReplayTest::HoldHeroIn(hero, "T_Push");
                        if (variant == 0)
                        {
                            hero->m_Angles[2] = 3.14159265f; // his back to the door
                            hero->m_FacingDirection[0] = 0.0f;
                            hero->m_FacingDirection[1] = 1.0f;
                        }
                    }
                    if (frame > 2 && frame < 20)
                    {
                        EXPECT_EQ(gDoorSequence.m_nStep, K_DOOR_IDLE) << frame;
                    }
                    if (frame == 20)
                        TriggerReplayTest::ExpectHeroFreeAfterDoor(hero);
                });
    gKestraneApp->m_bDoorsLockedInFight = 0;
    gKestraneApp->m_nbFightingNpcs = 0;
}

TEST_F(TriggerReplayTest, FacingAwayFromTheLockStartsNothing)
{
    TapWithoutStart(*this, 0);
}

TEST_F(TriggerReplayTest, NoDoorOpensWhileAGuardFightsWhereDoorsLockInFights)
{
    TapWithoutStart(*this, 1);
}

namespace
{
/// One blow of the hero's weapon on a taking sphere of the door, as the combat pass hands it over. The door's
/// automate has no links: a shake that ended rests until the next blow (as a broken door does).
int StrikeForcibleDoor(KObject* door)
{
    auto* taking = static_cast<GEDamageTakingSphere*>(door->m_TakingSpheres.GetHead()->data);
    GEDamageDealingSphere blow;
    blow.m_pActor = KFindPerso("Tivaud");
    taking->m_pPendingSphere = &blow;
    const int result = CallbackDamageForcePorte(taking);
    taking->m_pPendingSphere = nullptr;
    if (door->m_pNextState != nullptr && door->m_pNextState != door->m_pCurrentState)
        (void)door->SetDefaultState(door->m_pNextState->m_pName);
    return result;
}

void FreeDoorRecords(GEMultiList& records)
{
    while (GEMultiListNode* head = records.GetHead())
    {
        delete static_cast<GESaveRecord*>(head->data);
        records.RemoveStart();
    }
}
} // namespace

TEST_F(TriggerReplayTest, AForcibleDoorBrokenBeforeASaveStaysOpenAfterItIsLoaded)
{
    // The door broken open in three blows and saved (its record pushed) broken; then a restart in place, which
    // puts every forcible door back in the collider lists, and the save applied as the game applies it: the
    // door back in its broken state, and the doors synchronised with the restored states. It once blocked the
    // way again behind its broken panels. A door saved whole blocks after the same load.
    ReplayApplication app;
    GEMultiList broken, whole;
    Replay(app, 75,
           [&](ReplayApplication& replay, KPerso* hero, int frame)
           {
               KObject* door = KFindObject("Door2");
               ASSERT_NE(door, nullptr);
               if (frame == 2)
               {
                   HoldHeroIn(hero, "T_Force");
                   hero->mCurrentWeapon = KFindObject("Axe1");
                   ASSERT_EQ(door->PushContext(whole), 0);
               }
               if (frame == 15 || frame == 45 || frame == 65)
               {
                   EXPECT_EQ(StrikeForcibleDoor(door), 0);
               }
               if (frame == 68)
               {
                   ASSERT_TRUE(Heading(door, "STA_DEFONCE_TROIS"));
                   EXPECT_FALSE(Collides(hero, door));
                   ASSERT_EQ(door->PushContext(broken), 0);
                   replay.RequestReinitialize(false); // a restart in place at the end of this frame
               }
               if (frame == 72)
               {
                   EXPECT_EQ(replay.loads, 2);
                   EXPECT_TRUE(Collides(hero, door)); // the restart's doors block until the save is applied
                   GERewindList(broken);
                   ASSERT_EQ(door->RestoreContext(broken), 0);
                   KSyncBrokenDoors();
                   EXPECT_TRUE(Heading(door, "STA_DEFONCE_TROIS"));
                   EXPECT_FALSE(Collides(hero, door)) << "the door broken before the save blocks again";
                   // The save made before the blows: the door whole, and blocking.
                   GERewindList(whole);
                   ASSERT_EQ(door->RestoreContext(whole), 0);
                   KSyncBrokenDoors();
                   EXPECT_FALSE(Heading(door, "STA_DEFONCE_TROIS"));
                   EXPECT_TRUE(Collides(hero, door)) << "the door saved whole lets the hero through";
               }
           });
    FreeDoorRecords(broken);
    FreeDoorRecords(whole);
}

TEST_F(TriggerReplayTest, AForcibleDoorBreaksOpenInThreeAxeBlows)
{
    ReplayApplication app;
    auto strike = [](KObject* door) { return StrikeForcibleDoor(door); };
    Replay(app, 65,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               KObject* door = KFindObject("Door2");
               ASSERT_NE(door, nullptr);
               if (frame == 2)
               {
                   HoldHeroIn(hero, "T_Force");
                   hero->mCurrentWeapon = KFindObject("Axe1");
                   EXPECT_TRUE(Collides(hero, door));
               }
               if (frame == 15)
               {
                   EXPECT_EQ(strike(door), 0); // the closed door's own animation has ended
                   EXPECT_TRUE(Heading(door, "STA_DEFONCE_UN"));
               }
               if (frame == 17)
               {
                   EXPECT_EQ(strike(door), 0); // the door still shakes from the first blow
                   EXPECT_TRUE(Heading(door, "STA_DEFONCE_UN"));
               }
               if (frame == 35)
               {
                   hero->mCurrentWeapon = KFindObject("Key1"); // not the axe
                   EXPECT_EQ(strike(door), 0);
                   hero->mCurrentWeapon = KFindObject("Axe1");
                   (void)hero->GoOnState("STA_KICK", 50.0f);
               }
               if (frame == 38)
               {
                   EXPECT_EQ(strike(door), 0); // a kick never counts
                   EXPECT_TRUE(door->IsInState("STA_DEFONCE_UN"));
                   (void)hero->GoOnState("STA_WAIT", 50.0f);
               }
               if (frame == 45)
               {
                   EXPECT_STREQ(hero->m_pCurrentState->m_pName, "STA_WAIT");
                   EXPECT_EQ(strike(door), 0);
                   EXPECT_TRUE(Heading(door, "STA_DEFONCE_DEUX"));
               }
               if (frame == 65)
               {
                   EXPECT_EQ(strike(door), 0);
                   EXPECT_TRUE(Heading(door, "STA_DEFONCE_TROIS"));
                   EXPECT_FALSE(Collides(hero, door)); // the broken door no longer blocks
                   ExpectHeroFreeAfterDoor(hero);
               }
           });
}
} // namespace level_file_test
