// The character's save record: the 536-byte block pinned field by field against a layout table, a byte for
// byte round trip through a save file, truncated and crafted records, and what a restore applies.
#include "characters/KPersoSave.h"

#include "CharacterFixture.h"
#include "Foundation/GEFile.h"
#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "Media/GERegistries.h"
#include "characters/KPersoParts.h"
#include "level/KTrigger.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace character_test;
using save_test::FreeRecords;
using save_test::ReadAll;
using save_test::WriteAll;

namespace
{
/// One field of the block: its offset, its width (1 flag, 4 int or float) and how the test sets it.
struct Field
{
    int offset;
    char kind; // 'b' flag, 'i' int, 'f' float, 't' timer (elapsed seconds as a float)
    std::function<void(KPerso&, float)> set;
};

#define FLAG(off, member)                                                                                              \
    {                                                                                                                  \
        off, 'b', [](KPerso& p, float v) { p.member = v != 0; }                                                        \
    }
#define INT(off, member)                                                                                               \
    {                                                                                                                  \
        off, 'i', [](KPerso& p, float v) { p.member = int32_t(v); }                                                    \
    }
#define FLT(off, member)                                                                                               \
    {                                                                                                                  \
        off, 'f', [](KPerso& p, float v) { p.member = v; }                                                             \
    }
#define TIMER(off, member)                                                                                             \
    {                                                                                                                  \
        off, 't', [](KPerso& p, float v) { p.member.SetStartTime(GETimer::Now() - v); }                                \
    }

/// The layout, offset by offset.
std::vector<Field> Layout()
{
    return {
        FLAG(4, mCanMove),
        FLAG(5, mScriptKilled),
        FLAG(6, mFootStepZone),
        FLAG(7, mUsingObject),
        FLAG(8, mPickingUp),
        FLAG(9, mPickingOnTable),
        FLAG(10, mSwitchingTorch),
        FLAG(11, mUnseenKnockOut),
        FLAG(12, mLockPicked),
        FLAG(13, mAimingCrossbow),
        FLAG(14, mDisguised),
        FLAG(15, mCrouching),
        FLAG(16, mInCombatMode),
        FLAG(17, mAgainstWall),
        FLAG(18, mKnockOutEvent1),
        FLAG(19, mKnockOutEvent2),
        FLAG(20, mMustDisappear),
        FLAG(21, mDeathHandled),
        FLAG(22, mSpareFlag),
        FLAG(23, mCanReceiveObjects),
        FLAG(24, mCanReceiveGoldFlag),
        FLAG(25, mScriptEventFlag),
        FLAG(26, mCanBeStolen),
        FLAG(27, mCanBeBeatUp),
        FLAG(28, mCanBeKnockedOut),
        FLAG(29, mCanDrop),
        FLAG(30, mTriggerActionActive),
        FLAG(31, mLanternCarried),
        FLAG(32, mActionFlag),
        FLAG(33, mMaskOn),
        FLAG(34, mReceivedEvent),
        FLAG(35, mReceivedEvent2),
        FLAG(36, mLocketUsed),
        FLAG(37, mInvulnerable),
        FLAG(38, mFollowingWay),
        FLAG(39, mCanHear),
        FLAG(40, mScriptStepFlag),
        FLAG(41, mShowVisionField),
        FLAG(42, mPortalFlag),
        FLAG(43, mAttackMode),
        FLAG(44, mDamageEnabled),
        FLAG(45, mBlowActive),
        FLAG(46, mTookDamage),
        FLAG(47, mParrying),
        FLAG(48, mDead),
        FLAG(49, mPlayHitReaction),
        FLAG(50, mBlowLanded),
        FLAG(51, mCombatFlags[0]),
        FLAG(52, mCombatFlags[1]),
        FLAG(53, mCombatFlags[2]),
        FLAG(54, mCombatFlags[3]),
        FLAG(55, mDeathAnimDone),
        FLAG(56, mSinking),
        FLAG(57, mHiddenAfterDeath),
        FLAG(58, mDrawingWeapon),
        FLAG(59, mSheathing),
        FLAG(60, mCanSee),
        FLAG(61, mCombatLockable),
        FLAG(62, mNoVisionField),
        FLAG(63, mNoLifeBar),
        FLAG(64, mProbeFlag),
        FLAG(65, mHighlight),
        FLAG(66, mJumpStarted),
        INT(68, mCanReceiveGold),
        INT(72, mLife),
        INT(76, mStartLife),
        INT(80, mLifeMax),
        INT(84, mHerbsMax),
        INT(88, mNoise),
        INT(92, mLastDamageType),
        INT(96, mAggressiveness),
        INT(100, mMobility),
        INT(104, mGuard),
        INT(108, mParry),
        INT(116, mCurrentBlow),
        INT(120, mSubjectiveInt),
        INT(124, mHitPhase),
        INT(128, mHeroBlowKind),
        INT(132, mCombatInts[0]),
        INT(136, mCombatInts[1]),
        INT(140, mCombatInts[2]),
        INT(144, mCombatInts[3]),
        INT(148, mCombatInts[4]),
        INT(152, mJumpPhase),
        INT(156, mAttackLimit),
        INT(160, mAttackCount),
        INT(164, mParryRoll),
        FLT(168, mVisionAngle),
        FLT(172, mVisionDistance),
        FLT(176, mHearingNear),
        FLT(180, mHearingFar),
        FLT(184, mDetectionNear),
        FLT(188, mDetectionFar),
        FLT(192, mJumpStartHeight),
        FLT(196, mPushPullFacing),
        FLT(200, mReachAngle),
        FLT(204, mSpareAngle),
        FLT(208, mCameraAngle),
        FLT(212, mWalkSpeed),
        FLT(216, mRunSpeed),
        FLT(220, mFightForwardSpeed),
        INT(224, mSpareInt1),
        INT(228, mSpareInt2),
        FLT(232, mAggressionDistance),
        FLT(236, mRuptureDistance),
        FLT(240, mParryTime),
        FLT(244, mGuardTime),
        FLT(248, mHitAngle),
        INT(252, mCombatInts[5]),
        INT(256, mContextAction),
        FLT(260, mYaw.m_fTarget),
        FLT(264, mYaw.m_fCurrent),
        FLT(268, mYaw.m_fPrevious),
        FLT(272, mYaw.m_fFactor),
        FLT(276, mSavedYawFactor),
        FLT(284, mNoisePosition[0]),
        FLT(288, mNoisePosition[1]),
        FLT(292, mNoisePosition[2]),
        FLT(296, mPosAdjustTarget[0]),
        FLT(300, mPosAdjustTarget[1]),
        FLT(304, mPosAdjustTarget[2]),
        INT(308, mSpareInts[0]),
        INT(312, mSpareInts[1]),
        INT(316, mSpareInts[2]),
        FLT(320, mHitPush[0]),
        FLT(324, mHitPush[1]),
        FLT(328, mHitPush[2]),
        FLT(332, mProbe[0]),
        FLT(336, mProbe[1]),
        FLT(340, mProbe[2]),
        FLT(344, mProbe[3]),
        FLT(348, mProbe[4]),
        FLT(352, mProbe[5]),
        TIMER(356, mSpareTimer),
        TIMER(360, mTimerA),
        TIMER(364, mTimerB),
        TIMER(368, mFightTimer),
        FLT(412, mSightRayStart[0]),
        FLT(416, mSightRayStart[1]),
        FLT(420, mSightRayStart[2]),
        FLT(424, mSightRayEnd[0]),
        FLT(428, mSightRayEnd[1]),
        FLT(432, mSightRayEnd[2]),
        FLAG(436, mCanSeeResult),
    };
}

/// The value the fixture gives the field at an offset: flags alternate, numbers tell their offset.
float ValueAt(const Field& f)
{
    return f.kind == 'b' ? float(f.offset % 2) : float(f.offset) + (f.kind == 'i' ? 1000.0f : 0.5f);
}

/// The block the layout table predicts for a perso filled by Fill, with record id 0.
std::vector<uint8_t> ExpectedBlock()
{
    std::vector<uint8_t> block(536, 0);
    for (const Field& f : Layout())
    {
        const float v = ValueAt(f);
        if (f.kind == 'b')
            block[f.offset] = uint8_t(v);
        else if (f.kind == 'i')
            GEPutInt32(block.data() + f.offset, int32_t(v));
        else
            GEPutFloat(block.data() + f.offset, v);
    }
    GEPutFloat(block.data() + 280, 1.0f); // the yaw interpolator is active (registered)
    return block;
}

void Fill(KPerso& perso)
{
    for (const Field& f : Layout())
        f.set(perso, ValueAt(f));
}

/// The first offset where two files differ (their size when one is a prefix of the other).
size_t FirstDifference(const std::vector<char>& a, const std::vector<char>& b)
{
    return size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

/// The bytes of the last record of the list's block.
std::vector<uint8_t> BlockOf(GEMultiList& records)
{
    GEMultiListNode* node = records.GetHead();
    while (node->next != nullptr)
        node = node->next;
    auto* record = dynamic_cast<KPersoSave*>(static_cast<GESaveRecord*>(node->data));
    EXPECT_NE(record, nullptr);
    std::vector<uint8_t> block(536);
    if (record != nullptr)
        record->WriteFixed(block.data());
    return block;
}

class PersoSaveTest : public CharacterTest
{
protected:
    std::string Path(const char* name) { return m_Folder / name; }

    /// Loads the records of a save file into a list; the load's code.
    int LoadFile(KPerso& perso, const std::string& path, GEMultiList& records)
    {
        GEFile file;
        EXPECT_EQ(file.Open(path.c_str(), 0), 1);
        GESaveRecordCounter = 0;
        return perso.LoadContext(records, file);
    }
};
} // namespace

TEST_F(PersoSaveTest, TheBlockLaysEveryFieldAtItsOffsetAndZerosTheSlots)
{
    ASSERT_EQ(Layout().size(), 144u);
    KPerso perso(true);
    perso.SetName("Guard");
    Fill(perso);
    // Named references and lists: their slots stay zero, whatever the pointers are.
    KObject* sword = Item("Sword", K_WEAPON, 38);
    ASSERT_EQ(perso.AddInventory(sword), 0);
    perso.mContextPerso = &perso;
    perso.mGivenObject = sword;
    GEMultiList records;
    GESaveRecordCounter = 0;
    ASSERT_EQ(perso.PushContext(records), 0);
    std::vector<uint8_t> block = BlockOf(records);
    GEPutInt32(block.data(), 0); // the id depends on the engine records before
    EXPECT_EQ(block, ExpectedBlock());

    // The same bytes are in the file, followed by the names and the lists.
    const auto bytes = save_test::Save(perso, Path("layout.sav"));
    const std::vector<uint8_t> expected = ExpectedBlock();
    auto at = std::search(bytes.begin(), bytes.end(), expected.begin() + 4, expected.end(),
                          [](char a, uint8_t b) { return uint8_t(a) == b; });
    ASSERT_NE(at, bytes.end());
    const size_t tail = size_t(bytes.end() - at) - 532;
    // Ten names (Guard, then eight nulls but the given object and the weapon), then four lists.
    const size_t names = 4 + 6 + 4 + 4 + 4 + 4 + (4 + 6) + 4 + (4 + 6) + 4 + 4;
    const size_t lists = 4 + 4 + (4 + 6) + 4 + 4 + (4 + 6);
    EXPECT_EQ(tail, names + lists);
    FreeRecords(records);
}

TEST_F(PersoSaveTest, ARecordRoundTripsByteForByte)
{
    KObject* sword = Item("Sword", K_WEAPON, 38);
    KObject* whistle = Item("Whistle", K_STEAL_TOOL, 41);
    KTrigger door(true);
    door.SetName("Door1");
    KPerso guard(true);
    guard.SetName("Guard");
    GEPersoRegistry.list.AddEnd(static_cast<GENamedObject*>(&guard)); // as a loaded perso is
    Fill(guard);
    ASSERT_EQ(guard.AddInventory(sword), 0);
    ASSERT_EQ(guard.AddInventory(whistle), 0);
    guard.mCurrentTrigger = &door;
    guard.mCombatTargets[1] = &guard;
    const auto first = save_test::Save(guard, Path("first.sav"));

    // Read back and applied, the record is written again with the same bytes. (The engine's own records
    // settle after their first restore, so the whole files are compared from the second generation on.)
    auto reload = [&](const char* from, const char* to)
    {
        GEMultiList records;
        EXPECT_EQ(LoadFile(guard, Path(from), records), 0);
        GERewindList(records);
        EXPECT_EQ(guard.RestoreContext(records), 0);
        FreeRecords(records);
        return save_test::Save(guard, Path(to));
    };
    const auto second = reload("first.sav", "second.sav");
    EXPECT_EQ(guard.mCurrentTrigger, &door);
    EXPECT_EQ(guard.mCombatTargets[1], &guard);
    EXPECT_EQ(guard.mCurrentWeapon, sword);
    EXPECT_EQ(guard.mCurrentStealTool, whistle);
    EXPECT_EQ(guard.mInventory.GetCount(), 2);
    // Our record: the block, the ten names (Guard, Door1, Whistle, Sword, six empty), the four lists.
    const size_t names = 6 * 4 + (4 + 6) + (4 + 6) + (4 + 8) + (4 + 6);
    const size_t lists = (4 + 12) + (4 + 10) + 4 + (4 + 12 + 10);
    const size_t ours = 536 + names + lists;
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(std::equal(first.end() - long(ours), first.end(), second.end() - long(ours)));
    const auto third = reload("second.sav", "third.sav");
    EXPECT_EQ(FirstDifference(second, third), second.size());
    EXPECT_EQ(second.size(), third.size());
    GEPersoRegistry.list.Remove(static_cast<GENamedObject*>(&guard));
}

TEST_F(PersoSaveTest, ATruncatedOrCraftedRecordIsRefusedAndChangesNothing)
{
    KPerso guard(true);
    guard.SetName("Guard");
    const auto original = save_test::Save(guard, Path("original.sav"));
    GEMultiList settle;
    ASSERT_EQ(LoadFile(guard, Path("original.sav"), settle), 0);
    GERewindList(settle);
    ASSERT_EQ(guard.RestoreContext(settle), 0); // the engine's records settle after a first restore
    FreeRecords(settle);
    const auto bytes = save_test::Save(guard, Path("whole.sav"));
    ASSERT_GT(bytes.size(), 536u);

    // Every prefix fails, and the record list stays empty.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        WriteAll(Path("cut.sav"), std::vector<char>(bytes.begin(), bytes.begin() + long(size)));
        GEMultiList records;
        EXPECT_NE(LoadFile(guard, Path("cut.sav"), records), 0) << size;
        EXPECT_EQ(records.GetCount(), 0) << size;
    }

    // Pointers in the slots are never read: a file with junk there loads, and is written back with zeros.
    const size_t block = bytes.size() - 536 - 10 * 4 - 4 * 4 + 4; // after the engine records
    {
        std::vector<char> junk = bytes;
        for (size_t k = 372; k < 412; ++k)
            junk[block - 4 + k] = char(0xAB);
        for (size_t k = 440; k < 536; ++k)
            junk[block - 4 + k] = char(0xCD);
        WriteAll(Path("junk.sav"), junk);
        GEMultiList records;
        ASSERT_EQ(LoadFile(guard, Path("junk.sav"), records), 0);
        GERewindList(records);
        ASSERT_EQ(guard.RestoreContext(records), 0);
        FreeRecords(records);
        const auto again = save_test::Save(guard, Path("again.sav"));
        EXPECT_EQ(again.size(), bytes.size());
        EXPECT_EQ(FirstDifference(again, bytes), bytes.size());
    }

    // A name length or list count that cannot be right.
    struct Craft
    {
        size_t offset; // from the end of the block
        int32_t value;
    } crafts[] = {{0, -1}, {0, 0x7fffffff}, {40, -3}, {40, 1 << 30}};
    for (const Craft& c : crafts)
    {
        std::vector<char> bad = bytes;
        GEPutInt32(reinterpret_cast<uint8_t*>(bad.data()) + block - 4 + 536 + c.offset, c.value);
        WriteAll(Path("bad.sav"), bad);
        GEMultiList records;
        EXPECT_EQ(LoadFile(guard, Path("bad.sav"), records), 1) << c.offset << " " << c.value;
        EXPECT_EQ(records.GetCount(), 0);
    }
}

TEST_F(PersoSaveTest, ARestoreAppliesTheRecordOrNothingAtAll)
{
    KObject* sword = Item("Sword", K_WEAPON, 38);
    KObject* axe = Item("Axe", K_WEAPON, 40);
    KPerso guard(true);
    guard.SetName("Guard");
    ASSERT_EQ(guard.AddInventory(sword), 0);
    guard.mLife = 80;
    guard.m_Position[0] = 5.0f;
    guard.mFightTimer.SetStartTime(GETimer::Now() - 3.5f);
    guard.mDrawingWeapon = false;
    GEMultiList records;
    GESaveRecordCounter = 0;
    ASSERT_EQ(guard.PushContext(records), 0);

    // The timer shows 3.5 s again right after the restore; a weapon draw in progress is kept.
    guard.mLife = 20;
    guard.mDrawingWeapon = true;
    guard.mFightTimer.Start();
    GERewindList(records);
    ASSERT_EQ(guard.RestoreContext(records), 0);
    EXPECT_EQ(guard.mLife, 80);
    EXPECT_TRUE(guard.mDrawingWeapon);
    EXPECT_FLOAT_EQ(guard.mFightTimer.GetElapsedNow(false), 3.5f);

    // A current item whose object is gone comes back null.
    auto* record = static_cast<KPersoSave*>(static_cast<GESaveRecord*>(records.GetHead()->data));
    GEMultiListNode* node = records.GetHead();
    while (node->next != nullptr)
        node = node->next;
    record = static_cast<KPersoSave*>(static_cast<GESaveRecord*>(node->data));
    delete[] record->m_Names[7];
    record->m_Names[7] = new char[5];
    std::strcpy(record->m_Names[7], "Gone");
    GERewindList(records);
    ASSERT_EQ(guard.RestoreContext(records), 0);
    EXPECT_EQ(guard.mCurrentWeapon, nullptr);

    // A list name without object: 177, and the perso is left exactly as it was, engine part included.
    GEFreeNameList(record->m_Lists[1]);
    char* gone = new char[5];
    std::strcpy(gone, "Gone");
    record->m_Lists[1].AddEnd(gone);
    guard.mLife = 33;
    guard.m_Position[0] = 70.0f;
    ASSERT_EQ(guard.AddInventory(axe), 0);
    LogCapture log;
    GERewindList(records);
    EXPECT_EQ(guard.RestoreContext(records), 177);
    EXPECT_TRUE(Logged(log, "GEFind failed for name Gone"));
    EXPECT_TRUE(Logged(log, "GECreateListFromNameList failed for list mWeapons"));
    EXPECT_EQ(guard.mLife, 33);
    EXPECT_EQ(guard.m_Position[0], 70.0f);
    EXPECT_EQ(guard.mWeapons.GetCount(), 2);
    FreeRecords(records);
}

TEST_F(PersoSaveTest, APersoWithoutItemsWritesEmptyNames)
{
    KPerso guard(true);
    guard.SetName("Guard");
    const auto bytes = save_test::Save(guard, Path("empty.sav"));
    // The file ends with ten zero lengths and four zero counts.
    ASSERT_GE(bytes.size(), 56u);
    EXPECT_TRUE(std::all_of(bytes.end() - 56, bytes.end(), [](char c) { return c == 0; }));
}
