// What the parts of the strip function share (Stripify.cpp, Stripify_Adjacency.cpp, Stripify_Quads.cpp,
// Stripify_Cover.cpp, Stripify_FullSearch.cpp, Stripify_Output.cpp): the working records, the workspace's
// state and the stripper that runs the steps over them. Not for use outside them.
#pragma once

#include "geometry/LargeArray.h"
#include "geometry/Stripify.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace zpx_geometry::strip_parts
{
constexpr int32_t kRemovedMark = -1000000;
constexpr int32_t kNone = -1;

struct VEC3
{
    double x, y, z;
};
inline VEC3 Sub(VEC3 a, VEC3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline VEC3 Cross(VEC3 a, VEC3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Dot(VEC3 a, VEC3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double Length(VEC3 a)
{
    return std::sqrt(Dot(a, a));
}
/// The edge a strip leaves a record by when it came in by edge k: a quad's opposite edge; a triangle's next edge
/// on the side the strip turns to (turn +1 or -1, alternating from triangle to triangle).
inline int Exit_Edge(bool quad, int k, int turn)
{
    return quad ? (k + 2) % 4 : (k + turn + 3) % 3;
}
inline VEC3 Normalised(VEC3 a)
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
    uint16_t Stamp;  // the last measuring walk of the full search that passed it (in what was padding)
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
} // namespace zpx_geometry::strip_parts

namespace zpx_geometry
{
struct STRIP_WORKSPACE::STATE
{
    // Arrays sized to the face count live on large pages; those whose every element a pass writes before any
    // is read are not cleared when they grow (SCRATCH_VECTOR), and each is sized afresh with Fresh_Size, so
    // that growing never copies the previous mesh's records.
    SCRATCH_VECTOR<strip_parts::RECORD> All;       // one per face, face order; records are named by their face
    SCRATCH_VECTOR<strip_parts::RECORD_UV> All_Uv; // beside All
    SCRATCH_VECTOR<strip_parts::VEC3> Normals;     // per face
    LARGE_VECTOR<uint32_t> Vertex_Start;           // per-vertex face lists (CSR)
    SCRATCH_VECTOR<uint32_t> Vertex_Faces;
    LARGE_VECTOR<int32_t> Candidate; // per face edge: the face it may link to
    LARGE_VECTOR<uint8_t> Side_Used; // per face edge: taken by a candidate pair
    LARGE_VECTOR<uint32_t> Fill;
    LARGE_VECTOR<uint32_t> Hash; // duplicate search: open addressing over face numbers + 1
    LARGE_VECTOR<int32_t> Group_Of;
    SCRATCH_VECTOR<uint32_t> Group_Faces; // the kept faces of every group, group by group, in face order
    std::vector<strip_parts::GROUP> Groups;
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
    // exits lead to it (CSR), its longest exit with no strip taken, and per cover: its key version, its lasting
    // bound and whether its key holds only until it loses an exit, the count of free starts per lasting bound,
    // the queue of keyed starts.
    LARGE_VECTOR<uint32_t> Position_Of; // per record: its position in Start_Order
    std::vector<uint32_t> Feeder_Start, Feeders;
    std::vector<int32_t> Untaken_Longest;
    std::vector<uint32_t> Version;
    std::vector<int32_t> Lasting;
    std::vector<uint8_t> Short_Lived;
    std::vector<uint32_t> Lasting_Count;
    struct SLOT
    {
        uint32_t Position;
        uint32_t Version;
    };
    std::vector<std::vector<SLOT>> Buckets; // per key: a heap of keyed starts, earliest first
    uint16_t Stamp = 0;                     // the last stamp given to a measuring walk
    std::vector<std::pair<uint32_t, int32_t>> Evaluated;
    // The walk states of the full search: a state is a record with the edge a walk entered it through and the turn
    // it takes next (per start position: 8 slots, edge * 2 + turn is +1). A walk moves from state to state, and no
    // state is reached from two, so the states fall into separate chains (and loops, laid out twice). A measuring
    // walk is then a stretch of its chain: it ends at the first taken record (a bit per place, set as strips are
    // taken), at the first record met again (known per place beforehand), at the chain's end or at the limit.
    bool Plain_Walks = false;          // step the measuring walks record by record instead (for checks)
    bool Chains_Ready = false;         // the chains below describe the group being searched
    std::vector<uint32_t> State_Place; // per state: its place, or ~0 when the state does not exist
    std::vector<uint32_t> State_Twin;  // per state of a loop: its place in the loop's second copy, else ~0
    struct PLACE
    {
        uint32_t Weight; // the length of all places before it (one more place at the end holds the total)
        uint32_t Repeat; // the first later place whose record a walk from it has met already (or its chain's end)
    };
    std::vector<PLACE> Places;
    std::vector<uint32_t> Place_End;   // per place: the end of its chain
    std::vector<uint64_t> Place_Taken; // per place: its record is taken by a strip of the current cover
    std::vector<uint32_t> State_Next;  // scratch of the chain layout
    std::vector<uint32_t> Place_State; // scratch of the chain layout
    std::vector<uint32_t> Record_Seen; // scratch of the chain layout (per start position)
    STRIP_OUTPUT Built;                // a group's strips in the order they were built
    std::vector<uint32_t> Built_Begin; // per built strip: its first output strip in Built
};
} // namespace zpx_geometry

namespace zpx_geometry::strip_parts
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
        int32_t Length;  // what Best_Strip gives the start now
        int32_t Bound;   // a bound of what it gives after more strips are taken, until an exit's first record is taken
        int32_t Lasting; // a bound of what it gives after any more strips are taken (its longest exit)
    };
    bool Measure(const GROUP& group, int32_t start, int edge, int32_t limit, int32_t& length, int32_t& second);
    bool Measure_On_Chain(const GROUP& group, int32_t start, int edge, int32_t limit, int32_t& length, int32_t& second);
    START_VALUE Evaluate_Start(const GROUP& group, int32_t start, int32_t limit);
    bool Build_Chains(const GROUP& group);
    void Take_On_Chains(uint32_t position);
    void Prepare_Full_Search(const GROUP& group);
    bool Full_Search_Cover(const GROUP& group, int32_t limit, size_t best_count,
                           std::vector<std::pair<int32_t, int32_t>>& cover);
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
} // namespace zpx_geometry::strip_parts
