// PROGRESSIVE_MODEL: the progressive mesh builder's working model and its three stages.
//
// 1. Intake (Read_Geometry): an editable geometry's vertices, faces and edges with full adjacency, welded
//    texture coordinates and border marks. A skinned primitive ('SKIM') is read through its draw commands;
//    each vertex of a bone's range follows that bone (weight 1) and is moved into world space by the bone
//    node's world matrix (Bone_Matrices). A face whose winding disagrees with its neighbour's over an edge,
//    or a third face on an edge, gets its own copies of that side's two vertices.
// 2. Simplification (Simplify): the cheapest legal edge collapse, again and again, until none is left. The
//    cost is a quadric error (face planes weighted by size, border planes along open edges) plus a colour
//    term. Each collapse leaves one ZPX_PROGRESSIVE_SPLIT in the history with the visual error measured
//    after it (the mean distance of the source vertices to the simplified surface). The cheapest edge is
//    found through a priority queue holding each collapsible edge once (ties go to the lower edge number);
//    after a collapse only the edges it touched are costed again.
// 3. Output (Write_Progressive): the remaining mesh and the history, reversed and renumbered so that each
//    split only appends vertex, face and texture numbers, as a new 'PRGM' (or 'PSKM' for skins).
//
// Vertex, face and edge numbers never change once given; removal only clears the alive flag.
#pragma once

#include "geometry/LargeArray.h"
#include "zpx/material.h"
#include "zpx/progressive.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

class ZPX_KERNEL;

namespace progressive
{
constexpr float kForbidden = 1e20f;
constexpr int kMaxTextureGroups = 1024;

// What the collapse loop reads of a vertex comes first: its position and two lists fill the first cache line
// of the record (the records are aligned to lines), and the loop reads the flags from a small copy beside the
// round's answers (PROGRESSIVE_MODEL::VERTEX_ROUND), so that a vertex the loop meets costs it one line of the
// record instead of two or three. The colours and bones come after.
struct alignas(64) VERTEX
{
    ZPX_VECTOR Position{0, 0, 0, 1};
    std::vector<int32_t> Edges;
    std::vector<int32_t> Faces;
    bool Alive = true;
    bool Border = false;
    bool Frozen = false;
    int32_t Source = -1;
    ZPX_VECTOR Normal{0, 0, 0, 1};
    float Color[4] = {0, 0, 0, 0};
    float Second[4] = {0, 0, 0, 0};
    int32_t Bone[2] = {-1, -1};
    float Weight[2] = {0, 0};
};

struct QUADRIC
{
    double A[3][3] = {};
    double B[3] = {};
    double C = 0;
    void Add(const QUADRIC& other)
    {
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                A[i][j] += other.A[i][j];
            B[i] += other.B[i];
        }
        C += other.C;
    }
    /// Adds the plane quadric w · (n·x + d)² made as a stored one would be (the same products, so the same bits).
    void Add_Plane(const double n[3], double d, double w)
    {
        for (int i = 0; i < 3; ++i)
        {
            const double wn = w * n[i];
            for (int j = 0; j < 3; ++j)
                A[i][j] += wn * n[j];
            B[i] += w * d * n[i];
        }
        C += w * d * d;
    }
};

// The fields the simplification walks come first (64 bytes in all).
struct FACE
{
    int32_t Vertex[3] = {-1, -1, -1};
    int32_t Neighbour[3] = {-1, -1, -1};
    int32_t Edge[3] = {-1, -1, -1};
    bool Alive = true;
    bool Dirty = true;
    int32_t Index = 0;
    int32_t Uv[1][3] = {};            // texture entries of the first channel (the only one welded and written)
    ZPX_MATERIAL* Material = nullptr; // not held
};

// Small on purpose (the collapse loop reads many edges). Where its collapse puts the new vertex is set with
// its cost, in the record the costing touches anyway (an edge never costed collapses to the origin).
struct EDGE
{
    int32_t Vertex[2] = {-1, -1};
    int32_t Face[2] = {-1, -1};
    float Cost = kForbidden;
    bool Alive = true;
    bool Dirty = true;
    float Target[3] = {0, 0, 0};
};

/// An edge's two ends while it is alive, both -1 once it is gone: eight bytes an edge, so that the search for a
/// second edge between the same two vertices around each costed edge reads a small array (the edge records are
/// four times as large and, for the edges the collapses make, lie in the order of the collapses).
struct EDGE_ENDS
{
    int32_t Vertex[2] = {-1, -1};
};

/// The colours of the vertex an edge's collapse makes (its position is kept apart: only coloured meshes need
/// these).
struct EDGE_COLOR
{
    float Color[4] = {0, 0, 0, 0};
    float Second[4] = {0, 0, 0, 0};
};

/// A face's plane and weight (its size), from which its quadric w · (n·x + d)² is made when summed, beside copies
/// of the face's corners and neighbours: one cache line holds all that the costing and the collapse checks read of
/// a face, so that the faces around an edge cost one line each (the face record and a separate plane cost two or
/// three once the mesh outgrows the caches). The copies follow every change of the face record's corners and
/// neighbours while the model simplifies.
struct alignas(64) FACE_PLANE
{
    double Normal[3] = {0, 0, 0};
    double Distance = 0;
    double Weight = 0;
    int32_t Vertex[3] = {-1, -1, -1};
    int32_t Neighbour[3] = {-1, -1, -1};
};
static_assert(sizeof(FACE_PLANE) == 64, "a face's plane and links fill one cache line");

/// A face's plane, its three side planes (positive outside the triangle) and its corners.
struct TRIANGLE
{
    ZPX_VECTOR Normal{0, 0, 0, 0};
    float Distance = 0;
    ZPX_VECTOR Side_Normal[3] = {};
    float Side_Distance[3] = {0, 0, 0};
    ZPX_VECTOR Corner[3] = {};
    bool Degenerate = true;
};
TRIANGLE Make_Triangle(const ZPX_VECTOR& p0, const ZPX_VECTOR& p1, const ZPX_VECTOR& p2);
/// Distance from p to the triangle (to its plane inside it, else to the nearest side crossed).
float Triangle_Distance(const TRIANGLE& t, const ZPX_VECTOR& p);

/// Byte of a colour channel read in as byte / 255.9: an unchanged channel comes back as the same byte.
uint32_t Color_Byte(float channel);
} // namespace progressive

class PROGRESSIVE_MODEL
{
public:
    PROGRESSIVE_MODEL();
    ~PROGRESSIVE_MODEL();
    PROGRESSIVE_MODEL(const PROGRESSIVE_MODEL&) = delete;
    PROGRESSIVE_MODEL& operator=(const PROGRESSIVE_MODEL&) = delete;

    // Settings.
    float Color_Influence = 1.0f;
    float Uv_Threshold = 0.005f;
    /// Called with the progress (0..1) after each choice of an edge. Its result is not read: a simplification
    /// once begun runs to its end, a cancelled job's too.
    std::function<void(float)> Progress;
    /// Receives each error line (node name first when known).
    std::function<void(const char*)> Report;
    /// Receives the text of a fault of the model's own limits (the texture welding's group limit) for the
    /// processor's internal-error report; the error line goes to Report too.
    std::function<void(const char*)> Internal_Error;
    /// Simplify stops once no more than this many faces are alive (0: runs until no collapse is legal).
    int Target_Faces = 0;
    /// Whether each collapse measures its visual error (off only for benchmarks of the collapse loop alone).
    bool Measure_Error = true;
    /// Name used in error lines.
    const char* Node_Name = nullptr;
    /// When set, error lines meant for the library's diagnostics are kept here instead, for a caller that
    /// runs the model on another thread and hands them on in its own order.
    std::vector<std::string>* Deferred_Diagnostics = nullptr;
    /// World matrices of the skin node's bone nodes, in bone order (read by the intake of a skinned
    /// primitive: one per bone record).
    std::vector<ZPX_MATRIX> Bone_Matrices;

    /// Intake of an editable geometry ('CXGM') or a skinned primitive ('SKIM'). 0; 8 neither; 5 a face naming
    /// a vertex or texture entry outside the arrays, or a skin whose draw commands, bone ranges or bone
    /// matrices do not fit (logged).
    [[nodiscard]] int Read_Geometry(ZPX_GEOMETRY* geometry);
    /// Freezes every vertex for which inside(position) is true.
    void Freeze(const std::function<bool(const ZPX_VECTOR&)>& inside);
    /// Collapses edges until none is legal. 0, or 5 when a collapse cannot be numbered (more than 65535
    /// vertices). Texture groups around one vertex past the limit stop only that collapse's welding (reported).
    [[nodiscard]] int Simplify();
    /// The progressive geometry of the current model (unheld), or null with *code set: 5 when the faces use
    /// more than one material, more than 65535 vertices, faces or texture entries, or no face is left; 10 when
    /// memory runs out; 4 when the kernel cannot make 'PRGM'.
    ZPX_PROGRESSIVE_GEOM* Write_Progressive(ZPX_KERNEL* kernel, int* code);
    /// Frees what only the simplification needs (costs, quadrics, the face grid, the visual error's records),
    /// keeping what Write_Progressive reads: for a caller that keeps many simplified models before writing
    /// them, so that the thread's next model reuses that memory. Simplify must not run again afterwards.
    void Release_Simplify_Memory();

    // The working model (read by tests and the processor).
    int Alive_Face_Count() const { return m_Alive_Faces; }
    int Texture_Channel_Count() const { return m_Channels; }
    bool Is_Skin() const { return m_Skin; }
    const zpx_geometry::LARGE_VECTOR<progressive::VERTEX>& Vertices() const { return m_Vertices; }
    const zpx_geometry::LARGE_VECTOR<progressive::FACE>& Faces() const { return m_Faces; }
    const zpx_geometry::LARGE_VECTOR<progressive::EDGE>& Edges() const { return m_Edges; }
    const std::vector<ZPX_UV>& Uvs() const { return m_Uvs; }
    const std::vector<ZPX_PROGRESSIVE_SPLIT*>& History() const { return m_History; }
    /// Whether the edge may collapse now.
    bool Can_Collapse(int edge) const;
    /// Sets the edge's target and cost.
    void Compute_Cost(int edge);
    /// One collapse (public for tests). 0, or 5 when the new vertex cannot be numbered or the simplification
    /// was closed.
    [[nodiscard]] int Collapse(int edge);

private:
    void Clear();
    int Read_Skin(ZPX_GEOMETRY* geometry);
    /// Bone records and weight list of a progressive skin: one weight per working vertex, sorted by bone.
    int Write_Skin_Bones(ZPX_PROGRESSIVE_GEOM* out, const std::vector<int32_t>& vertex_order);
    /// The edge joining two vertices (either direction) during the intake, or -1.
    int Find_Edge(int a, int b) const;
    static int Corner_Of(const progressive::FACE& face, int vertex);
    static int Corner_Of(const progressive::FACE_PLANE& face, int vertex);
    int Build_Faces(ZPX_VERTEX_DATA* data, ZPX_FACE* faces, int count);
    void Link_Topology();
    void Refresh_Faces();
    void Update_Costs();
    void Mark_Face_Dirty(int face);
    void Mark_Edge_Dirty(int edge);
    void Set_Cost(int edge, float cost);
    void Size_Edge_Colors(size_t count);
    progressive::QUADRIC Face_Quadric(int face) const;
    progressive::QUADRIC Border_Quadric(int edge) const;
    bool Is_One_Fan(int vertex) const;
    bool One_Fan(int vertex) const;
    void Measure_Visual_Error();
    /// The nearest alive face of a point as a scan of every alive face in index order would find it (smallest
    /// distance, the lower face number on a tie), searched through the face grid.
    std::pair<int, float> Nearest_Face(const ZPX_VECTOR& point) const;
    void Grid_Insert(int face);
    void Grid_Remove(int face);
    void Merge_Vertices(int edge, ZPX_PROGRESSIVE_SPLIT& split);
    void Remove_Faces(int edge, ZPX_PROGRESSIVE_SPLIT& split, int neighbours[4]);
    int Rewire(int edge, ZPX_PROGRESSIVE_SPLIT& split, const int neighbours[4]);
    int Weld_Uvs(ZPX_PROGRESSIVE_SPLIT& split, int face_0, int face_1, int vertex_a, int vertex_b);
    void Record_Removed_Corners(ZPX_PROGRESSIVE_SPLIT& split, int face_0, int face_1) const;
    std::vector<int> Gather_Fan(const ZPX_PROGRESSIVE_SPLIT& split, int new_vertex) const;
    void Remove_From(std::vector<int32_t>& list, int value);
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ZPX_VECTOR Vertex_Normal(int vertex) const;

    // The arrays the collapse loop reads at random sit on large pages where the system has them (fewer TLB
    // misses and page faults once a mesh outgrows the caches).
    zpx_geometry::LARGE_VECTOR<progressive::VERTEX> m_Vertices;
    std::vector<ZPX_VECTOR> m_Source_Positions;
    zpx_geometry::LARGE_VECTOR<progressive::FACE> m_Faces;
    zpx_geometry::LARGE_VECTOR<progressive::EDGE> m_Edges;
    zpx_geometry::LARGE_VECTOR<progressive::EDGE_ENDS> m_Edge_Ends; // per edge, its ends while it is alive
    void Set_Edge_Ends(int edge);
    // Per edge, for coloured meshes only, the colours its collapse gives the new vertex (grown as edges are
    // costed).
    zpx_geometry::LARGE_VECTOR<progressive::EDGE_COLOR> m_Edge_Colors;
    zpx_geometry::LARGE_VECTOR<progressive::FACE_PLANE> m_Face_Planes; // per face: its plane weighted by its size
    std::vector<ZPX_UV> m_Uvs;
    zpx_geometry::LARGE_VECTOR<progressive::TRIANGLE> m_Triangles;
    bool m_Triangles_Stale = false;  // alive faces' triangles not brought up to date (no one needed them)
    bool m_Intake_Triangles = false; // every triangle is as the intake made it, and nothing has moved since
    std::vector<ZPX_PROGRESSIVE_SPLIT*> m_History;

    // Visual error: each source vertex's nearest face and distance, the faces' followers, the running sum.
    std::vector<int32_t> m_Nearest;
    std::vector<double> m_Nearest_Distance;
    std::vector<std::vector<int32_t>> m_Followers;
    std::vector<int32_t> m_Touched;         // scratch: the faces a collapse touched
    std::vector<int32_t> m_Taken_Followers; // scratch: one face's followers being measured again
    double m_Distance_Sum = 0;
    bool m_Distances_Known = false;

    // Uniform grid of the alive faces (by the cells their bounding boxes cover), for the nearest-face search.
    struct CELL_RANGE
    {
        int32_t Low[3] = {0, 0, 0};
        int32_t High[3] = {-1, -1, -1};
        float Box_Low[3] = {0, 0, 0}; // the face's bounding box
        float Box_High[3] = {0, 0, 0};
    };
    struct GRID_ENTRY
    {
        int32_t Face;
        uint32_t Stamp; // the face's stamp when placed: an entry counts only while the face still has it
        float Low[3];   // the face's bounding box, kept beside it so that far faces are passed over unread
        float High[3];
    };
    // The occupied cells by key, open addressing (one probe sequence per lookup, no node per cell).
    class CELL_MAP
    {
    public:
        const std::vector<GRID_ENTRY>* Find(uint64_t key) const;
        std::vector<GRID_ENTRY>& At(uint64_t key);
        void Clear();
        std::vector<std::vector<GRID_ENTRY>>& Cells() { return m_Cells; }

    private:
        size_t Slot(uint64_t key) const;
        std::vector<uint64_t> m_Keys;
        std::vector<int32_t> m_Index; // per slot: the cell in m_Cells, -1 when free
        std::vector<std::vector<GRID_ENTRY>> m_Cells;
        std::vector<uint64_t> m_Cell_Keys; // per cell, its key (to place the cells again when the table grows)
    };
    CELL_MAP m_Grid;
    std::vector<CELL_RANGE> m_Face_Cells;
    // A face leaves the grid by a new stamp; its old entries are dropped in bulk once they outnumber the rest.
    std::vector<uint32_t> m_Face_Stamp;
    size_t m_Grid_Entries = 0;
    size_t m_Grid_Stale = 0;
    void Grid_Compact();
    float m_Cell = 1.0f;
    int32_t m_Grid_Low[3] = {0, 0, 0};
    int32_t m_Grid_High[3] = {-1, -1, -1};
    bool m_Grid_Made = false;
    // Per-search marks of the faces already measured (a face covers several cells).
    mutable std::vector<uint32_t> m_Visit;
    mutable uint32_t m_Visit_Stamp = 0;
    // What one round of cost updates keeps per vertex (each part stamped with the round): Is_One_Fan's answer,
    // and as a first end its quadric sum over its faces (an index into m_Prefixes). One record a vertex, so that
    // a vertex met in a round costs one cache line here.
    // Beside them, always up to date while the model simplifies, copies of the vertex's frozen and border
    // flags, read by the collapse checks and the costing.
    struct VERTEX_ROUND
    {
        uint32_t Fan_Stamp = 0;
        uint32_t Prefix_Stamp = 0;
        int32_t Prefix_Index = 0;
        uint8_t Fan_Value = 0;
        bool Frozen = false;
        bool Border = false;
    };
    void Copy_Vertex_Flags(int vertex)
    {
        Size_Round();
        m_Round[size_t(vertex)].Frozen = m_Vertices[size_t(vertex)].Frozen;
        m_Round[size_t(vertex)].Border = m_Vertices[size_t(vertex)].Border;
    }
    mutable std::vector<VERTEX_ROUND> m_Round;
    void Size_Round() const
    {
        if (m_Round.size() < m_Vertices.size())
            m_Round.resize(std::max(m_Vertices.size(), m_Vertices.capacity()));
    }
    uint32_t m_Fan_Round = 0;
    bool m_Fan_Cache_On = false;
    std::vector<progressive::QUADRIC> m_Prefixes;

    // Priority queue of the collapsible edges by (cost, edge number), smallest first: a four-way heap of 64-bit
    // keys (the cost's bits made to sort as the cost does, then the edge number) with each edge's place in it,
    // so that a new cost moves the edge's one entry. The keys are all different, so any heap pops them in the
    // one order; four children a node (half the levels of a binary heap, the children side by side in one or two
    // cache lines) touch fewer lines per move once the queue outgrows the caches.
    static constexpr size_t kQueueArity = 4;
    zpx_geometry::LARGE_VECTOR<uint64_t> m_Queue;
    zpx_geometry::LARGE_VECTOR<int32_t> m_Queue_Place; // per edge, its index in m_Queue or -1
    void Queue_Set(int edge, float cost);
    void Queue_Remove(int edge);
    void Queue_Up(size_t at);
    void Queue_Down(size_t at);
    std::vector<int32_t> m_Dirty_Edges;
    std::vector<int32_t> m_Updating_Edges; // the dirty edges being costed
    std::vector<int32_t> m_Dirty_Faces;
    int m_Remaining = 0; // edges whose cost is below kForbidden

    // Marks of the faces and edges already taken while merging two lists (stamped per merge).
    std::vector<uint32_t> m_Face_Mark;
    std::vector<uint32_t> m_Edge_Mark;
    uint32_t m_Mark = 0;
    uint32_t Next_Mark()
    {
        if (++m_Mark == 0)
        {
            std::fill(m_Face_Mark.begin(), m_Face_Mark.end(), 0u);
            std::fill(m_Edge_Mark.begin(), m_Edge_Mark.end(), 0u);
            m_Mark = 1;
        }
        return m_Mark;
    }

    ZPX_GEOMETRY* m_Source = nullptr; // not held
    ZPX_FACE* m_Source_Faces = nullptr;
    int m_Source_Face_Count = 0;
    int m_Source_Vertex_Count = 0;
    int m_Alive_Faces = 0;
    uint32_t m_Format = 0;
    int m_Channels = 0;
    float m_Color_Scale = 0;
    bool m_Skin = false;
    std::vector<ZPX_FACE> m_Skin_Faces; // faces drawn by a skinned primitive's commands (references not held)
};
