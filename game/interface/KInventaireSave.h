// The inventory's save record: KInventaireSave (the 216-byte fixed block, the set-aside names and fifty place
// records) and KCaseSave (one place).
//
// File layout (little-endian):
//   0    record identifier
//   4    nine int32: cursor index, cursor category, chosen weapon, shown weapon, last cursor index, last
//        cursor category, chosen steal tool, reserved (0), shown steal tool
//   40   sixteen int32: zoomed category and index, the seven counters, the seven set-aside counters
//   104  disguise request, 3 padding bytes
//   108  24 reserved bytes (ignored on reading)
//   132  nine floats: speed, zoom direction (3), the second vector (3), description x and y
//   168  12 reserved bytes
//   180  last direction (int32)
//   184  the repeat, hover and zoom timers' elapsed seconds (floats)
//   196  zoom starting flag, 3 padding bytes
//   200  zoom start x, y, z and zoom distance (floats)
//   216  the set-aside names (GESaveLoadNameList), then 4 + 9 + 37 place records (weapons, steal tools,
//        object tools): four state bytes, 12 reserved bytes, the names of the zoom object, the screen object
//        and the item (GESaveLoadName).
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GESaveRecord.h"

#include <cstdint>

class GEFile;

/// One place of the record.
struct KCaseSave
{
    static constexpr uint32_t kFixedSize = 16;

    KCaseSave() = default;
    ~KCaseSave() { FreeNames(); }
    KCaseSave(const KCaseSave&) = delete;
    KCaseSave& operator=(const KCaseSave&) = delete;

    /// Writes (save) or reads the place record: 0, or 1 on a short write or read or a bad stored name length
    /// (the names read so far are freed again).
    int SaveLoad(GEFile& file, bool save);
    void FreeNames();

    uint8_t m_bPresent = 0;
    uint8_t m_bState2 = 0;
    uint8_t m_bMoving = 0;
    uint8_t m_bAtRest = 0;
    char* m_pZoomName = nullptr; // heap copies (delete[]), null for no object
    char* m_pScreenName = nullptr;
    char* m_pItemName = nullptr;
};

class KInventaireSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "KInventaireSave";
    static constexpr uint32_t kFixedSize = 216;
    static constexpr int kPlaceCount = 4 + 9 + 37;

    KInventaireSave() = default;
    ~KInventaireSave() override { GEFreeNameList(m_SetAsideNames); }

    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    int32_t m_Values[9] = {};    // cursor ... shown steal tool
    int32_t m_Counters[16] = {}; // zoomed place, counters, set-aside counters
    uint8_t m_bDisguiseRequest = 0;
    GEMultiList m_SetAsideNames; // heap strings
    float m_Vectors[9] = {};     // speed, zoom direction, second vector, description x and y
    KCaseSave m_Places[kPlaceCount];
    int32_t m_nLastDirection = -1;
    float m_Timers[3] = {}; // elapsed seconds of the repeat, hover and zoom timers
    uint8_t m_bZoomStarting = 0;
    float m_ZoomStart[3] = {};
    float m_fZoomDistance = 0.0f;
};
