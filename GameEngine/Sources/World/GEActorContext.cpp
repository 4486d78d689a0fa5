// GEActor: the save contexts (push, restore, save, load) and the path.
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"
#include "World/GEActor.h"
#include "World/GEActorSave.h"
#include "World/GEAutomate.h"
#include "World/GEStringHolder.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{

// Stops the timer first because the elapsed time is read up to its stop time, so taking a reading
// writes to a timer that may be measuring something at that moment.
float Elapsed(GETimer& timer)
{
    timer.Stop();
    return timer.GetElapsed(true);
}

/// The timer reads the saved elapsed time again, now and at its next stop.
void Resume(GETimer& timer, float elapsed)
{
    // The stop sets the reference point, and the start is then placed the saved time before it.
    // With a stop time of 1200 and a saved 300, the start becomes 900 and the difference reads 300
    // again.
    timer.Stop();
    timer.SetStartTime(timer.GetStopTime() - elapsed);
}

// Both arrays are passed by reference with one shared N, so two arrays of different lengths do not
// compile, and sizeof gives the whole array rather than a pointer's size.
template <size_t N> void CopyFloats(float (&to)[N], const float (&from)[N])
{
    std::memcpy(to, from, sizeof to);
}
} // namespace

// Adds the base class's record first and the actor's after it. RestoreFromRecords, SaveContext and
// LoadContext go through the records in the same order, so the two calls must not be swapped.
// RestoreContext also uses this method to take its snapshot.
int GEActor::PushContext(GEMultiList& records)
{
    if (int result = GEAnimable::PushContext(records))
    {
        GELog("GEActor::PushContext failed for entity %s", GetLogName());
        return result;
    }
    auto* record = new (std::nothrow) GEActorSave();
    if (record == nullptr)
    {
        GELog("GEActor::PushContext failed for entity %s", GetLogName());
        return 1;
    }
    record->m_nGameWordA = m_nGameWordA;
    record->m_bGravityOff = m_bGravityOff;
    CopyFloats(record->m_SampledPosition, m_SampledPosition);
    CopyFloats(record->m_SecondCachedPosition, m_SecondCachedPosition);
    // These three calls stop the actor's live timers, so pushing a context is not a pure read of
    // the actor.
    record->m_fBlendElapsed = Elapsed(m_BlendTimer);
    record->m_fSecondElapsed = Elapsed(m_SecondTimer);
    record->m_fConditionElapsed = Elapsed(m_ConditionTimer);
    record->m_nGameWordB = m_nGameWordB;
    record->m_bCollisionEnabled = m_bCollisionEnabled;
    record->m_bCollidable = m_bCollidable;
    record->m_bFlagC = m_bFlagC;
    record->m_fBlendDuration = m_fBlendDuration;
    record->m_bConditionTimerStarted = m_bConditionTimerStarted;
    record->m_nWordD = m_nWordD;
    // Index 0 is the target, 1 the current and 2 the previous value, here and for the shadow fade
    // and world colour below. RestoreFromRecords reads the same indices, so a change must be made
    // on both sides.
    CopyFloats(record->m_LightPosition[0], m_LightPosition.m_Target);
    CopyFloats(record->m_LightPosition[1], m_LightPosition.m_Current);
    CopyFloats(record->m_LightPosition[2], m_LightPosition.m_Previous);
    record->m_fLightPositionFactor = m_LightPosition.m_fFactor;
    record->m_ShadowFade[0] = m_ShadowFade.m_fTarget;
    record->m_ShadowFade[1] = m_ShadowFade.m_fCurrent;
    record->m_ShadowFade[2] = m_ShadowFade.m_fPrevious;
    record->m_ShadowFade[3] = m_ShadowFade.m_fFactor;
    record->m_nShadowWord = m_nShadowWord;
    record->m_bCasterNear = m_bCasterNear;
    CopyFloats(record->m_FacingDirection, m_FacingDirection);
    CopyFloats(record->m_SideDirection, m_SideDirection);
    CopyFloats(record->m_WorldColor[0], m_WorldColor.m_Target);
    CopyFloats(record->m_WorldColor[1], m_WorldColor.m_Current);
    CopyFloats(record->m_WorldColor[2], m_WorldColor.m_Previous);
    record->m_fWorldColorDuration = m_WorldColor.m_fDuration;
    record->m_bFalling = m_bFalling;
    record->m_fFallStartHeight = m_fFallStartHeight;
    record->m_bLandingSnap = m_bLandingSnap;
    record->m_bAirborne = m_bAirborne;
    record->m_bCollided = m_bCollided;
    record->m_fCollisionRadius = m_fCollisionRadius;
    record->m_bMoved = m_bMoved;
    CopyFloats(record->m_CachedAngles, m_CachedAngles);
    record->m_bRebuildMatrix = m_bRebuildMatrix;
    record->m_bLightBoosted = m_bLightBoosted;
    CopyFloats(record->m_SampledColor, m_SampledColor);
    CopyFloats(record->m_LastColor, m_LastColor);
    CopyFloats(record->m_LastLightPosition, m_LastLightPosition);

    // The record gets its own copies of the order texts, front to back. They have to outlive the
    // queue, because the restore clears it before queuing the names again.
    if (m_pOrders != nullptr)
        for (GEMultiListNode* node = m_pOrders->GetHead(); node != nullptr; node = node->next)
            if (char* name = GECopyText(static_cast<GEStringHolder*>(node->data)->m_pText))
                record->m_Orders.AddEnd(name);
    // The position in this array is the only thing that tells the six states apart in the record.
    // RestoreFromRecords assigns slots 0 to 5 in this same order, so reordering one side alone
    // would exchange states without any error.
    const GEAutomateState* states[GEActorSave::kStateCount] = {
        m_pCurrentState, m_pDefaultState, m_pNextState, m_pUpToState, m_pImmediateSwitchState, m_pPreviousState};
    // States are kept by name and looked up again on restore. A state that is not set, or an actor
    // without automate, gives a null name.
    for (int i = 0; i < GEActorSave::kStateCount; ++i)
        record->m_pStates[i] =
            m_pAutomate != nullptr && states[i] != nullptr ? GECopyText(states[i]->m_pName) : nullptr;
    GEMakeNameList<GEEntity>(record->m_Path, m_Path);
    // The nodes' present visibility goes first and the older backup is appended behind it in the
    // same list. With three values from the walk and a backup of three, the record holds six, and
    // the first ones are those meant for the nodes. The values are numbers kept in the data
    // pointers, so they are cast and never dereferenced.
    GEMultiList walk;
    BackupNodesVisibilityStateInto(walk);
    for (GEMultiListNode* node = walk.GetHead(); node != nullptr; node = node->next)
        record->m_Visibility.push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(node->data)));
    for (GEMultiListNode* node = m_VisibilityBackup.GetHead(); node != nullptr; node = node->next)
        record->m_Visibility.push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(node->data)));
    GEAddRecord(records, record);
    return 0;
}

int GEActor::RestoreContext(GEMultiList& records)
{
    // The actor as it is, put back when the record cannot be applied: a restore that stopped half-way would leave
    // the actor with some fields of the save and the others of the play, a state neither had. The snapshot takes
    // no record id.
    const int32_t counter = GESaveRecordCounter;
    GEMultiList snapshot;
    // Kept beside the snapshot and written back after the undo, so that whatever the restore does
    // to the previous position does not last.
    float previousPosition[3];
    std::memcpy(previousPosition, m_PrevPosition, sizeof previousPosition);
    // The qualified call bypasses overrides, so the snapshot holds just the records that this
    // class's own restore reads. While an undo is running no second snapshot is taken, which ends
    // the recursion after one level: the nested call has nothing to undo.
    const bool haveSnapshot = !m_bRestoring && GEActor::PushContext(snapshot) == 0;
    // Set back whether or not the snapshot succeeded, so the records it added leave no gap in the
    // numbering.
    GESaveRecordCounter = counter;
    auto undo = [&]()
    {
        if (haveSnapshot)
        {
            m_bRestoring = 1;
            // The restore works on a copy of the list, while the snapshot keeps its own nodes for
            // release to walk. The call is qualified because an override could ask for records of
            // a derived class, which the snapshot does not hold.
            GEMultiList view(snapshot);
            (void)GEActor::RestoreContext(view); // the actor's own snapshot always fits it
            m_bRestoring = 0;
            std::memcpy(m_PrevPosition, previousPosition, sizeof previousPosition);
        }
    };
    // Runs on success and on failure, and also deletes what a snapshot that failed part-way had
    // already added. Each record is deleted before its node is removed, since the node holds the
    // pointer to it.
    auto release = [&]()
    {
        while (GEMultiListNode* head = snapshot.GetHead())
        {
            delete static_cast<GESaveRecord*>(head->data);
            snapshot.RemoveStart();
        }
    };
    int result = RestoreFromRecords(records);
    if (result != 0)
    {
        GELog("GEActor::RestoreContext failed for entity %s", GetLogName());
        undo();
    }
    // Must come after the undo, which still reads the snapshot's records.
    release();
    return result;
}

int GEActor::RestoreFromRecords(GEMultiList& records)
{
    // The base class has applied its record before the checks below run, so even a refusal by
    // those checks needs the undo in RestoreContext.
    if (int result = GEAnimable::RestoreContext(records))
        return result;
    GEActorSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
        return result;

    // The states and the visibility the record names are checked before anything of the actor changes. A
    // visibility list that does not fit the actor's nodes (fewer values than nodes, or values other than 1 and 0)
    // comes from a damaged save or one made with other data: it is refused with a log line rather than read as
    // hidden nodes, which would leave the actor invisible for the rest of the play.
    GEAutomateState* states[GEActorSave::kStateCount] = {};
    for (int i = 0; i < GEActorSave::kStateCount; ++i)
    {
        // A null name leaves the slot null and is no error: when the actor has an automate, the
        // matching state is later set to null. Without an automate the names are not looked up at
        // all.
        const char* name = record->m_pStates[i];
        if (name == nullptr || m_pAutomate == nullptr)
            continue;
        if ((states[i] = m_pAutomate->FindState(name)) == nullptr)
        {
            GELog("Can't find required automate's state");
            return GE_AUTOMATE_STATE_NOT_FOUND;
        }
    }
    if (m_pTopNode != nullptr)
    {
        // More values than nodes are accepted, because the push appends the older backup behind
        // the present visibility. With 5 nodes, 8 values pass and 4 are refused; a single value of
        // 2 anywhere in the list refuses the whole record.
        const size_t nodes = static_cast<size_t>(CountNodes());
        bool valid = record->m_Visibility.size() >= nodes;
        for (int32_t value : record->m_Visibility)
            valid = valid && (value == 0 || value == 1);
        if (!valid)
        {
            GELog("GEActor::RestoreNodesVisibilityState failed for actor %s", GetLogName());
            return 1;
        }
    }

    // From here on the actor's fields are overwritten. The sampled position is left out of this
    // block and handled at the end, where its value depends on whether an undo is running.
    m_nGameWordA = record->m_nGameWordA;
    m_bGravityOff = record->m_bGravityOff;
    CopyFloats(m_SecondCachedPosition, record->m_SecondCachedPosition);
    Resume(m_BlendTimer, record->m_fBlendElapsed);
    Resume(m_SecondTimer, record->m_fSecondElapsed);
    Resume(m_ConditionTimer, record->m_fConditionElapsed);
    m_nGameWordB = record->m_nGameWordB;
    m_bCollisionEnabled = record->m_bCollisionEnabled;
    m_bCollidable = record->m_bCollidable;
    m_bFlagC = record->m_bFlagC;
    m_fBlendDuration = record->m_fBlendDuration;
    m_bConditionTimerStarted = record->m_bConditionTimerStarted;
    m_nWordD = record->m_nWordD;
    CopyFloats(m_LightPosition.m_Target, record->m_LightPosition[0]);
    CopyFloats(m_LightPosition.m_Current, record->m_LightPosition[1]);
    CopyFloats(m_LightPosition.m_Previous, record->m_LightPosition[2]);
    m_LightPosition.m_fFactor = record->m_fLightPositionFactor;
    m_ShadowFade.m_fTarget = record->m_ShadowFade[0];
    m_ShadowFade.m_fCurrent = record->m_ShadowFade[1];
    m_ShadowFade.m_fPrevious = record->m_ShadowFade[2];
    m_ShadowFade.m_fFactor = record->m_ShadowFade[3];
    m_nShadowWord = record->m_nShadowWord;
    m_bCasterNear = record->m_bCasterNear;
    CopyFloats(m_FacingDirection, record->m_FacingDirection);
    CopyFloats(m_SideDirection, record->m_SideDirection);
    CopyFloats(m_WorldColor.m_Target, record->m_WorldColor[0]);
    CopyFloats(m_WorldColor.m_Current, record->m_WorldColor[1]);
    CopyFloats(m_WorldColor.m_Previous, record->m_WorldColor[2]);
    m_WorldColor.m_fDuration = record->m_fWorldColorDuration;
    m_bFalling = record->m_bFalling;
    m_fFallStartHeight = record->m_fFallStartHeight;
    m_bLandingSnap = record->m_bLandingSnap;
    m_bAirborne = record->m_bAirborne;
    m_bCollided = record->m_bCollided;
    m_fCollisionRadius = record->m_fCollisionRadius;
    m_bMoved = record->m_bMoved;
    CopyFloats(m_CachedAngles, record->m_CachedAngles);
    m_bRebuildMatrix = record->m_bRebuildMatrix;
    m_bLightBoosted = record->m_bLightBoosted;
    CopyFloats(m_SampledColor, record->m_SampledColor);
    CopyFloats(m_LastColor, record->m_LastColor);
    CopyFloats(m_LastLightPosition, record->m_LastLightPosition);

    // The queue is emptied first, otherwise the saved orders would be added behind the present
    // ones. Adding each at the back keeps the saved order.
    ClearOrders();
    for (GEMultiListNode* node = record->m_Orders.GetHead(); node != nullptr; node = node->next)
        AddOrder(static_cast<const char*>(node->data), 0);
    if (m_pAutomate != nullptr)
    {
        // The indices follow the order of the state array in PushContext.
        m_pCurrentState = states[0];
        m_pDefaultState = states[1];
        m_pNextState = states[2];
        m_pUpToState = states[3];
        m_pImmediateSwitchState = states[4];
        m_pPreviousState = states[5];
    }
    // The path goes through the class's own lookup (a game character also finds its script dummies); when it
    // fails, RestoreContext puts the actor back as it was.
    if (int result = RestorePath(record->m_Path))
    {
        GELog("GEActor::RestorePath failed");
        return result;
    }
    if (m_pTopNode != nullptr)
    {
        // The old backup has to go first, because RestoreNodesVisibilityState takes its values in
        // list order, one per node, and leftovers would be applied to the wrong nodes.
        m_VisibilityBackup.RemoveAll();
        for (int32_t value : record->m_Visibility)
            m_VisibilityBackup.AddEnd(reinterpret_cast<void*>(static_cast<intptr_t>(value)));
        (void)RestoreNodesVisibilityState(); // the values were checked against the nodes above
    }
    // These values replace the last colour copied from the record above, and FLT_MAX is also the
    // sampled position's construction value. An undo skips this and keeps the snapshot's values;
    // the sector pointer needs no repair then, since a refused restore returns before reaching
    // this block.
    if (!m_bRestoring)
    {
        // Lighting is worked out again at the next update.
        m_pCurrentSector = nullptr;
        m_LastColor[0] = m_LastColor[1] = m_LastColor[2] = -1.0f;
        m_LastColor[3] = 1.0f;
        m_SampledPosition[0] = m_SampledPosition[1] = m_SampledPosition[2] = FLT_MAX;
    }
    else
        CopyFloats(m_SampledPosition, record->m_SampledPosition);
    return 0;
}

// Replaces the path by looking up each name in turn and stops at the first one not found. For the
// names A, B, C with B missing, the path is left holding only A and the result is 117, so the
// caller has to undo the change.
int GEActor::RestorePath(GEMultiList& names)
{
    m_Path.RemoveAll();
    for (GEMultiListNode* node = names.GetHead(); node != nullptr; node = node->next)
    {
        GENamedObject* entity = GEFindEntity(static_cast<const char*>(node->data));
        if (entity == nullptr)
        {
            GELog("Can't find required entity");
            return GE_PATH_ENTITY_NOT_FOUND;
        }
        // The cast comes before the pointer is stored as untyped data, because the path is read
        // back as GEEntity pointers.
        m_Path.AddEnd(static_cast<GEEntity*>(entity));
    }
    return 0;
}

// Writes a record that was pushed earlier, not the actor's present fields. Each step runs only
// while the result is still 0, so the first failure's code is the one returned.
int GEActor::SaveContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEAnimable::SaveContext(records, file))
    {
        GELog("GEActor::SaveContext failed for entity %s", GetLogName());
        return result;
    }
    GEActorSave* record = nullptr;
    int result = GEGetContext(records, &record, GetLogName());
    if (result == 0 && (result = GEWriteMainClass(*record, file)) != 0)
        GELog("GEWriteMainClass< GEActorSave > failed for entity %s", GetLogName());
    // The same function serves both directions: true writes, and LoadContext passes false to read.
    // It follows the main part in both methods, which keeps the file layout the same.
    if (result == 0 && (result = record->SaveLoadAdditionalInfos(file, true)) != 0)
        GELog("GEActorWriteAdditionalInfos failed for entity %s", GetLogName());
    if (result != 0)
        GELog("GEActor::SaveContext failed for entity %s", GetLogName());
    return result;
}

// The counterpart of SaveContext: it builds the actor's record from the file and adds it to the
// list, leaving the fields declared in this class alone until a restore applies the record.
int GEActor::LoadContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEAnimable::LoadContext(records, file))
    {
        GELog("GEActor::LoadContext failed for entity %s", GetLogName());
        return result;
    }
    // The record is owned here until it has been read completely, so a failed read frees it on
    // return. A failed allocation gives 1, the same code as in PushContext.
    std::unique_ptr<GEActorSave> record(new (std::nothrow) GEActorSave());
    int result = record ? GEReadMainClass(*record, file) : 1;
    if (result != 0)
        GELog("GEReadMainClass< GEActorSave > failed for entity %s", GetLogName());
    else if ((result = record->SaveLoadAdditionalInfos(file, false)) != 0)
        GELog("GEActorReadAdditionalInfos failed for entity %s", GetLogName());
    if (result != 0)
    {
        GELog("GEActor::LoadContext failed for entity %s", GetLogName());
        return result;
    }
    // Ownership passes to the list only now, so the list never receives a half-read actor record.
    GEAddRecord(records, record.release());
    return 0;
}
