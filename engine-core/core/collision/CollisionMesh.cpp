// Collision objects: the base ('COLL'), triangle meshes ('CLMH') and their kinds ('CLST', 'CLSC'); the static
// collision ('CSTC') is in StaticCollision.cpp.
//
// A mesh keeps its vertices and faces as given and, built on the first query after a change, a bounding-
// volume hierarchy over its triangles: boxes split at the median centroid along their longest axis, at most
// four triangles per leaf. Queries run in the mesh's own coordinates (the query is brought there through
// the inverse of the placing matrix) and in double precision; results go back through the matrix.
#include "collision/TriangleTests.h"
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/ChunkIo.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"

#include <algorithm>
#include <cfloat>
#include <new>
#include <vector>

using zpx_collision::Vec3;

// The kinds differ only by their class record: an actor's mesh ('CLST') and, below it, a tool's ('CLSC').
class ZPX_COLLISION_ACTOR_MESH final : public ZPX_COLLISION_MESH
{
public:
    ZPX_CLASS_RECORD;
};
class ZPX_COLLISION_TOOL_MESH final : public ZPX_COLLISION_MESH
{
public:
    ZPX_CLASS_RECORD;
};
ZPX_CLASS(ZPX_COLLISION_ACTOR_MESH, zpx_id::CLST, zpx_id::CLMH, ZPX_NO_FIELDS);
// The parent id given here is 'CLST', yet in C++ both kinds derive directly from
// ZPX_COLLISION_MESH. An object whose record says it is a kind of 'CLST' may therefore be cast to
// ZPX_COLLISION_MESH, but not to ZPX_COLLISION_ACTOR_MESH on that ground.
ZPX_CLASS(ZPX_COLLISION_TOOL_MESH, zpx_id::CLSC, zpx_id::CLST, ZPX_NO_FIELDS);

namespace
{
constexpr ZPX_ID kVertexChunk = ZPX_ID_OF("cvtx");
constexpr ZPX_ID kFaceChunk = ZPX_ID_OF("cfac");
// 2^24 vertices are 50,331,648 floats, which still fits the int counts handed to the chunk writer
// and reader.
constexpr uint32_t kMaxVertices = 1u << 24;
constexpr uint32_t kMaxFaces = 1u << 24;
constexpr int kLeafSize = 4;
// A sphere wedged between facing triangles can be pushed from one into the other without end, so
// the push-out loop stops after this many moves.
constexpr int kPushOutRounds = 8;

ZPX_REGISTER_CORE_CLASS(ZPX_COLLISION::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_COLLISION_MESH::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_COLLISION_ACTOR_MESH::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_COLLISION_TOOL_MESH::Class_Info);

// --- Placement: the matrix taking the mesh's coordinates to the query's, in double precision. ------------
struct Placement
{
    // While this is true the conversions return their input as it is and never read m or inv. It
    // stays true for a null matrix, for one equal to the identity and for one that cannot be
    // inverted.
    bool identity = true;
    double m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}; // rows 0..2 (3x3) then translation
    double inv[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    double min_scale = 1.0;

    explicit Placement(const ZPX_MATRIX* matrix)
    {
        if (matrix == nullptr)
            return;
        static const ZPX_MATRIX kIdentity;
        bool same = true;
        // Entries 3, 7, 11 and 15 (the fourth column) are skipped, as they are never copied into
        // m. The loop ends at the first entry that differs.
        for (int i = 0; i < 16 && same; ++i)
            same = (i % 4 == 3) || matrix->m[i] == kIdentity.m[i];
        if (same)
            return;
        // Points are row vectors, so the fourth row of the matrix holds the translation:
        // matrix->m[12..14] land in m[9..11].
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                m[r * 3 + c] = matrix->m[r * 4 + c];
        double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
        if (det == 0.0) // a flattened placement: test in its own coordinates rather than divide by 0
            return;
        identity = false;
        double k = 1.0 / det;
        // The inverse of the 3x3 part is its adjugate divided by the determinant, written out
        // entry by entry.
        inv[0] = (m[4] * m[8] - m[5] * m[7]) * k;
        inv[1] = (m[2] * m[7] - m[1] * m[8]) * k;
        inv[2] = (m[1] * m[5] - m[2] * m[4]) * k;
        inv[3] = (m[5] * m[6] - m[3] * m[8]) * k;
        inv[4] = (m[0] * m[8] - m[2] * m[6]) * k;
        inv[5] = (m[2] * m[3] - m[0] * m[5]) * k;
        inv[6] = (m[3] * m[7] - m[4] * m[6]) * k;
        inv[7] = (m[1] * m[6] - m[0] * m[7]) * k;
        inv[8] = (m[0] * m[4] - m[1] * m[3]) * k;
        // The inverse translation is the negated translation taken through the inverse 3x3 part.
        // With a scale of 2 and a shift of 10 along x, inv[0] is 0.5 and inv[9] is -5, so a query
        // x of 14 becomes 7 - 5 = 2, and m takes it back to 2 * 2 + 10 = 14.
        for (int j = 0; j < 3; ++j)
            inv[9 + j] = -(m[9] * inv[j] + m[10] * inv[3 + j] + m[11] * inv[6 + j]);
        // Row r is the image of the mesh's axis r, so its length is the scale along that axis. The
        // determinant is not zero here, so no row is zero and the division in Radius_To_Local has
        // a divisor above 0. With scales 2, 2 and 4 a radius of 6 becomes 3.
        min_scale = DBL_MAX;
        for (int r = 0; r < 3; ++r)
            min_scale = std::min(
                min_scale, std::sqrt(m[r * 3] * m[r * 3] + m[r * 3 + 1] * m[r * 3 + 1] + m[r * 3 + 2] * m[r * 3 + 2]));
    }

    static Vec3 Apply(const double* t, const Vec3& p)
    {
        return {p.x * t[0] + p.y * t[3] + p.z * t[6] + t[9], p.x * t[1] + p.y * t[4] + p.z * t[7] + t[10],
                p.x * t[2] + p.y * t[5] + p.z * t[8] + t[11]};
    }
    Vec3 To_Local(const ZPX_VECTOR& p) const
    {
        Vec3 v{p.x, p.y, p.z};
        return identity ? v : Apply(inv, v);
    }
    Vec3 To_World(const Vec3& p) const { return identity ? p : Apply(m, p); }
    /// Normals go through the inverse transpose, then are made unit again.
    Vec3 Normal_To_World(const Vec3& n) const
    {
        if (identity)
            return zpx_collision::Unit(n);
        // Taking n through m itself would tilt it off the surface under uneven scaling. With x
        // scaled by 2, the normal (1, 1, 0) must become (0.5, 1, 0) before it is made unit. The
        // translation is left out because a normal is a direction.
        Vec3 w{inv[0] * n.x + inv[1] * n.y + inv[2] * n.z, inv[3] * n.x + inv[4] * n.y + inv[5] * n.z,
               inv[6] * n.x + inv[7] * n.y + inv[8] * n.z};
        return zpx_collision::Unit(w);
    }
    /// A radius in the query's units as a radius in the mesh's (the smallest scale: never too small).
    double Radius_To_Local(double r) const { return identity ? r : r / min_scale; }
};

ZPX_VECTOR To_Vector(const Vec3& v)
{
    return ZPX_VECTOR(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), 1.0f);
}

struct Contact
{
    double key = 0.0; // distance along the query (segment, sweep) or distance to the shape (sphere)
    Vec3 point;       // on the triangle, mesh coordinates
    Vec3 normal;      // mesh coordinates, not yet unit
    // Filled in by the triangle tests and passed on unchanged as the query's Hit_Kind.
    int feature = 0;
};
} // namespace

// --- Triangles and hierarchy ----------------------------------------------------------------------------
struct ZPX_COLLISION_MESH::Data
{
    struct Box_Node
    {
        // Bounds of the whole triangles under the node, not just of their centroids, so a query
        // that misses the box misses all of them.
        double lo[3], hi[3];
        uint32_t first; // leaf: first entry of order; inner: index of the left child (right = first + 1)
        // Walk tells the two node kinds apart by this count alone, which works because a leaf
        // always has at least one triangle.
        uint32_t count; // leaf: number of triangles; inner: 0
    };

    std::vector<float> vertices; // x, y, z per vertex
    std::vector<uint32_t> faces; // three vertex numbers per triangle
    std::vector<Box_Node> nodes;
    std::vector<uint32_t> order; // triangle numbers in leaf order
    // Whatever changes vertices or faces must set this. Otherwise queries go on using boxes of the
    // old positions, and order may name triangles that are gone.
    bool dirty = true;

    int Face_Count() const { return static_cast<int>(faces.size() / 3); }

    // Nothing is range-checked here: tri must be below Face_Count(), and the vertex numbers are
    // relied on because they were checked or generated when the faces were stored.
    void Corners(uint32_t tri, Vec3& a, Vec3& b, Vec3& c) const
    {
        const uint32_t* f = &faces[size_t(tri) * 3];
        const float* p = &vertices[size_t(f[0]) * 3];
        const float* q = &vertices[size_t(f[1]) * 3];
        const float* r = &vertices[size_t(f[2]) * 3];
        a = {p[0], p[1], p[2]};
        b = {q[0], q[1], q[2]};
        c = {r[0], r[1], r[2]};
    }

    void Build()
    {
        // Cleared before the early return below, so an empty mesh also counts as built. It is left
        // with no nodes, which the queries take as nothing to hit.
        dirty = false;
        nodes.clear();
        uint32_t n = static_cast<uint32_t>(Face_Count());
        order.resize(n);
        if (n == 0)
            return;
        // Bounds and centroids are worked out once per triangle and indexed by triangle number.
        // The splitting below only rearranges order, so these arrays and the faces stay where they
        // are.
        std::vector<double> centroid(size_t(n) * 3), lo(size_t(n) * 3), hi(size_t(n) * 3);
        for (uint32_t i = 0; i < n; ++i)
        {
            order[i] = i;
            Vec3 a, b, c;
            Corners(i, a, b, c);
            const Vec3* pts[3] = {&a, &b, &c};
            for (int k = 0; k < 3; ++k)
            {
                // Reads x, y and z as an array, which relies on Vec3 holding them as three
                // consecutive doubles in that order.
                double v0 = (&pts[0]->x)[k], v1 = (&pts[1]->x)[k], v2 = (&pts[2]->x)[k];
                lo[i * 3 + k] = std::min({v0, v1, v2});
                hi[i * 3 + k] = std::max({v0, v1, v2});
                centroid[i * 3 + k] = (v0 + v1 + v2) / 3.0;
            }
        }
        // An estimate rather than a limit. Splitting 10 triangles gives 5 and 5, then leaves of 2,
        // 3, 2 and 3: seven nodes, and 10 * 2 / 4 + 2 = 7 are reserved. Other counts can need
        // more, in which case the vector grows.
        nodes.reserve(size_t(n) * 2 / kLeafSize + 2);
        nodes.push_back({});
        // An explicit stack of {node, begin, end}: no recursion, whatever the triangle count.
        struct Range
        {
            uint32_t node, begin, end;
        };
        std::vector<Range> todo{{0, 0, n}};
        while (!todo.empty())
        {
            Range r = todo.back();
            todo.pop_back();
            // The node starts out as a leaf over [begin, end); first and count are overwritten
            // below if the range is split.
            Box_Node box{{DBL_MAX, DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX, -DBL_MAX}, r.begin, r.end - r.begin};
            // Bounds of the centroids alone. They choose the split axis, since a single large
            // triangle could stretch the full box along an axis on which the centroids hardly
            // differ.
            double clo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, chi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
            for (uint32_t i = r.begin; i < r.end; ++i)
                for (int k = 0; k < 3; ++k)
                {
                    uint32_t t = order[i];
                    box.lo[k] = std::min(box.lo[k], lo[t * 3 + k]);
                    box.hi[k] = std::max(box.hi[k], hi[t * 3 + k]);
                    clo[k] = std::min(clo[k], centroid[t * 3 + k]);
                    chi[k] = std::max(chi[k], centroid[t * 3 + k]);
                }
            if (r.end - r.begin > uint32_t(kLeafSize))
            {
                int axis = 0;
                for (int k = 1; k < 3; ++k)
                    if (chi[k] - clo[k] > chi[axis] - clo[axis])
                        axis = k;
                // The split is by count, not by position, so both halves are non-empty and the
                // loop ends even when all the centroids coincide.
                uint32_t mid = r.begin + (r.end - r.begin) / 2;
                // Only a partition around the median is needed, not a full sort: what lies before
                // mid has centroids no greater along the axis than what lies after it.
                std::nth_element(order.begin() + r.begin, order.begin() + mid, order.begin() + r.end,
                                 [&](uint32_t x, uint32_t y)
                                 { return centroid[x * 3 + axis] < centroid[y * 3 + axis]; });
                // The two children are added together so that the right one is always at left + 1,
                // which is all that Box_Node records.
                uint32_t left = static_cast<uint32_t>(nodes.size());
                nodes.push_back({});
                nodes.push_back({});
                box.first = left;
                box.count = 0;
                todo.push_back({left, r.begin, mid});
                todo.push_back({left + 1, mid, r.end});
            }
            // Stored by index at the end, because the push_back calls above may have moved the
            // nodes and a reference taken earlier would dangle.
            nodes[r.node] = box;
        }
    }

    /// Visits the triangles of every leaf whose box passes enter(box); leaf(tri) is called per triangle.
    template <class Enter, class Leaf> void Walk(Enter&& enter, Leaf&& leaf) const
    {
        if (nodes.empty())
            return;
        // Expanding an inner node takes one entry off and puts two on, so the stack grows by one
        // per level. The halving in Build reaches four triangles or fewer within about 30 levels,
        // even for the largest face count that Set_Triangles accepts, which is far below 128.
        uint32_t stack[128];
        int top = 0;
        stack[top++] = 0;
        while (top > 0)
        {
            // enter is asked when a node is taken off the stack, not when it is put on, so a limit
            // that leaf has tightened in the meantime already rules out nodes that are waiting.
            const Box_Node& node = nodes[stack[--top]];
            if (!enter(node))
                continue;
            if (node.count > 0)
            {
                for (uint32_t i = 0; i < node.count; ++i)
                    leaf(order[node.first + i]);
            }
            else if (top + 2 <= 128)
            {
                // The right child goes on first so that the left one is visited first.
                stack[top++] = node.first + 1;
                stack[top++] = node.first;
            }
        }
    }
};

namespace
{
using Box_Node = ZPX_COLLISION_MESH::Data::Box_Node;

/// Does the segment p + t d, t in [0, t_max], pass through the box grown by margin?
bool Segment_Enters(const Box_Node& box, const Vec3& p, const Vec3& d, double t_max, double margin)
{
    // Slab test: [t0, t1] is the part of the segment inside all the slabs seen so far, and an
    // empty interval means a miss. For a slab from 2 to 4, p = 0 and d = 10, it is [0.2, 0.4].
    // With t_max already down to 0.1 the box is skipped, as nothing in it can be nearer.
    double t0 = 0.0, t1 = t_max;
    const double* pp = &p.x;
    const double* dd = &d.x;
    for (int k = 0; k < 3; ++k)
    {
        // Growing the box by the margin keeps its corners square, so it lets through slightly more
        // than a true rounding would. That costs some triangle tests but loses no contact.
        double lo = box.lo[k] - margin, hi = box.hi[k] + margin;
        // A segment parallel to the slab never crosses its planes, so it is either within them for
        // its whole length or misses. This also covers a segment of zero length and avoids
        // dividing by zero.
        if (std::fabs(dd[k]) < 1e-300)
        {
            if (pp[k] < lo || pp[k] > hi)
                return false;
            continue;
        }
        double inv = 1.0 / dd[k];
        double a = (lo - pp[k]) * inv, b = (hi - pp[k]) * inv;
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    return true;
}

/// Squared distance from a point to the box.
double Box_Distance2(const Box_Node& box, const Vec3& p)
{
    double d = 0.0;
    const double* pp = &p.x;
    for (int k = 0; k < 3; ++k)
    {
        // Each axis adds only the part by which the point lies outside the box, so a point inside
        // has distance 0.
        double v = pp[k] < box.lo[k] ? box.lo[k] - pp[k] : (pp[k] > box.hi[k] ? pp[k] - box.hi[k] : 0.0);
        d += v * v;
    }
    return d;
}

Vec3 Face_Normal(const Vec3& a, const Vec3& b, const Vec3& c)
{
    return zpx_collision::Unit(zpx_collision::Cross(b - a, c - a));
}

/// Fills the record's hit fields from a contact and calls the hit callback.
void Report(ZPX_COLLISION_QUERY* query, const Placement& place, const Contact& contact)
{
    // Point and normal come in mesh coordinates and are converted here. The fields are written
    // before the callback runs, so it can read them from the record.
    query->Hit_Kind = contact.feature;
    query->Hit_Point = To_Vector(place.To_World(contact.point));
    query->Hit_Normal = To_Vector(place.Normal_To_World(contact.normal));
    if (query->Hit_Callback != nullptr)
        (void)query->Hit_Callback(query); // the callback's answer is not used
}
} // namespace

// --- The base -------------------------------------------------------------------------------------------
ZPX_CLASS(ZPX_COLLISION, zpx_id::COLL, zpx_id::NAME, ZPX_NO_FIELDS);

// A collision with no shape of its own meets nothing. The mesh overrides this and the three
// methods below.
int ZPX_COLLISION::Collide(ZPX_COLLISION_QUERY* /*query*/, const ZPX_MATRIX* /*matrix*/)
{
    return 0;
}

int ZPX_COLLISION::Is_Point_Inside(const ZPX_VECTOR* /*point*/, const ZPX_MATRIX* /*matrix*/)
{
    return 0;
}

int ZPX_COLLISION::Set_Vertices(const ZPX_VECTOR* /*positions*/, int /*count*/)
{
    return ZPX_NOT_HANDLED;
}

int ZPX_COLLISION::Add_Face(const uint16_t* /*corners*/)
{
    return ZPX_NOT_HANDLED;
}

// --- Meshes ---------------------------------------------------------------------------------------------
ZPX_COLLISION_MESH::ZPX_COLLISION_MESH() : m_Data(new (std::nothrow) Data()) {}

// The constructor allocates with nothrow, so m_Data is null if memory ran out. That is why the
// methods test it before use; deleting null does nothing.
ZPX_COLLISION_MESH::~ZPX_COLLISION_MESH()
{
    delete m_Data;
}

ZPX_CLASS(ZPX_COLLISION_MESH, zpx_id::CLMH, zpx_id::COLL, ZPX_NO_FIELDS);

int ZPX_COLLISION_MESH::Face_Count() const
{
    return m_Data != nullptr ? m_Data->Face_Count() : 0;
}

int ZPX_COLLISION_MESH::Vertex_Count() const
{
    return m_Data != nullptr ? static_cast<int>(m_Data->vertices.size() / 3) : 0;
}

// The corners come back in the mesh's own coordinates, with no placing applied, and are left
// untouched on an error.
int ZPX_COLLISION_MESH::Get_Triangle(int index, ZPX_VECTOR corners[3]) const
{
    if (m_Data == nullptr || index < 0 || index >= m_Data->Face_Count() || corners == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    Vec3 a, b, c;
    m_Data->Corners(static_cast<uint32_t>(index), a, b, c);
    corners[0] = To_Vector(a);
    corners[1] = To_Vector(b);
    corners[2] = To_Vector(c);
    return ZPX_OK;
}

// Replaces all vertices and drops all faces, since the old faces number the old vertices. Callers
// therefore set the vertices first and add the faces afterwards.
int ZPX_COLLISION_MESH::Set_Vertices(const ZPX_VECTOR* positions, int count)
{
    if (m_Data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    if (count < 0 || static_cast<uint32_t>(count) > kMaxVertices || (count > 0 && positions == nullptr))
        return ZPX_ERROR_FAILED;
    try
    {
        std::vector<float> vertices(size_t(count) * 3);
        for (int i = 0; i < count; ++i)
        {
            vertices[size_t(i) * 3] = positions[i].x;
            vertices[size_t(i) * 3 + 1] = positions[i].y;
            vertices[size_t(i) * 3 + 2] = positions[i].z;
        }
        // The swap comes after the allocation, so running out of memory leaves the mesh as it was.
        m_Data->vertices.swap(vertices);
        m_Data->faces.clear();
        m_Data->dirty = true;
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

int ZPX_COLLISION_MESH::Take_Followed_Vertices(ZPX_GEOMETRY* geometry, const char* who)
{
    const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    // Without faces the mesh takes over the geometry's vertices. With faces, calling Set_Vertices
    // would erase them, so only the count is compared and the positions are left alone.
    if (Face_Count() == 0)
        return Set_Vertices(data->Positions, data->Position_Count);
    if (data->Position_Count != Vertex_Count())
    {
        zpx_core::Core_Log("%s::Set_Geometry: the geometry has %d vertices, the faces %d", who, data->Position_Count,
                           Vertex_Count());
        return ZPX_ERROR_BAD_DATA;
    }
    return ZPX_OK;
}

// Moves vertices while keeping the faces, which stay valid because the count must not change.
int ZPX_COLLISION_MESH::Replace_Positions(const ZPX_VECTOR* positions, int count)
{
    if (m_Data == nullptr || positions == nullptr || count != Vertex_Count())
        return ZPX_ERROR_FAILED;
    // The hierarchy is rebuilt only when a position really moved.
    for (int i = 0; i < count; ++i)
    {
        float* v = &m_Data->vertices[size_t(i) * 3];
        if (v[0] != positions[i].x || v[1] != positions[i].y || v[2] != positions[i].z)
        {
            v[0] = positions[i].x;
            v[1] = positions[i].y;
            v[2] = positions[i].z;
            m_Data->dirty = true;
        }
    }
    return ZPX_OK;
}

// Corners are 16-bit, so only the first 65,536 vertices can be named this way. Adding a face
// merely marks the hierarchy as out of date, so a long run of calls costs one rebuild, at the next
// query.
int ZPX_COLLISION_MESH::Add_Face(const uint16_t corners[3])
{
    if (m_Data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    uint32_t vertex_count = static_cast<uint32_t>(m_Data->vertices.size() / 3);
    if (corners == nullptr || corners[0] >= vertex_count || corners[1] >= vertex_count || corners[2] >= vertex_count)
        return ZPX_ERROR_NOT_FOUND;
    if (static_cast<uint32_t>(m_Data->Face_Count()) >= kMaxFaces)
        return ZPX_ERROR_NO_MEMORY;
    try
    {
        m_Data->faces.insert(m_Data->faces.end(), {corners[0], corners[1], corners[2]});
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    m_Data->dirty = true;
    return ZPX_OK;
}

// Gives each face three vertices of its own instead of sharing them, so the mesh ends up with 3 *
// face_count vertices. stride is counted in uint32_t entries, and whatever follows the first three
// of a face is skipped. A face_count of 0 empties the mesh.
int ZPX_COLLISION_MESH::Set_Triangles(const ZPX_VECTOR* vertices, int vertex_count, const uint32_t* corners, int stride,
                                      int face_count)
{
    if (m_Data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    if (face_count < 0 || vertex_count < 0 || stride < 3 ||
        (face_count > 0 && (vertices == nullptr || corners == nullptr)) || uint64_t(face_count) * 3 > 0xFFFFFFFFull)
        return ZPX_ERROR_FAILED;
    try
    {
        std::vector<float> positions(size_t(face_count) * 9);
        std::vector<uint32_t> faces(size_t(face_count) * 3);
        for (size_t f = 0; f < size_t(face_count); ++f)
            for (size_t k = 0; k < 3; ++k)
            {
                // For face 2, corner 1 and a stride of 4 this reads corners[9]; the position goes
                // to positions[21..23] and the face entry becomes vertex 7. A vertex number out of
                // range returns before the swaps below, so the old triangles stay.
                const uint32_t v = corners[f * size_t(stride) + k];
                if (v >= uint32_t(vertex_count))
                    return ZPX_ERROR_FAILED;
                float* p = &positions[(f * 3 + k) * 3];
                p[0] = vertices[v].x;
                p[1] = vertices[v].y;
                p[2] = vertices[v].z;
                faces[f * 3 + k] = uint32_t(f * 3 + k);
            }
        m_Data->vertices.swap(positions);
        m_Data->faces.swap(faces);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    m_Data->dirty = true;
    return ZPX_OK;
}

int ZPX_COLLISION_MESH::Add_Triangle(const ZPX_VECTOR& a, const ZPX_VECTOR& b, const ZPX_VECTOR& c)
{
    if (m_Data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    // Taken before the insertion, this is the number of the first new vertex: a mesh with 6
    // vertices gets the face 6, 7, 8.
    uint32_t first = static_cast<uint32_t>(m_Data->vertices.size() / 3);
    if (first + 3 > kMaxVertices || static_cast<uint32_t>(m_Data->Face_Count()) >= kMaxFaces)
        return ZPX_ERROR_NO_MEMORY;
    try
    {
        m_Data->vertices.insert(m_Data->vertices.end(), {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
        m_Data->faces.insert(m_Data->faces.end(), {first, first + 1, first + 2});
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    m_Data->dirty = true;
    return ZPX_OK;
}

int ZPX_COLLISION_MESH::Set_Geometry(ZPX_GEOMETRY* geometry)
{
    // The kind test is what makes the static_cast below valid.
    if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::CXGM))
        return ZPX_ERROR_FAILED;
    auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
    ZPX_VERTEX_DATA* data = complex->Get_Vertex_Data();
    int result = Set_Vertices(data->Positions, data->Position_Count);
    if (result != ZPX_OK)
        return result;
    ZPX_FACE* faces = complex->Get_Faces();
    for (int i = 0; i < complex->Face_Count(); ++i)
    {
        // Set_Vertices has just dropped the old faces, so these calls build the list from empty. A
        // failure ends the loop with the faces before it already added.
        result = Add_Face(faces[i].Corners);
        if (result != ZPX_OK)
        {
            zpx_core::Core_Log("ZPX_COLLISION_MESH::Set_Geometry: face %d names a vertex past %d", i,
                               data->Position_Count);
            return result;
        }
    }
    return ZPX_OK;
}

int ZPX_COLLISION_MESH::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_COLLISION::Copy(source, clonage);
    // A static collision ('CSTC') is not of the 'CLMH' kind but carries the triangles of this class all the same.
    if (result != ZPX_OK || !(source->Is_Kind_Of(zpx_id::CLMH) || source->Is_Kind_Of(zpx_id::CSTC)))
        return result;
    auto* other = static_cast<ZPX_COLLISION_MESH*>(source);
    if (m_Data == nullptr || other->m_Data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    try
    {
        // Vertices and faces are duplicated, so the two meshes can change independently. The
        // hierarchy is not copied; the first query on this mesh builds it.
        m_Data->vertices = other->m_Data->vertices;
        m_Data->faces = other->m_Data->faces;
        m_Data->dirty = true;
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

int ZPX_COLLISION_MESH::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_COLLISION::Save_Chunks(builder);
    if (result != ZPX_OK || m_Data == nullptr)
        return result;
    // Vertices are written before faces because Load_Chunk checks the faces against the vertices
    // it already holds. The hierarchy is not stored, as it can be rebuilt from these two chunks.
    zpx_core::Chunk_Writer vertices;
    vertices.U32(static_cast<uint32_t>(m_Data->vertices.size() / 3));
    vertices.Floats(m_Data->vertices.data(), static_cast<int>(m_Data->vertices.size()));
    result = vertices.Write(builder, kVertexChunk);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer faces;
    faces.U32(static_cast<uint32_t>(m_Data->Face_Count()));
    for (uint32_t corner : m_Data->faces)
        faces.U32(corner);
    return faces.Write(builder, kFaceChunk);
}

int ZPX_COLLISION_MESH::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kVertexChunk && id != kFaceChunk)
        return ZPX_COLLISION::Load_Chunk(id, storage);
    if (m_Data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    uint32_t count = 0;
    if (!reader.U32(count))
        return zpx_core::Check_Size("ZPX_COLLISION_MESH: chunk", id, 4, bytes.size());
    uint32_t limit = id == kVertexChunk ? kMaxVertices : kMaxFaces;
    // Checked before anything is allocated from the count, so a damaged count cannot ask for an
    // enormous buffer.
    if (count > limit)
    {
        zpx_core::Core_Log("ZPX_COLLISION_MESH: chunk count %u is above %u", count, limit);
        return ZPX_ERROR_BAD_DATA;
    }
    // Both chunks are a 4-byte count followed by 12 bytes per entry: three floats or three 32-bit
    // vertex numbers. Eight vertices make 4 + 96 = 100 bytes.
    if (int size = zpx_core::Check_Size("ZPX_COLLISION_MESH: chunk", id, 4 + uint64_t(count) * 12, bytes.size()))
        return size;
    try
    {
        if (id == kVertexChunk)
        {
            std::vector<float> vertices(size_t(count) * 3);
            reader.Floats(vertices.data(), static_cast<int>(vertices.size()));
            m_Data->vertices.swap(vertices);
            // Faces loaded earlier would refer to the replaced vertices, so the face chunk has to
            // come after the vertex chunk.
            m_Data->faces.clear();
        }
        else
        {
            uint32_t vertex_count = static_cast<uint32_t>(m_Data->vertices.size() / 3);
            std::vector<uint32_t> faces(size_t(count) * 3);
            // The numbers are read into a local list, so one that is out of range rejects the
            // chunk and leaves the current faces in place.
            for (uint32_t& corner : faces)
            {
                reader.U32(corner);
                if (corner >= vertex_count)
                {
                    zpx_core::Core_Log("ZPX_COLLISION_MESH: a face names vertex %u of %u", corner, vertex_count);
                    return ZPX_ERROR_BAD_DATA;
                }
            }
            m_Data->faces.swap(faces);
        }
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    m_Data->dirty = true;
    return ZPX_OK;
}

// Returns the number of contacts reported. In respond mode it also moves the query's shape to
// where it is stopped or freed; otherwise only the hit fields change. A query may rebuild the
// hierarchy, so it is not a read-only operation on the mesh.
int ZPX_COLLISION_MESH::Collide(ZPX_COLLISION_QUERY* query, const ZPX_MATRIX* matrix)
{
    if (query == nullptr || m_Data == nullptr)
        return 0;
    Data& data = *m_Data;
    if (data.dirty)
        data.Build();
    if (data.nodes.empty())
        return 0;
    Placement place(matrix);
    bool respond = query->Mode == ZPX_COLLIDE_RESPOND;
    std::vector<Contact> contacts;

    switch (query->Shape)
    {
    case ZPX_COLLIDE_SEGMENT:
    {
        Vec3 p = place.To_Local(query->Segment_Start);
        // d is not made unit: t runs from 0 at the start to 1 at the end, and as the placing is
        // affine, t means the same fraction in the query's coordinates.
        Vec3 d = place.To_Local(query->Segment_End) - p;
        double t_best = 1.0;
        Contact best;
        bool found = false;
        // When responding, the limit is the nearest hit so far, so boxes beyond it are skipped.
        // Otherwise the whole segment is searched, because each hit is to be reported.
        data.Walk([&](const Box_Node& box) { return Segment_Enters(box, p, d, respond ? t_best : 1.0, 0.0); },
                  [&](uint32_t tri)
                  {
                      Vec3 a, b, c;
                      data.Corners(tri, a, b, c);
                      double t = 0.0;
                      int feature = 0;
                      if (!zpx_collision::Segment_Triangle(p, d, a, b, c, t, feature))
                          return;
                      Vec3 n = Face_Normal(a, b, c);
                      if (zpx_collision::Dot(n, d) > 0.0) // the normal faces the segment's start
                          n = n * -1.0;
                      Contact contact{t, p + d * t, n, feature};
                      // found is tested as well as t because t_best starts at 1.0: a hit exactly
                      // at the end of the segment is not below it and would otherwise be lost.
                      if (!respond)
                          contacts.push_back(contact);
                      else if (!found || t < t_best)
                      {
                          found = true;
                          t_best = t;
                          best = contact;
                      }
                  });
        if (respond)
        {
            if (!found)
                return 0;
            // The end is pulled back to the contact before the callback sees the record.
            query->Segment_End = To_Vector(place.To_World(best.point));
            Report(query, place, best);
            return 1;
        }
        break;
    }
    case ZPX_COLLIDE_SPHERE:
    {
        Vec3 centre = place.To_Local(query->Sphere_Centre);
        double r = place.Radius_To_Local(query->Sphere_Radius);
        // Written as a negation so that a NaN radius is turned away together with zero and
        // negative ones.
        if (!(r > 0.0))
            return 0;
        // The centre is a parameter because the push-out repeats this search from each new
        // position. Touching at exactly the radius does not count as an overlap.
        auto overlaps = [&](const Vec3& at, std::vector<Contact>& out)
        {
            out.clear();
            data.Walk([&](const Box_Node& box) { return Box_Distance2(box, at) < r * r; },
                      [&](uint32_t tri)
                      {
                          Vec3 a, b, c;
                          data.Corners(tri, a, b, c);
                          int feature = 0;
                          Vec3 q = zpx_collision::Closest_Point_On_Triangle(at, a, b, c, feature);
                          double d2 = zpx_collision::Length2(at - q);
                          if (d2 >= r * r)
                              return;
                          double dist = std::sqrt(d2);
                          // The normal points from the triangle towards the centre. With the
                          // centre practically on the triangle that direction is undefined, so the
                          // face's own normal is used.
                          Vec3 n = dist > 1e-12 * r ? (at - q) * (1.0 / dist) : Face_Normal(a, b, c);
                          out.push_back({dist, q, n, feature});
                      });
        };
        if (!respond)
        {
            overlaps(centre, contacts);
            break;
        }
        // Push-out: the deepest overlap first, until the sphere is free or the rounds are spent.
        int count = 0;
        std::vector<Contact> now;
        for (int round = 0; round < kPushOutRounds; ++round)
        {
            // Searched anew in each round, since a move out of one triangle may bring the sphere
            // into another or free it from several at once.
            overlaps(centre, now);
            if (now.empty())
                break;
            // key is the distance from the centre to the triangle, so the smallest key is the
            // deepest overlap. With radius 1 and a closest point 0.4 away, the centre moves about
            // 0.6 along the normal.
            const Contact& deepest = *std::min_element(
                now.begin(), now.end(), [](const Contact& x, const Contact& y) { return x.key < y.key; });
            // A hair beyond the radius, so the freed sphere does not count as touching again.
            centre = deepest.point + zpx_collision::Unit(deepest.normal) * (r * (1.0 + 1e-6) + 1e-9);
            query->Sphere_Centre = To_Vector(place.To_World(centre));
            // The callback sees the centre already moved. The next round starts from the local
            // centre, so a change the callback makes to Sphere_Centre has no effect on the
            // push-out.
            Report(query, place, deepest);
            ++count;
        }
        // Counts the moves made, not the triangles touched: the same triangle may be counted
        // twice, and the total is at most kPushOutRounds.
        return count;
    }
    case ZPX_COLLIDE_CAPSULE:
    {
        Vec3 p = place.To_Local(query->Capsule_Start);
        Vec3 q = place.To_Local(query->Capsule_End);
        Vec3 d = q - p;
        double r = place.Radius_To_Local(query->Capsule_Radius);
        // Unlike for the sphere, a radius of 0 is allowed; the capsule is then a plain segment.
        if (!(r >= 0.0))
            return 0;
        if (!respond)
        {
            data.Walk([&](const Box_Node& box) { return Segment_Enters(box, p, d, 1.0, r); },
                      [&](uint32_t tri)
                      {
                          Vec3 a, b, c;
                          data.Corners(tri, a, b, c);
                          Vec3 on_segment, on_triangle;
                          int feature = 0;
                          double d2 =
                              zpx_collision::Segment_Triangle_Distance(p, q, a, b, c, on_segment, on_triangle, feature);
                          // The second condition matters for a radius of 0: a segment that crosses
                          // the triangle has d2 == 0, which is not below r * r, yet it is a
                          // contact.
                          if (d2 >= r * r && !(d2 == 0.0))
                              return;
                          Vec3 n = d2 > 0.0 ? on_segment - on_triangle : Face_Normal(a, b, c);
                          // The key here is the distance between the capsule's axis and the
                          // triangle, so nearest first means deepest first, not earliest along the
                          // axis.
                          contacts.push_back({std::sqrt(d2), on_triangle, n, feature});
                      });
            break;
        }
        // The sphere swept from start to end: the first contact over all triangles.
        double t_best = 1.0;
        Contact best;
        bool found = false;
        // The boxes are grown by the radius because p + d * t is the sphere's centre, which can
        // stay outside a box while the surface touches a triangle in it.
        data.Walk([&](const Box_Node& box) { return Segment_Enters(box, p, d, t_best, r); },
                  [&](uint32_t tri)
                  {
                      Vec3 a, b, c;
                      data.Corners(tri, a, b, c);
                      double t = 0.0;
                      Vec3 point;
                      int feature = 0;
                      if (!zpx_collision::Sweep_Sphere_Triangle(p, d, r, a, b, c, t_best, t, point, feature))
                          return;
                      if (found && t >= t_best)
                          return;
                      found = true;
                      t_best = t;
                      Vec3 centre = p + d * t;
                      Vec3 n = centre - point;
                      // The normal points from the contact to the sphere's centre. When the two
                      // coincide, as with a radius of 0, there is no direction to take, so the
                      // face's normal stands in.
                      if (zpx_collision::Length2(n) <= 1e-24 * (r * r + 1.0))
                          n = Face_Normal(a, b, c);
                      best = {t, point, n, feature};
                  });
        if (!found)
            return 0;
        // The end becomes the sphere's centre at first contact, not the contact point. A sphere of
        // radius 1 swept 10 units straight at a wall 6 units away stops at t = 0.5: Capsule_End is
        // 5 units along, while Hit_Point lies on the wall.
        query->Capsule_End = To_Vector(place.To_World(p + d * t_best));
        Report(query, place, best);
        return 1;
    }
    default:
        return 0;
    }

    // Mode 0: every contact in order, nearest first; the record keeps the nearest one.
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const Contact& x, const Contact& y) { return x.key < y.key; });
    for (const Contact& contact : contacts)
        Report(query, place, contact);
    // After the loop the record holds the farthest contact, so the nearest one is written back,
    // without a second callback. A single contact is already in place, and with none the hit
    // fields keep their old values.
    if (contacts.size() > 1)
    {
        const Contact& nearest = contacts.front();
        query->Hit_Kind = nearest.feature;
        query->Hit_Point = To_Vector(place.To_World(nearest.point));
        query->Hit_Normal = To_Vector(place.Normal_To_World(nearest.normal));
    }
    return static_cast<int>(contacts.size());
}

// Counts how often a ray from the point crosses the surface: an odd number means inside. This
// supposes a closed surface, as a hole would let a ray leave uncounted.
int ZPX_COLLISION_MESH::Is_Point_Inside(const ZPX_VECTOR* point, const ZPX_MATRIX* matrix)
{
    if (point == nullptr || m_Data == nullptr)
        return 0;
    Data& data = *m_Data;
    if (data.dirty)
        data.Build();
    if (data.nodes.empty())
        return 0;
    Placement place(matrix);
    Vec3 p = place.To_Local(*point);
    const Box_Node& root = data.nodes[0];
    // The rays must end outside the root box. Its farthest point is no further than the distance
    // to the box plus its diagonal, and the sum of the sides is at least the diagonal. From the
    // middle of a unit cube the reach is 0 + 1 + 3 = 4.
    double reach = 2.0 * std::sqrt(Box_Distance2(root, p)) + 1.0;
    for (int k = 0; k < 3; ++k)
        reach += root.hi[k] - root.lo[k];
    // Three rays in unrelated directions vote on the parity of their crossings, so a ray that grazes an
    // edge shared by two triangles (counted twice) is outvoted.
    static const Vec3 kDirections[3] = {
        {0.5773502691, 0.5797, 0.5749}, {-0.7071, 0.0135, 0.7069}, {0.1237, -0.9911, 0.0493}};
    int inside_votes = 0;
    for (const Vec3& direction : kDirections)
    {
        Vec3 d = zpx_collision::Unit(direction) * reach;
        int crossings = 0;
        data.Walk([&](const Box_Node& box) { return Segment_Enters(box, p, d, 1.0, 0.0); },
                  [&](uint32_t tri)
                  {
                      Vec3 a, b, c;
                      data.Corners(tri, a, b, c);
                      double t = 0.0;
                      int feature = 0;
                      if (zpx_collision::Segment_Triangle(p, d, a, b, c, t, feature))
                          ++crossings;
                  });
        // Only the parity counts: from inside a cube a ray crosses once and votes 1, from outside
        // it crosses 0 or 2 times and votes 0.
        inside_votes += crossings & 1;
    }
    return inside_votes >= 2 ? 1 : 0;
}
