#include "level/KControllerScript.h"

#include "Foundation/GEGameScenario.h"
#include "Foundation/GELog.h"
#include "Foundation/GEScenarioRecords.h"
#include "Media/GERegistries.h"
#include "World/GEActor.h"
#include "World/GEDummy.h"
#include "World/GETrigger.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KScriptableObject.h"
#include "level/KTrigger.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Bounded read of a string slot of width bytes at offset in the item's block: the empty string when the
// block is too short. The slot need not be NUL-terminated: the copy stops at the slot's end.
struct SlotText
{
    char text[260] = {};
};

SlotText ReadSlot(const GEScenarioScript& item, int offset, int width)
{
    SlotText out;
    if (item.m_pData == nullptr || offset < 0 || offset >= item.m_DataSize || width <= 0)
        return out;
    int avail = item.m_DataSize - offset;
    if (width > avail)
        width = avail;
    if (width > static_cast<int>(sizeof(out.text)) - 1)
        width = static_cast<int>(sizeof(out.text)) - 1;
    const size_t len = strnlen(reinterpret_cast<const char*>(item.m_pData + offset), static_cast<size_t>(width));
    std::memcpy(out.text, item.m_pData + offset, len);
    out.text[len] = '\0';
    return out;
}

int32_t ReadInt(const GEScenarioScript& item, int offset)
{
    if (item.m_pData == nullptr || offset < 0 || offset + 4 > item.m_DataSize)
        return 0;
    const uint8_t* p = item.m_pData + offset;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

uint8_t ReadByte(const GEScenarioScript& item, int offset)
{
    if (item.m_pData == nullptr || offset < 0 || offset >= item.m_DataSize)
        return 0;
    return item.m_pData[offset];
}

// A string slot that is NUL-terminated inside the block, returned in place (the standing order keeps
// pointing at it); else null.
const char* SlotInPlace(const GEScenarioScript& item, int offset, int width)
{
    if (item.m_pData == nullptr || offset < 0 || offset >= item.m_DataSize)
        return nullptr;
    const int avail = item.m_DataSize - offset < width ? item.m_DataSize - offset : width;
    const char* text = reinterpret_cast<const char*>(item.m_pData + offset);
    return strnlen(text, static_cast<size_t>(avail)) < static_cast<size_t>(avail) ? text : nullptr;
}

bool IsPerso(const KScriptableObject& state)
{
    return dynamic_cast<const KPerso*>(&state) != nullptr;
}

int NoOp(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    return kScriptSkip;
}

int ActionSetOrder(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    const char* order = SlotInPlace(item, 1, 128);
    state.m_pStandingOrder = order;
    return kScriptSkip;
}

int ActionDoRandom(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    if (!IsPerso(state))
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_DORANDOM() Invalid Script Object");
        return 146;
    }
    state.m_nRandom = KScriptRandomValue(std::rand() & 0x7FFF);
    return kScriptSkip;
}

int ActionChangeChapter(KControllerScript& controller, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = ReadSlot(item, 1, 128);
    const int index = controller.FindChapter(name.text);
    if (index < 0)
    {
        // Taken again every frame until the chapter exists: log the failure once per item.
        if (controller.m_pLastMissingChapter != reinterpret_cast<const char*>(item.m_pData))
        {
            GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGECHAPTER() Chapter not found : %s", name.text);
            controller.m_pLastMissingChapter = reinterpret_cast<const char*>(item.m_pData);
        }
        return kScriptStay;
    }
    controller.m_pLastMissingChapter = nullptr;
    controller.InitializeChapter(index);
    return kScriptStay;
}

int ActionThrowEvent(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    const SlotText target = ReadSlot(item, 129, 128);
    KScriptableObject* other = KFindPerso(target.text);
    if (other == nullptr)
        other = KFindObject(target.text);
    if (other == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_THROWEVENT() Player or object not found : %s", target.text);
        return 137;
    }
    const char* name = SlotInPlace(item, 1, 128);
    if (name != nullptr && (other->m_bScriptEnabled != 0 || other == &state))
        other->SetPendingScript(name);
    return kScriptSkip;
}

int ActionChangeFlagValue(KControllerScript& controller, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = ReadSlot(item, 1, 35);
    GEScenarioFlag* flag = nullptr;
    if (controller.m_pScenario == nullptr || controller.m_pScenario->GetFlag(name.text, &flag) != 0 || flag == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGEFLAGVALUE() Flag Not Found : %s", name.text);
        return 147;
    }
    flag->m_Value = ReadInt(item, 36);
    return kScriptSkip;
}

int TestFlagValue(KControllerScript& controller, KScriptableObject& state, GEScenarioScript& item)
{
    const SlotText name = ReadSlot(item, 12, 64);
    GEScenarioFlag* flag = nullptr;
    if (controller.m_pScenario == nullptr || controller.m_pScenario->GetFlag(name.text, &flag) != 0 || flag == nullptr)
    {
        GELog("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_FLAGVALUE() Flag not found : %s", name.text);
        return 147;
    }
    const int32_t mode = ReadInt(item, 4);
    const int32_t value = ReadInt(item, 8);
    if (mode == 0)
        state.m_bTestResult = flag->m_Value < value;
    else if (mode == 1)
        state.m_bTestResult = flag->m_Value == value;
    else if (mode == 2)
        state.m_bTestResult = value < flag->m_Value;
    return kScriptSkip;
}

GEActor* Owner(KScriptableObject& state)
{
    return dynamic_cast<GEActor*>(&state);
}

int ActionHide(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    if (GEActor* actor = Owner(state))
    {
        if (const int error = actor->BackupNodesVisibilityState(); error != 0)
        {
            GELog(
                "KControllerScript::Action_ITMSUBTYPE_SCRIPT_HIDE() GEActor::BackupNodesVisibilityState failed for %s",
                actor->GetLogName());
            return error;
        }
        actor->Hide(1);
    }
    return kScriptSkip;
}

int ActionShow(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    if (GEActor* actor = Owner(state))
    {
        actor->Hide(0);
        if (const int error = actor->RestoreNodesVisibilityState(); error != 0)
        {
            GELog(
                "KControllerScript::Action_ITMSUBTYPE_SCRIPT_SHOW() GEActor::RestoreNodesVisibilityState failed for %s",
                actor->GetLogName());
            return error;
        }
    }
    return kScriptSkip;
}

int ActionWaitState(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    GEActor* actor = Owner(state);
    if (actor == nullptr)
        return kScriptSkip;
    const SlotText name = ReadSlot(item, 1, 128);
    return actor->IsInState(name.text) ? kScriptSkip : kScriptStay;
}

int ActionShowHideChild(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (GEActor* actor = Owner(state))
    {
        const SlotText name = ReadSlot(item, 1, 32);
        if (ReadByte(item, 33) != 0)
            actor->ShowChild(name.text);
        else
            actor->HideChild(name.text);
    }
    return kScriptSkip;
}

// The actions that set one flag of a named character: where the flag and the name lie in the block, the
// flag, and the message logged when no character has the name (137).
struct PersoFlagAction
{
    int32_t number;
    int flagOffset;
    int nameOffset;
    bool KPerso::*flag;
    const char* notFound;
};

const PersoFlagAction kPersoFlagActions[] = {
    {32, 1, 2, &KPerso::mCanBeStolen,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGESTEALFLAG Impossible de trouver le perso %s"},
    {36, 33, 1, &KPerso::mCanHear,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_DISABLESNDDETECTION Impossible de trouver le perso %s"},
    {37, 33, 1, &KPerso::mCanSee,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_DISABLEVISDETECTION Impossible de trouver le perso %s"},
    {39, 1, 2, &KPerso::mCanReceiveGoldFlag,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGERCVGOLDFLAG Impossible de trouver le perso %s"},
    {40, 1, 2, &KPerso::mCanReceiveObjects,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGERCVOBJFLAG Impossible de trouver le perso %s"},
    {49, 1, 2, &KPerso::mCanBeKnockedOut,
     "KControllerScript::Action_ITMSUBTYPE_SCRIPT_CHANGEKNOCKOUTFLAG Impossible de trouver le perso %s"},
};

int ActionPersoFlag(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const int32_t number = item.m_Subtype & 0xFFFF;
    for (const PersoFlagAction& action : kPersoFlagActions)
    {
        if (action.number != number)
            continue;
        const SlotText name = ReadSlot(item, action.nameOffset, 32);
        KPerso* perso = KFindPerso(name.text);
        if (perso == nullptr)
        {
            GELog(action.notFound, name.text);
            return 137;
        }
        perso->*action.flag = ReadByte(item, action.flagOffset) != 0;
        return kScriptSkip;
    }
    return kScriptSkip;
}

int ActionEnableDamage(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    KPerso* perso = dynamic_cast<KPerso*>(&state);
    if (perso == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ENABLE_DAMAGE() Invalid Script Object");
        return 146;
    }
    perso->mDamageEnabled = ReadByte(item, 1) != 0;
    return kScriptSkip;
}

int ActionTriggerState(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = ReadSlot(item, 1, 128);
    KTrigger* trigger = KFindTrigger(name.text);
    if (trigger == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_TRIGGERSTATE : trigger non trouvé : %s", name.text);
        return 142;
    }
    trigger->SetActive(ReadByte(item, 129) != 0);
    return kScriptSkip;
}

int ActionEnableDummy(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    const SlotText name = ReadSlot(item, 2, 64);
    GEDummy* dummy = dynamic_cast<GEDummy*>(GEFindDummy(name.text));
    if (dummy == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_ENABLE_DUMMY Impossible de trouver le Dummy %s", name.text);
        return 149;
    }
    dummy->m_bEnabled = ReadByte(item, 1);
    return kScriptSkip;
}

int TestAmIDead(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    KPerso* perso = dynamic_cast<KPerso*>(&state);
    if (perso == nullptr)
    {
        GELog("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_AM_I_DEAD() Invalid Script Object");
        return 146;
    }
    state.m_bTestResult = perso->mDead ? 1 : 0;
    return kScriptSkip;
}

int ActionStop(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    return kScriptStay;
}

int ActionEventState(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (state.m_pChapterItem == nullptr)
        return kScriptSkip;
    const SlotText name = ReadSlot(item, 1, 128);
    GEScenarioScript* script = state.m_pChapterItem->m_Scripts.FindScript(name.text);
    if (script == nullptr)
    {
        GELog("KControllerScript::Action_ITMSUBTYPE_SCRIPT_EVENTSTATE() Event Not Found : %s", name.text);
        return kScriptEventNotFound;
    }
    script->m_Enabled = ReadByte(item, 129);
    return kScriptSkip;
}

int ActionWait(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    const int32_t ms = ReadInt(item, 4);
    if (state.m_bTimerRunning == 0)
    {
        state.SetTimerRunning(true);
        return kScriptStay;
    }
    if (static_cast<double>(state.GetTimerSeconds()) * 1000.0 > static_cast<double>(ms))
    {
        state.SetTimerRunning(false);
        return kScriptSkip;
    }
    return kScriptStay;
}

int ActionEnableScript(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    state.m_bScriptEnabled = ReadByte(item, 1);
    return kScriptSkip;
}

int TestRandom(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (!IsPerso(state))
    {
        GELog("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_RANDOM() Invalid Script Object");
        return 146;
    }
    const int32_t mode = ReadInt(item, 4);
    const int32_t value = ReadInt(item, 8);
    if (mode == 0)
        state.m_bTestResult = state.m_nRandom < value;
    else if (mode == 1)
        state.m_bTestResult = state.m_nRandom == value;
    else if (mode == 2)
        state.m_bTestResult = value < state.m_nRandom;
    return kScriptSkip;
}

// Minimal version: the entries not built yet log once and count as done, so a chapter using them runs on.
int NotBuilt(KControllerScript&, KScriptableObject&, GEScenarioScript& item)
{
    static bool logged[kScriptDispatchEntries] = {};
    const int group = item.m_Subtype >> 16;
    const int entry = (group == 1 ? 0 : 86) + (item.m_Subtype & 0xFFFF);
    if (entry >= 0 && entry < kScriptDispatchEntries && !logged[entry])
    {
        logged[entry] = true;
        GELog("KControllerScript : script item 0x%x is not handled yet", static_cast<unsigned>(item.m_Subtype));
    }
    return kScriptSkip;
}

struct DispatchTable
{
    KScriptHandler entries[kScriptDispatchEntries];
    DispatchTable()
    {
        for (KScriptHandler& entry : entries)
            entry = NotBuilt;
        for (int i = 56; i < 86; ++i)
            entries[i] = NoOp;
        entries[3] = NoOp;
        entries[4] = NoOp;
        entries[1] = ActionHide;
        entries[2] = ActionShow;
        entries[5] = ActionSetOrder;
        entries[10] = ActionDoRandom;
        entries[12] = ActionChangeChapter;
        entries[14] = ActionThrowEvent;
        entries[15] = ActionStop;
        entries[16] = ActionChangeFlagValue;
        entries[17] = ActionEventState;
        entries[18] = ActionWait;
        entries[22] = ActionWaitState;
        entries[34] = ActionShowHideChild;
        entries[13] = ActionTriggerState;
        entries[46] = ActionEnableDamage;
        entries[53] = ActionEnableDummy;
        entries[52] = ActionEnableScript;
        for (const PersoFlagAction& action : kPersoFlagActions)
            entries[action.number] = ActionPersoFlag;
        entries[86 + 0] = TestRandom;
        entries[86 + 1] = TestFlagValue;
        entries[86 + 7] = TestAmIDead;
    }
};

const DispatchTable& Table()
{
    static const DispatchTable table;
    return table;
}

// Group bases and sizes: group 1 actions (56), group 2 events (30), group 3 tests (9).
constexpr int kGroupBase[4] = {-1, 0, 56, 86};
constexpr int kGroupSize[4] = {0, 56, 30, 9};

bool EndsTurn(int32_t code)
{
    return code == 0x10005 || code == 0x10008 || code == 0x10009 || code == 0x10017 || code == 0x1001D ||
           code == 0x1002C;
}

} // namespace

KScriptHandler KScriptHandlerFor(int32_t code)
{
    if (code < 0)
        return nullptr;
    const int group = code >> 16;
    const int number = code & 0xFFFF;
    if (group < 1 || group > 3 || number >= kGroupSize[group])
        return nullptr;
    return Table().entries[kGroupBase[group] + number];
}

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

int32_t KScriptRandomValue(int r)
{
    // 1 + r * 12 / 32767 gives 13 for r = 32767: clamp to 12. 64-bit product, no overflow.
    const int64_t value = 1 + (static_cast<int64_t>(r) * 12) / 32767;
    if (value < 1)
        return 1;
    return value > 12 ? 12 : static_cast<int32_t>(value);
}

KControllerScript::KControllerScript(bool registered) : GEController(registered) {}

KControllerScript::~KControllerScript()
{
    if (gKCurrentChapter == m_pCurrentChapter)
        gKCurrentChapter = nullptr;
}

int KControllerScript::FindChapter(const char* name) const
{
    if (m_pLevel == nullptr || name == nullptr)
        return -1;
    for (int32_t i = 0; i < m_pLevel->m_ChapterCount; ++i)
    {
        const char* chapter = m_pLevel->m_pChapters[i].m_Header.m_pName;
        if (chapter != nullptr && std::strcmp(chapter, name) == 0)
            return i;
    }
    return -1;
}

int KControllerScript::InitializeChapter(const char* name)
{
    const int index = FindChapter(name);
    return index < 0 ? kScriptChapterFailed : InitializeChapter(index);
}

int KControllerScript::InitializeChapter(int index)
{
    if (m_pScenario != nullptr)
        m_pScenario->ResetScripts();
    m_Actors.RemoveAll();
    m_pCurrentChapter = nullptr;
    gKCurrentChapter = nullptr;
    if (m_pLevel == nullptr || m_pLevel->m_ChapterCount <= 0 || m_pLevel->m_pChapters == nullptr)
        return kScriptChapterFailed;
    if (index < 0 || index >= m_pLevel->m_ChapterCount)
    {
        GELog("KControllerScript::InitializeChapter() : chapter index %d refused", index);
        return kScriptChapterFailed;
    }
    GEScenarioChapter* chapter = &m_pLevel->m_pChapters[index];
    for (int32_t i = 0; i < chapter->m_ItemCount; ++i)
        if (KCheckScriptCodes(chapter->m_pItems[i].m_Scripts) != 0)
            return kScriptChapterFailed;
    m_pCurrentChapter = chapter;
    gKCurrentChapter = chapter;
    for (int32_t i = 0; i < chapter->m_ItemCount; ++i)
    {
        GEScenarioChapterItem& item = chapter->m_pItems[i];
        const char* name = item.m_Header.m_pName != nullptr ? item.m_Header.m_pName : "";
        KScriptableObject* state = nullptr;
        if (KPerso* perso = KFindPerso(name))
        {
            AddActor(perso);
            state = perso;
            state->m_pStandingOrder = "WAIT";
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
        state->m_pCurrentRecord = item.m_Scripts.m_pInit;
        state->SetPendingScript(nullptr);
        state->m_bScriptEnabled = 1;
        state->m_bUnderScriptControl = 0;
    }
    return 0;
}

void KControllerScript::CheckEvents(KScriptableObject& state)
{
    if (state.m_pChapterItem == nullptr || IsPerso(state))
        return;
    const GEScenarioScriptSet& set = state.m_pChapterItem->m_Scripts;
    for (int32_t i = 0; i < set.m_NamedCount; ++i)
    {
        GEScenarioScript* script = set.m_ppNamed[i];
        if (script == nullptr || script->m_Enabled == 0)
            continue;
        bool fire = false;
        bool stop = false;
        switch (script->m_Subtype)
        {
        case 0x20011: // opened
            fire = state.m_bOpenedEvent != 0;
            stop = true;
            if (fire)
                state.m_bOpenedEvent = 0;
            break;
        case 0x20015: // the world object's own opened event
            if (KObject* object = dynamic_cast<KObject*>(&state); object != nullptr && object->m_bOpenedEvent != 0)
            {
                object->m_bOpenedEvent = 0;
                fire = true;
            }
            break;
        case 0x20012: // closed
            fire = state.m_bClosedEvent != 0;
            stop = true;
            if (fire)
                state.m_bClosedEvent = 0;
            break;
        case 0x20016: // opened by pushing
        case 0x20017: // opened otherwise
            fire = state.m_bOpenedEvent != 0 && (state.m_bPushed != 0) == (script->m_Subtype == 0x20016);
            stop = script->m_Subtype == 0x20016;
            if (fire)
                state.m_bOpenedEvent = 0;
            break;
        default:
            break;
        }
        if (fire)
        {
            state.SetPendingScript(script->m_pName);
            if (stop)
                return;
        }
    }
}

int KControllerScript::HandleState(KScriptableObject& state, const char* entityName)
{
    CheckEvents(state);
    if (const char* pending = state.GetPendingScript(); pending != nullptr)
    {
        state.SetPendingScript(nullptr);
        GEScenarioScript* script =
            state.m_pChapterItem != nullptr ? state.m_pChapterItem->m_Scripts.FindScript(pending) : nullptr;
        if (script == nullptr)
        {
            GELog("KControllerScript::HandleObject() : Perso %s's event %s not found\n", entityName, pending);
            return kScriptEventNotFound;
        }
        script->m_Enabled = 0;
        state.m_pCurrentRecord = script;
        state.m_bMoving = 0;
        state.SetTimerRunning(false);
    }
    const int result = ExecuteScript(state);
    if (result != 0 && result != kScriptNextChapter)
        return result;
    // The standing order keeps the entity going (a walking or dead character gets none).
    GEActor* actor = Owner(state);
    KPerso* perso = dynamic_cast<KPerso*>(&state);
    if (actor != nullptr && state.m_pStandingOrder != nullptr &&
        (perso == nullptr || (!perso->mDead && state.m_bMoving == 0)))
        actor->AddOrder(state.m_pStandingOrder, 1);
    return 0;
}

int KControllerScript::ExecuteScript(KScriptableObject& state)
{
    int result = kScriptSkip;
    GEScenarioScript* item = state.m_pCurrentRecord;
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
            if (result != kScriptStay && result != kScriptSkip)
                return result;
        }
        if (item->m_Subtype == kScriptCodeChangeChapter)
            return kScriptNextChapter;
        if (result == kScriptSkip)
        {
            if (item->m_LinkCount <= 0 || item->m_ppLinks == nullptr)
                state.m_pCurrentRecord = nullptr;
            else if (item->m_Kind == kScriptKindTest)
                state.m_pCurrentRecord = state.m_bTestResult != 0 ? item->m_pBranchA : item->m_pBranchB;
            else
                state.m_pCurrentRecord = item->m_ppLinks[0];
        }
        if (EndsTurn(item->m_Subtype))
            return 0;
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
    GEScenarioScript* script = perso->m_pChapterItem->m_Scripts.FindScript(triggerName + 7);
    if (script == nullptr || script->m_Enabled == 0)
        return 0;
    if ((script->m_Subtype == 0x2000B && watch->m_bState == 0) ||
        (script->m_Subtype == 0x2000C && watch->m_bState != 0))
        perso->SetPendingScript(script->m_pName);
    return 0;
}

int KControllerScript::Handle()
{
    if (m_pScenario == nullptr || m_pScenario->GetLevelCount() <= 0)
        return kScriptNoScene;
    // The list's own cursor: a chapter change during the walk rebuilds the list with the cursor at the new
    // head, so the walk goes on over the new chapter's entities in the same frame.
    m_Actors.Rewind();
    for (void* p = m_Actors.GetNext(); p != nullptr; p = m_Actors.GetNext())
    {
        GEActor* actor = static_cast<GEActor*>(p);
        KScriptableObject* state = dynamic_cast<KScriptableObject*>(actor);
        if (state == nullptr)
            continue;
        const int result = HandleState(*state, actor->GetLogName());
        if (result == kScriptBackToMenu)
            return result;
        if (result != 0)
        {
            GELog("KControllerScript::Handle failed for %s %s", IsPerso(*state) ? "perso" : "object",
                  actor->GetLogName());
            return result;
        }
    }
    return 0;
}
