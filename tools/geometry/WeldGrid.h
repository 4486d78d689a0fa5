// WELD_GRID: the bucket grid of the vertex welds.
//
// A growing list of keys (points), a cell size c, a squared match distance m and 4096 buckets (16 x 16 x 16)
// of key indices. Cell coordinates are taken modulo 16 as the low four bits of the two's-complement integer,
// so distant cells share buckets (their keys are still compared by true distance). A lookup searches the
// eight buckets of the window that starts at trunc(p / c - 0.5) per axis, each bucket from its last entry;
// the first key whose squared distance is below m wins. Otherwise the point becomes a new key, filed in the
// bucket of trunc(p / c). The first point of a cluster keeps its exact position.
//
// Distant cells sharing a bucket would make a lookup compare every key of a crowded bucket (a regular mesh whose
// spacing is a multiple of the cell fills only a few buckets). So the keys are also filed by their true cell: a
// key close enough to match lies a few cells from the point, and of the cells near it only one falls in each
// bucket of the window, so searching that cell's keys, newest first, meets the bucket's matching keys in the
// order the bucket's own search meets them. Points too far out for exact cell arithmetic (and NaN) search the
// buckets themselves.
#pragma once

#include "zpx/math.h"

#include <cstdint>
#include <vector>

namespace zpx_geometry
{

class WELD_GRID
{
public:
    WELD_GRID(float cell_size, float match_squared);

    /// The index of the key the point welds to, a new key when none matches.
    int32_t Find_Or_Add(const ZPX_VECTOR& point);

    /// The first key within the match distance of point, in search order (the eight buckets of its window,
    /// each from its last entry), that accept takes; -1 when none.
    template <class ACCEPT> int32_t Find_First(const ZPX_VECTOR& point, ACCEPT&& accept) const
    {
        int32_t near[3];
        if (Near_Cells(point, near))
        {
            int32_t found = -1;
            Search_Cells(
                point, near, [&](int32_t key) { return accept(key); }, found);
            return found;
        }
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
    /// The true cells of the point (trunc(p / c) per axis) when it is near enough the origin for exact cell
    /// arithmetic and a match lies within m_Reach cells; false otherwise.
    bool Near_Cells(const ZPX_VECTOR& point, int32_t (&cell)[3]) const;
    /// The key chain of a true cell: its newest key, or -1.
    int32_t Cell_Head(int32_t x, int32_t y, int32_t z) const;
    /// Files key index in its true cell (keys too far out are left to the buckets).
    void File_Cell(const ZPX_VECTOR& point, int32_t index);
    void Grow_Cells();

    // The eight buckets of the point's window in search order, each through the one true cell near the point
    // that lies in it: the first key within the match distance that accept takes.
    template <class ACCEPT>
    bool Search_Cells(const ZPX_VECTOR& point, const int32_t (&near)[3], ACCEPT&& accept, int32_t& found) const
    {
        int window[3] = {Bucket_Coordinate(point.x / m_Cell - 0.5f), Bucket_Coordinate(point.y / m_Cell - 0.5f),
                         Bucket_Coordinate(point.z / m_Cell - 0.5f)};
        for (int dx = 0; dx < 2; ++dx)
            for (int dy = 0; dy < 2; ++dy)
                for (int dz = 0; dz < 2; ++dz)
                {
                    const int d[3] = {dx, dy, dz};
                    int32_t cell[3];
                    bool any = true;
                    for (int a = 0; a < 3 && any; ++a)
                    {
                        // The cell of [near - reach, near + reach] whose low four bits are the bucket's.
                        const int32_t low = near[a] - m_Reach;
                        cell[a] = low + ((window[a] + d[a] - low) & 15);
                        any = cell[a] <= near[a] + m_Reach;
                    }
                    if (!any)
                        continue;
                    for (int32_t key = Cell_Head(cell[0], cell[1], cell[2]); key >= 0; key = m_Cell_Next[size_t(key)])
                    {
                        const ZPX_VECTOR& k = m_Keys[size_t(key)];
                        float ex = k.x - point.x, ey = k.y - point.y, ez = k.z - point.z;
                        if (ex * ex + ey * ey + ez * ez < m_Match && accept(key))
                        {
                            found = key;
                            return true;
                        }
                    }
                }
        return false;
    }

    struct CELL
    {
        int32_t X, Y, Z;
        int32_t Newest; // -1: free slot
    };
    static int Bucket_Of(int x, int y, int z) { return ((x & 15) << 8) | ((y & 15) << 4) | (z & 15); }

    float m_Cell;
    float m_Match;
    std::vector<ZPX_VECTOR> m_Keys;
    std::vector<int32_t> m_Buckets[4096];
    int32_t m_Reach = -1;             // cells a match may lie from the point's cell; -1: no cell search
    std::vector<CELL> m_Cells;        // open addressing over true cells, a power of two in size
    size_t m_Cells_Used = 0;          //
    std::vector<int32_t> m_Cell_Next; // per key: the next older key of its true cell, or -1
};

} // namespace zpx_geometry
