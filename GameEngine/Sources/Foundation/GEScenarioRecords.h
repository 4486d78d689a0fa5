// The records of the scenario: levels, their chapters, the chapter items that give scripts to named
// characters and objects, the scripts with their links, and the global flags. GEGameScenario owns them.
//
// Each record loads itself from the scenario's chunk file: it reads its header items (string name, three
// ints) from its parent's chunk, opens its own chunk, reads its fields, creates its sub-records (parent set)
// and lets each load itself, then closes its chunk. Load results:
//   kLoadOk         the record loaded;
//   kLoadRuleFailed the record loaded but breaks a rule of the game (an INIT script that starts with
//                   another action than a custom event): logged, loading goes on;
//   kLoadMalformed  an item is missing or of the wrong kind, a count does not fit the bytes left, a link
//                   names no script of its set, a branch names a missing link, or a data block has the
//                   wrong size: the file is not a scenario; loading stops.
#pragma once

#include <cstdint>

class GEChunkFile;

enum GEScenarioLoadResult : int
{
    kLoadOk = 0,
    kLoadRuleFailed = 1,
    kLoadMalformed = 2,
};

/// Script kinds the scenario itself looks at.
constexpr int32_t GE_SCRIPT_KIND_INIT = 14;
constexpr int32_t GE_SCRIPT_KIND_NAMED = 16;
/// The subtype an INIT script's first action must have (a custom event).
constexpr int32_t GE_SCRIPT_SUBTYPE_CUSTOM_EVENT = 0x1000E;

/// Size of the data block of a script subtype; -1 (logged "GetSiInfoTypeSize::Default Case reached") for a
/// subtype without one.
int GetSiInfoTypeSize(int32_t subtype);

/// The common head of levels, chapters and chapter items.
struct GEScenarioHeader
{
    char* m_pName = nullptr;
    int32_t m_Values[3] = {0, 0, 0}; // kept, not interpreted here
    const void* m_pParent = nullptr; // the scenario, the level's header or the chapter's header
    int32_t m_Reserved = 0;

    ~GEScenarioHeader();
    /// Reads string name, int, int, int; false when one is missing.
    bool Read(GEChunkFile& file);
};

class GEScenarioScriptSet;

class GEScenarioScript
{
public:
    GEScenarioScript() = default;
    virtual ~GEScenarioScript();
    GEScenarioScript(const GEScenarioScript&) = delete;
    GEScenarioScript& operator=(const GEScenarioScript&) = delete;

    /// Reads the 'SITM' chunk {kind, subtype, id, branch A, branch B, data flag, [data block]}.
    virtual int Load(GEChunkFile& file);
    /// Reads the 'CLNK' chunk and resolves the links and branches within the set.
    int LoadLinks(GEChunkFile& file, GEScenarioScriptSet& set);

    int32_t m_Id = 0;
    int32_t m_Kind = -1;
    int32_t m_Subtype = -1;
    GEScenarioScript* m_pBackLink = nullptr; // the script whose links name this one
    GEScenarioScript** m_ppLinks = nullptr;
    int32_t m_LinkCount = 0;
    int32_t m_Run = 0; // used by the script controller
    uint8_t* m_pData = nullptr;
    int32_t m_DataSize = 0;
    /// Branches as read (0, 1, 2 ...); 1 and 2 name the first and second link, which m_pBranch* hold.
    int32_t m_BranchA = 0;
    int32_t m_BranchB = 0;
    GEScenarioScript* m_pBranchA = nullptr;
    GEScenarioScript* m_pBranchB = nullptr;
    char* m_pName = nullptr; // named scripts (kind 16) only
    uint8_t m_Enabled = 0;   // named scripts only
};

class GEScenarioScriptSet
{
public:
    GEScenarioScriptSet() = default;
    virtual ~GEScenarioScriptSet();
    GEScenarioScriptSet(const GEScenarioScriptSet&) = delete;
    GEScenarioScriptSet& operator=(const GEScenarioScriptSet&) = delete;

    /// Reads the 'SCRT' chunk: the scripts, their names, then their links.
    virtual int Load(GEChunkFile& file);
    /// The named script whose name equals name exactly (case-sensitive), else null.
    GEScenarioScript* FindScript(const char* name) const;
    /// The first script of the set with this id, else null.
    GEScenarioScript* FindById(int32_t id) const;

    GEScenarioScript* m_pScripts = nullptr;
    int32_t m_ScriptCount = 0;
    GEScenarioScript* m_pInit = nullptr; // the (last) script of kind 14
    GEScenarioScript** m_ppNamed = nullptr;
    int32_t m_NamedCount = 0;
};

class GEScenarioChapterItem
{
public:
    GEScenarioChapterItem() = default;
    virtual ~GEScenarioChapterItem();
    GEScenarioChapterItem(const GEScenarioChapterItem&) = delete;
    GEScenarioChapterItem& operator=(const GEScenarioChapterItem&) = delete;

    /// Header, then the 'NPCH' chunk {object name, script set}; then the INIT rule.
    virtual int Load(GEChunkFile& file);

    GEScenarioHeader m_Header;
    GEScenarioScriptSet m_Scripts;
    char* m_pObjectName = nullptr; // the character or object that receives these scripts
};

class GEScenarioChapter
{
public:
    GEScenarioChapter() = default;
    virtual ~GEScenarioChapter();
    GEScenarioChapter(const GEScenarioChapter&) = delete;
    GEScenarioChapter& operator=(const GEScenarioChapter&) = delete;

    /// Header, then the 'CHAP' chunk {start flag, item count, items}.
    virtual int Load(GEChunkFile& file);

    GEScenarioHeader m_Header;
    GEScenarioChapterItem* m_pItems = nullptr;
    int32_t m_ItemCount = 0;
    uint8_t m_Start = 0;
};

class GEScenarioLevel
{
public:
    GEScenarioLevel() = default;
    virtual ~GEScenarioLevel();
    GEScenarioLevel(const GEScenarioLevel&) = delete;
    GEScenarioLevel& operator=(const GEScenarioLevel&) = delete;

    /// Header, then the 'DECO' chunk {decor name, start flag, chapter count, chapters}.
    virtual int Load(GEChunkFile& file);
    /// Index of the first chapter whose start flag is set, -1 if none.
    int GetStartChapterIndex() const;

    GEScenarioHeader m_Header; // name = level name
    char* m_pDecorName = nullptr;
    GEScenarioChapter* m_pChapters = nullptr;
    int32_t m_ChapterCount = 0;
    uint8_t m_Start = 0;
};

struct GEScenarioFlag
{
    static constexpr int kMaxNameLength = 33;

    int16_t m_Id = 0;
    char m_Name[kMaxNameLength + 1] = {};
    int32_t m_Value = 0;
    int32_t m_InitialValue = 0;
};
