// Shadow snapshots: the collision triangles of a tree in world space under a bounding volume hierarchy, for
// the shadow segments of a batch of mesh lightings. Snapshots are kept per root; lookups share a lock.
#include "light/ShadowSnapshot.h"

#include "scene/NodeWalk.h"
#include "zpx/collision.h"
#include "zpx/light.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

namespace
{
struct TRIANGLE
{
    float A[3], B[3], C[3];
};

// Starts inverted, with Min above Max, so the first point added becomes both corners and no
// separate "empty" flag is needed.
struct BOX
{
    float Min[3] = {1e30f, 1e30f, 1e30f};
    float Max[3] = {-1e30f, -1e30f, -1e30f};
    void Add(const float* p)
    {
        for (int k = 0; k < 3; ++k)
        {
            Min[k] = std::min(Min[k], p[k]);
            Max[k] = std::max(Max[k], p[k]);
        }
    }
    void Add(const BOX& b)
    {
        Add(b.Min);
        Add(b.Max);
    }
};

// Nodes lie in m_Nodes in depth-first order, which is why only the right child needs an index.
// Count tells the two meanings of First apart, so a leaf must hold at least one triangle.
struct NODE
{
    BOX Bounds;
    uint32_t First; // leaf: first triangle; inner: index of the right child (the left one follows this node)
    uint32_t Count; // triangles of a leaf, 0 for an inner node
};

constexpr uint32_t kLeaf_Size = 4;
} // namespace

namespace zpx_core
{
// Build runs once and fills the three vectors; after that Blocked only reads them, so several
// threads can test segments against one snapshot without a lock.
class SHADOW_SNAPSHOT
{
public:
    // Gathers the triangles, builds the hierarchy over an index list, then puts the triangles in
    // that order. The positions are those at the time of the call: a node that moves later does
    // not change the snapshot. A tree without collision meshes gives an empty snapshot, which
    // blocks nothing and still counts as success.
    bool Build(ZPX_NODE* root)
    {
        try
        {
            zpx_core::Walk_Nodes(root,
                                 [&](ZPX_NODE* node)
                                 {
                                     ZPX_REFERENCE* collision = node->Get_Collision();
                                     // The static collision ('CSTC') is not of the 'CLMH' kind but holds
                                     // the level's triangles in the same mesh.
                                     if (collision != nullptr &&
                                         (collision->Is_Kind_Of(zpx_id::CLMH) || collision->Is_Kind_Of(zpx_id::CSTC)))
                                         Take(static_cast<ZPX_COLLISION_MESH*>(collision),
                                              *node->Get_Collision_Matrix());
                                     return zpx_core::Walk_Step::Go_On;
                                 });
            // Split shuffles these 4-byte indices rather than the 36-byte triangles.
            m_Order.resize(m_Triangles.size());
            for (uint32_t i = 0; i < m_Order.size(); ++i)
                m_Order[i] = i;
            // An estimate, not a bound: 10 triangles reserve 6 nodes but split into 5 + 5 and then
            // 2 + 3 twice, which makes 7. The vector may therefore move while Split runs.
            m_Nodes.reserve(2 * m_Triangles.size() / kLeaf_Size + 1);
            if (!m_Triangles.empty())
                Split(0, uint32_t(m_Triangles.size()));
            // Leaves name ranges of m_Order. Sorting the triangles the same way lets Blocked use
            // those ranges on m_Triangles directly.
            std::vector<TRIANGLE> ordered(m_Triangles.size());
            for (size_t i = 0; i < m_Order.size(); ++i)
                ordered[i] = m_Triangles[m_Order[i]];
            m_Triangles.swap(ordered);
            return true;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }

    // Stops at the first triangle hit, since a shadow test needs no nearest point. Boxes the
    // segment misses are dropped with everything below them.
    bool Blocked(const ZPX_VECTOR& a, const ZPX_VECTOR& b) const
    {
        if (m_Nodes.empty())
            return false;
        const float o[3] = {a.x, a.y, a.z}, d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        float inverse[3];
        // A zero component gets a huge finite inverse instead of infinity, so a zero distance
        // times it stays 0 rather than NaN. With origin 5, a box from 0 to 10 gives about -5e30
        // and 5e30, which does not narrow the segment; a box from 6 to 10 gives two values far
        // above 1 and is rejected.
        for (int k = 0; k < 3; ++k)
            inverse[k] = d[k] != 0.0f ? 1.0f / d[k] : std::copysign(1e30f, d[k]);
        std::array<uint32_t, 64> stack;
        size_t top = 0;
        stack[top++] = 0;
        while (top > 0)
        {
            const NODE& node = m_Nodes[stack[--top]];
            if (!Crosses(node.Bounds, o, inverse))
                continue;
            if (node.Count > 0)
            {
                for (uint32_t i = node.First; i < node.First + node.Count; ++i)
                    if (Hits(m_Triangles[i], o, d))
                        return true;
                continue;
            }
            const uint32_t self = uint32_t(&node - m_Nodes.data());
            // Each level leaves one more entry waiting. Halving a 32-bit count down to 4 takes at
            // most 30 levels, so at most 31 of the 64 entries are used.
            if (top + 2 > stack.size())
                return Linear(o, d); // deeper than the stack: test everything (never for a built tree)
            stack[top++] = node.First;
            // Pushed last, so the left child, the next node in memory, is visited first.
            stack[top++] = self + 1;
        }
        return false;
    }

private:
    // Bakes the matrix into the corners so that segments can be tested in world space without any
    // transform. Faces whose corners cannot be read are skipped.
    void Take(ZPX_COLLISION_MESH* mesh, const ZPX_MATRIX& m)
    {
        ZPX_VECTOR corners[3];
        for (int i = 0; i < mesh->Face_Count(); ++i)
        {
            if (mesh->Get_Triangle(i, corners) != ZPX_OK)
                continue;
            TRIANGLE t;
            float* out[3] = {t.A, t.B, t.C};
            for (int k = 0; k < 3; ++k)
            {
                ZPX_VECTOR w;
                w.Set_Transform(corners[k], m);
                out[k][0] = w.x;
                out[k][1] = w.y;
                out[k][2] = w.z;
            }
            m_Triangles.push_back(t);
        }
    }

    // The sum of the corners is three times the centroid. The factor is left in because these
    // values are only compared with each other.
    static float Centre(const TRIANGLE& t, int axis) { return t.A[axis] + t.B[axis] + t.C[axis]; }

    // Appends the node for m_Order[first, first + count) and, below it, its whole subtree. The
    // node is reached through its index each time, because the recursive calls push to m_Nodes and
    // can invalidate a reference.
    uint32_t Split(uint32_t first, uint32_t count)
    {
        const uint32_t index = uint32_t(m_Nodes.size());
        m_Nodes.push_back({});
        BOX bounds, centres;
        for (uint32_t i = first; i < first + count; ++i)
        {
            const TRIANGLE& t = m_Triangles[m_Order[i]];
            bounds.Add(t.A);
            bounds.Add(t.B);
            bounds.Add(t.C);
            const float c[3] = {Centre(t, 0), Centre(t, 1), Centre(t, 2)};
            centres.Add(c);
        }
        m_Nodes[index].Bounds = bounds;
        if (count <= kLeaf_Size)
        {
            m_Nodes[index].First = first;
            m_Nodes[index].Count = count;
            return index;
        }
        // Cuts along the axis where the centres spread widest, not the boxes, so one long triangle
        // does not decide the axis.
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (centres.Max[k] - centres.Min[k] > centres.Max[axis] - centres.Min[axis])
                axis = k;
        // Cutting by count rather than by position keeps both halves non-empty even when all
        // centres coincide, so the recursion ends. Only the median has to be in place, so
        // nth_element does without a full sort.
        const uint32_t half = count / 2;
        std::nth_element(m_Order.begin() + first, m_Order.begin() + first + half, m_Order.begin() + first + count,
                         [&](uint32_t x, uint32_t y)
                         { return Centre(m_Triangles[x], axis) < Centre(m_Triangles[y], axis); });
        Split(first, half); // the left child follows this node
        const uint32_t right = Split(first + half, count - half);
        m_Nodes[index].First = right;
        m_Nodes[index].Count = 0;
        return index;
    }

    static bool Crosses(const BOX& box, const float* o, const float* inverse)
    {
        // Clips the segment, t from 0 to 1, against the box one axis at a time. With origin 0,
        // direction 10 and a box from 2 to 4 the axis keeps t from 0.2 to 0.4; the box is missed
        // once the range left is empty.
        float enter = 0.0f, leave = 1.0f;
        for (int k = 0; k < 3; ++k)
        {
            float t0 = (box.Min[k] - o[k]) * inverse[k], t1 = (box.Max[k] - o[k]) * inverse[k];
            if (t0 > t1)
                std::swap(t0, t1);
            enter = std::max(enter, t0);
            leave = std::min(leave, t1);
            if (enter > leave)
                return false;
        }
        return true;
    }

    // The segment o + t d, t in [0, 1], meets the triangle (edges and corners included).
    static bool Hits(const TRIANGLE& t, const float* o, const float* d)
    {
        // The Möller-Trumbore test: u and v are the hit's weights along the edges AB and AC, and
        // at is its fraction of the segment. The sign of det is not checked, so triangles block
        // from both sides.
        const float e1[3] = {t.B[0] - t.A[0], t.B[1] - t.A[1], t.B[2] - t.A[2]};
        const float e2[3] = {t.C[0] - t.A[0], t.C[1] - t.A[1], t.C[2] - t.A[2]};
        const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (det == 0.0f)
            return false; // the segment runs along the triangle's plane
        const float inverse = 1.0f / det;
        const float s[3] = {o[0] - t.A[0], o[1] - t.A[1], o[2] - t.A[2]};
        const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inverse;
        if (u < 0.0f || u > 1.0f)
            return false;
        const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inverse;
        if (v < 0.0f || u + v > 1.0f)
            return false;
        const float at = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inverse;
        return at >= 0.0f && at <= 1.0f;
    }

    bool Linear(const float* o, const float* d) const
    {
        for (const TRIANGLE& t : m_Triangles)
            if (Hits(t, o, d))
                return true;
        return false;
    }

    std::vector<TRIANGLE> m_Triangles;
    std::vector<uint32_t> m_Order;
    std::vector<NODE> m_Nodes;
};
} // namespace zpx_core

namespace
{
using zpx_core::SHADOW_SNAPSHOT;
// Guards the map only, not the snapshots in it.
std::shared_mutex g_Lock;
std::map<const ZPX_NODE*, std::shared_ptr<const SHADOW_SNAPSHOT>>& Snapshots()
{
    // Created on first use and never destroyed, so it stays valid for calls made while other
    // statics are being destroyed.
    static auto* snapshots = new std::map<const ZPX_NODE*, std::shared_ptr<const SHADOW_SNAPSHOT>>();
    return *snapshots;
}
} // namespace

namespace zpx_core
{
std::shared_ptr<const SHADOW_SNAPSHOT> Find_Shadow_Snapshot(const ZPX_NODE* root)
{
    // The shared pointer is copied under the lock, so a caller keeps its snapshot alive even if it
    // is removed from the map meanwhile.
    std::shared_lock<std::shared_mutex> hold(g_Lock);
    auto found = Snapshots().find(root);
    return found != Snapshots().end() ? found->second : nullptr;
}

bool Snapshot_Blocked(const SHADOW_SNAPSHOT& snapshot, const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    return snapshot.Blocked(a, b);
}
} // namespace zpx_core

// A root can have one snapshot at a time; a second call fails until the first is ended. The map
// takes no reference on the root, only its address as the key.
int Zpx_Begin_Shadow_Snapshot(ZPX_NODE* root)
{
    if (root == nullptr)
        return ZPX_ERROR_FAILED;
    {
        std::shared_lock<std::shared_mutex> hold(g_Lock);
        if (Snapshots().count(root) != 0)
            return ZPX_ERROR_FAILED;
    }
    // Built outside the lock so that lookups are not held up. If two threads get here with the
    // same root, emplace accepts one and the other fails, dropping its snapshot.
    auto snapshot = std::make_shared<SHADOW_SNAPSHOT>();
    if (!snapshot->Build(root))
        return ZPX_ERROR_NO_MEMORY;
    std::unique_lock<std::shared_mutex> hold(g_Lock);
    return Snapshots().emplace(root, std::move(snapshot)).second ? ZPX_OK : ZPX_ERROR_FAILED;
}

void Zpx_End_Shadow_Snapshot(ZPX_NODE* root)
{
    std::unique_lock<std::shared_mutex> hold(g_Lock);
    // Erasing a root that has no snapshot does nothing.
    Snapshots().erase(root);
}

bool Zpx_Shadow_Blocked(ZPX_NODE* root, const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    if (root == nullptr)
        return false;
    // A snapshot takes precedence, so collision changed since it was taken is not seen here.
    // Without one, the segment is tested against the live tree.
    std::shared_ptr<const SHADOW_SNAPSHOT> snapshot = zpx_core::Find_Shadow_Snapshot(root);
    if (snapshot)
        return snapshot->Blocked(a, b);
    ZPX_COLLISION_QUERY query;
    query.Shape = ZPX_COLLIDE_SEGMENT;
    query.Mode = ZPX_COLLIDE_REPORT;
    query.Segment_Start = a;
    query.Segment_End = b;
    return root->Collide(&query) > 0;
}
