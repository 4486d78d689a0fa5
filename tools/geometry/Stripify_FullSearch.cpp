// Triangle strips: the full search of the cover, the longest strip of all free starts taken one after another.
#include "geometry/StripifyParts.h"

#include <algorithm>
#include <vector>

namespace zpx_geometry::strip_parts
{
// What Best_Strip (start, limit) gives with the current marks, and a bound of what it may give later. Best_Strip
// keeps the first successful exit, then a later one only when it is longer and its second record differs from
// the kept one's. Marks are only ever added while a cover is built: a walk then stops at or before where it
// stopped, so each exit's length can only shrink, and an exit that failed (its first record missing, removed or
// taken) stays failed. While the set of successful exits stays the same, Best_Strip's answer can only shrink
// when their second records are all different (it is then the longest) or all the same (it is then the
// first's): the bound is the answer. In any other case the bound is the longest successful exit. When an exit's
// first record is taken the start is evaluated again (Full_Search_Cover).
STRIPPER::START_VALUE STRIPPER::Evaluate_Start(const GROUP& group, int32_t start, int32_t limit)
{
    std::vector<int32_t>& trial = m_State.List_B;
    int32_t best = 0, kept_second = -2, longest = 0;
    int32_t seconds[4];
    int successes = 0;
    for (int d = 0; d < 4; ++d)
    {
        int32_t length = 0;
        if (!Walk(group, trial, 1, start, d, limit, length))
            continue;
        const int32_t second = trial.size() > 1 ? trial[1] : -2;
        Unmark(group, trial);
        if (length > best && (best == 0 || kept_second != second))
        {
            best = length;
            kept_second = second;
        }
        longest = std::max(longest, length);
        seconds[successes++] = second;
    }
    if (successes == 0)
    {
        const int32_t single = At(group, start).Quad ? 2 : 1;
        return {single, single};
    }
    bool all_same = true, all_different = true;
    for (int i = 0; i < successes; ++i)
        for (int j = i + 1; j < successes; ++j)
        {
            if (seconds[i] == seconds[j])
                all_different = false;
            else
                all_same = false;
        }
    return {best, all_same || all_different ? best : longest};
}

// The starts whose exits lead to each start (by position in the start order): when a strip takes a record,
// these are the starts that may lose an exit.
void STRIPPER::Prepare_Full_Search(const GROUP& group)
{
    auto& start_order = m_State.Start_Order;
    const uint32_t count = uint32_t(start_order.size());
    auto& position = m_State.Position_Of;
    if (position.size() < m_State.All.size())
        Fresh_Size(position, m_State.All.size());
    for (uint32_t p = 0; p < count; ++p)
        position[uint32_t(start_order[p])] = p;
    std::vector<uint32_t>& feeder_start = m_State.Feeder_Start;
    std::vector<uint32_t>& feeders = m_State.Feeders;
    feeder_start.assign(count + 1, 0);
    for (uint32_t p = 0; p < count; ++p)
    {
        const RECORD& r = At(group, start_order[p]);
        for (int d = 0; d < 4; ++d)
            if (r.Neighbour[d] != kNone)
                ++feeder_start[position[uint32_t(r.Neighbour[d])] + 1];
    }
    for (uint32_t p = 0; p < count; ++p)
        feeder_start[p + 1] += feeder_start[p];
    feeders.resize(feeder_start[count]);
    std::vector<uint32_t> fill(feeder_start.begin(), feeder_start.end() - 1);
    for (uint32_t p = 0; p < count; ++p)
    {
        const RECORD& r = At(group, start_order[p]);
        for (int d = 0; d < 4; ++d)
            if (r.Neighbour[d] != kNone)
                feeders[fill[position[uint32_t(r.Neighbour[d])]]++] = p;
    }
}

// One cover of the full search with strips of at most limit: strip after strip, the free start with the longest
// Best_Strip (the first in start order among equals) is taken with its mark. Every free start sits in a heap
// under a key that bounds its Best_Strip (Evaluate_Start), most first, then in start order. The top is
// evaluated afresh, and so on down the heap, until the next key cannot beat the best found; evaluated starts go
// back under their new keys. When a strip takes records, the starts with an exit into them are evaluated again
// at once, since losing an exit may lengthen what Best_Strip keeps.
void STRIPPER::Full_Search_Cover(const GROUP& group, int32_t limit, std::vector<std::pair<int32_t, int32_t>>& cover)
{
    auto& order = m_State.Start_Order;
    const uint32_t count = uint32_t(order.size());
    std::vector<int32_t>& a = m_State.List_A;
    std::vector<int32_t>& b = m_State.List_B;
    auto& heap = m_State.Heap;
    auto& version = m_State.Version;
    auto& dirty_flag = m_State.Dirty_Flag;
    auto& dirty = m_State.Dirty;
    auto& evaluated = m_State.Evaluated;
    using KEYED = STATE::KEYED;
    // Heap order: a is below b when b comes first (a larger key, or the same key earlier in the start order).
    auto below = [](const KEYED& x, const KEYED& y)
    { return x.Key != y.Key ? x.Key < y.Key : x.Position > y.Position; };
    auto is_free = [&](uint32_t p) { return At(group, order[p]).Mark == 0; };
    auto push = [&](uint32_t p, int32_t key)
    {
        heap.push_back({key, p, ++version[p]});
        std::push_heap(heap.begin(), heap.end(), below);
    };
    heap.clear();
    version.assign(count, 0);
    dirty_flag.assign(count, 0);
    dirty.clear();
    for (uint32_t p = 0; p < count; ++p)
        if (is_free(p))
            push(p, Evaluate_Start(group, order[p], limit).Bound);
    for (;;)
    {
        for (uint32_t p : dirty)
        {
            dirty_flag[p] = 0;
            if (is_free(p))
                push(p, Evaluate_Start(group, order[p], limit).Bound);
        }
        dirty.clear();
        int32_t best_length = -1;
        int64_t best_position = -1;
        evaluated.clear();
        while (!heap.empty())
        {
            const KEYED top = heap.front();
            if (top.Version != version[top.Position] || !is_free(top.Position))
            {
                std::pop_heap(heap.begin(), heap.end(), below);
                heap.pop_back();
                continue;
            }
            if (best_position >= 0 &&
                !(top.Key > best_length || (top.Key == best_length && int64_t(top.Position) < best_position)))
                break;
            std::pop_heap(heap.begin(), heap.end(), below);
            heap.pop_back();
            const START_VALUE value = Evaluate_Start(group, order[top.Position], limit);
            evaluated.emplace_back(top.Position, value.Bound);
            if (value.Length > best_length || (value.Length == best_length && int64_t(top.Position) < best_position))
            {
                best_length = value.Length;
                best_position = int64_t(top.Position);
            }
        }
        if (best_position < 0)
            break;
        const int32_t mark = int32_t(cover.size()) + 1;
        const int32_t kept = order[size_t(best_position)];
        const int32_t kept_length = Best_Strip(group, a, b, mark, kept, limit);
        cover.emplace_back(kept, kept_length);
        for (const auto& [p, bound] : evaluated)
            if (is_free(p))
                push(p, bound);
        for (int32_t r : a)
        {
            if (r == kNone)
                continue;
            const uint32_t taken = m_State.Position_Of[uint32_t(r)];
            for (uint32_t i = m_State.Feeder_Start[taken]; i < m_State.Feeder_Start[taken + 1]; ++i)
            {
                const uint32_t p = m_State.Feeders[i];
                if (dirty_flag[p] == 0 && is_free(p))
                {
                    dirty_flag[p] = 1;
                    dirty.push_back(p);
                }
            }
        }
    }
}
} // namespace zpx_geometry::strip_parts
