// Key reduction and key packing as plain functions over caller memory.
//
// Keys are rows of 1 + D floats {time, D values}, D = 3 or 4, in a flat array. Reduce_Keys removes every key
// that the straight line between the current anchor and a later key reproduces within a tolerance
// (Euclidean distance over the D values, single precision); the first and last keys always stay. Where the anchor,
// the key judged and the candidate end share one time the line's parameter would be 0 / 0: that key passes
// (its distance is not above the tolerance). A key at the anchor's time is otherwise judged like any other.
//
// Packing quantises a component into the low bits of the single-precision pattern of (v - m) + S, where m is
// the component's minimum and S a power of two chosen from its range (Pack_Scale): 8 bits for times and
// 'P3KY' values, 14 bits for 'P4KY' values.
#pragma once

#include "zpx/value_keys.h"

#include <cstdint>
#include <vector>

namespace zpx_geometry
{
/// A track's keys: Count() rows of 1 + Dimension floats.
struct KEY_ROWS
{
    int Dimension = 3;
    std::vector<float> Values;

    int Stride() const { return 1 + Dimension; }
    int Count() const { return static_cast<int>(Values.size() / size_t(Stride())); }
    float Time(int key) const { return Values[size_t(key) * size_t(Stride())]; }
    const float* Value(int key) const { return &Values[size_t(key) * size_t(Stride()) + 1]; }
};

enum : int
{
    KEYS_REDUCED = 0,  // keys remain (possibly fewer)
    KEYS_CONSTANT = 3, // two keys remain whose values lie within the tolerance: the track is constant
};

/// The reduction above. KEYS_CONSTANT when exactly two keys remain within
/// tolerance of each other, else KEYS_REDUCED. Fewer than two keys: KEYS_REDUCED, nothing changes.
int Reduce_Keys(KEY_ROWS& keys, float tolerance);

/// Distance between the value of key j and the line from key a to key k at the time of j, as the reduction
/// computes it.
float Line_Distance(const KEY_ROWS& keys, int a, int j, int k);

/// The scale S of a component whose range is range (max - min, single precision), for 8- or 14-bit codes.
float Pack_Scale(float range, int bits);
/// The record {S, m, m - S} of count values read every stride floats from first.
ZPX_PACK_RECORD Pack_Record(const float* first, int count, int stride, int bits);
/// The code of v under the record: the low bits of the pattern of (v - m) + S.
uint32_t Pack_Code(float v, const ZPX_PACK_RECORD& record, int bits);

/// A packed track: the records (time first) and the packed keys (1 word each for 'P3KY', 2 for 'P4KY').
struct PACKED_KEYS
{
    ZPX_PACK_RECORD Records[5] = {};
    std::vector<uint32_t> Words;
    std::vector<int> Dropped; // source keys left out because their time code equals the last one added
};

/// Packs rows of Dimension 3 ('P3KY') or 4 ('P4KY'). A key whose time code equals that of the last key
/// added is left out (its index goes to Dropped).
PACKED_KEYS Pack_Keys(const KEY_ROWS& keys);
} // namespace zpx_geometry
