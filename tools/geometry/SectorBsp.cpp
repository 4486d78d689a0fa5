#include "geometry/SectorBsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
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

// A plane's bits, and its counts over the unused list: polygons wholly in front and wholly behind, or BEATEN
// when its count was cut short because no candidate on it could beat the best score at that time (the best
// score only falls, so it never can).
struct PLANE_KEY
{
    uint32_t Bits[4];
    bool operator==(const PLANE_KEY& other) const { return std::memcmp(Bits, other.Bits, sizeof Bits) == 0; }
};
struct PLANE_KEY_HASH
{
    size_t operator()(const PLANE_KEY& key) const
    {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t word : key.Bits)
            h = (h ^ word) * 1099511628211ull;
        return size_t(h ^ (h >> 32));
    }
};
PLANE_KEY Key_Of(const ZPX_PLANE& plane)
{
    PLANE_KEY key;
    const float values[4] = {plane.a, plane.b, plane.c, plane.d};
    std::memcpy(key.Bits, values, sizeof key.Bits);
    return key;
}
struct PLANE_COUNT
{
    enum
    {
        NONE,
        EXACT,
        BEATEN,
    } State = NONE;
    int64_t Front = 0;
    int64_t Back = 0;
};

// The unused polygons of a list in runs of kRun (in list order), each run with the box of its points, so that a
// plane with a run's whole box on one side settles the whole run at once.
constexpr size_t kRun = 16;

struct RUN
{
    float Lo[3], Hi[3];
    int64_t With_Points; // polygons of the run that have a point (a polygon without one is on no side)
    size_t First, Last;  // its polygons, [First, Last) of the unused list
};

// Runs, then runs of kRun runs, and so on up to one: a plane settles a whole level-k run at once when its box
// lies on one side, and otherwise looks at its kRun parts.
struct SPLITTER_SEARCH
{
    std::vector<BSP_POLYGON*> Unused;
    std::vector<std::vector<RUN>> Levels;
    std::vector<std::pair<int, size_t>> Stack;
    std::unordered_map<PLANE_KEY, PLANE_COUNT, PLANE_KEY_HASH> Counts;
};

// Which side of the plane every point of the box lies on: BSP_IN_FRONT or BSP_BEHIND when the distance of each
// point, as Bsp_Side computes it in single precision, is certainly beyond BSP_EPSILON on that side; otherwise
// BSP_NEITHER (the polygons are then tested one by one). The range of the distance over the box is taken in
// double precision and widened by far more than the rounding of the single-precision sum.
int Box_Side(const RUN& run, const ZPX_PLANE& plane)
{
    const double n[3] = {plane.a, plane.b, plane.c};
    double low = plane.d, high = plane.d, size = std::fabs(double(plane.d));
    for (int axis = 0; axis < 3; ++axis)
    {
        const double lo = double(n[axis]) * double(run.Lo[axis]), hi = double(n[axis]) * double(run.Hi[axis]);
        low += std::min(lo, hi);
        high += std::max(lo, hi);
        size += std::max(std::fabs(lo), std::fabs(hi));
    }
    const double slack = 1e-5 * size;
    if (low - slack > double(BSP_EPSILON))
        return BSP_IN_FRONT;
    if (high + slack < -double(BSP_EPSILON))
        return BSP_BEHIND;
    return BSP_NEITHER; // also for NaN
}

// The plane's counts over every unused polygon (runs whose box lies on one side counted at once). The count
// stops, marked BEATEN, once even the polygons left, and a candidate's own polygon taken out, could not bring
// the difference below best_score.
void Count_Plane(SPLITTER_SEARCH& search, const ZPX_PLANE& plane, int64_t best_score, PLANE_COUNT& count)
{
    const std::vector<BSP_POLYGON*>& unused = search.Unused;
    const std::vector<std::vector<RUN>>& levels = search.Levels;
    int64_t front = 0, back = 0, left = int64_t(unused.size());
    std::vector<std::pair<int, size_t>>& stack = search.Stack;
    stack.clear();
    const int top = int(levels.size()) - 1;
    for (size_t r = levels[size_t(top)].size(); r-- > 0;)
        stack.emplace_back(top, r);
    while (!stack.empty())
    {
        const auto [level, r] = stack.back();
        stack.pop_back();
        const RUN& run = levels[size_t(level)][r];
        const int side = Box_Side(run, plane);
        if (side != BSP_NEITHER)
        {
            // Every polygon of the run with a point lies on that side.
            (side == BSP_IN_FRONT ? front : back) += run.With_Points;
            left -= int64_t(run.Last - run.First);
        }
        else if (level > 0)
        {
            const size_t first = r * kRun, last = std::min(levels[size_t(level) - 1].size(), first + kRun);
            for (size_t j = last; j-- > first;)
                stack.emplace_back(level - 1, j);
            continue;
        }
        else
            for (size_t i = run.First; i < run.Last; ++i)
            {
                const int polygon_side = Bsp_Side(*unused[i], plane);
                front += polygon_side == BSP_IN_FRONT;
                back += polygon_side == BSP_BEHIND;
                --left;
            }
        const int64_t difference = front > back ? front - back : back - front;
        if (difference - left - 1 >= best_score)
        {
            count.State = PLANE_COUNT::BEATEN;
            return;
        }
    }
    count.State = PLANE_COUNT::EXACT;
    count.Front = front;
    count.Back = back;
}

// The splitter of a list: among the unused polygons, the one whose plane leaves the smallest difference
// between the other unused polygons wholly in front and wholly behind; the last of equal ones wins. Null
// when no polygon is unused.
//
// Every candidate's score needs the side of every other unused polygon, so the choice is quadratic in the
// list at worst. Exact shortcuts keep it well below that in practice: runs of polygons whose box lies wholly
// on one side of the candidate's plane are counted at once; the candidates are tried from the last, so that
// the winner is the first one found with a strictly smaller score, and a score of 0 (the least there is) ends
// the search; and a candidate's count stops as soon as the polygons left to count cannot bring its difference
// below the best score found.
BSP_POLYGON* Choose_Splitter(const POLYGON_LIST& list, SPLITTER_SEARCH& search)
{
    std::vector<BSP_POLYGON*>& unused = search.Unused;
    unused.clear();
    for (size_t i = list.size(); i-- > 0;) // list order
        if (list[i]->Used == 0)
            unused.push_back(list[i]);
    if (unused.empty())
        return nullptr;
    if (unused.size() == 1)
        return unused[0];
    std::vector<std::vector<RUN>>& levels = search.Levels;
    levels.resize(1);
    std::vector<RUN>& runs = levels[0];
    runs.clear();
    for (size_t first = 0; first < unused.size(); first += kRun)
    {
        RUN run{{0, 0, 0}, {0, 0, 0}, 0, first, std::min(unused.size(), first + kRun)};
        bool any = false;
        for (size_t i = run.First; i < run.Last; ++i)
        {
            if (!unused[i]->Points.empty())
                ++run.With_Points;
            for (const ZPX_VECTOR& p : unused[i]->Points)
            {
                const float xyz[3] = {p.x, p.y, p.z};
                for (int axis = 0; axis < 3; ++axis)
                {
                    run.Lo[axis] = any ? std::min(run.Lo[axis], xyz[axis]) : xyz[axis];
                    run.Hi[axis] = any ? std::max(run.Hi[axis], xyz[axis]) : xyz[axis];
                }
                any = true;
            }
        }
        if (!any)
            for (int axis = 0; axis < 3; ++axis) // no point at all: a box no plane puts on one side
            {
                run.Lo[axis] = -INFINITY;
                run.Hi[axis] = INFINITY;
            }
        runs.push_back(run);
    }
    while (levels.back().size() > 1)
    {
        const std::vector<RUN>& below = levels.back();
        std::vector<RUN> above;
        for (size_t first = 0; first < below.size(); first += kRun)
        {
            RUN run = below[first];
            for (size_t j = first + 1; j < std::min(below.size(), first + kRun); ++j)
            {
                for (int axis = 0; axis < 3; ++axis)
                {
                    run.Lo[axis] = std::min(run.Lo[axis], below[j].Lo[axis]);
                    run.Hi[axis] = std::max(run.Hi[axis], below[j].Hi[axis]);
                }
                run.With_Points += below[j].With_Points;
                run.Last = below[j].Last;
            }
            above.push_back(run);
        }
        levels.push_back(std::move(above));
    }
    // Candidates whose planes are the same (bit for bit) see every other polygon on the same side: the plane's
    // counts over the whole list are made once, and each candidate takes its own polygon back out.
    std::unordered_map<PLANE_KEY, PLANE_COUNT, PLANE_KEY_HASH>& counts = search.Counts;
    counts.clear();
    BSP_POLYGON* best = nullptr;
    int64_t best_score = kBestScoreStart;
    for (size_t c = unused.size(); c-- > 0;)
    {
        BSP_POLYGON* candidate = unused[c];
        const ZPX_PLANE& plane = candidate->Plane;
        PLANE_COUNT& count = counts[Key_Of(plane)];
        if (count.State == PLANE_COUNT::NONE)
            Count_Plane(search, plane, best_score, count);
        if (count.State == PLANE_COUNT::BEATEN)
            continue;
        const int own = Bsp_Side(*candidate, plane);
        const int64_t front = count.Front - (own == BSP_IN_FRONT), back = count.Back - (own == BSP_BEHIND);
        const int64_t score = front > back ? front - back : back - front;
        if (score < best_score)
        {
            best_score = score;
            best = candidate;
            if (score == 0)
                break;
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
    SPLITTER_SEARCH search; // the splitter search's lists, kept from node to node
    try
    {
        pending.emplace_back(root, std::move(list));
        while (!pending.empty())
        {
            ZPX_BSP_NODE* node = pending.back().first;
            POLYGON_LIST polygons = std::move(pending.back().second);
            pending.pop_back();
            BSP_POLYGON* splitter = Choose_Splitter(polygons, search);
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
