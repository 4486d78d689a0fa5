// The simple trigger callbacks: camera changes, music, switching other triggers, footstep grounds and level
// changes. Each is called by the engine trigger with (data record, watch record) and returns 0.
#include "Foundation/GEApplication.h"
#include "Media/GEFade.h"
#include "Media/GEMusic.h"
#include "Media/GESound.h"
#include "World/GEActor.h"
#include "World/GEColliderList.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"

#include <cstring>

namespace
{
char* CopyText(const char* text)
{
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}
} // namespace

int32_t CallbackTriggerChangeCamera(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerChangeCameraData*>(data);
    if (record == nullptr || watch == nullptr)
        return 0;
    KestraneApp& app = *gKestraneApp;
    if (watch->m_bInsideNow)
    {
        if (record->m_nState == 0)
        {
            app.m_bCameraEntered = 1;
            app.m_bCameraInside = 1;
            app.m_pCameraRecord = record;
            record->m_nState = 1;
        }
        else if (record->m_nState == 1)
            app.m_bCameraInside = 1;
    }
    else
    {
        app.m_bCameraLeft = 1;
        record->m_nState = 0;
    }
    return 0;
}

int32_t CallbackTriggerMusic(void* data, GETriggerWatch*)
{
    auto* record = static_cast<KTriggerMusicData*>(data);
    if (record == nullptr || record->m_pMusic == nullptr || record->m_pMusic->IsPlaying())
        return 0;
    if (GESoundManager != nullptr)
    {
        if (GESoundManager->currentMusic != nullptr && GESoundManager->currentMusic != record->m_pMusic)
            GESoundManager->currentMusic->Stop(true);
        GESoundManager->currentMusic = record->m_pMusic;
    }
    record->m_pMusic->Play();
    return 0;
}

int32_t CallbackTriggerStopMusic(void*, GETriggerWatch*)
{
    if (GESoundManager != nullptr && GESoundManager->currentMusic != nullptr &&
        GESoundManager->currentMusic->IsPlaying())
        GESoundManager->currentMusic->Stop(true);
    return 0;
}

int32_t CallbackTriggerActivate(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerActivateData*>(data);
    if (record == nullptr || watch == nullptr || record->m_pTarget == nullptr)
        return 0;
    // Watch state 0: the actor is entering; otherwise he is leaving.
    record->m_pTarget->SetActive(watch->m_bState == 0 ? record->m_bActivate : !record->m_bActivate);
    return 0;
}

int32_t CallbackTriggerFootStepsSound(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerFootStepsData*>(data);
    if (record != nullptr && watch != nullptr && watch->m_pPerso != nullptr)
        watch->m_pPerso->m_nMaterialCode = record->m_nGround;
    return 0;
}

int32_t CallbackTriggerLoadLevel(void* data, GETriggerWatch*)
{
    auto* record = static_cast<KTriggerLoadLevelData*>(data);
    if (record == nullptr)
        return 0;
    KestraneApp& app = *gKestraneApp;
    switch (record->m_nState)
    {
    case 0:
        app.m_bKeepInventory = 1;
        if (record->m_pArrival != nullptr)
        {
            delete[] app.m_pArrivalDummy;
            app.m_pArrivalDummy = CopyText(record->m_pArrival);
        }
        GEStartFade(0);
        record->m_nState = 1;
        break;
    case 1:
        if (!GEIsFading())
            record->m_nState = 2;
        break;
    case 2:
        delete[] app.m_levelName;
        app.m_levelName = CopyText(record->m_pLevel != nullptr ? record->m_pLevel : "");
        if (app.m_pHero != nullptr)
        {
            delete app.m_pCarriedLife;
            app.m_pCarriedLife = new int32_t(app.m_pHero->mLife);
        }
        app.RequestReinitialize(1);
        record->m_nState = 3;
        break;
    default:
        break;
    }
    return 0;
}

int32_t CallbackTriggerPassageBaisse(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerPassageBaisseData*>(data);
    if (record == nullptr || watch == nullptr)
        return 0;
    KestraneApp& app = *gKestraneApp;
    if (!watch->m_bInsideNow)
    {
        app.m_bStandUpAllowed = 1;
        return 0;
    }
    app.m_bStandUpAllowed = 0;
    GEActor* hero = record->m_pHero;
    if (hero == nullptr || record->m_pObject == nullptr || hero->m_pColliders == nullptr)
        return 0;
    // In the passage's state the hero goes through the blocking object; out of it the object blocks him.
    const bool inState = record->m_pState != nullptr && hero->IsInState(record->m_pState);
    if (inState && record->m_bBlocking)
    {
        (void)hero->m_pColliders->RemoveDynamic(record->m_pObject);
        record->m_bBlocking = false;
    }
    else if (!inState && !record->m_bBlocking)
    {
        (void)hero->m_pColliders->AddDynamic(record->m_pObject, nullptr);
        record->m_bBlocking = true;
    }
    return 0;
}
