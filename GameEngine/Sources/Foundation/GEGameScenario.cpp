// GEGameScenario: loading the tree, lookups, flags and their save contexts.
#include "Foundation/GEGameScenario.h"

#include "Foundation/GEChunkFile.h"
#include "Foundation/GEFile.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"

#include <cstring>
#include <new>
#include <strings.h>
#include <utility>

namespace
{
int LoadFailed(const char* what)
{
    GELog("ScenarioEngine : Scenario load failed (%s)", what);
    return GE_SCENARIO_LOAD_FAILED;
}

bool CountFits(const GEChunkFile& file, int32_t count)
{
    return count >= 0 && size_t(count) <= file.GetRemaining() / 5;
}
} // namespace

// The save record.

GEGameScenarioSave::~GEGameScenarioSave()
{
    delete[] m_pValues;
}

void GEGameScenarioSave::WriteFixed(uint8_t* out) const
{
    GEPutInt32(out, m_Id);
    GEPutInt32(out + 4, m_Count);
    GEPutInt32(out + 8, 0); // the values' pointer slot
}

void GEGameScenarioSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    m_Count = GEGetInt32(in + 4);
}

// The scenario.

GEGameScenario::~GEGameScenario()
{
    Release();
}

void GEGameScenario::Release()
{
    delete[] m_pLevels;
    m_pLevels = nullptr;
    m_LevelCount = 0;
    delete[] m_pFlags;
    m_pFlags = nullptr;
    m_FlagCount = 0;
}

int GEGameScenario::Load(GEChunkFile& file)
{
    int32_t version = 0;
    int32_t levelCount = 0;
    int32_t unused = 0;
    if (!file.OpenChunk("SCNF"))
        return LoadFailed("no SCNF chunk");
    if (!file.OpenChunk("HDER") || !file.ReadInt(&version) || !file.ReadInt(&levelCount) || !file.ReadInt(&unused))
        return LoadFailed("bad HDER chunk");
    file.CloseChunk();
    if (version > GE_SCENARIO_MAX_VERSION)
    {
        GELog("ScenarioEngine : Invalid File Version");
        return GE_SCENARIO_INVALID_VERSION;
    }
    if (!CountFits(file, levelCount))
        return LoadFailed("level count larger than the file");

    // Built aside, so a file that fails midway leaves the scenario as it was.
    GEScenarioLevel* levels = levelCount > 0 ? new (std::nothrow) GEScenarioLevel[size_t(levelCount)] : nullptr;
    if (levelCount > 0 && levels == nullptr)
        return LoadFailed("no memory");
    for (int32_t i = 0; i < levelCount; ++i)
    {
        levels[i].m_Header.m_pParent = this;
        // A level that breaks the INIT rule has been logged and stays; a malformed one ends the load.
        if (levels[i].Load(file) == kLoadMalformed)
        {
            delete[] levels;
            return LoadFailed("malformed level");
        }
    }

    int32_t flagCount = 0;
    if (!file.ReadInt(&flagCount) || !CountFits(file, flagCount))
    {
        delete[] levels;
        return LoadFailed("bad flag count");
    }
    GEScenarioFlag* flags = flagCount > 0 ? new (std::nothrow) GEScenarioFlag[size_t(flagCount)] : nullptr;
    if (flagCount > 0 && flags == nullptr)
    {
        delete[] levels;
        return LoadFailed("no memory");
    }
    for (int32_t i = 0; i < flagCount; ++i)
    {
        int32_t id = 0;
        int32_t value = 0;
        char* name = nullptr;
        if (!file.ReadInt(&id) || !file.ReadInt(&value) || !file.ReadString(&name))
        {
            delete[] levels;
            delete[] flags;
            return LoadFailed("bad flag");
        }
        // The record holds 33 characters and a terminator. Mend: a longer name was copied whole, overrunning
        // the record into its value and the next flag (memory corruption); such a file is refused instead.
        if (std::strlen(name) > size_t(GEScenarioFlag::kMaxNameLength))
        {
            GELog("ScenarioEngine : flag name %s longer than %d characters", name, GEScenarioFlag::kMaxNameLength);
            delete[] name;
            delete[] levels;
            delete[] flags;
            return GE_SCENARIO_LOAD_FAILED;
        }
        flags[i].m_Id = static_cast<int16_t>(id);
        flags[i].m_Value = value;
        flags[i].m_InitialValue = value;
        std::strcpy(flags[i].m_Name, name);
        delete[] name;
    }
    file.CloseChunk();

    Release();
    m_pLevels = levels;
    m_LevelCount = levelCount;
    m_pFlags = flags;
    m_FlagCount = flagCount;
    return 0;
}

GEScenarioLevel* GEGameScenario::GetLevel(int index) const
{
    return index >= 0 && index < m_LevelCount ? &m_pLevels[index] : nullptr;
}

int GEGameScenario::FindLevel(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < m_LevelCount; ++i)
        if (m_pLevels[i].m_Header.m_pName != nullptr && strcasecmp(m_pLevels[i].m_Header.m_pName, name) == 0)
            return i;
    return -1;
}

int GEGameScenario::GetDefaultLevelIndex() const
{
    for (int32_t i = 0; i < m_LevelCount; ++i)
        if (m_pLevels[i].m_Start != 0)
            return i;
    return -1;
}

GEScenarioFlag* GEGameScenario::GetFlagAt(int index) const
{
    return index >= 0 && index < m_FlagCount ? &m_pFlags[index] : nullptr;
}

int GEGameScenario::GetFlag(const char* name, GEScenarioFlag** out) const
{
    for (int32_t i = 0; name != nullptr && i < m_FlagCount; ++i)
        if (strcasecmp(m_pFlags[i].m_Name, name) == 0)
        {
            if (out != nullptr)
                *out = &m_pFlags[i];
            return 0;
        }
    GELog("ScenarioEngine : Global flag not found");
    return GE_SCENARIO_FLAG_NOT_FOUND;
}

void GEGameScenario::ResetFlags()
{
    for (int32_t i = 0; i < m_FlagCount; ++i)
        m_pFlags[i].m_Value = m_pFlags[i].m_InitialValue;
}

void GEGameScenario::ResetScripts()
{
    for (int32_t l = 0; l < m_LevelCount; ++l)
        for (int32_t c = 0; c < m_pLevels[l].m_ChapterCount; ++c)
        {
            const GEScenarioChapter& chapter = m_pLevels[l].m_pChapters[c];
            for (int32_t i = 0; i < chapter.m_ItemCount; ++i)
            {
                const GEScenarioScriptSet& set = chapter.m_pItems[i].m_Scripts;
                for (int32_t s = 0; s < set.m_NamedCount; ++s)
                    set.m_ppNamed[s]->m_Enabled = 0;
            }
        }
}

int GEGameScenario::PushContext(GEMultiList& records)
{
    auto* record = new (std::nothrow) GEGameScenarioSave();
    if (record == nullptr)
        return 1;
    record->m_Count = m_FlagCount;
    if (m_FlagCount > 0)
    {
        record->m_pValues = new (std::nothrow) int32_t[size_t(m_FlagCount)];
        if (record->m_pValues == nullptr)
        {
            delete record;
            return 1;
        }
        for (int32_t i = 0; i < m_FlagCount; ++i)
            record->m_pValues[i] = m_pFlags[i].m_Value;
    }
    GEAddRecord(records, record);
    return 0;
}

int GEGameScenario::RestoreContext(GEMultiList& records)
{
    GEGameScenarioSave* record = nullptr;
    int result = GEGetContext(records, &record);
    if (result != 0)
        return result;
    // Mend: the values were copied for the record's count, reading past the record or writing past the flags
    // when the counts differ (a record of another scenario); such a record is refused.
    if (record->m_Count != m_FlagCount)
    {
        GELog("GEGameScenario::RestoreContext : record holds %d values for %d flags", record->m_Count, m_FlagCount);
        return 1;
    }
    for (int32_t i = 0; i < m_FlagCount; ++i)
        m_pFlags[i].m_Value = record->m_pValues[i];
    return 0;
}

int GEGameScenario::SaveContext(GEMultiList& records, GEFile& file)
{
    GEGameScenarioSave* record = nullptr;
    int result = GEGetContext(records, &record);
    if (result != 0)
        return result;
    if (GEWriteMainClass(*record, file) != 0)
        return 1;
    // The values as a byte array of little-endian int32.
    int32_t byteCount = 4 * record->m_Count;
    auto* bytes = new (std::nothrow) uint8_t[size_t(byteCount) + 1];
    if (bytes == nullptr)
        return 1;
    for (int32_t i = 0; i < record->m_Count; ++i)
        GEPutInt32(bytes + 4 * i, record->m_pValues[i]);
    result = GESaveLoadArray(&bytes, &byteCount, file, true);
    delete[] bytes;
    return result;
}

int GEGameScenario::LoadContext(GEMultiList& records, GEFile& file)
{
    auto* record = new (std::nothrow) GEGameScenarioSave();
    if (record == nullptr)
        return 1;
    if (GEReadMainClass(*record, file) != 0)
    {
        delete record;
        return 1;
    }
    uint8_t* bytes = nullptr;
    int32_t byteCount = 0;
    if (GESaveLoadArray(&bytes, &byteCount, file, false) != 0)
    {
        delete record;
        return 1;
    }
    // The array must hold exactly the values the fixed part counts: restoring the context copies that many
    // values, which a shorter array would have read past its end (a damaged save read out of bounds), and
    // a count other than the array's is a damaged record either way.
    if (record->m_Count < 0 || int64_t(byteCount) != 4 * int64_t(record->m_Count))
    {
        GELog("GEGameScenario::LoadContext : %d values announced, %d bytes stored", record->m_Count, byteCount);
        delete[] bytes;
        delete record;
        return 1;
    }
    if (record->m_Count > 0)
    {
        record->m_pValues = new (std::nothrow) int32_t[size_t(record->m_Count)];
        if (record->m_pValues == nullptr)
        {
            delete[] bytes;
            delete record;
            return 1;
        }
        for (int32_t i = 0; i < record->m_Count; ++i)
            record->m_pValues[i] = GEGetInt32(bytes + 4 * i);
    }
    delete[] bytes;
    GEAddRecord(records, record);
    return 0;
}
