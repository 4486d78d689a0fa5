#include "geometry/StaticCollisionBuild.h"

#include "geometry/WeldGrid.h"

#include <algorithm>
#include <cfloat>
#include <memory>
#include <set>

namespace zpx_static
{
namespace
{
struct BOX
{
    float Lo[3];
    float Hi[3];
};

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
        if (node->Faces.size() <= 16 || node->Unsplittable)
            return;
        All.insert(node);
        if (Limit == 0 || node->Depth <= Limit)
            Shallow.insert(node);
    }
    void Withdraw(OCTREE* node)
    {
        All.erase(node);
        Shallow.erase(node);
    }
    OCTREE* Fullest(bool limited) const
    {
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
            low[a] = box.Lo[a] <= centre[a];
            high[a] = box.Hi[a] > centre[a];
        }
        for (int i = 0; i < 8; ++i)
            if (((i & 1) ? high[0] : low[0]) && ((i & 2) ? high[1] : low[1]) && ((i & 4) ? high[2] : low[2]))
                parts[i].push_back(face);
    }
    bool proper = false;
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
            bool high = (i >> a) & 1;
            child->Box.Lo[a] = high ? centre[a] : node->Box.Lo[a];
            child->Box.Hi[a] = high ? node->Box.Hi[a] : centre[a];
        }
        total += int64_t(parts[i].size());
        child->Faces = std::move(parts[i]);
        node->Children[i] = std::move(child);
    }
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
            out.Nodes[index].Words[i] = child;
            Flatten(node->Children[i].get(), child, out);
        }
        return;
    }
    if (node->Faces.empty())
        return;
    record.Words[0] = 0;
    record.Words[1] = uint32_t(node->Faces.size());
    record.Words[2] = uint32_t(out.Node_Faces.size());
    out.Node_Faces.insert(out.Node_Faces.end(), node->Faces.begin(), node->Faces.end());
}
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
    zpx_geometry::WELD_GRID normals(c, m);
    std::vector<int32_t> near;
    for (size_t f = 0; f < n; ++f)
    {
        const ZPX_PLANE& own = faces[f].Plane;
        ZPX_VECTOR normal(own.a, own.b, own.c, 0.0f);
        normals.Find_All(normal, near);
        int32_t chosen = -1;
        for (int32_t index : near)
        {
            const ZPX_PLANE& p = out.Planes[size_t(index)];
            bool fits = (p.d - own.d) * (p.d - own.d) < t * t;
            for (int k = 0; k < 3 && fits; ++k)
            {
                const ZPX_VECTOR& v = faces[f].Corner[k];
                float distance = p.a * v.x + p.b * v.y + p.c * v.z + p.d;
                fits = distance * distance < t * t;
            }
            if (fits)
            {
                chosen = index;
                break;
            }
        }
        if (chosen < 0)
        {
            chosen = normals.Add(normal);
            out.Planes.push_back(own);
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

    OCTREE root;
    root.Box = all;
    root.Faces.resize(n);
    for (size_t f = 0; f < n; ++f)
        root.Faces[f] = uint32_t(f);
    GROWTH growth;
    growth.Limit = limit;
    growth.Offer(&root);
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

    out.Nodes.push_back(ZPX_STATIC_OCTREE_NODE{});
    Flatten(&root, 0, out);
}
} // namespace zpx_static
