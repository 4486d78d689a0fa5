/*
 * Plays short scripted visits to the trigger volumes of a test level and checks what each does to
 * the hero, to objects, modes, sounds and help lines. A test makes a ReplayApplication, may
 * schedule key taps by frame number, and hands Replay a last frame and a callback that receives
 * the application, the hero and the current frame. The callback is the script: early frames put
 * the hero in a volume with HoldHeroIn, later ones read the outcome, so the frame numbers within a
 * test depend on each other. Brief events are gathered in locals captured by reference and checked
 * after Replay returns. Engine state is read through globals such as gKestraneApp, gDoorSequence
 * and gContextHelpLines.
 */
#include "KTriggerReplayFixture.h"
#include "World/GECamera.h"
#include "World/GEDummy.h"
#include "interface/KInventaire.h"
#include "zpx/node.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace level_file_test
{
namespace
{
// A slot without a sound counts as silent. An expectation of silence therefore also passes on an
// empty slot, and the tests pair it with a moment where the same slot must play.
bool GameSoundPlays(int slot)
{
    GESound* sound = gKestraneApp->GameSound(slot);
    return sound != nullptr && sound->IsPlaying();
}

/// The arrow voices that play.
int ArrowVoicesPlaying()
{
    int playing = 0;
    // The range is half open: it starts at the first arrow slot and covers kGameSoundArrowVoices
    // slots, so the result lies between 0 and that count.
    for (int slot = kGameSoundFirstArrow; slot < kGameSoundFirstArrow + kGameSoundArrowVoices; ++slot)
        playing += GameSoundPlays(slot) ? 1 : 0;
    return playing;
}
} // namespace

// The skill key at frame 4 starts the picking. The keys that solve it are scheduled by the
// callback itself, once the door sequence has reached its picking step, so the test doesn't rely
// on how many frames the hero needs to get there.
TEST_F(TriggerReplayTest, AChestIsPickedAndWhatItHoldsCanBeTaken)
{
    ReplayApplication app;
    // Holds the frame at which picking was first seen. The value -1 means not yet, which also
    // makes the key scheduling below run a single time.
    int picking = -1;
    bool sawKneelUp = false, sawLockedHelp = false;
    app.taps[4] = {kReplayKeySkill};
    Replay(app, 70,
           [&](ReplayApplication& replay, KPerso* hero, int frame)
           {
               KObject* chest = KFindObject("Chest1");
               KObject* lever = KFindObject("Lever1");
               if (frame == 2)
               {
                   HoldHeroIn(hero, "T_Chest");
                   // The tool must be in the hero's hand before the skill key tapped at frame 4.
                   hero->mCurrentStealTool = KFindObject("Pick1");
                   EXPECT_FALSE(chest->IsUnlocked());
               }
               if (frame == 4)
               {
                   sawLockedHelp = gContextHelpLines[1]; // a locked chest offers the pick
                   EXPECT_EQ(lever->m_nPickState, -1);   // nothing to take while it is closed
               }
               // The picking step lasts for several frames. Without the test on the latch, each of
               // them would schedule the two keys again and spoil the sequence.
               if (gDoorSequence.m_nStep == K_DOOR_PICKING && picking < 0)
               {
                   picking = frame;
                   // The taps are relative to the frame found: picking first seen at frame 20
                   // gives Left at 20 and Down at 23.
                   replay.taps[frame] = {kReplayKeyLeft};
                   replay.taps[frame + 3] = {kReplayKeyDown};
               }
               // The state passes between two checks, so it is sampled on every frame and kept
               // once seen.
               sawKneelUp = sawKneelUp || hero->IsInState("KNEEL_UP");
               if (frame == 70)
               {
                   ExpectHeroFree(hero);
                   EXPECT_TRUE(chest->IsUnlocked());
                   EXPECT_TRUE(chest->IsInState("OUVERT"));
                   EXPECT_EQ(lever->m_nPickState, 0); // "GET_ON_GROUND": it can be picked up now
                   // The hero takes it.
                   EXPECT_EQ(hero->AddInventory(lever), 0);
               }
           });
    EXPECT_TRUE(sawLockedHelp);
    // Still -1 if the picking step was not reached, which tells a sequence that didn't start from
    // one that started and failed.
    EXPECT_GT(picking, 0);
    EXPECT_TRUE(sawKneelUp);
}

TEST_F(TriggerReplayTest, AnUnlockedChestShowsTheOpenLineAndOpensWithTheActionControl)
{
    // A chest without a lock to pick (as one with an empty combination is) offers line 0, not the pick's line 1,
    // and the action key opens it: the hero plays the chest's opening and has the control back.
    ReplayApplication app;
    bool sawOpening = false, sawOpenLine = false, sawPickLine = false;
    app.taps[6] = {kReplayKeyAction};
    Replay(app, 60,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               KObject* chest = KFindObject("Chest1");
               if (frame == 2)
               {
                   // Unlocked before the hero is put in the volume, so the trigger meets an
                   // unlocked chest from his first frame there.
                   chest->SetUnlocked(true);
                   HoldHeroIn(hero, "T_Chest");
                   // Lines left set from before would be mistaken for this chest's. Cleared here,
                   // what frame 5 reads was set since the hero came in.
                   for (bool& line : gContextHelpLines)
                       line = false;
               }
               // Read one frame before the action key is tapped at frame 6, while the chest is
               // still closed and the offer stands.
               if (frame == 5)
               {
                   sawOpenLine = gContextHelpLines[0];
                   sawPickLine = gContextHelpLines[1];
               }
               sawOpening = sawOpening || hero->IsInState("STA_COFFRE_OUVERTURE");
               if (frame == 60)
               {
                   ExpectHeroFree(hero);
                   EXPECT_TRUE(chest->IsInState("OUVERT"));
               }
           });
    EXPECT_TRUE(sawOpenLine);
    EXPECT_FALSE(sawPickLine);
    EXPECT_TRUE(sawOpening);
}

// The same key is tapped twice in the same place: at frame 4 with the lantern mode open, and at
// frame 30, two frames after that mode is closed. The mode is thus the one thing the script
// changes between the refused tap and the accepted one.
TEST_F(TriggerReplayTest, ATrapdoorOpensWithTheActionControlOnFootButNotInTheLanternModeAndClosedTakesThePickUpAway)
{
    ReplayApplication app;
    bool sawTrapState = false;
    app.taps[4] = {kReplayKeyAction};
    app.taps[30] = {kReplayKeyAction};
    Replay(app, 85,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               KObject* trapdoor = KFindObject("Trap1");
               if (frame == 2)
               {
                   HoldHeroIn(hero, "T_Trapdoor");
                   EXPECT_EQ(KOpenMode("LANTERNE"), 0);
               }
               // Frames 3 to 27 take in the tap at frame 4 and leave over twenty frames for a late
               // start to show up.
               if (frame > 2 && frame < 28)
               {
                   EXPECT_EQ(gDoorSequence.m_nStep, K_DOOR_IDLE) << frame; // the lantern mode starts nothing
               }
               // The mode is closed two frames ahead of the second tap, and the trapdoor must
               // still be shut, or the later opening would prove nothing.
               if (frame == 28)
               {
                   EXPECT_EQ(KCloseMode("LANTERNE"), 0);
                   EXPECT_TRUE(trapdoor->IsInState("FERME"));
               }
               sawTrapState = sawTrapState || hero->IsInState("STA_TRAPPE");
               if (frame == 75)
               {
                   ExpectHeroFree(hero);
                   EXPECT_TRUE(sawTrapState);
                   EXPECT_TRUE(trapdoor->IsInState("OUVERT"));
                   EXPECT_EQ(KFindObject("Stones")->m_nPickState, 1); // "GET_ON_TABLE"
                   // Closed again, the trapdoor takes the pick-up mode away.
                   EXPECT_EQ(trapdoor->GoOnState("FERME", 50.0f), 0);
               }
               // Ten frames are left for the closing started at frame 75. The pick-up mode of the
               // stones has to follow the trapdoor both ways: 1 when open, -1 when closed.
               if (frame == 85)
               {
                   EXPECT_TRUE(trapdoor->IsInState("FERME"));
                   EXPECT_EQ(KFindObject("Stones")->m_nPickState, -1);
               }
           });
}

// The hero's position is used as the signal of the transfer: the first frame on which he stands at
// the destination's x is noted and compared with the length of the fade.
TEST_F(TriggerReplayTest, APortalFadesOutMovesTheHeroAndFadesBackIn)
{
    ReplayApplication app;
    bool sawBlack = false, cinematic = false, snapped = false;
    int moved = -1;
    Replay(app, 60,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame == 2)
                   HoldHeroIn(hero, "sector_Entry");
               cinematic = cinematic || KIsCurrentMode("CINEMATIQUE");
               // The black step is passed through during the run, so it is caught here as it
               // happens and checked at the end.
               sawBlack = sawBlack || gPortalStep == 2;
               // Exact comparison works because the hero is set on the destination's coordinate,
               // not moved towards it. With the entry at frame 2 and six frames of fade, the
               // earliest accepted value is 8; if he doesn't arrive, moved stays -1 and that same
               // check fails.
               if (moved < 0 && hero->m_Position[0] == 900.0f)
               {
                   moved = frame;
                   snapped = gKestraneApp->m_pMainScene->GetCurrentCamera()->m_bReset != 0 || snapped;
               }
               if (frame == 60)
               {
                   ExpectHeroFree(hero);
                   EXPECT_EQ(hero->m_Position[0], 900.0f); // on the destination, and not sent back
                   EXPECT_EQ(hero->m_Position[1], 500.0f);
                   EXPECT_FALSE(hero->mPortalFlag);
               }
           });
    EXPECT_TRUE(cinematic);
    EXPECT_TRUE(sawBlack);
    // The fade to black takes 0.2 s before the hero moves.
    EXPECT_GE(moved, 2 + 6);
}

// The arrival volume can't notice a hero who lands outside it, so the portal must end its sequence
// without that notice. A sequence that waited for it would leave him without control at frame 40.
TEST_F(TriggerReplayTest, APortalWhoseHeroLandsOutsideTheArrivalGivesTheControlBack)
{
    ReplayApplication app;
    Replay(app, 40,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame == 2)
               {
                   // The destination actor stands outside its portal's volume.
                   auto* exit = dynamic_cast<GEActor*>(GEFindActor("Exit"));
                   // A failed ASSERT leaves the callback, not the test: Replay goes on with the
                   // remaining frames, and the hero is not put in the portal.
                   ASSERT_NE(exit, nullptr);
                   // Moved before the hero enters, so the transfer reads the new place. The final
                   // y of 800 shows that the actor's position at that time decides where he lands.
                   exit->m_Position[1] = 800.0f;
                   HoldHeroIn(hero, "sector_Entry");
               }
               if (frame == 40)
               {
                   ExpectHeroFree(hero);
                   EXPECT_EQ(hero->m_Position[1], 800.0f);
               }
           });
}

// The callback runs across two loaded levels, and replay.loads tells it which one it is in. The
// life is followed in two places: as the application recorded it at the change and as the hero of
// the new level has it.
TEST_F(TriggerReplayTest, ALevelChangeCarriesTheHerosLifeToTheArrivalDummy)
{
    ReplayApplication app;
    bool checked = false;
    Replay(app, 59,
           [&](ReplayApplication& replay, KPerso* hero, int frame)
           {
               // The load count confines this to the first level, so the hero of the second is not
               // sent into a volume again.
               if (replay.loads == 1 && frame == 2)
               {
                   hero->mLife = 123;
                   HoldHeroIn(hero, "T_LoadLevel");
               }
               // Checks the first callback after the second load, before later frames can change
               // the hero's place or life; the flag keeps it to that one.
               if (replay.loads == 2 && !checked)
               {
                   EXPECT_EQ(replay.lifeAtChange, 123);
                   EXPECT_EQ(hero->mLife, 123);
                   EXPECT_EQ(hero->m_Position[0], -300.0f); // on "Marker1"
                   EXPECT_EQ(hero->m_Position[1], 300.0f);
                   EXPECT_EQ(gKestraneApp->m_bKeepInventory, 1);
                   ASSERT_NE(gKestraneApp->m_levelName, nullptr);
                   EXPECT_STREQ(gKestraneApp->m_levelName, "Level2");
                   EXPECT_STREQ(KCurrentModeName(), "NORMAL");
                   checked = true;
               }
           });
    // Without this the test would pass when the second level isn't reached, since the checks above
    // would not run.
    EXPECT_TRUE(checked);
    EXPECT_EQ(app.loads, 2);
}

// Two volleys are played on one trap: the first meets a standing hero, the second a crouching one.
// Between them he leaves the volume so that the trap arms itself again.
TEST_F(TriggerReplayTest, AnArrowTrapTakesAFifthOfTheMaximumLifeUnlessTheHeroCrouches)
{
    ReplayApplication app;
    bool hitReaction = false;
    int lifeBefore = 0;
    Replay(app, 85,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               // The cast is unchecked: the record is read as arrow data because T_Arrows is an
               // arrow trigger. Another kind of trigger under that name would give meaningless
               // fields.
               auto* record = static_cast<KTriggerFlechesData*>(KFindTrigger("T_Arrows")->GetData());
               if (frame == 2)
               {
                   // A maximum of 99 makes the rounding visible, where 100 would divide evenly.
                   hero->mLifeMax = 99;
                   hero->mLife = 99;
                   lifeBefore = hero->mLife;
                   HoldHeroIn(hero, "T_Arrows");
                   EXPECT_FALSE(GameSoundPlays(kGameSoundClick));
               }
               if (frame == 4)
               {
                   // The click as the hero steps in; the arrows only once they fly.
                   EXPECT_TRUE(GameSoundPlays(kGameSoundClick));
                   EXPECT_EQ(ArrowVoicesPlaying(), 0);
               }
               // The hero's node follows his position (the scene's matrices are brought up to date).
               hero->UpdateMatrix();
               (void)gKestraneApp->m_pMainScene->Update();
               hitReaction = hitReaction || hero->IsInState("STA_PAF_RIGHT");
               if (frame == 40)
               {
                   // -1980 / 100 is -19.8, which integer division cuts towards zero to -19, so 99
                   // becomes 80.
                   EXPECT_EQ(hero->mLife, lifeBefore - 19); // (99 x -20) / 100
                   EXPECT_TRUE(hitReaction);
                   // The streak stops on the hero: from y 400 to his body's side at 485.
                   EXPECT_NEAR(record->m_fStreakLength, 85.0f, 3.0f);
                   EXPECT_EQ(record->m_nState, 50); // re-armed once the hero leaves
                   EXPECT_TRUE(GameSoundPlays(kGameSoundFirstArrow));
                   EXPECT_EQ(ArrowVoicesPlaying(), 1);
                   HoldHeroAway(hero);
               }
               // Three frames after leaving, the state must be back at 0. Checked before he goes
               // in again, as the second volley depends on it.
               if (frame == 43)
               {
                   EXPECT_EQ(record->m_nState, 0);
                   HoldHeroIn(hero, "T_Arrows");
                   (void)hero->SetDefaultState("STA_CROUNCH_WAIT");
                   (void)hero->GoOnState("STA_CROUNCH_WAIT", 50.0f);
                   // Taken anew so that the last check measures the second volley alone; after the
                   // first hit it holds 80.
                   lifeBefore = hero->mLife;
               }
               if (frame == 85)
               {
                   // The second volley took the next voice: the first still plays its arrows.
                   EXPECT_EQ(ArrowVoicesPlaying(), 2);
                   EXPECT_TRUE(GameSoundPlays(kGameSoundFirstArrow + 1));
                   EXPECT_EQ(hero->mLife, lifeBefore); // crouching ducks the arrows
                   // Nothing stops the streak this time, so it runs its full 200 instead of ending
                   // near 85 at the hero's body.
                   EXPECT_NEAR(record->m_fStreakLength, 200.0f, 1e-3f);
                   ExpectHeroFree(hero);
               }
           });
}

// One run in three parts: the burning trap up to frame 12, the falling tile up to frame 25, then a
// restart in place that must undo the fall.
TEST_F(TriggerReplayTest, TheIgnitionTrapAndAFloorTileHurtAndARestartPutsTheTileBack)
{
    ReplayApplication app;
    int life = 0;
    Replay(app, 30,
           [&](ReplayApplication& replay, KPerso* hero, int frame)
           {
               KObject* tile = KFindObject("Tile1");
               // Looked up again on every frame, so the checks after the restart read the record
               // the trigger holds then.
               auto* record = static_cast<KTriggerDalleData*>(KFindTrigger("T_Tile")->GetData());
               if (frame == 2)
               {
                   // A maximum of 200 turns the tile's 30 % into 60 points, easy to tell from the
                   // trap's steps of ten.
                   hero->mLife = hero->mLifeMax = 200;
                   HoldHeroIn(hero, "T_Trap");
                   EXPECT_TRUE(Collides(hero, tile));
                   // This flag bit is followed together with the collision: set on the whole tile,
                   // clear once it has fallen, and set again after the restart.
                   EXPECT_NE(tile->GetTopNode()->Get_Flags() & 0x10u, 0u);
               }
               if (frame == 10)
               {
                   // 100 ms after the entry the trap burns: ten a frame while he stays.
                   EXPECT_LT(hero->mLife, 200);
                   // The exact frame of the first burn is left open; what is required is a loss in
                   // whole steps of ten.
                   EXPECT_EQ((200 - hero->mLife) % 10, 0);
                   life = hero->mLife;
               }
               if (frame == 12)
               {
                   // Two frames since the last reading at ten points each. Between frames 10 and
                   // 12 the hero must therefore stay in the trap.
                   EXPECT_EQ(hero->mLife, life - 20);
                   // Silent before the tile is stepped on, so the click heard at frame 14 belongs
                   // to the tile.
                   EXPECT_FALSE(GameSoundPlays(kGameSoundClick));
                   HoldHeroIn(hero, "T_Tile");
                   // The new baseline is read as the hero changes volumes, which keeps the trap's
                   // burns out of the tile's count.
                   life = hero->mLife;
               }
               if (frame == 14)
               {
                   // A tile that sounds clicks as it starts to give way ("Click": not the alternative).
                   EXPECT_TRUE(GameSoundPlays(kGameSoundClick));
                   EXPECT_FALSE(GameSoundPlays(kGameSoundTileAlternative));
               }
               if (frame == 25)
               {
                   EXPECT_EQ(hero->mLife, life - 60); // 30 % of 200, once
                   EXPECT_EQ(record->m_nPhase, 30);
                   EXPECT_FALSE(Collides(hero, tile)); // the fallen tile no longer blocks
                   EXPECT_EQ(tile->GetTopNode()->Get_Flags() & 0x10u, 0u);
                   ExpectHeroFree(hero);
                   HoldHeroAway(hero);
               }
               if (frame == 27)
               {
                   // What a neighbour's start leaves on a tile: silenced, its first timing gone.
                   record->m_bSound = false;
                   record->m_fFirstTiming = 0.0f;
                   replay.RequestReinitialize(false); // a restart in place at the end of this frame
               }
               if (frame == 30)
               {
                   // A restart in place counts as a load too: the first one plus this makes two.
                   EXPECT_EQ(replay.loads, 2);
                   EXPECT_EQ(record->m_nPhase, 0);
                   // The restarted tile sounds and waits as it was loaded to.
                   EXPECT_TRUE(record->m_bSound);
                   EXPECT_FLOAT_EQ(record->m_fFirstTiming, 0.05f);
                   EXPECT_TRUE(Collides(hero, tile));
                   EXPECT_NE(tile->GetTopNode()->Get_Flags() & 0x10u, 0u);
               }
           });
}

// The hero stays in the volume from frame 2 to frame 10. A push on each of those frames would
// stack the mode, and closing it once would show CINEMATIQUE again instead of NORMAL.
TEST_F(TriggerReplayTest, ADeathVolumePushesTheCinematicModeOnce)
{
    ReplayApplication app;
    Replay(app, 10,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame == 2)
               {
                   // The trigger is switched on by the script before the hero is put in it.
                   KFindTrigger("T_Death")->SetActive(true);
                   HoldHeroIn(hero, "T_Death");
               }
               if (frame == 10)
               {
                   EXPECT_TRUE(hero->mDead);
                   // Either the state itself or the move towards it is accepted, so the check
                   // doesn't hang on the length of the transition.
                   EXPECT_TRUE(hero->IsInState("STA_DEAD") || hero->IsUpToState("STA_DEAD"));
                   EXPECT_STREQ(KCurrentModeName(), "CINEMATIQUE");
                   // One push: closing it once gives the mode below.
                   EXPECT_EQ(KCloseCurrentMode(), 0);
                   EXPECT_STREQ(KCurrentModeName(), "NORMAL");
               }
           });
}

// The stay is split in two, walking and then standing, to show that the zone flag alone makes no
// noise. Leaving and coming back then shows that the alert is armed again by the exit.
TEST_F(TriggerReplayTest, NoisyGroundMarksTheWalkingHeroAndSoundsTheAlertOncePerEntry)
{
    ReplayApplication app;
    // The alert plays on (four seconds) through each stay: stopped by the test, it stays silent until the
    // hero comes back.
    auto alerts = []() { return GameSoundPlays(kGameSoundAlert); };
    Replay(app, 14,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame == 2)
               {
                   HoldHeroIn(hero, "T_Alert");
                   (void)hero->SetDefaultState("STA_WALK");
                   (void)hero->GoOnState("STA_WALK", 50.0f);
               }
               if (frame == 6)
               {
                   EXPECT_TRUE(alerts());
                   gKestraneApp->GameSound(kGameSoundAlert)->Stop();
                   EXPECT_TRUE(hero->mFootStepZone);
                   // The mask picks out the one bit this ground sets, so other noise bits may be
                   // present without upsetting the check.
                   EXPECT_EQ(hero->mNoise & 64, 64); // walking on glass
                   EXPECT_EQ(hero->m_bSoundOn, 0);
                   (void)hero->SetDefaultState("STA_WAIT");
                   (void)hero->GoOnState("STA_WAIT", 50.0f);
               }
               if (frame == 10)
               {
                   EXPECT_EQ(hero->mNoise & 64, 0); // standing still makes no noise
                   EXPECT_EQ(hero->m_bSoundOn, 1);
                   EXPECT_FALSE(alerts()); // once per entry
                   HoldHeroAway(hero);
               }
               if (frame == 12)
               {
                   EXPECT_FALSE(hero->mFootStepZone);
                   HoldHeroIn(hero, "T_Alert");
               }
               if (frame == 14)
               {
                   EXPECT_TRUE(alerts());
               }
           });
}

// The script plays the inventory's part by raising mUsingObject itself. The trigger answers by
// lowering the flag, which is how the test tells a use that was consumed from one that was
// ignored.
TEST_F(TriggerReplayTest, UsingAnyItemOnASpotOpensItsDoorOnce)
{
    ReplayApplication app;
    Replay(app, 32,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               auto* record = static_cast<KTriggerUseObjectOnData*>(KFindTrigger("T_Use")->GetData());
               if (frame == 2)
                   HoldHeroIn(hero, "T_Use");
               if (frame == 4)
               {
                   EXPECT_EQ(hero->mCurrentTrigger, KFindTrigger("T_Use"));
                   hero->mUsingObject = true; // the hero used an item here
               }
               if (frame == 6)
               {
                   EXPECT_TRUE(record->m_bActed);
                   EXPECT_TRUE(record->m_bDone);
                   EXPECT_FALSE(hero->mUsingObject);
                   // Raised a second time on the same spot. A trigger still at work would lower it
                   // as it did before frame 6; here it must still be up at frame 8.
                   hero->mUsingObject = true; // a second use does nothing more
               }
               if (frame == 8)
               {
                   EXPECT_TRUE(hero->mUsingObject); // left alone: the spot is done
                   hero->mUsingObject = false;
               }
               if (frame == 30)
               {
                   EXPECT_TRUE(KFindObject("Door1")->IsInState("OUVERT"));
                   HoldHeroAway(hero);
               }
               if (frame == 32)
               {
                   // The hero's link to the trigger is dropped when he leaves, so a use elsewhere
                   // isn't credited to this spot.
                   EXPECT_EQ(hero->mCurrentTrigger, nullptr);
               }
           });
}

TEST_F(TriggerReplayTest, ALightTriggerPutsItsTorchesOutOnceAndTheHeldActionKeyIsDetected)
{
    ReplayApplication app;
    auto outs = []() { return GameSoundPlays(kGameSoundLightOut); };
    Replay(app, 10,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               KObject* torch = KFindObject("Axe1");
               if (frame == 2)
               {
                   // The torch has to burn first, or finding it out at frame 5 would prove
                   // nothing.
                   EXPECT_EQ(torch->SwitchOn(), 0);
                   EXPECT_EQ(torch->m_bLightsOn, 1);
                   HoldHeroIn(hero, "T_Lights");
               }
               if (frame == 5)
               {
                   EXPECT_EQ(torch->m_bLightsOn, 0);
                   EXPECT_EQ(torch->m_nPickState, 2);
                   EXPECT_TRUE(outs());
                   // Stopped by hand, so a sound heard at frame 8 could come only from a second
                   // putting out.
                   gKestraneApp->GameSound(kGameSoundLightOut)->Stop();
                   EXPECT_EQ(torch->SwitchOn(), 0); // "[ONCE_TORCHE]": not put out again
               }
               if (frame == 8)
               {
                   EXPECT_EQ(torch->m_bLightsOn, 1);
                   EXPECT_FALSE(outs()); // not put out again, no sound
                   HoldHeroIn(hero, "T_Detect");
                   // Pressed directly instead of through the taps, because this trigger is to see
                   // a key that stays down over several frames. The release at frame 10 belongs to
                   // this press.
                   platform::input::InjectKey(kReplayKeyAction, true);
               }
               if (frame == 10)
               {
                   EXPECT_TRUE(hero->mScriptEventFlag); // held, not clicked
                   platform::input::InjectKey(kReplayKeyAction, false);
               }
           });
}
} // namespace level_file_test

namespace level_file_test
{
// The inventory screen is built and filled by hand, and the test puts the hero in no volume. Use
// must then return 0, leave the money at 20 and sound the refusal.
TEST_F(TriggerReplayTest, MoneyNobodyTakesSoundsTheApplicationsRefusal)
{
    ReplayApplication app;
    Replay(app, 3,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame != 2)
                   return;
               KInventaire screen;
               screen.m_nCursorCategory = K_CATEGORY_OBJECT_TOOLS;
               // The cursor index and the slot marked present below must agree, as Use works on
               // the entry under the cursor.
               screen.m_nCursorIndex = 2; // the money
               screen.m_nMoney = 20;
               screen.m_ObjectTools[2].m_bPresent = 1;
               EXPECT_FALSE(GameSoundPlays(kGameSoundRefusal));
               EXPECT_EQ(screen.Use(hero), 0);
               EXPECT_EQ(screen.m_nMoney, 20);
               EXPECT_TRUE(GameSoundPlays(kGameSoundRefusal));
           });
}
// A table of stops is walked at five frames each. The first frame of a stop checks the stop before
// it and then moves the hero, so each result is read after a full stay.
TEST_F(TriggerReplayTest, EachDoorChestAndTrapdoorShowsTheHelpLineOfWhatCanBeDoneThere)
{
    // The hero stands in one volume after the other; the door lines each shows: 2 a door to force, 13 a locked
    // door with a key, 1 a locked door to pick (not while he picks), 0 an unlocked closed one, 1 a locked chest,
    // 0 the trapdoor.
    struct Stop
    {
        const char* zone;
        // Expected lines in ascending order, because the lines found are collected in the order of
        // kDoorLines and the vectors are compared element by element. An empty list means that
        // none of those lines may show.
        std::vector<int> lines;
        // Runs after the hero has been placed; null when the stop needs nothing more. A plain
        // function pointer is enough because the lambdas in the table capture nothing.
        void (*prepare)(KPerso* hero);
    };
    // The order matters, since changes carry over from stop to stop: the picking state set at the
    // fourth must be undone by the fifth, which also leaves Door3 unlocked for the rest of the
    // run.
    const Stop stops[] = {
        {"T_Force", {2}, nullptr},
        {"T_KeyDoor", {13}, nullptr},
        {"T_PickDoor", {1}, nullptr},
        {"T_PickDoor",
         {},
         [](KPerso* hero)
         {
             (void)hero->SetDefaultState("PICK");
             (void)hero->GoOnState("PICK", 50.0f);
         }},
        {"T_PickDoor",
         {0},
         [](KPerso* hero)
         {
             (void)hero->SetDefaultState("STA_WAIT");
             (void)hero->GoOnState("STA_WAIT", 50.0f);
             KFindObject("Door3")->SetUnlocked(true);
         }},
        {"T_Chest", {1}, nullptr},
        {"T_Trapdoor", {0}, nullptr},
    };
    // The hero is moved at a stop's first frame; the volume he left still shows its line on the leaving call,
    // so the lines are cleared two frames later and read at the next stop's first frame.
    constexpr int kFramesPerStop = 5;
    constexpr int kDoorLines[] = {0, 1, 2, 13};
    ReplayApplication app;
    // One frame past the last stay is needed to check the final stop: seven stops give 2 + 5 x 7 =
    // 37.
    const int last = 2 + kFramesPerStop * static_cast<int>(std::size(stops));
    Replay(app, last,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame < 2)
                   return;
               // Frame 2 gives stop 0, step 0. Frame 7 gives stop 1, step 0, where stop 0 is
               // checked and the hero moves on.
               const int index = (frame - 2) / kFramesPerStop;
               const int step = (frame - 2) % kFramesPerStop;
               // Step 2 leaves steps 3 and 4 for the current volume to set its own lines before
               // they are read.
               if (step == 2)
                   for (bool& line : gContextHelpLines)
                       line = false;
               if (step != 0)
                   return;
               if (index > 0)
               {
                   const Stop& shown = stops[index - 1];
                   std::vector<int> lines;
                   for (int line : kDoorLines)
                       if (gContextHelpLines[line])
                           lines.push_back(line);
                   EXPECT_EQ(lines, shown.lines) << shown.zone << " (stop " << index - 1 << ")";
               }
               // On frame 37 the index is 7, one past the table: the last stop has just been
               // checked and there is nowhere left to go.
               if (index >= static_cast<int>(std::size(stops)))
                   return;
               HoldHeroIn(hero, stops[index].zone);
               if (stops[index].prepare != nullptr)
                   stops[index].prepare(hero);
           });
}
} // namespace level_file_test
