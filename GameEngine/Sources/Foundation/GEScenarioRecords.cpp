// The scenario records and how each loads itself.
#include "Foundation/GEScenarioRecords.h"

#include "Foundation/GEChunkFile.h"
#include "Foundation/GELog.h"

#include <cstring>
#include <new>
#include <utility>

namespace
{
// One row of the table that GetSiInfoTypeSize searches; size is in bytes.
struct SubtypeSize
{
    int32_t subtype;
    int size;
};

// Data-block sizes of the script subtypes.
constexpr SubtypeSize kSubtypeSizes[] = {
    {0x10001, 1},   {0x10002, 1},    {0x10006, 1},   {0x1000A, 1},   {0x1000F, 1},   {0x10017, 1},   {0x10018, 1},
    {0x1001C, 1},   {0x1001D, 1},    {0x10036, 1},   {0x10037, 1},   {0x30006, 1},   {0x30007, 1},   {0x30008, 1},
    {0x10004, 2},   {0x1000B, 2},    {0x10014, 2},   {0x10023, 2},   {0x10026, 2},   {0x1002A, 2},   {0x1002E, 2},
    {0x10032, 2},   {0x10034, 2},    {0x10012, 8},   {0x10013, 8},   {0x30002, 8},   {0x1001A, 12},  {0x30000, 12},
    {0x10007, 16},  {0x1001E, 33},   {0x10021, 33},  {0x10029, 33},  {0x1002D, 33},  {0x30005, 33},  {0x10020, 34},
    {0x10022, 34},  {0x10024, 34},   {0x10025, 34},  {0x10027, 34},  {0x10028, 34},  {0x1002C, 34},  {0x1002F, 34},
    {0x10031, 34},  {0x10033, 34},   {0x10010, 40},  {0x10030, 40},  {0x1001F, 44},  {0x1002B, 44},  {0x10019, 65},
    {0x1001B, 65},  {0x30003, 65},   {0x30004, 65},  {0x10035, 66},  {0x30001, 76},  {0x10000, 129}, {0x10003, 129},
    {0x10005, 129}, {0x10008, 129},  {0x1000C, 129}, {0x10016, 129}, {0x1000D, 130}, {0x10011, 130}, {0x10015, 130},
    {0x1000E, 257}, {0x10009, 4108},
};

// A count read from the file is believed only when that many items (5 bytes at the least) still fit in
// the bytes left in the chunk.
bool CountFits(const GEChunkFile& file, int32_t count)
{
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 23 bytes
    // left, 23 / 5 = 4, so a count of 4 passes and 5 is refused. The callers test this before they
    // allocate, which bounds the arrays by the size of the file.
    return count >= 0 && size_t(count) <= file.GetRemaining() / 5;
}

int Malformed(const char* what, const char* name)
{
    GELog("ScenarioEngine : %s of '%s' is malformed", what, name != nullptr ? name : "");
    return kLoadMalformed;
}

/// A part of one script (the script's place in its set, -1 when not known, and its id once read); the chapter
/// item that holds the set names its object, chapter and level after it.
int MalformedScript(const char* what, int32_t index, int32_t id)
{
    // LoadLinks passes -1 because a script does not know its own place in the set; its id is known
    // by then.
    if (index < 0)
        GELog("ScenarioEngine : %s of the script of id %d are malformed", what, id);
    else
        GELog("ScenarioEngine : %s of script %d (id %d) is malformed", what, index, id);
    return kLoadMalformed;
}

/// The header's name, "" when it has none.
const char* HeaderName(const GEScenarioHeader* header)
{
    return header != nullptr && header->m_pName != nullptr ? header->m_pName : "";
}
} // namespace

int GetSiInfoTypeSize(int32_t subtype)
{
    // The rows are ordered by size, not by subtype, so the search is linear and new rows may go
    // anywhere.
    for (const SubtypeSize& entry : kSubtypeSizes)
        if (entry.subtype == subtype)
            return entry.size;
    GELog("GetSiInfoTypeSize::Default Case reached");
    return -1;
}

GEScenarioHeader::~GEScenarioHeader()
{
    delete[] m_pName;
}

bool GEScenarioHeader::Read(GEChunkFile& file)
{
    // The name is read into a local first, so a failed read leaves the header's present name in
    // place.
    char* name = nullptr;
    if (!file.ReadString(&name))
        return false;
    delete[] m_pName;
    m_pName = name;
    // The values are read in file order and the first failure stops the chain; the new name is
    // already stored by then and can be used in the log line.
    return file.ReadInt(&m_Values[0]) && file.ReadInt(&m_Values[1]) && file.ReadInt(&m_Values[2]);
}

// Scripts.

GEScenarioScript::~GEScenarioScript()
{
    // Only the array of pointers is freed here. The linked scripts belong to the set, and the
    // branch and back links merely point at them.
    delete[] m_ppLinks;
    delete[] m_pData;
    delete[] m_pName;
}

int GEScenarioScript::Load(GEChunkFile& file)
{
    int32_t dataFlag = 0;
    // The fields are read in the order they have in the file, so the operands must not be
    // reordered. The id is stored as soon as it is read, which lets the set name it in its log
    // line when a later item fails.
    if (!file.OpenChunk("SITM") || !file.ReadInt(&m_Kind) || !file.ReadInt(&m_Subtype) || !file.ReadInt(&m_Id) ||
        !file.ReadInt(&m_BranchA) || !file.ReadInt(&m_BranchB) || !file.ReadInt(&dataFlag))
        return kLoadMalformed; // the set names the script
    if (dataFlag != 0)
    {
        // The size comes from the table and not from the file. A subtype without a row is
        // therefore accepted only when the data flag is 0.
        const int size = GetSiInfoTypeSize(m_Subtype);
        if (size < 0)
            return kLoadMalformed;
        m_pData = new (std::nothrow) uint8_t[size_t(size)];
        if (m_pData == nullptr || !file.ReadRaw(m_pData, uint32_t(size)))
            return kLoadMalformed;
        // Set only once the block has been read in full, so a non-zero size means complete data.
        m_DataSize = size;
    }
    file.CloseChunk();
    return kLoadOk;
}

// Must run after every script of the set has been loaded, since the ids are looked up among all of
// them.
int GEScenarioScript::LoadLinks(GEChunkFile& file, GEScenarioScriptSet& set)
{
    int32_t count = 0;
    if (!file.OpenChunk("CLNK") || !file.ReadInt(&count) || !CountFits(file, count))
        return MalformedScript("links", -1, m_Id);
    if (count > 0)
    {
        m_ppLinks = new (std::nothrow) GEScenarioScript*[size_t(count)]();
        if (m_ppLinks == nullptr)
            return kLoadMalformed;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t id = 0;
        if (!file.ReadInt(&id))
            return MalformedScript("links", -1, m_Id);
        GEScenarioScript* target = set.FindById(id);
        if (target == nullptr)
        {
            GELog("ScenarioEngine : script %d links to %d, which is not in its set", m_Id, id);
            return kLoadMalformed;
        }
        // Links are plain pointers into the set's script array and stay valid as long as the set
        // does.
        m_ppLinks[i] = target;
        // A target has a single back link: when several scripts link to it, the one loaded last
        // wins.
        target->m_pBackLink = this;
        // The count grows with each resolved link, so entries below m_LinkCount are never null,
        // even when loading stops halfway.
        m_LinkCount = i + 1;
    }
    file.CloseChunk();

    // Branch values 1 and 2 name the first and the second link, which must exist.
    for (auto [value, slot] : {std::pair{m_BranchA, &m_pBranchA}, std::pair{m_BranchB, &m_pBranchB}})
    {
        // Any other value leaves the branch pointer null.
        if (value == 1 || value == 2)
        {
            // Branch values start at 1 and the array at 0: with one link, value 1 takes
            // m_ppLinks[0] and value 2 is refused.
            if (value > m_LinkCount)
            {
                GELog("ScenarioEngine : script %d branches to link %d of %d", m_Id, value, m_LinkCount);
                return kLoadMalformed;
            }
            *slot = m_ppLinks[value - 1];
        }
    }
    return kLoadOk;
}

GEScenarioScriptSet::~GEScenarioScriptSet()
{
    // The named array only points into m_pScripts; deleting the script array is what destroys the
    // scripts.
    delete[] m_ppNamed;
    delete[] m_pScripts;
}

GEScenarioScript* GEScenarioScriptSet::FindScript(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Only scripts of the named kind are in this array, so the other kinds can never be found by
    // name.
    for (int32_t i = 0; i < m_NamedCount; ++i)
        if (m_ppNamed[i]->m_pName != nullptr && std::strcmp(m_ppNamed[i]->m_pName, name) == 0)
            return m_ppNamed[i];
    return nullptr;
}

GEScenarioScript* GEScenarioScriptSet::FindById(int32_t id) const
{
    for (int32_t i = 0; i < m_ScriptCount; ++i)
        if (m_pScripts[i].m_Id == id)
            return &m_pScripts[i];
    return nullptr;
}

// Works in two passes over the same scripts: the first reads each item with its name, the second
// its links. The order follows the file and cannot be merged into one loop.
int GEScenarioScriptSet::Load(GEChunkFile& file)
{
    int32_t count = 0;
    if (!file.OpenChunk("SCRT") || !file.ReadInt(&count) || !CountFits(file, count))
    {
        GELog("ScenarioEngine : the script set is malformed");
        return kLoadMalformed;
    }
    if (count > 0)
    {
        // The array is allocated once at its final size and never moved, because m_pInit,
        // m_ppNamed, the links and the branches all hold addresses of its elements.
        m_pScripts = new (std::nothrow) GEScenarioScript[size_t(count)];
        // Sized for the case where every script is named, so the append below needs no bounds
        // check.
        m_ppNamed = new (std::nothrow) GEScenarioScript*[size_t(count)]();
        if (m_pScripts == nullptr || m_ppNamed == nullptr)
            return kLoadMalformed;
    }
    m_ScriptCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        GEScenarioScript& script = m_pScripts[i];
        int result = script.Load(file);
        if (result != kLoadOk)
            return MalformedScript("item (or its data)", i, script.m_Id);
        // This local owns the name until it is either handed to a named script or deleted; each
        // path out of the loop body must do one of the two.
        char* name = nullptr;
        if (!file.ReadString(&name))
            return MalformedScript("name", i, script.m_Id);
        // Three more items follow the name; they carry nothing the game reads.
        if (!file.SkipItem() || !file.SkipItem() || !file.SkipItem())
        {
            int result = Malformed("script", name);
            delete[] name;
            return result;
        }
        script.m_Run = 0;
        if (script.m_Kind == GE_SCRIPT_KIND_INIT)
            m_pInit = &script;
        if (script.m_Kind == GE_SCRIPT_KIND_NAMED)
        {
            // The script takes the string over and frees it in its destructor.
            script.m_pName = name;
            script.m_Enabled = 0;
            m_ppNamed[m_NamedCount++] = &script;
        }
        else
        {
            // Other kinds do not keep their name; it had to be read to get past it in the file.
            delete[] name;
        }
    }
    // Links may point forward, for example from script 0 to script 3, so they are resolved only
    // when all ids are known.
    for (int32_t i = 0; i < count; ++i)
    {
        int result = m_pScripts[i].LoadLinks(file, *this);
        if (result != kLoadOk)
            return result;
    }
    file.CloseChunk();
    return kLoadOk;
}

// Chapter items, chapters, levels.

GEScenarioChapterItem::~GEScenarioChapterItem()
{
    delete[] m_pObjectName;
}

int GEScenarioChapterItem::Load(GEChunkFile& file)
{
    if (!m_Header.Read(file) || !file.OpenChunk("NPCH") || !file.ReadString(&m_pObjectName))
        return Malformed("chapter item", m_Header.m_pName);
    int result = m_Scripts.Load(file);
    if (result != kLoadOk)
    {
        // The parent is stored as an untyped pointer. The cast holds because the chapter and the
        // level each store the address of their m_Header, not of themselves, before they load a
        // child.
        const auto* chapter = static_cast<const GEScenarioHeader*>(m_Header.m_pParent);
        GELog("ScenarioEngine : the scripts of '%s' (item '%s' of chapter '%s', level '%s') are malformed",
              m_pObjectName != nullptr ? m_pObjectName : "", HeaderName(&m_Header), HeaderName(chapter),
              HeaderName(chapter != nullptr ? static_cast<const GEScenarioHeader*>(chapter->m_pParent) : nullptr));
        return result;
    }
    file.CloseChunk();

    // An INIT script must start with a custom event; the game launches the rest from there.
    const GEScenarioScript* init = m_Scripts.m_pInit;
    // The first link counts as the script's first action. An item without an INIT script, or with
    // one that has no links, passes. The check comes after the chunk is closed, so a rule failure
    // does not keep the next item from being read.
    if (init != nullptr && init->m_LinkCount > 0 && init->m_ppLinks[0]->m_Subtype != GE_SCRIPT_SUBTYPE_CUSTOM_EVENT)
    {
        GELog("NPC '%s' failed, illegal actions in the INIT script", m_pObjectName);
        return kLoadRuleFailed;
    }
    return kLoadOk;
}

GEScenarioChapter::~GEScenarioChapter()
{
    delete[] m_pItems;
}

int GEScenarioChapter::Load(GEChunkFile& file)
{
    int32_t start = 0;
    int32_t count = 0;
    if (!m_Header.Read(file) || !file.OpenChunk("CHAP") || !file.ReadInt(&start) || !file.ReadInt(&count) ||
        !CountFits(file, count))
        return Malformed("chapter", m_Header.m_pName);
    // Any non-zero flag is stored as 1, so the value fits the byte field.
    m_Start = start != 0 ? 1 : 0;
    if (count > 0)
    {
        m_pItems = new (std::nothrow) GEScenarioChapterItem[size_t(count)];
        if (m_pItems == nullptr)
            return kLoadMalformed;
    }
    m_ItemCount = count;
    int outcome = kLoadOk;
    for (int32_t i = 0; i < count; ++i)
    {
        // Must be set before the item loads, since its error message walks the parents up to the
        // level.
        m_pItems[i].m_Header.m_pParent = &m_Header;
        int result = m_pItems[i].Load(file);
        // A malformed item ends the load at once, as the rest of the file can no longer be trusted
        // to line up. A rule failure is only remembered, so the remaining items are still loaded
        // and checked.
        if (result == kLoadMalformed)
            return result;
        if (result != kLoadOk)
        {
            GELog("Chapter '%s' load failed'", m_Header.m_pName);
            outcome = kLoadRuleFailed;
        }
    }
    file.CloseChunk();
    return outcome;
}

GEScenarioLevel::~GEScenarioLevel()
{
    delete[] m_pDecorName;
    delete[] m_pChapters;
}

int GEScenarioLevel::GetStartChapterIndex() const
{
    // When several chapters carry the flag, the lowest index wins.
    for (int32_t i = 0; i < m_ChapterCount; ++i)
        if (m_pChapters[i].m_Start != 0)
            return i;
    return -1;
}

int GEScenarioLevel::Load(GEChunkFile& file)
{
    int32_t start = 0;
    int32_t count = 0;
    if (!m_Header.Read(file) || !file.OpenChunk("DECO") || !file.ReadString(&m_pDecorName) || !file.ReadInt(&start) ||
        !file.ReadInt(&count) || !CountFits(file, count))
        return Malformed("level", m_Header.m_pName);
    m_Start = start != 0 ? 1 : 0;
    if (count > 0)
    {
        m_pChapters = new (std::nothrow) GEScenarioChapter[size_t(count)];
        if (m_pChapters == nullptr)
            return kLoadMalformed;
    }
    m_ChapterCount = count;
    int outcome = kLoadOk;
    for (int32_t i = 0; i < count; ++i)
    {
        // Gives the chapter its way up to the level's name, which the log lines of its items use.
        m_pChapters[i].m_Header.m_pParent = &m_Header;
        int result = m_pChapters[i].Load(file);
        if (result == kLoadMalformed)
            return result;
        // A rule broken in one item thus climbs through its chapter to the level's result, with a
        // log line at each step, while the other chapters still load.
        if (result != kLoadOk)
        {
            GELog("Scene '%s' load failed", m_Header.m_pName);
            outcome = kLoadRuleFailed;
        }
    }
    file.CloseChunk();
    return outcome;
}
