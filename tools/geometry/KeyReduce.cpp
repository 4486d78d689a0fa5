/*
 * Thins out animation keys and packs the rest into 32-bit words. Reduce_Keys drops keys that a
 * straight line between their neighbours reproduces within a tolerance, measured by Line_Distance.
 * Pack_Keys then derives a record per column from its range and turns times and values into small
 * integer codes read straight from the bits of a float sum.
 */
#include "geometry/KeyReduce.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zpx_geometry
{
// Interpolates between keys a and k at the time of j and returns the distance of j's value from
// that point. Keys at times 0, 1, 4 with values 0, 3, 8 give u = 0.25, p = 2 and distance 1. Keys
// a and k must differ in time.
float Line_Distance(const KEY_ROWS& keys, int a, int j, int k)
{
    const float ta = keys.Time(a);
    const float u = (keys.Time(j) - ta) / (keys.Time(k) - ta);
    const float* va = keys.Value(a);
    const float* vj = keys.Value(j);
    const float* vk = keys.Value(k);
    float sum = 0.0f;
    for (int d = 0; d < keys.Dimension; ++d)
    {
        const float p = (1.0f - u) * va[d] + u * vk[d];
        const float diff = vj[d] - p;
        sum += diff * diff;
    }
    return std::sqrt(sum);
}

int Reduce_Keys(KEY_ROWS& keys, float tolerance)
{
    if (keys.Count() < 2)
        return KEYS_REDUCED;
    const size_t stride = size_t(keys.Stride());
    int a = 0;
    while (a < keys.Count() - 1)
    {
        const int count = keys.Count();
        int e = count - 1;
        for (int k = a + 1; k < count; ++k)
        {
            bool passes = true;
            for (int j = a + 1; j < k && passes; ++j)
            {
                // Three keys at one time give u = 0 / 0: the distance is undefined and is not above the
                // tolerance, so the key between passes; it is said here rather than left to a NaN compare.
                if (keys.Time(j) == keys.Time(a) && keys.Time(k) == keys.Time(a))
                    continue;
                passes = !(Line_Distance(keys, a, j, k) > tolerance);
            }
            if (!passes)
            {
                e = k - 1;
                break;
            }
        }
        // e is the furthest key whose span from a passed, at least a + 1. With a = 0 and e = 3,
        // rows 1 and 2 go and the old key 3 becomes row 1, the next anchor. The first and last
        // keys stay.
        if (e - a - 1 > 0)
            keys.Values.erase(keys.Values.begin() + std::ptrdiff_t(size_t(a + 1) * stride),
                              keys.Values.begin() + std::ptrdiff_t(size_t(e) * stride));
        ++a;
    }
    if (keys.Count() == 2)
    {
        float sum = 0.0f;
        for (int d = 0; d < keys.Dimension; ++d)
        {
            const float diff = keys.Value(1)[d] - keys.Value(0)[d];
            sum += diff * diff;
        }
        if (!(std::sqrt(sum) > tolerance))
            return KEYS_CONSTANT;
    }
    return KEYS_REDUCED;
}

float Pack_Scale(float range, int bits)
{
    const uint32_t pattern = std::bit_cast<uint32_t>(range);
    const bool wide = bits > 8;
    // A significand of at least 1.9921875 (bits 16-22 all set) would round the range up past the code
    // width: one more power of two then.
    const bool high = (pattern & 0x007F0000u) == 0x007F0000u;
    // Adding to the bit pattern raises the exponent. A range of 1.0 gives 131072 at 8 bits, where
    // floats are 1/64 apart, and 2048 at 14 bits, where they are 1/4096 apart.
    const uint32_t add = wide ? (high ? 0x06000000u : 0x05800000u) : (high ? 0x09000000u : 0x08800000u);
    return std::bit_cast<float>((pattern + add) & 0xFF000000u);
}

ZPX_PACK_RECORD Pack_Record(const float* first, int count, int stride, int bits)
{
    float low = count > 0 ? first[0] : 0.0f;
    float high = low;
    for (int i = 1; i < count; ++i)
    {
        low = std::min(low, first[size_t(i) * size_t(stride)]);
        high = std::max(high, first[size_t(i) * size_t(stride)]);
    }
    const float range = high - low;
    const float scale = Pack_Scale(range, bits);
    return {scale, low, low - scale};
}

uint32_t Pack_Code(float v, const ZPX_PACK_RECORD& record, int bits)
{
    const float shifted = v - record.Minimum;
    const float sum = shifted + record.Scale;
    // Adding the scale shifts the value into the low significand bits: with minimum 0 and scale
    // 131072, 0.5 gives code 32.
    return std::bit_cast<uint32_t>(sum) & ((1u << bits) - 1u);
}

PACKED_KEYS Pack_Keys(const KEY_ROWS& keys)
{
    PACKED_KEYS packed;
    const int count = keys.Count();
    const int stride = keys.Stride();
    const int bits = keys.Dimension == 4 ? 14 : 8;
    const float* rows = keys.Values.data();
    packed.Records[0] = Pack_Record(rows, count, stride, 8);
    for (int d = 0; d < keys.Dimension; ++d)
        packed.Records[d + 1] = Pack_Record(rows + 1 + d, count, stride, bits);
    bool any = false;
    uint32_t last_time = 0;
    for (int i = 0; i < count; ++i)
    {
        const float* row = rows + size_t(i) * size_t(stride);
        const uint32_t time = Pack_Code(row[0], packed.Records[0], 8);
        // Keys sharing a time code with the last one kept are dropped: times 0, 0.005, 1 give
        // codes 0, 0, 64, so index 1 goes.
        if (any && time == last_time)
        {
            packed.Dropped.push_back(i);
            continue;
        }
        uint32_t c[4] = {};
        for (int d = 0; d < keys.Dimension; ++d)
            c[d] = Pack_Code(row[1 + d], packed.Records[d + 1], bits);
        if (keys.Dimension == 3)
            packed.Words.push_back((time << 24) | (c[0] << 16) | (c[1] << 8) | c[2]);
        else
        {
            // The 14-bit c[2] is split over both words: 0x2ABC puts 0x2BC here and 10 in the top
            // four bits of the next.
            packed.Words.push_back((time << 24) | (c[3] << 10) | (c[2] & 0x3FFu));
            packed.Words.push_back(((c[2] >> 10) << 28) | (c[1] << 14) | c[0]);
        }
        any = true;
        last_time = time;
    }
    return packed;
}
} // namespace zpx_geometry
