// The state a restart in place refills, as text (see KGameDump.h).
#include "app/KGameDump.h"

#include "Foundation/GEGameScenario.h"
#include "Foundation/GEMultiList.h"
#include "Foundation/GEScenarioRecords.h"
#include "Media/GEGfxPrimitive.h"
#include "Media/GEMusic.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "Media/GESubtitlesManager.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GEControllerInput.h"
#include "World/GEControllerSound.h"
#include "World/GETrigger.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "characters/KPersoIA.h"
#include "characters/KPersoSave.h"
#include "interface/KFxContextHelp.h"
#include "interface/KFxFire.h"
#include "interface/KFxFlies.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "level/KControllerScript.h"
#include "level/KLevel.h"
#include "level/KObject.h"
#include "level/KScriptableObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerDoors.h"
#include "zpx/geometry.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// One decimal is kept, so 12.31 and 12.34 both print as 12.3 and a small drift in a float does not
// show as a difference between two dumps.
std::string Number(float value)
{
    // snprintf cuts to the buffer and terminates the text, so a huge value, which can have 39
    // digits before the point, loses its tail instead of overrunning.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return text;
}

// A null object and an object whose name pointer is null both read "-". An empty name stays empty,
// unlike in Text.
std::string Name(const GENamedObject* object)
{
    return object != nullptr && object->GetName() != nullptr ? object->GetName() : "-";
}

// The leading space belongs to the result, so fields can be chained straight after a line's first
// words: Flag("shown", true) gives " shown=1".
std::string Flag(const char* name, bool value)
{
    return std::string(" ") + name + "=" + (value ? "1" : "0");
}

std::string Int(const char* name, long value)
{
    return std::string(" ") + name + "=" + std::to_string(value);
}

// The three coordinates share one label and are parted by spaces, as in " pos=1.0 2.0 3.0", so a
// line cannot be split into fields on spaces alone.
std::string Point(const char* name, const GEVector3& point)
{
    return std::string(" ") + name + "=" + Number(point.x) + " " + Number(point.y) + " " + Number(point.z);
}

std::string Point(const char* name, const float point[3])
{
    return Point(name, GEVector3(point[0], point[1], point[2]));
}

// Null and empty text both become "-", which keeps a value after every equals sign.
std::string Text(const char* name, const char* value)
{
    return std::string(" ") + name + "=" + (value != nullptr && value[0] != '\0' ? value : "-");
}

std::string StateAndPlace(const GEActor& actor)
{
    // Both the state and its name may be null; either case prints "-", because building a string
    // from a null pointer is undefined.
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
    // Holds copies of the names beside the plain member pointers. The members still belong to
    // their owners, so the result is good only while none of them is deleted.
    std::vector<std::pair<std::string, GENamedObject*>> members;
    GEMultiList view(registry.list);
    while (void* data = view.GetNext())
    {
        // The list hands back void pointers, so this cast relies on the registry holding
        // GENamedObject pointers. Callers then use dynamic_cast to pick the type they print and
        // skip the rest.
        auto* member = static_cast<GENamedObject*>(data);
        members.emplace_back(Name(member), member);
    }
    // The stable sort leaves members of equal name in registry order. Unnamed members all sort
    // under "-", so their relative order still follows the list.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return members;
}

/// The names of a list's objects, joined by commas ("-" for none).
std::string Names(const GEMultiList& list)
{
    std::string names;
    // The list's own order is kept, not sorted, so the same objects held in another order give a
    // different line. Each node's data must be a KObject pointer for the cast to hold.
    for (const GEMultiListNode* node = list.GetHead(); node != nullptr; node = node->next)
        names += (names.empty() ? "" : ",") + Name(static_cast<const KObject*>(node->data));
    return names.empty() ? "-" : names;
}

std::string PersoLine(const KPerso& perso)
{
    // The character's name, state and place come first, then what it carries and uses. Objects it
    // refers to are given by name and never by address, since addresses differ from one run to the
    // next.
    std::string line = "perso " + Name(&perso) + StateAndPlace(perso) + Flag("counted", perso.mInFightCount);
    line += " steal-tools=" + Names(perso.mStealTools) + " weapons=" + Names(perso.mWeapons) +
            " objects=" + Names(perso.mObjects) + " inventory=" + Names(perso.mInventory) +
            " steal-tool=" + Name(perso.mCurrentStealTool) + " weapon=" + Name(perso.mCurrentWeapon) +
            " object=" + Name(perso.mCurrentObject) + " context=" + Name(perso.mContextObject) +
            " context-perso=" + Name(perso.mContextPerso) + Flag("lights", perso.m_bLightsOn != 0);
    // "brain=-" covers both a character with no brain and a brain with no current state; the
    // brain-pending field that follows is present for the first case never, for the second always.
    const KPersoIAState* brain = perso.mBrain != nullptr ? perso.mBrain->GetCurrentState() : nullptr;
    line += std::string(" brain=") + (brain != nullptr ? brain->m_pName : "-");
    if (perso.mBrain != nullptr)
    {
        line += Int("brain-pending", perso.mBrain->m_nPending);
        // DumpFields and KPersoDumpFields take the line by reference and add to it, so the order
        // of these calls sets the order of the fields.
        perso.mBrain->DumpFields(line);
    }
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
    // Both byte arrays are written as one unbroken run of decimal values, m_StateBytes first:
    // bytes 1, 0 and 12 come out as 1012.
    line += " bytes=";
    for (const uint8_t byte : object.m_StateBytes)
        line += std::to_string(int(byte));
    for (const uint8_t byte : object.m_StateBytes56)
        line += std::to_string(int(byte));
    return line;
}

/// A character's or an object's script state: its chapter item, the script it runs, what is pending, the standing
/// order and brain state the scripts gave, its events and flags. The script timer's reading is a clock, left out;
/// whether it runs is kept.
std::string ScriptableLine(const char* kind, const std::string& name, const KScriptableObject& state)
{
    // The name is passed in by the caller because KScriptableObject is only one side of the
    // character or object; kind tells the two sorts apart when they share a name.
    std::string line = std::string("scriptable ") + kind + ":" + name;
    // A missing chapter item prints "-" and a missing current record prints 0. Pointers are tested
    // before their members are read, as a character may have neither.
    line += Text("item", state.m_pChapterItem != nullptr ? state.m_pChapterItem->m_Header.m_pName : nullptr) +
            Int("record", state.m_pCurrentRecord != nullptr ? state.m_pCurrentRecord->m_Id : 0) +
            Text("pending", state.GetPendingScript()) + Flag("moving", state.m_bMoving != 0) +
            Int("random", state.m_nRandom) + Flag("test", state.m_bTestResult != 0) +
            Text("order", state.m_pStandingOrder) + Text("brain-state", state.m_pBrainState) +
            Flag("timer-running", state.m_bTimerRunning != 0) + Flag("received", state.m_bObjectReceived != 0) +
            " last-object=" + Name(state.m_pLastObject) + Int("steal", state.m_nStealResult) +
            Flag("theft-seen", state.m_bTheftWitnessed != 0) + Flag("event1a", state.m_bEvent1a != 0) +
            Point("heard", state.m_HeardPosition) + Point("seen", state.m_SeenPosition) +
            Flag("talk", state.m_bTalkEvent != 0) + Flag("opened", state.m_bOpenedEvent != 0) +
            Flag("closed", state.m_bClosedEvent != 0) + Flag("pushed", state.m_bPushed != 0) +
            Flag("under-script", state.m_bUnderScriptControl != 0) + Flag("event1b", state.m_bEvent1b != 0) +
            Flag("enabled", state.m_bScriptEnabled != 0);
    return line;
}

/// A camera: its type, target, place and previous place, the smoothing and look points of its moves, and whether
/// it is the main scene's current one. The wall probe, made again every frame, is left out.
std::string CameraLine(const GECamera& camera, const GECamera* current)
{
    std::string line = "camera " + Name(&camera) + Int("type", camera.m_nType) + " target=" + Name(camera.m_pTarget);
    // The last field compares addresses, not names, so two cameras of the same name are not both
    // marked current. With a null current, no camera is marked.
    line += Point("pos", camera.m_Position) + Point("prev", camera.m_PrevPosition) +
            Flag("follow-ground", camera.m_bFollowGround != 0) + Point("ground", camera.m_GroundPoint) +
            Point("chosen", camera.m_ChosenPosition) + " smoothing=" + Number(camera.m_fSmoothing) +
            Point("offset", camera.m_Offset) + " orbit=" + Number(camera.m_fOrbitAngle) +
            Flag("reset", camera.m_bReset != 0) + Flag("moving", camera.m_bMoving != 0) +
            " duration=" + Number(camera.m_fDuration) + Point("eye", camera.m_CurrentEye) +
            Point("target-eye", camera.m_TargetEye) + Point("look", camera.m_CurrentLook) +
            Point("target-look", camera.m_TargetLook) + " fov=" + Number(camera.m_fCurrentFov) +
            " target-fov=" + Number(camera.m_fTargetFov) + Flag("current", &camera == current);
    return line;
}

/// The chapter the scripts run and the scenario's flags.
std::string ScriptLine(const KControllerScript* script)
{
    std::string line = "script controller";
    // Without a controller the line ends at none=1, which keeps it distinct from a controller that
    // has no chapter, shown as chapter=-.
    if (script == nullptr)
        return line + " none=1";
    line +=
        Text("chapter", script->m_pCurrentChapter != nullptr ? script->m_pCurrentChapter->m_Header.m_pName : nullptr) +
        Flag("release-pending", script->ReleasePending());
    // Flags follow the scenario's index order and null entries are skipped. A flag named bridge
    // with value 2 adds " flag-bridge=2"; without a scenario the line simply has no flags.
    if (const GEGameScenario* scenario = script->m_pScenario)
        for (int i = 0; i < scenario->GetFlagCount(); ++i)
            if (const GEScenarioFlag* flag = scenario->GetFlagAt(i))
                line += std::string(" flag-") + flag->m_Name + "=" + std::to_string(flag->m_Value);
    return line;
}

/// The level's effects: how many of each, and each fire's and flies' settings.
std::string EffectLines(const KLevel* level)
{
    // This function ends its own lines, the none=1 case included, so the caller adds no newline
    // after it.
    if (level == nullptr)
        return "effects level none=1\n";
    std::string text = "effects level" + Int("plagues", long(level->m_Plagues.GetCount())) +
                       Int("flies", long(level->m_Flies.GetCount())) + Int("dust", long(level->m_Dust.GetCount())) +
                       Int("fires", long(level->m_Fires.GetCount())) + "\n";
    // Fires are told apart by their place in the level's list, counted from 0. An effect inserted
    // ahead of the others therefore shifts the numbers of all that follow.
    int index = 0;
    for (const GEMultiListNode* node = level->m_Fires.GetHead(); node != nullptr; node = node->next, ++index)
    {
        const auto* fire = static_cast<const KFxFire*>(node->data);
        // The smoke and fire flags record whether each part exists, not what state it is in.
        text += "effects fire" + std::to_string(index) + Int("count", long(fire->m_nCount)) +
                " spread=" + Number(fire->m_fSpread) + " size=" + Number(fire->m_fSize) +
                Flag("smoke", fire->m_pSmoke != nullptr) + Flag("fire", fire->m_pFire != nullptr) + "\n";
    }
    // Counting starts again, so the flies have their own numbers from 0.
    index = 0;
    for (const GEMultiListNode* node = level->m_Flies.GetHead(); node != nullptr; node = node->next, ++index)
        text += "effects flies" + std::to_string(index) +
                Flag("near", static_cast<const KFxFlies*>(node->data)->m_bNear != 0) + "\n";
    return text;
}

/// Every sound, pack and music: playing or not, and the marks a load clears or keeps.
std::string SoundLines(const KestraneApp& app)
{
    std::string text;
    // Either no sound manager or no current music gives "music=-" on the manager's line.
    const GEMusic* current = GESoundManager != nullptr ? GESoundManager->currentMusic : nullptr;
    text += "sound manager music=" + Name(current) + "\n";
    // Members that are not a GESound are passed over. The sound is not const here, unlike the pack
    // below, and only its state is read.
    for (const auto& [name, member] : Sorted(GESoundRegistry))
        if (auto* sound = dynamic_cast<GESound*>(member))
            text += "sound " + name + Flag("playing", sound->IsPlaying()) + Flag("started", sound->startedMark != 0) +
                    Flag("paused", sound->paused != 0) + Flag("resume", sound->resumeOnContinue != 0) + "\n";
    // Slots run from 1 to kGameSoundCount inclusive, so the bound must stay <=. An empty slot
    // writes no line, and a filled one is known by its number instead of its name.
    for (int slot = 1; slot <= KestraneApp::kGameSoundCount; ++slot)
        if (GESound* sound = app.GameSound(slot))
            text += "sound slot" + std::to_string(slot) + Flag("playing", sound->IsPlaying()) +
                    Flag("paused", sound->paused != 0) + "\n";
    // A pack names its current sound and its owner; each prints "-" when null, so an idle pack
    // without an owner still gives a full line.
    for (const auto& [name, member] : Sorted(GEControllerSoundRegistry))
        if (const auto* pack = dynamic_cast<const GEControllerSound*>(member))
            text += "pack " + name + Flag("active", pack->m_bActive != 0) + " current=" + Name(pack->m_pCurrentSound) +
                    " owner=" + Name(pack->m_pOwner) + "\n";
    for (const auto& [name, member] : Sorted(GEMusicRegistry))
        if (auto* music = dynamic_cast<GEMusic*>(member))
            text += "music " + name + Flag("playing", music->IsPlaying()) + Flag("fading", music->fadingOut != 0) +
                    Flag("stopped", music->stopped != 0) + Flag("paused", music->paused != 0) + "\n";
    return text;
}

/// The in-game display, the help lines shown, the subtitles and the inventory screen.
std::string InterfaceLines(const KestraneApp& app)
{
    std::string text = "interface hud";
    if (const KInterface* hud = app.m_pInterface)
    {
        // The newline that ends this line is written below, after both branches, so neither branch
        // may add one.
        text += Flag("shown", hud->m_bShown != 0) + Flag("forced", hud->m_bForceVisible != 0) +
                Flag("sliding", hud->m_bSliding != 0) + " slide=" + Number(hud->m_fSlide) +
                " life=" + Number(hud->m_fLifeLength) + Flag("poison-bar", hud->m_bPoisonBarShown != 0) +
                Flag("greyed", hud->m_bGreyed != 0) + " icons=";
        // One digit for each icon in array order, any non-zero mark counting as 1: shown, hidden,
        // shown gives 101.
        for (const uint8_t shown : hud->m_IconShown)
            text += shown != 0 ? "1" : "0";
    }
    else
        text += " none=1";
    text += "\ninterface help lines=";
    std::string lines;
    if (const KFxContextHelp* help = app.m_pContextHelp)
        for (int i = 0; i < KFxContextHelp::kLineCount; ++i)
            if (const KFxContextHelpLine* line = help->GetLine(i); line != nullptr && line->m_bShown != 0)
                lines += (lines.empty() ? "" : ",") + std::to_string(i);
    text += (lines.empty() ? "-" : lines) + "\ninterface subtitles";
    // The movie is given by its name, or "-" when none is current. The last shown subtitle is
    // reduced to whether there is one, and its text is not written.
    if (const GESubtitlesManager* subtitles = app.m_pSubtitles)
        text += Flag("enabled", subtitles->IsEnabled()) +
                " movie=" + (subtitles->GetCurrentMovie() != nullptr ? subtitles->GetCurrentMovie()->name : "-") +
                Flag("shown", subtitles->GetLastShown() != nullptr);
    else
        text += " none=1";
    text += "\ninterface inventory";
    // These are the screen's own cursor, zoom and display values; the item counters are on the
    // separate inventory line of KDumpRestartState. Of the set-aside items only the number is
    // kept.
    if (const KInventaire* inventory = app.m_pInventaire)
        text += Int("cursor", inventory->m_nCursorIndex) + Int("category", inventory->m_nCursorCategory) +
                Int("zoomed-category", inventory->m_nZoomedCategory) + Int("zoomed", inventory->m_nZoomedIndex) +
                Int("shown-weapon", inventory->m_nShownWeapon) + Int("shown-steal", inventory->m_nShownStealTool) +
                Flag("disguise-request", inventory->m_bDisguiseRequest != 0) +
                Int("set-aside", long(inventory->m_SetAside.size()));
    else
        text += " none=1";
    // The leading newline closes the inventory line and the trailing one closes the whole block,
    // so the caller appends the result as it is.
    text += "\ninterface disguise perso=" + Name(app.m_pDisguisePerso) + "\n";
    return text;
}

/// The hero's controller modes, top first, and the marks the modes share.
std::string ModesLine(const KestraneApp& app)
{
    std::string line = "modes hero stack=";
    std::string stack;
    // Each index is checked against the mode count before its name is read, and one outside the
    // range prints "?". With modes 3 and 0 on the stack, the names of those two are joined by a
    // comma.
    if (const GEControllerInput* input = app.m_pControllerInput)
        for (const int index : input->GetStack())
            stack += (stack.empty() ? "" : ",") +
                     (index >= 0 && index < input->GetModeCount() ? input->GetMode(index).name : std::string("?"));
    // The cinematic mark and the push-pull target are globals, not members of the input
    // controller, so they are written even when there is no controller and the stack reads "-".
    line += (stack.empty() ? "-" : stack) + Flag("action-cinematic", gActionCinematic) +
            " push-pull=" + Name(gPushPullTarget);
    return line;
}

std::string TriggerRecord(const KTriggerData* data)
{
    // The casts are tried in turn and the first match returns, so a record type derived from
    // another here must be tested before its base. Null data fails every cast and ends, like an
    // unlisted type, with an empty string.
    if (const auto* r = dynamic_cast<const KTriggerTrappeData*>(data))
        return Int("action", r->m_nAction) + " activate=" + Name(r->m_pToActivate) +
               Flag("pick-given", r->m_bPickGiven);
    // Two separate members hold this record's state, m_bState and m_nState; the labels byte and
    // word keep them apart.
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
        // The mesh pointer is tested first, because a record may have no quad yet; a visible quad
        // of length 0 gives streak=0.
        return Int("state", r->m_nState) + Int("byte", r->m_bState) +
               Flag("streak", quad != nullptr && quad->Is_Visible() && r->m_fStreakLength > 0.0f);
    }
    return "";
}

std::string TriggerLine(const GETrigger& trigger)
{
    std::string line = "trigger " + Name(&trigger) + Int("kind", trigger.m_nType) + Flag("enabled", trigger.m_bEnabled);
    // A trigger that is a GETrigger but not a KTrigger has no code, progress or record, so it
    // keeps the common fields and its watches.
    if (const auto* own = dynamic_cast<const KTrigger*>(&trigger))
        line +=
            Int("code", own->m_nCode) + Int("progress", own->m_nCombinationProgress) + TriggerRecord(own->GetData());
    // Each watch gives the watched character's name and three values run together, active, state
    // and armed: 1, 0 and 1 end in ":101". The watches stay in list order.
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
    // The blocks are always added in the same order, and registry members are sorted within
    // theirs, so two dumps can be compared line by line. Nothing here changes the game; the text
    // is built from what the objects hold at the call.
    std::string text;
    // Without an application its own blocks are left out, here and further down, while the
    // registries are still listed.
    if (const KestraneApp* app = gKestraneApp)
    {
        text += "app" + Int("fight-count", app->m_nbFightingNpcs) + Flag("doors-locked", app->m_bDoorsLockedInFight) +
                Flag("cinematic", app->m_bCinematicMode != 0) + Flag("camera-inside", app->m_bCameraInside != 0) +
                Flag("in-game-menu", app->m_bInGameMenu != 0) +
                " arrival=" + (app->m_pArrivalDummy != nullptr ? app->m_pArrivalDummy : "-") +
                Int("door-step", gDoorSequence.m_nStep) + " door-owner=" + Name(gDoorSequence.m_pOwner) + "\n";
        // The line is absent, not filled with zeros, when there is no inventory, so that case
        // differs from an empty one.
        if (const KInventaire* inventory = app->m_pInventaire)
            text += "inventory" + Int("stones", inventory->m_nStones) + Int("caltrops", inventory->m_nCaltrops) +
                    Int("tool0", inventory->m_nObjectTool0) + Int("tool1", inventory->m_nObjectTool1) +
                    Int("herbs", inventory->m_nHerbs) + Int("money", inventory->m_nMoney) +
                    Int("bolts", inventory->m_nBolts) + Int("weapon", inventory->m_nChosenWeapon) +
                    Int("steal", inventory->m_nChosenStealTool) + "\n";
    }
    // Each character gives two lines, its own fields and then its script state under the same
    // name; the objects below follow the same pattern.
    for (const auto& [name, member] : Sorted(GEPersoRegistry))
        if (const auto* perso = dynamic_cast<const KPerso*>(member))
            text += PersoLine(*perso) + "\n" + ScriptableLine("perso", name, *perso) + "\n";
    for (const auto& [name, member] : Sorted(GEObjectRegistry))
        if (const auto* object = dynamic_cast<const KObject*>(member))
            text += ObjectLine(*object) + "\n" + ScriptableLine("object", name, *object) + "\n";
    // Stays null when there is no application or no main scene, and CameraLine then marks no
    // camera as current.
    const GECamera* current = nullptr;
    if (const KestraneApp* app = gKestraneApp; app != nullptr && app->m_pMainScene != nullptr)
        current = app->m_pMainScene->GetCurrentCamera();
    for (const auto& [name, member] : Sorted(GECameraRegistry))
        if (const auto* camera = dynamic_cast<const GECamera*>(member))
            text += CameraLine(*camera, current) + "\n";
    if (const KestraneApp* app = gKestraneApp)
    {
        // ScriptLine and ModesLine return one line without its end, so a newline is added to each.
        // The other three end their own lines, and another newline here would leave blank ones.
        text += ScriptLine(app->m_pControllerScript) + "\n" + ModesLine(*app) + "\n" + EffectLines(app->m_pLevel) +
                SoundLines(*app) + InterfaceLines(*app);
        text += "camera-switch app before-triggers=" + Name(app->m_pCameraBeforeTriggers) +
                Flag("entered", app->m_bCameraEntered != 0) + Flag("left", app->m_bCameraLeft != 0) +
                " crossbow=" + Name(app->m_pArbalete) + " aimed=" + Name(app->m_pAimedPerso) + "\n";
    }
    // Every GETrigger is listed, not just the KTrigger ones; TriggerLine decides which further
    // fields apply.
    for (const auto& [name, member] : Sorted(GETriggerRegistry))
        if (const auto* trigger = dynamic_cast<const GETrigger*>(member))
            text += TriggerLine(*trigger) + "\n";
    return text;
}
