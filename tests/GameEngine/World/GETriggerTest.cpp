// Trigger volumes: each type's firing over a walk in and out of the volume, the enabled byte, the volume's
// angles, bad types and missing volumes, and the save records (byte-exact round trip, checked counts, the
// kind of the restored characters).
#include "World/GETrigger.h"

#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/CollisionFixture.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "Media/GERegistries.h"
#include "World/GEDummy.h"
#include "platform/clock.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using save_test::FreeRecords;
using save_test::ReadAll;
using save_test::Save;
using save_test::WriteAll;

using collision_test::AddNode;
using collision_test::MakeBox;
using collision_test::SetMesh;

namespace
{
/// What a callback saw: the frame and the inside-now byte.
struct Call
{
    int frame;
    int insideNow;
    bool operator==(const Call& o) const { return frame == o.frame && insideNow == o.insideNow; }
};

struct Recorder
{
    int frame = 0;
    std::vector<Call> calls;
    std::vector<int32_t> results; // returned in turn; 0 once used up
    GETriggerWatch* lastWatch = nullptr;

    static int32_t Callback(void* user, GETriggerWatch* watch)
    {
        auto* r = static_cast<Recorder*>(user);
        r->calls.push_back({r->frame, watch->m_bInsideNow});
        r->lastWatch = watch;
        if (r->results.empty())
            return 0;
        const int32_t result = r->results.front();
        r->results.erase(r->results.begin());
        return result;
    }
};

std::ostream& operator<<(std::ostream& out, const Call& c)
{
    return out << "{" << c.frame << "," << c.insideNow << "}";
}

/// A scene with the volume "Zone": a box from (0,0,0) to (100,100,100) on a node placed at (1000, 0, 0).
class TriggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        // These triggers watch plain actors rather than characters loaded from files.
        m_pWatchKind = gTriggerWatchKind;
        gTriggerWatchKind = &GEActor::s_ClassInfo;
        m_pScene = new GEScene(false);
        m_pZone = AddNode(m_pScene->GetEngineScene(), zpx_id::NODE, "Zone", 1000, 0, 0);
        SetMesh(m_pZone, MakeBox(zpx_id::CLMH, ZPX_VECTOR(0, 0, 0), ZPX_VECTOR(100, 100, 100)));
    }
    void TearDown() override
    {
        delete m_pScene;
        platform::SetManualClock(false);
        gTriggerWatchKind = m_pWatchKind;
    }

    static void Place(GEActor& actor, bool inside)
    {
        actor.m_Position[0] = inside ? 1050.0f : 900.0f;
        actor.m_Position[1] = 50.0f;
        actor.m_Position[2] = 50.0f;
    }

    /// Runs one frame per letter of walk ('I' inside, 'O' outside).
    static void Walk(GETrigger& trigger, GEActor& actor, Recorder& recorder, const std::string& walk)
    {
        for (size_t i = 0; i < walk.size(); ++i)
        {
            recorder.frame = int(i);
            Place(actor, walk[i] == 'I');
            ASSERT_EQ(trigger.Update(), 0);
        }
    }

    GEScene* m_pScene = nullptr;
    const GEClassInfo* m_pWatchKind = nullptr;
    ZPX_NODE* m_pZone = nullptr;
};
} // namespace

TEST_F(TriggerTest, EachTypeFiresAsItsTableSays)
{
    struct Case
    {
        int type;
        std::string walk;
        std::vector<int32_t> results;
        std::vector<Call> calls;
    };
    const std::string walk = "OIIOOIO";
    const Case cases[] = {
        {0, walk, {}, {{1, 0}, {2, 0}, {5, 0}}},
        {1, walk, {}, {{0, 0}, {3, 0}, {4, 0}, {6, 0}}},
        {2, walk, {}, {{1, 0}}},
        {3, walk, {}, {{0, 0}}},
        {4, walk, {}, {{1, 0}, {5, 0}}},
        // Starting inside, type 4 waits for a frame outside.
        {4, "IIOI", {}, {{3, 0}}},
        {5, walk, {}, {}},
        // Type 6: on leaving only, after a frame inside.
        {6, walk, {}, {{3, 0}, {6, 0}}},
        {6, "OOO", {}, {}},
        {7, walk, {}, {{1, 0}, {3, 0}, {5, 0}, {6, 0}}},
        // A refused entry (non-zero) is offered again the next frame inside.
        {7, "OIIO", {1}, {{1, 0}, {2, 0}, {3, 0}}},
        {8, walk, {}, {{1, 1}, {2, 1}, {3, 0}, {5, 1}, {6, 0}}},
        // Type 9 keeps firing outside after the first entry.
        {9, walk, {}, {{1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 1}, {6, 0}}},
        {9, "OO", {}, {}},
    };
    for (const Case& c : cases)
    {
        GEActor hero(true);
        ASSERT_EQ(hero.SetName("Hero"), 0);
        GETrigger trigger(true);
        ASSERT_EQ(trigger.SetNode("zone", m_pScene), 0);
        Recorder recorder;
        recorder.results = c.results;
        trigger.m_nType = c.type;
        trigger.m_pCallback = &Recorder::Callback;
        trigger.m_pUserData = &recorder;
        GETriggerWatch* watch = trigger.AddPerso(&hero);
        ASSERT_NE(watch, nullptr);
        Walk(trigger, hero, recorder, c.walk);
        EXPECT_EQ(recorder.calls, c.calls) << "type " << c.type << " walk " << c.walk;
        if (!recorder.calls.empty())
        {
            EXPECT_EQ(recorder.lastWatch, watch);
        }
        if (c.type == 2 || c.type == 3)
        {
            EXPECT_EQ(watch->m_bActive, 0);
        }
        if (c.type == 9 && c.walk == walk)
        {
            EXPECT_EQ(watch->m_bArmed, 1);
        }
    }
}

TEST_F(TriggerTest, PlacementEnableAndRecordsOrder)
{
    ZPX_MATRIX turned;
    turned.Set_Euler(0.0f, 0.0f, 0.75f);
    turned.Set_Translation(ZPX_VECTOR(1000, 0, 0));
    ASSERT_EQ(m_pZone->Set_Local_Matrix(&turned), 0);

    GEActor first(true), second(true);
    ASSERT_EQ(first.SetName("First"), 0);
    ASSERT_EQ(second.SetName("Second"), 0);
    GETrigger trigger(true);
    ASSERT_EQ(trigger.SetName("Gate"), 0);
    EXPECT_EQ(GEFindTrigger("GATE"), static_cast<GENamedObject*>(&trigger));
    EXPECT_EQ(trigger.m_bCollisionEnabled, 0);
    EXPECT_EQ(trigger.m_nType, 0);
    EXPECT_EQ(trigger.m_bEnabled, 1);

    // No node of that name: 33 and no volume; the update then does nothing.
    EXPECT_EQ(trigger.SetNode("Nowhere", m_pScene), GE_NODE_NOT_FOUND_IN_SCENE);
    EXPECT_EQ(trigger.m_pVolume, nullptr);
    Recorder recorder;
    trigger.m_pCallback = &Recorder::Callback;
    trigger.m_pUserData = &recorder;
    trigger.AddPerso(&first);
    trigger.AddPerso(&second);
    Place(first, true);
    Place(second, true);
    EXPECT_EQ(trigger.Update(), 0);
    EXPECT_TRUE(recorder.calls.empty());

    ASSERT_EQ(trigger.SetNode("Zone", m_pScene), 0);
    EXPECT_EQ(trigger.m_Position[0], 1000.0f);
    EXPECT_NEAR(trigger.m_Angles[2] + trigger.m_Angles[0], 0.75f, 1e-5f);

    // Newest record first: the second character's record is called first.
    std::vector<GEActor*> seen;
    trigger.m_pUserData = &seen;
    trigger.m_pCallback = [](void* user, GETriggerWatch* watch) -> int32_t
    {
        static_cast<std::vector<GEActor*>*>(user)->push_back(watch->m_pPerso);
        return 0;
    };
    ASSERT_EQ(trigger.Update(), 0);
    EXPECT_EQ(seen, (std::vector<GEActor*>{&second, &first}));

    // Disabled: the angles still follow the node, no record is tested.
    seen.clear();
    trigger.SetActive(0);
    ZPX_MATRIX again;
    again.Set_Euler(0.0f, 0.0f, -0.5f);
    again.Set_Translation(ZPX_VECTOR(1000, 0, 0));
    ASSERT_EQ(m_pZone->Set_Local_Matrix(&again), 0);
    ASSERT_EQ(trigger.Update(), 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_NEAR(trigger.m_Angles[2] + trigger.m_Angles[0], -0.5f, 1e-5f);
    // The position is not refreshed by the update.
    EXPECT_EQ(trigger.m_Position[0], 1000.0f);
}

TEST_F(TriggerTest, EnablingClearsTheRememberedInside)
{
    GEActor hero(true);
    ASSERT_EQ(hero.SetName("Hero"), 0);
    GETrigger trigger(true);
    ASSERT_EQ(trigger.SetNode("Zone", m_pScene), 0);
    Recorder recorder;
    trigger.m_pCallback = &Recorder::Callback;
    trigger.m_pUserData = &recorder;
    trigger.m_nType = 6;
    GETriggerWatch* watch = trigger.AddPerso(&hero);
    Walk(trigger, hero, recorder, "I");
    EXPECT_EQ(watch->m_bState, 1);
    // Type 6: after the state is cleared, leaving does not fire; the character must enter again.
    trigger.SetActive(1);
    EXPECT_EQ(watch->m_bState, 0);
    Walk(trigger, hero, recorder, "OIO");
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{2, 0}}));

    // Type 8: a character already inside fires a new entry.
    recorder.calls.clear();
    trigger.m_nType = 8;
    Walk(trigger, hero, recorder, "I");
    trigger.SetActive(1);
    Walk(trigger, hero, recorder, "I");
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{0, 1}, {0, 1}}));
    EXPECT_EQ(watch->m_bState, 1);

    // Types 2 and 3 stay spent after enabling.
    trigger.m_nType = 2;
    Walk(trigger, hero, recorder, "I");
    EXPECT_EQ(watch->m_bActive, 0);
    trigger.SetActive(1);
    const size_t before = recorder.calls.size();
    Walk(trigger, hero, recorder, "II");
    EXPECT_EQ(recorder.calls.size(), before);
}

TEST_F(TriggerTest, ATypeOutsideTheTableStopsTheUpdate)
{
    GEActor hero(true);
    ASSERT_EQ(hero.SetName("Hero"), 0);
    GETrigger trigger(true);
    ASSERT_EQ(trigger.SetNode("Zone", m_pScene), 0);
    for (int type : {-1, 10, 1000})
    {
        trigger.m_nType = type;
        EXPECT_EQ(trigger.Update(), 0) << "no record";
    }
    GETriggerWatch* watch = trigger.AddPerso(&hero);
    for (int type : {-1, 10, 1000})
    {
        trigger.m_nType = type;
        EXPECT_EQ(trigger.Update(), GE_BAD_TRIGGER_TYPE) << type;
    }
    // Through the frame's walk of every trigger as well.
    EXPECT_EQ(GEUpdateAllTriggers(), GE_BAD_TRIGGER_TYPE);
    watch->m_bActive = 0;
    EXPECT_EQ(trigger.Update(), 0);
    // A record without character and a trigger without callback are skipped quietly.
    trigger.m_nType = 0;
    watch->m_bActive = 1;
    trigger.AddPerso(nullptr);
    Place(hero, true);
    EXPECT_EQ(trigger.Update(), 0);
    EXPECT_EQ(GEUpdateAllTriggers(), 0);
}

namespace
{
/// Loads the file and restores the trigger; the load's code, else the restore's.
int LoadAndRestore(GETrigger& trigger, const std::string& path, GEMultiList* keep = nullptr)
{
    GEMultiList records;
    GESaveRecordCounter = 0;
    GEFile file;
    EXPECT_EQ(file.Open(path.c_str(), 0), 1);
    int result = trigger.LoadContext(records, file);
    if (result == 0 && keep == nullptr)
    {
        GERewindList(records);
        result = trigger.RestoreContext(records);
    }
    if (keep != nullptr)
        while (GEMultiListNode* head = records.GetHead())
        {
            keep->AddEnd(head->data);
            records.RemoveStart();
        }
    FreeRecords(records);
    return result;
}

/// Offset of the trigger's record: the actor's records of an actor without nodes come first, the entity's
/// with the four-letter name the tests give the trigger.
constexpr size_t kTriggerRecord = 36 + (4 + 5) + 20 + 424;
} // namespace

TEST_F(TriggerTest, SaveRecordsRoundTripByteForByte)
{
    // The actor's timers are saved as elapsed times: a still clock keeps them exact.
    platform::SetManualClock(true, 10000);
    test::TempFolder folder;
    GEActor hero(true), guard(true);
    ASSERT_EQ(hero.SetName("Hero"), 0);
    ASSERT_EQ(guard.SetName("Guard"), 0);
    GETrigger trigger(true);
    ASSERT_EQ(trigger.SetName("Door"), 0);
    ASSERT_EQ(trigger.SetNode("Zone", m_pScene), 0);
    GETriggerWatch* a = trigger.AddPerso(&hero);
    GETriggerWatch* b = trigger.AddPerso(&guard);
    a->m_bState = 1;
    a->m_bInsideNow = 1;
    b->m_bActive = 0;
    b->m_bArmed = 1;
    trigger.SetActive(0);

    const std::string first = folder / "trigger.sav", second = folder / "again.sav";
    const std::vector<char> bytes = Save(trigger, first);
    // Header: id 4 (after the entity, animable, actor and actor-additional records), enabled 0, reserved.
    ASSERT_GT(bytes.size(), kTriggerRecord + 36);
    EXPECT_EQ(bytes[kTriggerRecord], 3);
    EXPECT_EQ(bytes[kTriggerRecord + 4], 0);
    for (size_t i = 5; i < 32; ++i)
        EXPECT_EQ(bytes[kTriggerRecord + i], 0) << i;
    const char* at = bytes.data() + kTriggerRecord + 32;
    EXPECT_EQ(GEGetInt32(reinterpret_cast<const uint8_t*>(at)), 2);
    // The newest record (the guard's) first: active 0, state 0, armed 1, inside now at byte 12.
    EXPECT_EQ(at[4], 0);
    EXPECT_EQ(at[6], 1);
    EXPECT_EQ(at[4 + 12], 0);
    EXPECT_EQ(GEGetInt32(reinterpret_cast<const uint8_t*>(at + 20)), 6);
    EXPECT_STREQ(at + 24, "Guard");
    EXPECT_EQ(GEGetInt32(reinterpret_cast<const uint8_t*>(at + 30)), 5);
    EXPECT_STREQ(at + 34, "Door");
    EXPECT_EQ(bytes.size(), kTriggerRecord + 32 + 4 + 2 * 16 + (4 + 6 + 4 + 5) + (4 + 5 + 4 + 5));

    // Load and save again: the same bytes.
    {
        GEMultiList records;
        ASSERT_EQ(LoadAndRestore(trigger, first, &records), 0);
        GEFile file;
        ASSERT_EQ(file.Open(second.c_str(), 1), 1);
        GERewindList(records);
        ASSERT_EQ(trigger.SaveContext(records, file), 0);
        ASSERT_EQ(file.Close(), 1);
        FreeRecords(records);
    }
    EXPECT_EQ(ReadAll(second), bytes);

    // Restore on a changed trigger puts every byte and pointer back.
    trigger.SetActive(1);
    a->m_bState = 0;
    a->m_bInsideNow = 0;
    a->m_pPerso = nullptr;
    b->m_bActive = 1;
    b->m_pTrigger = nullptr;
    ASSERT_EQ(LoadAndRestore(trigger, first), 0);
    EXPECT_EQ(trigger.m_bEnabled, 0);
    EXPECT_EQ(a->m_bState, 1);
    EXPECT_EQ(a->m_bInsideNow, 1);
    EXPECT_EQ(a->m_pPerso, &hero);
    EXPECT_EQ(b->m_bActive, 0);
    EXPECT_EQ(b->m_bArmed, 1);
    EXPECT_EQ(b->m_pTrigger, &trigger);
    // Saved again after the restore: the trigger's part is the same (the actor's restore marks its
    // lighting for a fresh sample, which its own record shows).
    const std::vector<char> after = Save(trigger, second);
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin() + std::ptrdiff_t(kTriggerRecord), bytes.end(),
                           after.begin() + std::ptrdiff_t(kTriggerRecord)));
}

TEST_F(TriggerTest, RestoreRefusesWhatItCannotApply)
{
    test::TempFolder folder;
    GEActor hero(true);
    ASSERT_EQ(hero.SetName("Hero"), 0);
    auto* marker = new GEDummy(true);
    ASSERT_EQ(marker->SetName("Marker"), 0);
    GETrigger trigger(true);
    ASSERT_EQ(trigger.SetName("Door"), 0);
    GETriggerWatch* watch = trigger.AddPerso(&hero);
    const std::string path = folder / "trigger.sav";
    const std::vector<char> bytes = Save(trigger, path);

    // More saved records than the trigger has.
    {
        GETrigger fewer(false);
        ASSERT_EQ(fewer.SetName("Fewer"), 0);
        fewer.m_bEnabled = 0;
        EXPECT_EQ(LoadAndRestore(fewer, path), GE_TOO_MANY_WATCH_RECORDS);
        // The enabled byte and the records the trigger has were applied before the saved one left over.
        EXPECT_EQ(fewer.m_bEnabled, 1);
    }
    // An actor neither of the watched kind nor of the class the watch was made with is refused, the record
    // keeps its actor.
    const GEClassInfo* kind = gTriggerWatchKind;
    gTriggerWatchKind = &GEDummy::s_ClassInfo;
    watch->m_pPerso = marker;
    EXPECT_EQ(LoadAndRestore(trigger, path), 1);
    EXPECT_EQ(watch->m_pPerso, marker);
    const std::string dummyPath = folder / "dummy.sav";
    Save(trigger, dummyPath);
    EXPECT_EQ(LoadAndRestore(trigger, dummyPath), 0);
    EXPECT_EQ(watch->m_pPerso, marker);
    // An actor of the class the watch was made with is taken back although it is not of the watched kind
    // (an object that a trigger activating another one watches).
    watch->m_pPerso = &hero;
    EXPECT_EQ(LoadAndRestore(trigger, path), 0);
    EXPECT_EQ(watch->m_pPerso, &hero);
    gTriggerWatchKind = kind;

    // A character or trigger that no longer exists.
    {
        GEActor ghost(true);
        ASSERT_EQ(ghost.SetName("Ghost"), 0);
        watch->m_pPerso = &ghost;
        Save(trigger, dummyPath);
    }
    EXPECT_EQ(LoadAndRestore(trigger, dummyPath), 1);
    watch->m_pPerso = &hero;
    delete marker;
    {
        GETrigger gone(true);
        ASSERT_EQ(gone.SetName("Gone"), 0);
        watch->m_pTrigger = &gone;
        Save(trigger, dummyPath);
    }
    EXPECT_EQ(LoadAndRestore(trigger, dummyPath), 1);
    watch->m_pTrigger = &trigger;

    // Counts and lengths the file cannot hold, and cuts anywhere in the trigger's part.
    struct Case
    {
        const char* what;
        size_t offset;
        int32_t value;
    };
    const Case cases[] = {{"negative count", kTriggerRecord + 32, -1},
                          {"huge count", kTriggerRecord + 32, 0x7fffffff},
                          {"count one too many", kTriggerRecord + 32, 2},
                          {"name longer than the file", kTriggerRecord + 32 + 4 + 16, 1000}};
    for (const Case& c : cases)
    {
        std::vector<char> bad = bytes;
        GEPutInt32(reinterpret_cast<uint8_t*>(bad.data() + c.offset), c.value);
        WriteAll(path, bad);
        EXPECT_EQ(LoadAndRestore(trigger, path), 1) << c.what;
    }
    for (size_t cut = kTriggerRecord + 1; cut < bytes.size(); cut += 3)
    {
        WriteAll(path, std::vector<char>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
        EXPECT_NE(LoadAndRestore(trigger, path), 0) << cut;
    }
}
