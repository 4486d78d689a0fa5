// The application's life: nothing makes it while the program's globals are made; the program's start makes it
// once the engine is wired, with the state's start values; a use while none exists ends the process with a
// line that says so, rather than going on with an object that does not exist.
#include "app/KestraneApp.h"
#include "game/GameApplicationSupport.h"
#include "interface/KGameControls.h"
#include "menus/KGameGlobals.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

TEST(KestraneAppCreation, NoGlobalMakesTheApplicationTheProgramsStartDoes)
{
    // Every global of the game library is made by now (this program links them all): none made the
    // application, and none reached it, or the program would have ended before its first test.
    EXPECT_FALSE(gametest::ApplicationExistedBeforeMain());
    ASSERT_TRUE(KestraneApp::Exists());
    EXPECT_FALSE(gKestraneApp == nullptr);
    EXPECT_EQ(gKApplication, static_cast<GEApplication*>(&KestraneApp::Instance()));
}

TEST(KestraneAppCreationDeathTest, AFreshApplicationHoldsTheStartValues)
{
    // In a child process: the tests before this one changed the shared application.
    EXPECT_EXIT(
        {
            KestraneApp::Destroy();
            KestraneApp& app = KestraneApp::Create();
            const bool startValues =
                app.m_runMode == KRUNMODE_MENU && app.m_loadFileOrder == 0 && app.m_levelIndex == -1 &&
                app.m_levelName == nullptr && app.m_chapterName == nullptr && app.m_language == nullptr &&
                app.m_pGameMenus == nullptr && app.m_bInGameMenu == 0 && app.m_saveFileName == nullptr &&
                app.m_loadFileName == nullptr && app.m_bIntroPlayed == 0 && app.m_pHero == nullptr &&
                app.m_pControllerInput == nullptr && app.m_pPad == nullptr && app.m_pLevel == nullptr &&
                app.m_pMainScene == nullptr && app.m_ptext == nullptr && app.m_bGameInitialized == 0 &&
                app.m_bKeepInventory == 0 && app.m_pArrivalDummy == nullptr && app.m_pCarriedLife == nullptr &&
                app.m_nbFightingNpcs == 0 && app.m_bCinematicMode == 0 && app.m_bPauseRequested == 0 &&
                app.m_bSnapshotTaken == 0 && app.m_bRestoreSnapshot == 0 && app.m_bEndOfGame == 0 &&
                app.m_bStandUpAllowed == 0 && app.m_bDoorsLockedInFight == 0 && app.m_bInventoryFinal == 0 &&
                app.m_savedMusicVolume == 0.0f && app.m_bCameraEntered == 0 && app.m_bCameraInside == 0 &&
                app.m_bCameraLeft == 0 && app.m_pCameraRecord == nullptr && app.m_pAimedPerso == nullptr &&
                gKApplication == &app;
            std::exit(startValues ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KestraneAppCreationDeathTest, AUseWhileNoApplicationExistsEndsTheProcessWithALine)
{
    // Deleted as the program's end deletes it: a check sees none, the game layer's pointer is cleared, and
    // any use is refused loudly, through the handle, the menus' names and the interface's names alike.
    EXPECT_EXIT(
        {
            KestraneApp::Destroy();
            if (!(gKestraneApp == nullptr) || gKApplication != nullptr)
                std::exit(1);
            (void)gKestraneApp->m_runMode;
        },
        ::testing::KilledBySignal(SIGABRT), "KestraneApp used before the program made it");
    EXPECT_DEATH(
        {
            KestraneApp::Destroy();
            (void)gKestraneGlobals.prefs();
        },
        "KestraneApp used before the program made it");
    EXPECT_DEATH(
        {
            KestraneApp::Destroy();
            (void)gKText();
        },
        "KestraneApp used before the program made it");
    // The program makes one application: a second is refused.
    EXPECT_DEATH((void)KestraneApp::Create(), "KestraneApp made twice");
}
