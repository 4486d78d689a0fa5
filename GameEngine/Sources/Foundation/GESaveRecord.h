// Save records and the shared steps of the save-context protocol.
//
// Every saveable class keeps its state as contexts through four operations: PushContext (snapshot into a
// new record appended to a record list), RestoreContext (apply the next record of the list), SaveContext
// (write the next record to the open save file) and LoadContext (read a new record from the file and
// append it). Records are matched to objects by position only, so every pass visits the objects in the
// same order, base class first.
//
// A record class derives from GESaveRecord and describes its fixed part for the file:
//   static constexpr const char* kRecordName;   // for log lines: "GEWriteMainClass< kRecordName > failed"
//   static constexpr uint32_t kFixedSize;       // bytes of the fixed part, the id included
//   void WriteFixed(uint8_t* out) const;        // explicit little-endian, the id first
//   void ReadFixed(const uint8_t* in);
// Slots that hold pointers, strings or lists in memory are written as 0 and ignored on reading; the class
// writes their contents after the fixed part with the file functions of GESaveLoad.h.
#pragma once

#include "Foundation/GEFile.h"
#include "Foundation/GELog.h"
#include "Foundation/GEMultiList.h"

#include <cstdint>
#include <cstring>

/// Code of a record list that ran out: "No restore element left".
constexpr int GE_NO_RESTORE_ELEMENT_LEFT = 115;

/// Counter the record ids come from; reset to 0 before each push or load pass.
extern int32_t GESaveRecordCounter;

class GESaveRecord
{
public:
    /// Takes the next id of the record counter.
    GESaveRecord() : m_Id(GESaveRecordCounter++) {}
    virtual ~GESaveRecord() = default;

    int32_t m_Id;
};

// Little-endian fields of fixed parts.
inline void GEPutInt32(uint8_t* out, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}
inline int32_t GEGetInt32(const uint8_t* in)
{
    return static_cast<int32_t>(uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24);
}
inline void GEPutFloat(uint8_t* out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    GEPutInt32(out, static_cast<int32_t>(bits));
}
inline float GEGetFloat(const uint8_t* in)
{
    uint32_t bits = static_cast<uint32_t>(GEGetInt32(in));
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

/// Appends a record to a record list.
inline void GEAddRecord(GEMultiList& records, GESaveRecord* record)
{
    records.AddEnd(static_cast<void*>(record));
}

/// The next record of the list as T; 115 (logged "GEGetContext< T > failed", with the owner's name when
/// given) when none is left.
template <typename T> int GEGetContext(GEMultiList& records, T** out, const char* owner = nullptr)
{
    void* data = records.GetNext();
    if (data == nullptr)
    {
        if (owner != nullptr)
            GELog("GEGetContext< %s > failed for entite %s", T::kRecordName, owner);
        else
            GELog("GEGetContext< %s > failed", T::kRecordName);
        return GE_NO_RESTORE_ELEMENT_LEFT;
    }
    *out = static_cast<T*>(static_cast<GESaveRecord*>(data));
    return 0;
}

/// Writes the record's fixed part as one block; 1 on a short write.
template <typename T> int GEWriteMainClass(const T& record, GEFile& file)
{
    uint8_t block[T::kFixedSize] = {};
    record.WriteFixed(block);
    if (file.Write(block, T::kFixedSize) != T::kFixedSize)
    {
        GELog("GEFWrite failed: %s", file.GetWriteFailure());
        GELog("GEWriteMainClass< %s > failed", T::kRecordName);
        return 1;
    }
    return 0;
}

/// Reads the record's fixed part; 1 on a short read (the record is then left as it was).
template <typename T> int GEReadMainClass(T& record, GEFile& file)
{
    uint8_t block[T::kFixedSize] = {};
    if (file.Read(block, T::kFixedSize) != T::kFixedSize)
    {
        GELog("GEFRead failed");
        GELog("GEReadMainClass< %s > failed", T::kRecordName);
        return 1;
    }
    record.ReadFixed(block);
    return 0;
}

/// GEWriteMainClass when save is true, else GEReadMainClass.
template <typename T> int GEWriteReadMainClass(T& record, GEFile& file, bool save)
{
    return save ? GEWriteMainClass(record, file) : GEReadMainClass(record, file);
}
