// The state a restart in place refills, as text (see KGameDump.h).
#include "app/KGameDump.h"

#include "Foundation/GEMultiList.h"
#include "Media/GEGfxPrimitive.h"
#include "Media/GERegistries.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GETrigger.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "characters/KPersoIA.h"
#include "characters/KPersoSave.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerDoors.h"
#include "zpx/geometry.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return text;
}

std::string Name(const GENamedObject* object)
{
    return object != nullptr && object->GetName() != nullptr ? object->GetName() : "-";
}

std::string Flag(const char* name, bool value)
{
    return std::string(" ") + name + "=" + (value ? "1" : "0");
}

std::string Int(const char* name, long value)
{
    return std::string(" ") + name + "=" + std::to_string(value);
}

std::string StateAndPlace(const GEActor& actor)
{
    const char* state = actor.m_pCurrentState != nullptr && actor.m_pCurrentState->m_pName != nullptr
                            ? actor.m_pCurrentState->m_pName
                            : "-";
    return std::string(" state=") + state + " pos=" + Number(actor.m_Position[0]) + " " + Number(actor.m_Position[1]) +
           " " + Number(actor.m_Position[2]);
}

/// The members of a registry as (name, member), sorted by name: two plays list their members in the order
/// they made them, which a restart does not keep.
std::vector<std::pair<std::string, GENamedObject*>> Sorted(GERegistry& registry)
{
    std::vector<std::pair<std::string, GENamedObject*>> members;
    GEMultiList view(registry.list);
    while (void* data = view.GetNext())
    {
        auto* member = static_cast<GENamedObject*>(data);
        members.emplace_back(Name(member), member);
    }
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return members;
}

/// The names of a list's objects, joined by commas ("-" for none).
std::string Names(const GEMultiList& list)
{
    std::string names;
    for (const GEMultiListNode* node = list.GetHead(); node != nullptr; node = node->next)
        names += (names.empty() ? "" : ",") + Name(static_cast<const KObject*>(node->data));
    return names.empty() ? "-" : names;
}

std::string PersoLine(const KPerso& perso)
{
    std::string line = "perso " + Name(&perso) + StateAndPlace(perso) + Flag("counted", perso.mInFightCount);
    line += " steal-tools=" + Names(perso.mStealTools) + " weapons=" + Names(perso.mWeapons) +
            " objects=" + Names(perso.mObjects) + " inventory=" + Names(perso.mInventory) +
            " steal-tool=" + Name(perso.mCurrentStealTool) + " weapon=" + Name(perso.mCurrentWeapon) +
            " object=" + Name(perso.mCurrentObject) + " context=" + Name(perso.mContextObject) +
            " context-perso=" + Name(perso.mContextPerso);
    const KPersoIAState* brain = perso.mBrain != nullptr ? perso.mBrain->GetCurrentState() : nullptr;
    line += std::string(" brain=") + (brain != nullptr ? brain->m_pName : "-");
    KPersoDumpFields(perso, line);
    return line;
}

std::string ObjectLine(const KObject& object)
{
    std::string line = "object " + Name(&object) + StateAndPlace(object);
    line += Int("amount", object.m_nAmount) + Int("pick", object.m_nPickState) + Int("gold", object.m_nStealableGold) +
            Int("action", object.m_nAction) + Flag("highlighted", object.m_bHighlighted) +
            Int("door", object.m_nDoorState) + Flag("opened", object.m_bOpenedEvent != 0) +
            Int("stack", object.m_nStackCount);
    line += " bytes=";
    for (const uint8_t byte : object.m_StateBytes)
        line += std::to_string(int(byte));
    for (const uint8_t byte : object.m_StateBytes56)
        line += std::to_string(int(byte));
    return line;
}

std::string TriggerRecord(const KTriggerData* data)
{
    if (const auto* r = dynamic_cast<const KTriggerTrappeData*>(data))
        return Int("action", r->m_nAction) + " activate=" + Name(r->m_pToActivate) +
               Flag("pick-given", r->m_bPickGiven);
    if (const auto* r = dynamic_cast<const KTriggerChangeCameraData*>(data))
        return " camera=" + Name(r->m_pCamera) + Int("byte", r->m_bState) + Int("word", r->m_nState);
    if (const auto* r = dynamic_cast<const KTriggerPorteData*>(data))
        return Int("key", r->m_nKeyIdentifier);
    if (const auto* r = dynamic_cast<const KTriggerPortalData*>(data))
        return Flag("busy", r->m_bBusy != 0) + " to=" + Name(r->m_pDestination);
    if (const auto* r = dynamic_cast<const KTriggerUseObjectOnData*>(data))
        return Flag("done", r->m_bDone) + Flag("acted", r->m_bActed);
    if (const auto* r = dynamic_cast<const KTriggerActivateData*>(data))
        return " target=" + Name(r->m_pTarget) + Flag("activate", r->m_bActivate);
    if (const auto* r = dynamic_cast<const KTriggerLoadLevelData*>(data))
        return Int("state", r->m_nState) + Flag("called", r->m_bCalled != 0);
    if (const auto* r = dynamic_cast<const KTriggerSoundAlertData*>(data))
        return Flag("armed", r->m_bArmed);
    if (const auto* r = dynamic_cast<const KTriggerSwitchOffLightData*>(data))
        return Flag("torches-done", r->m_bTorchesDone) + Flag("lantern-done", r->m_bLanternDone) +
               Flag("light-out-played", r->m_bLightOutPlayed);
    if (const auto* r = dynamic_cast<const KTriggerPassageBaisseData*>(data))
        return Flag("blocking", r->m_bBlocking);
    if (const auto* r = dynamic_cast<const KTriggerDalleData*>(data))
        return Int("phase", r->m_nPhase) + Flag("left", r->m_bLeft) + Flag("flag-cleared", r->m_bNodeFlagCleared) +
               Flag("colliders-removed", r->m_bCollidersRemoved);
    if (const auto* r = dynamic_cast<const KTriggerFlechesData*>(data))
    {
        // The streak shows when its quad is visible with a length (the quad made at the first load shows, empty).
        const ZPX_MESH* quad = r->m_Quad.GetMesh();
        return Int("state", r->m_nState) + Int("byte", r->m_bState) +
               Flag("streak", quad != nullptr && quad->Is_Visible() && r->m_fStreakLength > 0.0f);
    }
    return "";
}

std::string TriggerLine(const GETrigger& trigger)
{
    std::string line = "trigger " + Name(&trigger) + Int("kind", trigger.m_nType) + Flag("enabled", trigger.m_bEnabled);
    if (const auto* own = dynamic_cast<const KTrigger*>(&trigger))
        line +=
            Int("code", own->m_nCode) + Int("progress", own->m_nCombinationProgress) + TriggerRecord(own->GetData());
    for (const GEMultiListNode* node = trigger.m_Watches.GetHead(); node != nullptr; node = node->next)
    {
        const auto* watch = static_cast<const GETriggerWatch*>(node->data);
        line += " watch=" + Name(watch->m_pPerso) + ":" + std::to_string(int(watch->m_bActive)) +
                std::to_string(int(watch->m_bState)) + std::to_string(int(watch->m_bArmed));
    }
    return line;
}
} // namespace

std::string KDumpRestartState()
{
    std::string text;
    if (const KestraneApp* app = gKestraneApp)
    {
        text += "app" + Int("fight-count", app->m_nbFightingNpcs) + Flag("doors-locked", app->m_bDoorsLockedInFight) +
                Flag("cinematic", app->m_bCinematicMode != 0) + Flag("camera-inside", app->m_bCameraInside != 0) +
                Flag("in-game-menu", app->m_bInGameMenu != 0) +
                " arrival=" + (app->m_pArrivalDummy != nullptr ? app->m_pArrivalDummy : "-") +
                Int("door-step", gDoorSequence.m_nStep) + " door-owner=" + Name(gDoorSequence.m_pOwner) + "\n";
        if (const KInventaire* inventory = app->m_pInventaire)
            text += "inventory" + Int("stones", inventory->m_nStones) + Int("caltrops", inventory->m_nCaltrops) +
                    Int("tool0", inventory->m_nObjectTool0) + Int("tool1", inventory->m_nObjectTool1) +
                    Int("herbs", inventory->m_nHerbs) + Int("money", inventory->m_nMoney) +
                    Int("bolts", inventory->m_nBolts) + Int("weapon", inventory->m_nChosenWeapon) +
                    Int("steal", inventory->m_nChosenStealTool) + "\n";
    }
    for (const auto& [name, member] : Sorted(GEPersoRegistry))
        if (const auto* perso = dynamic_cast<const KPerso*>(member))
            text += PersoLine(*perso) + "\n";
    for (const auto& [name, member] : Sorted(GEObjectRegistry))
        if (const auto* object = dynamic_cast<const KObject*>(member))
            text += ObjectLine(*object) + "\n";
    for (const auto& [name, member] : Sorted(GETriggerRegistry))
        if (const auto* trigger = dynamic_cast<const GETrigger*>(member))
            text += TriggerLine(*trigger) + "\n";
    return text;
}
