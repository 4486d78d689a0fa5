// KControllerScript: chapters, events and the frame walk over the bound entities.
//
// The characters' script event flags: 0x20003 mScriptEventFlag (the detect-action triggers), 0x20008
// mKnockOutEvent1 (knocked out), 0x20009 mKnockOutEvent2 (failed knock-out), 0x20018 mReceivedEvent and
// 0x20019 mReceivedEvent2 (a gift taken or refused), 0x2001C mKnockOutWitnessedEvent; the received-object
// pointer is mGivenObject, the vision and hearing detection flags mCanSee and mCanHear, the hearing radius
// mHearingNear, the aggressive flag mAttackMode, the walking flag mFollowingWay, the script-started flag
// mScriptStepFlag.
#include "level/KControllerScript.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GELog.h"
#include "Foundation/GEScenarioRecords.h"
#include "Foundation/GEVector3.h"
#include "World/GEActor.h"
#include "World/GEControllerInput.h"
#include "World/GETrigger.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KGameControls.h"
#include "level/KObject.h"
#include "level/KScriptBlocks.h"
#include "level/KScriptSupport.h"
#include "level/KScriptableObject.h"
#include "level/KTrigger.h"

#include <cmath>
#include <cstring>
#include <strings.h>

// Runs a level's chapter scripts on its persos and objects. StartLevel stores the scenario and
// level, binds the entities a chapter names and makes a first pass; later Handle calls walk the
// bound list. For an entity in the walk, game flags are turned into a pending script name, that
// script becomes its current record, and records are run through their handlers along their links.
// The actor list with its cursor, the current chapter and the count of chapter starts are shared
// by these steps, so a handler may change chapter in mid-walk. Before StartLevel, Handle only
// returns kScriptNoScene.
KControllerScript* gKControllerScript = nullptr;

int KHandleScripts()
{
    return gKControllerScript != nullptr ? gKControllerScript->Handle() : 0;
}

using kscript::Hero;
using kscript::Input;

// Looks up a handler for the same records ExecuteScript would hand to one: init records and
// subtype -1 are passed over in both. Event scripts are checked too, since an event's own record
// is the first one run when it fires.
int KCheckScriptCodes(const GEScenarioScriptSet& set)
{
    for (int32_t i = 0; i < set.m_ScriptCount; ++i)
    {
        const GEScenarioScript& script = set.m_pScripts[i];
        if (script.m_Kind == kScriptKindInit || script.m_Subtype == -1)
            continue;
        if (KScriptHandlerFor(script.m_Subtype) == nullptr)
        {
            GELog("KControllerScript : script %d has the unknown code 0x%x", script.m_Id,
                  static_cast<unsigned>(script.m_Subtype));
            return kScriptChapterFailed;
        }
    }
    return 0;
}

KControllerScript::KControllerScript(bool registered) : GEController(registered) {}

// The globals are cleared only while they still point at this controller and its chapter, so that
// destroying an old controller leaves a newer one's registration in place.
KControllerScript::~KControllerScript()
{
    if (gKCurrentChapter() == m_pCurrentChapter)
        gKCurrentChapter() = nullptr;
    if (gKControllerScript == this)
        gKControllerScript = nullptr;
}

// The match is case-sensitive and the first of two equal names wins. Gives -1 when the level, the
// name or the chapter table is null, or when no chapter matches.
int KControllerScript::FindChapter(const char* name) const
{
    if (m_pLevel == nullptr || name == nullptr || m_pLevel->m_pChapters == nullptr)
        return -1;
    for (int32_t i = 0; i < m_pLevel->m_ChapterCount; ++i)
    {
        const char* chapter = m_pLevel->m_pChapters[i].m_Header.m_pName;
        if (chapter != nullptr && std::strcmp(chapter, name) == 0)
            return i;
    }
    return -1;
}

int KControllerScript::FindStartChapter() const
{
    if (m_pLevel == nullptr || m_pLevel->m_pChapters == nullptr)
        return -1;
    for (int32_t i = 0; i < m_pLevel->m_ChapterCount; ++i)
        if (m_pLevel->m_pChapters[i].m_Start != 0)
            return i;
    return -1;
}

// The level must be stored before the chapter is chosen, because FindStartChapter and
// InitializeChapter read m_pLevel. A null chapterName means the first chapter with its start flag
// set. The scenario's flags are reset again after the first Handle, so nothing that pass set in
// them is carried on; a nonzero result returns before that second reset.
int KControllerScript::StartLevel(GEGameScenario* scenario, GEScenarioLevel* level, const char* chapterName)
{
    m_pScenario = scenario;
    m_pLevel = level;
    if (m_pScenario != nullptr)
        m_pScenario->ResetFlags();
    const int result = chapterName != nullptr ? InitializeChapter(chapterName) : InitializeChapter(FindStartChapter());
    if (result != 0)
    {
        GELog("KControllerScript::InitializeChapter failed for chapter %s", chapterName != nullptr ? chapterName : "");
        return result;
    }
    if (const int handled = Handle(); handled != 0)
        return handled;
    if (m_pScenario != nullptr)
        m_pScenario->ResetFlags();
    return 0;
}

// An unknown name is refused before anything is reset, so the running chapter and its bound
// entities stay as they were. The index overload unbinds them first and then makes its checks.
int KControllerScript::InitializeChapter(const char* name)
{
    const int index = FindChapter(name);
    return index < 0 ? kScriptChapterFailed : InitializeChapter(index);
}

int KControllerScript::InitializeChapter(int index)
{
    if (m_pScenario != nullptr)
        m_pScenario->ResetScripts();
    // This may run inside Handle's walk, called for a chapter change. The list is emptied and
    // refilled here, and the walk goes on from the list's own cursor, so no pointer into the old
    // list may be kept across the call.
    m_Actors.RemoveAll();
    m_pCurrentChapter = nullptr;
    gKCurrentChapter() = nullptr;
    if (m_pLevel == nullptr || m_pLevel->m_ChapterCount <= 0 || m_pLevel->m_pChapters == nullptr)
        return kScriptChapterFailed;
    // A level without a start chapter gives -1: refused like every index outside the level's chapters.
    if (index < 0 || index >= m_pLevel->m_ChapterCount)
    {
        GELog("KControllerScript::InitializeChapter() : chapter index %d refused", index);
        return kScriptChapterFailed;
    }
    GEScenarioChapter* chapter = &m_pLevel->m_pChapters[index];
    // Counted before the script codes are checked, so a chapter refused for an unknown code also
    // counts towards Handle's limit per frame.
    ++m_nChapterStarts;
    // Every item is checked before the first one is bound: an unknown code leaves no current
    // chapter and no bound entity. A name missing from the level is only found in the binding loop
    // below, when the chapter is already current and the items before it are bound.
    for (int32_t i = 0; i < chapter->m_ItemCount; ++i)
        if (KCheckScriptCodes(chapter->m_pItems[i].m_Scripts) != 0)
            return kScriptChapterFailed;
    m_pCurrentChapter = chapter;
    gKCurrentChapter() = chapter;
    m_pLastMissingChapter = nullptr;
    for (int32_t i = 0; i < chapter->m_ItemCount; ++i)
    {
        GEScenarioChapterItem& item = chapter->m_pItems[i];
        const char* name = item.m_Header.m_pName != nullptr ? item.m_Header.m_pName : "";
        KScriptableObject* state = nullptr;
        // Persos are searched first, so a name borne by both a perso and an object binds the
        // perso. Only persos get the WAIT standing order, which HandlePerso repeats while they
        // have nothing else to do.
        if (KPerso* perso = KFindPerso(name))
        {
            AddActor(perso);
            state = perso;
            state->m_pStandingOrder = "WAIT";
            // The attack mode and the fight count change together: a character fighting when a chapter starts
            // once kept his place in the count with his attack mode off, and nothing took him out of it again
            // (neither leaving a fight he was no longer in nor his death), so the count stayed above 0 for the
            // rest of the level: the doors locked in a fight stayed locked and nobody talked to the hero.
            if (perso->mAttackMode)
                perso->LeaveFightCount();
            perso->mAttackMode = false;
        }
        else if (KObject* object = KFindObject(name))
        {
            AddActor(object);
            state = object;
            state->m_pStandingOrder = nullptr;
        }
        else
        {
            GELog("KControllerScript::InitializeChapter() : Un NPC créé dans l'éditeur de scénar, n'est PAS trouvé "
                  "dans le level : %s",
                  name);
            return kScriptNpcNotFound;
        }
        state->m_pChapterItem = &item;
        // Execution starts at the init record. ExecuteScript calls no handler for it and goes
        // straight to its first link; with no init record the entity runs nothing until an event
        // fires.
        state->m_pCurrentRecord = item.m_Scripts.m_pInit;
        state->SetPendingScript(nullptr);
        state->m_bScriptEnabled = 1;
        state->m_bUnderScriptControl = 0;
    }
    return 0;
}

namespace
{
// One event test of CheckEvents: whether the script fires and whether the check stops there.
struct EventResult
{
    bool fire = false;
    // Read only when fire is set. A stopping event ends the scan at once; after one that doesn't
    // stop, a later script of the list that fires too sets the pending name again.
    bool stop = false;
};

float Distance(const GEEntity& a, const GEEntity& b)
{
    const float dx = a.m_Position[0] - b.m_Position[0], dy = a.m_Position[1] - b.m_Position[1],
                dz = a.m_Position[2] - b.m_Position[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// GetNoise gives a reference, so the noise is used up here: an entity bound later in the walk no
// longer finds it in this frame. The position is copied so that the listener's scripts still have
// it afterwards.
void TakeHeroNoise(KScriptableObject& state, KPerso& hero)
{
    for (int i = 0; i < 3; ++i)
        state.m_HeardPosition[i] = hero.mNoisePosition[i];
    hero.GetNoise() = 0;
}

// Takes one source per call, the state's flag before the perso's given object. With both set, the
// first call clears only the flag and the next one takes the object, moving it to m_pLastObject.
EventResult ObjectReceived(KScriptableObject& state, KPerso& perso)
{
    if (state.m_bObjectReceived != 0)
    {
        state.m_bObjectReceived = 0;
        return {true, true};
    }
    if (perso.mGivenObject != nullptr)
    {
        state.m_bObjectReceived = 0;
        state.m_pLastObject = perso.mGivenObject;
        perso.mGivenObject = nullptr;
        return {true, true};
    }
    return {};
}

// The flag is cleared as it is read, so one raise answers one script: a second script of the same
// list waiting for the same flag finds it already down.
EventResult TakeFlag(bool& flag, bool stop)
{
    if (!flag)
        return {};
    flag = false;
    return {true, stop};
}

// The hero's own scripts never hear, detect or see the hero: at distance 0 every noise he makes would fire his
// hearing events (each taking his noise away before the guards bound after him can hear it) and his detection
// events would fire on every frame.
EventResult PersoEvent(int32_t code, KScriptableObject& state, KPerso& perso, KPerso* hero, bool seen)
{
    switch (code)
    {
    case 0x20001:
        if (!seen)
            return {};
        // Red has to be applied by UpdateVisionField before black is set, or black would follow it
        // without red having been used. In the DEGUISEMENT mode the colours are left alone, but
        // the event still fires.
        if (GEControllerInput* input = Input(); input == nullptr || !input->IsCurrentMode("DEGUISEMENT"))
        {
            perso.SetVisionFieldColor(1.0f, 0.2f, 0.2f, 1.0f);
            perso.UpdateVisionField();
            perso.SetVisionFieldColorSmoothing(50.0f);
            perso.SetVisionFieldColor(0.0f, 0.0f, 0.0f, 1.0f);
        }
        return {true, true};
    case 0x20002:
        if (hero == nullptr || hero == &perso || !perso.CanHear(hero))
            return {};
        TakeHeroNoise(state, *hero);
        return {true, true};
    // The flag is only read here, not taken: the event fires on each check for as long as the flag
    // stays set.
    case 0x20003:
        return {perso.mScriptEventFlag, perso.mScriptEventFlag};
    case 0x20004:
    case 0x20005:
        // One field serves both events: 1 answers 0x20004 and -1 answers 0x20005. A script waiting
        // for the other result leaves the value in place for its counterpart.
        if (state.m_nStealResult != (code == 0x20004 ? 1 : -1))
            return {};
        state.m_nStealResult = 0;
        return {true, false};
    case 0x20006:
        return ObjectReceived(state, perso);
    // The opposite of 0x20001, with nothing to take: it fires and stops on every check in which
    // the hero isn't seen, and also when there is no hero, since seen then stays false.
    case 0x20007:
        return {!seen, !seen};
    case 0x20008:
        return TakeFlag(perso.mKnockOutEvent1, true);
    case 0x20009:
        return TakeFlag(perso.mKnockOutEvent2, true);
    // Answers a witnessed theft or a received object. Both are taken in the same test, so the two
    // together fire the script once; a theft alone fires without stopping the scan.
    case 0x2000A:
    {
        EventResult result;
        if (state.m_bTheftWitnessed != 0)
        {
            state.m_bTheftWitnessed = 0;
            result.fire = true;
        }
        const EventResult received = ObjectReceived(state, perso);
        return {result.fire || received.fire, received.stop};
    }
    case 0x2000D:
        if (state.m_bTalkEvent == 0)
            return {};
        state.m_bTalkEvent = 0;
        return {true, true};
    case 0x2000E:
        // Only noises with one of the bits 0x10, 0x20 or 0x80 count. A noise of 0x04 gives 0 under
        // the mask and is left for others; 0x14 gives 0x10 and fires.
        if (hero == nullptr || hero == &perso || !perso.CanHear(hero) || (hero->GetNoise() & (0x80 | 0x20 | 0x10)) == 0)
            return {};
        TakeHeroNoise(state, *hero);
        return {true, true};
    case 0x2000F:
        // The hearing radius of running and landing noises (bits 0x04 and 0x08) is the near one, as in the hearing
        // test; the distance is measured in space, as the hearing test measures it.
        if (hero == nullptr || hero == &perso || !perso.mCanHear || Distance(perso, *hero) >= perso.mHearingNear ||
            (hero->GetNoise() & (kNoiseRun | kNoiseLanding)) == 0)
            return {};
        TakeHeroNoise(state, *hero);
        // The scan goes on, but the noise is already taken, so a later script of this perso that
        // tests the noise bits finds 0.
        return {true, false};
    case 0x20010:
    {
        GEControllerInput* input = Input();
        const char* mode = input != nullptr ? input->GetCurrentModeName() : nullptr;
        const bool fire = hero != nullptr && hero != &perso && perso.mCanSee && perso.CanSee(hero) && mode != nullptr &&
                          strcasecmp(mode, "COMBAT") == 0;
        return {fire, fire};
    }
    case 0x20013:
    case 0x20014:
    {
        // The level must be equal, not merely reached: at level 2 only 0x20014 fires. Nothing is
        // cleared, so the event repeats while the level holds.
        const int wanted = code == 0x20013 ? 1 : 2;
        return {hero != nullptr && hero != &perso && perso.GetDetectionLevel(hero) == wanted, false};
    }
    case 0x20018:
        return TakeFlag(perso.mReceivedEvent, false);
    case 0x20019:
        return TakeFlag(perso.mReceivedEvent2, false);
    case 0x2001A:
    case 0x2001B:
    {
        bool fire = false;
        // 0x2001A answers all three flags, 0x2001B only the last two. Those tested are all
        // cleared, even when the first was enough: after a 0x2001A script has fired, a 0x2001B
        // script further down the list finds nothing left.
        if (code == 0x2001A && state.m_bEvent1a != 0)
        {
            state.m_bEvent1a = 0;
            fire = true;
        }
        if (state.m_bEvent1b != 0)
        {
            state.m_bEvent1b = 0;
            fire = true;
        }
        const EventResult witnessed = TakeFlag(perso.mKnockOutWitnessedEvent, false);
        return {fire || witnessed.fire, false};
    }
    case 0x2001C:
        return TakeFlag(perso.mKnockOutWitnessedEvent, false);
    // Codes raised elsewhere end here without firing: 0x2000B and 0x2000C come from
    // OnScriptTrigger, and 0x2001D is answered in CheckEvents for a dead perso.
    default:
        return {};
    }
}

EventResult ObjectEvent(int32_t code, KScriptableObject& state, KObject& object)
{
    switch (code)
    {
    case 0x20011:
        if (state.m_bOpenedEvent == 0)
            return {};
        state.m_bOpenedEvent = 0;
        return {true, true};
    case 0x20012:
        if (state.m_bClosedEvent == 0)
            return {};
        state.m_bClosedEvent = 0;
        return {true, true};
    case 0x20015:
        if (object.m_bOpenedEvent == 0)
            return {};
        object.m_bOpenedEvent = 0;
        return {true, false};
    case 0x20016:
    case 0x20017:
    {
        // Both codes wait for the same opened flag and m_bPushed tells them apart. With m_bPushed
        // at 0, a 0x20016 script leaves the flag up and a 0x20017 script takes it. A 0x20011
        // script earlier in the list would take it from both.
        const bool pushed = code == 0x20016;
        if (state.m_bOpenedEvent == 0 || (state.m_bPushed != 0) != pushed)
            return {};
        state.m_bOpenedEvent = 0;
        return {true, pushed};
    }
    default:
        return {};
    }
}
} // namespace

void KControllerScript::CheckEvents(KScriptableObject& state)
{
    if (state.m_pChapterItem == nullptr)
        return;
    KPerso* perso = kscript::AsPerso(state);
    KObject* object = perso == nullptr ? kscript::AsObject(state) : nullptr;
    if (perso == nullptr && object == nullptr)
        return;
    KPerso* hero = Hero();
    bool seen = false;
    // Sight is tested once for the whole scan and the position is kept even if no script waits for
    // it. For the hero's own scripts seen stays false.
    if (perso != nullptr && hero != nullptr && hero != perso && perso->mCanSee && perso->CanSee(hero))
    {
        seen = true;
        for (int i = 0; i < 3; ++i)
            state.m_SeenPosition[i] = hero->m_Position[i];
    }
    const GEScenarioScriptSet& set = state.m_pChapterItem->m_Scripts;
    for (int32_t i = 0; i < set.m_NamedCount; ++i)
    {
        GEScenarioScript* script = set.m_ppNamed != nullptr ? set.m_ppNamed[i] : nullptr;
        // HandleState disables a script when it starts it, so an event fires once until something
        // enables it again. A disabled script takes no flag: what it waits for stays set.
        if (script == nullptr || script->m_Enabled == 0)
            continue;
        EventResult result;
        if (perso != nullptr && perso->mDead)
        {
            // A dead perso answers its death event only, at once.
            if (script->m_Subtype != 0x2001D)
                continue;
            result = {true, true};
        }
        else if (perso != nullptr)
            result = PersoEvent(script->m_Subtype, state, *perso, hero, seen);
        else
            result = ObjectEvent(script->m_Subtype, state, *object);
        if (!result.fire)
            continue;
        state.SetPendingScript(script->m_pName);
        if (result.stop)
            return;
    }
    // Dropped at the end of a full scan, even if no script took it, so that it can't fire later. A
    // stopping event returns earlier, and the flag then lasts until the next check.
    if (perso != nullptr)
        perso->mKnockOutWitnessedEvent = false;
}

// The order is events, then the pending script, then execution, so an event found now starts its
// script in the same frame. A pending name set earlier by a trigger is read only after
// CheckEvents, where a firing script can replace it.
int KControllerScript::HandleState(KScriptableObject& state, const char* entityName, bool isPerso)
{
    CheckEvents(state);
    if (const char* pending = state.GetPendingScript(); pending != nullptr)
    {
        // Cleared before the lookup, so a name with no script is reported once and not again on
        // each following frame.
        state.SetPendingScript(nullptr);
        GEScenarioScript* script =
            state.m_pChapterItem != nullptr ? state.m_pChapterItem->m_Scripts.FindScript(pending) : nullptr;
        if (script == nullptr)
        {
            if (isPerso)
                GELog("KControllerScript::HandlePerso() : Perso \"%s\"'s event \"%s\" not found\n", entityName,
                      pending);
            else
                GELog("KControllerScript::HandleObject() : Perso %s's event %s not found\n", entityName, pending);
            return kScriptEventNotFound;
        }
        script->m_Enabled = 0;
        // The event's record replaces whatever the entity was running; the interrupted chain isn't
        // resumed. Its move and its timer are dropped below so that the new script doesn't inherit
        // them.
        state.m_pCurrentRecord = script;
        state.m_bMoving = 0;
        if (KPerso* perso = kscript::AsPerso(state))
        {
            perso->mScriptStepFlag = true;
            perso->mFollowingWay = false;
        }
        state.SetTimerRunning(false);
    }
    const int result = ExecuteScript(state);
    if (result == kScriptBackToMenu && isPerso)
        return result;
    // A chapter change counts as success and gives 0, which lets Handle's walk go on over the new
    // chapter's entities.
    if (result != 0 && result != kScriptNextChapter)
    {
        if (isPerso)
            GELog("KControllerScript::HandlePerso : ExecuteScript failed for perso %s", entityName);
        else
            GELog("KControllerScript::HandleObject : ExecuteScript failed for object %s", entityName);
        return result;
    }
    return 0;
}

int KControllerScript::HandlePerso(KPerso& perso)
{
    if (perso.mDead)
        perso.mAttackMode = false;
    // A fighting perso thinks before its scripts run, so the scripts see the result of this
    // frame's fight step. A dead one has lost its attack mode just above and never gets here.
    if (perso.mAttackMode)
        if (const int result = perso.Think(); result != 0)
        {
            GELog("KControllerScript::HandlePerso : KPerso::Think failed for perso %s", perso.GetLogName());
            return result;
        }
    if (const int result = HandleState(perso, perso.GetLogName(), true); result != 0)
        return result;
    KPerso* hero = Hero();
    // Tested after the scripts, so a fight or a move they started this frame holds the standing
    // order back. The hero gets it only under script control; otherwise it would be added over the
    // player's own actions.
    if (!perso.mDead && !perso.mAttackMode && perso.m_bMoving == 0 &&
        (&perso != hero || hero->m_bUnderScriptControl != 0) && perso.m_pStandingOrder != nullptr)
        perso.AddOrder(perso.m_pStandingOrder, 1);
    return 0;
}

int KControllerScript::HandleObject(KObject& object)
{
    if (const int result = HandleState(object, object.GetLogName(), false); result != 0)
        return result;
    if (object.m_pStandingOrder != nullptr)
        object.AddOrder(object.m_pStandingOrder, 1);
    return 0;
}

namespace
{
/// WAIT, which every waiting loop repeats, is left out of the trace.
constexpr int32_t kScriptCodeWait = 0x10012;

/// "script <ACTION> <object>": the action's name from the block layouts, the object the script belongs to.
void TraceAction(KScriptableObject& state, const GEScenarioScript& item)
{
    int count = 0;
    const KScriptBlockLayout* layouts = KScriptBlockLayouts(&count);
    const char* action = nullptr;
    for (int i = 0; i < count && action == nullptr; ++i)
        if (layouts[i].code == item.m_Subtype)
            action = layouts[i].name;
    const char* owner = state.m_pHolder != nullptr ? state.m_pHolder->GetName() : nullptr;
    KGameTrace::Event("script %s %s", action != nullptr ? action : "?", owner != nullptr ? owner : "-");
}
} // namespace

int KControllerScript::ExecuteScript(KScriptableObject& state)
{
    int result = kScriptSkip;
    GEScenarioScript* item = state.m_pCurrentRecord;
    // The budget bounds one call, because links may form a loop whose records all complete at
    // once. When it runs out, m_pCurrentRecord keeps the place for the next call.
    for (int taken = 0; item != nullptr && taken < kScriptItemBudget; ++taken)
    {
        if (item->m_Kind != kScriptKindInit && item->m_Subtype != -1)
        {
            KScriptHandler handler = KScriptHandlerFor(item->m_Subtype);
            if (handler == nullptr)
            {
                GELog("KControllerScript::ExecuteScript : unknown script code 0x%x",
                      static_cast<unsigned>(item->m_Subtype));
                return kScriptChapterFailed;
            }
            result = handler(*this, state, *item);
            // Each action the chapter script completes, named, for the play's trace.
            if ((item->m_Subtype >> 16) == 1 && item->m_Subtype != kScriptCodeWait && result == kScriptSkip &&
                KGameTrace::IsOpen())
                TraceAction(state, *item);
            // The hook gets every handler's result, failures included, because it is called before
            // the return below.
            if (m_pTrace != nullptr)
                m_pTrace(m_pTraceUser, state, *item, result);
            if (result != kScriptStay && result != kScriptSkip)
                return result;
        }
        // Leaves before the links are followed: the item belongs to the old chapter, and moving on
        // from it would overwrite the record that binding the new chapter gave this entity.
        if (item->m_Subtype == kScriptCodeChangeChapter)
            return kScriptNextChapter;
        if (result == kScriptSkip)
        {
            // Without links the chain ends and the entity waits for an event. A test takes branch
            // A when m_bTestResult is nonzero and branch B otherwise; other records take their
            // first link. After kScriptStay the record is left as the handler left it.
            if (item->m_LinkCount <= 0 || item->m_ppLinks == nullptr)
                state.m_pCurrentRecord = nullptr;
            else if (item->m_Kind == kScriptKindTest)
                state.m_pCurrentRecord = state.m_bTestResult != 0 ? item->m_pBranchA : item->m_pBranchB;
            else
                state.m_pCurrentRecord = item->m_ppLinks[0];
        }
        // The record has already been moved when the action completed, so the entity's next turn
        // starts at the one after it.
        switch (item->m_Subtype)
        {
        case 0x10005:
        case 0x10008:
        case 0x10009:
        case 0x10017:
        case 0x1001D:
        case 0x1002C:
            return 0; // these actions end the entity's turn for this frame
        default:
            break;
        }
        item = state.m_pCurrentRecord;
    }
    return 0;
}

int32_t KControllerScript::OnScriptTrigger(void*, GETriggerWatch* watch)
{
    if (watch == nullptr || watch->m_pTrigger == nullptr)
        return 0;
    KPerso* perso = dynamic_cast<KPerso*>(watch->m_pPerso);
    const char* triggerName = watch->m_pTrigger->GetName();
    if (perso == nullptr || perso->m_pChapterItem == nullptr || triggerName == nullptr || strnlen(triggerName, 8) < 7)
        return 0;
    // The script's name follows a prefix of seven characters: a ten-character trigger name gives
    // its last three. Shorter names were refused above, so the offset stays inside the string.
    GEScenarioScript* script = perso->m_pChapterItem->m_Scripts.FindScript(triggerName + 7);
    if (script == nullptr || script->m_Enabled == 0)
        return 0;
    // 0x2000B wants the watch's state at 0, 0x2000C wants it nonzero. The script is only made
    // pending here; it starts when HandleState next handles the perso.
    if ((script->m_Subtype == 0x2000B && watch->m_bState == 0) ||
        (script->m_Subtype == 0x2000C && watch->m_bState != 0))
        perso->SetPendingScript(script->m_pName);
    return 0;
}

int KControllerScript::RunRelease()
{
    // Lowered first, so that a release that fails isn't started again by the next Handle.
    m_bReleasePending = false;
    // The level's entities go with the release: nothing of them stays bound.
    m_Actors.RemoveAll();
    m_pCurrentChapter = nullptr;
    gKCurrentChapter() = nullptr;
    if (gKApplication != nullptr)
    {
        if (const int result = gKApplication->OnRelease(); result != 0)
        {
            GELog("KestraneApp::OnRelease failed");
            return result;
        }
    }
    // The menu mode is set between the release and the initialisation, so OnInitialize already
    // runs in it. The keep-inventory flag is cleared only after both, which leaves it readable
    // while the level is being released.
    if (gKestraneApp != nullptr)
        gKestraneApp->m_runMode = KRUNMODE_MENU;
    if (gKApplication != nullptr)
    {
        if (const int result = gKApplication->OnInitialize(); result != 0)
        {
            GELog("KestraneApp::OnInitialize failed");
            return result;
        }
    }
    if (gKestraneApp != nullptr)
        gKestraneApp->m_bKeepInventory = 0;
    return kScriptBackToMenu;
}

int KControllerScript::Handle()
{
    if (m_pScenario == nullptr || m_pScenario->GetLevelCount() <= 0)
        return kScriptNoScene;
    // The list's own cursor: a chapter change during the walk rebuilds the list with the cursor at the new
    // head, so the walk goes on over the new chapter's entities in the same frame.
    m_Actors.Rewind();
    // Starts from 0 on each walk, so the chapter StartLevel has just initialised doesn't count
    // against its first Handle.
    m_nChapterStarts = 0;
    int result = 0;
    for (void* p = m_Actors.GetNext(); p != nullptr && result == 0; p = m_Actors.GetNext())
    {
        // Stops chapters that keep changing into one another from holding the frame for ever.
        // Breaking off isn't an error: result is still 0 and the new chapter stays bound.
        if (m_nChapterStarts > kScriptChapterStartsPerFrame)
        {
            GELog("KControllerScript::Handle : %d chapter changes in one frame, the walk goes on next frame",
                  m_nChapterStarts);
            break;
        }
        auto* actor = static_cast<GEActor*>(p);
        if (KPerso* perso = dynamic_cast<KPerso*>(actor))
        {
            result = HandlePerso(*perso);
            // kScriptBackToMenu ends the walk like a failure but is an ordinary way out, so it
            // isn't logged.
            if (result != 0 && result != kScriptBackToMenu)
                GELog("KControllerScript::Handle failed for perso %s", perso->GetLogName());
        }
        else if (KObject* object = dynamic_cast<KObject*>(actor))
        {
            result = HandleObject(*object);
            if (result != 0)
                GELog("KControllerScript::Handle failed for object %s", object->GetLogName());
        }
    }
    // The release ENDGAME asked for runs now that no entity is being handled.
    if (m_bReleasePending)
        return RunRelease();
    if (result != 0)
        return result;
    // Cleared after the whole walk, so that every entity had its chance to hear the noise, and so
    // that it isn't heard again next frame.
    if (KPerso* hero = Hero())
        hero->GetNoise() = 0;
    return 0;
}
