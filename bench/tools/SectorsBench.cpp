// The sector builder's geometry: the partition tree of a volume's faces and the outline of a portal piece,
// single-threaded, on meshes made here.
// - BSP: a rough height field of n triangles (an open surface, so splits balance as in a real sector), and a
//   closed room (a box whose sides are cut into cells, fronts outwards) of about the same face counts. The
//   decade runs (1k, 10k, 100k faces, once each) give the growth; each prints the share of the build spent
//   choosing splitters, the polygons listed at the split nodes (what a partition that visits every polygon of a
//   node's list would visit), the side tests of the choice's counts and the planes counted.
// - The splitter choice scores every unused polygon's plane against every other unused polygon at each node,
//   so its work is quadratic in a node's list at worst. Exact shortcuts cut it: polygons on one plane share a
//   count; boxes of runs of polygons in a spatial order settle whole runs on one side (or in the plane); a
//   count stops once it cannot win, and the search at a score of 0; a child holding its parent's whole list
//   but the splitter takes its counts from the parent. Across a height field nearly every candidate plane
//   passes through the surface, and the nodes of 10k polygons or more (the root and the first levels) still
//   make two thirds of the side tests at 100k faces (485M of 726M, about 1,700 a plane): that part stays
//   quadratic per node by the method, and is 60-85 % of the build. Everything else is linear per node.
// - A closed room is a chain of n split nodes (each splitter leaves every other face behind), whose lists hold
//   n, n - 1, ... polygons: 4.9G listed at 100k faces, so any step that visits a node's list is quadratic in
//   all. Such a list stays in place as its back child's, and along the chain the splitter comes from groups
//   of candidates on one plane: the room's build is linear.
// - Measured on the shared machine (one thread, cold first run): height field 28 ms / 609 ms / 13.5 s at
//   1k / 10k / 100k faces (exponent 1.33 then 1.35; it was 33 ms / 953 ms / 29.7 s, 1.46), room 0.39 ms /
//   4.4 ms / 202 ms (132 ms warm; it was 68 ms / 4.5 s and over 300 s at 100k, about 1.8).
// - Outline: a flat piece of 1,000 vertices (a 24-sided ring and 976 points inside it); the support test is
//   made only for pairs longer than the best so far.
#include "geometry/PortalOutline.h"
#include "geometry/SectorBsp.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct SURFACE
{
    std::vector<ZPX_VECTOR> Positions;
    std::vector<uint32_t> Corners;
};

// About faces triangles over a square grid with a rough height.
SURFACE Height_Field(int faces)
{
    int size = int(std::sqrt(double(faces) / 2.0));
    std::mt19937 random(77);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    SURFACE s;
    for (int y = 0; y <= size; ++y)
        for (int x = 0; x <= size; ++x)
            s.Positions.push_back(ZPX_VECTOR(
                float(x), float(y), 2.0f * std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f) + jitter(random)));
    auto at = [&](int x, int y) { return uint32_t(y * (size + 1) + x); };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            s.Corners.insert(s.Corners.end(),
                             {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    return s;
}

int Count_Nodes(const ZPX_BSP_NODE* root)
{
    int count = 0;
    std::vector<const ZPX_BSP_NODE*> stack{root};
    while (!stack.empty())
    {
        const ZPX_BSP_NODE* node = stack.back();
        stack.pop_back();
        ++count;
        for (const ZPX_BSP_NODE* child : {node->front, node->back})
            if (child != nullptr)
                stack.push_back(child);
    }
    return count;
}

void BM_Bsp_Height_Field(benchmark::State& state)
{
    SURFACE surface = Height_Field(int(state.range(0)));
    int nodes = 0;
    for (auto _ : state)
    {
        ZPX_BSP_NODE* root = nullptr;
        if (zpx_geometry::Build_Bsp_From_Triangles(surface.Positions, surface.Corners, root) != 0)
        {
            state.SkipWithError("build failed");
            break;
        }
        nodes = Count_Nodes(root);
        ZPX_BSP_NODE::Delete_Tree(root);
    }
    state.counters["faces"] = double(surface.Corners.size() / 3);
    state.counters["nodes"] = nodes;
    state.SetComplexityN(int64_t(surface.Corners.size() / 3));
}
BENCHMARK(BM_Bsp_Height_Field)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

// About faces triangles on the six sides of a closed box of side 100, each side cut into cells x cells squares.
SURFACE Room(int faces)
{
    const int cells = std::max(1, int(std::lround(std::sqrt(double(faces) / 12.0))));
    SURFACE s;
    for (int axis = 0; axis < 3; ++axis)
        for (int high = 0; high < 2; ++high)
        {
            const int u_axis = (axis + 1) % 3, v_axis = (axis + 2) % 3;
            const uint32_t base = uint32_t(s.Positions.size());
            for (int j = 0; j <= cells; ++j)
                for (int i = 0; i <= cells; ++i)
                {
                    float p[3];
                    p[axis] = high ? 100.0f : 0.0f;
                    p[u_axis] = 100.0f * float(i) / float(cells);
                    p[v_axis] = 100.0f * float(j) / float(cells);
                    s.Positions.push_back(ZPX_VECTOR(p[0], p[1], p[2]));
                }
            auto at = [&](int i, int j) { return base + uint32_t(j * (cells + 1) + i); };
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i)
                {
                    const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                    if (high)
                        s.Corners.insert(s.Corners.end(), {a, b, c, a, c, d});
                    else
                        s.Corners.insert(s.Corners.end(), {a, c, b, a, d, c});
                }
        }
    return s;
}

// One build per iteration, with what the build did: the share of its time spent choosing splitters
// ("choice %"), the polygons listed at the split nodes ("listed": each of them is visited by the choice and by
// the partition of its node), the side tests made by the choice's counts beyond those settled by boxes
// ("side tests") and the planes counted.
void Bsp_Once(benchmark::State& state, const SURFACE& surface)
{
    int nodes = 0;
    zpx_geometry::BSP_BUILD_STATS stats;
    for (auto _ : state)
    {
        stats = zpx_geometry::BSP_BUILD_STATS{};
        ZPX_BSP_NODE* root = nullptr;
        if (zpx_geometry::Build_Bsp_From_Triangles(surface.Positions, surface.Corners, root, &stats) != 0)
        {
            state.SkipWithError("build failed");
            break;
        }
        nodes = Count_Nodes(root);
        ZPX_BSP_NODE::Delete_Tree(root);
    }
    state.counters["faces"] = double(surface.Corners.size() / 3);
    state.counters["nodes"] = nodes;
    state.counters["choice %"] = stats.Total_Seconds > 0 ? 100.0 * stats.Choice_Seconds / stats.Total_Seconds : 0;
    state.counters["listed"] = double(stats.Listed_Polygons);
    state.counters["side tests"] = double(stats.Side_Tests);
    state.counters["planes"] = double(stats.Planes_Counted);
    state.SetComplexityN(int64_t(surface.Corners.size() / 3));
}

void BM_Bsp_Height_Field_Decades(benchmark::State& state)
{
    Bsp_Once(state, Height_Field(int(state.range(0))));
}
BENCHMARK(BM_Bsp_Height_Field_Decades)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_Bsp_Room_Decades(benchmark::State& state)
{
    Bsp_Once(state, Room(int(state.range(0))));
}
BENCHMARK(BM_Bsp_Room_Decades)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_Portal_Outline(benchmark::State& state)
{
    const int ring = 24, inside = int(state.range(0)) - ring;
    std::vector<ZPX_VECTOR> positions;
    for (int i = 0; i < ring; ++i)
    {
        float a = 6.2831853f * float(i) / float(ring);
        positions.push_back(ZPX_VECTOR(10.0f * std::cos(a), 10.0f * std::sin(a), 0));
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-6.5f, 6.5f);
    for (int i = 0; i < inside; ++i)
        positions.push_back(ZPX_VECTOR(unit(random), unit(random), 0));
    std::vector<ZPX_FACE> faces(ring - 2);
    for (int i = 0; i + 2 < ring; ++i)
    {
        faces[size_t(i)] = ZPX_FACE{};
        faces[size_t(i)].Corners[0] = 0;
        faces[size_t(i)].Corners[1] = uint16_t(i + 1);
        faces[size_t(i)].Corners[2] = uint16_t(i + 2);
    }
    ZPX_SPHERE sphere;
    sphere.Set_Bounding(positions.data(), int(positions.size()));
    size_t points = 0;
    for (auto _ : state)
    {
        zpx_geometry::PORTAL_OUTLINE outline;
        if (zpx_geometry::Compute_Portal_Outline(positions.data(), int(positions.size()), faces.data(),
                                                 int(faces.size()), sphere, ZPX_MATRIX(), outline) != 0)
        {
            state.SkipWithError("no outline");
            break;
        }
        points = outline.Points.size();
    }
    state.counters["outline points"] = double(points);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Portal_Outline)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();
} // namespace

BENCHMARK_MAIN();
