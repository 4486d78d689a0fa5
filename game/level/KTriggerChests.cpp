// The trapdoor and chest triggers' callbacks: the door sequence of KTriggerDoors.cpp with the trapdoor's and
// the chest's own starts and opening states (the objects' "FERME" and "OUVERT" state callbacks, which give the
// object inside its pick-up mode once the lid is open and take it away while it is closed, are the hero's door
// callbacks, KHeroActions.h).
#include "Foundation/GELog.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "level/KTriggerDoors.h"

#include <cmath>

namespace
{
struct TrappeCall
{
    KPerso* hero = nullptr;
    KTrigger* trigger = nullptr;
    KObject* object = nullptr;
};

/// The shared beginning: hit test, current trigger, ownership and leaving. True when the callback goes on
/// to its steps; *result is what it returns otherwise.
/// trapdoorRule: the trapdoor's choice of the default state on leaving (the chest leaves as a door does).
bool Begin(void* data, GETriggerWatch* watch, const char* callback, bool trapdoorRule, TrappeCall& call,
           int32_t* result)
{
    *result = 0;
    auto* record = static_cast<KTriggerTrappeData*>(data);
    call.hero = kdoor::Hero();
    if (record == nullptr || watch == nullptr || call.hero == nullptr || watch->m_pPerso != call.hero)
        return false;
    call.trigger = dynamic_cast<KTrigger*>(record->m_pTrigger);
    call.object = static_cast<KObject*>(GEMultiListGetFirst(record->m_Objects));
    if (call.trigger == nullptr || call.object == nullptr)
        return false;
    if (watch->m_bInsideNow != 0)
    {
        if ((*result = PorteCancelOnHit()) != 0)
            return false;
        call.hero->mCurrentTrigger = call.trigger;
    }
    else if (call.hero->mCurrentTrigger == call.trigger) // only this volume, as for the doors
        call.hero->mCurrentTrigger = nullptr;
    if (!kdoor::Owns(call.trigger))
        return false;
    if (watch->m_bInsideNow == 0 && call.hero->mTriggerActionActive)
    {
        *result = kdoor::Leave(call.hero, callback, trapdoorRule);
        return false;
    }
    return true;
}

/// Plays the hero's opening state; a state he cannot take ends the sequence with the control given back.
int32_t OpenLid(KPerso* hero, const char* state, bool report)
{
    if (int result = hero->GoOnState(state, 50.0f))
    {
        if (report)
            GELog("Move : GoOnState failed for state KNEEL");
        hero->mContextObject = nullptr;
        kdoor::End(hero);
        return report ? result : 0;
    }
    gDoorSequence.m_nStep = K_DOOR_OPEN_WAIT;
    return 0;
}

/// Steps 310 and 1000.
void Finish(KPerso* hero)
{
    if (gDoorSequence.m_nStep == K_DOOR_OPEN_WAIT)
    {
        if (hero->mContextObject != nullptr && !hero->IsInState("STA_TRAPPE") && !hero->IsUpToState("STA_TRAPPE") &&
            !hero->IsInState("STA_COFFRE_OUVERTURE") && !hero->IsUpToState("STA_COFFRE_OUVERTURE"))
            hero->mContextObject = nullptr; // nothing else would let go of the lid
        if (hero->mContextObject == nullptr)
            gDoorSequence.m_nStep = K_DOOR_END;
    }
    else if (gDoorSequence.m_nStep == K_DOOR_END)
        kdoor::End(hero);
}
} // namespace

int32_t CallbackOuvertureTrappe(void* data, GETriggerWatch* watch)
{
    TrappeCall call;
    int32_t result = 0;
    if (!Begin(data, watch, "CallbackOuvertureTrappe", true, call, &result))
        return result;
    KPerso* hero = call.hero;
    KObject* trapdoor = call.object;
    const float angle = kdoor::LockAngle(hero, trapdoor);
    if (kdoor::Approach(hero, call.trigger, trapdoor))
        return 0;
    switch (gDoorSequence.m_nStep)
    {
    case K_DOOR_IDLE:
    {
        if (std::fabs(angle) > hero->mReachAngle || hero->mContextObject != nullptr ||
            !(KIsCurrentMode("NORMAL") || hero->mDisguised))
            return 0;
        const bool closed = trapdoor->IsInState("FERME") && trapdoor->IsUnlocked();
        if (closed)
            kdoor::HelpLine(0);
        if (kdoor::Ready(hero) && kdoor::ActionClicked() && closed)
            kdoor::Start(call.trigger, K_DOOR_OPEN, true);
        return 0;
    }
    case K_DOOR_OPEN:
        return OpenLid(hero, "STA_TRAPPE", false);
    default:
        Finish(hero);
        return 0;
    }
}

int32_t CallbackTriggerOuvertureCoffre(void* data, GETriggerWatch* watch)
{
    TrappeCall call;
    int32_t result = 0;
    if (!Begin(data, watch, "CallbackTriggerOuvertureCoffre", false, call, &result))
        return result;
    KPerso* hero = call.hero;
    KObject* chest = call.object;
    const float angle = kdoor::LockAngle(hero, chest);
    if (kdoor::Approach(hero, call.trigger, chest))
        return 0;
    if (kdoor::Pick(hero, call.trigger, chest, true, &result))
        return result;
    switch (gDoorSequence.m_nStep)
    {
    case K_DOOR_IDLE:
    {
        if (std::fabs(angle) > hero->mReachAngle || hero->mContextObject != nullptr ||
            !(KIsCurrentMode("NORMAL") || hero->mDisguised) || !kdoor::Ready(hero))
            return 0;
        const bool closed = chest->IsInState("FERME");
        const bool unlocked = chest->IsUnlocked();
        if (closed && !unlocked && hero->mCurrentStealTool != nullptr &&
            hero->mCurrentStealTool->m_nIdentifier == K_LOCK_PICK_TOOL && kdoor::SkillClicked())
        {
            kdoor::Start(call.trigger, K_DOOR_PICK_START, true);
            return 0;
        }
        if (closed)
            kdoor::HelpLine(unlocked ? 0 : 1);
        if (kdoor::ActionClicked() && closed && unlocked)
            kdoor::Start(call.trigger, K_DOOR_OPEN, false);
        return 0;
    }
    case K_DOOR_OPEN:
        return OpenLid(hero, "STA_COFFRE_OUVERTURE", true);
    default:
        Finish(hero);
        return 0;
    }
}
