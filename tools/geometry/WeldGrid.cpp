#include "geometry/WeldGrid.h"

#include <cmath>
#include <utility>

namespace zpx_geometry
{

// trunc of a cell coordinate as a 32-bit integer; values that do not fit (and NaN) fall in cell 0, which only
// costs comparisons: keys are always compared by true distance.
int WELD_GRID::Bucket_Coordinate(float value)
{
    if (!(value > -2147483520.0f && value < 2147483520.0f))
        return 0;
    return int(value);
}

namespace
{
// Cells are searched only where a float's quotient by the cell is exact to well under a cell.
constexpr float kNearLimit = 1048576.0f; // 2^20

uint64_t Cell_Hash(int32_t x, int32_t y, int32_t z)
{
    uint64_t h = uint64_t(uint32_t(x)) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(uint32_t(y)) * 0xC2B2AE3D27D4EB4Full;
    h ^= uint64_t(uint32_t(z)) * 0x165667B19E3779F9ull;
    return h ^ (h >> 29);
}
} // namespace

WELD_GRID::WELD_GRID(float cell_size, float match_squared) : m_Cell(cell_size), m_Match(match_squared)
{
    // A match lies closer than sqrt(m) on each axis: within sqrt(m) / c cells of the point, plus one for the
    // truncation toward zero and one for the rounding of the quotients. The window of 2 reach + 1 cells must
    // hold each bucket's four low bits at most once.
    if (cell_size > 0.0f && std::isfinite(cell_size) && match_squared >= 0.0f && std::isfinite(match_squared))
    {
        const double reach = std::ceil(std::sqrt(double(match_squared)) / double(cell_size)) + 2.0;
        if (reach <= 7.0)
            m_Reach = int32_t(reach);
    }
}

bool WELD_GRID::Near_Cells(const ZPX_VECTOR& point, int32_t (&cell)[3]) const
{
    if (m_Reach < 0)
        return false;
    const float q[3] = {point.x / m_Cell, point.y / m_Cell, point.z / m_Cell};
    for (int a = 0; a < 3; ++a)
    {
        if (!(q[a] > -kNearLimit && q[a] < kNearLimit))
            return false;
        cell[a] = int32_t(q[a]);
    }
    return true;
}

int32_t WELD_GRID::Cell_Head(int32_t x, int32_t y, int32_t z) const
{
    if (m_Cells.empty())
        return -1;
    const size_t mask = m_Cells.size() - 1;
    for (size_t i = size_t(Cell_Hash(x, y, z)) & mask;; i = (i + 1) & mask)
    {
        const CELL& c = m_Cells[i];
        if (c.Newest < 0)
            return -1;
        if (c.X == x && c.Y == y && c.Z == z)
            return c.Newest;
    }
}

void WELD_GRID::Grow_Cells()
{
    std::vector<CELL> old = std::move(m_Cells);
    m_Cells.assign(old.empty() ? 1024 : old.size() * 2, CELL{0, 0, 0, -1});
    const size_t mask = m_Cells.size() - 1;
    for (const CELL& c : old)
        if (c.Newest >= 0)
        {
            size_t i = size_t(Cell_Hash(c.X, c.Y, c.Z)) & mask;
            while (m_Cells[i].Newest >= 0)
                i = (i + 1) & mask;
            m_Cells[i] = c;
        }
}

void WELD_GRID::File_Cell(const ZPX_VECTOR& point, int32_t index)
{
    m_Cell_Next.push_back(-1);
    int32_t cell[3];
    if (m_Reach < 0)
        return;
    const float q[3] = {point.x / m_Cell, point.y / m_Cell, point.z / m_Cell};
    for (int a = 0; a < 3; ++a)
    {
        // Keys a little past the search limit may still match points inside it.
        if (!(q[a] > -2.0f * kNearLimit && q[a] < 2.0f * kNearLimit))
            return;
        cell[a] = int32_t(q[a]);
    }
    if (2 * (m_Cells_Used + 1) > m_Cells.size())
        Grow_Cells();
    const size_t mask = m_Cells.size() - 1;
    for (size_t i = size_t(Cell_Hash(cell[0], cell[1], cell[2])) & mask;; i = (i + 1) & mask)
    {
        CELL& c = m_Cells[i];
        if (c.Newest < 0)
        {
            c = CELL{cell[0], cell[1], cell[2], index};
            ++m_Cells_Used;
            return;
        }
        if (c.X == cell[0] && c.Y == cell[1] && c.Z == cell[2])
        {
            m_Cell_Next[size_t(index)] = c.Newest;
            c.Newest = index;
            return;
        }
    }
}

int32_t WELD_GRID::Find_Or_Add(const ZPX_VECTOR& point)
{
    int32_t near[3];
    if (Near_Cells(point, near))
    {
        int32_t found = -1;
        if (Search_Cells(
                point, near, [](int32_t) { return true; }, found))
            return found;
        return Add(point);
    }
    const float cell = m_Cell;
    int bx = Bucket_Coordinate(point.x / cell - 0.5f);
    int by = Bucket_Coordinate(point.y / cell - 0.5f);
    int bz = Bucket_Coordinate(point.z / cell - 0.5f);
    for (int dx = 0; dx < 2; ++dx)
        for (int dy = 0; dy < 2; ++dy)
            for (int dz = 0; dz < 2; ++dz)
            {
                const std::vector<int32_t>& bucket = m_Buckets[Bucket_Of(bx + dx, by + dy, bz + dz)];
                for (size_t i = bucket.size(); i-- > 0;)
                {
                    const ZPX_VECTOR& key = m_Keys[size_t(bucket[i])];
                    float ex = key.x - point.x, ey = key.y - point.y, ez = key.z - point.z;
                    if (ex * ex + ey * ey + ez * ez < m_Match)
                        return bucket[i];
                }
            }
    return Add(point);
}

int32_t WELD_GRID::Add(const ZPX_VECTOR& point)
{
    int32_t index = int32_t(m_Keys.size());
    m_Keys.push_back(point);
    m_Buckets[Bucket_Of(Bucket_Coordinate(point.x / m_Cell), Bucket_Coordinate(point.y / m_Cell),
                        Bucket_Coordinate(point.z / m_Cell))]
        .push_back(index);
    File_Cell(point, index);
    return index;
}

std::vector<ZPX_VECTOR> WELD_GRID::Take_Keys()
{
    std::vector<ZPX_VECTOR> keys = std::move(m_Keys);
    m_Keys.clear();
    for (std::vector<int32_t>& bucket : m_Buckets)
        bucket.clear();
    m_Cells.clear();
    m_Cells_Used = 0;
    m_Cell_Next.clear();
    return keys;
}

} // namespace zpx_geometry
