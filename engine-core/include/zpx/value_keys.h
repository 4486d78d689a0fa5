// Keyed value tracks: linear keys of three or four floats, and their packed (quantised) forms.
//
// - 'LIN\x04' (ZPX_POSITION_KEYS): keys of 16 bytes {time, x, y, z};
// - 'LIND' (ZPX_ROTATION_KEYS): keys of 20 bytes {time, four values};
// - 'P3KY' (ZPX_PACKED3_KEYS): one 32-bit word per key: bits 24-31 time code, 16-23 x, 8-15 y, 0-7 z;
// - 'P4KY' (ZPX_PACKED4_KEYS): two 32-bit words per key. Word 0: bits 24-31 time code, bits 10-23 code of
//   component 3, bits 0-9 the low 10 bits of the code of component 2. Word 1: bits 28-31 the high 4 bits of
//   the code of component 2, bits 14-27 code of component 1, bits 0-13 code of component 0.
//
// A packed track decodes its codes with one record {scale S, minimum m, m - S} per packed component (time
// first): the value of code c is the float whose bit pattern is the top byte of S's pattern with c in its
// lowest bits, plus (m - S). S is a power of two far above the component's range, so the codes are the low
// mantissa bits of (v - m) + S.
//
// Keys are appended in the order given (equal times allowed). Between two keys the value moves linearly;
// at equal times the later key wins. Outside the keyed range each side follows its out-of-range mode
// (ZPX_END_CLAMP, ZPX_END_LOOP, ZPX_END_PING_PONG of zpx/anim.h). An interpolator ('IERP') playing such a
// track writes the values into its host's field of the plug's identifier when that field holds at least as
// many floats (a colour, a sphere, a transform).
#pragma once

#include "zpx/keys.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace zpx_id
{
constexpr ZPX_ID LIN4 = ZPX_MAKE_ID('L', 'I', 'N', 0x04); // position keys (three values)
constexpr ZPX_ID LIND = ZPX_ID_OF("LIND");                // four-value keys
constexpr ZPX_ID P3KY = ZPX_ID_OF("P3KY");                // packed three-value keys
constexpr ZPX_ID P4KY = ZPX_ID_OF("P4KY");                // packed four-value keys
} // namespace zpx_id

/// A key of 'LIN\x04': a time and three values (16 bytes).
struct ZPX_POSITION_KEY
{
    float Time;
    float Value[3];
};
static_assert(sizeof(ZPX_POSITION_KEY) == 16);

/// A key of 'LIND': a time and four values (20 bytes).
struct ZPX_ROTATION_KEY
{
    float Time;
    float Value[4];
};
static_assert(sizeof(ZPX_ROTATION_KEY) == 20);

/// One quantisation record of a packed component: {S, m, m - S}.
struct ZPX_PACK_RECORD
{
    float Scale;
    float Minimum;
    float Offset;
};
static_assert(sizeof(ZPX_PACK_RECORD) == 12);

/// Linear keys of Dimension values ('LIN\x04' with 3, 'LIND' with 4; parent 'TRAK').
class ZPX_EXPORT ZPX_LINEAR_KEYS : public ZPX_KEY_TRACK
{
public:
    explicit ZPX_LINEAR_KEYS(int dimension);
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] int Key_Count() const override;
    /// The key record (time, then the values), null out of range.
    void* Get_Key(int index) override;
    /// Appends a copy of a key record; 1 for null or a value that is not a finite number.
    [[nodiscard]] int Add_Key(const void* key) override;
    /// Writes Dimension floats into value; 3 without keys, 1 for a null value.
    [[nodiscard]] int Evaluate(float time, void* value, int* cursor) override;
    [[nodiscard]] int Get_Out_Of_Range(int side) const override;
    [[nodiscard]] int Set_Out_Of_Range(int side, int mode) override;

    int Dimension() const { return m_Dimension; }

protected:
    int m_Dimension;
    std::vector<float> m_Keys; // (1 + Dimension) floats per key
    int32_t m_Before = 0;      // out-of-range mode before the first key
    int32_t m_After = 0;       // out-of-range mode after the last key
};

/// Packed keys of Dimension values ('P3KY' with 3, 'P4KY' with 4; parent 'TRAK').
class ZPX_EXPORT ZPX_PACKED_KEYS : public ZPX_KEY_TRACK
{
public:
    explicit ZPX_PACKED_KEYS(int dimension);
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] int Key_Count() const override;
    /// The packed key (one or two u32 words), null out of range.
    void* Get_Key(int index) override;
    /// Appends a copy of a packed key (4 bytes for 'P3KY', 8 for 'P4KY'); 1 for null.
    [[nodiscard]] int Add_Key(const void* key) override;
    /// Writes Dimension decoded floats into value; 3 without keys or records, 1 for a null value.
    [[nodiscard]] int Evaluate(float time, void* value, int* cursor) override;
    [[nodiscard]] int Get_Out_Of_Range(int side) const override;
    [[nodiscard]] int Set_Out_Of_Range(int side, int mode) override;
    /// Takes 1 + Dimension records (ZPX_PACK_RECORD); 1 for null.
    [[nodiscard]] int Set_Packing(const float* records) override;

    int Dimension() const { return m_Dimension; }
    /// The records (1 + Dimension), null before Set_Packing.
    const ZPX_PACK_RECORD* Get_Packing() const { return m_Packed ? m_Records : nullptr; }
    /// Decodes key index into time and Dimension values; false out of range or without records.
    bool Decode(int index, float* time, float* values) const;

protected:
    int Words() const { return m_Dimension == 3 ? 1 : 2; }

    int m_Dimension;
    std::vector<uint32_t> m_Words; // Words() per key
    ZPX_PACK_RECORD m_Records[5] = {};
    bool m_Packed = false;
    int32_t m_Before = 0;
    int32_t m_After = 0;
};

/// The number of floats a value track writes (3 or 4), 0 for any other track.
inline int Zpx_Track_Value_Count(const ZPX_REFERENCE* track)
{
    if (track == nullptr)
        return 0;
    if (track->Is_Class(zpx_id::LIN4) || track->Is_Class(zpx_id::P3KY))
        return 3;
    if (track->Is_Class(zpx_id::LIND) || track->Is_Class(zpx_id::P4KY))
        return 4;
    return 0;
}

/// The value of packing code bits (the low bits of a pattern) under a record.
inline float Zpx_Unpack_Code(const ZPX_PACK_RECORD& record, uint32_t code)
{
    uint32_t bits = (std::bit_cast<uint32_t>(record.Scale) & 0xFF000000u) | code;
    return std::bit_cast<float>(bits) + record.Offset;
}

/// The number of bytes a field of the given identifier holds (its type byte), 0 for a string or unknown type.
inline int Zpx_Field_Value_Bytes(ZPX_ID field)
{
    switch (field & 0xFFu)
    {
    case 0x01:
    case 0x21:
    case 0x41:
        return 4;
    case 0x05:
        return 20;
    case 0x11:
        return 68;
    case 0x24:
        return 16;
    default:
        return 0;
    }
}
