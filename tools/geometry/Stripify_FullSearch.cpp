// Triangle strips: the full search of the cover, the longest strip of all free starts taken one after another.
#include "geometry/StripifyParts.h"

#include <algorithm>
#include <vector>

namespace zpx_geometry::strip_parts
{
// What Walk (start, edge, limit) gives, without writing the list or marks: the length, and the second entry of the
// list (-2 when it has one entry). The records it passes carry the walk's own stamp instead of its mark, and it
// stops at a record with its stamp as Walk stops at a record it has marked itself.
bool STRIPPER::Measure(const GROUP& group, int32_t start, int edge, int32_t limit, int32_t& length, int32_t& second)
{
    RECORD& r = At(group, start);
    int32_t n = r.Neighbour[edge];
    if (n == kNone || At(group, n).Removed || At(group, n).Mark != 0)
        return false;
    // The stamps are 16 bits wide: when they run out, the group's records are cleared and they start again.
    if (++m_State.Stamp == 0)
    {
        for (const uint32_t* member = Members_Begin(group); member != Members_End(group); ++member)
            At(group, int32_t(*member)).Stamp = 0;
        m_State.Stamp = 1;
    }
    const uint16_t stamp = m_State.Stamp;
    r.Stamp = stamp;
    int turn;
    if (r.Quad)
    {
        second = kNone;
        length = 2;
        turn = 1;
    }
    else
    {
        second = -2;
        length = 1;
        turn = -1;
    }
    if (group.Force_Triangles)
        return true;
    int32_t cur = start;
    for (;;)
    {
        RECORD& rn = At(group, n);
        if (rn.Mark != 0 || rn.Stamp == stamp)
            break;
        if (length >= limit - 1 && (length >= limit || rn.Quad))
            break;
        rn.Stamp = stamp;
        if (second == -2)
            second = n;
        const int k = At(group, cur).Neighbour_Edge[edge];
        int next;
        if (rn.Quad)
        {
            length += 2;
            next = (k + 2) % 4;
        }
        else
        {
            length += 1;
            next = (k + turn + 3) % 3;
            turn = -turn;
        }
        cur = n;
        edge = next;
        n = rn.Neighbour[next];
        if (n == kNone)
            break;
    }
    return true;
}

// What Best_Strip (start, limit) gives with the current marks, and bounds of what it may give later. Best_Strip
// keeps the first successful exit, then a later one only when it is longer and its second record differs from
// the kept one's. Marks are only ever added while a cover is built: a walk then stops at or before where it
// stopped, so each exit's length can only shrink, and an exit that failed (its first record missing, removed or
// taken) stays failed. Whatever exit Best_Strip keeps later, it is no longer than the longest successful exit now
// (or the start alone, when none succeeds): that is the lasting bound. While the set of successful exits stays
// the same, Best_Strip's answer can only shrink when their second records are all different (it is then the
// longest) or all the same (it is then the first's): the bound is the answer. In any other case the bound is the
// longest successful exit. Once an exit's first record is taken only the lasting bound holds (Full_Search_Cover).
STRIPPER::START_VALUE STRIPPER::Evaluate_Start(const GROUP& group, int32_t start, int32_t limit)
{
    int32_t best = 0, kept_second = -2, longest = 0;
    int32_t seconds[4];
    int successes = 0;
    for (int d = 0; d < 4; ++d)
    {
        int32_t length = 0, second = -2;
        if (!Measure(group, start, d, limit, length, second))
            continue;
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
        return {single, single, single};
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
    return {best, all_same || all_different ? best : longest, longest};
}

// Once per group: the starts whose exits lead to each start (by position in the start order), which are the
// starts that may lose an exit when a strip takes that start's record; and each start's longest exit with no
// strip taken and no length limit, which bounds what it gives in every cover (a limit only cuts walks short).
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
    std::vector<int32_t>& untaken = m_State.Untaken_Longest;
    untaken.resize(count);
    for (uint32_t p = 0; p < count; ++p)
        untaken[p] =
            At(group, start_order[p]).Mark == 0 ? Evaluate_Start(group, start_order[p], int32_t(count)).Lasting : 0;
}

// One cover of the full search with strips of at most limit: strip after strip, the free start with the longest
// Best_Strip (the first in start order among equals) is taken with its mark. Every free start is queued under a
// key that bounds its Best_Strip, most first, then in start order: at first its longest exit with no
// strip taken, cut to the limit; once evaluated (Evaluate_Start), its bound, or its lasting bound once a strip
// takes the first record of one of its exits. The first is evaluated afresh, and so on down the queue, until the
// next key cannot beat the best found; evaluated starts go back under their new keys.
// A cover only matters when it has fewer strips than best_count: the strips still to come are at least the free
// length over the greatest lasting bound of a free start, and once that count cannot come in under best_count
// the cover is given up (false).
bool STRIPPER::Full_Search_Cover(const GROUP& group, int32_t limit, size_t best_count,
                                 std::vector<std::pair<int32_t, int32_t>>& cover)
{
    auto& order = m_State.Start_Order;
    const uint32_t count = uint32_t(order.size());
    std::vector<int32_t>& a = m_State.List_A;
    std::vector<int32_t>& b = m_State.List_B;
    auto& buckets = m_State.Buckets;
    auto& version = m_State.Version;
    auto& lasting = m_State.Lasting;
    auto& short_lived = m_State.Short_Lived;
    auto& lasting_count = m_State.Lasting_Count;
    auto& evaluated = m_State.Evaluated;
    const auto& untaken = m_State.Untaken_Longest;
    using SLOT = STATE::SLOT;
    // The keys are small whole numbers: one heap per key, earliest in the start order first, and the highest key
    // that may still hold a start. An entry counts while its start is free and has not been keyed again since.
    auto later = [](const SLOT& x, const SLOT& y) { return x.Position > y.Position; };
    auto is_free = [&](uint32_t p) { return At(group, order[p]).Mark == 0; };
    int32_t top_key = 0;
    auto push = [&](uint32_t p, int32_t key)
    {
        std::vector<SLOT>& bucket = buckets[size_t(key)];
        bucket.push_back({p, ++version[p]});
        std::push_heap(bucket.begin(), bucket.end(), later);
        top_key = std::max(top_key, key);
    };
    auto peek = [&](int32_t& key, uint32_t& position)
    {
        for (; top_key > 0; --top_key)
        {
            std::vector<SLOT>& bucket = buckets[size_t(top_key)];
            while (!bucket.empty())
            {
                const SLOT slot = bucket.front();
                if (slot.Version == version[slot.Position] && is_free(slot.Position))
                {
                    key = top_key;
                    position = slot.Position;
                    return true;
                }
                std::pop_heap(bucket.begin(), bucket.end(), later);
                bucket.pop_back();
            }
        }
        return false;
    };
    version.assign(count, 0);
    short_lived.assign(count, 0);
    lasting.resize(count);
    int32_t top_lasting = 0;
    int64_t free_length = 0;
    for (uint32_t p = 0; p < count; ++p)
        if (is_free(p))
        {
            const int32_t single = At(group, order[p]).Quad ? 2 : 1;
            lasting[p] = std::max(single, std::min(untaken[p], limit));
            top_lasting = std::max(top_lasting, lasting[p]);
            free_length += single;
        }
    // Every later key is at most the first: the buckets up to the highest first key are all that is used. Filled
    // in start order, each bucket is already a heap.
    if (buckets.size() < size_t(top_lasting) + 1)
        buckets.resize(size_t(top_lasting) + 1);
    for (size_t k = 0; k <= size_t(top_lasting); ++k)
        buckets[k].clear();
    lasting_count.assign(size_t(top_lasting) + 1, 0);
    for (uint32_t p = 0; p < count; ++p)
        if (is_free(p))
        {
            buckets[size_t(lasting[p])].push_back({p, 0});
            ++lasting_count[size_t(lasting[p])];
        }
    top_key = top_lasting;
    for (;;)
    {
        int32_t best_length = -1;
        int64_t best_position = -1;
        evaluated.clear();
        int32_t key = 0;
        uint32_t position = 0;
        while (peek(key, position))
        {
            if (best_position >= 0 && !(key > best_length || (key == best_length && int64_t(position) < best_position)))
                break;
            std::vector<SLOT>& bucket = buckets[size_t(key)];
            std::pop_heap(bucket.begin(), bucket.end(), later);
            bucket.pop_back();
            const START_VALUE value = Evaluate_Start(group, order[position], limit);
            const int32_t kept = std::min(value.Lasting, lasting[position]);
            --lasting_count[size_t(lasting[position])];
            ++lasting_count[size_t(kept)];
            lasting[position] = kept;
            evaluated.emplace_back(position, std::min(value.Bound, kept));
            if (value.Length > best_length || (value.Length == best_length && int64_t(position) < best_position))
            {
                best_length = value.Length;
                best_position = int64_t(position);
            }
        }
        if (best_position < 0)
            return true;
        const int32_t mark = int32_t(cover.size()) + 1;
        const int32_t kept = order[size_t(best_position)];
        const int32_t kept_length = Best_Strip(group, a, b, mark, kept, limit);
        cover.emplace_back(kept, kept_length);
        free_length -= kept_length;
        for (const auto& [p, bound] : evaluated)
            if (is_free(p))
            {
                push(p, bound);
                short_lived[p] = bound < lasting[p] ? 1 : 0;
            }
        for (int32_t r : a)
        {
            if (r == kNone)
                continue;
            const uint32_t taken = m_State.Position_Of[uint32_t(r)];
            --lasting_count[size_t(lasting[taken])];
            for (uint32_t i = m_State.Feeder_Start[taken]; i < m_State.Feeder_Start[taken + 1]; ++i)
            {
                const uint32_t p = m_State.Feeders[i];
                if (short_lived[p] != 0 && is_free(p))
                {
                    short_lived[p] = 0;
                    push(p, lasting[p]);
                }
            }
        }
        while (top_lasting > 0 && lasting_count[size_t(top_lasting)] == 0)
            --top_lasting;
        if (free_length > 0 && top_lasting > 0 &&
            cover.size() + size_t((free_length + top_lasting - 1) / top_lasting) >= best_count)
            return false;
    }
}
} // namespace zpx_geometry::strip_parts
