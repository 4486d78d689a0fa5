// Triangle strips: adjacency, cleaning, groups, quads, cover and quad split over one mesh.
#include "geometry/Stripify.h"

#include "geometry/LargeArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace zpx_geometry
{
namespace
{
constexpr int32_t kRemovedMark = -1000000;
constexpr int32_t kNone = -1;

struct VEC3
{
    double x, y, z;
};
VEC3 Sub(VEC3 a, VEC3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
VEC3 Cross(VEC3 a, VEC3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(VEC3 a, VEC3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Length(VEC3 a)
{
    return std::sqrt(Dot(a, a));
}
VEC3 Normalised(VEC3 a)
{
    double length = Length(a);
    return length > 0 ? VEC3{a.x / length, a.y / length, a.z / length} : a;
}

// The working record of one face (a triangle, or a quad after pairing).
struct RECORD
{
    uint32_t Face;        // source face
    uint32_t Corner[4];   // vertex numbers; a triangle uses 3
    int32_t Neighbour[4]; // record across edge k (corner k to k + 1), -1 when none
    int8_t Neighbour_Edge[4];
    int32_t Mark;
    uint8_t Quad;
    uint8_t Removed;
    int32_t Partner; // for a quad, the absorbed record
    int32_t Neighbour_Count;
};

// Channel 0 of each corner of a record, kept apart so that the walks read small records.
struct RECORD_UV
{
    float Uv[4][2];
};

struct GROUP
{
    uint32_t Begin; // records [Begin, End) of the group array
    uint32_t End;
    bool Force_Triangles;
};
} // namespace

struct STRIP_WORKSPACE::STATE
{
    // Arrays sized to the face count live on large pages; those whose every element a pass writes before any
    // is read are not cleared when they grow (SCRATCH_VECTOR), and each is sized afresh with Fresh_Size, so
    // that growing never copies the previous mesh's records.
    SCRATCH_VECTOR<RECORD> All;          // one per face, face order; records are named by their face
    SCRATCH_VECTOR<RECORD_UV> All_Uv;    // beside All
    SCRATCH_VECTOR<VEC3> Normals;        // per face
    LARGE_VECTOR<uint32_t> Vertex_Start; // per-vertex face lists (CSR)
    SCRATCH_VECTOR<uint32_t> Vertex_Faces;
    LARGE_VECTOR<int32_t> Candidate; // per face edge: the face it may link to
    LARGE_VECTOR<uint8_t> Side_Used; // per face edge: taken by a candidate pair
    LARGE_VECTOR<uint32_t> Fill;
    LARGE_VECTOR<uint32_t> Hash; // duplicate search: open addressing over face numbers + 1
    LARGE_VECTOR<int32_t> Group_Of;
    SCRATCH_VECTOR<uint32_t> Group_Faces; // the kept faces of every group, group by group, in face order
    std::vector<GROUP> Groups;
    std::vector<int32_t> Stack;
    SCRATCH_VECTOR<int32_t> Start_Order;
    SCRATCH_VECTOR<uint8_t> Start_Key;   // per group member: its neighbour count
    std::vector<int32_t> List_A, List_B; // scratch strips (record numbers, -1 after a quad)
    std::vector<std::pair<int32_t, int32_t>> Cover, Best_Cover;
    std::vector<int32_t> Strip_Records; // final strips of a group, back to back
    std::vector<uint32_t> Strip_Begin;
    std::vector<uint32_t> Order;
    std::vector<uint32_t> Bucket;
    // The full search (indexed by position in Start_Order): each start's place in the order, the starts whose
    // exits lead to it (CSR), its key version and dirty flag, the heap of keyed starts.
    LARGE_VECTOR<uint32_t> Position_Of; // per record: its position in Start_Order
    std::vector<uint32_t> Feeder_Start, Feeders;
    std::vector<uint32_t> Version;
    std::vector<uint8_t> Dirty_Flag;
    std::vector<uint32_t> Dirty;
    struct KEYED
    {
        int32_t Key;
        uint32_t Position;
        uint32_t Version;
    };
    std::vector<KEYED> Heap;
    std::vector<std::pair<uint32_t, int32_t>> Evaluated;
    STRIP_OUTPUT Built;                // a group's strips in the order they were built
    std::vector<uint32_t> Built_Begin; // per built strip: its first output strip in Built
};

STRIP_WORKSPACE::STRIP_WORKSPACE() : State(new STATE()) {}
STRIP_WORKSPACE::~STRIP_WORKSPACE()
{
    delete State;
}

void STRIP_OUTPUT::Clear()
{
    Groups.clear();
    Strips.clear();
    Entries.clear();
    Faces.clear();
    Removed_Faces = 0;
    Error_Face = 0;
}

// The remainder w of d is the smaller of its two representatives in (-1, 1) (the negative one on a tie at one
// half), and the shift d - w: that is d rounded half up.
double Whole_Shift(double d)
{
    return std::floor(d + 0.5);
}

namespace
{
using STATE = STRIP_WORKSPACE::STATE;

class STRIPPER
{
public:
    STRIPPER(const STRIP_SOURCE& source, const STRIP_SETTINGS& settings, STATE& state, STRIP_OUTPUT& output)
        : m_Source(source), m_Settings(settings), m_State(state), m_Output(output)
    {
    }
    int Run();

private:
    int Check();
    VEC3 Position(uint32_t vertex) const
    {
        if (m_Source.Positions == nullptr)
            return {0, 0, 0};
        const float* p = m_Source.Positions + size_t(vertex) * m_Source.Position_Stride;
        return {p[0], p[1], p[2]};
    }
    void Load();
    void Link_Adjacency();
    bool Linkable(uint32_t t, uint32_t u, uint32_t v, uint32_t w) const;
    bool Linkable_Corners(uint32_t t, uint32_t u, int tv, int tw, int uv, int uw) const;
    void Make_Symmetric();
    void Remove(SCRATCH_VECTOR<RECORD>& records, uint32_t index);
    void Clean();
    void Build_Groups();
    void Pair_Quads(const GROUP& group);
    bool Walk(const GROUP& group, std::vector<int32_t>& list, int32_t mark, int32_t start, int edge, int32_t limit,
              int32_t& length);
    int32_t Best_Strip(const GROUP& group, std::vector<int32_t>& list, std::vector<int32_t>& trial, int32_t mark,
                       int32_t start, int32_t limit);
    void Unmark(const GROUP& group, const std::vector<int32_t>& list);
    void Cover(const GROUP& group);
    struct START_VALUE
    {
        int32_t Length; // what Best_Strip gives the start now
        int32_t Bound;  // a bound of what it gives after more strips are taken, until an exit's first record is
    };
    START_VALUE Evaluate_Start(const GROUP& group, int32_t start, int32_t limit);
    void Prepare_Full_Search(const GROUP& group);
    void Full_Search_Cover(const GROUP& group, int32_t limit, std::vector<std::pair<int32_t, int32_t>>& cover);
    void Split_Quads(const GROUP& group, int32_t* strip, size_t count);
    void Emit(const GROUP& group);
    void Emit_Strip(const GROUP& group, const int32_t* strip, size_t count, STRIP_OUTPUT& out);
    RECORD& At(const GROUP&, int32_t record) { return m_State.All[uint32_t(record)]; }
    RECORD_UV& Uv(const GROUP&, int32_t record) { return m_State.All_Uv[uint32_t(record)]; }
    const uint32_t* Members_Begin(const GROUP& group) const { return m_State.Group_Faces.data() + group.Begin; }
    const uint32_t* Members_End(const GROUP& group) const { return m_State.Group_Faces.data() + group.End; }

    const STRIP_SOURCE& m_Source;
    const STRIP_SETTINGS& m_Settings;
    bool m_Plain_Links = false; // every link written once: they are symmetric as written
    STATE& m_State;
    STRIP_OUTPUT& m_Output;
};

int STRIPPER::Check()
{
    const STRIP_SOURCE& s = m_Source;
    if ((s.Face_Count > 0 && s.Indices == nullptr) || s.Channel_Count < 0 || s.Channel_Count > 15 ||
        (s.Channel_Count > 0 && s.Channels == nullptr) || s.Face_Count > 0x3fffffff ||
        (s.Positions != nullptr && s.Position_Stride < 3))
        return STRIP_BAD_ARGUMENT;
    for (int c = 0; c < s.Channel_Count; ++c)
        if (s.Face_Count > 0 &&
            (s.Channels[c].Corner_Index == nullptr || (s.Channels[c].Uv == nullptr && s.Channels[c].Count > 0)))
            return STRIP_BAD_ARGUMENT;
    for (size_t f = 0; f < s.Face_Count; ++f)
    {
        bool bad = false;
        for (int k = 0; k < 3; ++k)
        {
            bad |= s.Indices[3 * f + k] >= s.Vertex_Count;
            for (int c = 0; c < s.Channel_Count; ++c)
                bad |= s.Channels[c].Corner_Index[3 * f + k] >= s.Channels[c].Count;
        }
        if (bad)
        {
            m_Output.Error_Face = f;
            return STRIP_BAD_INDEX;
        }
    }
    return STRIP_OK;
}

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

// Pairs each triangle with the neighbour that forms the most square convex coplanar quad with a consistent
// texture mapping.
void STRIPPER::Pair_Quads(const GROUP& group)
{
    const double threshold = m_Settings.Threshold;
    const bool textured = m_Source.Channel_Count > 0;
    for (const uint32_t* member = Members_Begin(group); member != Members_End(group); ++member)
    {
        const int32_t ti = int32_t(*member);
        RECORD& t = At(group, ti);
        RECORD_UV& tu = Uv(group, ti);
        if (t.Quad || t.Removed)
            continue;
        // A triangle's corners are still its face's: its unit normal is the one worked out on loading.
        const VEC3 c0 = Position(t.Corner[0]);
        const VEC3 normal = m_State.Normals[uint32_t(ti)];
        VEC3 normal_raw{0, 0, 0};
        bool have_raw = false;
        // The pairing kept is the squarest of those that pass every test (the lowest edge among equals). How
        // square a pairing is depends on the triangle's corners alone, so the neighbours that are coplanar are
        // put in that order and the first to pass the remaining tests is the one kept.
        double square[3] = {2.0, 2.0, 2.0};
        for (int e = 0; e < 3; ++e)
        {
            int32_t ni = t.Neighbour[e];
            if (ni == kNone)
                continue;
            const RECORD& n = At(group, ni);
            if (n.Quad || n.Removed)
                continue;
            const int ne = t.Neighbour_Edge[e];
            const int k0 = (e + 2) % 3, k1 = e, k3 = (e + 1) % 3, n2 = (ne + 2) % 3;
            // A quad has four different corners (two faces over the same three vertices never pair).
            if (n.Corner[n2] == t.Corner[0] || n.Corner[n2] == t.Corner[1] || n.Corner[n2] == t.Corner[2])
                continue;
            const VEC3 np[3] = {Position(n.Corner[0]), Position(n.Corner[1]), Position(n.Corner[2])};
            // Each corner of the neighbour lies within the threshold of the plane, scaled by the length of the edge
            // leaving it; the corner away from the shared edge is the one likely to fail, so it is tried first.
            bool coplanar = true;
            for (int j = 0; j < 3 && coplanar; ++j)
            {
                const int k = (n2 + j) % 3;
                coplanar = std::fabs(Dot(Sub(np[k], c0), normal)) < threshold * Length(Sub(np[(k + 1) % 3], np[k]));
            }
            if (!coplanar)
                continue;
            const VEC3 p0 = Position(t.Corner[k0]);
            const double q = std::fabs(
                Dot(Normalised(Sub(Position(t.Corner[k1]), p0)), Normalised(Sub(Position(t.Corner[k3]), p0))));
            if (q < 2.0) // not a number never wins
                square[e] = q;
        }
        int best_edge = -1;
        double best_offset[2] = {0, 0};
        for (;;)
        {
            int e = -1;
            for (int k = 0; k < 3; ++k)
                if (square[k] < 2.0 && (e < 0 || square[k] < square[e]))
                    e = k;
            if (e < 0)
                break;
            square[e] = 2.0;
            const int32_t ni = t.Neighbour[e];
            const RECORD& n = At(group, ni);
            const RECORD_UV& nu = Uv(group, ni);
            const int ne = t.Neighbour_Edge[e];
            const int k0 = (e + 2) % 3, k1 = e, k3 = (e + 1) % 3, n2 = (ne + 2) % 3;
            if (!have_raw)
            {
                normal_raw = Cross(Sub(Position(t.Corner[1]), c0), Sub(Position(t.Corner[2]), c0));
                have_raw = true;
            }
            const VEC3 p[4] = {Position(t.Corner[k0]), Position(t.Corner[k1]), Position(n.Corner[n2]),
                               Position(t.Corner[k3])};
            bool convex = true;
            for (int i = 0; i < 4 && convex; ++i)
            {
                VEC3 turn = Cross(Sub(p[(i + 1) % 4], p[i]), Sub(p[(i + 2) % 4], p[(i + 1) % 4]));
                convex = Dot(turn, normal_raw) >= 0.0;
            }
            if (!convex)
                continue;
            // n's corner holding P1 is the end of the shared edge in n: corner (ne + 1) mod 3.
            const double offset[2] = {double(tu.Uv[k1][0]) - nu.Uv[(ne + 1) % 3][0],
                                      double(tu.Uv[k1][1]) - nu.Uv[(ne + 1) % 3][1]};
            if (textured)
            {
                const VEC3 a = Sub(p[1], p[0]), b = Sub(p[3], p[0]), d = Sub(p[2], p[0]);
                auto ratio = [](double num, double den) { return den != 0.0 ? num / den : 0.0; };
                const double alpha = ratio(Dot(d, a), Dot(a, a)), beta = ratio(Dot(d, b), Dot(b, b));
                const double ta[2] = {double(tu.Uv[k1][0]) - tu.Uv[k0][0], double(tu.Uv[k1][1]) - tu.Uv[k0][1]};
                const double tb[2] = {double(tu.Uv[k3][0]) - tu.Uv[k0][0], double(tu.Uv[k3][1]) - tu.Uv[k0][1]};
                const double td[2] = {double(nu.Uv[n2][0]) + offset[0] - tu.Uv[k0][0],
                                      double(nu.Uv[n2][1]) + offset[1] - tu.Uv[k0][1]};
                const double alpha_uv = ratio(td[0] * ta[0] + td[1] * ta[1], ta[0] * ta[0] + ta[1] * ta[1]);
                const double beta_uv = ratio(td[0] * tb[0] + td[1] * tb[1], tb[0] * tb[0] + tb[1] * tb[1]);
                auto close = [&](double x, double y) {
                    return std::fabs(x - y) / std::max({std::fabs(x), std::fabs(y), 0.1}) < threshold;
                };
                if (!close(alpha, alpha_uv) || !close(beta, beta_uv))
                    continue;
            }
            best_edge = e;
            best_offset[0] = offset[0];
            best_offset[1] = offset[1];
            break;
        }
        if (best_edge < 0)
            continue;
        const int e = best_edge;
        const int32_t ni = t.Neighbour[e];
        RECORD& n = At(group, ni);
        RECORD_UV& nu = Uv(group, ni);
        const int ne = t.Neighbour_Edge[e];
        for (int k = 0; k < 3; ++k)
        {
            nu.Uv[k][0] = float(nu.Uv[k][0] + best_offset[0]);
            nu.Uv[k][1] = float(nu.Uv[k][1] + best_offset[1]);
        }
        // Corners after e move up one place with their coordinates and links; corner e + 1 takes P2.
        for (int k = 2; k > e; --k)
        {
            t.Corner[k + 1] = t.Corner[k];
            tu.Uv[k + 1][0] = tu.Uv[k][0];
            tu.Uv[k + 1][1] = tu.Uv[k][1];
            t.Neighbour[k + 1] = t.Neighbour[k];
            t.Neighbour_Edge[k + 1] = t.Neighbour_Edge[k];
            if (t.Neighbour[k + 1] != kNone)
                At(group, t.Neighbour[k + 1]).Neighbour_Edge[uint32_t(t.Neighbour_Edge[k + 1])] = int8_t(k + 1);
        }
        const int n2 = (ne + 2) % 3;
        t.Corner[e + 1] = n.Corner[n2];
        tu.Uv[e + 1][0] = nu.Uv[n2][0];
        tu.Uv[e + 1][1] = nu.Uv[n2][1];
        // Edge e (P1 -> P2) takes n's neighbour across P1 -> P2 (n's edge ne + 1), edge e + 1 the one across
        // P2 -> P3 (n's edge ne + 2).
        const int from_edges[2] = {(ne + 1) % 3, (ne + 2) % 3};
        for (int j = 0; j < 2; ++j)
        {
            const int te = e + j;
            const int32_t across = n.Neighbour[from_edges[j]];
            const int across_edge = n.Neighbour_Edge[from_edges[j]];
            t.Neighbour[te] = across;
            t.Neighbour_Edge[te] = int8_t(across == kNone ? -1 : across_edge);
            if (across != kNone)
            {
                RECORD& a = At(group, across);
                a.Neighbour[across_edge] = ti;
                a.Neighbour_Edge[across_edge] = int8_t(te);
            }
        }
        t.Neighbour_Count = 0;
        for (int k = 0; k < 4; ++k)
            t.Neighbour_Count += t.Neighbour[k] != kNone ? 1 : 0;
        t.Quad = 1;
        t.Partner = ni;
        n.Removed = 1;
    }
}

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
        int next;
        if (rn.Quad)
        {
            list.push_back(kNone);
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
        Full_Search_Cover(group, limit, cover);
        for (int32_t m = 0; m < count; ++m)
            if (At(group, int32_t(members[m])).Mark > 0)
                At(group, int32_t(members[m])).Mark = 0;
        if (cover.size() < best_count)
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

// Cuts every quad of the strip into two triangles along the diagonal the strip crosses it by.
void STRIPPER::Split_Quads(const GROUP& group, int32_t* strip, size_t count)
{
    if (count == 0)
        return;
    RECORD& f = At(group, strip[0]);
    int c = 0;
    if (!f.Quad && count > 1)
    {
        c = 1;
        for (int e = 0; e < 3; ++e)
            if (f.Neighbour[e] == strip[1])
                c = (e + 2) % 3;
    }
    else if (f.Quad && count > 2)
    {
        for (int e = 0; e < 4; ++e)
            if (f.Neighbour[e] == strip[2])
                c = (e + 2) % 4;
    }
    int turn = 1;
    for (size_t i = 0; i < count; ++i)
    {
        if (strip[i] == kNone)
            continue;
        const int32_t xi = strip[i];
        RECORD& x = At(group, xi);
        if (!x.Quad)
        {
            c = x.Neighbour_Edge[(c + turn + 3) % 3];
            if (c < 0)
                c = 0;
            turn = -turn;
            continue;
        }
        const int32_t pi = x.Partner;
        RECORD& p = At(group, pi);
        RECORD old = x;
        const RECORD_UV old_uv = Uv(group, xi);
        int p_corners[3], x_corners[3];
        if (turn < 0)
        {
            p_corners[0] = c;
            p_corners[1] = (c + 2) % 4;
            p_corners[2] = (c + 3) % 4;
            const int drop = (c + 3) % 4;
            for (int k = 0, j = 0; k < 4; ++k)
                if (k != drop)
                    x_corners[j++] = k;
        }
        else
        {
            p_corners[0] = (c + 3) % 4;
            p_corners[1] = (c + 1) % 4;
            p_corners[2] = (c + 2) % 4;
            const int drop = (c + 2) % 4;
            for (int k = 0, j = 0; k < 4; ++k)
                if (k != drop)
                    x_corners[j++] = k;
        }
        // Gives a triangle the quad corners listed; an edge that is a quad side keeps that side's link, the other
        // one is the cut and links to the other half.
        auto build = [&](RECORD& r, int32_t self, const int corners[3], int32_t other)
        {
            for (int k = 0; k < 3; ++k)
            {
                r.Corner[k] = old.Corner[corners[k]];
                Uv(group, self).Uv[k][0] = old_uv.Uv[corners[k]][0];
                Uv(group, self).Uv[k][1] = old_uv.Uv[corners[k]][1];
            }
            r.Corner[3] = 0;
            int cut = -1;
            for (int k = 0; k < 3; ++k)
            {
                const int from = corners[k], to = corners[(k + 1) % 3];
                if ((from + 1) % 4 == to)
                {
                    r.Neighbour[k] = old.Neighbour[from];
                    r.Neighbour_Edge[k] = old.Neighbour_Edge[from];
                    if (r.Neighbour[k] != kNone)
                    {
                        RECORD& across = At(group, r.Neighbour[k]);
                        across.Neighbour[uint32_t(r.Neighbour_Edge[k])] = self;
                        across.Neighbour_Edge[uint32_t(r.Neighbour_Edge[k])] = int8_t(k);
                    }
                }
                else
                {
                    cut = k;
                    r.Neighbour[k] = other;
                }
            }
            r.Neighbour[3] = kNone;
            r.Neighbour_Edge[3] = -1;
            return cut;
        };
        const int x_cut = build(x, xi, x_corners, pi);
        const int p_cut = build(p, pi, p_corners, xi);
        x.Neighbour_Edge[x_cut] = int8_t(p_cut);
        p.Neighbour_Edge[p_cut] = int8_t(x_cut);
        x.Quad = 0;
        p.Quad = 0;
        p.Removed = 0;
        p.Mark = x.Mark;
        if (i + 1 < count && strip[i + 1] == kNone)
            strip[i + 1] = pi;
        c = p_cut;
        turn = -turn;
    }
}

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
        // a strip is (j, j + 1, j + 2) for even j and (j + 1, j, j + 2) for odd j.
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
    size_t strip_at = m_Output.Strips.size(), entry_at = m_Output.Entries.size(), face_at = m_Output.Faces.size();
    m_Output.Strips.resize(strip_at + built.Strips.size());
    m_Output.Entries.resize(entry_at + built.Entries.size());
    m_Output.Faces.resize(face_at + built.Faces.size());
    for (uint32_t s : order)
        for (uint32_t j = built_begin[s]; j < built_begin[s + 1]; ++j)
        {
            const STRIP_RANGE& from = built.Strips[j];
            m_Output.Strips[strip_at++] = {uint32_t(entry_at), from.Entry_Count, uint32_t(face_at)};
            std::memcpy(&m_Output.Entries[entry_at], &built.Entries[from.First_Entry],
                        from.Entry_Count * sizeof(STRIP_ENTRY));
            std::memcpy(&m_Output.Faces[face_at], &built.Faces[from.First_Face],
                        (from.Entry_Count - 2) * sizeof(uint32_t));
            entry_at += from.Entry_Count;
            face_at += from.Entry_Count - 2;
        }
    range.Strip_Count = uint32_t(m_Output.Strips.size()) - range.First_Strip;
    m_Output.Groups.push_back(range);
}

int STRIPPER::Run()
{
    m_Output.Clear();
    int result = Check();
    if (result != STRIP_OK)
        return result;
    Load();
    Link_Adjacency();
    if (!m_Plain_Links)
        Make_Symmetric();
    Clean();
    for (const RECORD& r : m_State.All)
        m_Output.Removed_Faces += r.Removed;
    Build_Groups();
    for (const GROUP& group : m_State.Groups)
    {
        if (!m_Settings.No_Edge_Flip)
            Pair_Quads(group);
        Cover(group);
        Emit(group);
    }
    return STRIP_OK;
}
} // namespace

int Stripify(const STRIP_SOURCE& source, const STRIP_SETTINGS& settings, STRIP_WORKSPACE& workspace,
             STRIP_OUTPUT& output)
{
    if (workspace.State == nullptr)
        return STRIP_NO_MEMORY;
    try
    {
        STRIPPER stripper(source, settings, *workspace.State, output);
        return stripper.Run();
    }
    catch (const std::bad_alloc&)
    {
        output.Clear();
        return STRIP_NO_MEMORY;
    }
}
} // namespace zpx_geometry
