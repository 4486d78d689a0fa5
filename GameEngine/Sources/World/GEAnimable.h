// GEAnimable: an entity with an engine multi-animation object ('MANI', one reference held) and one GEClock
// per animation (index = animation index).
//
// Its save record GEAnimableSave keeps every clock (elapsed time of its timer, time, length, speed, type,
// start, reversed, finished, loop count) and two flags. On file: 16 bytes (id, clock count, a pointer slot
// written 0, flag A, immediate switch, 2 padding bytes), then the clock entries as a save byte array of 32
// bytes per clock. A record read from a file whose byte count is not 32 times its clock count is refused,
// and a record is only restored onto an animable with the same number of clocks.
#pragma once

#include "World/GEClock.h"
#include "World/GEEntity.h"

#include <cstdint>
#include <vector>

class ZPX_REFERENCE;

/// One clock in a save record (32 bytes on file).
struct GEClockEntry
{
    static constexpr uint32_t kSize = 32;

    float elapsed = 0.0f; // timer stop - start (scaled) when the snapshot was taken
    float time = 0.0f;
    uint32_t length = 0;
    float speed = 0.0f;
    int32_t type = 0;
    uint32_t start = 0;
    uint8_t reversed = 0;
    uint8_t finished = 0;
    int32_t loopCount = 0;

    void Write(uint8_t* out) const;
    void Read(const uint8_t* in);
};

class GEAnimableSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "GEAnimableSave";
    static constexpr uint32_t kFixedSize = 16;

    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    int32_t m_nClockCount = 0;
    std::vector<GEClockEntry> m_Entries;
    uint8_t m_bFlagA = 0;
    uint8_t m_bImmediateSwitch = 0;
};

class GEAnimable : public GEEntity
{
public:
    static const GEClassInfo s_ClassInfo;

    explicit GEAnimable(bool registered);
    /// Releases the animation object and frees the clocks.
    ~GEAnimable() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    int PushContext(GEMultiList& records) override;
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;

    /// Replaces the clocks by count fresh clocks (none for 0 or less); false when memory runs out.
    bool SetClockCount(int32_t count);
    /// Replaces the animation object (one reference taken; the old one released).
    void SetAnimation(ZPX_REFERENCE* animation);

    ZPX_REFERENCE* m_pAnimation = nullptr;
    int32_t m_nClockCount = 0;
    GEClock* m_pClocks = nullptr; // new[] of m_nClockCount clocks
    uint8_t m_bFlagA = 0;
    uint8_t m_bImmediateSwitch = 0;
};
