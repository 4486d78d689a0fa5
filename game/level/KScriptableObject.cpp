/*
 * Keeps the script state of a scriptable object and moves it between the live object, a save
 * record and a file. PushContext copies the live state into a new record and adds it to a list;
 * SaveContext writes such a record out, LoadContext reads one back into a list, and RestoreContext
 * puts a record's content back into the object. Pointers travel as names or ids and are looked up
 * again on restore, so the current chapter must be in place by then. The fixed part and the
 * strings have one order in the file, which the writing and reading sides must share.
 */
#include "level/KScriptableObject.h"

#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GEScenarioRecords.h"
#include "World/GEEntity.h"
#include "World/GEStringHolder.h"
#include "app/KestraneApp.h"
#include "level/KObject.h"
#include "level/KOwnedDummy.h"

#include <cstring>

// Gives a reference to the application's own chapter pointer, so assigning to the result changes
// the current chapter. The application object must exist before this is called.
GEScenarioChapter*& gKCurrentChapter()

{

    return gKestraneApp->m_pCurrentChapter;
}

namespace
{
/// The script event a character waits for when the hero talks to it.
constexpr int32_t kTalkEvent = 0x2000d;

char* CopyOrNull(const char* text)
{
    // Null is kept apart from an empty string because RestoreContext reads a null name as "there
    // was none" and does not look it up.
    return text != nullptr ? GECopyText(text) : nullptr;
}

/// Copies text into a buffer of kScriptNameBuffer characters, cut to fit; null stays null.
const char* CopyInto(char* buffer, const char* text)
{
    if (text == nullptr)
        return nullptr;
    // One character is held back for the terminator: the scan stops at kScriptNameBuffer - 1, so
    // even an overlong text leaves room for the NUL written below.
    const size_t length = strnlen(text, kScriptNameBuffer - 1);
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    return buffer;
}
} // namespace

// The record owns its strings and the enabled bytes, each as its own array. Whatever is stored in
// these slots must therefore be a copy made with new[], never a pointer into the scenario. Slots
// left null are fine to delete.
KScriptableObjectSave::~KScriptableObjectSave()
{
    delete[] m_pItemName;
    delete[] m_pEnabled;
    delete[] m_pPending;
    delete[] m_pStandingOrder;
    delete[] m_pBrainState;
    delete[] m_pLastObject;
}

// File offsets are the record's positions minus 4 (the record starts at its id). String and array slots
// are written as zeros; their contents follow the fixed part.
void KScriptableObjectSave::WriteFixed(uint8_t* out) const
{
    // Clearing first gives the bytes no field covers, such as offsets 4, 12 and 20, a fixed value
    // of zero.
    memset(out, 0, kFixedSize);
    GEPutInt32(out + 0, m_Id);
    GEPutInt32(out + 8, m_nNamedCount);
    GEPutInt32(out + 16, m_nCurrentRecord);
    GEPutInt32(out + 24, m_nMoving);
    GEPutInt32(out + 28, m_nRandom);
    GEPutInt32(out + 32, m_nTestResult);
    GEPutFloat(out + 44, m_fTimerSeconds);
    out[48] = m_bTimerRunning;
    out[49] = m_bSpareByte;
    GEPutInt32(out + 52, m_nSpareWord);
    GEPutInt32(out + 56, m_nObjectReceived);
    GEPutInt32(out + 64, m_nStealResult);
    out[68] = m_bTheftWitnessed;
    out[69] = m_bEvent1a;
    for (int k = 0; k < 3; ++k)
    {
        // For k = 2 this writes at 80 and 92: the heard position fills 72 to 83, the seen position
        // 84 to 95, and the six flags follow at 96.
        GEPutFloat(out + 72 + 4 * k, m_HeardPosition[k]);
        GEPutFloat(out + 84 + 4 * k, m_SeenPosition[k]);
    }
    memcpy(out + 96, m_Flags, 6);
    GEPutInt32(out + 104, m_nSpareWord2);
    GEPutInt32(out + 108, m_nScriptEnabled);
}

// Mirror of WriteFixed: each offset and width must match it. The string slots are passed over, as
// TransferStrings fills those pointers later.
void KScriptableObjectSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in + 0);
    m_nNamedCount = GEGetInt32(in + 8);
    m_nCurrentRecord = GEGetInt32(in + 16);
    m_nMoving = GEGetInt32(in + 24);
    m_nRandom = GEGetInt32(in + 28);
    m_nTestResult = GEGetInt32(in + 32);
    m_fTimerSeconds = GEGetFloat(in + 44);
    m_bTimerRunning = in[48];
    m_bSpareByte = in[49];
    m_nSpareWord = GEGetInt32(in + 52);
    m_nObjectReceived = GEGetInt32(in + 56);
    m_nStealResult = GEGetInt32(in + 64);
    m_bTheftWitnessed = in[68];
    m_bEvent1a = in[69];
    for (int k = 0; k < 3; ++k)
    {
        m_HeardPosition[k] = GEGetFloat(in + 72 + 4 * k);
        m_SeenPosition[k] = GEGetFloat(in + 84 + 4 * k);
    }
    memcpy(m_Flags, in + 96, 6);
    m_nSpareWord2 = GEGetInt32(in + 104);
    m_nScriptEnabled = GEGetInt32(in + 108);
}

KScriptableObject::KScriptableObject(GEEntity* holder) : m_pHolder(holder)
{
    // The result of new is not kept here. The dummy is given the address of m_pScriptDummy, and
    // the destructor hands the same address to DeleteOwned.
    new KOwnedDummy(&m_pScriptDummy);
}

KScriptableObject::~KScriptableObject()
{
    m_pHolder = nullptr;
    KOwnedDummy::DeleteOwned(&m_pScriptDummy);
}

void KScriptableObject::SetTimerRunning(bool on)
{
    // Switching on a timer that already runs does nothing, so a repeated call does not start the
    // count again. Switching off only clears the flag, after which GetTimerSeconds no longer calls
    // Stop.
    if (on && !m_bTimerRunning)
    {
        m_bTimerRunning = 1;
        m_ScriptTimer.Start();
    }
    else if (!on)
        m_bTimerRunning = 0;
}

float KScriptableObject::GetTimerSeconds()
{
    // While the timer runs, each reading calls Stop first and leaves m_bTimerRunning set, so the
    // next reading does so again.
    if (m_bTimerRunning)
        m_ScriptTimer.Stop();
    return m_ScriptTimer.GetElapsed(false);
}

// Looks through the item's named scripts for an enabled one whose subtype is the talk event.
// Disabled scripts do not count, so the answer can change as scripts are switched on and off.
bool KScriptableObject::WaitsForTalk() const
{
    if (m_pChapterItem == nullptr)
        return false;
    const GEScenarioScriptSet& set = m_pChapterItem->m_Scripts;
    for (int32_t i = 0; i < set.m_NamedCount; ++i)
        if (const GEScenarioScript* script = set.m_ppNamed[i])
            if (script->m_Enabled && script->m_Subtype == kTalkEvent)
                return true;
    return false;
}

int KScriptableObject::PushContext(GEMultiList& records)
{
    auto* record = new KScriptableObjectSave();
    if (m_pChapterItem != nullptr)
    {
        const GEScenarioScriptSet& set = m_pChapterItem->m_Scripts;
        record->m_pItemName = CopyOrNull(m_pChapterItem->m_Header.m_pName);
        if (set.m_NamedCount > 0)
        {
            record->m_nNamedCount = set.m_NamedCount;
            // One byte per named script, in the set's order; RestoreContext matches them by
            // position. A null entry still takes its place, as 0, so later ones do not shift.
            record->m_pEnabled = new uint8_t[set.m_NamedCount];
            for (int32_t i = 0; i < set.m_NamedCount; ++i)
                record->m_pEnabled[i] = set.m_ppNamed[i] != nullptr ? set.m_ppNamed[i]->m_Enabled : 0;
        }
    }
    // 0 stands for "no current record", and RestoreContext skips the lookup for it.
    record->m_nCurrentRecord = m_pCurrentRecord != nullptr ? m_pCurrentRecord->m_Id : 0;
    record->m_pPending = CopyOrNull(m_pPending);
    record->m_nMoving = m_bMoving;
    record->m_nRandom = m_nRandom;
    record->m_nTestResult = m_bTestResult;
    record->m_pStandingOrder = CopyOrNull(m_pStandingOrder);
    record->m_pBrainState = CopyOrNull(m_pBrainState);
    record->m_fTimerSeconds = GetTimerSeconds();
    record->m_bTimerRunning = m_bTimerRunning;
    record->m_bSpareByte = m_bSpareByte;
    record->m_nSpareWord = m_nSpareWord;
    record->m_nObjectReceived = m_bObjectReceived;
    record->m_pLastObject = m_pLastObject != nullptr ? CopyOrNull(m_pLastObject->GetName()) : nullptr;
    record->m_nStealResult = m_nStealResult;
    record->m_bTheftWitnessed = m_bTheftWitnessed;
    record->m_bEvent1a = m_bEvent1a;
    memcpy(record->m_HeardPosition, m_HeardPosition, sizeof m_HeardPosition);
    memcpy(record->m_SeenPosition, m_SeenPosition, sizeof m_SeenPosition);
    // The position in this array is the meaning of each byte; RestoreContext reads them back by
    // the same indices 0 to 5.
    const uint8_t flags[6] = {m_bTalkEvent, m_bOpenedEvent,        m_bClosedEvent,
                              m_bPushed,    m_bUnderScriptControl, m_bEvent1b};
    memcpy(record->m_Flags, flags, 6);
    record->m_nSpareWord2 = m_nSpareWord2;
    record->m_nScriptEnabled = m_bScriptEnabled;
    GEAddRecord(records, record);
    return 0;
}

// Works in two stages: first it finds the chapter item and the pending script by name, returning
// 177 if either is missing, and only then does it write to the object. A record without an item
// name is valid and leaves the object without a chapter item.
int KScriptableObject::RestoreContext(GEMultiList& records)
{
    KScriptableObjectSave* record = nullptr;
    const char* owner = m_pHolder != nullptr ? m_pHolder->GetLogName() : nullptr;
    if (int result = GEGetContext(records, &record, owner))
        return result;

    // Resolve every name first, so that a record that no longer fits changes nothing.
    GEScenarioChapterItem* item = nullptr;
    if (record->m_pItemName != nullptr)
    {
        // With no current chapter the search is skipped and a named item ends in the error below.
        // The comparison is case-sensitive and the first match wins.
        if (gKCurrentChapter() != nullptr)
            for (int32_t i = 0; i < gKCurrentChapter()->m_ItemCount && item == nullptr; ++i)
            {
                GEScenarioChapterItem& candidate = gKCurrentChapter()->m_pItems[i];
                if (candidate.m_Header.m_pName != nullptr &&
                    strcmp(candidate.m_Header.m_pName, record->m_pItemName) == 0)
                    item = &candidate;
            }
        if (item == nullptr)
        {
            GELog("KScriptableObject::RestoreContext : chapter item %s not found", record->m_pItemName);
            return 177;
        }
    }
    const char* pending = nullptr;
    if (record->m_pPending != nullptr)
    {
        // Pending scripts are searched only within the item found above, so a pending name without
        // an item is an error too.
        const GEScenarioScript* script = item != nullptr ? item->m_Scripts.FindScript(record->m_pPending) : nullptr;
        if (script == nullptr)
        {
            GELog("KScriptableObject::RestoreContext : named script %s not found", record->m_pPending);
            return 177;
        }
        // Points at the script's own name, not at the record's copy, which goes away with the
        // record.
        pending = script->m_pName;
    }

    m_pChapterItem = item;
    m_pCurrentRecord = nullptr;
    if (item != nullptr)
    {
        GEScenarioScriptSet& set = item->m_Scripts;
        // As many enabled bytes as both the item and the record have.
        const int32_t count = set.m_NamedCount < record->m_nNamedCount ? set.m_NamedCount : record->m_nNamedCount;
        for (int32_t i = 0; i < count && record->m_pEnabled != nullptr; ++i)
            if (set.m_ppNamed[i] != nullptr)
                set.m_ppNamed[i]->m_Enabled = record->m_pEnabled[i];
        if (record->m_nCurrentRecord != 0)
            m_pCurrentRecord = set.FindById(record->m_nCurrentRecord);
    }
    // Must come before the next line, which overwrites the value being kept.
    m_pPreviousPending = m_pPending;
    m_pPending = pending;
    // Compared with 0 and not just cast: the saved field is 32 bits wide, and a plain cast to a
    // byte would turn 256 into 0.
    m_bMoving = uint8_t(record->m_nMoving != 0);
    m_nRandom = record->m_nRandom;
    m_bTestResult = uint8_t(record->m_nTestResult != 0);
    // The text goes into the object's own buffer, so the order stays readable after the record is
    // deleted.
    m_pStandingOrder = CopyInto(m_StandingOrderBuffer, record->m_pStandingOrder);
    m_pBrainState = CopyInto(m_BrainStateBuffer, record->m_pBrainState);
    m_ScriptTimer.Start();
    // Moves the start back by the saved time: with 12.5 seconds saved and the clock at 100, the
    // start becomes 87.5, and the Stop that follows fixes about 12.5 seconds as elapsed.
    m_ScriptTimer.SetStartTime(GETimer::Now() - record->m_fTimerSeconds);
    m_ScriptTimer.Stop();
    // Set directly, since SetTimerRunning would call Start again and lose the start time just set.
    m_bTimerRunning = record->m_bTimerRunning;
    m_bSpareByte = record->m_bSpareByte;
    m_nSpareWord = record->m_nSpareWord;
    m_bObjectReceived = uint8_t(record->m_nObjectReceived != 0);
    m_pLastObject = record->m_pLastObject != nullptr ? KFindObject(record->m_pLastObject) : nullptr;
    m_nStealResult = record->m_nStealResult;
    m_bTheftWitnessed = record->m_bTheftWitnessed;
    m_bEvent1a = record->m_bEvent1a;
    memcpy(m_HeardPosition, record->m_HeardPosition, sizeof m_HeardPosition);
    memcpy(m_SeenPosition, record->m_SeenPosition, sizeof m_SeenPosition);
    m_bTalkEvent = record->m_Flags[0];
    m_bOpenedEvent = record->m_Flags[1];
    m_bClosedEvent = record->m_Flags[2];
    m_bPushed = record->m_Flags[3];
    m_bUnderScriptControl = record->m_Flags[4];
    m_bEvent1b = record->m_Flags[5];
    m_nSpareWord2 = record->m_nSpareWord2;
    m_bScriptEnabled = uint8_t(record->m_nScriptEnabled != 0);
    return 0;
}

namespace
{
/// The strings and the enabled bytes after the fixed part, in file order.
int TransferStrings(KScriptableObjectSave& record, GEFile& file, bool save)
{
    // Saving and loading run through this same sequence, so the order in the file cannot differ
    // between them. The first failure ends it.
    if (int result = GESaveLoadName(&record.m_pItemName, file, save))
        return result;
    int32_t count = record.m_nNamedCount;
    if (int result = GESaveLoadArray(&record.m_pEnabled, &count, file, save))
        return result;
    if (!save)
        record.m_nNamedCount = count; // the array's own count is the one that holds
    // Addresses of the slots are listed, not the strings, so that loading can fill them in.
    char** strings[] = {&record.m_pPending, &record.m_pStandingOrder, &record.m_pBrainState, &record.m_pLastObject};
    for (char** slot : strings)
        if (int result = GESaveLoadName(slot, file, save))
            return result;
    return 0;
}
} // namespace

int KScriptableObject::SaveContext(GEMultiList& records, GEFile& file)
{
    KScriptableObjectSave* record = nullptr;
    // A failed lookup returns its own code, while the write failures below all become 1.
    if (int result = GEGetContext(records, &record, m_pHolder != nullptr ? m_pHolder->GetLogName() : nullptr))
        return result;
    if (GEWriteMainClass(*record, file) != 0)
        return 1;
    return TransferStrings(*record, file, true) != 0 ? 1 : 0;
}

int KScriptableObject::LoadContext(GEMultiList& records, GEFile& file)
{
    auto* record = new KScriptableObjectSave();
    // The fixed part comes first in the file, so it must be read before the strings.
    if (GEReadMainClass(*record, file) != 0 || TransferStrings(*record, file, false) != 0)
    {
        // The record joins the list only when complete. Deleting it here also frees the strings
        // read before the failure.
        delete record;
        return 1;
    }
    GEAddRecord(records, record);
    return 0;
}
