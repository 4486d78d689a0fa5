// The application's frame hooks: the logos at start-up, the pause and the quick snapshots, the combat
// music, the camera switch of the camera triggers, the hero's input and the chapter script, the persos'
// gauges, the storm and the crossbow view, the dialogue texts and voice.
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GELog.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEGfxPrimitive.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMusic.h"
#include "Media/GEPad.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "Media/GEText.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GECollider.h"
#include "World/GECollisionScene.h"
#include "World/GEControllerInput.h"
#include "World/GEDummy.h"
#include "World/GEMeshPieceList.h"
#include "app/KAppSaveBridge.h"
#include "app/KCameraSwitch.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KFxContextHelp.h"
#include "interface/KFxStorm.h"
#include "interface/KFxTexture.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "interface/KMapInventaire.h"
#include "level/KControllerScript.h"
#include "level/KLevel.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "menus/KGameMenus.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/view_input.h"
#include "platform/window.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

bool gKSkipLogos = false;

namespace
{
// The hero's root bone offset (the wall press leans him by it): the x translation of his "#P_Bip" node := the
// current value of his bone-offset ramp. Written after each pose, which would otherwise replace it with the
// animation's own translation; the animation's y and z stay.
void KApplyRootBoneOffset(GEActor* actor)
{
    auto* hero = dynamic_cast<KPerso*>(actor);
    if (hero == nullptr || hero->mRootBone == nullptr)
        return;
    ZPX_MATRIX* matrix = hero->mRootBone->Begin_Matrix_Edit();
    matrix->m[12] = hero->mRamp.GetValue();
    matrix->m[15] = 1.0f;
    (void)hero->mRootBone->End_Matrix_Edit(); // a node always takes its own matrix
}

// The crossbow view's push of the aimed character along his hit direction (speed 3.0, as GEActor::MoveBy). The
// hit direction is the camera's, with the aim's downward pitch, and MoveBy tests nothing: the push carried the
// character through the hall's wall and below its floor, out of the level. The push is kept level, and a step
// that would take him into a wall of the decor (the hero's collider list, static meshes only) is not made.
void AppFrame_PushAimed(KPerso* aimed, KPerso* hero)
{
    const float length = std::hypot(aimed->mHitPush[0], aimed->mHitPush[1]);
    if (length <= 0.0f)
        return;
    const float dx = aimed->mHitPush[0] / length, dy = aimed->mHitPush[1] / length;
    const float step = 3.0f * 100.0f * GEFrameTime;
    GEColliderList* colliders = hero != nullptr ? hero->m_pColliders : aimed->m_pColliders;
    if (colliders != nullptr)
    {
        const float reach = step + aimed->m_fCollisionRadius;
        const GEVector3 from(aimed->m_Position[0], aimed->m_Position[1], aimed->m_Position[2]);
        const GEVector3 to(from.x + dx * reach, from.y + dy * reach, from.z);
        GEVector3 hit;
        if (GECollider::RayCast(colliders, from, to, &hit, true))
            return;
    }
    aimed->MoveBy(dx, dy, 0.0f, 3.0f);
}

constexpr int kFrameBackToMenu = 121;
constexpr int kFrameNoFlip = 156;
constexpr int kPhraseShown = 92;
constexpr int kKeyEscape = 1;
constexpr int kKeyF5 = 63;
constexpr int kKeyF9 = 67;
constexpr int kPadPause = 11;
constexpr float kPi = 3.14159265358979f;

// Lets the system's messages through while the logos wait, and tells whether the player asked to skip them
// (a key, Escape or a click in the window). The wait never blocks the window.
bool PumpAndAskSkip()
{
    platform::Message message;
    while (platform::PeekMessage(message, true))
    {
        if (message.message == platform::kWmQuit)
        {
            platform::PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        platform::TranslateMessage(message);
        platform::DispatchMessage(message);
    }
    const platform::ViewInput input = platform::GetViewInput();
    return input.escape || input.leftButton || input.rightButton;
}

// Waits until the timer shows the seconds, pumping messages; false when the player skipped. The wait is
// also bounded in sleeps, so an engine clock that does not move (a test's) cannot hold the program.
bool Wait(GETimer& timer, float seconds)
{
    for (int sleeps = 0; timer.GetElapsedNow(false) < seconds && sleeps < int(seconds * 400.0f); ++sleeps)
    {
        if (PumpAndAskSkip())
            return false;
        platform::SleepMs(5);
    }
    return true;
}

void ClearAndPresent()
{
    if (GERenderDevice == nullptr)
        return;
    (void)GERenderDevice->Clear();
    (void)GERenderDevice->Present();
}

bool DataFileExists(const char* path)
{
    ZPX_STREAM* stream = gBigFileManager.Open(path);
    if (stream == nullptr)
        return false;
    gBigFileManager.Close(stream);
    return true;
}

bool IsHeroAirborne(const KPerso* hero)
{
    return hero != nullptr && (hero->mJumping || hero->m_bFalling != 0);
}

GEMusic* FrameDialogMusic(GEText* text)
{
    return text != nullptr ? dynamic_cast<GEMusic*>(text->GetDialogStream()) : nullptr;
}
} // namespace

int KestraneApp::OnDisplayLogos()
{
    if (m_loadFileOrder || gKSkipLogos)
        return 0;
    // 1.
    platform::ShowCursor(false);
    ClearAndPresent();
    GETimer timer;
    timer.Start();
    if (!Wait(timer, 1.0f))
        return 0;
    // 2.
    auto* scene = new GEScene(true);
    (void)scene->SetName("GameMenusScene");
    auto* camera = new GECamera("logoCamera", scene, true);
    (void)scene->SetCurrentCamera(camera, camera->GetEngineCamera());
    int result = 0;
    bool skipped = false;
    // 3.
    for (int n = 0; n < 100 && result == 0 && !skipped; ++n)
    {
        char file[64];
        std::snprintf(file, sizeof(file), "Datas\\logos\\logo_%.2d.qst", n);
        if (!DataFileExists(file))
            break;
        GEGfxPrimitiveQuad quad;
        if ((result = quad.Initialize(KFXTextureLoad(file), 273, 2, 2, true)) != 0)
        {
            GELog("GEGfxPrimitiveQuad::Initialize failed for logo %s", file);
            break;
        }
        if ((result = quad.CreateQuads(1, true)) != 0)
            break;
        quad.Refresh();
        quad.ToggleMeshFlags(false);
        quad.Show(true);
        quad.AttachToNode(scene->GetEngineScene());
        const GECameraWrapper view(scene->GetEngineCamera());
        const float corners[4][4] = {{-1, 1, 0, 1}, {-1, -1, 0, 0}, {1, 1, 1, 1}, {1, -1, 1, 0}};
        for (int i = 0; i < 4; ++i)
        {
            const GEVector3 p = view.ScreenToWorld(corners[i][0], corners[i][1], 100.0f);
            (void)quad.SetVertex(i, p.x, p.y, p.z);
            (void)quad.SetVertexUV(i, corners[i][2], corners[i][3]);
        }
        quad.SetUpdateFlags(0, 31);
        timer.Start();
        for (int sleeps = 0; timer.GetElapsedNow(false) < 3.0f && sleeps < 1200; ++sleeps)
        {
            if (PumpAndAskSkip())
            {
                skipped = true;
                break;
            }
            const float t = timer.GetElapsedNow(false);
            float b = t < 0.5f ? std::sin(t * kPi) : (t > 2.5f ? std::sin((3.0f - t) * kPi) : 1.0f);
            b = std::clamp(b, 0.0f, 1.0f);
            const auto level = static_cast<uint8_t>(b * 255.0f);
            for (int i = 0; i < 4; ++i)
                (void)quad.SetVertexColor(i, level, level, level, 255);
            quad.SetUpdateFlags(0, 31);
            (void)BeginRender();
            result = scene->Render();
            if (GERenderDevice != nullptr)
                (void)GERenderDevice->Present();
            (void)EndRender();
            if (result != 0)
                break;
            platform::SleepMs(5);
        }
        (void)KFXTextureRelease(file);
        ClearAndPresent();
        ClearAndPresent();
    }
    // 4.
    delete camera;
    delete scene;
    return result;
}

int KestraneApp::OnLoopstart()
{
    // 1. The end of the game: release it and show the end page.
    if (m_bEndOfGame)
    {
        m_runMode = KRUNMODE_GAME;
        if (const int code = SwitchRunMode(KRUNMODE_MENU); code != 0)
            return code;
        // The game is over and released whatever the end page gives: a page that cannot be built whole (its
        // credits text missing) has said why in the log, stays as far as it was built, and Back still leads to
        // the main page, so the menus go on. Its code is logged here rather than ending the program.
        if (m_pGameMenus != nullptr)
            if (const int code = m_pGameMenus->GoToPage(KGAMEMENUS_PAGE_CREDITS); code != 0)
                GELog("KGameMenus::GoToPage failed for page KGAMEMENUS_PAGE_CREDITS (%d)", code);
        return kFrameBackToMenu;
    }
    // 2.
    if (m_pContextHelp != nullptr)
        m_pContextHelp->HideAll();
    // 3. The pause opens the in-game menu over the live game.
    if (m_bPauseRequested == 1)
    {
        m_bPauseRequested = 0;
        m_bInGameMenu = 1;
        if (GEMusic* dialog = FrameDialogMusic(m_ptext); dialog != nullptr && dialog->IsPlaying())
        {
            m_savedMusicVolume = dialog->volume;
            dialog->volume = 0.0f;
            // A voice that fails to take its muted volume is logged and the pause goes on: ending the frame here
            // would leave the game half paused (the in-game menu flag set, the request spent, no menu built), the
            // player stuck in a game that takes no input and never shows the pause page.
            if (const int code = dialog->Update(); code != 0)
                GELog("GEMusic::Update failed");
        }
        m_runMode = KRUNMODE_MENU;
        if (const int code = OnInitialize(); code != 0)
            return code;
        if (const int code = m_pGameMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME); code != 0)
        {
            GELog("KGameMenus::GoToPage failed for page KGAMEMENUS_PAGE_INGAME_MAIN_PAGE");
            return code;
        }
        for (GEMultiListNode* node = GEPadList.GetHead(); node != nullptr; node = node->next)
            static_cast<GEPad*>(node->data)->ClearClicks();
        GEKeyboardManager::Reset();
        GEPauseAllSounds();
        return kFrameBackToMenu;
    }
    // 4.
    if (const int code = GEApplicationWin32::OnLoopstart(); code != 0)
    {
        GELog("GE_BASECLASS::OnLoopstart failed");
        return code;
    }
    m_bStandUpAllowed = 1;
    // The combat music fades out 4 s after the last fight, and the level's music comes back.
    if (m_pCombatHard != nullptr)
    {
        if (m_pCombatHard->IsPlaying() && m_nbFightingNpcs == 0 && m_combatTimer.GetElapsedNow(false) > 4.0f)
            (void)m_pCombatHard->Stop(true);
        if (!m_pCombatHard->IsPlaying() && GESoundManager != nullptr && GESoundManager->currentMusic != nullptr &&
            !GESoundManager->currentMusic->IsPlaying())
            (void)GESoundManager->currentMusic->Play();
    }
    if (m_pLevel != nullptr)
        m_pLevel->Update();
    if (m_pHero != nullptr)
    {
        m_pHero->m_pAfterPose = KApplyRootBoneOffset;
        KApplyRootBoneOffset(m_pHero);
    }
    return 0;
}

int KestraneApp::OnLoopEnd()
{
    if (const int code = GEApplicationWin32::OnLoopEnd(); code != 0)
    {
        GELog("GEApplication::OnLoopEnd failed");
        return code;
    }
    const bool normal = m_pControllerInput != nullptr && m_pControllerInput->IsCurrentMode("NORMAL");
    const bool grounded = !IsHeroAirborne(m_pHero);
    // 1. The pause request.
    if (normal && grounded)
    {
        const bool pad = m_pPad != nullptr && m_pPad->IsButtonClicked(kPadPause, false);
        m_bPauseRequested = (pad || GEKeyboardManager::IsKeyClicked(kKeyEscape)) ? 1 : 0;
    }
    // 2. The snapshot.
    if (normal && ((grounded && GEKeyboardManager::IsKeyClicked(kKeyF5)) || m_bPauseRequested == 1))
        if (const int code = TakePauseSnapshot(); code != 0)
            return code;
    // 3. The quick restore, at the end of the frame.
    if (m_bSnapshotTaken == 1 && GEKeyboardManager::IsKeyClicked(kKeyF9))
    {
        m_bRestoreSnapshot = 1;
        RequestReinitialize(false);
    }
    return 0;
}

int KestraneApp::TakePauseSnapshot()
{
    // The snapshot holds every item the hero owns, while the live game keeps its set-aside and script-removed
    // items away: both are given back to the hero for the snapshot and taken away again after it.
    m_bSnapshotTaken = 1;
    delete m_pMapInventaire;
    m_pMapInventaire = new KMapInventaire;
    KInventaire* screen = m_pInventaire;
    const bool setAside = screen != nullptr && screen->HasItemsSetAside();
    int32_t* counters[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int32_t live[std::size(counters)] = {};
    int32_t amounts[std::size(counters)] = {};
    if (setAside)
    {
        m_pMapInventaire->m_bFlag = 0;
        int32_t* fields[] = {&screen->m_nStones, &screen->m_nCaltrops, &screen->m_nObjectTool0, &screen->m_nObjectTool1,
                             &screen->m_nHerbs,  &screen->m_nMoney,    &screen->m_nBolts};
        static_assert(std::size(fields) == std::size(counters));
        for (size_t i = 0; i < std::size(fields); ++i)
        {
            counters[i] = fields[i];
            live[i] = *fields[i];
            amounts[i] = screen->m_SetAsideCounters[i];
        }
        screen->Pop();
    }
    KObject* stealTool = m_pHero != nullptr ? m_pHero->mCurrentStealTool : nullptr;
    if (m_pHero != nullptr && m_pScriptRemovedObjects != nullptr)
        for (GEMultiListNode* node = m_pScriptRemovedObjects->GetHead(); node != nullptr; node = node->next)
            (void)m_pHero->AddInventory(static_cast<KObject*>(node->data));
    // The carried inventory of the snapshot is the one the hero brought into the level, not the one he holds
    // now. A save file's load builds the level and gives the hero that carried inventory (KInventaire::PostInit)
    // before it checks the file's check value against the actors present: built from the hero's items of the
    // moment, it made a new caltrop stack (and a new stone stack) for the stack he had picked up in the level,
    // and a carried stack of another count than the one made when the level began, whose objects and damage
    // zones the saved level did not have, so a slot saved after the hall's caltrops were taken never loaded
    // ("Invalid CRC for required save"). The level's own objects he took, and all he holds, come back from the
    // characters' and the inventory's records.
    KAppUseLevelEntryInventory(*m_pMapInventaire);
    if (setAside)
    {
        // The inventory's record keeps the counters and set-aside amounts of the game as it goes on.
        for (size_t i = 0; i < std::size(counters); ++i)
        {
            *counters[i] = live[i];
            screen->m_SetAsideCounters[i] = amounts[i];
        }
    }
    const int code = KAppPushPauseSnapshot(*this);
    if (code != 0)
        GELog("KGameSave::PushContext failed");
    if (m_pHero != nullptr)
    {
        if (setAside)
            for (KObject* object : screen->m_SetAside)
                (void)m_pHero->RemoveInventory(object);
        if (m_pScriptRemovedObjects != nullptr)
            for (GEMultiListNode* node = m_pScriptRemovedObjects->GetHead(); node != nullptr; node = node->next)
                (void)m_pHero->RemoveInventory(static_cast<KObject*>(node->data));
        m_pHero->SetCurrentStealTool(stealTool);
    }
    delete m_pMapInventaire;
    m_pMapInventaire = nullptr;
    return code;
}

int KestraneApp::OnHandleTriggers()
{
    // 1.
    m_pCameraBeforeTriggers = m_pMainScene != nullptr ? m_pMainScene->GetCurrentCamera() : nullptr;
    m_bCameraEntered = m_bCameraInside = m_bCameraLeft = 0;
    // 2. (The placing passes the level's start counted down, one a pass.)
    const int triggers = GEApplicationWin32::OnHandleTriggers();
    if (m_nCameraPlacingPasses > 0)
        --m_nCameraPlacingPasses;
    if (const int code = triggers; code != 0)
    {
        GELog("GEApplication::OnHandleTriggers failed");
        return code;
    }
    KFinishLevelEnds();
    if (m_pMainScene == nullptr || m_pCameraRecord == nullptr)
        return 0;
    GECamera* current = m_pMainScene->GetCurrentCamera();
    GECamera* trigger = m_pCameraRecord->m_pCamera;
    // 3. Into the trigger's camera.
    if (m_bCameraInside)
    {
        if (!m_bCameraEntered || trigger == nullptr || current == nullptr)
            return 0;
        KCameraSwitchIn(*trigger, *current, *m_pCameraRecord);
        return m_pMainScene->SetCurrentCamera(trigger, trigger->GetEngineCamera());
    }
    // 4. Back to the game camera.
    if (m_bCameraLeft)
    {
        m_bCameraLeft = 0;
        auto* game = dynamic_cast<GECamera*>(GEFindCamera("Game_camera"));
        if (game == nullptr || trigger == nullptr)
            return 0;
        KCameraSwitchBack(*game, *trigger, *m_pCameraRecord);
        return m_pMainScene->SetCurrentCamera(game, game->GetEngineCamera());
    }
    return 0;
}

int KestraneApp::OnHandleControllers()
{
    if (const int code = GEApplicationWin32::OnHandleControllers(); code != 0)
    {
        GELog("GEApplication::OnHandleControllers failed");
        return code;
    }
    if (m_pControllerInput != nullptr)
        if (const int code = m_pControllerInput->Handle(); code != 0)
        {
            GELog("KestraneApp::OnHandleControllers : GEControllerInput::Handle failed");
            return code;
        }
    // The chapter script stands still while the inventory screen is open.
    const bool inventory = m_pControllerInput != nullptr && m_pControllerInput->IsCurrentMode("INVENTAIRE");
    if (m_pControllerScript != nullptr && !inventory)
        if (const int code = m_pControllerScript->Handle(); code != 0)
        {
            GELog("KestraneApp::OnHandleControllers : KControllerScript::Handle failed");
            return code;
        }
    return 0;
}

int KHandleDummyCallbacks()
{
    GEMultiList view(GEDummyRegistry.list);
    while (void* entry = view.GetNext())
        if (auto* dummy = dynamic_cast<GEDummy*>(static_cast<GENamedObject*>(entry)))
            if (dummy->m_pCallback != nullptr)
                if (const int code = dummy->m_pCallback(dummy->m_pUserData); code != 0)
                {
                    GELog("KDummy : MainCallback failed");
                    return code;
                }
    return 0;
}

int KHandlePersoJauges()
{
    GEMultiList view(GEPersoRegistry.list);
    while (void* entry = view.GetNext())
        if (auto* perso = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(entry)))
            if (const int code = perso->HandleJauges(); code != 0)
            {
                GELog("KestraneApp::OnHandleActors : KPerso::HandleJauges failed for perso %s ", perso->GetName());
                return code;
            }
    return 0;
}

int KestraneApp::OnHandleDummys()
{
    if (const int code = GEApplicationWin32::OnHandleDummys(); code != 0)
    {
        GELog("GEApplication::OnHandleDummys failed");
        return code;
    }
    return KHandleDummyCallbacks();
}

int KestraneApp::OnHandleActors()
{
    if (const int code = KHandlePersoJauges(); code != 0)
        return code;
    if (const int code = GEApplicationWin32::OnHandleActors(); code != 0)
    {
        GELog("GEApplication::OnHandleActors failed");
        return code;
    }
    return 0;
}

int KestraneApp::OnHandleSounds()
{
    if (GEMusic* dialog = FrameDialogMusic(m_ptext))
        if (const int code = dialog->Handle(); code != 0)
        {
            GELog("KestraneApp::OnHandleSounds : GEText::GEMusic::Handle failed");
            return code;
        }
    return GEApplicationWin32::OnHandleSounds();
}

int KestraneApp::OnHandleTexts()
{
    if (m_ptext != nullptr)
    {
        const int code = m_ptext->Handle();
        if (code != 0 && code != kPhraseShown)
        {
            GELog("KestraneApp::OnHandleTexts : m_ptext::Handle failed");
            return code;
        }
    }
    return GEApplicationWin32::OnHandleTexts();
}

int KestraneApp::OnRefreshScenes()
{
    if (m_pInterfaceScene == nullptr)
        return 0;
    const bool modes = m_pControllerInput != nullptr && (m_pControllerInput->IsCurrentMode("INVENTAIRE") ||
                                                         m_pControllerInput->IsCurrentMode("PLAQUER_MUR"));
    // The display's scene follows it while it is wanted and while it slides out.
    const bool items = m_pInterface != nullptr && (m_pInterface->IsWanted() || m_pInterface->m_bMoving != 0);
    if (modes || items)
        (void)m_pInterfaceScene->Refresh();
    return 0;
}

int KestraneApp::OnRenderScenes()
{
    // 1.
    if (m_pStorm != nullptr)
        (void)m_pStorm->Update(GEFrameTime);
    if (m_pContextHelp != nullptr)
        m_pContextHelp->Render(GEFrameTime);
    // 2. The crossbow view.
    if (m_pAimedPerso != nullptr)
    {
        KPerso* aimed = m_pAimedPerso;
        if (aimed->IsInState("STA_FIGHT_DMG_RIGHT") || aimed->IsInState("STA_FIGHT_DMG_LEFT") ||
            aimed->IsInState("STA_FIGHT_DMG_FRONT") || aimed->IsInState("STA_FIGHT_DMG_BACK"))
        {
            if (m_pArbalete != nullptr && m_pArbalete->m_pCurrentState != nullptr)
            {
                const int index = m_pArbalete->m_pCurrentState->m_nAnimationIndex;
                if (m_pArbalete->GetAnimationTime(index) >= float(m_pArbalete->GetAnimationLength(index)))
                    aimed->mLife = 0;
            }
            if (m_shotTimer.GetElapsedNow(false) < 1.2f)
                AppFrame_PushAimed(aimed, m_pHero);
        }
    }
    // The crossbow before the eye takes the light the hero stands in.
    if (m_pHero != nullptr && m_pHero->mAimingCrossbow && m_pArbalete != nullptr)
    {
        float ambient[3];
        if (m_pHero->GetAmbientColor(ambient) == 0)
            (void)m_pArbalete->SetAmbientColor(ambient[0], ambient[1], ambient[2]); // 69: no ambient light to take it
    }
    // 3. The mesh pieces' level of detail from the main camera.
    gMeshPieceList.UpdateLevelOfDetail(m_pMainScene, GEFrameTime - GEFlipTime);
    // 4.
    const int result = GEApplicationWin32::OnRenderScenes();
    if (result != 0 && result != kFrameNoFlip)
        GELog("GEApplication::OnRenderScenes failed");
    return result;
}

int KestraneApp::OnHandleCollisions()
{
    if (m_pLevel != nullptr && m_pLevel->GetCollisionScene() != nullptr)
        (void)m_pLevel->GetCollisionScene()->Update();
    return GEApplicationWin32::OnHandleCollisions();
}
