// Triangle strips: the records loaded from the faces, their edge links, the cleaning of degenerate and duplicate
// faces, and the connected groups.
#include "geometry/StripifyParts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zpx_geometry::strip_parts
{
void STRIPPER::Load()
{
    const size_t faces = m_Source.Face_Count;
    // Every field of every record is written below: the arrays are sized without being cleared.
    Fresh_Size(m_State.All, faces);
    Fresh_Size(m_State.Normals, faces);
    Fresh_Size(m_State.All_Uv, faces);
    const STRIP_UV_CHANNEL* channel = m_Source.Channel_Count > 0 ? &m_Source.Channels[0] : nullptr;
    for (size_t f = 0; f < faces; ++f)
    {
        RECORD& r = m_State.All[f];
        RECORD_UV& ru = m_State.All_Uv[f];
        r.Face = uint32_t(f);
        for (int k = 0; k < 3; ++k)
        {
            r.Corner[k] = m_Source.Indices[3 * f + k];
            if (channel != nullptr)
            {
                const float* uv = channel->Uv + 2 * size_t(channel->Corner_Index[3 * f + k]);
                ru.Uv[k][0] = uv[0];
                ru.Uv[k][1] = uv[1];
            }
            else
                ru.Uv[k][0] = ru.Uv[k][1] = 0.0f;
        }
        r.Corner[3] = 0;
        ru.Uv[3][0] = ru.Uv[3][1] = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            r.Neighbour[k] = kNone;
            r.Neighbour_Edge[k] = -1;
        }
        r.Mark = kNone;
        r.Quad = 0;
        r.Removed = 0;
        r.Partner = 0;
        r.Neighbour_Count = 0;
        r.Stamp = 0;
        VEC3 p0 = Position(r.Corner[0]);
        m_State.Normals[f] = Normalised(Cross(Sub(Position(r.Corner[1]), p0), Sub(Position(r.Corner[2]), p0)));
    }
}

// t and u share the edge between v (the vertex being linked) and w, running it in opposite directions. Same class;
// coordinates continuous across the edge for each channel up to one whole-number offset per axis; not folded back.
bool STRIPPER::Linkable(uint32_t t, uint32_t u, uint32_t v, uint32_t w) const
{
    auto corner_of = [&](uint32_t face, uint32_t vertex)
    {
        for (int k = 0; k < 3; ++k)
            if (m_Source.Indices[3 * face + k] == vertex)
                return k;
        return 0;
    };
    return Linkable_Corners(t, u, corner_of(t, v), corner_of(t, w), corner_of(u, v), corner_of(u, w));
}

// The same test with the corners of v and w in t (tv, tw) and in u (uv, uw) given.
bool STRIPPER::Linkable_Corners(uint32_t t, uint32_t u, int tv, int tw, int uv_, int uw) const
{
    const STRIP_SOURCE& s = m_Source;
    if (s.Face_Class != nullptr && s.Face_Class[t] != s.Face_Class[u])
        return false;
    uint8_t flags = s.Face_Flags != nullptr ? s.Face_Flags[t] : 0;
    const bool clamped[2] = {(flags & STRIP_FACE_CLAMP_U) != 0, (flags & STRIP_FACE_CLAMP_V) != 0};
    const double threshold = m_Settings.Threshold;
    for (int c = 0; c < s.Channel_Count; ++c)
    {
        const STRIP_UV_CHANNEL& ch = s.Channels[c];
        const float* t_v = ch.Uv + 2 * size_t(ch.Corner_Index[3 * t + tv]);
        const float* u_v = ch.Uv + 2 * size_t(ch.Corner_Index[3 * u + uv_]);
        const float* t_w = ch.Uv + 2 * size_t(ch.Corner_Index[3 * t + tw]);
        const float* u_w = ch.Uv + 2 * size_t(ch.Corner_Index[3 * u + uw]);
        for (int axis = 0; axis < 2; ++axis)
        {
            double d = double(t_v[axis]) - double(u_v[axis]);
            double shift;
            if (clamped[axis])
            {
                if (!(t_v[axis] >= 0.0f && t_v[axis] <= 1.0f && std::fabs(d) < threshold))
                    return false;
                shift = 0.0;
            }
            else
            {
                shift = Whole_Shift(d);
                if (!(std::fabs(d - shift) < threshold))
                    return false;
            }
            double e = double(t_w[axis]) - double(u_w[axis]);
            if (!(std::fabs(e - shift) < threshold))
                return false;
        }
    }
    return Dot(m_State.Normals[t], m_State.Normals[u]) > -0.9;
}

// Every face edge v -> w looks for the first earlier face (lowest number) that runs w -> v and does not hold the
// face's third vertex; only that candidate is tested. The candidate of each face edge is found once, in the
// ascending face list of one of its ends, over the caller's compact index array.
void STRIPPER::Link_Adjacency()
{
    const size_t faces = m_Source.Face_Count;
    const size_t edges = faces * 3;
    const uint32_t* index = m_Source.Indices;
    auto& start = m_State.Vertex_Start;
    auto& list = m_State.Vertex_Faces;
    start.assign(m_Source.Vertex_Count + 1, 0);
    for (size_t i = 0; i < edges; ++i)
        ++start[index[i] + 1];
    for (size_t v = 0; v < m_Source.Vertex_Count; ++v)
        start[v + 1] += start[v];
    Fresh_Size(list, edges);
    {
        auto& fill = m_State.Fill;
        fill.assign(start.begin(), start.end() - 1);
        for (size_t i = 0; i < edges; ++i)
            list[fill[index[i]]++] = uint32_t(i / 3);
    }
    auto& candidate = m_State.Candidate;
    candidate.assign(edges, kNone);
    // Every face edge is the near or the far side of at most one candidate pair, and no pair holds a face with
    // two equal corners: then no link is ever written over, and the order of the writes does not matter.
    auto& side_used = m_State.Side_Used;
    side_used.assign(edges, 0);
    bool plain = true;
    for (size_t i = 0; i < edges; ++i)
    {
        const uint32_t t = uint32_t(i / 3);
        const uint32_t* c = index + size_t(t) * 3;
        const int e = int(i % 3);
        const uint32_t a = c[e], b = c[(e + 1) % 3], x = c[(e + 2) % 3];
        // The candidate holds both ends: the shorter of their two lists is searched (a fan around one vertex
        // stays linear).
        const uint32_t seek = start[a + 1] - start[a] <= start[b + 1] - start[b] ? a : b;
        for (uint32_t j = start[seek]; j < start[seek + 1]; ++j)
        {
            const uint32_t u = list[j];
            if (u >= t)
                break;
            const uint32_t* d = index + size_t(u) * 3;
            if (d[0] == x || d[1] == x || d[2] == x)
                continue;
            // u runs b -> a.
            if ((d[0] == b && d[1] == a) || (d[1] == b && d[2] == a) || (d[2] == b && d[0] == a))
            {
                candidate[i] = int32_t(u);
                if (plain)
                {
                    const int eu = d[0] == b ? 0 : d[1] == b ? 1 : 2;
                    plain = a != b && a != x && b != x && d[0] != d[1] && d[1] != d[2] && d[0] != d[2] &&
                            side_used[i] == 0 && side_used[size_t(u) * 3 + size_t(eu)] == 0;
                    side_used[i] = 1;
                    side_used[size_t(u) * 3 + size_t(eu)] = 1;
                }
                break;
            }
        }
    }
    m_Plain_Links = plain;
    if (plain)
    {
        // Each pair is met from its lower vertex first, then (unless linked) from its higher one: it is linked
        // when either test passes.
        for (size_t i = 0; i < edges; ++i)
        {
            const int32_t u = candidate[i];
            if (u == kNone)
                continue;
            const uint32_t t = uint32_t(i / 3);
            const uint32_t* c = index + size_t(t) * 3;
            const int et = int(i % 3);
            const uint32_t a = c[et], b = c[(et + 1) % 3];
            const uint32_t* d = index + size_t(u) * 3;
            const int eu = d[0] == b ? 0 : d[1] == b ? 1 : 2;
            // Corners of a and b: et and et + 1 in t, eu + 1 and eu in u (neither face holds a vertex twice).
            const int ta = et, tb = (et + 1) % 3, ua = (eu + 1) % 3, ub = eu;
            const bool linked = a < b ? Linkable_Corners(t, uint32_t(u), ta, tb, ua, ub) ||
                                            Linkable_Corners(t, uint32_t(u), tb, ta, ub, ua)
                                      : Linkable_Corners(t, uint32_t(u), tb, ta, ub, ua) ||
                                            Linkable_Corners(t, uint32_t(u), ta, tb, ua, ub);
            if (!linked)
                continue;
            RECORD& rt = m_State.All[t];
            RECORD& ru = m_State.All[uint32_t(u)];
            rt.Neighbour[et] = u;
            rt.Neighbour_Edge[et] = int8_t(eu);
            ru.Neighbour[eu] = int32_t(t);
            ru.Neighbour_Edge[eu] = int8_t(et);
        }
        return;
    }

    // The links are written in the order the vertex lists give: vertex by vertex, the highest face first, so that
    // where a link is written twice (an edge shared by more than two faces) the last writer wins as it did.
    for (size_t v = 0; v < m_Source.Vertex_Count; ++v)
        for (uint32_t i = start[v + 1]; i > start[v]; --i)
        {
            const uint32_t t = list[i - 1];
            RECORD& rt = m_State.All[t];
            int c = 0;
            while (c < 3 && rt.Corner[c] != v)
                ++c;
            for (int s = 0; s < 2; ++s)
            {
                // s = 0: the edge W -> V of t (edge (c + 2) mod 3); s = 1: V -> W (edge c).
                const int et = (c + 2 + s) % 3;
                const int32_t u = candidate[size_t(t) * 3 + size_t(et)];
                if (u == kNone)
                    continue;
                const uint32_t w = rt.Corner[s == 0 ? (c + 2) % 3 : (c + 1) % 3];
                RECORD& ru = m_State.All[uint32_t(u)];
                int p = 0;
                while (p < 3 && ru.Corner[p] != w)
                    ++p;
                const int eu = ru.Corner[(p + 1) % 3] == v ? p : (p + 2) % 3;
                // Met again from its other vertex, a link already in place would only be written again.
                if (rt.Neighbour[et] == u && ru.Neighbour[eu] == int32_t(t))
                    continue;
                if (!Linkable(t, uint32_t(u), uint32_t(v), w))
                    continue;
                rt.Neighbour[et] = u;
                rt.Neighbour_Edge[et] = int8_t(eu);
                ru.Neighbour[eu] = int32_t(t);
                ru.Neighbour_Edge[eu] = int8_t(et);
            }
        }
}

// Where three or more faces share an edge, a later link can overwrite one side of an earlier one; a link that is
// not answered by its partner is dropped, so that every strip step follows a real shared edge.
void STRIPPER::Make_Symmetric()
{
    for (RECORD& r : m_State.All)
        for (int e = 0; e < 3; ++e)
        {
            int32_t n = r.Neighbour[e];
            if (n == kNone)
                continue;
            const RECORD& rn = m_State.All[uint32_t(n)];
            int ne = r.Neighbour_Edge[e];
            if (ne < 0 || ne > 2 || rn.Neighbour[ne] != int32_t(&r - m_State.All.data()) || rn.Neighbour_Edge[ne] != e)
            {
                r.Neighbour[e] = kNone;
                r.Neighbour_Edge[e] = -1;
            }
        }
}

void STRIPPER::Remove(SCRATCH_VECTOR<RECORD>& records, uint32_t index)
{
    RECORD& r = records[index];
    r.Removed = 1;
    for (int e = 0; e < 4; ++e)
    {
        int32_t n = r.Neighbour[e];
        if (n != kNone)
        {
            RECORD& rn = records[uint32_t(n)];
            int ne = r.Neighbour_Edge[e];
            if (ne >= 0 && rn.Neighbour[ne] == int32_t(index))
            {
                rn.Neighbour[ne] = kNone;
                rn.Neighbour_Edge[ne] = -1;
            }
        }
        r.Neighbour[e] = kNone;
        r.Neighbour_Edge[e] = -1;
    }
}

// Degenerate faces go; of faces with the same corners in the same cyclic order only the last stays: a face is
// dropped when a later face has its corners, which is what the pairwise search over all faces would find. A
// later face with the same corners is on the face list of each of its vertices: where one of those lists is short
// it is searched, otherwise a hash of the corners is looked up, from the last face down. Faces with the same
// corners have the same lists and so always take the same way.
void STRIPPER::Clean()
{
    auto& all = m_State.All;
    const size_t faces = all.size();
    for (size_t f = 0; f < faces; ++f)
    {
        const uint32_t* c = all[f].Corner;
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            Remove(all, uint32_t(f));
    }
    const auto& start = m_State.Vertex_Start;
    const auto& list = m_State.Vertex_Faces;
    constexpr uint32_t kShortList = 64;
    auto& hash = m_State.Hash;
    size_t size = 0;
    auto key_of = [&](uint32_t f, uint32_t out[3])
    {
        const uint32_t* c = all[f].Corner;
        int m = c[0] < c[1] ? (c[0] < c[2] ? 0 : 2) : (c[1] < c[2] ? 1 : 2);
        out[0] = c[m];
        out[1] = c[(m + 1) % 3];
        out[2] = c[(m + 2) % 3];
    };
    for (size_t i = faces; i-- > 0;)
    {
        if (all[i].Removed)
            continue;
        const uint32_t* c = all[i].Corner;
        uint32_t v = c[0];
        for (int k = 1; k < 3; ++k)
            if (start[c[k] + 1] - start[c[k]] < start[v + 1] - start[v])
                v = c[k];
        if (start[v + 1] - start[v] <= kShortList)
        {
            bool duplicate = false;
            for (uint32_t j = start[v + 1]; j > start[v] && !duplicate; --j)
            {
                const uint32_t u = list[j - 1];
                if (u <= i)
                    break;
                const uint32_t* d = all[u].Corner;
                duplicate = (d[0] == c[0] && d[1] == c[1] && d[2] == c[2]) ||
                            (d[0] == c[1] && d[1] == c[2] && d[2] == c[0]) ||
                            (d[0] == c[2] && d[1] == c[0] && d[2] == c[1]);
            }
            if (duplicate)
                Remove(all, uint32_t(i));
            continue;
        }
        if (size == 0)
        {
            size = 16;
            while (size < faces * 2)
                size *= 2;
            hash.assign(size, 0);
        }
        uint32_t key[3];
        key_of(uint32_t(i), key);
        uint64_t h = (uint64_t(key[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(key[1]) * 0xC2B2AE3D27D4EB4Full) ^
                     (uint64_t(key[2]) * 0x165667B19E3779F9ull);
        size_t slot = size_t(h ^ (h >> 29)) & (size - 1);
        bool duplicate = false;
        while (hash[slot] != 0)
        {
            uint32_t other[3];
            key_of(hash[slot] - 1, other);
            if (other[0] == key[0] && other[1] == key[1] && other[2] == key[2])
            {
                duplicate = true;
                break;
            }
            slot = (slot + 1) & (size - 1);
        }
        if (duplicate)
            Remove(all, uint32_t(i));
        else
            hash[slot] = uint32_t(i) + 1;
    }
}

// Connected groups over the links, in the order of their first record; the records of each group are copied in
// record order and their links renumbered to the group's records.
void STRIPPER::Build_Groups()
{
    auto& all = m_State.All;
    const size_t faces = all.size();
    auto& group_of = m_State.Group_Of;
    group_of.assign(faces, kNone);
    std::vector<int32_t>& stack = m_State.Stack;
    std::vector<GROUP>& list = m_State.Groups;
    list.clear();
    int32_t groups = 0;
    for (size_t f = 0; f < faces; ++f)
    {
        if (all[f].Removed || group_of[f] != kNone)
            continue;
        uint32_t size = 0;
        stack.clear();
        stack.push_back(int32_t(f));
        group_of[f] = groups;
        while (!stack.empty())
        {
            RECORD& r = all[uint32_t(stack.back())];
            stack.pop_back();
            ++size;
            r.Neighbour_Count = 0;
            r.Mark = kNone;
            for (int e = 0; e < 3; ++e)
            {
                const int32_t n = r.Neighbour[e];
                if (n != kNone && !all[uint32_t(n)].Removed && group_of[uint32_t(n)] == kNone)
                {
                    group_of[uint32_t(n)] = groups;
                    stack.push_back(n);
                }
                // A link into another group (or to a dropped face) cannot remain after the symmetric pass; drop
                // it all the same.
                if (n != kNone && group_of[uint32_t(n)] == groups)
                    ++r.Neighbour_Count;
                else
                {
                    r.Neighbour[e] = kNone;
                    r.Neighbour_Edge[e] = -1;
                }
            }
        }
        list.push_back(GROUP{0, size, false});
        ++groups;
    }
    // Counting sort of the records by group, record order kept inside a group.
    uint32_t begin = 0;
    for (GROUP& g : list)
    {
        g.Begin = begin;
        begin += g.End;
        g.End = g.Begin;
    }
    auto& members = m_State.Group_Faces;
    Fresh_Size(members, begin);
    for (size_t f = 0; f < faces; ++f)
        if (!all[f].Removed)
            members[list[uint32_t(group_of[f])].End++] = uint32_t(f);
    for (GROUP& g : list)
        g.Force_Triangles =
            m_Source.Face_Flags != nullptr && (m_Source.Face_Flags[members[g.Begin]] & STRIP_FACE_FORCE_TRIANGLES) != 0;
}
} // namespace zpx_geometry::strip_parts
