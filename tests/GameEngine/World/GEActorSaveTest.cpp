// The actor's save: the 388-byte block at its offsets, save -> load -> restore -> save byte for byte, and
// damaged saves refused with the actor left as it was.
#include "World/GEActorSave.h"

#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/ActorFixture.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "zpx/node.h"

#include <cstring>
#include <fstream>
#include <iterator>

using save_test::FreeRecords;
using save_test::ReadAll;
using save_test::Save;
using save_test::WriteAll;

using namespace actor_test;

namespace
{
/// Reads the file into records and restores the actor from them; the restore's code (or the load's).
int LoadAndRestore(GEActor& actor, const std::string& path, int* loadResult = nullptr)
{
    GEMultiList records;
    GESaveRecordCounter = 0;
    GEFile file;
    EXPECT_EQ(file.Open(path.c_str(), 0), 1);
    int result = actor.LoadContext(records, file);
    if (loadResult != nullptr)
        *loadResult = result;
    if (result == 0)
    {
        GERewindList(records);
        result = actor.RestoreContext(records);
    }
    FreeRecords(records);
    return result;
}

size_t Find(const std::vector<char>& bytes, const char* text)
{
    const auto at = std::search(bytes.begin(), bytes.end(), text, text + std::strlen(text));
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}
} // namespace

TEST(GEActorSave, TheBlockHoldsEachFieldAtItsOffset)
{
    GEActorSave record;
    record.m_Id = 7;
    record.m_nGameWordA = 0x01020304;
    record.m_bGravityOff = 1;
    record.m_fBlendDuration = 2.5f;
    record.m_nWordD = -2;
    record.m_ShadowFade[3] = 10.0f;
    record.m_bCasterNear = 1;
    record.m_FacingDirection[1] = -1.0f;
    record.m_bFalling = 1;
    record.m_bLandingSnap = 1;
    record.m_bAirborne = 1;
    record.m_fCollisionRadius = 30.0f;
    record.m_bRebuildMatrix = 1;
    record.m_bLightBoosted = 1;
    record.m_LastLightPosition[2] = 4.0f;
    uint8_t block[GEActorSave::kFixedSize];
    record.WriteFixed(block);
    EXPECT_EQ(GEGetInt32(block + 0), 7);
    EXPECT_EQ(GEGetInt32(block + 4), 0x01020304);
    EXPECT_EQ(block[8], 1);
    EXPECT_EQ(GEGetFloat(block + 104), 2.5f);
    EXPECT_EQ(GEGetInt32(block + 112), -2);
    EXPECT_EQ(GEGetFloat(block + 168), 10.0f);
    EXPECT_EQ(block[176], 1);
    EXPECT_EQ(GEGetFloat(block + 208), -1.0f);
    EXPECT_EQ(block[304], 1);
    EXPECT_EQ(block[316], 1);
    EXPECT_EQ(block[317], 1);
    EXPECT_EQ(GEGetFloat(block + 320), 30.0f);
    EXPECT_EQ(block[340], 1);
    EXPECT_EQ(block[341], 1);
    EXPECT_EQ(GEGetFloat(block + 384), 4.0f);
    // The placeholders of lists and names are zero.
    for (int at : {56, 80, 180, 280, 312})
        EXPECT_EQ(GEGetInt32(block + at), 0) << at;
    GEActorSave back;
    back.ReadFixed(block);
    uint8_t again[GEActorSave::kFixedSize];
    back.WriteFixed(again);
    EXPECT_EQ(std::memcmp(block, again, sizeof block), 0);
}

class ActorSaveTest : public ActorTest
{
protected:
    /// An actor mid-way through a blend, with orders, a path, hidden nodes and a visibility backup.
    void Prepare(GEActor& actor)
    {
        Bind(actor);
        ASSERT_EQ(m_Waypoint.SetName("Waypoint01"), 0);
        actor.AddOrder("WALK");
        ASSERT_EQ(actor.HandleAutomate(), 0); // the blend towards WALK starts
        platform::AdvanceManualClock(30);
        ASSERT_EQ(actor.HandleAutomate(), 0);
        ASSERT_EQ(actor.m_pNextState->m_pName, std::string("STA_WALK"));
        actor.m_nGameWordA = 11;
        actor.m_nGameWordB = -5;
        actor.m_nWordD = 3;
        actor.m_bFlagC = 0;
        actor.m_fCollisionRadius = 42.0f;
        actor.m_FacingDirection[0] = 0.5f;
        actor.m_Path.AddEnd(static_cast<GEEntity*>(&m_Waypoint));
        ASSERT_EQ(actor.HideNode("Arm"), 0);
        ASSERT_EQ(actor.BackupNodesVisibilityState(), 0);
        actor.m_Position[0] = 100.0f;
        // As after a restore: the last colour is the "relight me" value a restore leaves.
        actor.m_LastColor[0] = actor.m_LastColor[1] = actor.m_LastColor[2] = -1.0f;
        actor.m_LastColor[3] = 1.0f;
    }

    GEEntity m_Waypoint{true};
};

TEST_F(ActorSaveTest, ASavedActorRestoresAndSavesAgainByteForByte)
{
    GEActor actor(false);
    Prepare(actor);
    const std::string first = m_Folder / "first.sav", second = m_Folder / "second.sav";
    const std::vector<char> bytes = Save(actor, first);
    ASSERT_NE(Find(bytes, "Waypoint01"), std::string::npos);
    ASSERT_NE(Find(bytes, "STA_WALK"), std::string::npos);

    // The actor moves on, then goes back to the saved state.
    actor.ClearOrders();
    actor.AddOrder("JUMP");
    ASSERT_EQ(actor.PutOnState("STA_JUMP"), 0);
    actor.m_nGameWordA = 0;
    actor.m_fCollisionRadius = 1.0f;
    actor.m_Path.RemoveAll();
    ASSERT_EQ(actor.ShowNode("Arm"), 0);
    actor.m_VisibilityBackup.RemoveAll();
    actor.m_LastColor[0] = 0.25f;
    actor.m_SampledPosition[0] = 3.0f;
    ASSERT_EQ(LoadAndRestore(actor, first), 0);
    EXPECT_TRUE(actor.IsInState("STA_IDLE"));
    EXPECT_TRUE(actor.IsUpToState("STA_WALK"));
    EXPECT_EQ(actor.m_nGameWordA, 11);
    EXPECT_EQ(actor.m_fCollisionRadius, 42.0f);
    ASSERT_EQ(actor.m_pOrders->GetCount(), 1);
    EXPECT_STREQ(static_cast<GEStringHolder*>(actor.m_pOrders->GetHead()->data)->m_pText, "WALK");
    ASSERT_EQ(actor.m_Path.GetCount(), 1);
    EXPECT_EQ(actor.m_Path.GetHead()->data, static_cast<GEEntity*>(&m_Waypoint));
    EXPECT_FALSE(actor.FindChild("Arm")->Is_Visible());
    EXPECT_TRUE(actor.GetTopNode()->Is_Visible());
    EXPECT_EQ(actor.m_VisibilityBackup.GetCount(), 2); // the backup pushed before the save
    // Lighting is worked out again.
    EXPECT_EQ(actor.m_LastColor[0], -1.0f);
    EXPECT_EQ(actor.m_SampledPosition[0], FLT_MAX);
    EXPECT_EQ(actor.m_pCurrentSector, nullptr);

    EXPECT_EQ(Save(actor, second), bytes);
}

TEST_F(ActorSaveTest, ADamagedSaveIsRefusedAndTheActorStaysAsItWas)
{
    GEActor actor(false);
    Prepare(actor);
    const std::string good = m_Folder / "good.sav", bad = m_Folder / "bad.sav", check = m_Folder / "check.sav";
    const std::vector<char> bytes = Save(actor, good);
    // The actor as it is now, before any refused restore.
    actor.m_nGameWordA = 99;
    actor.m_Position[0] = 7.0f; // the entity's record, restored first, must be taken back too
    actor.m_pClocks[0].m_fTime = 3.0f;
    ASSERT_EQ(actor.ShowNode("Arm"), 0);
    const std::vector<char> before = Save(actor, check);

    auto replaced = [&](const char* from, const char* to)
    {
        std::vector<char> damaged = bytes;
        const size_t at = Find(damaged, from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            std::memcpy(damaged.data() + at, to, std::strlen(to));
        return damaged;
    };
    // The file ends with the visibility count and four values: the walk's two (Top, Arm), the backup's two.
    const size_t count = bytes.size() - 5 * 4;
    auto withWord = [&](size_t at, int32_t value)
    {
        std::vector<char> damaged = bytes;
        GEPutInt32(reinterpret_cast<uint8_t*>(damaged.data() + at), value);
        return damaged;
    };
    struct Case
    {
        const char* what;
        std::vector<char> file;
        int load; // LoadContext's code; the restore is refused either way
    } cases[] = {
        {"a state the automate lacks", replaced("STA_WALK", "STA_WXLK"), 0},
        {"a path entity that is gone", replaced("Waypoint01", "Waypoint02"), 0},
        {"a visibility value that is neither 0 nor 1", withWord(count + 8, 7), 0},
        {"fewer visibilities than nodes", withWord(count, 1), 0},
        {"a negative visibility count", withWord(count, -1), 1},
        {"a visibility count beyond the file", withWord(count, 1000000), 1},
    };
    for (const Case& c : cases)
    {
        WriteAll(bad, c.file);
        int load = -1;
        EXPECT_NE(LoadAndRestore(actor, bad, &load), 0) << c.what;
        EXPECT_EQ(load, c.load) << c.what;
        EXPECT_EQ(Save(actor, check), before) << c.what;
    }
    {
        // The unknown state's code.
        WriteAll(bad, cases[0].file);
        EXPECT_EQ(LoadAndRestore(actor, bad), GE_AUTOMATE_STATE_NOT_FOUND);
        WriteAll(bad, cases[1].file);
        EXPECT_EQ(LoadAndRestore(actor, bad), GE_PATH_ENTITY_NOT_FOUND);
    }
    // Cut anywhere: refused, the actor unchanged.
    for (size_t size : {size_t(10), size_t(70), size_t(300), bytes.size() - 200, bytes.size() - 1})
    {
        WriteAll(bad, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(size)));
        int load = 0;
        EXPECT_NE(LoadAndRestore(actor, bad, &load), 0) << size;
        EXPECT_EQ(load, 1) << size;
        EXPECT_EQ(Save(actor, check), before) << size;
    }
    EXPECT_EQ(LoadAndRestore(actor, good), 0);
    EXPECT_EQ(actor.m_nGameWordA, 11);
}
