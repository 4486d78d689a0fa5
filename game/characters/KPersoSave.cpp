// KPerso: the save record and the four context operations.
#include "characters/KPersoSave.h"

#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"
#include "World/GEEntity.h"
#include "characters/KHeroActions.h"
#include "characters/KPerso.h"
#include "characters/KPersoIA.h"
#include "characters/KPersoParts.h"
#include "level/KObject.h"
#include "level/KTrigger.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

/// Records applied by restores and written by saves, program-wide.
int32_t gKPersoRestoreCount = 0;
int32_t gKPersoWriteCount = 0;

namespace
{
/// The block's layout, written once: every field at its offset. The same walk fills the block from a
/// perso and a perso from the block.
template <class Perso, class Visit> void VisitFields(Perso& p, Visit&& v)
{
    v.Flag(4, p.mCanMove);
    v.Flag(5, p.mScriptKilled);
    v.Flag(6, p.mFootStepZone);
    v.Flag(7, p.mUsingObject);
    v.Flag(8, p.mPickingUp);
    v.Flag(9, p.mPickingOnTable);
    v.Flag(10, p.mSwitchingTorch);
    v.Flag(11, p.mUnseenKnockOut);
    v.Flag(12, p.mLockPicked);
    v.Flag(13, p.mAimingCrossbow);
    v.Flag(14, p.mDisguised);
    v.Flag(15, p.mCrouching);
    v.Flag(16, p.mInCombatMode);
    v.Flag(17, p.mAgainstWall);
    v.Flag(18, p.mKnockOutEvent1);
    v.Flag(19, p.mKnockOutEvent2);
    v.Flag(20, p.mMustDisappear);
    v.Flag(21, p.mDeathHandled);
    v.Flag(22, p.mSpareFlag);
    v.Flag(23, p.mCanReceiveObjects);
    v.Flag(24, p.mCanReceiveGoldFlag);
    v.Flag(25, p.mScriptEventFlag);
    v.Flag(26, p.mCanBeStolen);
    v.Flag(27, p.mCanBeBeatUp);
    v.Flag(28, p.mCanBeKnockedOut);
    v.Flag(29, p.mCanDrop);
    v.Flag(30, p.mTriggerActionActive);
    v.Flag(31, p.mLanternCarried);
    v.Flag(32, p.mActionFlag);
    v.Flag(33, p.mMaskOn);
    v.Flag(34, p.mReceivedEvent);
    v.Flag(35, p.mReceivedEvent2);
    v.Flag(36, p.mLocketUsed);
    v.Flag(37, p.mInvulnerable);
    v.Flag(38, p.mFollowingWay);
    v.Flag(39, p.mCanHear);
    v.Flag(40, p.mScriptStepFlag);
    v.Flag(41, p.mShowVisionField);
    v.Flag(42, p.mPortalFlag);
    v.Flag(43, p.mAttackMode);
    v.Flag(44, p.mDamageEnabled);
    v.Flag(45, p.mBlowActive);
    v.Flag(46, p.mTookDamage);
    v.Flag(47, p.mParrying);
    v.Flag(48, p.mDead);
    v.Flag(49, p.mPlayHitReaction);
    v.Flag(50, p.mBlowLanded);
    for (int k = 0; k < 4; ++k)
        v.Flag(51 + k, p.mCombatFlags[k]);
    v.Flag(55, p.mDeathAnimDone);
    v.Flag(56, p.mSinking);
    v.Flag(57, p.mHiddenAfterDeath);
    v.DrawingWeapon(58, p.mDrawingWeapon);
    v.Flag(59, p.mSheathing);
    v.Flag(60, p.mCanSee);
    v.Flag(61, p.mCombatLockable);
    v.Flag(62, p.mNoVisionField);
    v.Flag(63, p.mNoLifeBar);
    v.Flag(64, p.mProbeFlag);
    v.Flag(65, p.mHighlight);
    v.Flag(66, p.mJumpStarted);
    v.Int(68, p.mCanReceiveGold);
    v.Int(72, p.mLife);
    v.Int(76, p.mStartLife);
    v.Int(80, p.mLifeMax);
    v.Int(84, p.mHerbsMax);
    v.Int(88, p.mNoise);
    v.Int(92, p.mLastDamageType);
    v.Int(96, p.mAggressiveness);
    v.Int(100, p.mMobility);
    v.Int(104, p.mGuard);
    v.Int(108, p.mParry);
    v.Int(116, p.mCurrentBlow);
    v.Int(120, p.mSubjectiveInt);
    v.Int(124, p.mHitPhase);
    v.Int(128, p.mHeroBlowKind);
    for (int k = 0; k < 5; ++k)
        v.Int(132 + 4 * k, p.mCombatInts[k]);
    v.Int(152, p.mJumpPhase);
    v.Int(156, p.mAttackLimit);
    v.Int(160, p.mAttackCount);
    v.Int(164, p.mParryRoll);
    v.Float(168, p.mVisionAngle);
    v.Float(172, p.mVisionDistance);
    v.Float(176, p.mHearingNear);
    v.Float(180, p.mHearingFar);
    v.Float(184, p.mDetectionNear);
    v.Float(188, p.mDetectionFar);
    v.Float(192, p.mJumpStartHeight);
    v.Float(196, p.mPushPullFacing);
    v.Float(200, p.mReachAngle);
    v.Float(204, p.mSpareAngle);
    v.Float(208, p.mCameraAngle);
    v.Float(212, p.mWalkSpeed);
    v.Float(216, p.mRunSpeed);
    v.Float(220, p.mFightForwardSpeed);
    v.Int(224, p.mSpareInt1);
    v.Int(228, p.mSpareInt2);
    v.Float(232, p.mAggressionDistance);
    v.Float(236, p.mRuptureDistance);
    v.Float(240, p.mParryTime);
    v.Float(244, p.mGuardTime);
    v.Float(248, p.mHitAngle);
    v.Int(252, p.mCombatInts[5]);
    v.Int(256, p.mContextAction);
    v.Float(260, p.mYaw.m_fTarget);
    v.Float(264, p.mYaw.m_fCurrent);
    v.Float(268, p.mYaw.m_fPrevious);
    v.Float(272, p.mYaw.m_fFactor);
    v.Float(276, p.mSavedYawFactor);
    v.YawActive(280, p.mYaw);
    for (int k = 0; k < 3; ++k)
    {
        v.Float(284 + 4 * k, p.mNoisePosition[k]);
        v.Float(296 + 4 * k, p.mPosAdjustTarget[k]);
        v.Int(308 + 4 * k, p.mSpareInts[k]);
        v.Float(320 + 4 * k, p.mHitPush[k]);
        v.Float(412 + 4 * k, p.mSightRayStart[k]);
        v.Float(424 + 4 * k, p.mSightRayEnd[k]);
    }
    for (int k = 0; k < 6; ++k)
        v.Float(332 + 4 * k, p.mProbe[k]);
    v.Timer(356, p.mSpareTimer);
    v.Timer(360, p.mTimerA);
    v.Timer(364, p.mTimerB);
    v.Timer(368, p.mFightTimer);
    v.Flag(436, p.mCanSeeResult);
}

/// Fills the block from a perso; timers are stopped and stored as their elapsed seconds.
struct Writer
{
    uint8_t* b;
    void Flag(int at, bool value) { b[at] = value ? 1 : 0; }
    void DrawingWeapon(int at, bool value) { Flag(at, value); }
    void Int(int at, int32_t value) { GEPutInt32(b + at, value); }
    void Float(int at, float value) { GEPutFloat(b + at, value); }
    void YawActive(int at, const GEAnimatedAngle& yaw) { GEPutFloat(b + at, yaw.m_bRegistered ? 1.0f : 0.0f); }
    void Timer(int at, GETimer& timer)
    {
        timer.Stop(); // the push stores a timer as its elapsed seconds after stopping it
        GEPutFloat(b + at, timer.GetElapsed(false));
    }
};

/// Fills a perso from the block: all but mDrawingWeapon and the yaw's registration (which decides the list
/// the interpolator is in, not a value); each timer shows its saved elapsed time again.
struct Reader
{
    const uint8_t* b;
    void Flag(int at, bool& value) { value = b[at] != 0; }
    void DrawingWeapon(int, bool&) {}
    void Int(int at, int32_t& value) { value = GEGetInt32(b + at); }
    void Float(int at, float& value) { value = GEGetFloat(b + at); }
    void YawActive(int, GEAnimatedAngle&) {}
    void Timer(int at, GETimer& timer)
    {
        // From now on: a perso made by a load has never stopped its timers, and a start taken from that
        // old stop time would add the whole run's time to the saved one.
        timer.Stop();
        timer.SetStartTime(timer.GetStopTime() - GEGetFloat(b + at));
    }
};

char* CopyName(const GENamedObject* object)
{
    const char* name = object != nullptr ? object->GetName() : nullptr;
    if (name == nullptr)
        return nullptr;
    char* copy = new (std::nothrow) char[std::strlen(name) + 1];
    if (copy != nullptr)
        std::strcpy(copy, name);
    return copy;
}

/// The ten named references in slot order, as read and written by the save.
struct NamedRefs
{
    KPerso* contextPerso;
    KPerso* target0;
    KPerso* target1;
    KTrigger* trigger;
    KObject* contextObject;
    KObject* givenObject;
    KObject* stealTool;
    KObject* weapon;
    KObject* object;
    GEEntity* spare;
};

/// Finds the named references of a record; nothing for a name that finds nothing.
NamedRefs FindRefs(const KPersoSave& record)
{
    char* const* n = record.m_Names;
    return {KFindPerso(n[0]),  KFindPerso(n[1]),
            KFindPerso(n[2]),  KFindTrigger(n[3]),
            KFindObject(n[4]), KFindObject(n[5]),
            KFindObject(n[6]), KFindObject(n[7]),
            KFindObject(n[8]), n[9] != nullptr ? dynamic_cast<GEEntity*>(GEFindEntity(n[9])) : nullptr};
}

const char* const kListNames[KPersoSave::kListCount] = {"mStealTools", "mWeapons", "mObjects", "mInventory"};

/// The objects of a name list, in order; false (logged) when a name finds no world object.
bool ObjectsOf(const GEMultiList& names, GEMultiList& objects, const char* listName)
{
    bool found = true;
    GEForEachFromHead(names,
                      [&](void* data)
                      {
                          const char* name = static_cast<const char*>(data);
                          KObject* object = KFindObject(name);
                          if (object == nullptr)
                          {
                              GELog("GEFind failed for name %s", name);
                              GELog("GECreateListFromNameList failed for list %s", listName);
                              found = false;
                              return 1;
                          }
                          objects.AddEnd(object);
                          return 0;
                      });
    return found;
}

void CopyList(GEMultiList& target, const GEMultiList& source)
{
    target.RemoveAll();
    GEForEachFromHead(source,
                      [&](void* data)
                      {
                          target.AddEnd(data);
                          return 0;
                      });
}

/// Writes or reads the names and lists after the block.
int WriteReadAdditionalInfos(KPersoSave& record, GEFile& file, bool save)
{
    for (char*& name : record.m_Names)
        if (int result = GESaveLoadName(&name, file, save))
        {
            GELog("GESaveLoadName failed for name %s", save && name != nullptr ? name : "");
            return result;
        }
    for (GEMultiList& list : record.m_Lists)
        if (int result = GESaveLoadNameList(list, file, save))
        {
            GELog("GESaveLoadNameList failed");
            return result;
        }
    return 0;
}

/// Deletes the records appended to the list after its first count entries.
void DropRecordsAfter(GEMultiList& records, int count)
{
    while (records.GetCount() > count)
    {
        GEMultiListNode* node = records.GetHead();
        for (int i = 1; i < records.GetCount(); ++i)
            node = node->next;
        auto* record = static_cast<GESaveRecord*>(node->data);
        records.Remove(record);
        delete record;
    }
}
} // namespace

KPersoSave::KPersoSave() = default;

KPersoSave::~KPersoSave()
{
    for (char* name : m_Names)
        delete[] name;
    for (GEMultiList& list : m_Lists)
        GEFreeNameList(list);
}

void KPersoSave::WriteFixed(uint8_t* out) const
{
    std::memcpy(out, m_Block, kFixedSize);
    GEPutInt32(out, m_Id);
    std::memset(out + 67, 0, 1);
    std::memset(out + 112, 0, 4);
    std::memset(out + kNameSlots, 0, 40);
    std::memset(out + 437, 0, 3);
    std::memset(out + kListImages, 0, kFixedSize - kListImages);
}

void KPersoSave::ReadFixed(const uint8_t* in)
{
    std::memcpy(m_Block, in, kFixedSize);
    m_Id = GEGetInt32(in);
    // What the file holds in the slots, the padding and the reserved word is not ours to keep.
    std::memset(m_Block + 67, 0, 1);
    std::memset(m_Block + 112, 0, 4);
    std::memset(m_Block + kNameSlots, 0, 40);
    std::memset(m_Block + 437, 0, 3);
    std::memset(m_Block + kListImages, 0, kFixedSize - kListImages);
}

namespace
{
/// Writes every field of the block as "@OFFSET=VALUE" but the timers, which read the clock: two plays of the
/// same frames stand at different times of it.
struct Printer
{
    std::string& out;
    void Put(int at, const std::string& value) { out += " @" + std::to_string(at) + "=" + value; }
    void Flag(int at, bool value) { Put(at, value ? "1" : "0"); }
    void DrawingWeapon(int at, bool value) { Flag(at, value); }
    void Int(int at, int32_t value) { Put(at, std::to_string(value)); }
    void Float(int at, float value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", double(value));
        Put(at, text);
    }
    void YawActive(int at, const GEAnimatedAngle& yaw) { Flag(at, yaw.m_bRegistered != 0); }
    void Timer(int, const GETimer&) {}
};
} // namespace

void KPersoDumpFields(const KPerso& perso, std::string& out)
{
    VisitFields(perso, Printer{out});
}

void KPersoSave::TakeFields(KPerso& perso)
{
    VisitFields(perso, Writer{m_Block});
}

void KPersoSave::GiveFields(KPerso& perso) const
{
    VisitFields(perso, Reader{m_Block});
}

int KPerso::PushContext(GEMultiList& records)
{
    if (int result = GEPerso::PushContext(records))
    {
        GELog("GEPerso::PushContext failed for entity %s", GetLogName());
        return result;
    }
    auto* record = new (std::nothrow) KPersoSave();
    if (record == nullptr)
        return K_GAME_FAILURE;
    record->TakeFields(*this);
    const GENamedObject* named[KPersoSave::kNameCount] = {
        mContextPerso, mCombatTargets[0], mCombatTargets[1], mCurrentTrigger, mContextObject,
        mGivenObject,  mCurrentStealTool, mCurrentWeapon,    mCurrentObject,  mSpareEntity};
    for (int i = 0; i < KPersoSave::kNameCount; ++i)
        record->m_Names[i] = CopyName(named[i]);
    const GEMultiList* lists[KPersoSave::kListCount] = {&mStealTools, &mWeapons, &mObjects, &mInventory};
    for (int i = 0; i < KPersoSave::kListCount; ++i)
        GEMakeNameList<KObject>(record->m_Lists[i], *lists[i]);
    GEAddRecord(records, record);
    return 0;
}

int KPerso::RestoreContext(GEMultiList& records)
{
    // A record that cannot be applied in full changes nothing. Applying the fields and then failing on a list
    // name would leave the perso half restored, with that list emptied and its objects lost to him, while the
    // caller is told that the restore failed. The engine part is kept aside first for the same reason.
    GEMultiList backup;
    const int32_t counter = GESaveRecordCounter;
    const bool saved = GEPerso::PushContext(backup) == 0;
    GESaveRecordCounter = counter;
    auto putBack = [&]
    {
        if (saved)
        {
            GERewindList(backup);
            (void)GEPerso::RestoreContext(backup); // our own snapshot of a moment ago applies
        }
    };
    auto freeBackup = [&]
    {
        while (GEMultiListNode* head = backup.GetHead())
        {
            delete static_cast<GESaveRecord*>(head->data);
            backup.RemoveStart();
        }
    };

    int result = GEPerso::RestoreContext(records);
    if (result != 0)
        GELog("GEPerso::RestoreContext failed for entity %s", GetLogName());
    KPersoSave* record = nullptr;
    if (result == 0)
        result = GEGetContext(records, &record, GetLogName());
    GEMultiList lists[KPersoSave::kListCount];
    if (result == 0)
        for (int i = 0; i < KPersoSave::kListCount && result == 0; ++i)
            if (!ObjectsOf(record->m_Lists[i], lists[i], kListNames[i]))
                result = K_GAME_FAILURE;
    if (result != 0)
    {
        putBack();
        freeBackup();
        return result;
    }
    freeBackup();

    record->GiveFields(*this);
    // The save holds no brain: the character's, which outlives a restart in place, would go on from the state
    // it stood in when the play the restore throws away ended (a guard struck down in it went on striking,
    // with the restored blow phase), where a level loaded from the same save starts with a new brain. It
    // starts as a new brain does.
    if (mBrain != nullptr)
        mBrain->ForgetState();
    const NamedRefs refs = FindRefs(*record);
    mContextPerso = refs.contextPerso;
    mCombatTargets[0] = refs.target0;
    mCombatTargets[1] = refs.target1;
    mCurrentTrigger = refs.trigger;
    mContextObject = refs.contextObject;
    mGivenObject = refs.givenObject;
    mCurrentStealTool = refs.stealTool;
    mCurrentWeapon = refs.weapon;
    mCurrentObject = refs.object;
    mSpareEntity = refs.spare;
    mSightCacheValid = false; // the restored ray belongs to no known target: the next question casts again
    if (!mNoVisionField && mVisionField != nullptr)
    {
        mVisionField->m_bShown = mShowVisionField ? 1 : 0;
        if (mShowVisionField)
        {
            mVisionField->SetColorSmoothing(1.0f);
            mVisionField->SetColor(kVisionFieldDefaultColor);
        }
    }
    CopyList(mStealTools, lists[0]);
    CopyList(mWeapons, lists[1]);
    CopyList(mObjects, lists[2]);
    CopyList(mInventory, lists[3]);
    ++gKPersoRestoreCount;
    // A restored hero starts with his lantern light out.
    if (IsHero())
        ExtinguishLantern();
    return 0;
}

int KPerso::SaveContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEPerso::SaveContext(records, file))
    {
        GELog("GEPerso::SaveContext failed for entity %s", GetLogName());
        return result;
    }
    KPersoSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;
    int result = GEWriteMainClass(*record, file);
    if (result == 0)
        if ((result = WriteReadAdditionalInfos(*record, file, true)) != 0)
            GELog("KPersoWriteReadAdditionalInfos failed for entity %s", GetLogName());
    if (result != 0)
    {
        GELog("GEWriteMainClass< KPersoSave > failed for entity %s", GetLogName());
        return result;
    }
    ++gKPersoWriteCount;
    return 0;
}

int KPerso::LoadContext(GEMultiList& records, GEFile& file)
{
    const int before = records.GetCount();
    int result = GEPerso::LoadContext(records, file);
    if (result == 0)
    {
        auto* record = new (std::nothrow) KPersoSave();
        if (record == nullptr)
            result = K_GAME_FAILURE;
        else if ((result = GEReadMainClass(*record, file)) != 0 ||
                 (result = WriteReadAdditionalInfos(*record, file, false)) != 0)
            delete record;
        else
            GEAddRecord(records, record);
    }
    if (result != 0)
    {
        // One failure line for the save and the load of a character.
        GELog("KPerso::SaveContext failed for entity %s", GetLogName());
        DropRecordsAfter(records, before); // the list stays as it was: no half-read character
    }
    return result;
}
