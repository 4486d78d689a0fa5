// The modes that are not about walking: "INVENTAIRE" (the inventory screen over a stopped level),
// "CINEMATIQUE" (the controls suspended while an action or a scene plays) and "DEGUISEMENT" (the hero in his
// disguise body).
#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GECinematicPlayerPC.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEPad.h"
#include "Media/GEScene.h"
#include "Media/GESubtitlesManager.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"
#include "zpx/scene.h"

namespace
{
constexpr int kLanternPlace = 6, kMaskPlace = 7;
constexpr int kDisguiseInventoryKey = 56; // the disguise mode tests this key itself, whatever JUMP_HBLOW is

int ChosenStealTool()
{
    return gKestraneApp->m_pInventaire != nullptr ? gKestraneApp->m_pInventaire->m_nChosenStealTool : -1;
}

int MaskIn(KPerso* p)
{
    if (int result = p->GoOnState("STA_GET_MASK_IN", 150.0f))
    {
        GELog("GoOnState Failed for state STA_GET_MASK_IN in openMasque");
        return result;
    }
    gHeroLinks.showPoisonBar(false);
    p->mMaskOn = false;
    return 0;
}

int CloseCurrent()
{
    const int result = KCloseCurrentMode();
    if (result != 0)
        GELog("GEControllerInput::CloseCurrentMode failed");
    return result;
}

/// Both pick-ups of the disguise mode: the state, the flag, the controls suspended, the turn. 0, or the code of
/// the failed state change.
int PickUp(KPerso* p, const char* state, const char* message, bool table)
{
    if (int result = p->GoOnState(state, K_LINK_BLEND))
    {
        GELog("%s", message);
        return result;
    }
    (table ? p->mPickingOnTable : p->mPickingUp) = true;
    (void)KOpenMode(K_MODE_CINEMATIQUE);
    gActionCinematic = true;
    if (p->mContextObject != nullptr)
        KTurnToward(p, p->mContextObject->m_Position);
    return 0;
}
} // namespace

int OpenInventaire(void* /*argument*/)
{
    if (KInterface* hud = gKestraneApp->m_pInterface)
        hud->m_bForceVisible = 1;
    if (GEScene* main = KMainScene())
    {
        main->EnableRender(false);
        main->EnableRefresh(false);
    }
    if (GEScene* interface = KInterfaceScene())
        (void)interface->SetClearFlag(3); // its result is of no use here
    // The screen: grey HUD, cursor and description, picture, markers, places and counters.
    if (KInventaire* screen = gKestraneApp->m_pInventaire)
    {
        if (int result = screen->OpenScreen())
            return result;
        screen->RestartMenuSound(0);
    }
    // Dark subtitles over the inventory's light picture (a document's movie plays over it).
    if (GESubtitlesManager* subtitles = gKestraneApp->m_pSubtitles)
        subtitles->SetColor(GETextColor{0.0f, 0.0f, 0.0f, 1.0f});
    if (GEScene* interface = KInterfaceScene())
        (void)interface->Update();
    return 0;
}

int HandleInventaire(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    GEPad* pad = KHeroPad();
    KInterface* hud = gKestraneApp->m_pInterface;
    if (hud != nullptr)
        hud->SetGrey();
    if (KInventaire* screen = gKestraneApp->m_pInventaire)
        if (int result = screen->Handle(pad, p))
        {
            GELog("KInventaire::Handle failed");
            return result;
        }
    if (KHeroControlClicked(K_CONTROL_CHANGE_WEAPON))
        p->SelectNextWeapon();
    if (KHeroControlClicked(K_CONTROL_CHANGE_TARGET))
        p->SelectNextStealTool();
    if ((pad != nullptr && KHeroButtonClicked(K_CONTROL_TOGGLE_INVENTORY)) ||
        (KHeroKeyClicked(K_CONTROL_TOGGLE_INVENTORY) && !KHeroKeyDown(K_CONTROL_JUMP_HBLOW)))
        if (int result = CloseCurrent())
            return result;
    if (hud != nullptr)
        if (int result = hud->Handle(GEFrameTime))
        {
            GELog("KInterface::Handle failed");
            return result;
        }
    return 0;
}

int CloseInventaire(void* argument)
{
    // INVENTAIRE has left the stack already: the current mode is the one the inventory was opened from.
    auto* p = static_cast<KPerso*>(argument);
    KInventaire* screen = gKestraneApp->m_pInventaire;
    // 1-2. The picture, markers and description go first (the places' objects once the choices are carried
    // out), so that the screen is gone whatever the steps below meet.
    if (screen != nullptr)
        screen->HideScreen();
    const int chosen = ChosenStealTool();

    // 3. The lantern is no longer the chosen tool: it goes back with its animation.
    if (chosen != kLanternPlace && KIsCurrentMode(K_MODE_LANTERNE) && p->mCurrentStealTool != nullptr)
    {
        p->mContextAction = 12;
        if (int result = CloseCurrent())
            return result;
    }
    // 4. Nor the mask.
    if (chosen != kMaskPlace && p->mMaskOn && p->mCurrentStealTool != nullptr)
    {
        p->mContextAction = 14;
        if (int result = MaskIn(p))
            return result;
    }
    // 5. The disguise item.
    if (screen != nullptr && screen->m_bDisguiseRequest != 0)
    {
        if (!p->mDisguised)
        {
            if (chosen == kLanternPlace && KIsCurrentMode(K_MODE_LANTERNE) && p->mCurrentStealTool != nullptr)
            {
                // The light goes out at once, without the put-back animation.
                if (int result = p->SwitchOff())
                {
                    GELog("KPerso::SwitchOff failed");
                    return result;
                }
                if (GEScene* main = KMainScene(); main != nullptr && main->GetEngineScene() != nullptr)
                    p->AttachLightTo(main->GetEngineScene());
                p->HideChild("Lanterne");
                p->m_bTintedOwnLight = 1;
                p->CommitLight();
                (void)p->AddLightToMeshes();
                p->UpdateMatrix();
                const float* target = p->m_LightPosition.m_Target;
                p->SetLightPosition(target[0], target[1], target[2]);
                // With the hint cleared the put-back state's callback does not switch the light off again.
                p->mContextAction = 0;
                if (int result = CloseCurrent())
                    return result;
            }
            if (chosen == kMaskPlace && p->mMaskOn && p->mCurrentStealTool != nullptr)
            {
                p->HideChild("Mask");
                if (int result = MaskIn(p))
                    return result;
            }
            if (int result = KOpenMode(K_MODE_DEGUISEMENT))
            {
                GELog("GEControllerInput::OpenMode failed for mode DEGUISEMENT");
                return result;
            }
            screen->m_bDisguiseRequest = 0;
        }
        else
        {
            if (int result = KCloseMode(K_MODE_DEGUISEMENT))
            {
                GELog("GEControllerInput::CloseMode failed for mode DEGUISEMENT");
                return result;
            }
            screen->m_bDisguiseRequest = 0;
        }
    }
    // 6-7. The items back in place; the places, counters and the HUD's second gargoyle hidden.
    if (screen != nullptr)
    {
        screen->PutItemsAway();
        screen->RestartMenuSound(1);
    }
    // 8.
    if (GEScene* main = KMainScene())
    {
        main->EnableRender(true);
        main->EnableRefresh(true);
    }
    if (GEScene* interface = KInterfaceScene())
        if (int result = interface->SetClearFlag(2))
        {
            GELog("GEScene::SetClearFlag failed for flag CLEAR_FLAG_ZBUFFER");
            return result;
        }
    // 9. A document set the movie's skip key and button to the action control's: back to the player's own.
    if (auto* player = dynamic_cast<GECinematicPlayerPC*>(gKestraneApp->GetCinematicPlayer()))
    {
        player->SetExitKey(GECinematicPlayerPC::kExitKey);
        player->SetExitPadButton(GECinematicPlayerPC::kExitPadButton);
    }
    // 10.
    if (GESubtitlesManager* subtitles = gKestraneApp->m_pSubtitles)
        subtitles->SetColor(GETextColor{});
    if (KInterface* hud = gKestraneApp->m_pInterface)
        hud->m_bForceVisible = 0;
    return 0;
}

int HandleCinematique(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (p->mContextObject != nullptr)
        KApplyYaw(p); // the turn toward the action's object plays out
    if (p->IsHero())
        if (int result = JumpHandle(p, KHeroPad()))
        {
            GELog("JumpHandle failed for perso %s", p->GetName());
            return result;
        }
    return 0;
}

int CloseCinematique(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    p->mYaw.Reset(p->m_Angles[2]);
    return 0;
}

int OpenDeguisement(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    p->mDisguised = true;
    (void)p->SwapBodyWith(gKestraneApp->m_pDisguisePerso); // the result is not asked
    return 0;
}

int HandleDeguisement(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    GEPad* pad = KHeroPad();
    AnalogMove(p, pad, false);
    switch (p->GetContextualAction(1))
    {
    case 0:
        if (int result = PickUp(p, "STA_PICK_UP", "Move : GoOnState failed for state KNEEL", false))
            return result;
        break;
    case 1:
        if (int result = PickUp(p, "STA_PICK_ON_TABLE", "Move : GoOnState failed for state STAPICK_ON_TABLE", true))
            return result;
        break;
    default:
        break; // the disguised hero does nothing else
    }
    if ((pad != nullptr && KHeroButtonClicked(K_CONTROL_TOGGLE_INVENTORY)) ||
        (KHeroKeyClicked(K_CONTROL_TOGGLE_INVENTORY) && !GEKeyboardManager::IsKeyDown(kDisguiseInventoryKey)))
        (void)KOpenMode(K_MODE_INVENTAIRE);
    return 0;
}

int CloseDeguisement(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (int result = p->SwapBodyWith(gKestraneApp->m_pDisguisePerso))
    {
        GELog("KPerso::SwapPerso failed between m_pTivaud and m_pTivaudBonneSoeur");
        return result;
    }
    p->mDisguised = false;
    for (const char* node : {"Dague01", "Dague02", "Epee", "Hache", "Lanterne", "Matraque", "Mask"})
        p->HideChild(node);
    return 0;
}
