// GEAnimable: clocks, the animation object and the animable's save record.
#include "World/GEAnimable.h"

#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "zpx/reference.h"

#include <cstring>
#include <memory>
#include <new>

// Keeps an entity's animation object and clock array, and moves the clocks' state between the live
// object, a record and a file. PushContext snapshots the clocks into a GEAnimableSave in the
// record list, and SaveContext writes that record out. LoadContext rebuilds such a record from a
// file, and RestoreContext copies it back onto the clocks. Each of these four runs the GEEntity
// step first and returns 0 on success, nonzero on failure. Restoring never resizes the clock
// array, so SetClockCount must already have given the object as many clocks as the record holds.
const GEClassInfo GEAnimable::s_ClassInfo = {"GEAnimable", &GEEntity::s_ClassInfo};

// Fills exactly kSize bytes at fixed offsets that Read mirrors, so a change to one needs the same
// change in the other. The loop count's 4 bytes at offset 28 end the entry at 32.
void GEClockEntry::Write(uint8_t* out) const
{
    GEPutFloat(out, elapsed);
    GEPutFloat(out + 4, time);
    GEPutInt32(out + 8, static_cast<int32_t>(length));
    GEPutFloat(out + 12, speed);
    GEPutInt32(out + 16, type);
    GEPutInt32(out + 20, static_cast<int32_t>(start));
    out[24] = reversed;
    out[25] = finished;
    // Two zero bytes follow the two one-byte flags, which puts the loop count on a multiple of 4
    // and leaves no unset bytes in the output.
    out[26] = out[27] = 0;
    GEPutInt32(out + 28, loopCount);
}

void GEClockEntry::Read(const uint8_t* in)
{
    elapsed = GEGetFloat(in);
    time = GEGetFloat(in + 4);
    length = static_cast<uint32_t>(GEGetInt32(in + 8));
    speed = GEGetFloat(in + 12);
    type = GEGetInt32(in + 16);
    start = static_cast<uint32_t>(GEGetInt32(in + 20));
    reversed = in[24];
    finished = in[25];
    loopCount = GEGetInt32(in + 28);
}

void GEAnimableSave::WriteFixed(uint8_t* out) const
{
    GEPutInt32(out, m_Id);
    GEPutInt32(out + 4, m_nClockCount);
    GEPutInt32(out + 8, 0); // the entry array's pointer slot
    out[12] = m_bFlagA;
    out[13] = m_bImmediateSwitch;
    out[14] = out[15] = 0;
}

// Skips the pointer slot at 8 to 11 and the padding at 14 and 15. The clock count is taken as
// read; LoadContext checks it against the size of the entry array before using it.
void GEAnimableSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
    m_nClockCount = GEGetInt32(in + 4);
    m_bFlagA = in[12];
    m_bImmediateSwitch = in[13];
}

GEAnimable::GEAnimable(bool registered) : GEEntity(registered) {}

GEAnimable::~GEAnimable()
{
    // Passing null takes no new reference and only releases the held one.
    SetAnimation(nullptr);
    delete[] m_pClocks;
}

// Existing clock state is not carried over: a successful call discards the old array, even when
// the count is unchanged.
bool GEAnimable::SetClockCount(int32_t count)
{
    GEClock* clocks = nullptr;
    if (count > 0)
    {
        // The new array is allocated before the old one is freed, so on failure the old clocks and
        // their count stay valid together.
        clocks = new (std::nothrow) GEClock[static_cast<size_t>(count)];
        if (clocks == nullptr)
            return false;
    }
    delete[] m_pClocks;
    m_pClocks = clocks;
    // A negative count is stored as 0, matching the null array: a call with -3 leaves no clocks
    // and returns true.
    m_nClockCount = count > 0 ? count : 0;
    return true;
}

void GEAnimable::SetAnimation(ZPX_REFERENCE* animation)
{
    // The new reference is taken before the old one is released. If the same object is set again,
    // its count goes up and then down and cannot reach zero in between.
    if (animation != nullptr)
        animation->Add_Ref();
    if (m_pAnimation != nullptr)
        m_pAnimation->Release();
    m_pAnimation = animation;
}

int GEAnimable::PushContext(GEMultiList& records)
{
    if (int result = GEEntity::PushContext(records))
    {
        GELog("GEAnimable::PushContext failed for entity %s", GetLogName());
        return result;
    }
    auto* record = new (std::nothrow) GEAnimableSave();
    if (record == nullptr)
    {
        GELog("GEAnimable::PushContext failed for entity %s", GetLogName());
        return 1;
    }
    record->m_nClockCount = m_nClockCount;
    // One entry per clock; RestoreContext refuses a record whose entry count differs from its
    // clock count.
    record->m_Entries.resize(static_cast<size_t>(m_nClockCount));
    for (int32_t i = 0; i < m_nClockCount; ++i)
    {
        GEClock& clock = m_pClocks[i];
        GEClockEntry& entry = record->m_Entries[static_cast<size_t>(i)];
        // The elapsed time is measured from start to stop, so the timer is stopped first to make
        // the reading current.
        clock.m_Timer.Stop();
        entry.elapsed = clock.m_Timer.GetElapsed(true);
        entry.time = clock.m_fTime;
        entry.length = clock.m_nLength;
        entry.speed = clock.m_fSpeed;
        entry.type = clock.m_nType;
        entry.start = clock.m_nStart;
        entry.reversed = clock.m_bReversed;
        entry.finished = clock.m_bFinished;
        entry.loopCount = clock.m_nLoopCount;
    }
    record->m_bFlagA = m_bFlagA;
    record->m_bImmediateSwitch = m_bImmediateSwitch;
    GEAddRecord(records, record);
    return 0;
}

int GEAnimable::RestoreContext(GEMultiList& records)
{
    // The entity's fields as they were, put back when the animable's own record cannot be applied.
    const int32_t hidden = m_bHidden;
    float placement[3][3];
    std::memcpy(placement[0], m_Position, sizeof m_Position);
    std::memcpy(placement[1], m_PrevPosition, sizeof m_PrevPosition);
    std::memcpy(placement[2], m_Angles, sizeof m_Angles);
    // Captures by reference, so it writes to this object's live fields. It is needed because the
    // GEEntity restore has already changed them by the time the animable's record is examined.
    auto undo = [&]()
    {
        m_bHidden = hidden;
        std::memcpy(m_Position, placement[0], sizeof m_Position);
        std::memcpy(m_PrevPosition, placement[1], sizeof m_PrevPosition);
        std::memcpy(m_Angles, placement[2], sizeof m_Angles);
    };
    if (int result = GEEntity::RestoreContext(records))
        return result;
    GEAnimableSave* record = nullptr;
    if (int result = GEGetContext(records, &record, GetLogName()))
    {
        undo();
        GELog("GEAnimable::RestoreContext failed for entite %s", GetLogName());
        return result;
    }
    // Mend: applying a record made for another number of clocks (another automate, or a damaged file) would
    // read past its entries or write past this actor's clock array. Nothing of it is applied.
    if (record->m_nClockCount != m_nClockCount ||
        record->m_Entries.size() != static_cast<size_t>(record->m_nClockCount))
    {
        undo();
        GELog("GEAnimable::RestoreContext : the record holds %d clocks, entity %s has %d", record->m_nClockCount,
              GetLogName(), m_nClockCount);
        GELog("GEAnimable::RestoreContext failed for entite %s", GetLogName());
        return 1;
    }
    // No step from here on can fail, so the clocks are restored completely or not at all. For the
    // timer, a stop time of 50 and a saved elapsed time of 12 give a start of 38.
    for (int32_t i = 0; i < m_nClockCount; ++i)
    {
        GEClock& clock = m_pClocks[i];
        const GEClockEntry& entry = record->m_Entries[static_cast<size_t>(i)];
        // The stop time is kept; the start moves so that the timer reads the saved elapsed time again.
        clock.m_Timer.SetStartTime(clock.m_Timer.GetStopTime() - entry.elapsed);
        clock.m_fTime = entry.time;
        clock.m_nLength = entry.length;
        clock.m_fSpeed = entry.speed;
        clock.m_nType = entry.type;
        clock.m_nStart = entry.start;
        clock.m_bReversed = entry.reversed;
        clock.m_bFinished = entry.finished;
        clock.m_nLoopCount = entry.loopCount;
    }
    m_bFlagA = record->m_bFlagA;
    m_bImmediateSwitch = record->m_bImmediateSwitch;
    return 0;
}

int GEAnimable::SaveContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEEntity::SaveContext(records, file))
        return result;
    GEAnimableSave* record = nullptr;
    int result = GEGetContext(records, &record, GetLogName());
    // The write is attempted only if the record was found, and its result replaces the lookup's,
    // so the later steps test a single value.
    if (result == 0 && (result = GEWriteMainClass(*record, file)) != 0)
        GELog("GEWriteMainClass< GEAnimableSave > failed for entity %s", GetLogName());
    if (result == 0)
    {
        const size_t count = record->m_Entries.size();
        int32_t byteCount = static_cast<int32_t>(count * GEClockEntry::kSize);
        // The extra byte keeps the allocation from being zero-sized when there are no clocks.
        // Three clocks give 97 bytes allocated, of which byteCount passes on 96.
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count * GEClockEntry::kSize + 1]);
        if (!bytes)
            result = 1;
        else
        {
            for (size_t i = 0; i < count; ++i)
                record->m_Entries[i].Write(bytes.get() + i * GEClockEntry::kSize);
            uint8_t* data = bytes.get();
            result = GESaveLoadArray(&data, &byteCount, file, true);
        }
        if (result != 0)
            GELog("GEAnimableWriteAdditionalInfos failed for entity %s", GetLogName());
    }
    if (result != 0)
        GELog("GEAnimable::SaveContext failed for entite %s", GetLogName());
    return result;
}

// Reads in the order SaveContext writes: entity part, fixed part, then entry array. The live
// clocks are not touched.
int GEAnimable::LoadContext(GEMultiList& records, GEFile& file)
{
    if (int result = GEEntity::LoadContext(records, file))
        return result;
    std::unique_ptr<GEAnimableSave> record(new (std::nothrow) GEAnimableSave());
    if (!record)
        return 1;
    int result = GEReadMainClass(*record, file);
    if (result == 0)
    {
        uint8_t* data = nullptr;
        int32_t byteCount = 0;
        result = GESaveLoadArray(&data, &byteCount, file, false);
        // Takes ownership of the array at once, so it is freed on every path out of this block.
        std::unique_ptr<uint8_t[]> owned(data);
        // Mend: entries are read by the record's clock count; a byte count that is not exactly that many
        // entries (a damaged file) would read past the array read. The record is refused.
        if (result == 0 &&
            (record->m_nClockCount < 0 ||
             static_cast<int64_t>(byteCount) != static_cast<int64_t>(record->m_nClockCount) * GEClockEntry::kSize))
        {
            // Three clocks need exactly 96 bytes; 64 or 128 both end here. The product is computed
            // in 64 bits, so a huge count cannot wrap round to a matching size.
            GELog("GEAnimableReadAdditionalInfos : %d clocks do not match %d bytes", record->m_nClockCount, byteCount);
            result = 1;
        }
        if (result == 0)
        {
            record->m_Entries.resize(static_cast<size_t>(record->m_nClockCount));
            for (size_t i = 0; i < record->m_Entries.size(); ++i)
                record->m_Entries[i].Read(data + i * GEClockEntry::kSize);
        }
        else
            GELog("GEAnimableReadAdditionalInfos failed for entity %s", GetLogName());
    }
    else
        GELog("GEReadMainClass< GEAnimableSave > failed for entity %s", GetLogName());
    if (result != 0)
    {
        GELog("GEAnimable::LoadContext failed for entite %s", GetLogName());
        return result;
    }
    // The record leaves the unique_ptr only once it is complete; on the failure paths above it is
    // destroyed and the list gains nothing.
    GEAddRecord(records, record.release());
    return 0;
}
