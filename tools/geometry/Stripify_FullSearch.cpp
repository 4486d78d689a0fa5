// Triangle strips: the full search of the cover, the longest strip of all free starts taken one after another.
// Its work: one cover per length limit, from the longest strip down to the mean strip length of the best cover;
// per cover, each free start is measured about once or twice (its four exits read off the chains of walk states
// in a few steps each, whatever their length), and each taken record is marked once.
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
        const int next = Exit_Edge(rn.Quad, k, turn);
        if (rn.Quad)
            length += 2;
        else
        {
            length += 1;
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

namespace
{
constexpr uint32_t kNoPlace = ~0u;
constexpr uint32_t kUnplaced = ~0u - 1;
} // namespace

// Lays out the walk states of the group's live records on chains (see STATE). False, with the plain walks left to
// do the measuring, when the group is stripped one face at a time, when the plain walks are asked for, or when the
// links do not make every state the next of at most one other (they always do when every link is returned).
bool STRIPPER::Build_Chains(const GROUP& group)
{
    STATE& st = m_State;
    st.Chains_Ready = false;
    if (st.Plain_Walks || group.Force_Triangles)
        return false;
    const auto& order = st.Start_Order;
    const uint32_t count = uint32_t(order.size());
    if (count > (kUnplaced - 1) / 16)
        return false;
    const uint32_t states = count * 8;
    auto& next = st.State_Next;
    auto& place = st.State_Place;
    auto& entering = st.Record_Seen; // first: how many states lead to each state
    next.assign(states, kNoPlace);
    place.assign(states, kNoPlace);
    entering.assign(states, 0);
    for (uint32_t p = 0; p < count; ++p)
    {
        const RECORD& r = At(group, order[p]);
        if (r.Removed)
            continue;
        const int edges = r.Quad ? 4 : 3;
        for (int k = 0; k < edges; ++k)
            for (int t = 0; t < 2; ++t) // t = 1: the turn is +1
            {
                const uint32_t state = p * 8 + uint32_t(k * 2 + t);
                place[state] = kUnplaced;
                const int e = Exit_Edge(r.Quad, k, t != 0 ? 1 : -1);
                const int next_turn = r.Quad ? t : 1 - t;
                const int32_t n = r.Neighbour[e];
                if (n == kNone || At(group, n).Removed)
                    continue;
                const uint32_t np = st.Position_Of[uint32_t(n)];
                const int ne = r.Neighbour_Edge[e];
                if (np >= count || order[np] != n || ne < 0 || ne >= (At(group, n).Quad ? 4 : 3))
                    return false;
                const uint32_t to = np * 8 + uint32_t(ne * 2 + next_turn);
                next[state] = to;
                if (++entering[to] > 1)
                    return false;
            }
    }
    auto& place_state = st.Place_State;
    auto& end = st.Place_End;
    auto& twin = st.State_Twin;
    place_state.clear();
    end.clear();
    twin.assign(states, kNoPlace);
    // Chains first, from the states no state leads to; what is left are loops, each laid out twice so that a walk
    // from any of its states (at most once around) runs on without wrapping.
    for (uint32_t first = 0; first < states; ++first)
        if (place[first] == kUnplaced && entering[first] == 0)
        {
            for (uint32_t x = first; x != kNoPlace; x = next[x])
            {
                place[x] = uint32_t(place_state.size());
                place_state.push_back(x);
            }
            end.resize(place_state.size(), uint32_t(place_state.size()));
        }
    for (uint32_t first = 0; first < states; ++first)
        if (place[first] == kUnplaced)
        {
            uint32_t x = first;
            do
            {
                place[x] = uint32_t(place_state.size());
                place_state.push_back(x);
                x = next[x];
            } while (x != first && x != kNoPlace && place[x] == kUnplaced);
            if (x != first)
                return false; // not a loop: the links are not what the layout assumes
            do
            {
                twin[x] = uint32_t(place_state.size());
                place_state.push_back(x);
                x = next[x];
            } while (x != first);
            end.resize(place_state.size(), uint32_t(place_state.size()));
        }
    const uint32_t places = uint32_t(place_state.size());
    auto& info = st.Places;
    info.resize(size_t(places) + 1);
    info[0].Weight = 0;
    for (uint32_t i = 0; i < places; ++i)
        info[i + 1].Weight = info[i].Weight + (At(group, order[place_state[i] / 8]).Quad ? 2 : 1);
    info[places].Repeat = places;
    // The first record met again from each place: the nearer of the next place of the same record and the first
    // met again from the following place, chain by chain from its end.
    auto& seen = st.Record_Seen; // now: per start position, its record's last place so far
    seen.assign(count, kNoPlace);
    for (uint32_t begin = 0; begin < places; begin = end[begin])
    {
        const uint32_t chain_end = end[begin];
        for (uint32_t i = chain_end; i-- > begin;)
        {
            const uint32_t p = place_state[i] / 8;
            uint32_t first_again = i + 1 < chain_end ? info[i + 1].Repeat : chain_end;
            if (seen[p] != kNoPlace && seen[p] > i && seen[p] < first_again)
                first_again = seen[p];
            info[i].Repeat = first_again;
            seen[p] = i;
        }
    }
    st.Place_Taken.assign((size_t(places) + 63) / 64, 0);
    st.Chains_Ready = true;
    return true;
}

// The record at start position p is taken: its places stop the walks that reach them.
void STRIPPER::Take_On_Chains(uint32_t position)
{
    STATE& st = m_State;
    for (uint32_t state = position * 8; state < position * 8 + 8; ++state)
    {
        const uint32_t at = st.State_Place[state];
        if (at < kUnplaced)
            st.Place_Taken[at / 64] |= uint64_t(1) << (at % 64);
        const uint32_t again = st.State_Twin[state];
        if (again != kNoPlace)
            st.Place_Taken[again / 64] |= uint64_t(1) << (again % 64);
    }
}

// What Measure gives, read off the start's chain: the walk from start through edge is the stretch of the chain
// from the state whose next step leaves start through edge, up to the first taken place, the first record met
// again, the chain's end or the limit, whichever comes first.
bool STRIPPER::Measure_On_Chain(const GROUP& group, int32_t start, int edge, int32_t limit, int32_t& length,
                                int32_t& second)
{
    const RECORD& r = At(group, start);
    const int32_t n = r.Neighbour[edge];
    if (n == kNone || At(group, n).Removed || At(group, n).Mark != 0)
        return false;
    if (!r.Quad && edge == 3)
        return Measure(group, start, edge, limit, length, second);
    const STATE& st = m_State;
    const uint32_t p = st.Position_Of[uint32_t(start)];
    const uint32_t k = r.Quad ? uint32_t(edge + 2) % 4 : uint32_t(edge + 2) % 3;
    const uint32_t q = st.State_Place[p * 8 + k * 2 + 1];
    const STATE::PLACE* const info = st.Places.data();
    uint32_t stop = info[q].Repeat;
    const uint32_t base = info[q].Weight;
    // The limit: the walk stops before the first place whose length before it reaches limit - 1, unless that
    // length is exactly limit - 1 and the place holds a triangle, which is still taken.
    const uint64_t reach = uint64_t(base) + uint64_t(limit) - 1;
    if (stop > q + 1 && info[stop - 1].Weight >= reach)
    {
        const STATE::PLACE* at = std::lower_bound(
            info + q + 1, info + stop, reach, [](const STATE::PLACE& x, uint64_t v) { return uint64_t(x.Weight) < v; });
        const uint32_t i = uint32_t(at - info);
        const bool quad = info[i + 1].Weight - info[i].Weight == 2;
        stop = std::min(stop, uint64_t(info[i].Weight) >= uint64_t(base) + uint64_t(limit) || quad ? i : i + 1);
    }
    // The first taken place after the start, before stop.
    const uint64_t* const taken = st.Place_Taken.data();
    for (uint32_t i = q + 1; i < stop;)
    {
        const uint64_t word = taken[i / 64] >> (i % 64);
        if (word != 0)
        {
            const uint32_t hit = i + uint32_t(__builtin_ctzll(word));
            stop = std::min(stop, hit);
            break;
        }
        i = (i / 64 + 1) * 64;
    }
    length = int32_t(info[stop].Weight - base);
    second = r.Quad ? kNone : (stop > q + 1 ? n : -2);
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
        if (!(m_State.Chains_Ready ? Measure_On_Chain(group, start, d, limit, length, second)
                                   : Measure(group, start, d, limit, length, second)))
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
    Build_Chains(group);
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
    if (m_State.Chains_Ready)
        std::fill(m_State.Place_Taken.begin(), m_State.Place_Taken.end(), uint64_t(0));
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
            if (m_State.Chains_Ready)
                Take_On_Chains(taken);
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
