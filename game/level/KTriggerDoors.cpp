// The door triggers' callback (the door sequence with its lock pick), the forcible doors' hit callback and
// the sequence's shared steps, which the trapdoor and chest callbacks also run (KTriggerChests.cpp).
#include "level/KTriggerDoors.h"

#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GENodeWalk.h"
#include "Media/GEPad.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GEColliderList.h"
#include "World/GEDamageSphere.h"
#include "World/GEDummy.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "interface/KInterface.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "zpx/node.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

KDoorSequence gDoorSequence;

namespace
{
std::set<KObject*>& BrokenDoors()
{
    static std::set<KObject*> doors;
    return doors;
}
} // namespace

bool KForgetBrokenDoor(KObject* door)
{
    return BrokenDoors().erase(door) != 0;
}

void KSyncBrokenDoors()
{
    // A restart puts every forcible door back in the collider lists; a save holds the door's state but not its
    // place in those lists, so a door broken open before the save came back blocking behind its broken panels
    // after any load of it (the restart in place and a level built whole alike). The restored state decides:
    // broken, the door stops blocking again; whole, a door taken out of the lists blocks again. The set is made
    // anew from the level's doors, so that it never keeps a door of a level left behind.
    std::set<KObject*> before;
    before.swap(BrokenDoors());
    GEMultiList triggers(GETriggerRegistry.list);
    while (void* data = triggers.GetNext())
    {
        const auto* trigger = dynamic_cast<const KTrigger*>(static_cast<GENamedObject*>(data));
        if (trigger == nullptr || trigger->m_nCode != K_TRIGGER_FORCE_DOOR)
            continue;
        const auto* record = dynamic_cast<const KTriggerPorteData*>(trigger->GetData());
        if (record == nullptr)
            continue;
        for (const GEMultiListNode* node = record->m_Doors.GetHead(); node != nullptr; node = node->next)
        {
            auto* door = static_cast<KObject*>(node->data);
            if (door == nullptr)
                continue;
            if (door->IsInState("STA_DEFONCE_TROIS") || door->IsUpToState("STA_DEFONCE_TROIS"))
            {
                GERemoveDynamicFromAllActors(door);
                BrokenDoors().insert(door);
            }
            else if (before.count(door) != 0)
                GEAddDynamicToAllActors(door);
        }
    }
}
uint8_t& gKDoorsLockedInFight()
{
    return gKestraneApp->m_bDoorsLockedInFight;
}

void KResetDoorSequence()
{
    gDoorSequence.m_nStep = K_DOOR_IDLE;
    gDoorSequence.m_nNextStep = 0;
    gDoorSequence.m_pOwner = nullptr;
    gDoorSequence.m_nLastTest = K_STEP_NONE;
    gDoorSequence.m_bLastPadlockOpen = false;
}

namespace
{
constexpr float kPi = 3.14159265358979f;

KObject* Marker(int i)
{
    KInterface* hud = gKestraneApp->m_pInterface;
    return hud != nullptr && i >= 0 && i < KInterface::kPadlockCount ? hud->m_Padlocks[size_t(i)].get() : nullptr;
}

GESound* LockSound(int i)
{
    KInterface* hud = gKestraneApp->m_pInterface;
    return hud != nullptr && i >= 0 && i < KInterface::kSoundCount ? hud->m_Sounds[size_t(i)].get() : nullptr;
}

void RestartSound(int i)
{
    if (GESound* sound = LockSound(i))
    {
        sound->Stop();
        sound->Play();
    }
}

/// Hides the four markers and gives each the order "WAIT".
void PutMarkersAway()
{
    for (int i = 0; i < KInterface::kPadlockCount; ++i)
        if (KObject* marker = Marker(i))
        {
            marker->Hide(1);
            marker->ClearOrders();
            marker->AddOrder("WAIT", 1);
        }
}

/// Marker i rests open when more than i steps are done.
void OrderMarkers(int32_t progress)
{
    for (int i = 0; i < KInterface::kPadlockCount; ++i)
        if (KObject* marker = Marker(i))
        {
            marker->ClearOrders();
            marker->AddOrder(progress > i ? "WAIT_OUVERT" : "WAIT", 1);
        }
}

int32_t CombinationStep(const GEMultiListNode* node)
{
    return node != nullptr && node->data != nullptr ? *static_cast<const int32_t*>(node->data) : -1;
}

/// The hero's opening state for the door's code: push doors (2, 4) and pull doors (6, 7), with the lantern
/// variants when asked; null for the codes without one.
const char* OpenState(int32_t code, bool lantern)
{
    if (code == K_TRIGGER_PUSH_DOOR || code == K_TRIGGER_PUSH_PICK_DOOR)
        return lantern ? "STA_LANTERNE_POUSSER_PORTE" : "STA_POUSS_PORTE";
    if (code == K_TRIGGER_PULL_DOOR || code == K_TRIGGER_PULL_PICK_DOOR)
        return lantern ? "STA_LANTERNE_TIRER_PORTE" : "STA_OUVRIR_PORTE";
    return nullptr;
}

/// A door with no opening state of the hero (codes 3, 5 and 8) opens by itself: nothing would ever let go
/// of it, and the sequence would wait for that for good.
void OpenWithoutHero(KPerso* hero, KObject* door)
{
    hero->mContextObject = nullptr;
    if (!door->IsInState("OUVERT") && !door->IsUpToState("OUVERT"))
        (void)door->GoOnState("OUVERT", 50.0f);
}

/// The hero is in (or on his way into) one of the states that hold the door in hand.
bool InDoorState(KPerso* hero)
{
    for (const char* state : K_DOOR_HOLDING_STATES)
        if (hero->IsInState(state) || hero->IsUpToState(state))
            return true;
    return false;
}

/// Steps 210 and 310: wait until the hero's door animation lets go of the door. A hero that has left every
/// door state while still holding it (no state callback let go) lets go here, so the wait always ends.
void WaitForDoor(KPerso* hero)
{
    if (hero->mContextObject != nullptr && !InDoorState(hero))
        hero->mContextObject = nullptr;
    if (hero->mContextObject == nullptr)
        gDoorSequence.m_nStep = K_DOOR_END;
}

/// A state change the hero cannot make ends the sequence with the control given back, instead of trying it
/// again every frame while the player has no control.
int32_t Abort(KPerso* hero, int32_t result)
{
    PutMarkersAway();
    (void)hero->SetDefaultState("STA_WAIT");
    hero->mContextObject = nullptr;
    kdoor::End(hero);
    return result;
}

int32_t StateFailed(KPerso* hero, int32_t result, const char* state)
{
    GELog("Move : GoOnState failed for state %s", state);
    return Abort(hero, result);
}

float Length(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
} // namespace

namespace kdoor
{
KPerso* Hero()
{
    return gKestraneApp->m_pHero;
}

void LocketPosition(KObject* object, float out[3])
{
    if (object->FindNode("Locket") != nullptr)
        object->GetNodePosition(out, "Locket");
    else
        std::copy(object->m_Position, object->m_Position + 3, out);
}

float LockAngle(KPerso* hero, KObject* object)
{
    float locket[3];
    LocketPosition(object, locket);
    const GEVector3 facing(hero->m_FacingDirection[0], hero->m_FacingDirection[1], hero->m_FacingDirection[2]);
    const GEVector3 toward(locket[0] - hero->m_Position[0], locket[1] - hero->m_Position[1],
                           locket[2] - hero->m_Position[2]);
    return -facing.SignedAngle2D(toward);
}

void ClearActionCinematic()
{
    gActionCinematic = false;
}

bool Owns(KTrigger* trigger)
{
    return gDoorSequence.m_nStep == K_DOOR_IDLE || gDoorSequence.m_pOwner == trigger;
}

void Start(KTrigger* trigger, int32_t nextStep, bool setKind)
{
    gDoorSequence.m_nNextStep = nextStep;
    gDoorSequence.m_nStep = K_DOOR_APPROACH_START;
    gDoorSequence.m_pOwner = trigger;
    if (KPerso* hero = Hero())
    {
        hero->mTriggerActionActive = true;
        if (setKind)
            hero->mContextAction = 2;
    }
}

bool Approach(KPerso* hero, KTrigger* trigger, KObject* object)
{
    KDoorSequence& s = gDoorSequence;
    switch (s.m_nStep)
    {
    case K_DOOR_APPROACH_START:
    {
        if (int result = KOpenMode("CINEMATIQUE"))
        {
            // Without the cinematic mode the player would drive the hero during the approach: no sequence.
            GELog("GEControllerInput::OpenMode failed for mode CINEMATIQUE");
            s.m_nStep = K_DOOR_IDLE;
            s.m_pOwner = nullptr;
            hero->mTriggerActionActive = false;
            hero->mContextAction = 0;
            (void)result;
            return true;
        }
        gKestraneApp->m_bCinematicMode = 1;
        // The mode is opened for the hero's action: the end of his door, trapdoor or chest state closes it
        // and clears the flag (and with it resets the door's sound for the next opening).
        gActionCinematic = true;
        hero->mContextObject = object;
        // A trigger without standing point (no "[DUMMY_NAME]") lets the hero turn where he stands.
        float standing[3];
        const float* point = trigger->m_pDummy != nullptr ? trigger->m_pDummy->m_Position : hero->m_Position;
        std::copy(point, point + 3, standing);
        float delta[3];
        for (int k = 0; k < 3; ++k)
        {
            s.m_ApproachStart[k] = hero->m_Position[k];
            delta[k] = standing[k] - hero->m_Position[k];
        }
        const float distance = Length(delta);
        for (int k = 0; k < 3; ++k)
            s.m_ApproachDirection[k] = distance > 0.0f ? delta[k] / distance : 0.0f;
        s.m_fApproachSpeed = distance * 0.008f;
        s.m_ApproachTimer.Start();
        float locket[3];
        LocketPosition(object, locket);
        GEVector3 toLock(locket[0] - standing[0], locket[1] - standing[1], locket[2] - standing[2]);
        const float lockDistance = std::sqrt(toLock.x * toLock.x + toLock.y * toLock.y + toLock.z * toLock.z);
        if (lockDistance > 0.0f)
            toLock = GEVector3(toLock.x / lockDistance, toLock.y / lockDistance, toLock.z / lockDistance);
        const GEVector3 facing(hero->m_FacingDirection[0], hero->m_FacingDirection[1], hero->m_FacingDirection[2]);
        hero->mYaw.SetTarget(hero->m_Angles[2] + facing.SignedAngle2D(toLock));
        s.m_nStep = K_DOOR_APPROACH;
        return true;
    }
    case K_DOOR_APPROACH:
    {
        const float t = std::min(s.m_ApproachTimer.GetElapsedNow(false) * 1000.0f, K_DOOR_APPROACH_MS);
        for (int k = 0; k < 3; ++k)
            hero->m_Position[k] = s.m_ApproachStart[k] + s.m_ApproachDirection[k] * s.m_fApproachSpeed * t;
        if (t >= K_DOOR_APPROACH_MS)
            s.m_nStep = K_DOOR_APPROACH_END;
        return true;
    }
    case K_DOOR_APPROACH_END:
        s.m_nStep = s.m_nNextStep;
        return true;
    default:
        return false;
    }
}

bool Pick(KPerso* hero, KTrigger* trigger, KObject* object, bool chest, int32_t* result)
{
    KDoorSequence& s = gDoorSequence;
    const char* callback = chest ? "CallbackTriggerOuvertureCoffre" : "CallbackOuverturePortePousse";
    *result = 0;
    switch (s.m_nStep)
    {
    case K_DOOR_PICK_START:
        for (int i = 0; i < KInterface::kPadlockCount; ++i)
            if (KObject* marker = Marker(i))
                if (marker->PutOnState("STA_WAIT") != 0)
                    GELog("KObject::PutOnState failed for object %s and state STA_WAIT", marker->GetLogName());
        if (int code = hero->SetDefaultState("PICK"))
        {
            GELog("%s : SetDefaultState failed for state PICK", callback);
            *result = Abort(hero, code);
            return true;
        }
        if (int code = hero->GoOnState("KNEEL", 50.0f))
        {
            *result = StateFailed(hero, code, "KNEEL");
            return true;
        }
        s.m_nStep = K_DOOR_MARKERS_PLACE;
        return true;
    case K_DOOR_MARKERS_PLACE:
    {
        const int n = trigger->m_Combination.GetCount();
        GEScene* scene = gKestraneApp->m_pMainScene;
        // The markers stand in the interface scene and are seen through its camera: they are placed on the
        // screen through that camera, not the level's (which looks at the hero from somewhere else).
        GEScene* overlay = gKestraneApp->m_pInterfaceScene;
        ZPX_NODE* node = overlay != nullptr ? overlay->GetEngineCamera() : nullptr;
        for (int i = 0; i < n && i < KInterface::kPadlockCount; ++i)
        {
            KObject* marker = Marker(i);
            if (marker == nullptr)
                continue;
            GEVector3 target, origin;
            GEScreenToWorld(&target, -static_cast<float>(n - 1) * 0.25f + 0.5f * static_cast<float>(i), -0.2f, 300.0f,
                            node);
            GEScreenToWorld(&origin, 0.0f, 0.0f, 1500.0f, node);
            const float o[3] = {origin.x, origin.y, origin.z};
            std::copy(o, o + 3, marker->m_Position);
            std::copy(o, o + 3, marker->m_PrevPosition);
            marker->m_Angles[2] = kPi;
            marker->UpdateMatrix();
            marker->Hide(0);
            const float d[3] = {target.x - origin.x, target.y - origin.y, target.z - origin.z};
            const float distance = Length(d);
            for (int k = 0; k < 3; ++k)
                marker->m_FacingDirection[k] = distance > 0.0f ? d[k] / distance : 0.0f;
            s.m_MarkerSpeed[i] = 2.0f * distance * 0.01f;
            s.m_MarkerTarget[i][0] = target.x;
            s.m_MarkerTarget[i][1] = target.y;
            s.m_MarkerTarget[i][2] = target.z;
        }
        if (scene != nullptr)
            (void)scene->Update();
        if (overlay != nullptr)
            (void)overlay->Update();
        s.m_MarkerTimer.Start();
        s.m_nStep = K_DOOR_MARKERS_FLY;
        return true;
    }
    case K_DOOR_MARKERS_FLY:
    {
        const bool landed = s.m_MarkerTimer.GetElapsedNow(false) >= K_MARKER_FLIGHT_S;
        for (int i = 0; i < KInterface::kPadlockCount; ++i)
        {
            KObject* marker = Marker(i);
            if (marker == nullptr || marker->m_bHidden != 0)
                continue;
            if (!landed)
                marker->MoveAlongDirection(s.m_MarkerSpeed[i]);
            else
                std::copy(s.m_MarkerTarget[i], s.m_MarkerTarget[i] + 3, marker->m_Position);
        }
        if (landed)
        {
            trigger->m_pCombinationCursor = trigger->m_Combination.GetHead();
            trigger->m_nCombinationProgress = 0;
            s.m_nStep = K_DOOR_PICKING;
        }
        return true;
    }
    case K_DOOR_PICKING:
    {
        if (SkillClicked())
            s.m_nStep = K_DOOR_PICK_GIVE_UP;
        GEPad* pad = KHeroPad();
        if (trigger->m_Combination.GetCount() == 0)
            hero->mLockPicked = true;
        else
        {
            if (trigger->m_pCombinationCursor == nullptr)
                trigger->m_pCombinationCursor = trigger->m_Combination.GetHead();
            const int32_t step = CombinationStep(trigger->m_pCombinationCursor);
            int32_t test = pad != nullptr ? pad->TestSequence(step) : K_STEP_NONE;
            if (test == K_STEP_NONE)
                test = PorteTestKeyboardStep(step);
            s.m_nLastTest = test;
            if (test == K_STEP_RIGHT)
            {
                if (pad != nullptr)
                    pad->ClearGesture(step);
                trigger->m_pCombinationCursor = trigger->m_pCombinationCursor->next;
                ++trigger->m_nCombinationProgress;
                RestartSound(0);
                if (trigger->m_pCombinationCursor == nullptr)
                {
                    hero->mLockPicked = true;
                    trigger->m_pCombinationCursor = trigger->m_Combination.GetHead();
                }
            }
            else if (test == K_STEP_WRONG)
            {
                for (int i = 1; i <= 4; ++i)
                    if (GESound* sound = LockSound(i))
                        sound->Play();
                trigger->m_pCombinationCursor = trigger->m_Combination.GetHead();
                trigger->m_nCombinationProgress = 0;
                hero->ClearOrders();
                hero->AddOrder("DEPITE", 1);
                if (pad != nullptr)
                    pad->ResetButtons();
                GEKeyboardManager::Reset();
            }
            if (test != K_STEP_RIGHT && pad != nullptr)
            {
                bool gesture = false;
                for (int g = 0; g < 4; ++g)
                    gesture = gesture || pad->TestSequence(g) == K_STEP_RIGHT;
                GESound* picking = LockSound(6);
                if (gesture && picking != nullptr && !picking->IsPlaying())
                    RestartSound(6);
            }
        }
        OrderMarkers(trigger->m_nCombinationProgress);
        if (hero->mLockPicked)
        {
            if (GESound* opened = LockSound(5))
                opened->Play();
            s.m_MarkerTimer.Start(); // measures the wait for the last padlock
            s.m_nStep = K_DOOR_PICKED;
        }
        return true;
    }
    case K_DOOR_PICKED:
    {
        s.m_bLastPadlockOpen = false;
        const int32_t progress = trigger->m_nCombinationProgress;
        OrderMarkers(progress);
        // The last padlock opened must rest open; a lock without steps has none, a lock of more steps than
        // padlocks waits for the fourth, and a padlock that never rests open is waited for a limited time.
        KObject* last = progress >= 1 ? Marker(std::min(progress, int32_t(KInterface::kPadlockCount)) - 1) : nullptr;
        s.m_bLastPadlockOpen = last != nullptr && last->IsInState("WAIT_OUVERT");
        if (last == nullptr || s.m_bLastPadlockOpen || s.m_MarkerTimer.GetElapsedNow(false) >= K_PADLOCK_WAIT_LIMIT_S)
            s.m_nStep = K_DOOR_PICK_OPEN;
        return true;
    }
    case K_DOOR_PICK_OPEN:
        PutMarkersAway();
        if (hero->SetDefaultState("STA_WAIT") != 0)
            GELog("%s : SetDefaultState failed for state STA_WAIT", callback);
        object->SetUnlocked(true);
        KGameTrace::Event("lock-picked %s", object->GetLogName());
        object->KObject::m_bOpenedEvent = 1;
        hero->mLockPicked = false;
        if (chest)
        {
            hero->mContextObject = nullptr;
            if (int code = hero->GoOnState("KNEEL_UP", 50.0f))
            {
                GELog("Move : GoOnState failed for state KNEEL");
                *result = Abort(hero, code);
                return true;
            }
            if (!object->IsInState("OUVERT") && !object->IsUpToState("OUVERT"))
            {
                if (object->GoOnState("OUVERT", 50.0f) != 0)
                    GELog("GoOnState Failed for trappe %s with state %s", object->GetLogName(), "OUVERT");
                else
                    KGameTrace::Event("chest-open %s", object->GetLogName()); // the picked lock lifts the lid
            }
        }
        else
        {
            hero->mContextObject = object;
            const char* state = OpenState(trigger->m_nCode, false);
            if (state == nullptr)
                OpenWithoutHero(hero, object);
            else if (int code = hero->GoOnState(state, 50.0f))
            {
                *result = StateFailed(hero, code, "KNEEL");
                return true;
            }
            object->m_bPushed = 1;
            KGameTrace::Event("door-open %s", object->GetLogName());
        }
        s.m_nStep = K_DOOR_PICK_WAIT;
        return true;
    case K_DOOR_PICK_WAIT:
        WaitForDoor(hero);
        return true;
    case K_DOOR_PICK_GIVE_UP:
        PutMarkersAway();
        (void)hero->SetDefaultState("STA_WAIT");
        if (hero->GoOnState("KNEEL_UP", 50.0f) != 0)
            GELog("Move : GoOnState failed for state KNEEL_UP");
        hero->mContextObject = nullptr;
        s.m_nStep = K_DOOR_END;
        return true;
    default:
        return false;
    }
}

void End(KPerso* hero)
{
    KestraneApp& app = *gKestraneApp;
    if (app.m_bCinematicMode != 0 && KIsCurrentMode("CINEMATIQUE"))
    {
        ClearActionCinematic();
        (void)KCloseCurrentMode();
    }
    // The hero's door, trapdoor or chest state may have closed the mode already at the end of its action: the
    // flag goes all the same, or it would stay set (and be saved) with no cinematic mode open.
    app.m_bCinematicMode = 0;
    gDoorSequence.m_nStep = K_DOOR_IDLE;
    gDoorSequence.m_pOwner = nullptr;
    hero->mTriggerActionActive = false;
    hero->mContextAction = 0;
}

int32_t Leave(KPerso* hero, const char* callback, bool trapdoorRule)
{
    KestraneApp& app = *gKestraneApp;
    if (app.m_bCinematicMode != 0 && KIsCurrentMode("CINEMATIQUE") && gDoorSequence.m_nStep != K_DOOR_IDLE)
    {
        app.m_bCinematicMode = 0;
        ClearActionCinematic();
        (void)KCloseCurrentMode();
    }
    // Markers still flying or resting are put away with the sequence.
    if (gDoorSequence.m_nStep >= K_DOOR_PICK_START && gDoorSequence.m_nStep <= K_DOOR_PICK_GIVE_UP)
        PutMarkersAway();
    gDoorSequence.m_nStep = K_DOOR_IDLE;
    gDoorSequence.m_pOwner = nullptr;
    const bool normal = KIsCurrentMode("NORMAL");
    const char* state = nullptr;
    if (trapdoorRule)
        state = normal || hero->mDisguised ? "STA_WAIT" : (hero->mLanternCarried ? "STA_WAIT_LANTERNE" : nullptr);
    else if (!normal && !KIsCurrentMode("DEGUISEMENT") && !hero->mDisguised)
        state = hero->mLanternCarried ? "STA_WAIT_LANTERNE" : nullptr;
    else
        state = "STA_WAIT";
    hero->mContextObject = nullptr;
    hero->mTriggerActionActive = false;
    hero->mContextAction = 0;
    if (state != nullptr)
        if (int result = hero->SetDefaultState(state))
        {
            GELog("%s : SetDefaultState failed for state %s", callback, state);
            return result;
        }
    return 0;
}

bool ActionClicked()
{
    return KHeroControlClicked(K_CONTROL_ACTION_KICK_TALK);
}

bool SkillClicked()
{
    return KHeroControlClicked(K_CONTROL_SKILL_LOCKTARGET);
}

bool UsableMode(KPerso* hero)
{
    return KIsCurrentMode("NORMAL") || KIsCurrentMode("DEGUISEMENT") || hero->mDisguised;
}

bool Ready(KPerso* hero)
{
    return (hero->IsInState("STA_WAIT") || hero->IsInState("STA_RUN") || hero->IsInState("STA_WALK")) &&
           hero->m_pCurrentState == hero->m_pNextState;
}

void HelpLine(int line)
{
    if (gHeroLinks.showHelpLine != nullptr)
        gHeroLinks.showHelpLine(line, true);
}
} // namespace kdoor

int32_t PorteTestKeyboardStep(int32_t step)
{
    if (step >= 4 && step <= 7)
        step -= 4;
    if (step < 0 || step > 3)
        return K_STEP_NONE;
    // Step 0 left, 1 right, 2 up (forward), 3 down (backward). Every key is asked: asking arms its click.
    static const KHeroControl kKeys[4] = {K_CONTROL_LEFT, K_CONTROL_RIGHT, K_CONTROL_FORWARD, K_CONTROL_BACKWARD};
    bool clicked[4];
    for (int i = 0; i < 4; ++i)
        clicked[i] = KHeroKeyClicked(kKeys[i]);
    bool other = false;
    for (int i = 0; i < 4; ++i)
        other = other || (i != step && clicked[i]);
    if (other)
        return K_STEP_WRONG;
    return clicked[step] ? K_STEP_RIGHT : K_STEP_NONE;
}

int32_t PorteCancelOnHit()
{
    KPerso* hero = kdoor::Hero();
    if (hero == nullptr || !KIsCurrentMode("CINEMATIQUE"))
        return 0;
    auto hit = [](const GEAutomateState* state)
    { return state != nullptr && state->m_pName != nullptr && std::strstr(state->m_pName, "PAF") != nullptr; };
    if (!hit(hero->m_pNextState) && !hit(hero->m_pCurrentState))
        return 0;
    PutMarkersAway();
    if (int result = hero->SetDefaultState("STA_WAIT"))
    {
        GELog("CallbackOuverturePortePousse : SetDefaultState failed for state STA_WAIT");
        return result;
    }
    hero->mContextObject = nullptr;
    gKestraneApp->m_bCinematicMode = 0;
    kdoor::ClearActionCinematic();
    (void)KCloseCurrentMode();
    gDoorSequence.m_nStep = K_DOOR_IDLE;
    gDoorSequence.m_pOwner = nullptr;
    hero->mTriggerActionActive = false;
    return 0;
}

int32_t CallbackOuverturePortePousse(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerPorteData*>(data);
    KPerso* hero = kdoor::Hero();
    if (record == nullptr || watch == nullptr || hero == nullptr || watch->m_pPerso != hero)
        return 0;
    auto* trigger = dynamic_cast<KTrigger*>(record->m_pTrigger);
    auto* door = static_cast<KObject*>(GEMultiListGetFirst(record->m_Doors));
    if (trigger == nullptr || door == nullptr)
        return 0;
    const bool inside = watch->m_bInsideNow != 0;
    if (inside)
    {
        if (int32_t result = PorteCancelOnHit())
            return result;
        hero->mCurrentTrigger = trigger;
    }
    // Leaving clears only this volume as the current one: a door volume the hero leaves while he stands in
    // another's (volumes that meet, or the next door's entered first) would otherwise take away the trigger
    // that the key from the inventory is used on.
    else if (hero->mCurrentTrigger == trigger)
        hero->mCurrentTrigger = nullptr;

    const int32_t code = trigger->m_nCode;
    const int32_t key = record->m_nKeyIdentifier;
    const bool unlocked = door->IsUnlocked();
    if (code == K_TRIGGER_FORCE_DOOR)
        kdoor::HelpLine(2);
    else if (code == K_TRIGGER_PUSH_PICK_DOOR || code == K_TRIGGER_PULL_PICK_DOOR)
    {
        if (!unlocked)
        {
            if (key >= 1)
                kdoor::HelpLine(13);
            else if (!hero->IsInState("PICK"))
                kdoor::HelpLine(1);
        }
        else if (door->IsInState("FERME") && !KIsCurrentMode("CINEMATIQUE"))
            kdoor::HelpLine(0);
    }

    // Another volume's sequence is neither driven nor ended from here.
    if (!kdoor::Owns(trigger))
        return 0;
    if (!inside && hero->mTriggerActionActive)
        return kdoor::Leave(hero, "CallbackOuverturePortePousse", false);

    const float angle = kdoor::LockAngle(hero, door);
    KDoorSequence& s = gDoorSequence;
    if (kdoor::Approach(hero, trigger, door))
        return 0;
    int32_t result = 0;
    if (kdoor::Pick(hero, trigger, door, false, &result))
        return result;
    switch (s.m_nStep)
    {
    case K_DOOR_IDLE:
    {
        if (gKDoorsLockedInFight() != 0 && gHeroLinks.fightersCount != nullptr && gHeroLinks.fightersCount() > 0)
            return 0;
        if (std::fabs(angle) > hero->mReachAngle || hero->mContextObject != nullptr || !kdoor::Ready(hero))
            return 0;
        const bool usable = kdoor::UsableMode(hero);
        if (usable && hero->mLocketUsed)
        {
            kdoor::Start(trigger, K_DOOR_KEY, true);
            return 0;
        }
        if (!usable)
            hero->mLocketUsed = false;
        const bool pickable = code == K_TRIGGER_PUSH_PICK_DOOR || code == K_TRIGGER_PULL_PICK_DOOR;
        if (usable && kdoor::SkillClicked() && pickable && door->IsInState("FERME") &&
            hero->mCurrentStealTool != nullptr && hero->mCurrentStealTool->m_nIdentifier == K_LOCK_PICK_TOOL &&
            !unlocked)
        {
            kdoor::Start(trigger, K_DOOR_PICK_START, true);
            return 0;
        }
        if (!usable && !hero->mLanternCarried)
            return 0;
        if (door->IsInState("FERME") && unlocked)
        {
            kdoor::HelpLine(0);
            if (kdoor::ActionClicked())
                kdoor::Start(trigger, K_DOOR_OPEN, true);
        }
        return 0;
    }
    case K_DOOR_KEY:
    {
        const char* state = OpenState(code, false);
        if (state == nullptr)
            OpenWithoutHero(hero, door);
        else if (int code2 = hero->GoOnState(state, 50.0f))
            return StateFailed(hero, code2, "KNEEL");
        door->m_bPushed = 1;
        door->SetUnlocked(true);
        if (KObject* item = hero->mCurrentObject)
        {
            (void)hero->RemoveInventory(item);
            hero->SetCurrentObject(nullptr);
        }
        hero->mLocketUsed = false;
        s.m_nStep = K_DOOR_OPEN_WAIT;
        return 0;
    }
    case K_DOOR_OPEN:
    {
        const char* state = OpenState(code, hero->mLanternCarried);
        if (state == nullptr)
            OpenWithoutHero(hero, door);
        else if (int code2 = hero->GoOnState(state, 50.0f))
            return StateFailed(hero, code2, "KNEEL");
        door->m_bPushed = 1;
        KGameTrace::Event("door-open %s", door->GetLogName());
        s.m_nStep = K_DOOR_OPEN_WAIT;
        return 0;
    }
    case K_DOOR_OPEN_WAIT:
        WaitForDoor(hero);
        return 0;
    case K_DOOR_END:
        kdoor::End(hero);
        return 0;
    default:
        return 0;
    }
}

int CallbackDamageForcePorte(GEDamageSphere* sphere)
{
    auto* taking = dynamic_cast<GEDamageTakingSphere*>(sphere);
    if (taking == nullptr || taking->m_pPendingSphere == nullptr)
        return 0;
    auto* door = dynamic_cast<KObject*>(taking->m_pActor);
    auto* attacker = dynamic_cast<KPerso*>(taking->m_pPendingSphere->m_pActor);
    if (door == nullptr || attacker == nullptr)
        return 0;
    // Only the axe forces a door, never a kick, and only a blow landing after the door's last shake ended.
    if (attacker->mCurrentWeapon == nullptr || attacker->mCurrentWeapon->m_nIdentifier != K_DOOR_AXE)
        return 0;
    const GEAutomateState* attack = attacker->m_pCurrentState;
    if (attack != nullptr && attack->m_pName != nullptr && std::strstr(attack->m_pName, "KICK") != nullptr)
        return 0;
    const GEAutomateState* state = door->m_pCurrentState;
    if (state == nullptr || state != door->m_pNextState)
        return 0;
    const int index = state->m_nAnimationIndex;
    if (door->GetAnimationTime(index) < static_cast<float>(door->GetAnimationLength(index)))
        return 0;
    static const char* const kSteps[][2] = {{"STA_FERME", "STA_DEFONCE_UN"},
                                            {"STA_DEFONCE_UN", "STA_DEFONCE_DEUX"},
                                            {"STA_DEFONCE_DEUX", "STA_DEFONCE_TROIS"}};
    for (int i = 0; i < 3; ++i)
    {
        if (!door->IsInState(kSteps[i][0]))
            continue;
        if (int result = door->GoOnState(kSteps[i][1], 50.0f))
        {
            GELog("GEActor::GoOnState failed for state %s", kSteps[i][1]);
            return result;
        }
        if (i == 2)
        {
            GERemoveDynamicFromAllActors(door); // the broken door no longer blocks
            BrokenDoors().insert(door);
        }
        return 0;
    }
    return 0;
}
