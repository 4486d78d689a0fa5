// Hazard trigger callbacks: death volumes and the ignition trap.
#include "Foundation/GELog.h"
#include "World/GEControllerSound.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"

namespace
{
bool InOrHeadingTo(const KPerso* hero, const char* state)
{
    return hero->IsInState(state) || hero->IsUpToState(state);
}

int PushCinematic()
{
    if (int result = KOpenMode("CINEMATIQUE"))
    {
        GELog("GEControllerInput::OpenMode failed for mode CINEMATIQUE");
        return result;
    }
    gKestraneApp->m_bCinematicMode = 1;
    return 0;
}

/// A death state the hero cannot take: the cinematic mode pushed for it is closed again, so that the
/// player keeps control instead of waiting for a death that never comes.
int GiveControlBack(int result)
{
    (void)KCloseMode("CINEMATIQUE");
    gKestraneApp->m_bCinematicMode = 0;
    return result;
}

/// Death identifiers 2 and 3: the default state is set before the state change.
int DieCrushedOrSick(KPerso* hero, GETriggerWatch* watch, const char* state)
{
    hero->ClearOrders();
    if (int result = hero->SetDefaultState(state))
    {
        GELog("CallbackTriggerMort : SetDefaultState failed for state %s", state);
        return GiveControlBack(result);
    }
    if (int result = hero->GoOnState(state, 50.0f))
    {
        GELog("CallbackTriggerMort : GoOnState failed for state %s", state);
        return GiveControlBack(result);
    }
    watch->m_bActive = 0;
    return 0;
}
} // namespace

int32_t CallbackTriggerMort(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerMortData*>(data);
    KPerso* hero = gKestraneApp->m_pHero;
    if (record == nullptr || watch == nullptr || hero == nullptr)
        return 0;
    const int32_t id = record->m_nIdentifier;
    if (id >= 1 && id <= 3)
    {
        static const char* const kStates[] = {"STA_DEAD", "STA_MORT_EBOULEMENT", "STA_MORT_PESTE"};
        const char* state = kStates[id - 1];
        // The hero already heading to his death keeps the one cinematic mode pushed for it.
        if (InOrHeadingTo(hero, state))
            return 0;
        if (int result = PushCinematic())
            return result;
        hero->mDead = true;
        if (id != 1)
            return DieCrushedOrSick(hero, watch, state);
        hero->ClearOrders();
        if (int result = hero->GoOnState(state, 50.0f))
        {
            GELog("KPerso::GoOnState failed for state STA_DEAD");
            return GiveControlBack(result);
        }
        if (int result = hero->SetDefaultState(state))
        {
            GELog("KPerso::SetDefaultState failed for state STA_DEAD");
            return GiveControlBack(result);
        }
        watch->m_bActive = 0;
        return 0;
    }
    if (id == 4)
    {
        if (InOrHeadingTo(hero, "STA_MORT_CHUTE") || hero->mFallingDeath)
            return 0;
        if (int result = PushCinematic())
            return result;
        hero->mDead = true;
        hero->m_bGravityOff = 1;
        hero->m_bFalling = 0;
        hero->ClearOrders();
        if (int result = hero->SetDefaultState("STA_MORT_CHUTE"))
        {
            GELog("CallbackTriggerMort : SetDefaultState failed for state STA_MORT_CHUTE");
            hero->mDead = false;
            hero->m_bGravityOff = 0;
            return GiveControlBack(result);
        }
        (void)hero->GoOnState("STA_MORT_CHUTE", 50.0f);
        hero->mFallingDeath = true;
        watch->m_bActive = 0;
    }
    return 0;
}

int32_t CallbackTriggerPiege(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerPiegeData*>(data);
    if (record == nullptr || watch == nullptr)
        return 0;
    if (watch->m_bState == 0)
    {
        // First frame inside.
        record->m_Timer.Start();
        if (record->m_pPack != nullptr)
            record->m_pPack->Play(true);
        return 0;
    }
    if (record->m_Timer.GetElapsedNow(false) * 1000.0f <= static_cast<float>(record->m_nIgnitionTime))
        return 0;
    if (record->m_pObject != nullptr)
        record->m_pObject->AddOrder("IGNITION", 1);
    KPerso* hero = gKestraneApp->m_pHero;
    if (watch->m_bInsideNow && hero != nullptr)
        hero->mLife -= record->m_nDamages; // every frame the hero stays in the fire
    return 0;
}
