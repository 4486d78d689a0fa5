// WELD_GRID: the bucket grid of the vertex welds.
//
// A growing list of keys (points), a cell size c, a squared match distance m and 4096 buckets (16 x 16 x 16)
// of key indices. Cell coordinates are taken modulo 16 as the low four bits of the two's-complement integer,
// so distant cells share buckets (their keys are still compared by true distance). A lookup searches the
// eight buckets of the window that starts at trunc(p / c - 0.5) per axis, each bucket from its last entry;
// the first key whose squared distance is below m wins. Otherwise the point becomes a new key, filed in the
// bucket of trunc(p / c). The first point of a cluster keeps its exact position.
#pragma once

#include "zpx/math.h"

#include <cstdint>
#include <vector>

namespace zpx_geometry
{

class WELD_GRID
{
public:
    WELD_GRID(float cell_size, float match_squared) : m_Cell(cell_size), m_Match(match_squared) {}

    /// The index of the key the point welds to, a new key when none matches.
    int32_t Find_Or_Add(const ZPX_VECTOR& point);

    /// The first key within the match distance of point, in search order (the eight buckets of its window,
    /// each from its last entry), that accept takes; -1 when none.
    template <class ACCEPT> int32_t Find_First(const ZPX_VECTOR& point, ACCEPT&& accept) const
    {
        int bx = Bucket_Coordinate(point.x / m_Cell - 0.5f);
        int by = Bucket_Coordinate(point.y / m_Cell - 0.5f);
        int bz = Bucket_Coordinate(point.z / m_Cell - 0.5f);
        for (int dx = 0; dx < 2; ++dx)
            for (int dy = 0; dy < 2; ++dy)
                for (int dz = 0; dz < 2; ++dz)
                {
                    const std::vector<int32_t>& bucket = m_Buckets[Bucket_Of(bx + dx, by + dy, bz + dz)];
                    for (size_t i = bucket.size(); i-- > 0;)
                    {
                        const ZPX_VECTOR& key = m_Keys[size_t(bucket[i])];
                        float ex = key.x - point.x, ey = key.y - point.y, ez = key.z - point.z;
                        if (ex * ex + ey * ey + ez * ez < m_Match && accept(bucket[i]))
                            return bucket[i];
                    }
                }
        return -1;
    }
    /// Files point as a new key without looking for a match; its index.
    int32_t Add(const ZPX_VECTOR& point);

    int32_t Key_Count() const { return int32_t(m_Keys.size()); }
    const ZPX_VECTOR& Key(int32_t index) const { return m_Keys[size_t(index)]; }
    /// Hands the key list over to the caller (the grid is left empty).
    std::vector<ZPX_VECTOR> Take_Keys();

private:
    static int Bucket_Coordinate(float value);
    static int Bucket_Of(int x, int y, int z) { return ((x & 15) << 8) | ((y & 15) << 4) | (z & 15); }

    float m_Cell;
    float m_Match;
    std::vector<ZPX_VECTOR> m_Keys;
    std::vector<int32_t> m_Buckets[4096];
};

} // namespace zpx_geometry
