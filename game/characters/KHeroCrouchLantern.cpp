// The crouch mode "BAISSER" (while CROUCH_LBLOW is held, and inside a low passage until the hero has left it)
// and the lantern mode "LANTERNE" (the lantern in hand): both walk only, through AnalogMove with walkOnly set.
#include "Foundation/GELog.h"
#include "Media/GEPad.h"
#include "Media/GEScene.h"
#include "World/GECamera.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "level/KObject.h"

#include <numbers>

namespace
{
void ResetCameraHeading(KPerso* p)
{
    if (KHeroKeyDown(K_CONTROL_RESET_CAMERA) || (KHeroPadPresent() && KHeroButtonDown(K_CONTROL_RESET_CAMERA)))
        if (GEScene* scene = KMainScene(); scene != nullptr && scene->GetCurrentCamera() != nullptr)
            scene->GetCurrentCamera()->m_fOrbitAngle = p->m_Angles[2] + std::numbers::pi_v<float> / 2.0f;
}

int Logged(int result, const char* format, const KPerso* p)
{
    if (result != 0)
        GELog(format, p->GetName() != nullptr ? p->GetName() : "");
    return result;
}
} // namespace

int OpenBaisser(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (int result = Logged(p->GoOnState("STA_CROUNCH_WALKING", 150.0f),
                            "KPerso::GoOnState failed for perso %s and state STA_CROUNCH_WALKING", p))
        return result;
    if (int result = Logged(p->SetDefaultState("STA_CROUNCH_WAIT"),
                            "KPerso::SetDefaultState failed for perso %s and state STA_CROUNCH_WAIT", p))
        return result;
    p->mCrouching = true;
    return 0;
}

int HandleBaisser(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    GEPad* pad = KHeroPad();
    AnalogMove(p, pad, true);
    // With a pad, either the key or the button keeps the crouch. Inside a low passage (its trigger clears the
    // application's stand-up flag while the hero is in it; every loop start sets it again) the crouch is kept
    // until he has left the passage. Closed there, the hero would stand up into the passage's beam, which the
    // trigger puts back into his collider list as soon as he is out of the crouch state: inside its box, its
    // collision would then hold him where he stood for good.
    const bool held =
        KHeroKeyDown(K_CONTROL_CROUCH_LBLOW) || (KHeroPadPresent() && KHeroButtonDown(K_CONTROL_CROUCH_LBLOW));
    if (!held && gKestraneApp->m_bStandUpAllowed != 0)
    {
        const int result = KCloseCurrentMode();
        if (result != 0)
            GELog("GEControllerInput::CloseCurrentMode failed");
        return result;
    }
    ResetCameraHeading(p);
    if (KSubjectiveViewAsked(true) && p->mContextAction == 0)
        if (int result = KOpenMode(K_MODE_SUBJECTIVE))
        {
            GELog("GEControllerInput::OpenMode failed for mode SUBJECTIVE");
            return result;
        }
    HandleSelectionKeys(pad, p);
    KClearItemBarMark();
    return 0;
}

int CloseBaisser(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (int result = p->GoOnState("STA_WAIT", 200.0f))
        return result;
    if (int result = p->SetDefaultState("STA_WAIT"))
    {
        GELog("KPerso::SetDefaultState failed for state STA_WAIT");
        return result;
    }
    p->mCrouching = false;
    return 0;
}

int OpenLanterne(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (int result = Logged(p->SetDefaultState("STA_WAIT_LANTERNE"),
                            "KPerso::SetDefaultState failed for perso %s and state STA_WAIT_LANTERNE", p))
        return result;
    if (int result = Logged(p->GoOnState("STA_TAKE_LANTERN", K_LINK_BLEND),
                            "KPerso::GoOnState failed for perso %s and state STA_TAKE_LANTERN", p))
        return result;
    p->mLanternCarried = true;
    return 0;
}

int HandleLanterne(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    GEPad* pad = KHeroPad();
    AnalogMove(p, pad, true);
    if (int result = JumpHandle(p, pad))
    {
        GELog("JumpHandle failed for perso %s", p->GetName() != nullptr ? p->GetName() : "");
        return result;
    }
    ResetCameraHeading(p);
    if (KSubjectiveViewAsked(false) && p->mContextAction == 0)
        if (int result = KOpenMode(K_MODE_SUBJECTIVE))
        {
            GELog("GEControllerInput::OpenMode failed for mode SUBJECTIVE");
            return result;
        }
    HandleSelectionKeys(pad, p);

    const bool lanternStanding = p->IsInState("STA_WAIT_LANTERNE") || p->IsInState("STA_WALK_LANTERNE");
    int result = 0;
    switch (p->GetContextualAction(1))
    {
    case -1:
        break;
    case 0:
        if ((result = p->GoOnState("STA_LANTERNE_GET_ON_FLOOR", K_LINK_BLEND)) != 0)
            return result;
        p->mPickingUp = true;
        break;
    case 1:
        if ((result = p->GoOnState("STA_LANTERNE_GET_ON_TABLE_WALK", K_LINK_BLEND)) != 0)
            return result;
        p->mPickingOnTable = true;
        break;
    case 2:
        if (p->mContextObject == nullptr || !lanternStanding)
        {
            p->mContextObject = nullptr;
            break;
        }
        if ((result = p->GoOnState("STA_SWITCH_ON_TORCH", K_LINK_BLEND)) != 0)
            return result;
        p->mSwitchingTorch = true;
        KTurnToward(p, p->mContextObject->m_Position);
        (void)KOpenMode(K_MODE_CINEMATIQUE);
        gActionCinematic = true;
        break;
    case 12:
        if ((result = KCloseCurrentMode()) != 0)
            return result;
        break;
    default:
        GELog("Unknown contextual action type");
        return K_GAME_FAILURE;
    }

    if ((pad != nullptr && KHeroButtonClicked(K_CONTROL_TOGGLE_INVENTORY)) ||
        (KHeroKeyClicked(K_CONTROL_TOGGLE_INVENTORY) && !KHeroKeyDown(K_CONTROL_JUMP_HBLOW)))
        if (p->IsInState("STA_WAIT_LANTERNE") || p->IsInState("STA_WALK_LANTERNE"))
            if ((result = KOpenMode(K_MODE_INVENTAIRE)) != 0)
                return result;
    KClearItemBarMark();
    return 0;
}

int CloseLanterne(void* argument)
{
    auto* p = static_cast<KPerso*>(argument);
    if (int result = p->SetDefaultState("STA_WAIT"))
    {
        GELog("CloseLanterne : KPerso::SetDefaultState failed for state STA_WAIT");
        return result;
    }
    if (int result = p->GoOnState("STA_PUT_IN_LANTERN", K_LINK_BLEND))
    {
        GELog("CloseLanterne : KPerso::PutOnState failed for state STA_WAIT");
        return result;
    }
    p->mLanternCarried = false;
    return 0;
}
