// GEGameScenario: the scenario of the game, read from "Datas\Scenario\scenario.scn" (a chunk file): its
// levels, the chapters of each level, the scripts each chapter gives to named characters and objects, and
// the global flags that scripts test and change, with save contexts for the flags' values.
//
// The tree, inside the chunk 'KSTS' (opened by the caller, whose first item the caller skips):
//   'SCNF' { 'HDER' { int version (at most 256), int level count, int },
//            per level: header, 'DECO' { string decor, int start, int chapter count,
//              per chapter: header, 'CHAP' { int start, int item count,
//                per item: header, 'NPCH' { string object name,
//                  'SCRT' { int script count,
//                           per script: 'SITM' {...}, string name, three items skipped,
//                           per script: 'CLNK' { int link count, link count x int id } } } } },
//            int flag count, per flag: int id, int value, string name (at most 33 characters) }
// where a header is string name, int, int, int.
//
// Codes: 0; 128 "ScenarioEngine : Invalid File Version"; 129 "ScenarioEngine : Global flag not found";
// 130 "ScenarioEngine : Scenario load failed" for a file that does not follow the tree (the scenario is
// then left as it was); 115 when a record list runs out.
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GESaveRecord.h"
#include "Foundation/GEScenarioRecords.h"

#include <cstdint>

class GEChunkFile;
class GEFile;

constexpr int GE_SCENARIO_INVALID_VERSION = 128;
constexpr int GE_SCENARIO_FLAG_NOT_FOUND = 129;
constexpr int GE_SCENARIO_LOAD_FAILED = 130;
constexpr int32_t GE_SCENARIO_MAX_VERSION = 256;

/// The flags' values: {id, count, values}. File: 12 bytes {id, count, 0} then the values as a byte array.
class GEGameScenarioSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "GEGameScenarioSave";
    static constexpr uint32_t kFixedSize = 12;

    ~GEGameScenarioSave() override;
    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    int32_t m_Count = 0;
    int32_t* m_pValues = nullptr;
};

class GEGameScenario
{
public:
    GEGameScenario() = default;
    ~GEGameScenario();
    GEGameScenario(const GEGameScenario&) = delete;
    GEGameScenario& operator=(const GEGameScenario&) = delete;

    /// Reads the tree from a chunk file positioned after the skipped first item of 'KSTS'; replaces what
    /// was loaded before only on success. 0 (also when some chapter item breaks the INIT rule: logged),
    /// 128 or 130.
    int Load(GEChunkFile& file);
    /// Frees levels and flags.
    void Release();

    int GetLevelCount() const { return m_LevelCount; }
    /// The level record, null when index is out of range.
    GEScenarioLevel* GetLevel(int index) const;
    /// Index of the level whose name equals name ignoring case, -1 if none.
    int FindLevel(const char* name) const;
    /// Index of the first level whose start flag is set, -1 if none.
    int GetDefaultLevelIndex() const;

    int GetFlagCount() const { return m_FlagCount; }
    GEScenarioFlag* GetFlagAt(int index) const;
    /// The flag whose name equals name ignoring case; 129 when absent.
    int GetFlag(const char* name, GEScenarioFlag** out) const;
    /// Every flag's value := its initial value.
    void ResetFlags();
    /// Clears the enabled byte of every named script of the scenario.
    void ResetScripts();

    int PushContext(GEMultiList& records);
    /// Applies the next record; 115 when none, 1 when it holds another number of values than there are
    /// flags (the flags then stay as they were).
    int RestoreContext(GEMultiList& records);
    int SaveContext(GEMultiList& records, GEFile& file);
    int LoadContext(GEMultiList& records, GEFile& file);

private:
    GEScenarioHeader m_Header; // not used by the scenario
    GEScenarioLevel* m_pLevels = nullptr;
    int32_t m_LevelCount = 0;
    GEScenarioFlag* m_pFlags = nullptr;
    int32_t m_FlagCount = 0;
};
