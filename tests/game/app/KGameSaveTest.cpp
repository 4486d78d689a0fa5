// The game save: the application's two records laid out byte by byte, the application's context
// operations, and KGameSave's sections around the engine's records (order, codes, the check value, a slot
// written and loaded back byte for byte, failures that leave the old file and the running state alone).
#include "app/KGameSave.h"

#include "Foundation/GEFile.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GESaveable.h"
#include "Foundation/GEScenarioRecords.h"
#include "GameEngine/Foundation/LogCapture.h"
#include "app/KestraneApp.h"
#include "interface/KInventaire.h"
#include "interface/KMapInventaire.h"
#include "level/KControllerScript.h"
#include "level/KObject.h"
#include "platform/clock.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Bytes = std::vector<uint8_t>;

void Append(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void AppendFloat(Bytes& b, float f)
{
    int32_t v;
    std::memcpy(&v, &f, 4);
    Append(b, v);
}
void AppendName(Bytes& b, const char* name)
{
    if (name == nullptr)
        return Append(b, 0);
    Append(b, int32_t(std::strlen(name) + 1));
    b.insert(b.end(), name, name + std::strlen(name) + 1);
}
void Zeros(Bytes& b, size_t n)
{
    b.insert(b.end(), n, 0);
}

char* Copy(const char* text)
{
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void FreeRecords(GEMultiList& records)
{
    while (GEMultiListNode* head = records.GetHead())
    {
        delete static_cast<GESaveRecord*>(head->data);
        records.RemoveStart();
    }
}

// A record of a test section: {id, value}.
class ValueSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "ValueSave";
    static constexpr uint32_t kFixedSize = 8;
    void WriteFixed(uint8_t* out) const
    {
        GEPutInt32(out, m_Id);
        GEPutInt32(out + 4, m_Value);
    }
    void ReadFixed(const uint8_t* in)
    {
        m_Id = GEGetInt32(in);
        m_Value = GEGetInt32(in + 4);
    }
    int32_t m_Value = 0;
};

// A saveable holding one value: the actors, the controller, the script and the input sections of the tests.
// failSave makes its SaveContext fail with that code.
class ValueSaveable : public GESaveable
{
public:
    ValueSaveable(const char* name, int32_t value) : m_Name(name), m_Value(value) {}
    const char* GetSaveName() const override { return m_Name.c_str(); }
    int PushContext(GEMultiList& records) override
    {
        auto* record = new ValueSave();
        record->m_Value = m_Value;
        GEAddRecord(records, record);
        return 0;
    }
    int RestoreContext(GEMultiList& records) override
    {
        ValueSave* record = nullptr;
        if (int r = GEGetContext(records, &record))
            return r;
        m_Value = record->m_Value;
        return 0;
    }
    int SaveContext(GEMultiList& records, GEFile& file) override
    {
        if (m_FailSave != 0)
            return m_FailSave;
        ValueSave* record = nullptr;
        if (int r = GEGetContext(records, &record))
            return r;
        return GEWriteMainClass(*record, file);
    }
    int LoadContext(GEMultiList& records, GEFile& file) override
    {
        auto* record = new ValueSave();
        if (int r = GEReadMainClass(*record, file))
        {
            delete record;
            return r;
        }
        GEAddRecord(records, record);
        return 0;
    }

    std::string m_Name;
    int32_t m_Value;
    int m_FailSave = 0;
};

/// The pre-init record's bytes: the 268-byte fixed part from its table, then the names and the list.
Bytes PreInitBytes(const KestraneAppPreInitSave& r, const std::vector<const char*>& removed)
{
    Bytes b;
    Append(b, r.m_Id);
    Zeros(b, 208); // level, chapter, 4 + 9 + 37 name slots
    for (int32_t counter : r.m_Counters)
        Append(b, counter);
    b.push_back(r.m_bCountersFinal);
    Zeros(b, 3);
    Zeros(b, 24); // the name list's header slot
    EXPECT_EQ(b.size(), 268u);
    AppendName(b, r.m_pLevelName);
    AppendName(b, r.m_pChapterName);
    for (const char* name : r.m_pWeaponNames)
        AppendName(b, name);
    for (const char* name : r.m_pStealToolNames)
        AppendName(b, name);
    for (const char* name : r.m_pObjectToolNames)
        AppendName(b, name);
    Append(b, int32_t(removed.size()));
    for (const char* name : removed)
        AppendName(b, name);
    return b;
}

/// The application record's bytes: the 68-byte fixed part from its table, then the four names.
Bytes AppBytes(const KestraneAppSave& r)
{
    Bytes b;
    Append(b, r.m_Id);
    Append(b, r.m_nbFightingNpcs);
    for (float f : {r.m_fCombatElapsed, r.m_fLanternElapsed, r.m_fDiseaseElapsed, r.m_fGaugeElapsed, r.m_fShotElapsed})
        AppendFloat(b, f);
    b.push_back(r.m_bCinematicMode);
    Zeros(b, 3);
    Append(b, 0); // camera name slot
    b.push_back(r.m_bCameraEntered);
    b.push_back(r.m_bCameraLeft);
    b.push_back(r.m_bCameraInside);
    Zeros(b, 1);
    Append(b, 0); // crossbow name slot
    Append(b, 0); // aimed perso name slot
    Append(b, r.m_runMode);
    Zeros(b, 8);  // reserved
    Append(b, 0); // arrival dummy slot
    b.push_back(r.m_bInGameMenu);
    b.push_back(r.m_bDoorsLockedInFight);
    Zeros(b, 2);
    EXPECT_EQ(b.size(), 68u);
    AppendName(b, r.m_pCameraName);
    AppendName(b, r.m_pArbaleteName);
    AppendName(b, r.m_pAimedPersoName);
    AppendName(b, r.m_pArrivalDummy);
    return b;
}

class GameSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = fs::temp_directory_path() / ("kgamesave-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Root);
        fs::create_directories(m_Root / "Datas" / "Saves");
        platform::SetDataRoot(m_Root.string());
        // The application's timers are saved as their elapsed times and rebuilt from "now" at a load: on the running
        // clock a save made after a load would read the few milliseconds between them too, and the bytes of a slot
        // saved again would differ from one run to the next.
        platform::SetManualClock(true, 1000);

        m_Actors.AddEnd(static_cast<GESaveable*>(&m_Door));
        m_Actors.AddEnd(static_cast<GESaveable*>(&m_Guard));
        m_Controllers.AddEnd(static_cast<GESaveable*>(&m_Sounds));
        for (KGameSave* save : {&m_Save, &m_Other})
            save->SetSaveables(&m_Actors, &m_Controllers);

        m_App.m_pMapInventaire = new KMapInventaire();
        m_App.m_pControllerScript = &m_ScriptController;
        m_Chapter.m_Header.m_pName = Copy("Chapitre2");
        m_ScriptController.m_pCurrentChapter = &m_Chapter;
        gKGameSaveSections = {&m_App, &m_Script, &m_Inventory, &m_Input};
    }
    void TearDown() override
    {
        platform::SetManualClock(false);
        gKGameSaveSections = {};
        m_ScriptController.m_pCurrentChapter = nullptr;
        delete m_App.m_pMapInventaire;
        delete[] m_App.m_levelName;
        delete[] m_App.m_chapterName;
        delete[] m_App.m_pArrivalDummy;
        platform::SetDataRoot("");
        fs::remove_all(m_Root);
    }

    /// A game in some state.
    void Play(int32_t v)
    {
        m_Door.m_Value = v;
        m_Guard.m_Value = v + 1;
        m_Sounds.m_Value = v + 2;
        m_Script.m_Value = v + 3;
        m_Input.m_Value = v + 4;
        m_Inventory.m_nMoney = v + 5;
        m_Inventory.m_nCursorIndex = v % 7;
        m_App.m_nbFightingNpcs = v + 6;
        m_App.m_bCinematicMode = uint8_t(v & 1);
        m_App.m_runMode = 1;
        m_App.m_bDoorsLockedInFight = uint8_t((v >> 1) & 1);
        delete[] m_App.m_pArrivalDummy;
        m_App.m_pArrivalDummy = Copy(("Arrivee" + std::to_string(v)).c_str());
    }
    std::vector<int32_t> State() const
    {
        return {m_Door.m_Value,
                m_Guard.m_Value,
                m_Sounds.m_Value,
                m_Script.m_Value,
                m_Input.m_Value,
                m_Inventory.m_nMoney,
                m_Inventory.m_nCursorIndex,
                m_App.m_nbFightingNpcs,
                m_App.m_bCinematicMode,
                m_App.m_bDoorsLockedInFight};
    }
    fs::path Real(const char* dataPath) const
    {
        std::string p = dataPath;
        for (char& c : p)
            if (c == '\\')
                c = '/';
        return m_Root / p;
    }

    fs::path m_Root;
    GEMultiList m_Actors, m_Controllers;
    ValueSaveable m_Door{"Porte01", 0}, m_Guard{"Garde01", 0}, m_Sounds{"", 0};
    ValueSaveable m_Script{"script", 0}, m_Input{"input", 0};
    KestraneApp m_App;
    KInventaire m_Inventory;
    KControllerScript m_ScriptController;
    GEScenarioChapter m_Chapter;
    KGameSave m_Save, m_Other;
};
} // namespace

TEST(KGameSaveRecords, PreInitRecordFollowsItsTableAndRoundTrips)
{
    const fs::path path = fs::temp_directory_path() / ("kpreinit-" + std::to_string(::getpid()) + ".bin");
    GESaveRecordCounter = 5;
    KestraneAppPreInitSave record;
    record.m_pLevelName = Copy("nivo3");
    record.m_pChapterName = Copy("Chapitre2");
    record.m_pWeaponNames[1] = Copy("Datas\\Objects\\Weapons\\epee.obj");
    record.m_pStealToolNames[8] = Copy("Datas\\Objects\\Steal_Tools\\crochet.obj");
    record.m_pObjectToolNames[0] = Copy("Datas\\Objects\\Tools\\cle.obj");
    record.m_pObjectToolNames[36] = Copy("Datas\\Objects\\Tools\\medaillon.obj");
    for (int i = 0; i < 7; ++i)
        record.m_Counters[i] = 100 * (i + 1) + i;
    record.m_bCountersFinal = 1;
    record.m_RemovedObjectNames.AddEnd(Copy("Bourse01"));
    record.m_RemovedObjectNames.AddEnd(Copy("Cle02"));
    {
        GEFile file;
        ASSERT_EQ(file.Open(path.c_str(), 1), 1);
        ASSERT_EQ(GEWriteMainClass(record, file), 0);
        ASSERT_EQ(record.SaveLoadAdditionalInfos(file, true), 0);
        ASSERT_EQ(file.Close(), 1);
    }
    const Bytes expected = PreInitBytes(record, {"Bourse01", "Cle02"});
    EXPECT_EQ(ReadFile(path), expected);

    KestraneAppPreInitSave back;
    {
        GEFile file;
        ASSERT_EQ(file.Open(path.c_str(), 0), 1);
        ASSERT_EQ(GEReadMainClass(back, file), 0);
        ASSERT_EQ(back.SaveLoadAdditionalInfos(file, false), 0);
    }
    EXPECT_EQ(back.m_Id, 5);
    EXPECT_STREQ(back.m_pChapterName, "Chapitre2");
    EXPECT_EQ(back.m_pWeaponNames[0], nullptr);
    EXPECT_STREQ(back.m_pObjectToolNames[36], "Datas\\Objects\\Tools\\medaillon.obj");
    EXPECT_EQ(back.m_RemovedObjectNames.GetCount(), 2);
    EXPECT_EQ(PreInitBytes(back, {"Bourse01", "Cle02"}), expected);

    // Every one of the 50 inventory names null: 50 zero lengths.
    KestraneAppPreInitSave empty;
    {
        GEFile file;
        ASSERT_EQ(file.Open(path.c_str(), 1), 1);
        ASSERT_EQ(GEWriteMainClass(empty, file), 0);
        ASSERT_EQ(empty.SaveLoadAdditionalInfos(file, true), 0);
        ASSERT_EQ(file.Close(), 1);
    }
    const Bytes bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 268u + 4u * (2 + 50 + 1));
    EXPECT_EQ(bytes, Bytes(PreInitBytes(empty, {})));
    fs::remove(path);
}

TEST(KGameSaveRecords, AppRecordFollowsItsTableAndDamagedNamesAreRefused)
{
    const fs::path path = fs::temp_directory_path() / ("kapprecord-" + std::to_string(::getpid()) + ".bin");
    GESaveRecordCounter = 3;
    KestraneAppSave record;
    record.m_nbFightingNpcs = 2;
    record.m_fCombatElapsed = 1.5f;
    record.m_fLanternElapsed = 2.25f;
    record.m_fDiseaseElapsed = 3.0f;
    record.m_fGaugeElapsed = 4.75f;
    record.m_fShotElapsed = 0.5f;
    record.m_bCinematicMode = 1;
    record.m_pCameraName = Copy("Camera_Cour");
    record.m_bCameraEntered = 1;
    record.m_bCameraLeft = 0;
    record.m_bCameraInside = 1;
    record.m_pAimedPersoName = Copy("Garde01");
    record.m_runMode = 1;
    record.m_bInGameMenu = 1;
    record.m_bDoorsLockedInFight = 1;
    // A null arrival dummy: length 0.
    {
        GEFile file;
        ASSERT_EQ(file.Open(path.c_str(), 1), 1);
        ASSERT_EQ(GEWriteMainClass(record, file), 0);
        ASSERT_EQ(record.SaveLoadAdditionalInfos(file, true), 0);
        ASSERT_EQ(file.Close(), 1);
    }
    const Bytes expected = AppBytes(record);
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(expected[36], 1); // entered
    EXPECT_EQ(expected[37], 0); // left
    EXPECT_EQ(expected[38], 1); // inside

    KestraneAppSave back;
    {
        GEFile file;
        ASSERT_EQ(file.Open(path.c_str(), 0), 1);
        ASSERT_EQ(GEReadMainClass(back, file), 0);
        ASSERT_EQ(back.SaveLoadAdditionalInfos(file, false), 0);
    }
    EXPECT_EQ(back.m_pArrivalDummy, nullptr);
    EXPECT_EQ(back.m_pArbaleteName, nullptr);
    EXPECT_STREQ(back.m_pCameraName, "Camera_Cour");
    EXPECT_EQ(AppBytes(back), expected);

    // A name length past the end of the file, or a name without its terminator, is refused.
    for (int variant = 0; variant < 2; ++variant)
    {
        Bytes damaged(expected.begin(), expected.begin() + 68);
        if (variant == 0)
            Append(damaged, 1000000);
        else
        {
            Append(damaged, 3);
            damaged.insert(damaged.end(), {'a', 'b', 'c'});
        }
        WriteFile(path, damaged);
        KestraneAppSave bad;
        GEFile file;
        ASSERT_EQ(file.Open(path.c_str(), 0), 1);
        ASSERT_EQ(GEReadMainClass(bad, file), 0);
        EXPECT_EQ(bad.SaveLoadAdditionalInfos(file, false), 1) << variant;
        EXPECT_EQ(bad.m_pCameraName, nullptr);
    }
    fs::remove(path);
}

TEST_F(GameSaveTest, ApplicationRecordRestoresItsStateAndLooksNamesUpAgain)
{
    KObject crossbow(true);
    crossbow.SetName("Arbalete");
    m_App.m_pArbalete = &crossbow;
    m_App.m_nbFightingNpcs = 3;
    m_App.m_bCameraEntered = 1;
    m_App.m_bInGameMenu = 1;
    // 2.5 s elapsed, whatever the clock reads (0 without a core, the manual clock once an earlier test loaded one).
    m_App.m_combatTimer.SetStartTime(GETimer::Now() - 2.5f);
    m_App.m_pArrivalDummy = nullptr;
    m_App.m_runMode = KRUNMODE_GAME; // whatever an earlier test left: a save holds one of the two modes

    GEMultiList records;
    GESaveRecordCounter = 0;
    ASSERT_EQ(m_App.PushContext(records), 0);
    m_App.m_nbFightingNpcs = 0;
    m_App.m_bCameraEntered = 0;
    m_App.m_bInGameMenu = 0;
    m_App.m_combatTimer.SetStartTime(0.0f);
    m_App.m_pArbalete = nullptr;
    m_App.m_pArrivalDummy = Copy("Ailleurs");

    GERewindList(records);
    ASSERT_EQ(m_App.RestoreContext(records), 0);
    EXPECT_EQ(m_App.m_nbFightingNpcs, 3);
    EXPECT_EQ(m_App.m_bCameraEntered, 1);
    EXPECT_EQ(m_App.m_bInGameMenu, 1);
    EXPECT_FLOAT_EQ(m_App.m_combatTimer.GetElapsedNow(true), 2.5f);
    EXPECT_EQ(m_App.m_pArbalete, &crossbow);
    EXPECT_EQ(m_App.m_pArrivalDummy, nullptr); // a null name restores null
    // The list is used up: 115.
    EXPECT_EQ(m_App.RestoreContext(records), GE_NO_RESTORE_ELEMENT_LEFT);

    // A name no longer found restores null.
    crossbow.SetName("Autre");
    GERewindList(records);
    ASSERT_EQ(m_App.RestoreContext(records), 0);
    EXPECT_EQ(m_App.m_pArbalete, nullptr);
    FreeRecords(records);

    // A run mode that is neither the menus nor the game (a damaged word) is refused before anything is applied.
    for (const int32_t mode : {2, 7, -1})
    {
        m_App.m_runMode = mode;
        m_App.m_nbFightingNpcs = 4;
        GESaveRecordCounter = 0;
        ASSERT_EQ(m_App.PushContext(records), 0);
        m_App.m_runMode = KRUNMODE_GAME;
        m_App.m_nbFightingNpcs = 0;
        GERewindList(records);
        EXPECT_EQ(m_App.RestoreContext(records), 177) << mode;
        EXPECT_EQ(m_App.m_runMode, KRUNMODE_GAME) << mode;
        EXPECT_EQ(m_App.m_nbFightingNpcs, 0) << mode;
        FreeRecords(records);
    }
}

TEST_F(GameSaveTest, PreInitRecordCarriesLevelChapterAndInventoryNames)
{
    m_App.m_levelName = Copy("nivo2");
    KMapInventaire& map = *m_App.m_pMapInventaire;
    map.m_pWeaponFiles[2] = Copy("Datas\\Objects\\Weapons\\arbalete.obj");
    map.m_pObjectToolFiles[5] = Copy("Datas\\Objects\\Tools\\herbes.obj");
    map.m_nMoney = 40;
    map.m_nBolts = 12;
    map.m_bFlag = 0;
    KObject removed(false);
    removed.SetName("Medaillon");
    GEMultiList removedObjects;
    removedObjects.AddEnd(static_cast<KObject*>(&removed));
    m_App.m_pScriptRemovedObjects = &removedObjects;

    GEMultiList records;
    GESaveRecordCounter = 0;
    ASSERT_EQ(m_App.PushPreInitContext(records), 0);
    m_App.m_pScriptRemovedObjects = nullptr;
    auto* record = static_cast<KestraneAppPreInitSave*>(static_cast<GESaveRecord*>(records.GetHead()->data));
    EXPECT_STREQ(record->m_pChapterName, "Chapitre2");
    EXPECT_EQ(record->m_Counters[5], 40); // money
    EXPECT_EQ(record->m_Counters[6], 12); // bolts
    ASSERT_EQ(record->m_RemovedObjectNames.GetCount(), 1);
    EXPECT_STREQ(static_cast<const char*>(record->m_RemovedObjectNames.GetHead()->data), "Medaillon");

    // The next level's application takes them over.
    delete[] std::exchange(m_App.m_levelName, Copy("nivo0"));
    delete std::exchange(m_App.m_pMapInventaire, nullptr);
    GERewindList(records);
    ASSERT_EQ(m_App.RestorePreInitContext(records), 0);
    EXPECT_STREQ(m_App.m_levelName, "nivo2");
    EXPECT_STREQ(m_App.m_chapterName, "Chapitre2");
    ASSERT_NE(m_App.m_pMapInventaire, nullptr);
    EXPECT_STREQ(m_App.m_pMapInventaire->m_pWeaponFiles[2], "Datas\\Objects\\Weapons\\arbalete.obj");
    EXPECT_EQ(m_App.m_pMapInventaire->m_pWeaponFiles[0], nullptr);
    EXPECT_EQ(m_App.m_pMapInventaire->m_nMoney, 40);
    EXPECT_EQ(m_App.m_pMapInventaire->m_bFlag, 0);
    FreeRecords(records);
}

TEST_F(GameSaveTest, SlotSavedThenLoadedRebuildsTheSameStateByteForByte)
{
    constexpr const char* kSlot = "Datas\\Saves\\slot1_nivo1.sav";
    constexpr const char* kAgain = "Datas\\Saves\\slot2_nivo1.sav";
    m_App.m_levelName = Copy("nivo1");
    Play(10);
    const std::vector<int32_t> saved = State();
    ASSERT_EQ(m_Save.PushContext(), 0);
    ASSERT_EQ(m_Save.SaveFile(kSlot), 0);

    // The file: check value, pre-init record, script, actors, controllers, application, inventory, input.
    const Bytes bytes = ReadFile(Real(kSlot));
    const uint64_t crc = GEGameSave::ComputeCRC(m_Actors);
    ASSERT_GT(bytes.size(), 8u + 268u);
    EXPECT_EQ(GEGetInt32(bytes.data()), int32_t(uint32_t(crc)));
    EXPECT_EQ(GEGetInt32(bytes.data() + 4), int32_t(uint32_t(crc >> 32)));
    size_t at = 8 + 268 + 4 * 2 + 6 + 10; // fixed part, "nivo1" and "Chapitre2"
    at += 4 * 50 + 4;                     // the 50 null inventory names, the empty list
    EXPECT_EQ(GEGetInt32(bytes.data() + at + 4), m_Script.m_Value);
    EXPECT_EQ(GEGetInt32(bytes.data() + at + 12), m_Door.m_Value);
    EXPECT_EQ(GEGetInt32(bytes.data() + at + 20), m_Guard.m_Value);
    EXPECT_EQ(GEGetInt32(bytes.data() + at + 28), m_Sounds.m_Value);
    EXPECT_EQ(GEGetInt32(bytes.data() + at + 32 + 4), m_App.m_nbFightingNpcs);
    EXPECT_EQ(GEGetInt32(bytes.data() + bytes.size() - 4), m_Input.m_Value);

    // The game goes on; the slot brings the saved state back, and saving it again gives the same bytes.
    Play(20);
    ASSERT_NE(State(), saved);
    ASSERT_EQ(m_Other.LoadFile(kSlot), 0);
    EXPECT_EQ(State(), saved);
    EXPECT_STREQ(m_App.m_pArrivalDummy, "Arrivee10");
    ASSERT_EQ(m_Other.PushContext(), 0);
    ASSERT_EQ(m_Other.SaveFile(kAgain), 0);
    EXPECT_EQ(ReadFile(Real(kAgain)), bytes);

    // Restoring the same snapshot twice gives the same state.
    Play(30);
    ASSERT_EQ(m_Save.RestoreContext(), 0);
    EXPECT_EQ(State(), saved);
    Play(31);
    ASSERT_EQ(m_Save.RestoreContext(), 0);
    EXPECT_EQ(State(), saved);

    // Before a level is built, the pre-init record alone names it.
    delete[] std::exchange(m_App.m_levelName, Copy("nivo7"));
    KGameSave fresh;
    ASSERT_EQ(fresh.LoadPreInit(kSlot), 0);
    EXPECT_STREQ(m_App.m_levelName, "nivo1");
    EXPECT_STREQ(m_App.m_chapterName, "Chapitre2");
    EXPECT_EQ(fresh.GetPreInitRecords().GetCount(), 1);
    EXPECT_EQ(fresh.GetCheckValue(), crc);
}

// A pre-init read that fails names the step that failed: only a file that does not open says the open failed.
TEST_F(GameSaveTest, AFailedPreInitReadNamesItsStep)
{
    constexpr const char* kSlot = "Datas\\Saves\\slot1_nivo1.sav";
    constexpr const char* kCut = "Datas\\Saves\\slot5_nivo1.sav";
    m_App.m_levelName = Copy("nivo1");
    Play(10);
    ASSERT_EQ(m_Save.PushContext(), 0);
    ASSERT_EQ(m_Save.SaveFile(kSlot), 0);
    const Bytes bytes = ReadFile(Real(kSlot));
    struct PRE_INIT_CASE
    {
        const char* What;
        size_t Keep; // bytes of the slot kept; 0: no file
        const char* Step;
    };
    const PRE_INIT_CASE cases[] = {
        {"no file", 0, "KGameSave::Open failed for filename Datas\\Saves\\slot5_nivo1.sav"},
        {"cut in its check value", 4, "KGameSave::LoadHeader failed"},
        {"cut in its record", 8 + 100, "KestraneApp::LoadPreInitContext failed"},
    };
    for (const PRE_INIT_CASE& c : cases)
    {
        SCOPED_TRACE(c.What);
        std::filesystem::remove(Real(kCut));
        if (c.Keep > 0)
            WriteFile(Real(kCut), Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(c.Keep)));
        KGameSave fresh;
        LogCapture log;
        EXPECT_NE(fresh.LoadPreInit(kCut), 0);
        const std::vector<std::string> lines = log.Texts();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.Step), lines.end()) << ::testing::PrintToString(lines);
        const bool opened = c.Keep > 0;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("KGameSave::Open failed") == 0; }),
                  opened ? 0 : 1)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(fresh.GetPreInitRecords().GetCount(), 0);
    }
}

TEST_F(GameSaveTest, SlotOfAnotherLevelOrDamagedIsRefusedAndTheGameGoesOn)
{
    constexpr const char* kSlot = "Datas\\Saves\\slot1_nivo1.sav";
    constexpr const char* kDamaged = "Datas\\Saves\\slot3_nivo1.sav";
    Play(10);
    ASSERT_EQ(m_Save.PushContext(), 0);
    ASSERT_EQ(m_Save.SaveFile(kSlot), 0);
    const Bytes bytes = ReadFile(Real(kSlot));

    // The level now built has other actors: the check value does not fit.
    Play(20);
    const std::vector<int32_t> playing = State();
    m_Guard.m_Name = "Garde02";
    EXPECT_EQ(m_Save.LoadFile(kSlot), 1);
    EXPECT_EQ(State(), playing);
    // The snapshot held is still whole: a restart restores it.
    ASSERT_EQ(m_Save.RestoreContext(), 0);
    EXPECT_EQ(m_Door.m_Value, 10);
    m_Guard.m_Name = "Garde01";

    // Truncated anywhere: refused, nothing applied, the snapshot kept.
    Play(20);
    for (size_t cut : {size_t(4), size_t(8), size_t(200), size_t(8 + 268 + 10), bytes.size() - 1})
    {
        WriteFile(Real(kDamaged), Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(cut)));
        LogCapture log;
        EXPECT_NE(m_Save.LoadFile(kDamaged), 0) << cut;
        EXPECT_EQ(State(), playing) << cut;
        // A cut inside the header is the file's short read; one inside a record's fixed part is the block's.
        const std::vector<std::string> lines = log.Texts();
        if (cut < 8)
        {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "GEFile::Read failed"), lines.end()) << cut;
        }
        else if (cut <= 200)
        {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "GEFRead failed"), lines.end()) << cut;
        }
    }
    EXPECT_EQ(m_Save.GetScriptRecords().GetCount(), 1);
    EXPECT_EQ(m_Save.GetActorRecords().GetCount(), 2);

    // A missing file and names outside the save folder are refused.
    EXPECT_EQ(m_Save.LoadFile("Datas\\Saves\\slot4_none.sav"), 1);
    EXPECT_EQ(m_Save.LoadFile("Datas\\Saves\\..\\..\\slot1_nivo1.sav"), 1);
    EXPECT_EQ(m_Save.SaveFile("Datas\\slot1_x.sav"), 1);
    EXPECT_FALSE(fs::exists(m_Root / "Datas" / "slot1_x.sav"));
    // Whatever route a name takes (the base class's Save and Load included).
    const fs::path outside = m_Root / "outside.sav";
    EXPECT_EQ(static_cast<GEGameSave&>(m_Save).Save(outside.c_str()), 1);
    EXPECT_FALSE(fs::exists(outside));
    fs::copy_file(Real(kSlot), outside);
    EXPECT_EQ(static_cast<GEGameSave&>(m_Save).Load(outside.c_str()), 1);
    EXPECT_EQ(State(), playing);
}

TEST_F(GameSaveTest, FailedSaveKeepsTheOldSlotFileAndReportsTheCode)
{
    constexpr const char* kSlot = "Datas\\Saves\\slot0_nivo1.sav";
    Play(10);
    ASSERT_EQ(m_Save.PushContext(), 0);
    ASSERT_EQ(m_Save.SaveFile(kSlot), 0);
    const Bytes old = ReadFile(Real(kSlot));

    Play(20);
    ASSERT_EQ(m_Save.PushContext(), 0);
    m_Input.m_FailSave = 9; // the last section fails
    EXPECT_NE(m_Save.SaveFile(kSlot), 0);
    EXPECT_EQ(ReadFile(Real(kSlot)), old);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_Root / "Datas" / "Saves"))
        ++files;
    EXPECT_EQ(files, 1); // no temporary file left
    m_Input.m_FailSave = 0;

    // Saving before any snapshot fails at the first section, the old file kept.
    KGameSave never;
    never.SetSaveables(&m_Actors, &m_Controllers);
    EXPECT_EQ(never.SaveFile(kSlot), 1);
    EXPECT_EQ(ReadFile(Real(kSlot)), old);
}

TEST_F(GameSaveTest, SectionsRunInOrderAndStopAtTheFirstFailure)
{
    // An empty snapshot: each game section to restore is empty.
    EXPECT_EQ(m_Save.RestoreContext(), GE_SAVE_RESTORE_LIST_EMPTY);
    EXPECT_EQ(m_Save.RestorePreInit(), GE_SAVE_RESTORE_LIST_EMPTY);

    Play(10);
    ASSERT_EQ(m_Save.PushContext(), 0);
    for (GEMultiList* list : {&m_Save.GetPreInitRecords(), &m_Save.GetAppRecords(), &m_Save.GetInventoryRecords(),
                              &m_Save.GetScriptRecords(), &m_Save.GetInputRecords()})
        EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(m_Save.GetActorRecords().GetCount(), 2);
    EXPECT_EQ(m_Save.GetControllerRecords().GetCount(), 1);
    // A second push replaces the records.
    ASSERT_EQ(m_Save.PushContext(), 0);
    EXPECT_EQ(m_Save.GetScriptRecords().GetCount(), 1);
    EXPECT_EQ(m_Save.GetActorRecords().GetCount(), 2);

    // A section missing from the game: refused before anything runs.
    gKGameSaveSections.input = nullptr;
    Play(20);
    EXPECT_EQ(m_Save.RestoreContext(), 1);
    EXPECT_EQ(State()[0], 20);
    EXPECT_EQ(m_Save.PushContext(), 1);
    gKGameSaveSections.input = &m_Input;

    // Without the inventory's record, the sections before it are restored, those after not.
    ASSERT_EQ(m_Save.PushContext(), 0);
    FreeRecords(m_Save.GetInventoryRecords());
    Play(30);
    EXPECT_EQ(m_Save.RestoreContext(), GE_SAVE_RESTORE_LIST_EMPTY);
    EXPECT_EQ(m_Script.m_Value, 23);
    EXPECT_EQ(m_Door.m_Value, 20);
    EXPECT_EQ(m_App.m_nbFightingNpcs, 26);
    EXPECT_EQ(m_Input.m_Value, 34);
}

TEST(KGameSavePaths, OnlyFilesDirectlyInTheSaveFolder)
{
    struct Case
    {
        const char* path;
        bool ok;
    };
    const Case cases[] = {
        {"Datas\\Saves\\slot1_nivo1.sav", true},
        {"datas/saves/slot0_Abbaye.SAV", true},
        {"Datas\\Saves\\..\\slot1.sav", false},
        {"Datas\\Saves\\sub\\slot1.sav", false},
        {"Datas\\Saves\\", false},
        {"Datas\\Saves\\.sav", false},
        {"Datas\\Saves\\slot1_nivo1.txt", false},
        {"Datas\\SavesX\\slot1.sav", false},
        {"/tmp/slot1.sav", false},
        {"C:\\Datas\\Saves\\slot1.sav", false},
        {"Datas\\Saves\\c:slot1.sav", false},
        {"Datas\\Saves\\slot\n1.sav", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KIsSaveFilePath(c.path), c.ok) << (c.path != nullptr ? c.path : "(null)");
}
