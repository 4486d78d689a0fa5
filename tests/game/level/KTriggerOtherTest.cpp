#include "LevelFileFixture.h"
#include "Media/GEFade.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "app/KestraneApp.h"
#include "characters/KHeroActions.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace level_file_test
{
namespace
{
/// Resets the application values the callbacks write, and frees what they allocated.
struct AppValues
{
    AppValues() { Clear(); }
    ~AppValues() { Clear(); }
    static void Clear()
    {
        KestraneApp& app = *gKestraneApp;
        app.m_bCameraEntered = app.m_bCameraInside = app.m_bCameraLeft = 0;
        app.m_pCameraRecord = nullptr;
        app.m_bKeepInventory = 0;
        delete[] app.m_levelName;
        app.m_levelName = nullptr;
        delete[] app.m_pArrivalDummy;
        app.m_pArrivalDummy = nullptr;
        delete app.m_pCarriedLife;
        app.m_pCarriedLife = nullptr;
        app.m_nReinitializeRequest = 0;
    }
};

char* Copy(const char* text)
{
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}
} // namespace

TEST(KTriggerOtherTest, ChangeCameraRaisesEnteredOnceThenInsideThenLeft)
{
    AppValues values;
    KestraneApp& app = *gKestraneApp;
    KTriggerChangeCameraData record;
    GETriggerWatch watch;

    watch.m_bInsideNow = 1;
    CallbackTriggerChangeCamera(&record, &watch);
    EXPECT_EQ(app.m_bCameraEntered, 1);
    EXPECT_EQ(app.m_bCameraInside, 1);
    EXPECT_EQ(app.m_bCameraLeft, 0);
    EXPECT_EQ(app.m_pCameraRecord, &record);
    EXPECT_EQ(record.m_nState, 1);

    // Staying: inside only (the frame loop clears the flags before the triggers run).
    AppValues::Clear();
    CallbackTriggerChangeCamera(&record, &watch);
    EXPECT_EQ(app.m_bCameraEntered, 0);
    EXPECT_EQ(app.m_bCameraInside, 1);
    EXPECT_EQ(app.m_pCameraRecord, nullptr);

    // Leaving re-arms the record: the next entry raises entered again.
    AppValues::Clear();
    watch.m_bInsideNow = 0;
    CallbackTriggerChangeCamera(&record, &watch);
    EXPECT_EQ(app.m_bCameraLeft, 1);
    EXPECT_EQ(app.m_bCameraInside, 0);
    EXPECT_EQ(record.m_nState, 0);
    watch.m_bInsideNow = 1;
    CallbackTriggerChangeCamera(&record, &watch);
    EXPECT_EQ(app.m_bCameraEntered, 1);

    // A state word other than 0 and 1 raises nothing while inside.
    AppValues::Clear();
    record.m_nState = 7;
    CallbackTriggerChangeCamera(&record, &watch);
    EXPECT_EQ(app.m_bCameraEntered, 0);
    EXPECT_EQ(app.m_bCameraInside, 0);
}

TEST(KTriggerOtherTest, LoadLevelWaitsForTheFadeThenCarriesInventoryArrivalAndLevel)
{
    AppValues values;
    KestraneApp& app = *gKestraneApp;
    KTriggerLoadLevelData record;
    record.m_pLevel = Copy("Level2");
    record.m_pArrival = Copy("Marker1");
    GETriggerWatch watch;

    EXPECT_EQ(CallbackTriggerLoadLevel(&record, &watch), 0);
    EXPECT_EQ(record.m_nState, 1);
    EXPECT_EQ(app.m_bKeepInventory, 1);
    ASSERT_NE(app.m_pArrivalDummy, nullptr);
    EXPECT_STREQ(app.m_pArrivalDummy, "Marker1");
    EXPECT_EQ(app.m_nReinitializeRequest, 0);

    // Without a fade scene the fade to black never finishes: the record waits for it.
    ASSERT_TRUE(GEIsFading());
    CallbackTriggerLoadLevel(&record, &watch);
    CallbackTriggerLoadLevel(&record, &watch);
    EXPECT_EQ(record.m_nState, 1);
    EXPECT_EQ(app.m_levelName, nullptr);
    record.m_nState = 2; // as when the fade has finished

    CallbackTriggerLoadLevel(&record, &watch);
    EXPECT_EQ(record.m_nState, 3);
    ASSERT_NE(app.m_levelName, nullptr);
    EXPECT_STREQ(app.m_levelName, "Level2");
    EXPECT_EQ(app.m_nReinitializeRequest, 1);

    // Done: further calls change nothing.
    app.m_nReinitializeRequest = 0;
    CallbackTriggerLoadLevel(&record, &watch);
    EXPECT_EQ(record.m_nState, 3);
    EXPECT_EQ(app.m_nReinitializeRequest, 0);
}

TEST_F(LevelFileTest, LoadLevelLeavesAScreenAlreadyBlackAndFadesAPictureOut)
{
    AppValues values;
    platform::SetManualClock(true, 1000);
    auto* scene = new GEScene(false);
    ASSERT_EQ(GECreateFades(scene), 0);
    GESetFadeDuration(0.5f);
    auto finishFade = [](int mode)
    {
        GEStartFade(mode);
        (void)GEUpdateFade();
        platform::AdvanceManualClock(600);
        (void)GEUpdateFade();
        (void)GEUpdateFade();
    };
    GETriggerWatch watch;
    for (int shown : {0, 1}) // 0: the screen held black (e.g. after a portal's fade), 1: the picture
    {
        finishFade(shown);
        ASSERT_FALSE(GEIsFading());
        EXPECT_EQ(GEIsFadeHoldingColor(), shown == 0);
        KTriggerLoadLevelData record;
        record.m_pLevel = Copy("Level2");
        EXPECT_EQ(CallbackTriggerLoadLevel(&record, &watch), 0);
        EXPECT_EQ(record.m_nState, 1);
        // Black already: no fade replayed from the picture, the next call goes on; else the fade runs first.
        EXPECT_EQ(GEIsFading(), shown == 1) << shown;
        CallbackTriggerLoadLevel(&record, &watch);
        EXPECT_EQ(record.m_nState, shown == 0 ? 2 : 1) << shown;
    }
    GEReleaseFades();
    delete scene;
    GEResetFades();
    platform::SetManualClock(false);
}

TEST(KTriggerOtherTest, ActivateSwitchesItsTargetOnEntryAndBackOnExit)
{
    KTrigger target(false);
    target.SetActive(false);
    KTriggerActivateData record;
    record.m_pTarget = &target;
    GETriggerWatch watch;

    for (bool activate : {true, false})
    {
        record.m_bActivate = activate;
        watch.m_bState = 0; // entering
        EXPECT_EQ(CallbackTriggerActivate(&record, &watch), 0);
        EXPECT_EQ(target.m_bEnabled, activate ? 1 : 0);
        watch.m_bState = 1; // leaving
        EXPECT_EQ(CallbackTriggerActivate(&record, &watch), 0);
        EXPECT_EQ(target.m_bEnabled, activate ? 0 : 1);
    }
    record.m_pTarget = nullptr; // no target: nothing to switch
    EXPECT_EQ(CallbackTriggerActivate(&record, &watch), 0);
}

TEST_F(LevelFileTest, TheHeroStandingInTriggersSetsHisGroundAndTheCameraSignals)
{
    KLevelApplication app;
    bool checked = false;
    app.onFrame = [&checked](KLevelApplication&, int frame)
    {
        KPerso* hero = KFindPerso("Tivaud");
        ASSERT_NE(hero, nullptr);
        std::vector<std::string> names = TriggerNames();
        auto zoneX = [&](const char* name)
        { return 50.0f * static_cast<float>(std::find(names.begin(), names.end(), name) - names.begin()); };
        auto place = [&](float x)
        {
            hero->m_Position[0] = x;
            hero->m_Position[1] = 500.0f;
            hero->m_Position[2] = 0.0f;
            for (int i = 0; i < 3; ++i)
                hero->m_LastValidPosition[i] = hero->m_Position[i];
        };
        // The hero is held in each zone for a few frames.
        if (frame >= 2 && frame < 5)
            place(zoneX("T_Steps"));
        if (frame == 5)
        {
            EXPECT_EQ(hero->m_nMaterialCode, 5); // "Bois_reverb"
        }
        if (frame >= 5 && frame < 8)
            place(zoneX("sector_Cam01"));
        if (frame == 8)
        {
            auto* record = static_cast<KTriggerChangeCameraData*>(KFindTrigger("sector_Cam01")->GetData());
            EXPECT_EQ(record->m_nState, 1);
            EXPECT_EQ(gKestraneApp->m_pCameraRecord, record);
            EXPECT_EQ(gKestraneApp->m_bCameraInside, 1);
            checked = true;
        }
    };
    app.quitAfterFrames = 10;
    LogCapture log;
    EXPECT_EQ(Run(app), 3);
    EXPECT_TRUE(checked);
}

TEST_F(LevelFileTest, ACrouchPassageLetsTheHeroThroughOnlyInItsState)
{
    KLevelApplication app;
    bool checked = false;
    app.onFrame = [&checked](KLevelApplication&, int frame)
    {
        KPerso* hero = KFindPerso("Tivaud");
        ASSERT_NE(hero, nullptr);
        auto* record = static_cast<KTriggerPassageBaisseData*>(KFindTrigger("T_Crouch")->GetData());
        std::vector<std::string> names = TriggerNames();
        const float x = 50.0f * static_cast<float>(std::find(names.begin(), names.end(), "T_Crouch") - names.begin());
        const float where[2][3] = {{x, 500.0f, 0.0f}, {100.0f, 200.0f, 0.0f}};
        if (frame >= 2 && frame < 7)
            for (int i = 0; i < 3; ++i)
                hero->m_Position[i] = hero->m_LastValidPosition[i] = where[frame < 5 ? 0 : 1][i];
        if (frame == 4)
        {
            EXPECT_EQ(gKestraneApp->m_bStandUpAllowed, 0);
            // The object blocks him exactly while he is out of the passage's state.
            EXPECT_EQ(record->m_bBlocking, !hero->IsInState("STA_WAIT"));
        }
        if (frame == 7)
        {
            EXPECT_EQ(gKestraneApp->m_bStandUpAllowed, 1);
            checked = true;
        }
    };
    app.quitAfterFrames = 8;
    EXPECT_EQ(Run(app), 3);
    EXPECT_TRUE(checked);
}
} // namespace level_file_test

// The lid's per-frame state callbacks and the object under it: the opening gives the pick-up mode (action 1,
// from a table), closing takes it away, opening again gives it again; an object taken while the lid is open
// (its mode cleared) is never given its mode again.
TEST(KTriggerOtherTest, TheLidGivesThePickUpModeWhileOpenAndTakesItAwayWhenClosed)
{
    struct LID_STEP
    {
        const char* What;
        char Event; // 'o' an open frame, 'c' a closed frame, 't' the object taken
        int32_t Mode;
    };
    const LID_STEP steps[] = {
        {"closed at first", 'c', -1},
        {"opened", 'o', 1},
        {"still open", 'o', 1},
        {"closed", 'c', -1},
        {"still closed", 'c', -1},
        {"opened again", 'o', 1},
        {"taken while open", 't', -1},
        {"open after the take", 'o', -1},
        {"closed after the take", 'c', -1},
        {"opened once more", 'o', -1},
    };
    KObject item(false);
    item.m_nPickState = 0; // its own mode from the level file, under a closed lid
    KTriggerTrappeData record;
    record.m_nAction = 1;
    record.m_pToActivate = &item;
    for (const LID_STEP& step : steps)
    {
        if (step.Event == 'o')
            EXPECT_EQ(LockedDoorOpenFrame(&record), 0);
        else if (step.Event == 'c')
            EXPECT_EQ(LockedDoorClosedFrame(&record), 0);
        else
            item.m_nPickState = -1; // what taking it into an inventory does
        EXPECT_EQ(item.m_nPickState, step.Mode) << step.What;
    }
}
