// Fuzz target: a save file read by the game save over two saveable actors and one controller. Each actor
// record is {id, value, pointer slot}, then a label (string), a name list and an int list; the controller
// is the scenario's flag record.
#include "Foundation/GEFile.h"
#include "Foundation/GEGameSave.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GESaveRecord.h"
#include "Foundation/GESaveable.h"
#include "FuzzMemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
// Owns its label and the nodes of both lists, all released in the destructor, so deleting a
// half-read record is enough to clean it up.
class FuzzSaveRecord : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "FuzzSaveRecord";
    // Three 32-bit fields: id at offset 0, value at 4, pointer slot at 8.
    static constexpr uint32_t kFixedSize = 12;
    ~FuzzSaveRecord() override
    {
        delete[] m_pLabel;
        GEFreeNameList(m_Names);
        GEFreeIntList(m_Values);
    }
    void WriteFixed(uint8_t* out) const
    {
        GEPutInt32(out, m_Id);
        GEPutInt32(out + 4, m_Value);
        // A pointer value means nothing once saved, so its slot is written as zero and only keeps
        // the record 12 bytes long.
        GEPutInt32(out + 8, 0);
    }
    // Takes bytes 0 to 7 and leaves the pointer slot unread; m_pLabel stays null until LoadContext
    // reads the label that follows.
    void ReadFixed(const uint8_t* in)
    {
        m_Id = GEGetInt32(in);
        m_Value = GEGetInt32(in + 4);
    }
    int32_t m_Value = 0;
    char* m_pLabel = nullptr;
    GEMultiList m_Names;
    GEMultiList m_Values;
};

class FuzzActor : public GESaveable
{
public:
    explicit FuzzActor(const char* name) : m_Name(name) {}
    const char* GetSaveName() const override { return m_Name; }
    int PushContext(GEMultiList&) override { return 0; }
    int RestoreContext(GEMultiList& records) override
    {
        FuzzSaveRecord* record = nullptr;
        // The record is looked up under the actor's own name, and an error is returned before the
        // pointer, which may still be null, is used.
        if (int result = GEGetContext(records, &record, m_Name))
            return result;
        m_Value = record->m_Value;
        return 0;
    }
    int SaveContext(GEMultiList&, GEFile&) override { return 0; }
    int LoadContext(GEMultiList& records, GEFile& file) override
    {
        // Until the release below, the unique_ptr owns the record, so a read that fails partway
        // frees whatever was already loaded.
        auto record = std::make_unique<FuzzSaveRecord>();
        // The reads follow the order of the data in the file, and the first failure stops the
        // rest.
        if (GEReadMainClass(*record, file) != 0 || GESaveLoadName(&record->m_pLabel, file, false) != 0 ||
            GESaveLoadNameList(record->m_Names, file, false) != 0 ||
            GESaveLoadIntList(record->m_Values, file, false) != 0)
            return 1;
        GEAddRecord(records, record.release());
        return 0;
    }
    // Not a copy: the text must outlive the actor, as the string literals passed in do.
    const char* m_Name;
    int32_t m_Value = 0;
};

// Forwards each context call to its own scenario, so loaded flags pass through the real scenario
// code.
class FuzzFlags : public GESaveable
{
public:
    const char* GetSaveName() const override { return "flags"; }
    int PushContext(GEMultiList& records) override { return m_Scenario.PushContext(records); }
    int RestoreContext(GEMultiList& records) override { return m_Scenario.RestoreContext(records); }
    int SaveContext(GEMultiList& records, GEFile& file) override { return m_Scenario.SaveContext(records, file); }
    int LoadContext(GEMultiList& records, GEFile& file) override { return m_Scenario.LoadContext(records, file); }
    GEGameScenario m_Scenario;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMemoryFile input(data, size);
    if (!input.IsOpen())
        return 0;
    FuzzActor hero("Hero");
    FuzzActor monk("Monk");
    FuzzFlags flags;
    GEMultiList actors;
    GEMultiList controllers;
    actors.AddEnd(static_cast<GESaveable*>(&hero));
    actors.AddEnd(static_cast<GESaveable*>(&monk));
    controllers.AddEnd(static_cast<GESaveable*>(&flags));

    // Declared after the lists and saveables it is pointed at, so it is destroyed before them.
    GEGameSave save;
    save.SetSaveables(&actors, &controllers);
    // The checksum result is ignored on purpose of reach: restoring still runs on mutated input
    // whose checksum does not match.
    if (save.Load(input.Path()) == 0)
    {
        (void)save.VerifyCRC();
        (void)save.RestoreContext();
    }
    return 0;
}
