#include "geometry/SectorBsp.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace zpx_geometry
{
namespace
{
// A polygon list: back() is the head of the list, so the list runs from the last element to the first and
// growing at the head is push_back.
using POLYGON_LIST = std::vector<BSP_POLYGON*>;

constexpr int kBestScoreStart = 1 << 30;

void Delete_List(POLYGON_LIST& list)
{
    for (BSP_POLYGON* polygon : list)
        delete polygon;
    list.clear();
}

// The splitter of a list: among the unused polygons, the one whose plane leaves the smallest difference
// between the other unused polygons wholly in front and wholly behind; the last of equal ones wins. Null
// when no polygon is unused.
BSP_POLYGON* Choose_Splitter(const POLYGON_LIST& list)
{
    std::vector<BSP_POLYGON*> unused;
    for (size_t i = list.size(); i-- > 0;) // list order
        if (list[i]->Used == 0)
            unused.push_back(list[i]);
    if (unused.empty())
        return nullptr;
    if (unused.size() == 1)
        return unused[0];
    BSP_POLYGON* best = nullptr;
    int best_score = kBestScoreStart;
    for (BSP_POLYGON* candidate : unused)
    {
        int front = 0, back = 0;
        for (BSP_POLYGON* other : unused)
        {
            if (other == candidate)
                continue;
            int side = Bsp_Side(*other, candidate->Plane);
            front += side == BSP_IN_FRONT;
            back += side == BSP_BEHIND;
        }
        int score = front > back ? front - back : back - front;
        if (score <= best_score)
        {
            best_score = score;
            best = candidate;
        }
    }
    return best;
}

BSP_POLYGON* Make_Triangle(const ZPX_VECTOR& p0, const ZPX_VECTOR& p1, const ZPX_VECTOR& p2)
{
    auto* polygon = new BSP_POLYGON();
    polygon->Points = {p0, p1, p2};
    ZPX_VECTOR n = Zpx_Cross(p1 - p0, p2 - p0);
    float length = n.Norm();
    if (length != 0.0f)
    {
        n.x /= length;
        n.y /= length;
        n.z /= length;
    }
    polygon->Plane = ZPX_PLANE(n.x, n.y, n.z, -(n.x * p0.x + n.y * p0.y + n.z * p0.z));
    return polygon;
}

// Builds the tree below root from the list, node by node with a stack of pending {node, list} pairs, so a
// chain as deep as the face count needs no deep recursion.
int Build_Tree(ZPX_BSP_NODE* root, POLYGON_LIST list)
{
    std::vector<std::pair<ZPX_BSP_NODE*, POLYGON_LIST>> pending;
    try
    {
        pending.emplace_back(root, std::move(list));
        while (!pending.empty())
        {
            ZPX_BSP_NODE* node = pending.back().first;
            POLYGON_LIST polygons = std::move(pending.back().second);
            pending.pop_back();
            BSP_POLYGON* splitter = Choose_Splitter(polygons);
            if (splitter == nullptr)
            {
                Delete_List(polygons);
                continue;
            }
            const ZPX_PLANE plane = splitter->Plane;
            POLYGON_LIST front_list, back_list;
            try
            {
                for (size_t i = polygons.size(); i-- > 0;)
                {
                    BSP_POLYGON* polygon = polygons[i];
                    polygons[i] = nullptr; // the pieces belong to the new lists from here
                    if (polygon == splitter)
                    {
                        polygon->Used = 1;
                        front_list.push_back(polygon);
                        continue;
                    }
                    BSP_POLYGON* front_piece = nullptr;
                    BSP_POLYGON* back_piece = nullptr;
                    std::unique_ptr<BSP_POLYGON> held(polygon);
                    Bsp_Split(held.release(), plane, front_piece, back_piece);
                    std::unique_ptr<BSP_POLYGON> front_held(front_piece), back_held(back_piece);
                    if (front_piece != nullptr)
                        front_list.push_back(front_held.release());
                    if (back_piece != nullptr)
                        back_list.push_back(back_held.release());
                }
            }
            catch (...)
            {
                for (BSP_POLYGON* polygon : polygons)
                    delete polygon;
                Delete_List(front_list);
                Delete_List(back_list);
                throw;
            }
            node->plane = plane;
            node->kind = ZPX_BSP_SPLIT;
            node->front = new (std::nothrow) ZPX_BSP_NODE(ZPX_BSP_FRONT_LEAF);
            node->back = new (std::nothrow) ZPX_BSP_NODE(ZPX_BSP_BACK_LEAF);
            if (node->front == nullptr || node->back == nullptr)
            {
                ZPX_BSP_NODE::Delete_Tree(node->front);
                ZPX_BSP_NODE::Delete_Tree(node->back);
                Delete_List(front_list);
                Delete_List(back_list);
                throw std::bad_alloc();
            }
            pending.emplace_back(node->back, std::move(back_list));
            pending.emplace_back(node->front, std::move(front_list));
        }
    }
    catch (const std::bad_alloc&)
    {
        for (auto& [node, polygons] : pending)
            Delete_List(polygons);
        return GEOMETRY_NO_MEMORY;
    }
    return GEOMETRY_OK;
}

int Build_From_List(POLYGON_LIST list, ZPX_BSP_NODE*& out)
{
    auto* root = new (std::nothrow) ZPX_BSP_NODE();
    if (root == nullptr)
    {
        Delete_List(list);
        return GEOMETRY_NO_MEMORY;
    }
    int result = Build_Tree(root, std::move(list));
    if (result != GEOMETRY_OK)
    {
        ZPX_BSP_NODE::Delete_Tree(root);
        return result;
    }
    out = root;
    return GEOMETRY_OK;
}
} // namespace

int Bsp_Side(const BSP_POLYGON& polygon, const ZPX_PLANE& plane)
{
    bool front = false, back = false;
    for (const ZPX_VECTOR& p : polygon.Points)
    {
        float s = plane.Distance(p);
        if (s > BSP_EPSILON)
        {
            if (back)
                return BSP_NEITHER;
            front = true;
        }
        else if (s < -BSP_EPSILON)
        {
            if (front)
                return BSP_NEITHER;
            back = true;
        }
    }
    if (front)
        return BSP_IN_FRONT;
    return back ? BSP_BEHIND : BSP_NEITHER;
}

void Bsp_Split(BSP_POLYGON* polygon, const ZPX_PLANE& plane, BSP_POLYGON*& front, BSP_POLYGON*& back)
{
    front = back = nullptr;
    const size_t n = polygon->Points.size();
    std::vector<float> distance(n);
    std::vector<int> side(n); // 0 on the plane, 1 front, 2 back
    bool any_front = false, any_back = false;
    for (size_t i = 0; i < n; ++i)
    {
        float s = plane.Distance(polygon->Points[i]);
        distance[i] = s;
        side[i] = s > BSP_EPSILON ? 1 : (s < -BSP_EPSILON ? 2 : 0);
        any_front |= side[i] == 1;
        any_back |= side[i] == 2;
    }
    if (!any_front)
    {
        back = polygon;
        return;
    }
    if (!any_back)
    {
        front = polygon;
        return;
    }
    std::unique_ptr<BSP_POLYGON> source(polygon);
    auto front_piece = std::make_unique<BSP_POLYGON>();
    auto back_piece = std::make_unique<BSP_POLYGON>();
    for (size_t i = 0; i < n; ++i)
    {
        size_t next = i + 1 == n ? 0 : i + 1;
        const ZPX_VECTOR& p = polygon->Points[i];
        if (side[i] != 2)
            front_piece->Points.push_back(p);
        if (side[i] != 1)
            back_piece->Points.push_back(p);
        if (side[next] != 0 && side[next] != side[i])
        {
            // A point i on the plane may lie a little to the side of point i + 1: the edge parameter then
            // falls outside the edge, and is brought back onto it.
            float t = distance[i] / (distance[i] - distance[next]);
            t = std::clamp(t, 0.0f, 1.0f);
            const ZPX_VECTOR& q = polygon->Points[next];
            ZPX_VECTOR crossing(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t, 1.0f);
            front_piece->Points.push_back(crossing);
            back_piece->Points.push_back(crossing);
        }
    }
    front_piece->Plane = back_piece->Plane = polygon->Plane;
    front_piece->Used = back_piece->Used = polygon->Used;
    front = front_piece.release();
    back = back_piece.release();
}

int Build_Sector_Bsp(const ZPX_VECTOR* positions, int vertex_count, const ZPX_FACE* faces, int face_count,
                     const ZPX_MATRIX& world, ZPX_BSP_NODE*& out)
{
    out = nullptr;
    if (face_count > 0 && (faces == nullptr || positions == nullptr))
        return GEOMETRY_BAD_INDEX;
    for (int f = 0; f < face_count; ++f)
        for (uint16_t corner : faces[f].Corners)
            if (corner >= vertex_count)
                return GEOMETRY_BAD_INDEX;
    std::vector<ZPX_VECTOR> world_positions;
    std::vector<uint32_t> corners;
    try
    {
        world_positions.resize(size_t(std::max(vertex_count, 0)));
        for (int v = 0; v < vertex_count; ++v)
            world_positions[size_t(v)] = positions[v] * world;
        corners.reserve(size_t(face_count) * 3);
        for (int f = 0; f < face_count; ++f)
            corners.insert(corners.end(), faces[f].Corners, faces[f].Corners + 3);
    }
    catch (const std::bad_alloc&)
    {
        return GEOMETRY_NO_MEMORY;
    }
    return Build_Bsp_From_Triangles(world_positions, corners, out);
}

int Build_Bsp_From_Triangles(const std::vector<ZPX_VECTOR>& world_positions, const std::vector<uint32_t>& corners,
                             ZPX_BSP_NODE*& out)
{
    out = nullptr;
    for (uint32_t corner : corners)
        if (corner >= world_positions.size())
            return GEOMETRY_BAD_INDEX;
    POLYGON_LIST list;
    try
    {
        list.reserve(corners.size() / 3);
        for (size_t f = 0; f + 2 < corners.size(); f += 3)
            list.push_back(Make_Triangle(world_positions[corners[f]], world_positions[corners[f + 1]],
                                         world_positions[corners[f + 2]]));
    }
    catch (const std::bad_alloc&)
    {
        Delete_List(list);
        return GEOMETRY_NO_MEMORY;
    }
    return Build_From_List(std::move(list), out);
}

} // namespace zpx_geometry
