/*
 * Turns loose triangles into indexed collision tables: shared vertices, shared planes, faces that
 * refer to both, and an octree of face lists. Build_Collision_Tables runs the stages in a fixed
 * order, because the octree sorts faces by boxes taken from the welded vertices. The tree grows by
 * splitting its fullest leaf again and again while a running byte count is held against a budget,
 * and Flatten then writes it out as records linked by index. Welding depends on the order of the
 * input faces, so another order can give other tables.
 */
#include "geometry/StaticCollisionBuild.h"

#include "geometry/WeldGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <set>
#include <unordered_map>

namespace zpx_static
{
namespace
{
struct BOX
{
    float Lo[3];
    float Hi[3];
};

// A leaf lists its faces; once split, the list is empty and all eight children exist. Children are
// held by pointer, so their addresses stay fixed while GROWTH keeps them in its sets.
struct OCTREE
{
    std::vector<uint32_t> Faces;
    std::unique_ptr<OCTREE> Children[8];
    bool Unsplittable = false;
    bool Split = false;
    int Depth = 0;
    BOX Box{};
    std::vector<uint8_t> Path; // child numbers from the root: their order is the depth-first order
};

// Candidates in the order the depth-first search prefers them: most faces first, then the first found.
struct BY_FULLNESS
{
    bool operator()(const OCTREE* a, const OCTREE* b) const
    {
        // The order depends on Faces.size(), so a node's faces must not change while it is in a
        // set. Paths are unique, so two nodes never compare equal; path {0,3} comes before {1}.
        if (a->Faces.size() != b->Faces.size())
            return a->Faces.size() > b->Faces.size();
        return a->Path < b->Path;
    }
};

struct GROWTH
{
    std::set<OCTREE*, BY_FULLNESS> All;
    std::set<OCTREE*, BY_FULLNESS> Shallow; // depth at most the limit
    int Limit = 0;

    void Offer(OCTREE* node)
    {
        // A leaf of 16 faces is left whole; one of 17 may be split.
        if (node->Faces.size() <= 16 || node->Unsplittable)
            return;
        All.insert(node);
        if (Limit == 0 || node->Depth <= Limit)
            Shallow.insert(node);
    }
    void Withdraw(OCTREE* node)
    {
        // Both sets find the node by its face count and path, so this has to run before Split
        // empties the face list.
        All.erase(node);
        Shallow.erase(node);
    }
    OCTREE* Fullest(bool limited) const
    {
        // With the limit on, this gives null as soon as the shallow leaves run out, even if deeper
        // ones remain in All.
        const auto& set = limited && Limit != 0 ? Shallow : All;
        return set.empty() ? nullptr : *set.begin();
    }
};

// Splits the node at its box centre; false (and the node marked) when no octant would take a proper part.
bool Split(OCTREE* node, const std::vector<BOX>& boxes, int64_t& size)
{
    float centre[3];
    for (int a = 0; a < 3; ++a)
        centre[a] = (node->Box.Lo[a] + node->Box.Hi[a]) * 0.5f;
    std::vector<uint32_t> parts[8];
    for (uint32_t face : node->Faces)
    {
        const BOX& box = boxes[face];
        bool low[3], high[3];
        for (int a = 0; a < 3; ++a)
        {
            // A box can lie in both halves but is never in none. With the centre at 5, 2..5 and
            // the flat 5..5 go low only, while 5..8 goes to both.
            low[a] = box.Lo[a] <= centre[a];
            high[a] = box.Hi[a] > centre[a];
        }
        for (int i = 0; i < 8; ++i)
            if (((i & 1) ? high[0] : low[0]) && ((i & 2) ? high[1] : low[1]) && ((i & 4) ? high[2] : low[2]))
                parts[i].push_back(face);
    }
    bool proper = false;
    // If each part is empty or holds all the faces, the split separates nothing: 20 faces that all
    // cross the centre would give eight lists of 20. Refusing this keeps such a leaf from being
    // split over and over.
    for (const std::vector<uint32_t>& part : parts)
        if (!part.empty() && part.size() != node->Faces.size())
            proper = true;
    if (!proper)
    {
        node->Unsplittable = true;
        return false;
    }
    int64_t total = 0;
    for (int i = 0; i < 8; ++i)
    {
        auto child = std::make_unique<OCTREE>();
        child->Depth = node->Depth + 1;
        child->Path = node->Path;
        child->Path.push_back(uint8_t(i));
        for (int a = 0; a < 3; ++a)
        {
            // Bit a of the child number picks the upper half on axis a, the same rule that filled
            // parts above.
            bool high = (i >> a) & 1;
            child->Box.Lo[a] = high ? centre[a] : node->Box.Lo[a];
            child->Box.Hi[a] = high ? node->Box.Hi[a] : centre[a];
        }
        total += int64_t(parts[i].size());
        child->Faces = std::move(parts[i]);
        node->Children[i] = std::move(child);
    }
    // Faces in several octants are counted once for each. A leaf of 100 faces whose parts add up
    // to 130 costs 4 * 30 + 256 = 376 bytes.
    size += 4 * (total - int64_t(node->Faces.size())) + 256;
    std::vector<uint32_t>().swap(node->Faces);
    node->Split = true;
    return true;
}

void Flatten(const OCTREE* node, uint32_t index, COLLISION_TABLES& out)
{
    ZPX_STATIC_OCTREE_NODE& record = out.Nodes[index];
    if (node->Split)
    {
        for (int i = 0; i < 8; ++i)
        {
            uint32_t child = uint32_t(out.Nodes.size());
            out.Nodes.push_back(ZPX_STATIC_OCTREE_NODE{});
            // Indexed afresh because push_back may move the vector and leave record dangling.
            // Child numbers start at 1, as the root holds 0.
            out.Nodes[index].Words[i] = child;
            Flatten(node->Children[i].get(), child, out);
        }
        return;
    }
    if (node->Faces.empty())
        return;
    // In a leaf with faces, word 0 is 0, which no child number can be; then come the face count
    // and the first position in Node_Faces.
    record.Words[0] = 0;
    record.Words[1] = uint32_t(node->Faces.size());
    record.Words[2] = uint32_t(out.Node_Faces.size());
    out.Node_Faces.insert(out.Node_Faces.end(), node->Faces.begin(), node->Faces.end());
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
        // The half cell taken off here, with the two cells tried per axis, reaches at least half a
        // cell to each side: 3.7 searches cells 3 and 4, 3.2 searches 2 and 3.
        int bx = Coordinate(own.a / m_Cell - 0.5f), by = Coordinate(own.b / m_Cell - 0.5f),
            bz = Coordinate(own.c / m_Cell - 0.5f);
        int64_t k = D_Cell(own.d);
        for (int dx = 0; dx < 2; ++dx)
            for (int dy = 0; dy < 2; ++dy)
                for (int dz = 0; dz < 2; ++dz)
                {
                    const auto& bucket = m_Buckets[size_t(Bucket_Of(bx + dx, by + dy, bz + dz))];
                    int32_t best = -1;
                    // Values of d closer than the threshold lie at most one cell apart; the second
                    // cell on each side is a margin for rounding. With 0.01, a d of 1.234 is in
                    // cell 123 and 121 to 125 are searched.
                    for (int64_t cell = k - 2; cell <= k + 2; ++cell)
                    {
                        auto found = bucket.find(cell);
                        if (found == bucket.end())
                            continue;
                        // Newest first: the first that matches in a list is the newest match of that list.
                        const std::vector<int32_t>& list = found->second;
                        for (size_t i = list.size(); i-- > 0;)
                        {
                            // File gets growing indexes, so each list ascends and nothing further
                            // down can beat best.
                            if (list[i] <= best)
                                break;
                            if (Matches(planes[size_t(list[i])], own, corners, t2))
                            {
                                best = list[i];
                                break;
                            }
                        }
                    }
                    if (best >= 0)
                        return best;
                }
        return -1;
    }

    void File(const ZPX_PLANE& plane, int32_t index)
    {
        int bucket =
            Bucket_Of(Coordinate(plane.a / m_Cell), Coordinate(plane.b / m_Cell), Coordinate(plane.c / m_Cell));
        m_Buckets[size_t(bucket)][D_Cell(plane.d)].push_back(index);
    }

private:
    // The corner test is needed besides normal and d: a normal off by 0.01 shifts the plane by
    // about 1 at 100 units from the origin. The negated comparisons also refuse NaN.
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
        // Converting a NaN or a float outside the int range is undefined, so these go to cell 0.
        // This also covers the division by a zero cell in File.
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
    // Cells 16 apart share a bucket, such as 1 and 17; Matches tells their planes apart.
    static int Bucket_Of(int x, int y, int z) { return ((x & 15) << 8) | ((y & 15) << 4) | (z & 15); }

    float m_Cell;
    float m_Match;
    float m_Threshold;
    std::unordered_map<int64_t, std::vector<int32_t>> m_Buckets[4096];
};
} // namespace

// The corner order decides which way the normal points: (0,0,5), (1,0,5), (0,1,5) gives (0,0,1)
// with d = -5. A triangle without area keeps a zero normal and is not dropped.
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

// settings is also an output, since Collision_Size may be raised. Face f stays the same triangle
// in faces, boxes and out.Faces, even if its corners weld together.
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
    std::vector<BOX> boxes(n);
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
            // The first face replaces the zero box, which would otherwise pull the origin into the
            // bounds; without faces the zero box stays.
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
    // The size in KB plus a tenth, cut to a whole number: 34432 bytes give 36.
    const int32_t estimate = int32_t(float(size) * 110.0f * (1.0f / 102400.0f));
    out.Estimate_Kb = estimate;
    // Counts how often n can be divided by 8 before it reaches 0: 1000, 125, 15, 1 gives a depth
    // limit of 4.
    int limit = 0;
    for (size_t count = n; count != 0; count >>= 3)
        ++limit;

    OCTREE root;
    root.Box = all;
    root.Faces.resize(n);
    for (size_t f = 0; f < n; ++f)
        root.Faces[f] = uint32_t(f);
    GROWTH growth;
    growth.Limit = limit;
    growth.Offer(&root);
    // Returns true even when Split refuses the leaf, because others may still be divisible; false
    // means no candidate is left.
    auto step = [&](bool limited) -> bool
    {
        OCTREE* node = growth.Fullest(limited);
        if (node == nullptr)
            return false;
        growth.Withdraw(node);
        if (Split(node, boxes, size))
            for (auto& child : node->Children)
                growth.Offer(child.get());
        return true;
    };
    if (!settings.Use_Memory_Limit)
    {
        const int64_t budget = int64_t(estimate) * 1024;
        // Reaching the budget does not stop the growth; it only confines it to leaves within the
        // depth limit, until none is left.
        while (step(size >= budget))
        {
        }
    }
    else
    {
        if (settings.Collision_Size < estimate)
            settings.Collision_Size = estimate;
        // The size is tested after a step, so the last split may pass Collision_Size.
        // Force_Memory_Limit lifts the depth limit, so growth goes on until that size or the last
        // candidate.
        while (step(!settings.Force_Memory_Limit && size >= int64_t(estimate) * 1024))
            if (size >= int64_t(settings.Collision_Size) * 1024)
                break;
    }
    out.Size = size;

    // The root record must exist before Flatten, which writes into the index it is given.
    out.Nodes.push_back(ZPX_STATIC_OCTREE_NODE{});
    Flatten(&root, 0, out);
}
} // namespace zpx_static
