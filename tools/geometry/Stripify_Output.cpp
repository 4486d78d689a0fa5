// Triangle strips: a group's strips written as entries and source faces, fewest records first.
#include "geometry/StripifyParts.h"

#include <algorithm>
#include <vector>

namespace zpx_geometry::strip_parts
{
void STRIPPER::Emit_Strip(const GROUP& group, const int32_t* strip, size_t count, STRIP_OUTPUT& out)
{
    std::vector<STRIP_ENTRY>& entries = out.Entries;
    auto begin_strip = [&](const RECORD& f, const RECORD_UV& fu, int32_t second)
    {
        int e = 0;
        for (int k = 0; k < 3; ++k)
            if (second != kNone && f.Neighbour[k] == second)
            {
                e = k;
                break;
            }
        out.Strips.push_back({uint32_t(entries.size()), 3, uint32_t(out.Faces.size())});
        for (int k : {(e + 2) % 3, e, (e + 1) % 3})
            entries.push_back({f.Corner[k], fu.Uv[k][0], fu.Uv[k][1]});
        out.Faces.push_back(f.Face);
    };
    begin_strip(At(group, strip[0]), Uv(group, strip[0]), count > 1 ? strip[1] : kNone);
    for (size_t i = 1; i < count; ++i)
    {
        if (strip[i] == kNone)
            continue;
        const RECORD& r = At(group, strip[i]);
        const RECORD_UV& ru = Uv(group, strip[i]);
        STRIP_RANGE& range = out.Strips.back();
        const STRIP_ENTRY two_back = entries[entries.size() - 2];
        const STRIP_ENTRY one_back = entries[entries.size() - 1];
        // The face must hold the last two entries and keep its winding at this place of the strip: triangle j of
        // a strip is (j, j + 1, j + 2) for even j and (j + 1, j, j + 2) for odd j. A face that does not (where a
        // link was rewritten across an edge of three faces) would otherwise be drawn as a triangle the source
        // does not hold, or turned away from the camera; it starts a strip of its own instead.
        int a = -1, b = -1;
        for (int k = 0; k < 3; ++k)
        {
            if (r.Corner[k] == two_back.Vertex)
                a = k;
            if (r.Corner[k] == one_back.Vertex)
                b = k;
        }
        const bool odd = ((range.Entry_Count - 2) & 1) != 0;
        const bool fits = a >= 0 && b >= 0 && (odd ? (b + 1) % 3 == a : (a + 1) % 3 == b);
        if (!fits)
        {
            begin_strip(r, ru, i + 1 < count ? strip[i + 1] : kNone);
            continue;
        }
        const int n = 3 - a - b;
        double shift[2];
        for (int axis = 0; axis < 2; ++axis)
        {
            double d = double(axis == 0 ? two_back.U : two_back.V) - double(ru.Uv[a][axis]);
            shift[axis] = Whole_Shift(d);
        }
        entries.push_back({r.Corner[n], float(ru.Uv[n][0] + shift[0]), float(ru.Uv[n][1] + shift[1])});
        ++range.Entry_Count;
        out.Faces.push_back(r.Face);
    }
}

// Splits and writes the group's strips in the order they were built, while their records are fresh in the cache,
// then copies them out fewest records first (stable).
void STRIPPER::Emit(const GROUP& group)
{
    std::vector<uint32_t>& begin = m_State.Strip_Begin;
    const size_t strips = begin.size() - 1;
    STRIP_OUTPUT& built = m_State.Built;
    built.Clear();
    // Every strip entry becomes a triangle once the quads are split, and starts at most one output strip of three
    // entries: room enough that writing never moves what is written.
    const size_t triangles = m_State.Strip_Records.size();
    built.Strips.reserve(triangles);
    built.Entries.reserve(3 * triangles);
    built.Faces.reserve(triangles);
    std::vector<uint32_t>& built_begin = m_State.Built_Begin;
    built_begin.resize(strips + 1);
    for (size_t s = 0; s < strips; ++s)
    {
        // Strips lie apart in the mesh (they are started from the outskirts in): ask for the records of a strip
        // a little ahead while this one is written.
        if (s + 2 < strips)
            for (uint32_t i = begin[s + 2]; i < begin[s + 3]; ++i)
                if (m_State.Strip_Records[i] != kNone)
                {
                    __builtin_prefetch(&m_State.All[uint32_t(m_State.Strip_Records[i])]);
                    __builtin_prefetch(&m_State.All_Uv[uint32_t(m_State.Strip_Records[i])]);
                }
        int32_t* strip = m_State.Strip_Records.data() + begin[s];
        const size_t count = begin[s + 1] - begin[s];
        Split_Quads(group, strip, count);
        built_begin[s] = uint32_t(built.Strips.size());
        Emit_Strip(group, strip, count, built);
    }
    built_begin[strips] = uint32_t(built.Strips.size());
    // Fewest records first, build order among equals: a counting sort on the record counts.
    std::vector<uint32_t>& order = m_State.Order;
    std::vector<uint32_t>& bucket = m_State.Bucket;
    uint32_t longest = 0;
    for (size_t s = 0; s < strips; ++s)
        longest = std::max(longest, begin[s + 1] - begin[s]);
    bucket.assign(size_t(longest) + 2, 0);
    for (size_t s = 0; s < strips; ++s)
        ++bucket[begin[s + 1] - begin[s] + 1];
    for (size_t k = 1; k < bucket.size(); ++k)
        bucket[k] += bucket[k - 1];
    order.resize(strips);
    for (size_t s = 0; s < strips; ++s)
        order[bucket[begin[s + 1] - begin[s]]++] = uint32_t(s);
    STRIP_GROUP_RANGE range{uint32_t(m_Output.Strips.size()), 0, *Members_Begin(group)};
    // The output grows by whole groups, geometrically, and is appended to without being cleared first.
    auto make_room = [](auto& v, size_t more)
    {
        if (v.capacity() - v.size() < more)
            v.reserve(std::max(v.size() + more, 2 * v.capacity()));
    };
    make_room(m_Output.Strips, built.Strips.size());
    make_room(m_Output.Entries, built.Entries.size());
    make_room(m_Output.Faces, built.Faces.size());
    for (uint32_t s : order)
        for (uint32_t j = built_begin[s]; j < built_begin[s + 1]; ++j)
        {
            const STRIP_RANGE& from = built.Strips[j];
            m_Output.Strips.push_back(
                {uint32_t(m_Output.Entries.size()), from.Entry_Count, uint32_t(m_Output.Faces.size())});
            const auto entries = built.Entries.begin() + from.First_Entry;
            m_Output.Entries.insert(m_Output.Entries.end(), entries, entries + from.Entry_Count);
            const auto faces = built.Faces.begin() + from.First_Face;
            m_Output.Faces.insert(m_Output.Faces.end(), faces, faces + (from.Entry_Count - 2));
        }
    range.Strip_Count = uint32_t(m_Output.Strips.size()) - range.First_Strip;
    m_Output.Groups.push_back(range);
}
} // namespace zpx_geometry::strip_parts
