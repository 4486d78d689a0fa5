#include "geometry/SectorBsp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

namespace zpx_geometry
{
namespace
{
constexpr int kBestScoreStart = 1 << 30;

// Point classes of a split: on the plane, in front, behind.
enum : uint8_t
{
    POINT_ON = 0,
    POINT_FRONT = 1,
    POINT_BACK = 2,
};

// The side test over a run of points (see Bsp_Side). Stopping at the first point on the other side, as the test
// is described, gives the same answer as looking at every point: any front and back point together answer
// BSP_NEITHER. Looking at every point without branches is faster where polygons lie near the plane.
int Side_Of_Points(const ZPX_VECTOR* points, size_t count, const ZPX_PLANE& plane)
{
    bool front = false, back = false;
    for (size_t i = 0; i < count; ++i)
    {
        const float s = plane.Distance(points[i]);
        front |= s > BSP_EPSILON;
        back |= s < -BSP_EPSILON;
    }
    if (front == back)
        return BSP_NEITHER; // both (spans the plane) or neither (on the plane, or no point)
    return front ? BSP_IN_FRONT : BSP_BEHIND;
}

// The first step of a split: every point's signed distance and class. Answers what becomes of the polygon:
// POINT_BACK when it has no front point (it goes whole behind, also when it lies in the plane), POINT_FRONT
// when it has front points and no back point (it goes whole in front), POINT_ON when it spans the plane.
uint8_t Classify_Points(const ZPX_VECTOR* points, size_t count, const ZPX_PLANE& plane, float* distance, uint8_t* side)
{
    bool any_front = false, any_back = false;
    for (size_t i = 0; i < count; ++i)
    {
        const float s = plane.Distance(points[i]);
        distance[i] = s;
        side[i] = s > BSP_EPSILON ? POINT_FRONT : (s < -BSP_EPSILON ? POINT_BACK : POINT_ON);
        any_front |= side[i] == POINT_FRONT;
        any_back |= side[i] == POINT_BACK;
    }
    if (!any_front)
        return POINT_BACK;
    return any_back ? POINT_ON : POINT_FRONT;
}

// The second step of a split of a spanning polygon: its front piece's and back piece's points, in order.
void Cut_Points(const ZPX_VECTOR* points, size_t count, const float* distance, const uint8_t* side,
                std::vector<ZPX_VECTOR>& front, std::vector<ZPX_VECTOR>& back)
{
    for (size_t i = 0; i < count; ++i)
    {
        const size_t next = i + 1 == count ? 0 : i + 1;
        const ZPX_VECTOR& p = points[i];
        if (side[i] != POINT_BACK)
            front.push_back(p);
        if (side[i] != POINT_FRONT)
            back.push_back(p);
        if (side[next] != POINT_ON && side[next] != side[i])
        {
            // A point i on the plane may lie a little to the side of point i + 1: the edge parameter then
            // falls outside the edge, and is brought back onto it.
            float t = distance[i] / (distance[i] - distance[next]);
            t = std::clamp(t, 0.0f, 1.0f);
            const ZPX_VECTOR& q = points[next];
            const ZPX_VECTOR crossing(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t, 1.0f);
            front.push_back(crossing);
            back.push_back(crossing);
        }
    }
}

// A polygon of the build: its plane, the box of its points and its points (a range of the build's point array).
// Polygons and points are only ever added during a build, so a polygon is an index and moving it from a list
// to another copies four bytes.
struct WORK_POLYGON
{
    ZPX_PLANE Plane;
    float Lo[3], Hi[3];
    uint32_t First;
    uint32_t Count;
};

// Every polygon and point of a build. What the splitter search reads of every polygon of every list (whether it
// served as a splitter, and its plane) lies side by side in arrays of its own. Polygons whose planes are the
// same bit for bit share the plane's number: the faces' planes are numbered once, and pieces keep theirs.
struct POLYGON_STORE
{
    std::vector<ZPX_VECTOR> Points;
    std::vector<WORK_POLYGON> Polygons;
    std::vector<uint8_t> Used;      // by polygon: 1 once it served as a splitter
    std::vector<uint32_t> Plane_Of; // by polygon: its plane's number
    std::vector<uint8_t> Own_Side;  // by polygon: its side against its own plane (BSP_NEITHER but far out)
    std::vector<ZPX_PLANE> Planes;  // by number
};

// A plane's counts over the unused list: polygons wholly in front and wholly behind, or BEATEN when its count
// was cut short because no candidate on it could beat the best score at that time (the best score only falls,
// so it never can).
struct PLANE_COUNT
{
    enum : uint8_t
    {
        EXACT,
        BEATEN,
    };
    uint32_t Stamp; // holds a count of this node's search when it equals the search's stamp
    uint8_t State;
    int64_t Front;
    int64_t Back;
};

// The unused polygons of a list in runs of kRun (in the list's spatial order), each run with the box of its
// points, so that a plane with a run's whole box on one side settles the whole run at once.
constexpr size_t kRun = 16;

struct RUN
{
    float Lo[3], Hi[3];
    int64_t With_Points; // polygons of the run that have a point (a polygon without one is on no side)
    size_t First, Last;  // its polygons, [First, Last) of the spatial unused list
};

// The splitter search's arrays, kept from node to node so that a node allocates nothing once they have grown.
// The unused polygons come twice: in list order (the candidates' order) and in spatial order (the runs').
struct SPLITTER_SEARCH
{
    std::vector<uint32_t> Unused;
    std::vector<uint32_t> Spatial_Unused;
    std::vector<std::vector<RUN>> Levels; // Levels[0 .. Level_Count) are this node's
    size_t Level_Count = 0;
    std::vector<std::pair<int, size_t>> Stack;
    // The counts of the planes counted at this node, by plane number, valid by stamp so that a node clears
    // nothing; Filled lists the planes counted at this node.
    std::vector<PLANE_COUNT> Counts;
    std::vector<uint32_t> Filled;
    uint32_t Stamp = 0;
    // The node's list in spatial order, whose runs are made when a first plane is counted.
    const uint32_t* Spatial = nullptr;
    size_t Spatial_Size = 0;
    bool Runs_Made = false;
    BSP_BUILD_STATS* Stats = nullptr;
};

void Make_Runs(SPLITTER_SEARCH& search, const POLYGON_STORE& store);

// Answer of Box_Side when every point of the box lies on the plane (within BSP_EPSILON on both sides).
constexpr int BOX_ON_PLANE = 3;

// Which side of the plane every point of the box lies on: BSP_IN_FRONT or BSP_BEHIND when the distance of each
// point, as Bsp_Side computes it in single precision, is certainly beyond BSP_EPSILON on that side,
// BOX_ON_PLANE when it is certainly within BSP_EPSILON on both sides; otherwise BSP_NEITHER (the polygons are
// then tested one by one). The range of the distance over the box is taken in double precision and widened by
// far more than the rounding of the single-precision sum.
int Box_Side(const float lo_box[3], const float hi_box[3], const ZPX_PLANE& plane)
{
    const double n[3] = {plane.a, plane.b, plane.c};
    double low = plane.d, high = plane.d, size = std::fabs(double(plane.d));
    for (int axis = 0; axis < 3; ++axis)
    {
        const double lo = n[axis] * double(lo_box[axis]), hi = n[axis] * double(hi_box[axis]);
        low += std::min(lo, hi);
        high += std::max(lo, hi);
        size += std::max(std::fabs(lo), std::fabs(hi));
    }
    const double slack = 1e-5 * size;
    if (low - slack > double(BSP_EPSILON))
        return BSP_IN_FRONT;
    if (high + slack < -double(BSP_EPSILON))
        return BSP_BEHIND;
    if (low - slack > -double(BSP_EPSILON) && high + slack < double(BSP_EPSILON))
        return BOX_ON_PLANE;
    return BSP_NEITHER; // also for NaN
}

// Whether no point of the box is certainly in front of the plane (every distance at most BSP_EPSILON), as
// Box_Side reckons.
bool Box_Has_No_Front(const float lo_box[3], const float hi_box[3], const ZPX_PLANE& plane)
{
    const double n[3] = {plane.a, plane.b, plane.c};
    double high = plane.d, size = std::fabs(double(plane.d));
    for (int axis = 0; axis < 3; ++axis)
    {
        const double lo = n[axis] * double(lo_box[axis]), hi = n[axis] * double(hi_box[axis]);
        high += std::max(lo, hi);
        size += std::max(std::fabs(lo), std::fabs(hi));
    }
    return high + 1e-5 * size < double(BSP_EPSILON); // false for NaN
}

// A box grown by polygon boxes; empty, it has Lo above Hi.
struct BOX
{
    float Lo[3] = {INFINITY, INFINITY, INFINITY};
    float Hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void Add(const float lo[3], const float hi[3])
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            Lo[axis] = std::min(Lo[axis], lo[axis]);
            Hi[axis] = std::max(Hi[axis], hi[axis]);
        }
    }
};

// The plane's counts over every unused polygon (runs whose box lies on one side counted at once). The count
// stops, marked BEATEN, once even the polygons left, and a candidate's own polygon taken out, could not bring
// the difference below best_score.
void Count_Plane(SPLITTER_SEARCH& search, const POLYGON_STORE& store, const ZPX_PLANE& plane, int64_t best_score,
                 PLANE_COUNT& count)
{
    if (!search.Runs_Made)
        Make_Runs(search, store);
    const ZPX_VECTOR* points = store.Points.data();
    const std::vector<uint32_t>& spatial = search.Spatial_Unused;
    int64_t front = 0, back = 0, left = int64_t(search.Unused.size()), tests = 0;
    std::vector<std::pair<int, size_t>>& stack = search.Stack;
    stack.clear();
    const int top = int(search.Level_Count) - 1;
    for (size_t r = search.Levels[size_t(top)].size(); r-- > 0;)
        stack.emplace_back(top, r);
    count.State = PLANE_COUNT::EXACT;
    while (!stack.empty())
    {
        const auto [level, r] = stack.back();
        stack.pop_back();
        const RUN& run = search.Levels[size_t(level)][r];
        const int side = Box_Side(run.Lo, run.Hi, plane);
        if (side == BOX_ON_PLANE)
            left -= int64_t(run.Last - run.First); // every polygon of the run is on no side
        else if (side != BSP_NEITHER)
        {
            // Every polygon of the run with a point lies on that side.
            (side == BSP_IN_FRONT ? front : back) += run.With_Points;
            left -= int64_t(run.Last - run.First);
        }
        else if (level > 0)
        {
            const size_t first = r * kRun, last = std::min(search.Levels[size_t(level) - 1].size(), first + kRun);
            for (size_t j = last; j-- > first;)
                stack.emplace_back(level - 1, j);
            continue;
        }
        else
        {
            for (size_t i = run.First; i < run.Last; ++i)
            {
                const WORK_POLYGON& polygon = store.Polygons[spatial[i]];
                const int polygon_side = Side_Of_Points(points + polygon.First, polygon.Count, plane);
                front += polygon_side == BSP_IN_FRONT;
                back += polygon_side == BSP_BEHIND;
            }
            tests += int64_t(run.Last - run.First);
            left -= int64_t(run.Last - run.First);
        }
        const int64_t difference = front > back ? front - back : back - front;
        if (difference - left - 1 >= best_score)
        {
            count.State = PLANE_COUNT::BEATEN;
            break;
        }
    }
    count.Front = front;
    count.Back = back;
    if (search.Stats != nullptr)
    {
        search.Stats->Side_Tests += tests;
        ++search.Stats->Planes_Counted;
    }
}

// The count of a plane number at this node, fresh (not counted yet: Front below 0) when not made at this node.
PLANE_COUNT& Count_Of(SPLITTER_SEARCH& search, uint32_t plane)
{
    PLANE_COUNT& count = search.Counts[plane];
    if (count.Stamp != search.Stamp)
    {
        search.Filled.push_back(plane);
        count.Stamp = search.Stamp;
        count.State = PLANE_COUNT::EXACT;
        count.Front = count.Back = -1;
    }
    return count;
}

// Builds the unused list of a node (in list order) and readies the plane table: emptied, or, when carried, kept
// from the parent (see Carry_Counts).
void Prepare_Search(SPLITTER_SEARCH& search, const POLYGON_STORE& store, const uint32_t* list, const uint32_t* spatial,
                    size_t list_size, bool carried)
{
    std::vector<uint32_t>& unused = search.Unused;
    unused.clear();
    const uint8_t* used = store.Used.data();
    for (size_t i = list_size; i-- > 0;) // list order
        if (used[list[i]] == 0)
            unused.push_back(list[i]);
    if (unused.size() < 2)
        return;
    search.Spatial = spatial;
    search.Spatial_Size = list_size;
    search.Runs_Made = false;
    if (carried)
        return; // the table holds the parent's counts, brought to this list

    if (search.Counts.size() < store.Planes.size())
    {
        search.Counts.assign(store.Planes.size(), PLANE_COUNT{});
        search.Stamp = 0;
    }
    search.Filled.clear();
    if (++search.Stamp == 0) // the stamps went round: no slot may look like this node's
    {
        for (PLANE_COUNT& count : search.Counts)
            count.Stamp = 0;
        search.Stamp = 1;
    }
}

// The spatial unused list of the node, its runs and the levels above them.
void Make_Runs(SPLITTER_SEARCH& search, const POLYGON_STORE& store)
{
    search.Runs_Made = true;
    std::vector<uint32_t>& spatial_unused = search.Spatial_Unused;
    spatial_unused.clear();
    for (size_t i = 0; i < search.Spatial_Size; ++i)
        if (store.Used[search.Spatial[i]] == 0)
            spatial_unused.push_back(search.Spatial[i]);

    if (search.Levels.empty())
        search.Levels.emplace_back();
    std::vector<RUN>& runs = search.Levels[0];
    runs.clear();
    for (size_t first = 0; first < spatial_unused.size(); first += kRun)
    {
        RUN run{{0, 0, 0}, {0, 0, 0}, 0, first, std::min(spatial_unused.size(), first + kRun)};
        bool any = false;
        for (size_t i = run.First; i < run.Last; ++i)
        {
            const WORK_POLYGON& polygon = store.Polygons[spatial_unused[i]];
            if (polygon.Count == 0)
                continue;
            ++run.With_Points;
            for (int axis = 0; axis < 3; ++axis)
            {
                run.Lo[axis] = any ? std::min(run.Lo[axis], polygon.Lo[axis]) : polygon.Lo[axis];
                run.Hi[axis] = any ? std::max(run.Hi[axis], polygon.Hi[axis]) : polygon.Hi[axis];
            }
            any = true;
        }
        if (!any)
            for (int axis = 0; axis < 3; ++axis) // no point at all: a box no plane puts on one side
            {
                run.Lo[axis] = -INFINITY;
                run.Hi[axis] = INFINITY;
            }
        runs.push_back(run);
    }
    search.Level_Count = 1;
    while (search.Levels[search.Level_Count - 1].size() > 1)
    {
        if (search.Levels.size() == search.Level_Count)
            search.Levels.emplace_back();
        const std::vector<RUN>& below = search.Levels[search.Level_Count - 1];
        std::vector<RUN>& above = search.Levels[search.Level_Count];
        above.clear();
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
        ++search.Level_Count;
    }
}

// After a node whose partition left one child with every polygon of the list but the splitter, whole: that
// child's unused list is the node's without the splitter, so the planes counted wholly here keep their counts
// there once the splitter's own side is taken out. The child is built next, before any other search.
void Carry_Counts(SPLITTER_SEARCH& search, const POLYGON_STORE& store, uint32_t splitter)
{
    const WORK_POLYGON& taken = store.Polygons[splitter];
    for (uint32_t number : search.Filled)
    {
        PLANE_COUNT& count = search.Counts[number];
        if (count.Front < 0)
            continue;
        if (count.State != PLANE_COUNT::EXACT)
        {
            count.State = PLANE_COUNT::EXACT;
            count.Front = count.Back = -1; // cut short against another best score: counted again when asked
            continue;
        }
        const int side = Side_Of_Points(store.Points.data() + taken.First, taken.Count, store.Planes[number]);
        count.Front -= side == BSP_IN_FRONT;
        count.Back -= side == BSP_BEHIND;
    }
}

// The splitter of a list (list_size polygons, head last): among the unused polygons, the one whose plane leaves
// the smallest difference between the other unused polygons wholly in front and wholly behind; the last of
// equal ones wins. No polygon (~0u) when none is unused.
//
// Every candidate's score needs the side of every other unused polygon, so the choice is quadratic in the
// list at worst. Exact shortcuts keep it well below that in practice: runs of polygons whose box lies wholly
// on one side of the candidate's plane are counted at once; candidates whose planes are the same (bit for bit)
// see every other polygon on the same side, so a plane is counted once per node and each candidate takes its
// own polygon back out; the candidates are tried from the last, so that the winner is the first one found with
// a strictly smaller score, and a score of 0 (the least there is) ends the search; and a plane's count stops
// as soon as the polygons left to count cannot bring its difference below the best score found.
uint32_t Choose_Splitter(SPLITTER_SEARCH& search, const POLYGON_STORE& store, const uint32_t* list,
                         const uint32_t* spatial, size_t list_size, bool carried)
{
    Prepare_Search(search, store, list, spatial, list_size, carried);
    const std::vector<uint32_t>& unused = search.Unused;
    if (unused.empty())
        return ~0u;
    if (unused.size() == 1)
        return unused[0];
    uint32_t best = ~0u;
    int64_t best_score = kBestScoreStart;
    const uint32_t* plane_of = store.Plane_Of.data();
    // A plane that could not win for one candidate cannot for the next on it either (the best score only
    // falls): runs of candidates on one plane are passed over at once.
    uint32_t passed_plane = ~0u;
    for (size_t c = unused.size(); c-- > 0;)
    {
        const uint32_t number = plane_of[unused[c]];
        if (number == passed_plane)
            continue;
        PLANE_COUNT* count = &Count_Of(search, number);
        if (count->Front < 0)
            Count_Plane(search, store, store.Planes[number], best_score, *count);
        passed_plane = number;
        if (count->State == PLANE_COUNT::BEATEN)
            continue;
        // Taking the candidate's own polygon out changes the difference by 1 at most.
        const int64_t plane_score =
            count->Front > count->Back ? count->Front - count->Back : count->Back - count->Front;
        if (plane_score - 1 >= best_score)
            continue;
        passed_plane = ~0u;
        const int own = store.Own_Side[unused[c]];
        const int64_t front = count->Front - (own == BSP_IN_FRONT), back = count->Back - (own == BSP_BEHIND);
        const int64_t score = front > back ? front - back : back - front;
        if (score < best_score)
        {
            best_score = score;
            best = unused[c];
            if (score == 0)
                break;
        }
    }
    return best;
}

// The working state of one build: every polygon and point made, the lists of the nodes still to build (one
// after the other in one array, in the order of the pending stack, so that the list of the node built next is
// always the last one), and the scratch arrays of the partition. Each list is kept twice: in list order, and
// in a spatial order (near polygons near each other, so that the splitter search's runs have small boxes),
// both at the same place of their arrays.
struct BUILD : POLYGON_STORE
{
    struct PENDING
    {
        ZPX_BSP_NODE* Node;
        size_t Begin, End; // the node's list in Lists and Spatial; its head is Lists[End - 1]
        bool Carried;      // the splitter search's table holds the counts of the parent's planes over this list
        BOX Box;           // holds every point of the list's polygons
        // A chain list (see Build_Tree): Lists[Begin, End) and Spatial[Begin, End) hold it with polygons gone
        // (Gone) left in place, and when Reversed, its head is Lists[Begin]. Live polygons remain.
        bool Chain = false;
        bool Reversed = false;
        size_t Live = 0;
    };
    std::vector<uint32_t> Lists;
    std::vector<uint32_t> Spatial;
    std::vector<PENDING> Pending;
    SPLITTER_SEARCH Search;
    std::vector<uint32_t> Front, Back;
    std::vector<uint32_t> Spatial_Front, Spatial_Back;
    std::vector<uint32_t> Goes_Front, Goes_Back; // by polygon: what the partition put in each list for it
    std::vector<float> Distance;
    std::vector<uint8_t> Side;
    std::vector<ZPX_VECTOR> Front_Points, Back_Points;
    std::vector<uint8_t> Gone; // by polygon: taken out of a chain list as its splitter
    // The candidates of a chain list in groups of one plane and one own side, each group's list positions
    // ascending in Positions[group.Lo, group.Hi); valid for the chain list built next when Groups_Valid.
    struct GROUP
    {
        uint32_t Plane;
        uint8_t Own;
        size_t Lo, Hi;
    };
    std::vector<GROUP> Groups;
    std::vector<size_t> Positions;
    std::vector<uint32_t> Group_Of; // by plane number x 3 + own side: group index, ~0u when none
    bool Groups_Valid = false;
};

// Brings a chain list back to a plain list in place: gone polygons dropped, the head at the end.
void Unchain(BUILD& build, BUILD::PENDING& pending)
{
    size_t write = pending.Begin;
    for (size_t i = pending.Begin; i < pending.End; ++i)
        if (build.Gone[build.Lists[i]] == 0)
            build.Lists[write++] = build.Lists[i];
    if (pending.Reversed)
        std::reverse(build.Lists.begin() + std::ptrdiff_t(pending.Begin), build.Lists.begin() + std::ptrdiff_t(write));
    size_t spatial_write = pending.Begin;
    for (size_t i = pending.Begin; i < pending.End; ++i)
        if (build.Gone[build.Spatial[i]] == 0)
            build.Spatial[spatial_write++] = build.Spatial[i];
    build.Lists.resize(write);
    build.Spatial.resize(write);
    pending.End = write;
    pending.Chain = pending.Reversed = false;
}

// Groups the unused polygons of a chain list by plane and own side. False (no groups) when there are more
// groups than a few per hundred candidates: the plain search is then as quick.
bool Make_Groups(BUILD& build, const BUILD::PENDING& pending)
{
    build.Groups.clear();
    if (build.Group_Of.size() < build.Planes.size() * 3)
        build.Group_Of.assign(build.Planes.size() * 3, ~0u);
    size_t candidates = 0;
    bool few = true;
    for (size_t i = pending.Begin; i < pending.End && few; ++i)
    {
        const uint32_t index = build.Lists[i];
        if (build.Gone[index] != 0 || build.Used[index] != 0)
            continue;
        ++candidates;
        uint32_t& group = build.Group_Of[size_t(build.Plane_Of[index]) * 3 + build.Own_Side[index]];
        if (group == ~0u)
        {
            group = uint32_t(build.Groups.size());
            build.Groups.push_back({build.Plane_Of[index], build.Own_Side[index], 0, 0});
        }
        ++build.Groups[group].Hi;
        few = build.Groups.size() <= 16 + candidates / 32;
    }
    if (few)
    {
        size_t start = 0;
        for (BUILD::GROUP& group : build.Groups)
        {
            group.Lo = start;
            start += group.Hi;
            group.Hi = group.Lo;
        }
        build.Positions.resize(start);
        for (size_t i = pending.Begin; i < pending.End; ++i)
        {
            const uint32_t index = build.Lists[i];
            if (build.Gone[index] == 0 && build.Used[index] == 0)
                build.Positions[build.Groups[build.Group_Of[size_t(build.Plane_Of[index]) * 3 + build.Own_Side[index]]]
                                    .Hi++] = i;
        }
    }
    for (const BUILD::GROUP& group : build.Groups)
        build.Group_Of[size_t(group.Plane) * 3 + group.Own] = ~0u;
    build.Groups_Valid = few;
    return few;
}

// The splitter of a chain list from its groups and the carried counts, as Choose_Splitter would choose it:
// the least score, and of equal ones the last candidate in list order (the group's end nearest the tail).
// False when a group's plane has no whole count here (the plain search then counts it). unused receives the
// number of candidates; splitter ~0u when there is none.
bool Choose_From_Groups(BUILD& build, const BUILD::PENDING& pending, uint32_t& splitter, size_t& unused,
                        size_t& group_of_splitter)
{
    const SPLITTER_SEARCH& search = build.Search;
    splitter = ~0u;
    unused = 0;
    int64_t best_score = kBestScoreStart;
    size_t best_position = 0;
    for (size_t g = 0; g < build.Groups.size(); ++g)
    {
        const BUILD::GROUP& group = build.Groups[g];
        if (group.Lo == group.Hi)
            continue;
        unused += group.Hi - group.Lo;
        // The tail of the list is at Begin, or at End - 1 when reversed: the last in list order nearest it.
        const size_t position = pending.Reversed ? build.Positions[group.Hi - 1] : build.Positions[group.Lo];
        const PLANE_COUNT& count = search.Counts[group.Plane];
        if (count.Stamp != search.Stamp || count.Front < 0 || count.State != PLANE_COUNT::EXACT)
            return false;
        const int64_t front = count.Front - (group.Own == BSP_IN_FRONT), back = count.Back - (group.Own == BSP_BEHIND);
        const int64_t score = front > back ? front - back : back - front;
        const bool later = splitter != ~0u && (pending.Reversed ? position > best_position : position < best_position);
        if (splitter == ~0u || score < best_score || (score == best_score && later))
        {
            best_score = score;
            best_position = position;
            splitter = build.Lists[position];
            group_of_splitter = g;
        }
    }
    return true;
}

// A plane's bits, which number it.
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

// The arrays of a build are kept from build to build on each thread: memory fresh from the system costs a fault
// on the first touch of each page, which for a small volume costs more than the build itself.
BUILD& Thread_Build()
{
    thread_local BUILD build;
    return build;
}

void Clear_Build(BUILD& build)
{
    build.Points.clear();
    build.Polygons.clear();
    build.Used.clear();
    build.Plane_Of.clear();
    build.Own_Side.clear();
    build.Gone.clear();
    build.Planes.clear();
    build.Lists.clear();
    build.Spatial.clear();
    build.Pending.clear();
}

// What a build keeps for the next one: everything, unless it failed or its arrays passed kKeep_Bytes.
constexpr size_t kKeep_Bytes = size_t(64) << 20;

void Trim_Build(BUILD& build, bool release)
{
    const SPLITTER_SEARCH& search = build.Search;
    size_t bytes = build.Points.capacity() * sizeof(ZPX_VECTOR) + build.Polygons.capacity() * sizeof(WORK_POLYGON) +
                   (build.Lists.capacity() + build.Spatial.capacity() + build.Front.capacity() + build.Back.capacity() +
                    build.Spatial_Front.capacity() + build.Spatial_Back.capacity() + build.Goes_Front.capacity() +
                    build.Goes_Back.capacity() + search.Unused.capacity() + search.Spatial_Unused.capacity() +
                    build.Plane_Of.capacity() + search.Filled.capacity()) *
                       sizeof(uint32_t) +
                   search.Counts.capacity() * sizeof(PLANE_COUNT) + build.Planes.capacity() * sizeof(ZPX_PLANE) +
                   build.Used.capacity() + build.Own_Side.capacity() + build.Gone.capacity() +
                   build.Positions.capacity() * sizeof(size_t) + build.Group_Of.capacity() * sizeof(uint32_t) +
                   build.Groups.capacity() * sizeof(BUILD::GROUP);
    for (const std::vector<RUN>& level : search.Levels)
        bytes += level.capacity() * sizeof(RUN);
    if (release || bytes > kKeep_Bytes)
        build = BUILD{};
}

// Adds a polygon made of points (copied into the build), with the given plane number and used mark.
uint32_t Add_Polygon(BUILD& build, const ZPX_VECTOR* points, size_t count, uint32_t plane, uint8_t used)
{
    if (build.Points.size() + count > std::numeric_limits<uint32_t>::max() ||
        build.Polygons.size() >= std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    WORK_POLYGON polygon{build.Planes[plane], {0, 0, 0}, {0, 0, 0}, uint32_t(build.Points.size()), uint32_t(count)};
    bool missing = false;
    for (size_t i = 0; i < count; ++i)
    {
        const float xyz[3] = {points[i].x, points[i].y, points[i].z};
        for (int axis = 0; axis < 3; ++axis)
        {
            polygon.Lo[axis] = i == 0 ? xyz[axis] : std::min(polygon.Lo[axis], xyz[axis]);
            polygon.Hi[axis] = i == 0 ? xyz[axis] : std::max(polygon.Hi[axis], xyz[axis]);
            missing |= std::isnan(xyz[axis]);
        }
    }
    if (missing) // a box that leaves a point out would settle it wrongly: this one settles nothing
        for (int axis = 0; axis < 3; ++axis)
        {
            polygon.Lo[axis] = -INFINITY;
            polygon.Hi[axis] = INFINITY;
        }
    build.Points.insert(build.Points.end(), points, points + count);
    build.Polygons.push_back(polygon);
    build.Used.push_back(used);
    build.Gone.push_back(0);
    build.Plane_Of.push_back(plane);
    build.Own_Side.push_back(uint8_t(Side_Of_Points(points, count, build.Planes[plane])));
    return uint32_t(build.Polygons.size() - 1);
}

// Partitions a node's list by the splitter's plane into build.Front and build.Back (both head last), and the
// same lists in spatial order: in list order, the splitter is marked used and goes to the front list; any other
// polygon goes whole to the side it lies on, or is cut into a front and a back piece (new polygons; the polygon
// itself is no longer listed). front_box and back_box receive boxes that hold each new list.
void Partition(BUILD& build, size_t begin, size_t end, uint32_t splitter, BOX& front_box, BOX& back_box)
{
    const ZPX_PLANE plane = build.Polygons[splitter].Plane;
    build.Front.clear();
    build.Back.clear();
    build.Spatial_Front.clear();
    build.Spatial_Back.clear();
    front_box = back_box = BOX{};
    if (build.Goes_Front.size() < build.Polygons.size())
    {
        build.Goes_Front.resize(build.Polygons.size());
        build.Goes_Back.resize(build.Polygons.size());
    }
    for (size_t i = end; i-- > begin;)
    {
        const uint32_t index = build.Lists[i];
        if (index == splitter)
        {
            build.Used[index] = 1;
            build.Front.push_back(index);
            front_box.Add(build.Polygons[index].Lo, build.Polygons[index].Hi);
            build.Goes_Front[index] = index;
            build.Goes_Back[index] = ~0u;
            continue;
        }
        const WORK_POLYGON& polygon = build.Polygons[index];
        const size_t count = polygon.Count;
        if (build.Distance.size() < count)
        {
            build.Distance.resize(count);
            build.Side.resize(count);
        }
        const ZPX_VECTOR* points = build.Points.data() + polygon.First;
        const uint8_t whole = Classify_Points(points, count, plane, build.Distance.data(), build.Side.data());
        if (whole != POINT_ON)
        {
            (whole == POINT_FRONT ? build.Front : build.Back).push_back(index);
            (whole == POINT_FRONT ? front_box : back_box).Add(polygon.Lo, polygon.Hi);
            build.Goes_Front[index] = whole == POINT_FRONT ? index : ~0u;
            build.Goes_Back[index] = whole == POINT_FRONT ? ~0u : index;
            continue;
        }
        build.Front_Points.clear();
        build.Back_Points.clear();
        Cut_Points(points, count, build.Distance.data(), build.Side.data(), build.Front_Points, build.Back_Points);
        const uint32_t own_plane = build.Plane_Of[index];
        const uint8_t used = build.Used[index];
        // polygon and points are not used past here: adding polygons may move both arrays.
        build.Front.push_back(
            Add_Polygon(build, build.Front_Points.data(), build.Front_Points.size(), own_plane, used));
        build.Back.push_back(Add_Polygon(build, build.Back_Points.data(), build.Back_Points.size(), own_plane, used));
        build.Goes_Front[index] = build.Front.back();
        build.Goes_Back[index] = build.Back.back();
        front_box.Add(build.Polygons[build.Front.back()].Lo, build.Polygons[build.Front.back()].Hi);
        back_box.Add(build.Polygons[build.Back.back()].Lo, build.Polygons[build.Back.back()].Hi);
    }
    // The same lists in spatial order: each polygon's pieces take its place.
    for (size_t i = begin; i < end; ++i)
    {
        const uint32_t index = build.Spatial[i];
        if (build.Goes_Front[index] != ~0u)
            build.Spatial_Front.push_back(build.Goes_Front[index]);
        if (build.Goes_Back[index] != ~0u)
            build.Spatial_Back.push_back(build.Goes_Back[index]);
    }
}

// The first spatial order: the faces by the Morton code of their box centres in the cube around all centres
// (10 bits an axis), equal codes in face order. A face with a coordinate that is not a number goes first.
void Spatial_Order(BUILD& build)
{
    const size_t count = build.Polygons.size();
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    std::vector<float> centres(count * 3);
    for (size_t f = 0; f < count; ++f)
        for (int axis = 0; axis < 3; ++axis)
        {
            const WORK_POLYGON& polygon = build.Polygons[f];
            const float centre = 0.5f * polygon.Lo[axis] + 0.5f * polygon.Hi[axis];
            centres[3 * f + size_t(axis)] = centre;
            if (std::isfinite(centre))
            {
                lo[axis] = std::min(lo[axis], centre);
                hi[axis] = std::max(hi[axis], centre);
            }
        }
    // One scale for the three axes, so that the cells of a code are cubes.
    float extent = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
        extent = std::max(extent, hi[axis] - lo[axis]);
    std::vector<uint64_t> keys(count);
    for (size_t f = 0; f < count; ++f)
    {
        uint64_t code = 0;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float t = extent > 0.0f ? (centres[3 * f + size_t(axis)] - lo[axis]) / extent * 1023.0f : 0.0f;
            const uint32_t q = t >= 0.0f && t <= 1023.0f ? uint32_t(t) : (t > 1023.0f ? 1023u : 0u); // NaN: 0
            for (int bit = 0; bit < 10; ++bit)
                code |= uint64_t((q >> bit) & 1u) << (3 * bit + axis);
        }
        keys[f] = code << 32 | uint64_t(f);
    }
    std::sort(keys.begin(), keys.end());
    build.Spatial.resize(count);
    for (size_t f = 0; f < count; ++f)
        build.Spatial[f] = uint32_t(keys[f]);
}

// Builds the tree below root from the polygons of the build (its list is the whole of build.Lists), node by
// node with a stack of pending nodes, so a chain as deep as the face count needs no deep recursion.
//
// A node whose list has no point in front of its splitter sends the splitter alone to the front and every other
// polygon whole behind: its back child's list is its own, the splitter out and the order turned round. That
// list stays where it is as a chain list (the splitter marked gone, the order marked reversed), and its counts
// come with it (Carry_Counts): a closed volume whose faces all look outwards is a chain as long as its face
// count. Along a chain, candidates on one plane with one own side score alike, so the splitter is found from
// those groups, and the whole step costs the groups and planes, not the list.
int Build_Tree(BUILD& build, ZPX_BSP_NODE* root, BSP_BUILD_STATS* stats)
{
    using CLOCK = std::chrono::steady_clock;
    build.Search.Stats = stats;
    build.Groups_Valid = false;
    try
    {
        BOX box;
        for (const WORK_POLYGON& polygon : build.Polygons)
            box.Add(polygon.Lo, polygon.Hi);
        BUILD::PENDING first{root, 0, build.Lists.size(), false, box};
        first.Live = build.Lists.size();
        build.Pending.push_back(first);
        while (!build.Pending.empty())
        {
            BUILD::PENDING pending = build.Pending.back();
            build.Pending.pop_back();
            CLOCK::time_point start;
            if (stats != nullptr)
                start = CLOCK::now();
            uint32_t splitter = ~0u;
            size_t unused = 0, group = 0;
            bool from_groups = false;
            if (pending.Chain && pending.Carried && (build.Groups_Valid || Make_Groups(build, pending)))
                from_groups = Choose_From_Groups(build, pending, splitter, unused, group);
            if (!from_groups)
            {
                // A leaf leaves the groups as they are: they belong to the chain list below it on the stack.
                if (pending.Chain)
                {
                    build.Groups_Valid = false;
                    Unchain(build, pending);
                }
                splitter =
                    Choose_Splitter(build.Search, build, build.Lists.data() + pending.Begin,
                                    build.Spatial.data() + pending.Begin, pending.End - pending.Begin, pending.Carried);
                unused = build.Search.Unused.size();
            }
            if (stats != nullptr)
                stats->Choice_Seconds += std::chrono::duration<double>(CLOCK::now() - start).count();
            if (splitter == ~0u)
            {
                build.Lists.resize(pending.Begin); // the list is dropped: the node stays a leaf
                build.Spatial.resize(pending.Begin);
                continue;
            }
            const size_t listed = pending.Chain ? pending.Live : pending.End - pending.Begin;
            if (stats != nullptr)
            {
                ++stats->Split_Nodes;
                stats->Listed_Polygons += int64_t(listed);
            }
            const bool searched = unused >= 2;
            ZPX_BSP_NODE* node = pending.Node;
            node->plane = build.Polygons[splitter].Plane;
            node->kind = ZPX_BSP_SPLIT;
            node->front = new (std::nothrow) ZPX_BSP_NODE(ZPX_BSP_FRONT_LEAF);
            node->back = new (std::nothrow) ZPX_BSP_NODE(ZPX_BSP_BACK_LEAF);
            if (node->front == nullptr || node->back == nullptr)
            {
                ZPX_BSP_NODE::Delete_Tree(node->front);
                ZPX_BSP_NODE::Delete_Tree(node->back);
                throw std::bad_alloc();
            }
            if (Box_Has_No_Front(pending.Box.Lo, pending.Box.Hi, build.Polygons[splitter].Plane))
            {
                // The chain step: the list stays as the back child's, the splitter goes alone to the front.
                build.Used[splitter] = 1;
                build.Gone[splitter] = 1;
                if (searched)
                    Carry_Counts(build.Search, build, splitter);
                if (from_groups)
                {
                    BUILD::GROUP& taken = build.Groups[group];
                    if (pending.Reversed)
                        --taken.Hi;
                    else
                        ++taken.Lo;
                }
                else
                    build.Groups_Valid = false;
                BUILD::PENDING back{node->back, pending.Begin, pending.End, searched, pending.Box};
                back.Chain = true;
                back.Reversed = !pending.Reversed;
                back.Live = listed - 1;
                build.Pending.push_back(back);
                const size_t end = build.Lists.size();
                build.Lists.push_back(splitter);
                build.Spatial.push_back(splitter);
                BUILD::PENDING front{node->front, end, end + 1, false, BOX{}};
                front.Box.Add(build.Polygons[splitter].Lo, build.Polygons[splitter].Hi);
                front.Live = 1;
                build.Pending.push_back(front);
                continue;
            }
            build.Groups_Valid = false;
            if (pending.Chain)
                Unchain(build, pending);
            BOX front_box, back_box;
            Partition(build, pending.Begin, pending.End, splitter, front_box, back_box);
            // A child with the whole list but the splitter (nothing cut, the other child having the splitter
            // alone or nothing) is built next and takes the counts made here.
            const bool carry_back = searched && build.Front.size() == 1;
            const bool carry_front = searched && build.Back.empty();
            if (carry_back || carry_front)
                Carry_Counts(build.Search, build, splitter);
            // The node's list is replaced by its back list, then its front list: the front child is built
            // first, and its lists always lie above the back list.
            build.Lists.resize(pending.Begin);
            build.Lists.insert(build.Lists.end(), build.Back.begin(), build.Back.end());
            const size_t middle = build.Lists.size();
            build.Lists.insert(build.Lists.end(), build.Front.begin(), build.Front.end());
            build.Spatial.resize(pending.Begin);
            build.Spatial.insert(build.Spatial.end(), build.Spatial_Back.begin(), build.Spatial_Back.end());
            build.Spatial.insert(build.Spatial.end(), build.Spatial_Front.begin(), build.Spatial_Front.end());
            build.Pending.push_back({node->back, pending.Begin, middle, carry_back, back_box});
            build.Pending.push_back({node->front, middle, build.Lists.size(), carry_front, front_box});
        }
    }
    catch (const std::bad_alloc&)
    {
        return GEOMETRY_NO_MEMORY;
    }
    return GEOMETRY_OK;
}
} // namespace

int Bsp_Side(const BSP_POLYGON& polygon, const ZPX_PLANE& plane)
{
    return Side_Of_Points(polygon.Points.data(), polygon.Points.size(), plane);
}

void Bsp_Split(BSP_POLYGON* polygon, const ZPX_PLANE& plane, BSP_POLYGON*& front, BSP_POLYGON*& back)
{
    front = back = nullptr;
    const size_t n = polygon->Points.size();
    std::vector<float> distance(n);
    std::vector<uint8_t> side(n);
    const uint8_t whole = Classify_Points(polygon->Points.data(), n, plane, distance.data(), side.data());
    if (whole == POINT_BACK)
    {
        back = polygon;
        return;
    }
    if (whole == POINT_FRONT)
    {
        front = polygon;
        return;
    }
    std::unique_ptr<BSP_POLYGON> source(polygon);
    auto front_piece = std::make_unique<BSP_POLYGON>();
    auto back_piece = std::make_unique<BSP_POLYGON>();
    Cut_Points(polygon->Points.data(), n, distance.data(), side.data(), front_piece->Points, back_piece->Points);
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
    return Build_Bsp_From_Triangles(world_positions, corners, out, nullptr);
}

int Build_Bsp_From_Triangles(const std::vector<ZPX_VECTOR>& world_positions, const std::vector<uint32_t>& corners,
                             ZPX_BSP_NODE*& out, BSP_BUILD_STATS* stats)
{
    using CLOCK = std::chrono::steady_clock;
    const CLOCK::time_point start = CLOCK::now();
    out = nullptr;
    for (uint32_t corner : corners)
        if (corner >= world_positions.size())
            return GEOMETRY_BAD_INDEX;
    auto root = std::unique_ptr<ZPX_BSP_NODE>(new (std::nothrow) ZPX_BSP_NODE());
    if (root == nullptr)
        return GEOMETRY_NO_MEMORY;
    int result = GEOMETRY_OK;
    try
    {
        // Each face is a polygon; the list runs from the last face to the first (its head is the last face).
        BUILD& build = Thread_Build();
        Clear_Build(build);
        // Splits add polygons: room for a few times the faces, so that the arrays seldom move while they grow
        // (only what is written is ever touched).
        const size_t faces = corners.size() / 3;
        build.Points.reserve(faces * 12);
        build.Polygons.reserve(faces * 4);
        build.Used.reserve(faces * 4);
        build.Plane_Of.reserve(faces * 4);
        build.Own_Side.reserve(faces * 4);
        build.Gone.reserve(faces * 4);
        build.Lists.reserve(faces * 2);
        build.Spatial.reserve(faces * 2);
        std::unordered_map<PLANE_KEY, uint32_t, PLANE_KEY_HASH> numbers; // planes by their bits
        numbers.reserve(faces);
        for (size_t f = 0; f < faces; ++f)
        {
            const ZPX_VECTOR triangle[3] = {world_positions[corners[3 * f]], world_positions[corners[3 * f + 1]],
                                            world_positions[corners[3 * f + 2]]};
            const ZPX_VECTOR& p0 = triangle[0];
            ZPX_VECTOR n = Zpx_Cross(triangle[1] - p0, triangle[2] - p0);
            const float length = n.Norm();
            if (length != 0.0f)
            {
                n.x /= length;
                n.y /= length;
                n.z /= length;
            }
            const ZPX_PLANE plane(n.x, n.y, n.z, -(n.x * p0.x + n.y * p0.y + n.z * p0.z));
            const auto [entry, added] = numbers.try_emplace(Key_Of(plane), uint32_t(build.Planes.size()));
            if (added)
                build.Planes.push_back(plane);
            build.Lists.push_back(Add_Polygon(build, triangle, 3, entry->second, 0));
        }
        Spatial_Order(build);
        result = Build_Tree(build, root.get(), stats);
    }
    catch (const std::bad_alloc&)
    {
        result = GEOMETRY_NO_MEMORY;
    }
    Trim_Build(Thread_Build(), result != GEOMETRY_OK);
    if (stats != nullptr)
        stats->Total_Seconds += std::chrono::duration<double>(CLOCK::now() - start).count();
    if (result != GEOMETRY_OK)
        return result; // the root and whatever was built below it go with the unique pointer
    out = root.release();
    return GEOMETRY_OK;
}

} // namespace zpx_geometry
