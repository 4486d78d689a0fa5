// The game application run in the test's own process, as the program runs it (headless window, scripted
// keys and clock): the quick snapshot and its restore, and the release of a game done twice.
#include "Foundation/GECoreLoader.h"
#include "GameDataFixture.h"
#include "GameEngine/Foundation/AppTestSupport.h"
#include "GameEngine/Foundation/TempRegistry.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GEText.h"
#include "World/GECamera.h"
#include "World/GEControllerInput.h"
#include "World/GEEngineWiring.h"
#include "World/GEMeshPieceList.h"
#include "app/KGameSave.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KHeroThrow.h"
#include "characters/KPerso.h"
#include "interface/KFxTexture.h"
#include "interface/KInventaire.h"
#include "level/KControllerScript.h"
#include "level/KObject.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/window.h"
#include "zpx/ids.h"
#include "zpx/light.h"
#include "zpx/node.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace game_app_test;

namespace
{
constexpr int kKeyF5 = 63;
constexpr int kKeyF9 = 67;

class KestraneAppRunTest : public GameDataTest
{
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        // A game has only its own actors (a save's check value is made from them): the character fixture's
        // anchor goes before the game starts.
        m_pAnchor.reset();
        // The application starts from a clean state, with none of the interface fixture's objects.
        m_Kept = *gKestraneApp;
        static_cast<KestraneAppState&>(*gKestraneApp) = KestraneAppState();
        platform::ResetWindowsForTesting();
        ASSERT_TRUE(platform::SetWindowBackend(platform::WindowBackend::Headless));
        platform::ResetCursorForTesting();
        platform::ClearDialogScripts();
        platform::input::ResetScriptedInput();
        platform::input::SetScriptedOnly(true);
        // The kernel stands in for the tool library, which the frame loads but the game does not use.
        m_Real = GEKernel;
        m_Kernel = new apptest::RecordingKernel(m_Real);
        m_Kernel->Add_Ref();
        GEKernel = m_Kernel;
        GEWireEngine();
        gKSkipLogos = true;
        s_Test = this;
    }
    void TearDown() override
    {
        s_Test = nullptr;
        gKSkipLogos = false;
        KestraneApp& app = *gKestraneApp;
        app.m_pFrameHook = nullptr;
        app.ReleaseState();
        static_cast<KestraneAppState&>(app) = KestraneAppState();
        GEKernel = m_Real;
        m_Kernel->Release();
        platform::input::ResetScriptedInput();
        platform::ClearDialogScripts();
        platform::ResetWindowsForTesting();
        platform::ResetCursorForTesting();
        GEPaused = 0;
        GEFullReload = 1;
        GEReinitRequested = 0;
        GEShuttingDown = 0;
        *gKestraneApp = m_Kept;
        // The game's release deleted every actor, the character fixture's anchor among them.
        (void)m_pAnchor.release();
        GameDataTest::TearDown();
    }

    /// Starts the game on the scenario's start level and runs frames until onFrame returns false (called at
    /// the start of every frame, with its number); Start's result. The application is not shut down.
    int Run(std::function<bool(KestraneApp&, int)> onFrame)
    {
        KestraneApp& app = *gKestraneApp;
        app.m_runMode = KRUNMODE_GAME;
        KSetCurrentLanguage("English");
        GEFullReload = 1;
        m_OnFrame = std::move(onFrame);
        app.m_nFrames = 0;
        app.m_pFrameHook = [](KestraneApp& application, int frame)
        {
            if (frame > 1 && !s_Test->m_bClockStill)
                platform::AdvanceManualClock(30);
            if (!s_Test->m_OnFrame(application, frame))
            {
                platform::PostQuitMessage(0);
                application.m_pFrameHook = nullptr;
            }
        };
        GEStartupInfo info;
        info.m_hInstance = &m_Instance;
        info.m_nFlags = GE_STARTUP_INSTANCE;
        return app.Start(&info);
    }

    /// One key clicked: down in this frame's input, up in the next.
    static void Click(int code, int frame, int at)
    {
        if (frame == at)
            platform::input::InjectKey(code, true);
        if (frame == at + 1)
            platform::input::InjectKey(code, false);
    }

    TempRegistry m_Registry;
    apptest::RecordingKernel* m_Kernel = nullptr;
    ZPX_KERNEL* m_Real = nullptr;
    int m_Instance = 0;
    KestraneApp m_Kept;
    std::function<bool(KestraneApp&, int)> m_OnFrame;
    /// The clock stands still from the next frame on (each frame then lasts no time).
    bool m_bClockStill = false;
    static KestraneAppRunTest* s_Test;
};
KestraneAppRunTest* KestraneAppRunTest::s_Test = nullptr;
} // namespace

TEST_F(KestraneAppRunTest, F5ThenAMoveThenF9BringsTheHeroBack)
{
    float snapshot[3] = {};
    float moved[3] = {};
    float restored[3] = {};
    int initialisations = 0;
    KPerso* heroAtStart = nullptr;
    const int result = Run(
        [&](KestraneApp& app, int frame)
        {
            if (frame == 1)
                heroAtStart = app.m_pHero;
            Click(kKeyF5, frame, 3); // the snapshot is taken at the end of frame 3
            if (frame == 5)
            {
                EXPECT_EQ(app.m_bSnapshotTaken, 1);
                std::copy(app.m_pHero->m_Position, app.m_pHero->m_Position + 3, snapshot);
                app.m_pHero->m_Position[0] += 250.0f;
                app.m_pHero->m_Position[1] -= 120.0f;
                std::copy(app.m_pHero->m_Position, app.m_pHero->m_Position + 3, moved);
                // A restore in place shows no loading screen: it needs not the loading screen's scene.
                EXPECT_TRUE(std::filesystem::remove(m_Folder / "Datas/Loadings/Loader_Epee.qs3"));
                EXPECT_EQ(app.m_pLoadScreen, nullptr);
            }
            Click(kKeyF9, frame, 7); // the restore is served at the end of frame 7, in place
            if (frame == 7)
                initialisations = app.m_nReinitializeRequest;
            if (frame == 9)
            {
                // The same hero, not a new one: a restore in place creates nothing.
                EXPECT_EQ(app.m_pHero, heroAtStart);
                std::copy(app.m_pHero->m_Position, app.m_pHero->m_Position + 3, restored);
                return false;
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_EQ(initialisations, 0); // nothing asked before F9's frame ended
    EXPECT_NE(moved[0], snapshot[0]);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(restored[k], snapshot[k]) << k;
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, ManyRestartsInPlaceHoldWhatOneHeld)
{
    // F5 then F9 every eight frames: what lives after the first restart in place (the core's objects, its
    // images, the effect textures, the sounds the hero's links recorded) lives after the last, no more.
    struct Held
    {
        int objects = -1;
        int images = -1;
        int textures = -1;
        size_t sounds = 0;
    };
    constexpr int kRestarts = 40;
    Held first, last;
    int restarts = 0;
    const auto heldNow = [&]()
    {
        Held held;
        held.objects = m_Real->Live_Object_Count(0);
        held.images = m_Real->Live_Object_Count(zpx_id::IMAG);
        held.textures = KFXTextureCacheCount();
        held.sounds = gHeroSoundTrace.size();
        return held;
    };
    for (int i = 0; i < 5000; ++i)
        gHeroLinks.playSound("Nothing.wav"); // the hero's sound record stays bounded through a long game
    const int result = Run(
        [&](KestraneApp&, int frame)
        {
            const int step = (frame - 3) % 8;
            if (frame >= 3 && restarts < kRestarts)
            {
                Click(kKeyF5, frame, frame - step);
                Click(kKeyF9, frame, frame - step + 4);
            }
            if (frame >= 3 && step == 6)
            {
                ++restarts; // F9's restore was served at the end of the frame before last
                if (restarts == 1)
                    first = heldNow();
                if (restarts == kRestarts)
                {
                    last = heldNow();
                    return false;
                }
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    ASSERT_EQ(restarts, kRestarts);
    EXPECT_GT(first.objects, 0);
    EXPECT_GT(first.images, 0);
    EXPECT_EQ(last.objects, first.objects);
    EXPECT_EQ(last.images, first.images);
    EXPECT_EQ(last.textures, first.textures);
    EXPECT_LE(last.sounds, size_t(4096));
    gHeroSoundTrace.clear();
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, F9BeforeAnySnapshotDoesNothing)
{
    float before[3] = {};
    const int result = Run(
        [&](KestraneApp& app, int frame)
        {
            if (frame == 2)
                std::copy(app.m_pHero->m_Position, app.m_pHero->m_Position + 3, before);
            Click(kKeyF9, frame, 3);
            if (frame == 5)
            {
                EXPECT_EQ(app.m_bRestoreSnapshot, 0);
                EXPECT_EQ(app.m_nReinitializeRequest, 0);
                return false;
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, ReleasingAGameTwiceLeavesNothingPointedTo)
{
    const int result = Run([](KestraneApp&, int frame) { return frame < 3; });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    KestraneApp& app = *gKestraneApp;
    ASSERT_NE(app.m_pHero, nullptr);
    ASSERT_NE(app.m_pLevel, nullptr);
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ(app.OnRelease(), 0) << pass;
        EXPECT_EQ(app.m_pHero, nullptr);
        EXPECT_EQ(app.m_pDisguisePerso, nullptr);
        EXPECT_EQ(app.m_pAimedPerso, nullptr);
        EXPECT_EQ(app.m_pLevel, nullptr);
        EXPECT_EQ(app.m_pInterface, nullptr);
        EXPECT_EQ(app.m_pInventaire, nullptr);
        EXPECT_EQ(app.m_pSubtitles, nullptr);
        EXPECT_EQ(app.m_pContextHelp, nullptr);
        EXPECT_EQ(app.m_pStorm, nullptr);
        EXPECT_EQ(app.m_pTivaudColliders, nullptr);
        EXPECT_EQ(app.m_pArbalete, nullptr);
        EXPECT_EQ(app.m_pShootScene, nullptr);
        EXPECT_EQ(app.m_pMainScene, nullptr);
        EXPECT_EQ(app.m_pGamePlayScene, nullptr);
        EXPECT_EQ(app.m_pInterfaceScene, nullptr);
        EXPECT_EQ(app.m_pLoadScreen, nullptr);
        EXPECT_EQ(app.m_pCombatHard, nullptr);
        EXPECT_EQ(app.m_pCameraRecord, nullptr);
        EXPECT_EQ(app.m_pCameraBeforeTriggers, nullptr);
        EXPECT_EQ(app.m_bSnapshotTaken, 0);
        EXPECT_EQ(gKGameSaveSections.inventory, nullptr);
        EXPECT_EQ(gKGameSaveSections.script, nullptr);
    }
    EXPECT_EQ(app.Shutdown(), 0); // a third release, then the rest of the shutdown
}

TEST_F(KestraneAppRunTest, TheTextOutlivesALevelAndMovesIntoTheNextLevelsInterfaceScene)
{
    const int result = Run([](KestraneApp&, int frame) { return frame < 3; });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    KestraneApp& app = *gKestraneApp;
    GEText* text = app.m_ptext;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetScene(), app.m_pInterfaceScene);
    ASSERT_EQ(app.OnRelease(), 0);
    // Kept, and out of the scene that went with the level.
    EXPECT_EQ(app.m_ptext, text);
    EXPECT_EQ(text->GetScene(), nullptr);
    ASSERT_EQ(app.OnInitialize(), 0);
    EXPECT_EQ(app.m_ptext, text);
    ASSERT_NE(app.m_pInterfaceScene, nullptr);
    EXPECT_EQ(text->GetScene(), app.m_pInterfaceScene);
    EXPECT_EQ(app.Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, ASlotSavedThenLoadedRebuildsEverySaveRecordByteForByte)
{
    constexpr const char* kSlot = "Datas\\Saves\\slot1_Level0.sav";
    constexpr const char* kAgain = "Datas\\Saves\\slot2_Level0.sav";
    const std::filesystem::path saves = std::filesystem::path(m_Folder.Path()) / "Datas" / "Saves";
    std::filesystem::create_directories(saves);
    auto bytes = [&](const char* name)
    {
        std::ifstream in(saves / name, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    float saved[3] = {};
    int slotWrite = -1, againWrite = -1;
    const int result = Run(
        [&](KestraneApp& app, int frame)
        {
            if (frame == 2)
            {
                app.m_pHero->m_Position[0] += 150.0f;
                app.m_pHero->mLife = 77;
                app.m_nbFightingNpcs = 2;
                m_bClockStill = true; // game time stands still: the timers' saved times stay as they are
            }
            if (frame == 4)
            {
                // A restore leaves the actors' lighting, bounds and orders to be worked out by the next frame:
                // the slot is written from the state a restore gives (F9's), as the load below gives it.
                EXPECT_EQ(app.TakePauseSnapshot(), 0);
                app.m_bRestoreSnapshot = 1;
                app.RequestReinitialize(false);
            }
            if (frame == 5)
            {
                EXPECT_EQ(app.TakePauseSnapshot(), 0);
                std::copy(app.m_pHero->m_Position, app.m_pHero->m_Position + 3, saved);
                // The menus' save page names the slot; the application writes it.
                KReplaceString(app.m_saveFileName, kSlot);
                slotWrite = app.WritePendingSave();
                EXPECT_EQ(app.m_saveFileName, nullptr);
                // The game goes on, then the menus' load page asks for the slot (a full re-initialisation).
                app.m_pHero->m_Position[0] -= 500.0f;
                app.m_pHero->mLife = 3;
                app.m_nbFightingNpcs = 0;
                KReplaceString(app.m_loadFileName, kSlot);
                app.RequestReinitialize(true);
            }
            if (frame == 6)
            {
                EXPECT_EQ(app.m_loadFileName, nullptr);
                EXPECT_EQ(app.m_pHero->mLife, 77);
                EXPECT_EQ(app.m_nbFightingNpcs, 2);
                for (int k = 0; k < 3; ++k)
                    EXPECT_FLOAT_EQ(app.m_pHero->m_Position[k], saved[k]) << k;
                // Saved again straight away, the game gives the same file.
                EXPECT_EQ(app.TakePauseSnapshot(), 0);
                KReplaceString(app.m_saveFileName, kAgain);
                againWrite = app.WritePendingSave();
                return false;
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    ASSERT_EQ(slotWrite, 0);
    ASSERT_EQ(againWrite, 0);
    const std::vector<char> first = bytes("slot1_Level0.sav");
    ASSERT_GT(first.size(), 8u);
    EXPECT_EQ(bytes("slot2_Level0.sav"), first);
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

namespace
{
/// True when the hero holds the object among his items.
bool KAppRunHeroHolds(const KPerso* hero, const KObject* object)
{
    for (const GEMultiList* list : {&hero->mObjects, &hero->mStealTools, &hero->mWeapons})
        for (GEMultiListNode* node = list->GetHead(); node != nullptr; node = node->next)
            if (node->data == object)
                return true;
    return false;
}
} // namespace

TEST_F(KestraneAppRunTest, ARestartInPlaceForgetsWhatTheHeroThrew)
{
    KControllerProjectiles* before = nullptr;
    bool thrownAtRestart = false;
    const int result = Run(
        [&](KestraneApp& app, int frame)
        {
            if (frame == 2)
            {
                before = gProjectileController;
                EXPECT_EQ(static_cast<GEController*>(before), app.m_pControllerProjectiles);
                EXPECT_EQ(DropCaltrops(app.m_pArbalete, app.m_pHero), 0); // the crossbow stands in for caltrops
                thrownAtRestart = KFindProjectile(app.m_pArbalete) != nullptr && before->m_Actors.GetCount() == 1;
                app.RequestReinitialize(false); // the script's or the menus' restart
            }
            if (frame == 3)
            {
                // The same controller, with nothing in flight or landed.
                EXPECT_EQ(gProjectileController, before);
                EXPECT_EQ(gProjectileController->m_Actors.GetCount(), 0);
                EXPECT_EQ(KFindProjectile(app.m_pArbalete), nullptr);
                EXPECT_EQ(KLandedProjectiles().GetCount(), 0);
                return false;
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_TRUE(thrownAtRestart);
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
    EXPECT_EQ(gProjectileController, nullptr); // deleted with the world's controllers
}

TEST_F(KestraneAppRunTest, F9KeepsTheSetAsideItemsAwayAsTheGameHadThem)
{
    KObject* item = nullptr;
    bool heldAfterF9 = true, heldAfterPop = false;
    int32_t moneyAfterF9 = -1, asideAfterF9 = -1, moneyAfterPop = -1;
    const int result = Run(
        [&](KestraneApp& app, int frame)
        {
            KInventaire& screen = *app.m_pInventaire;
            if (frame == 2)
            {
                // A script sets the hero's things aside (30 coins and an item); he then finds 5 coins.
                item = app.m_pArbalete;
                item->m_nType = K_OBJECT_TOOL;
                item->m_nIdentifier = 5; // an object tool of the inventory screen
                EXPECT_EQ(app.m_pHero->AddInventory(item), 0);
                EXPECT_TRUE(KAppRunHeroHolds(app.m_pHero, item));
                screen.m_nMoney = 30;
                EXPECT_EQ(screen.Push(), 0);
                screen.m_nMoney += 5;
            }
            Click(kKeyF5, frame, 3);
            if (frame == 5)
            {
                EXPECT_EQ(app.m_bSnapshotTaken, 1);
                // The snapshot left the game as it was.
                EXPECT_EQ(screen.m_nMoney, 5);
                EXPECT_FALSE(KAppRunHeroHolds(app.m_pHero, item));
                screen.m_nMoney = 99;
            }
            Click(kKeyF9, frame, 6);
            if (frame == 8)
            {
                heldAfterF9 = KAppRunHeroHolds(app.m_pHero, item);
                moneyAfterF9 = screen.m_nMoney;
                asideAfterF9 = screen.m_SetAsideCounters[5];
                // The script gives the things back.
                screen.Pop();
                heldAfterPop = KAppRunHeroHolds(app.m_pHero, item);
                moneyAfterPop = screen.m_nMoney;
                return false;
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_FALSE(heldAfterF9);
    EXPECT_EQ(moneyAfterF9, 5);
    EXPECT_EQ(asideAfterF9, 30);
    EXPECT_TRUE(heldAfterPop);
    EXPECT_EQ(moneyAfterPop, 35);
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, AnObjectAScriptTookStaysTakenAfterALoad)
{
    constexpr const char* kSlot = "Datas\\Saves\\slot3_Level0.sav";
    std::filesystem::create_directories(std::filesystem::path(m_Folder.Path()) / "Datas" / "Saves");
    bool heldAfterLoad = true;
    int listedAfterLoad = 0;
    const char* listedName = nullptr;
    std::string name;
    const int result = Run(
        [&](KestraneApp& app, int frame)
        {
            if (frame == 2)
            {
                // The chapter script takes the item from the hero.
                KObject* item = app.m_pArbalete;
                item->m_nType = K_OBJECT_TOOL;
                item->m_nIdentifier = 5; // an object tool of the inventory screen
                EXPECT_EQ(app.m_pHero->AddInventory(item), 0);
                EXPECT_TRUE(KAppRunHeroHolds(app.m_pHero, item));
                EXPECT_EQ(app.m_pHero->RemoveInventory(item), 0);
                gKScriptRemovedObjects.AddStart(item);
                EXPECT_EQ(app.m_pScriptRemovedObjects, &gKScriptRemovedObjects);
                name = item->GetName();
                EXPECT_EQ(app.TakePauseSnapshot(), 0);
                EXPECT_FALSE(KAppRunHeroHolds(app.m_pHero, item)); // taken away again after the snapshot
                KReplaceString(app.m_saveFileName, kSlot);
                EXPECT_EQ(app.WritePendingSave(), 0);
                KReplaceString(app.m_loadFileName, kSlot);
                app.RequestReinitialize(true);
            }
            if (frame == 3)
            {
                KObject* again = KFindObject(name.c_str());
                heldAfterLoad = again == nullptr || KAppRunHeroHolds(app.m_pHero, again);
                listedAfterLoad = app.m_pScriptRemovedObjects->GetCount();
                if (GEMultiListNode* head = app.m_pScriptRemovedObjects->GetHead())
                    listedName = static_cast<KObject*>(head->data)->GetName();
                listedName = listedName != nullptr && name == listedName ? "same" : "other";
                return false;
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_FALSE(heldAfterLoad);
    EXPECT_EQ(listedAfterLoad, 1);
    EXPECT_STREQ(listedName, "same");
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, TheKeysThePlayerBoundDriveTheHeroAndHisControllerFromTheStart)
{
    constexpr int kKeyW = 17;
    // A preference read at start (the registry here has none, so the value set stays).
    gKestraneApp->m_prefs.controlKeys[KCONTROL_FORWARD] = kKeyW;
    int walkKey = -1;
    bool forwardDown = false;
    const int result = Run(
        [&](KestraneApp& app, int frame)
        {
            if (frame == 2)
            {
                // The "NORMAL" mode walks on the forward control's default key in the controller file.
                for (int m = 0; m < app.m_pControllerInput->GetModeCount(); ++m)
                {
                    const GEControllerMode& mode = app.m_pControllerInput->GetMode(m);
                    if (mode.name == "NORMAL" && !mode.groups.empty() && !mode.groups[0].stimuli.empty())
                        walkKey = mode.groups[0].stimuli[0].code;
                }
                platform::input::InjectKey(kKeyW, true);
            }
            if (frame == 3)
            {
                forwardDown = KHeroControlDown(K_CONTROL_FORWARD);
                return false;
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_EQ(gHeroControls[K_CONTROL_FORWARD].key(), kKeyW);
    EXPECT_EQ(walkKey, kKeyW);
    EXPECT_TRUE(forwardDown);
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, TheDialoguesFollowTheSubtitlesOption)
{
    // Shown unless the option says otherwise: the option off hides them.
    gKestraneApp->m_prefs.showSubtitles = false; // the registry here has none: the value set stays
    int dialogues = -1;
    const int result = Run(
        [&](KestraneApp& app, int)
        {
            dialogues = app.m_ptext != nullptr ? int(app.m_ptext->IsDialogMeshVisible()) : -1;
            return false;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_EQ(dialogues, 0);
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, TheGameCameraStartsAtTheHerosCameraAngleOfTheLevel)
{
    // The level's start of the hero gives "[ANGLE_CAMERA] 0.5".
    float kept = -1.0f, orbit = -1.0f;
    const int result = Run(
        [&](KestraneApp& app, int)
        {
            kept = app.m_pHero != nullptr ? app.m_pHero->mCameraAngle : -1.0f;
            if (auto* camera = dynamic_cast<GECamera*>(GEFindCamera("Game_camera")))
                orbit = camera->m_fOrbitAngle;
            return false;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_FLOAT_EQ(kept, 0.5f);
    EXPECT_FLOAT_EQ(orbit, 0.5f);
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, EachFrameGivesTheMeshPiecesTheirDetailFromTheMainCamera)
{
    ZPX_NODE* piece = nullptr;
    float detail = 0.0f;
    const int result = Run(
        [&](KestraneApp& app, int frame)
        {
            if (frame == 1)
            {
                // A level-of-detail piece 1000 in front of the start, collected as an actor's are.
                piece = static_cast<ZPX_NODE*>(GEKernel->Create_Object(ZPX_ID_OF("MESP")));
                ZPX_MATRIX place;
                place.Set_Translation(ZPX_VECTOR(1000, 0, 0));
                EXPECT_EQ(piece->Set_Local_Matrix(&place), 0);
                EXPECT_EQ(piece->Set_Parent(app.m_pMainScene->GetEngineScene()), 0);
                const float scale = 2.0f;
                EXPECT_EQ(piece->Set_Field_Value(ZPX_ID_OF("Avsq"), &scale), 0);
                gMeshPieceList.Collect(piece);
            }
            if (frame == 3)
            {
                detail = *static_cast<const float*>(piece->Get_Field_Value(ZPX_ID_OF("Auve")));
                gMeshPieceList.Clear();
                return false;
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    EXPECT_TRUE(std::isfinite(detail));
    EXPECT_GT(detail, 0.0f); // the scale times the view's tangent times the camera's distance
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}

TEST_F(KestraneAppRunTest, TheAimedCrossbowTakesTheHerosAmbientLight)
{
    bool heroLit = false;
    float hero[3] = {-1, -1, -1}, crossbow[3] = {-1, -1, -1};
    const int result = Run(
        [&](KestraneApp& app, int frame)
        {
            if (frame == 1)
            {
                EXPECT_NE(app.m_pArbalete, nullptr);
                if (app.m_pArbalete == nullptr)
                    return false;
                // The test's crossbow has no ambient light of its own: give it one, magenta.
                if (app.m_pArbalete->m_pAmbientLight == nullptr)
                {
                    auto* light = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::LAMB));
                    light->Add_Ref();
                    app.m_pArbalete->m_pAmbientLight = light;
                }
                EXPECT_EQ(app.m_pArbalete->SetAmbientColor(1.0f, 0.0f, 1.0f), 0);
                heroLit = app.m_pHero->GetAmbientColor(hero) == 0;
                app.m_pHero->mAimingCrossbow = true;
            }
            if (frame == 3)
            {
                (void)app.m_pHero->GetAmbientColor(hero);
                (void)app.m_pArbalete->GetAmbientColor(crossbow);
                app.m_pHero->mAimingCrossbow = false;
                return false;
            }
            return true;
        });
    EXPECT_TRUE(result == 0 || result == 3) << result;
    ASSERT_TRUE(heroLit);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(crossbow[k], hero[k]) << k;
    EXPECT_EQ(gKestraneApp->Shutdown(), 0);
}
