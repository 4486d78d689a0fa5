// KHeroModes: the binding of the hero's mode callbacks, the module state, the steps several modes share, and
// the links through which the modes reach the interface (help lines, poison bar, bolt count), the fight count
// and the sound effects.
#include "characters/KHeroModes.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GEMouse.h"
#include "Media/GEPad.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GECamera.h"
#include "World/GEControllerInput.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KPerso.h"
#include "characters/KPersoIA.h"
#include "interface/KFxContextHelp.h"
#include "interface/KGameControls.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

// Connects the hero's mode functions to a controller input and holds the steps that several modes
// share. Registration walks a table of callbacks and, once all are accepted, keeps the controller
// in gHeroController; opening, closing and asking for modes go through that pointer. Other helpers
// find scenes, keep the hero's heading consistent and decide whether the subjective view may open.
// Sounds, help lines and counts are reached through the function pointers in gHeroLinks, which
// KResetHeroLinks returns to their defaults.
float gMoveSpeedFactor = 1.0f;
bool gSharpTurn = false;
float gSavedTurnFactor = 0.0f;
bool gActionCinematic = false;
KObject* gPushPullTarget = nullptr;
// Null until a registration has succeeded. The controller is not owned here, so it must outlive
// the calls made through this pointer.
GEControllerInput* gHeroController = nullptr;

bool gContextHelpLines[kContextHelpLines] = {};
// One entry per request, marked '+' for play and '-' for stop, such as "+Arb_Hit_Shot01.wav".
std::vector<std::string> gHeroSoundTrace;

// The first value selects the callback: 0 runs the mode, 1 opens it, 2 closes it. When adding a
// row, raise kHeroModeRowCount with it: too small a count does not compile, and too large a one
// leaves zeroed rows that registration would take for type 0 with a null name.
const KControllerCallbackData kHeroModeRows[kHeroModeRowCount] = {
    {0, K_MODE_NORMAL, HandleNormal},
    {0, K_MODE_SUBJECTIVE, HandleLook},
    {1, K_MODE_SUBJECTIVE, OpenLook},
    {2, K_MODE_SUBJECTIVE, CloseLook},
    {0, K_MODE_BAISSER, HandleBaisser},
    {1, K_MODE_BAISSER, OpenBaisser},
    {2, K_MODE_BAISSER, CloseBaisser},
    {0, K_MODE_LANTERNE, HandleLanterne},
    {1, K_MODE_LANTERNE, OpenLanterne},
    {2, K_MODE_LANTERNE, CloseLanterne},
    {0, K_MODE_PLAQUER_MUR, HandlePlaquerMur},
    {1, K_MODE_PLAQUER_MUR, OpenPlaquerMur},
    {2, K_MODE_PLAQUER_MUR, ClosePlaquerMur},
    {0, K_MODE_POUSSER_TIRER, HandlePousserTirer},
    {1, K_MODE_POUSSER_TIRER, OpenPousserTirer},
    {2, K_MODE_POUSSER_TIRER, ClosePousserTirer},
    {0, K_MODE_INVENTAIRE, HandleInventaire},
    {1, K_MODE_INVENTAIRE, OpenInventaire},
    {2, K_MODE_INVENTAIRE, CloseInventaire},
    {0, K_MODE_COMBAT, HandleCombat},
    {1, K_MODE_COMBAT, OpenCombat},
    {2, K_MODE_COMBAT, CloseCombat},
    {0, K_MODE_CINEMATIQUE, HandleCinematique},
    {1, K_MODE_CINEMATIQUE, HandleCinematique}, // the same function opens the mode
    {2, K_MODE_CINEMATIQUE, CloseCinematique},
    {0, K_MODE_DEGUISEMENT, HandleDeguisement},
    {1, K_MODE_DEGUISEMENT, OpenDeguisement},
    {2, K_MODE_DEGUISEMENT, CloseDeguisement},
};

// Registers the rows in order and stops at the first failure, returning its code; rows already
// accepted stay on the controller. The hero goes along with each callback and comes back to it as
// its untyped argument, which the mode functions cast to KPerso.
int KRegisterHeroModeRows(GEControllerInput* controller, KPerso* hero, const KControllerCallbackData* rows, int count)
{
    if (controller == nullptr)
        return K_GAME_FAILURE;
    for (int i = 0; i < count; ++i)
    {
        const KControllerCallbackData& row = rows[i];
        int result = 0;
        switch (row.m_type)
        {
        case 0:
            if ((result = controller->SetModeCallback(row.m_pMode, row.m_pCallback, hero)) != 0)
                GELog("GEControllerInput::SetModeCallback failed for mode %s", row.m_pMode);
            break;
        case 1:
            if ((result = controller->SetOpenModeCallback(row.m_pMode, row.m_pCallback, hero)) != 0)
                GELog("GEControllerInput::SetOpenModeCallback failed for mode %s", row.m_pMode);
            break;
        case 2:
            if ((result = controller->SetCloseModeCallback(row.m_pMode, row.m_pCallback, hero)) != 0)
                GELog("GEControllerInput::SetCloseModeCallback failed for mode %s", row.m_pMode);
            break;
        default:
            GELog("KControllerCallbackData::m_type unknown");
            return K_GAME_FAILURE;
        }
        if (result != 0)
            return result;
    }
    // Stored after the loop, so a failed registration leaves the former controller in use.
    gHeroController = controller;
    controller->AddActor(hero);
    return 0;
}

int KRegisterHeroModes(GEControllerInput* controller, KPerso* hero)
{
    return KRegisterHeroModeRows(controller, hero, kHeroModeRows, kHeroModeRowCount);
}

bool KIsCurrentMode(const char* name)
{
    return gHeroController != nullptr && gHeroController->IsCurrentMode(name);
}

const char* KCurrentModeName()
{
    // An empty name stands for no controller or no current mode, so callers can compare the result
    // without testing for null.
    const char* name = gHeroController != nullptr ? gHeroController->GetCurrentModeName() : nullptr;
    return name != nullptr ? name : "";
}

int KOpenMode(const char* name)
{
    // Without a controller the answer is the code for no open mode, here and in the two closing
    // functions, so modes can call them before registration.
    return gHeroController != nullptr ? gHeroController->OpenMode(name) : GE_NO_CONTROLLER_MODE_OPEN;
}

int KCloseMode(const char* name)
{
    return gHeroController != nullptr ? gHeroController->CloseMode(name) : GE_NO_CONTROLLER_MODE_OPEN;
}

int KCloseCurrentMode()
{
    return gHeroController != nullptr ? gHeroController->CloseCurrentMode() : GE_NO_CONTROLLER_MODE_OPEN;
}

// The main scene is known by its place alone: whichever scene stands first in the list. Anything
// that puts another scene ahead of it changes the result for all callers.
GEScene* KMainScene()
{
    GEMultiListNode* head = GESceneList.GetHead();
    return head != nullptr ? static_cast<GEScene*>(head->data) : nullptr;
}

GEScene* KInterfaceScene()
{
    for (GEMultiListNode* node = GESceneList.GetHead(); node != nullptr; node = node->next)
    {
        auto* scene = static_cast<GEScene*>(node->data);
        // Unnamed scenes are passed over, since strcmp must not be given a null pointer.
        if (scene->GetName() != nullptr && std::strcmp(scene->GetName(), "InterfaceScene") == 0)
            return scene;
    }
    return nullptr;
}

float KCameraYaw()
{
    GEScene* scene = KMainScene();
    GECamera* camera = scene != nullptr ? scene->GetCurrentCamera() : nullptr;
    // Without a scene or camera the yaw is 0, which a caller cannot tell from a real yaw of 0.
    return camera != nullptr ? camera->m_Angles[0] : 0.0f;
}

// The smoothed yaw is the source, and the hero's angle and facing vector are derived from it. Call
// this after changing mYaw, or the two keep the old heading.
void KApplyYaw(KPerso* perso)
{
    perso->m_Angles[2] = perso->mYaw.GetValue();
    GEVector3 facing;
    facing.SetDirectionFromYaw(perso->m_Angles[2]);
    perso->m_FacingDirection[0] = facing.x;
    perso->m_FacingDirection[1] = facing.y;
    perso->m_FacingDirection[2] = facing.z;
}

void KTurnToward(KPerso* perso, const float point[3])
{
    GEVector3 facing;
    facing.SetDirectionFromYaw(perso->m_Angles[2]);
    // The height difference is dropped, so a point above or below the hero turns him by its ground
    // direction alone.
    const GEVector3 toward(point[0] - perso->m_Position[0], point[1] - perso->m_Position[1], 0.0f);
    // A target where the hero stands gives no direction to turn to (the angle to a zero vector would be a
    // quarter turn): the heading stays.
    if (toward.x == 0.0f && toward.y == 0.0f)
        return;
    // Sets a target for the smoothed yaw and does not turn the hero at once. The target is counted
    // from the present heading and not wrapped: heading 3.0 with an angle of 0.5 gives 3.5, so he
    // turns by 0.5 and not the long way round.
    perso->mYaw.SetTarget(perso->m_Angles[2] + facing.SignedAngle2D(toward));
}

// Works in two steps: some input must ask for the view, and then, with a pad present, no other pad
// action may be under way. The parameter decides whether the pad's button counts when no pad is
// reported present.
bool KSubjectiveViewAsked(bool padButtonNeedsPresence)
{
    GEPad* pad = KHeroPad();
    const bool present = KHeroPadPresent();
    bool asked = (padButtonNeedsPresence ? present && KHeroButtonClicked(K_CONTROL_TOGGLE_VIEW)
                                         : KHeroButtonClicked(K_CONTROL_TOGGLE_VIEW));
    // The right stick asks for the view only when pushed beyond 0.8, so a light touch does not
    // open it.
    if (pad != nullptr && present && pad->GetRightMagnitude() > 0.8f)
        asked = true;
    if (GEGlobalMouse.IsButtonClicked(GEMouse::kLeft))
        asked = true;
    if (KHeroKeyClicked(K_CONTROL_TOGGLE_VIEW))
        asked = true;
    if (!asked)
        return false;
    // The refusals below read the pad alone, so without one a mouse or keyboard request is granted
    // directly.
    if (pad == nullptr || !present)
        return true;
    // HandleLook leaves the view as soon as the left stick moves, so opening it while the hero is
    // being walked would end it at once.
    if (pad->GetLeftMagnitude() != 0.0f)
        return false;
    // Held buttons are tested here for the same reason: HandleLook takes any of them as a wish to
    // leave.
    for (KHeroControl control : {K_CONTROL_SKILL_LOCKTARGET, K_CONTROL_CHANGE_TARGET, K_CONTROL_SEATHE_WEAPON,
                                 K_CONTROL_CHANGE_WEAPON, K_CONTROL_JUMP_HBLOW, K_CONTROL_ACTION_KICK_TALK})
        if (KHeroButtonDown(control))
            return false;
    return true;
}

void HandleSelectionKeys(GEPad* /*pad*/, KPerso* perso)
{
    if (KHeroControlClicked(K_CONTROL_CHANGE_WEAPON))
        perso->SelectNextWeapon();
    if (KHeroControlClicked(K_CONTROL_CHANGE_TARGET))
        perso->SelectNextStealTool();
}

void KClearItemBarMark()
{
    // Whoever set the HUD's force-visible flag restarted its show-request timer: two seconds on, the display
    // is let go (it slides out unless something else still wants it).
    KInterface* hud = gKestraneApp != nullptr ? gKestraneApp->m_pInterface : nullptr;
    if (hud != nullptr && hud->m_bForceVisible != 0 && hud->m_ShowRequestTimer.GetElapsedNow(false) >= 2.0f)
        hud->m_bForceVisible = 0;
}

// --- Links: each is the interface's, the fight count's or the sound effects' own function -----------------
namespace
{
void DefaultShowHelpLine(int line, bool show)
{
    // The array is written before the display is asked, so a requested line can be read back even
    // when there is no help display.
    if (line >= 0 && line < kContextHelpLines)
        gContextHelpLines[line] = show;
    if (gKContextHelp() != nullptr)
        gKContextHelp()->ShowLine(line, show);
}

void DefaultPoisonBar(bool shown)
{
    if (KInterface* hud = gKestraneApp->m_pInterface)
        hud->ShowPoisonBar(shown);
}

// The record of the sounds is for the tests that read it back; a long game would otherwise add to it on every
// sound for as long as it runs. Past the limit its older half goes, so it stays bounded and keeps the latest.
constexpr size_t kHeroSoundTraceLimit = 4096;

void RecordHeroSound(char mark, const char* name)
{
    // At 4096 entries the first 2048 are erased, so the new entry makes 2049. Dropping half at a
    // time keeps the costly shift of the remaining strings rare.
    if (gHeroSoundTrace.size() >= kHeroSoundTraceLimit)
        gHeroSoundTrace.erase(gHeroSoundTrace.begin(), gHeroSoundTrace.begin() + kHeroSoundTraceLimit / 2);
    // A null name is recorded as the mark alone, because a std::string must not be built from a
    // null pointer.
    gHeroSoundTrace.push_back(mark + std::string(name != nullptr ? name : ""));
}

void DefaultPlaySound(const char* name)
{
    RecordHeroSound('+', name);
    // An unknown sound is still recorded but plays nothing, so the trace shows requests, not
    // sounds heard.
    if (auto* sound = static_cast<GESound*>(GEFindSound(name)))
        sound->Play();
}

void DefaultStopSound(const char* name)
{
    RecordHeroSound('-', name);
    if (auto* sound = static_cast<GESound*>(GEFindSound(name)))
        sound->Stop();
}

int DefaultBoltCount()
{
    return gKestraneApp->m_pInventaire != nullptr ? gKestraneApp->m_pInventaire->m_nBolts : 0;
}

// The values are matched to the members of KHeroLinks by position. Play and stop have the same
// signature, as do the two counts, so exchanging them would compile without a warning.
constexpr KHeroLinks kDefaultLinks = {
    DefaultShowHelpLine, KGetFightCount, DefaultPoisonBar, DefaultPlaySound, DefaultStopSound, DefaultBoltCount,
};
} // namespace

KHeroLinks gHeroLinks = kDefaultLinks;

// Returns the links to their defaults and empties the help lines and the sound record. The
// controller and the movement values are left as they are.
void KResetHeroLinks()
{
    gHeroLinks = kDefaultLinks;
    for (bool& line : gContextHelpLines)
        line = false;
    gHeroSoundTrace.clear();
}
