// A hash of cubic cells over a point set, for "first kept element within a distance" searches.
//
// Cells are a little more than twice the search distance wide, so the points within the distance of a point
// lie in the 2 x 2 x 2 cells around it: its own cell and, on each axis, the neighbour on the side of the
// cell's middle that the point lies on. Cell coordinates are clamped (far and non-finite coordinates share
// the edge cells; the caller's distance test still decides), so no input makes the search go wrong, only
// slower.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zpx_geometry
{

class CELL_HASH
{
public:
    /// distance: the largest distance that the caller's test accepts (0 or more; anything else searches
    /// with cells of size 1).
    explicit CELL_HASH(float distance)
    {
        double reach = distance;
        double size = reach >= 0.0 && std::isfinite(reach) ? reach * 2.05 : 1.0;
        if (!(size >= 1e-12))
            size = 1e-12;
        m_Inverse = 1.0 / size;
        if (!std::isfinite(m_Inverse))
            m_Inverse = 1.0;
        m_Slots.assign(1024, SLOT{0, -1});
    }

    /// Calls visit(element) for every element filed in the cells around the point, until visit returns
    /// false. Elements of one cell come newest first.
    template <class VISIT> void Visit_Around(const float* point, int dimensions, VISIT&& visit) const
    {
        int64_t low[3] = {0, 0, 0};
        int64_t high[3] = {0, 0, 0};
        for (int axis = 0; axis < dimensions; ++axis)
        {
            double scaled = double(point[axis]) * m_Inverse;
            int64_t cell = Cell_Of(scaled);
            low[axis] = high[axis] = cell;
            double fraction = scaled - std::floor(scaled);
            if (!(fraction >= 0.0 && fraction < 1.0) || cell == -kLimit || cell == kLimit)
            {
                low[axis] = cell - 1;
                high[axis] = cell + 1;
            }
            else if (fraction < 0.5)
                low[axis] = cell - 1;
            else
                high[axis] = cell + 1;
        }
        for (int64_t x = low[0]; x <= high[0]; ++x)
            for (int64_t y = low[1]; y <= high[1]; ++y)
                for (int64_t z = low[2]; z <= high[2]; ++z)
                {
                    int32_t head = Find(Key_Of(x, y, z));
                    for (int32_t element = head; element >= 0; element = m_Next[size_t(element)])
                        if (!visit(element))
                            return;
                }
    }

    /// Files element (numbered 0, 1, 2... in filing order) in the cell of the point.
    void Add(const float* point, int dimensions, int32_t element)
    {
        int64_t cell[3] = {0, 0, 0};
        for (int axis = 0; axis < dimensions; ++axis)
            cell[axis] = Cell_Of(double(point[axis]) * m_Inverse);
        if (m_Next.size() <= size_t(element))
            m_Next.resize(size_t(element) + 1, -1);
        if ((m_Used + 1) * 2 > m_Slots.size())
            Grow();
        uint64_t key = Key_Of(cell[0], cell[1], cell[2]);
        SLOT& slot = Slot_For(key);
        if (slot.Head < 0)
        {
            slot.Key = key;
            ++m_Used;
        }
        m_Next[size_t(element)] = slot.Head;
        slot.Head = element;
    }

private:
    static constexpr int64_t kLimit = (int64_t(1) << 20) - 2; // cells -kLimit-1 .. kLimit+1 fit 21 bits

    struct SLOT
    {
        uint64_t Key;
        int32_t Head; // newest element of the cell, -1 for an empty slot
    };

    static int64_t Cell_Of(double scaled)
    {
        double cell = std::floor(scaled);
        if (!(cell > double(-kLimit)))
            return -kLimit;
        if (!(cell < double(kLimit)))
            return kLimit;
        return int64_t(cell);
    }
    static uint64_t Key_Of(int64_t x, int64_t y, int64_t z)
    {
        constexpr uint64_t mask = (uint64_t(1) << 21) - 1;
        return (uint64_t(x) & mask) | ((uint64_t(y) & mask) << 21) | ((uint64_t(z) & mask) << 42);
    }
    static size_t Hash_Of(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 17); }

    int32_t Find(uint64_t key) const
    {
        size_t mask = m_Slots.size() - 1;
        for (size_t index = Hash_Of(key) & mask;; index = (index + 1) & mask)
        {
            const SLOT& slot = m_Slots[index];
            if (slot.Head < 0)
                return -1;
            if (slot.Key == key)
                return slot.Head;
        }
    }
    SLOT& Slot_For(uint64_t key)
    {
        size_t mask = m_Slots.size() - 1;
        for (size_t index = Hash_Of(key) & mask;; index = (index + 1) & mask)
        {
            SLOT& slot = m_Slots[index];
            if (slot.Head < 0 || slot.Key == key)
                return slot;
        }
    }
    void Grow()
    {
        std::vector<SLOT> old(m_Slots.size() * 2, SLOT{0, -1});
        old.swap(m_Slots);
        for (const SLOT& slot : old)
            if (slot.Head >= 0)
                Slot_For(slot.Key) = slot;
    }

    double m_Inverse = 1.0;
    std::vector<SLOT> m_Slots;
    size_t m_Used = 0;
    std::vector<int32_t> m_Next; // per element: the next older element of its cell, -1 at the end
};

} // namespace zpx_geometry
