#include "geometry/StaticCollisionBuild.h"

#include "geometry/LargeArray.h"
#include "geometry/WeldGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace zpx_static
{
namespace
{
using zpx_geometry::LARGE_VECTOR;

struct BOX
{
    float Lo[3];
    float Hi[3];
};

// The octree during the build: nodes in one array (children of a node are eight consecutive entries), face
// lists as ranges of one face-number pool (a split appends its children's lists; the parent's range is simply
// no longer used), so a split costs one pass over its faces and no allocation of its own.
struct OCTREE_NODE
{
    uint32_t First = 0; // the face list: Count numbers from First in the pool
    uint32_t Count = 0;
    uint32_t Children = 0; // the first of the eight children (0: not split; the root is node 0)
    bool Unsplittable = false;
    uint16_t Depth = 0;
    BOX Box{};
    // The child numbers from the root, three bits a level, the first level highest, for the first kPacked levels;
    // the levels below those in Deep_Path (rare: only boxes halved more than 42 times reach them). For two
    // leaves, which are never a prefix of one another, this order is the depth-first order.
    unsigned __int128 Path = 0;
    uint32_t Deep_Path = 0; // 0: none; else 1 + the index of its list in OCTREE::Deep_Paths
};

constexpr int kPacked = 42;

struct OCTREE
{
    LARGE_VECTOR<OCTREE_NODE> Nodes;
    LARGE_VECTOR<uint32_t> Pool;
    std::vector<std::vector<uint8_t>> Deep_Paths;
    std::vector<uint8_t> Octants; // per face of the node being split: the octants it goes to (bit i: octant i)

    bool Earlier(uint32_t a, uint32_t b) const
    {
        const OCTREE_NODE &x = Nodes[a], &y = Nodes[b];
        if (x.Path != y.Path)
            return x.Path < y.Path;
        static const std::vector<uint8_t> none;
        const std::vector<uint8_t>& p = x.Deep_Path != 0 ? Deep_Paths[x.Deep_Path - 1] : none;
        const std::vector<uint8_t>& q = y.Deep_Path != 0 ? Deep_Paths[y.Deep_Path - 1] : none;
        return p < q;
    }
};

// A leaf that may be split, with its sort key copied in so that ordering it reads no node.
struct CANDIDATE
{
    uint32_t Count;
    uint32_t Node;
    unsigned __int128 Path;
};

// Candidates in the order the depth-first search prefers them: most faces first, then the first found. As a
// heap order: a is below b when b is preferred.
struct LESS_PREFERRED
{
    const OCTREE* Tree;
    bool operator()(const CANDIDATE& a, const CANDIDATE& b) const
    {
        if (a.Count != b.Count)
            return a.Count < b.Count;
        if (a.Path != b.Path)
            return a.Path > b.Path;
        return Tree->Earlier(b.Node, a.Node);
    }
};

// The candidates in two heaps (every one, and those at most at the depth limit). A node leaves them only to
// be split or marked unsplittable, never to come back, so withdrawn entries are dropped when they reach a top.
struct GROWTH
{
    explicit GROWTH(const OCTREE* tree) : Order{tree}, Tree(tree) {}
    std::vector<CANDIDATE> All;
    std::vector<CANDIDATE> Shallow; // depth at most the limit
    int Limit = 0;
    LESS_PREFERRED Order;
    const OCTREE* Tree;

    void Offer(uint32_t node)
    {
        const OCTREE_NODE& n = Tree->Nodes[node];
        if (n.Count <= 16 || n.Unsplittable)
            return;
        const CANDIDATE candidate{n.Count, node, n.Path};
        All.push_back(candidate);
        std::push_heap(All.begin(), All.end(), Order);
        if (Limit == 0 || n.Depth <= Limit)
        {
            Shallow.push_back(candidate);
            std::push_heap(Shallow.begin(), Shallow.end(), Order);
        }
    }
    int64_t Fullest(bool limited)
    {
        std::vector<CANDIDATE>& heap = limited && Limit != 0 ? Shallow : All;
        while (!heap.empty())
        {
            const OCTREE_NODE& top = Tree->Nodes[heap.front().Node];
            if (top.Children == 0 && !top.Unsplittable)
                return int64_t(heap.front().Node);
            std::pop_heap(heap.begin(), heap.end(), Order);
            heap.pop_back();
        }
        return -1;
    }
};

// Splits the node at its box centre; false (and the node marked) when no octant would take a proper part.
bool Split(OCTREE& tree, uint32_t index, const LARGE_VECTOR<BOX>& boxes, int64_t& size)
{
    OCTREE_NODE node = tree.Nodes[index];
    float centre[3];
    for (int a = 0; a < 3; ++a)
        centre[a] = (node.Box.Lo[a] + node.Box.Hi[a]) * 0.5f;
    uint32_t counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    tree.Octants.resize(node.Count);
    for (uint32_t k = 0; k < node.Count; ++k)
    {
        const BOX& box = boxes[tree.Pool[node.First + k]];
        // Octants on the low side of each axis (bit clear) and on the high side (bit set).
        uint8_t mask = 0xFF;
        for (int a = 0; a < 3; ++a)
        {
            const bool low = box.Lo[a] <= centre[a];
            const bool high = box.Hi[a] > centre[a];
            uint8_t keep = 0;
            for (int i = 0; i < 8; ++i)
                if (((i >> a) & 1) ? high : low)
                    keep = uint8_t(keep | (1u << i));
            mask &= keep;
        }
        tree.Octants[k] = mask;
        for (int i = 0; i < 8; ++i)
            counts[i] += (mask >> i) & 1u;
    }
    bool proper = false;
    for (uint32_t count : counts)
        if (count != 0 && count != node.Count)
            proper = true;
    if (!proper)
    {
        tree.Nodes[index].Unsplittable = true;
        return false;
    }
    uint64_t total = 0;
    for (uint32_t count : counts)
        total += count;
    const uint32_t base = uint32_t(tree.Pool.size());
    tree.Pool.resize(tree.Pool.size() + total);
    uint32_t fill[8];
    uint32_t at = base;
    for (int i = 0; i < 8; ++i)
    {
        fill[i] = at;
        at += counts[i];
    }
    for (uint32_t k = 0; k < node.Count; ++k)
    {
        const uint32_t face = tree.Pool[node.First + k];
        const uint8_t mask = tree.Octants[k];
        for (int i = 0; i < 8; ++i)
            if ((mask >> i) & 1u)
                tree.Pool[fill[i]++] = face;
    }
    const uint32_t first_child = uint32_t(tree.Nodes.size());
    at = base;
    for (int i = 0; i < 8; ++i)
    {
        OCTREE_NODE child;
        child.First = at;
        child.Count = counts[i];
        at += counts[i];
        child.Depth = uint16_t(node.Depth + 1);
        const int level = node.Depth; // this child's number sits at this level of the path
        child.Path = node.Path;
        child.Deep_Path = node.Deep_Path;
        if (level < kPacked)
            child.Path |= static_cast<unsigned __int128>(i) << (3 * (kPacked - 1 - level));
        else
        {
            std::vector<uint8_t> deep =
                node.Deep_Path != 0 ? tree.Deep_Paths[node.Deep_Path - 1] : std::vector<uint8_t>{};
            deep.push_back(uint8_t(i));
            tree.Deep_Paths.push_back(std::move(deep));
            child.Deep_Path = uint32_t(tree.Deep_Paths.size());
        }
        for (int a = 0; a < 3; ++a)
        {
            bool high = (i >> a) & 1;
            child.Box.Lo[a] = high ? centre[a] : node.Box.Lo[a];
            child.Box.Hi[a] = high ? node.Box.Hi[a] : centre[a];
        }
        tree.Nodes.push_back(child);
    }
    size += 4 * (int64_t(total) - int64_t(node.Count)) + 256;
    OCTREE_NODE& split = tree.Nodes[index];
    split.Children = first_child;
    split.Count = 0;
    return true;
}

// Depth first: each node takes the next record just before it is visited (the root 0), children in order 0
// to 7; an inner record holds its children's records, a leaf with faces {0, count, first face number}.
void Flatten(const OCTREE& tree, COLLISION_TABLES& out)
{
    size_t leaf_faces = 0;
    for (const OCTREE_NODE& node : tree.Nodes)
        if (node.Children == 0)
            leaf_faces += node.Count;
    out.Nodes.assign(tree.Nodes.size(), ZPX_STATIC_OCTREE_NODE{});
    out.Node_Faces.reserve(leaf_faces);
    struct VISIT
    {
        uint32_t Node;
        uint32_t Parent_Record;
        int Slot; // -1 for the root
    };
    std::vector<VISIT> pending{{0, 0, -1}};
    uint32_t next_record = 0;
    while (!pending.empty())
    {
        const VISIT visit = pending.back();
        pending.pop_back();
        const uint32_t record = next_record++;
        if (visit.Slot >= 0)
            out.Nodes[visit.Parent_Record].Words[visit.Slot] = record;
        const OCTREE_NODE& node = tree.Nodes[visit.Node];
        if (node.Children != 0)
        {
            for (int i = 7; i >= 0; --i)
                pending.push_back({node.Children + uint32_t(i), record, i});
            continue;
        }
        if (node.Count == 0)
            continue;
        ZPX_STATIC_OCTREE_NODE& leaf = out.Nodes[record];
        leaf.Words[0] = 0;
        leaf.Words[1] = node.Count;
        leaf.Words[2] = uint32_t(out.Node_Faces.size());
        out.Node_Faces.insert(out.Node_Faces.end(), tree.Pool.begin() + node.First,
                              tree.Pool.begin() + node.First + node.Count);
    }
}
// The weld grid of the planes: filed by their normal as WELD_GRID files points (same cells, same eight
// buckets searched in the same order, each from its newest entry), and inside a bucket by d in cells of the
// threshold, so that only planes whose d can match are compared. The first plane in search order that
// matches is the one WELD_GRID's search would find.
class PLANE_GRID
{
public:
    PLANE_GRID(float cell, float match, float threshold) : m_Cell(cell), m_Match(match), m_Threshold(threshold) {}

    int32_t Find(const ZPX_PLANE& own, const ZPX_VECTOR (&corners)[3], const std::vector<ZPX_PLANE>& planes) const
    {
        const float t2 = m_Threshold * m_Threshold;
        if (!(t2 > 0.0f))
            return -1; // nothing lies within a threshold of 0
        int bx = Coordinate(own.a / m_Cell - 0.5f), by = Coordinate(own.b / m_Cell - 0.5f),
            bz = Coordinate(own.c / m_Cell - 0.5f);
        int64_t k = D_Cell(own.d);
        for (int dx = 0; dx < 2; ++dx)
            for (int dy = 0; dy < 2; ++dy)
                for (int dz = 0; dz < 2; ++dz)
                {
                    const int bucket = Bucket_Of(bx + dx, by + dy, bz + dz);
                    int32_t best = -1;
                    for (int64_t cell = k - 2; cell <= k + 2; ++cell)
                    {
                        // Newest first: the first that matches in a list is the newest match of that list.
                        for (int32_t i = Head(bucket, cell); i > best; i = m_Next[size_t(i)])
                            if (Matches(planes[size_t(i)], own, corners, t2))
                            {
                                best = i;
                                break;
                            }
                    }
                    if (best >= 0)
                        return best;
                }
        return -1;
    }

    void File(const ZPX_PLANE& plane, int32_t index)
    {
        const int bucket =
            Bucket_Of(Coordinate(plane.a / m_Cell), Coordinate(plane.b / m_Cell), Coordinate(plane.c / m_Cell));
        const int64_t cell = D_Cell(plane.d);
        if (size_t(index) >= m_Next.size())
            m_Next.resize(size_t(index) + 1, -1);
        if (2 * (m_Used + 1) > m_Lists.size())
            Grow();
        const size_t mask = m_Lists.size() - 1;
        for (size_t i = Hash(bucket, cell) & mask;; i = (i + 1) & mask)
        {
            LIST& list = m_Lists[i];
            if (list.Newest < 0)
            {
                list = LIST{cell, bucket, index};
                ++m_Used;
                return;
            }
            if (list.Bucket == bucket && list.Cell == cell)
            {
                m_Next[size_t(index)] = list.Newest;
                list.Newest = index;
                return;
            }
        }
    }

private:
    // The planes of one bucket and one d cell, newest first through m_Next.
    struct LIST
    {
        int64_t Cell;
        int32_t Bucket;
        int32_t Newest; // -1: a free slot
    };
    static size_t Hash(int bucket, int64_t cell)
    {
        uint64_t h = uint64_t(cell) * 0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(bucket)) * 0xC2B2AE3D27D4EB4Full;
        return size_t(h ^ (h >> 31));
    }
    int32_t Head(int bucket, int64_t cell) const
    {
        if (m_Lists.empty())
            return -1;
        const size_t mask = m_Lists.size() - 1;
        for (size_t i = Hash(bucket, cell) & mask;; i = (i + 1) & mask)
        {
            const LIST& list = m_Lists[i];
            if (list.Newest < 0)
                return -1;
            if (list.Bucket == bucket && list.Cell == cell)
                return list.Newest;
        }
    }
    void Grow()
    {
        LARGE_VECTOR<LIST> old = std::move(m_Lists);
        m_Lists.assign(old.empty() ? 1024 : old.size() * 2, LIST{0, 0, -1});
        const size_t mask = m_Lists.size() - 1;
        for (const LIST& list : old)
            if (list.Newest >= 0)
            {
                size_t i = Hash(list.Bucket, list.Cell) & mask;
                while (m_Lists[i].Newest >= 0)
                    i = (i + 1) & mask;
                m_Lists[i] = list;
            }
    }

    bool Matches(const ZPX_PLANE& p, const ZPX_PLANE& own, const ZPX_VECTOR (&corners)[3], float t2) const
    {
        float ex = p.a - own.a, ey = p.b - own.b, ez = p.c - own.c;
        if (!(ex * ex + ey * ey + ez * ez < m_Match) || !((p.d - own.d) * (p.d - own.d) < t2))
            return false;
        for (const ZPX_VECTOR& v : corners)
        {
            float distance = p.a * v.x + p.b * v.y + p.c * v.z + p.d;
            if (!(distance * distance < t2))
                return false;
        }
        return true;
    }
    static int Coordinate(float value)
    {
        if (!(value > -2147483520.0f && value < 2147483520.0f))
            return 0;
        return int(value);
    }
    int64_t D_Cell(float d) const
    {
        float cell = std::floor(d / std::fabs(m_Threshold));
        if (!(cell > -1e15f && cell < 1e15f))
            return 0;
        return int64_t(cell);
    }
    static int Bucket_Of(int x, int y, int z) { return ((x & 15) << 8) | ((y & 15) << 4) | (z & 15); }

    float m_Cell;
    float m_Match;
    float m_Threshold;
    LARGE_VECTOR<LIST> m_Lists; // open addressing over {bucket, d cell}, a power of two in size
    size_t m_Used = 0;
    LARGE_VECTOR<int32_t> m_Next; // per plane: the next older plane of its list, or -1
};
} // namespace

COLLECTED_FACE Make_Face(const ZPX_VECTOR& p0, const ZPX_VECTOR& p1, const ZPX_VECTOR& p2)
{
    COLLECTED_FACE face;
    face.Corner[0] = p0;
    face.Corner[1] = p1;
    face.Corner[2] = p2;
    float ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
    float vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
    ZPX_VECTOR n(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, 0.0f);
    float length = n.Norm();
    if (length != 0.0f)
        n = ZPX_VECTOR(n.x / length, n.y / length, n.z / length, 0.0f);
    face.Plane = ZPX_PLANE(n.x, n.y, n.z, -(n.x * p0.x + n.y * p0.y + n.z * p0.z));
    return face;
}

void Build_Collision_Tables(const std::vector<COLLECTED_FACE>& faces, COLLISION_SETTINGS& settings,
                            COLLISION_TABLES& out, CONTEXT& context)
{
    const float t = settings.Weld_Threshold;
    const float c = 2.0f * t;
    const float m = c * c;
    const size_t n = faces.size();
    out = COLLISION_TABLES{};
    out.Faces.resize(n);

    if (context.Status)
        context.Status("Welding vertices");
    zpx_geometry::WELD_GRID vertices(c, m);
    for (size_t f = 0; f < n; ++f)
        for (int k = 0; k < 3; ++k)
            out.Faces[f].Vertex[k] = uint32_t(vertices.Find_Or_Add(faces[f].Corner[k]));
    out.Vertices = vertices.Take_Keys();

    if (context.Status)
        context.Status("Welding planes");
    PLANE_GRID planes(c, m, t);
    for (size_t f = 0; f < n; ++f)
    {
        const ZPX_PLANE& own = faces[f].Plane;
        int32_t chosen = planes.Find(own, faces[f].Corner, out.Planes);
        if (chosen < 0)
        {
            chosen = int32_t(out.Planes.size());
            out.Planes.push_back(own);
            planes.File(own, chosen);
        }
        out.Faces[f].Plane = uint32_t(chosen);
    }

    // Boxes of the welded faces and of the whole.
    LARGE_VECTOR<BOX> boxes(n);
    BOX all{{0, 0, 0}, {0, 0, 0}};
    for (size_t f = 0; f < n; ++f)
    {
        BOX& box = boxes[f];
        for (int a = 0; a < 3; ++a)
        {
            box.Lo[a] = FLT_MAX;
            box.Hi[a] = -FLT_MAX;
        }
        for (uint32_t v : out.Faces[f].Vertex)
        {
            const ZPX_VECTOR& p = out.Vertices[v];
            const float xyz[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a)
            {
                box.Lo[a] = std::min(box.Lo[a], xyz[a]);
                box.Hi[a] = std::max(box.Hi[a], xyz[a]);
            }
        }
        for (int a = 0; a < 3; ++a)
        {
            all.Lo[a] = f == 0 ? box.Lo[a] : std::min(all.Lo[a], box.Lo[a]);
            all.Hi[a] = f == 0 ? box.Hi[a] : std::max(all.Hi[a], box.Hi[a]);
        }
    }
    float w = n > 0 ? out.Vertices[out.Faces[0].Vertex[0]].w : 1.0f;
    out.Box[0] = ZPX_VECTOR(all.Lo[0], all.Lo[1], all.Lo[2], w);
    out.Box[1] = ZPX_VECTOR(all.Hi[0], all.Hi[1], all.Hi[2], w);

    int64_t size = 16 * int64_t(out.Vertices.size() + out.Planes.size() + n) + 4 * int64_t(n) + 32;
    if (context.Status)
        context.Status("Building collision info");
    const int32_t estimate = int32_t(float(size) * 110.0f * (1.0f / 102400.0f));
    out.Estimate_Kb = estimate;
    int limit = 0;
    for (size_t count = n; count != 0; count >>= 3)
        ++limit;

    OCTREE tree;
    tree.Nodes.reserve(1 + 8 * (n / 8 + 1));
    tree.Pool.reserve(4 * n + 64);
    OCTREE_NODE root;
    root.Box = all;
    root.Count = uint32_t(n);
    tree.Nodes.push_back(root);
    tree.Pool.resize(n);
    for (size_t f = 0; f < n; ++f)
        tree.Pool[f] = uint32_t(f);
    GROWTH growth(&tree);
    growth.Limit = limit;
    growth.Offer(0);
    auto step = [&](bool limited) -> bool
    {
        const int64_t node = growth.Fullest(limited);
        if (node < 0)
            return false;
        if (Split(tree, uint32_t(node), boxes, size))
        {
            const uint32_t first = tree.Nodes[size_t(node)].Children;
            for (uint32_t i = 0; i < 8; ++i)
                growth.Offer(first + i);
        }
        return true;
    };
    if (!settings.Use_Memory_Limit)
    {
        const int64_t budget = int64_t(estimate) * 1024;
        while (step(size >= budget))
        {
        }
    }
    else
    {
        if (settings.Collision_Size < estimate)
            settings.Collision_Size = estimate;
        while (step(!settings.Force_Memory_Limit && size >= int64_t(estimate) * 1024))
            if (size >= int64_t(settings.Collision_Size) * 1024)
                break;
    }
    out.Size = size;

    Flatten(tree, out);
}
} // namespace zpx_static
