// Triangle strips: the strip walk, the best strip from a start, and the cover of a group (the one-pass cover of
// the fast mode; the full search is in Stripify_FullSearch.cpp).
#include "geometry/StripifyParts.h"

#include <algorithm>
#include <vector>

namespace zpx_geometry::strip_parts
{
// Grows a strip from start leaving through edge; list receives the records (a quad followed by -1), marked with
// mark. False (nothing marked) when the first neighbour is missing, removed or taken.
bool STRIPPER::Walk(const GROUP& group, std::vector<int32_t>& list, int32_t mark, int32_t start, int edge,
                    int32_t limit, int32_t& length)
{
    list.clear();
    RECORD& r = At(group, start);
    int32_t n = r.Neighbour[edge];
    if (n == kNone || At(group, n).Removed || At(group, n).Mark != 0)
        return false;
    r.Mark = mark;
    int turn;
    list.push_back(start);
    if (r.Quad)
    {
        list.push_back(kNone);
        length = 2;
        turn = 1;
    }
    else
    {
        length = 1;
        turn = -1;
    }
    if (group.Force_Triangles)
        return true;
    int32_t cur = start;
    for (;;)
    {
        RECORD& rn = At(group, n);
        if (rn.Mark != 0)
            break;
        if (length >= limit - 1 && (length >= limit || rn.Quad))
            break;
        rn.Mark = mark;
        list.push_back(n);
        const int k = At(group, cur).Neighbour_Edge[edge];
        const int next = Exit_Edge(rn.Quad, k, turn);
        if (rn.Quad)
        {
            list.push_back(kNone);
            length += 2;
        }
        else
        {
            length += 1;
            turn = -turn;
        }
        cur = n;
        edge = next;
        n = At(group, cur).Neighbour[next];
        if (n == kNone)
            break;
    }
    return true;
}

void STRIPPER::Unmark(const GROUP& group, const std::vector<int32_t>& list)
{
    for (int32_t r : list)
        if (r != kNone)
            At(group, r).Mark = 0;
}

// The longest strip from start over its four exits, into list (marked with mark); trial is the scratch list.
int32_t STRIPPER::Best_Strip(const GROUP& group, std::vector<int32_t>& list, std::vector<int32_t>& trial, int32_t mark,
                             int32_t start, int32_t limit)
{
    int32_t best = 0;
    int best_edge = -1;
    list.clear();
    for (int d = 0; d < 4; ++d)
    {
        int32_t length = 0;
        if (!Walk(group, trial, mark + 1, start, d, limit, length))
            continue;
        const int32_t second_kept = list.size() > 1 ? list[1] : -2;
        const int32_t second_trial = trial.size() > 1 ? trial[1] : -2;
        Unmark(group, trial);
        if (length > best && (best == 0 || second_kept != second_trial))
        {
            list.swap(trial);
            best = length;
            best_edge = d;
        }
    }
    if (best_edge >= 0)
    {
        // Walking the kept exit again would meet the same marks (a trial's mark differs only in value, and a
        // walk only asks whether a mark is set) and give the same strip: mark the kept list instead.
        for (int32_t r : list)
            if (r != kNone)
                At(group, r).Mark = mark;
        return best;
    }
    RECORD& r = At(group, start);
    list.clear();
    list.push_back(start);
    if (r.Quad)
        list.push_back(kNone);
    r.Mark = mark;
    return r.Quad ? 2 : 1;
}

void STRIPPER::Cover(const GROUP& group)
{
    const int32_t count = int32_t(group.End - group.Begin);
    const uint32_t* const members = Members_Begin(group);
    // Start order: fewest neighbours first (a counting sort, record order among equals).
    auto& order = m_State.Start_Order;
    auto& neighbours = m_State.Start_Key;
    Fresh_Size(neighbours, size_t(count));
    uint32_t place[6] = {0, 0, 0, 0, 0, 0};
    for (int32_t m = 0; m < count; ++m)
    {
        RECORD& r = At(group, int32_t(members[m]));
        r.Mark = r.Removed ? kRemovedMark : 0;
        neighbours[size_t(m)] = uint8_t(r.Neighbour_Count);
        ++place[r.Neighbour_Count + 1];
    }
    for (int c = 1; c <= 5; ++c)
        place[c] += place[c - 1];
    Fresh_Size(order, size_t(count));
    for (int32_t m = 0; m < count; ++m)
        order[place[neighbours[size_t(m)]]++] = int32_t(members[m]);
    std::vector<int32_t>& a = m_State.List_A;
    std::vector<int32_t>& b = m_State.List_B;
    std::vector<std::pair<int32_t, int32_t>>& cover = m_State.Cover;
    std::vector<std::pair<int32_t, int32_t>>& best_cover = m_State.Best_Cover;
    best_cover.clear();
    const bool force = m_Settings.Force_Triangles;
    const int32_t n = count;
    int32_t limit = force ? 1 : n;
    size_t best_count = 1000000;
    // The final strips of the group, back to back, each one's records (a quad followed by -1).
    m_State.Strip_Records.clear();
    m_State.Strip_Records.reserve(size_t(count) * 2); // a quad is followed by -1
    m_State.Strip_Begin.clear();
    int32_t strips = 0;
    auto keep = [&](const std::vector<int32_t>& list)
    {
        m_State.Strip_Begin.push_back(uint32_t(m_State.Strip_Records.size()));
        m_State.Strip_Records.insert(m_State.Strip_Records.end(), list.begin(), list.end());
        ++strips;
    };
    // Moves cursor to the next start in order that no strip holds yet; false when none is left.
    auto next_start = [&](size_t& cursor)
    {
        while (cursor < order.size() && At(group, order[cursor]).Mark != 0)
            ++cursor;
        return cursor < order.size();
    };
    auto take = [&](int32_t start, int32_t limit_of_strip)
    {
        Best_Strip(group, a, b, 1, start, limit_of_strip);
        for (int32_t r : a)
            if (r != kNone)
                At(group, r).Mark = -(strips + 1);
        keep(a);
    };
    if (m_Settings.Fast)
    {
        // One cover, one start per strip: each strip is kept as it is built. Walking it again from its start with
        // its own length as the limit would give it back unchanged (the marks of the strips before it are the
        // same, and the limit only cuts walks longer than the one kept).
        for (size_t cursor = 0; next_start(cursor);)
        {
            if (cursor + 8 < order.size())
                __builtin_prefetch(&At(group, order[cursor + 8]));
            Best_Strip(group, a, b, strips + 1, order[cursor], limit);
            keep(a);
        }
        for (int32_t m = 0; m < count; ++m)
            if (At(group, int32_t(members[m])).Mark == 0)
                take(int32_t(members[m]), force ? 1 : n);
        m_State.Strip_Begin.push_back(uint32_t(m_State.Strip_Records.size()));
        return;
    }
    // The full search: for each strip, the free start whose best strip is the longest (the first in start
    // order among equals) is kept. Instead of walking every free start for every strip, the starts wait in a
    // heap under an upper bound of their strip length, refreshed as strips are taken (see Full_Search_Cover).
    Prepare_Full_Search(group);
    while (limit > 0)
    {
        cover.clear();
        const bool complete = Full_Search_Cover(group, limit, best_count, cover);
        for (int32_t m = 0; m < count; ++m)
            if (At(group, int32_t(members[m])).Mark > 0)
                At(group, int32_t(members[m])).Mark = 0;
        if (complete && cover.size() < best_count)
        {
            best_cover = cover;
            best_count = cover.size();
        }
        int32_t next = limit;
        if (!best_cover.empty())
            next = std::min(limit, best_cover.front().second);
        if (int64_t(next) * int64_t(best_count) < int64_t(n))
            next = 0;
        limit = next - 1;
    }
    // The final strips, walked again with their own lengths as limits.
    for (const auto& [start, length] : best_cover)
        if (At(group, start).Mark == 0)
            take(start, length);
    // Every face in exactly one strip, even where a strip walked again came out differently from the cover's.
    for (int32_t m = 0; m < count; ++m)
        if (At(group, int32_t(members[m])).Mark == 0)
            take(int32_t(members[m]), force ? 1 : n);
    m_State.Strip_Begin.push_back(uint32_t(m_State.Strip_Records.size()));
}
} // namespace zpx_geometry::strip_parts
