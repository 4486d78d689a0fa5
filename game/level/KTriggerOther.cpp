// The other trigger callbacks: camera changes, music, portals, using an item on a spot, switching other
// triggers, level changes, detecting the action key, footstep grounds, crouch passages and switching lights
// off. Each is called by the engine trigger with (data record, watch record) and returns 0.
#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GEFade.h"
#include "Media/GEMusic.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GEActor.h"
#include "World/GECamera.h"
#include "World/GEColliderList.h"
#include "World/GEControllerSound.h"
#include "World/GEDummy.h"
#include "app/KGameSounds.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerCallbacks.h"
#include "level/KTriggerDoors.h"
#include "zpx/node.h"

#include <cmath>
#include <cstring>
#include <strings.h>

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
    // On the level's first frame, and the frame after it in which a load enters the room's trigger, the camera
    // jumps to its place instead of blending there.
    if ((GEFirstFrame != 0 || app.m_nCameraPlacingPasses > 0) && record->m_pCamera != nullptr)
        record->m_pCamera->m_bReset = 1;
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
    if (GESoundManager == nullptr || GESoundManager->currentMusic == nullptr)
        return 0;
    if (GESoundManager->currentMusic->IsPlaying())
        GESoundManager->currentMusic->Stop(true);
    // The stopped music is no longer the level's current music. Left current, the start of the next frame,
    // which plays the current music again whenever it is silent and the combat music is not playing, brought it
    // straight back: the trigger never silenced anything. A later music trigger makes its own music current.
    GESoundManager->currentMusic = nullptr;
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
    record->m_bCalled = 1;
    KestraneApp& app = *gKestraneApp;
    switch (record->m_nState)
    {
    case 0:
        KGameTrace::Event("level-end %s", record->m_pLevel != nullptr ? record->m_pLevel : "-");
        app.m_bKeepInventory = 1;
        if (record->m_pArrival != nullptr)
        {
            delete[] app.m_pArrivalDummy;
            app.m_pArrivalDummy = CopyText(record->m_pArrival);
        }
        // A screen already held black stays so: starting the fade again would only replay it from the picture.
        if (!GEIsFadeHoldingColor())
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

void KFinishLevelEnds()
{
    // The level end's steps run only while the hero stands in the volume; a hero who runs on during the fade
    // to black (an arrow still held) left the level ending half-way, the screen black and the game stuck. Once
    // begun, it now goes on wherever he is.
    for (GEMultiListNode* node = GETriggerRegistry.list.GetHead(); node != nullptr; node = node->next)
    {
        auto* trigger = dynamic_cast<KTrigger*>(static_cast<GENamedObject*>(node->data));
        auto* record = trigger != nullptr ? dynamic_cast<KTriggerLoadLevelData*>(trigger->GetData()) : nullptr;
        if (record == nullptr)
            continue;
        if (record->m_bCalled == 0 && trigger->m_bEnabled == 1 && (record->m_nState == 1 || record->m_nState == 2))
            (void)CallbackTriggerLoadLevel(record, nullptr); // always 0
        record->m_bCalled = 0;
    }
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

// Portals ---------------------------------------------------------------------------------------------------

int32_t gPortalStep = 0;

namespace
{
/// The destination portal of a record: the trigger "sector_" + the destination actor's name.
KTrigger* DestinationPortal(const KTriggerPortalData* record)
{
    if (record->m_pDestination == nullptr || record->m_pDestination->GetName() == nullptr)
        return nullptr;
    const std::string name = std::string("sector_") + record->m_pDestination->GetName();
    KTrigger* trigger = KFindTrigger(name.c_str());
    return trigger != nullptr && dynamic_cast<KTriggerPortalData*>(trigger->GetData()) != nullptr ? trigger : nullptr;
}

KTriggerPortalData* PortalRecord(KTrigger* trigger)
{
    return trigger != nullptr ? dynamic_cast<KTriggerPortalData*>(trigger->GetData()) : nullptr;
}

void PutAt(GEActor* actor, const float position[3])
{
    for (int k = 0; k < 3; ++k)
        actor->m_Position[k] = actor->m_PrevPosition[k] = actor->m_LastValidPosition[k] = position[k];
}

bool Holds(const KTrigger* trigger, const GEActor* actor)
{
    if (trigger->m_pVolume == nullptr)
        return false;
    const ZPX_VECTOR point(actor->m_Position[0], actor->m_Position[1], actor->m_Position[2], 1.0f);
    return trigger->m_pVolume->Is_Point_Inside(&point) == 1;
}
} // namespace

int32_t CallbackTriggerPortal(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerPortalData*>(data);
    if (record == nullptr || watch == nullptr || watch->m_pPerso == nullptr)
        return 0;
    GEActor* perso = watch->m_pPerso;
    KPerso* hero = gKestraneApp->m_pHero;
    if (watch->m_bInsideNow == 0)
    {
        record->m_bBusy = 0;
        return 0;
    }
    if (perso != hero)
    {
        // Another character crosses at once; the arrival portal ignores him until he has left it.
        if (record->m_bBusy == 0 && record->m_pDestination != nullptr)
        {
            if (KTriggerPortalData* arrival = PortalRecord(DestinationPortal(record)))
                arrival->m_bBusy = 1;
            PutAt(perso, record->m_pDestination->m_Position);
        }
        return 0;
    }
    if (record->m_bBusy == 0)
    {
        switch (gPortalStep)
        {
        case 0:
        {
            // A portal leading nowhere would leave the hero in the black screen for good: it does not start.
            KTriggerPortalData* arrival = PortalRecord(DestinationPortal(record));
            if (arrival == nullptr)
            {
                GELog("CallbackTriggerPortal : no destination portal sector_%s",
                      record->m_pDestination != nullptr ? record->m_pDestination->GetLogName() : "");
                return 0;
            }
            if (int result = KOpenMode("CINEMATIQUE"))
            {
                GELog("GEControllerInput::OpenMode failed for mode CINEMATIQUE");
                return result;
            }
            arrival->m_bBusy = 1;
            GESetFadeDuration(0.2f);
            GEStartFade(0);
            gPortalStep = 1;
            break;
        }
        case 1:
            if (!GEIsFading())
                gPortalStep = 2;
            break;
        case 2:
        {
            if (hero->mPortalFlag)
                break;
            hero->mPortalFlag = true;
            PutAt(hero, record->m_pDestination->m_Position);
            GEScene* scene = gKestraneApp->m_pMainScene;
            if (GECamera* camera = scene != nullptr ? scene->GetCurrentCamera() : nullptr)
                camera->m_bReset = 1;
            gPortalStep = 3;
            KTrigger* destination = DestinationPortal(record);
            if (destination == nullptr || !Holds(destination, hero))
            {
                // He did not land in the arrival portal, whose call would fade back in and give the control
                // back: this portal does it now.
                GELog("CallbackTriggerPortal : the hero did not land in the destination portal");
                if (KTriggerPortalData* arrival = PortalRecord(destination))
                    arrival->m_bBusy = 0;
                hero->mPortalFlag = false;
                GEStartFade(1);
                GESetFadeDuration(2.0f);
                if (KIsCurrentMode("CINEMATIQUE"))
                    (void)KCloseCurrentMode();
                gPortalStep = 0;
            }
            break;
        }
        default:
            break;
        }
        return 0;
    }
    // The arrival portal.
    if (gPortalStep == 3)
    {
        hero->mPortalFlag = false;
        GEStartFade(1);
        gPortalStep = 4;
    }
    else if (gPortalStep == 4 && !GEIsFading())
    {
        GESetFadeDuration(2.0f);
        if (record->m_bGiveControlBack)
            (void)KCloseCurrentMode();
        gPortalStep = 0;
    }
    return 0;
}

// Using an item on a spot -----------------------------------------------------------------------------------

namespace
{
void ActOn(KTrigger* trigger)
{
    if (KObject* object = trigger->m_pActionObject)
        if (trigger->m_nAction == 0 || trigger->m_nAction == 1)
        {
            object->ClearOrders();
            object->AddOrder(trigger->m_nAction == 0 ? "OUVRIR_PORTE" : "FERMER_PORTE", 1);
        }
    if (trigger->m_pControllerSound != nullptr)
        trigger->m_pControllerSound->Play(true);
}
} // namespace

int32_t CallbackTriggerUseObjectOn(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerUseObjectOnData*>(data);
    KPerso* hero = gKestraneApp->m_pHero;
    if (record == nullptr || watch == nullptr || hero == nullptr || watch->m_pPerso != hero)
        return 0;
    auto* trigger = dynamic_cast<KTrigger*>(record->m_pTrigger);
    if (trigger == nullptr)
        return 0;
    const bool inside = watch->m_bInsideNow != 0;
    // The field is the door and chest triggers' too: leaving this volume clears it only while it is this trigger,
    // so that stepping out of it inside a door's volume does not take that door away from the inventory's keys,
    // which are used on the trigger the hero stands in.
    if (inside)
        hero->mCurrentTrigger = trigger;
    else if (hero->mCurrentTrigger == trigger)
        hero->mCurrentTrigger = nullptr;
    KObject* item = hero->mCurrentObject;
    const int32_t identifier = trigger->m_nIdentifier;
    if (strcasecmp(trigger->GetLogName(), "sector_TA_sceau") != 0 && !hero->mUsingObject && !record->m_bDone &&
        identifier != -1)
        kdoor::HelpLine(13);
    if (hero->mContextObject != nullptr || !hero->mUsingObject || !inside || record->m_bDone)
        return 0;
    if (identifier == -1)
    {
        if (!record->m_bActed)
        {
            ActOn(trigger);
            record->m_bActed = record->m_bDone = true;
        }
        hero->mUsingObject = false;
        return 0;
    }
    if (hero->IsInState("STA_USE") && item != nullptr)
    {
        if (!record->m_bActed)
        {
            if (trigger->m_bRemoveFromInventory)
            {
                (void)hero->RemoveInventory(item);
                if (record->m_bReplaceObject)
                    item->Hide(1);
            }
            if (record->m_bReplaceObject && record->m_pReplacement != nullptr)
                (void)hero->AddInventory(record->m_pReplacement);
            ActOn(trigger);
            record->m_bActed = true;
        }
        if (GEDummy* dummy = trigger->m_pDummy)
        {
            for (int k = 0; k < 3; ++k)
            {
                item->m_Position[k] = item->m_PrevPosition[k] = dummy->m_Position[k];
                item->m_Angles[k] = dummy->m_Angles[k];
            }
            item->m_Angles[1] = -dummy->m_Angles[1];
            item->Hide(0);
            (void)item->SwitchOn();
            item->m_nPickState = -1;
        }
        record->m_bDone = true;
    }
    hero->mUsingObject = false;
    return 0;
}

// Detecting the action key ----------------------------------------------------------------------------------

int32_t CallbackTriggerDetectAction(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerDetectActionData*>(data);
    KPerso* hero = gKestraneApp->m_pHero;
    if (record == nullptr || watch == nullptr || hero == nullptr || watch->m_pPerso != hero)
        return 0;
    auto* object = static_cast<KObject*>(GEMultiListGetFirst(record->m_Objects));
    if (object == nullptr)
        return 0;
    // Held, not clicked: the script reads the flag while the player keeps the key down.
    if (std::fabs(kdoor::LockAngle(hero, object)) <= hero->mReachAngle &&
        KHeroControlDown(K_CONTROL_ACTION_KICK_TALK) && !KIsCurrentMode("INVENTAIRE"))
    {
        hero->mScriptEventFlag = true;
        if (record->m_pTrigger != nullptr && strcasecmp(record->m_pTrigger->GetLogName(), "sector_T_VORMALIEN") == 0)
            kdoor::HelpLine(13);
    }
    return 0;
}

// Switching lights off --------------------------------------------------------------------------------------

namespace
{
void PlayLightOut()
{
    (void)gKestraneApp->RestartGameSound(kGameSoundLightOut);
}
} // namespace

int32_t CallbackTriggerSwitchOffLight(void* data, GETriggerWatch* watch)
{
    auto* record = static_cast<KTriggerSwitchOffLightData*>(data);
    KPerso* hero = gKestraneApp->m_pHero;
    if (record == nullptr || watch == nullptr || hero == nullptr)
        return 0;
    if (!(record->m_bOnceTorch && record->m_bTorchesDone))
    {
        bool lit = false;
        for (GEMultiListNode* node = record->m_Names.GetHead(); node != nullptr; node = node->next)
            if (KObject* torch = KFindObject(static_cast<const char*>(node->data)))
                lit = lit || torch->m_bLightsOn != 0;
        if (lit)
        {
            PlayLightOut();
            record->m_bLightOutPlayed = true;
        }
        for (GEMultiListNode* node = record->m_Names.GetHead(); node != nullptr; node = node->next)
            if (KObject* torch = KFindObject(static_cast<const char*>(node->data)))
            {
                (void)torch->SwitchOff();
                torch->m_nPickState = 2;
            }
        record->m_bTorchesDone = true;
    }
    if (!(record->m_bOnceLantern && record->m_bLanternDone) && hero->m_bLightsOn != 0)
    {
        (void)hero->SwitchOff();
        GEScene* scene = gKestraneApp->m_pMainScene;
        if (scene != nullptr && scene->GetEngineScene() != nullptr)
            hero->AttachLightTo(reinterpret_cast<ZPX_NODE*>(scene->GetEngineScene()));
        // The light's flag set as the inventory's putting out of the lantern sets it; the light takes its place
        // at once: its three positions are its own target.
        hero->m_bTintedOwnLight = 1;
        hero->CommitLight();
        (void)hero->AddLightToMeshes();
        hero->UpdateMatrix();
        const float* anchor = hero->m_LightPosition.m_Target;
        hero->SetLightPosition(anchor[0], anchor[1], anchor[2]);
        record->m_bLanternDone = true;
        if (!record->m_bLightOutPlayed)
            PlayLightOut();
        KGameTrace::Event("lantern-out %s", hero->GetLogName());
    }
    record->m_bLightOutPlayed = false;
    return 0;
}
