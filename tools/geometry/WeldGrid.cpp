/*
 * Finds or files points in a hashed grid, so that a nearby key can be met without comparing
 * against the whole list. Keys live in one growing list, and the buckets store indices into it, so
 * the two must be filled and emptied together.
 */
#include "geometry/WeldGrid.h"

#include <cmath>
#include <utility>

namespace zpx_geometry
{

// trunc of a cell coordinate as a 32-bit integer; values that do not fit (and NaN) fall in cell 0, which only
// costs comparisons: keys are always compared by true distance.
int WELD_GRID::Bucket_Coordinate(float value)
{
    // Converting a float outside the int range is undefined, and NaN fails both comparisons, so
    // both cases are caught before the cast.
    if (!(value > -2147483520.0f && value < 2147483520.0f))
        return 0;
    return int(value);
}

int32_t WELD_GRID::Find_Or_Add(const ZPX_VECTOR& point)
{
    const float cell = m_Cell;
    // Starting half a cell back picks the nearer neighbour: 3.7 cells gives 3 and searches 3 and
    // 4, while 3.2 gives 2 and searches 2 and 3.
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
    int32_t index = int32_t(m_Keys.size());
    m_Keys.push_back(point);
    m_Buckets[Bucket_Of(Bucket_Coordinate(point.x / m_Cell), Bucket_Coordinate(point.y / m_Cell),
                        Bucket_Coordinate(point.z / m_Cell))]
        .push_back(index);
    return index;
}

int32_t WELD_GRID::Add(const ZPX_VECTOR& point)
{
    int32_t index = int32_t(m_Keys.size());
    m_Keys.push_back(point);
    m_Buckets[Bucket_Of(Bucket_Coordinate(point.x / m_Cell), Bucket_Coordinate(point.y / m_Cell),
                        Bucket_Coordinate(point.z / m_Cell))]
        .push_back(index);
    return index;
}

std::vector<ZPX_VECTOR> WELD_GRID::Take_Keys()
{
    std::vector<ZPX_VECTOR> keys = std::move(m_Keys);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly; the buckets
    // follow because their indices refer to the old list.
    m_Keys.clear();
    for (std::vector<int32_t>& bucket : m_Buckets)
        bucket.clear();
    return keys;
}

} // namespace zpx_geometry
