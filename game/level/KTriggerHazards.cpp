// Hazard trigger callbacks: death volumes and the ignition trap.
#include "Foundation/GELog.h"
#include "Media/GENodeWrapper.h"
#include "World/GEColliderList.h"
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

int32_t CallbackTriggerDalleActivation(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerDalleData*>(data);
    if (record == nullptr || watch == nullptr)
        return 0;
    GEMultiListNode* first = record->m_Objects.GetHead();
    auto* tile = first != nullptr ? static_cast<KObject*>(first->data) : nullptr;
    KPerso* hero = gKestraneApp->m_pHero;
    switch (record->m_nPhase)
    {
    case 0:
        record->m_Timers[0].Start();
        record->m_Timers[1].Start();
        if (tile != nullptr && tile->GetTopNode() != nullptr)
            (void)GENodeWrapper(tile->GetTopNode()).ClearFlags(0x10);
        if (record->m_bSound)
        {
            // A sounding tile starts its listed tiles at once and silently; those start no further tile.
            for (GEMultiListNode* node = record->m_TriggerNames.GetHead(); node != nullptr; node = node->next)
            {
                KTrigger* other = KFindTrigger(static_cast<const char*>(node->data));
                if (other == nullptr || other->m_nCode != K_TRIGGER_DALLE_CODE)
                    continue;
                auto* otherRecord = static_cast<KTriggerDalleData*>(other->GetData());
                if (otherRecord == nullptr || otherRecord->m_nPhase >= 10)
                    continue;
                otherRecord->m_nPhase = 10;
                otherRecord->m_fFirstTiming = 0.0f;
                otherRecord->m_bSound = false;
                if (GEMultiListNode* w = other->m_Watches.GetHead(); w != nullptr && w->data != nullptr)
                    static_cast<GETriggerWatch*>(w->data)->m_bState = 1;
            }
        }
        if (record->m_bPreAnimation && tile != nullptr)
            (void)tile->GoOnState("STA_PRE_ANIMATION", 50.0f);
        record->m_nPhase = 10;
        break;
    case 10:
        if (record->m_Timers[0].GetElapsedNow(false) > record->m_fFirstTiming)
        {
            if (tile != nullptr)
                (void)tile->GoOnState("STA_POST_ANIMATION", 50.0f);
            record->m_nPhase = 20;
        }
        break;
    case 20:
        if (record->m_pTriggerName != nullptr)
        {
            KTrigger* target = KFindTrigger(record->m_pTriggerName);
            if (record->m_Timers[1].GetElapsedNow(false) <= record->m_fSecondTiming || target == nullptr)
                return 0;
            target->SetActive(true);
            if (tile != nullptr)
                GERemoveDynamicFromAllActors(tile);
            if (!watch->m_bInsideNow)
                record->m_bLeft = true;
            if (record->m_bLeft && !record->m_bActifMort)
                target->SetActive(false);
        }
        if (watch->m_bInsideNow && hero != nullptr)
        {
            hero->mLife += static_cast<int32_t>(static_cast<float>(hero->mLifeMax) * record->m_fDamage * -0.01f);
            record->m_nPhase = 30;
        }
        break;
    case 30:
        if (!watch->m_bInsideNow)
            record->m_nPhase = 20;
        break;
    default:
        break;
    }
    return 0;
}
