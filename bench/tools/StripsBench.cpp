// Triangle strips: the strip builder's strip function beside meshoptimizer's meshopt_stripify on the same meshes,
// single-threaded, in one run. Two meshes made here:
// - a grid of 224 x 224 quads (100,352 triangles), coordinates following the positions;
// - a scanned-like surface of the same size: jittered points over a rough height field, each quad cut along a
//   random diagonal, about 1% of the quads missing (holes), so that valences and strip directions vary.
// Counters: indices per triangle ("ipt") with strips joined by one restart index each (meshoptimizer's restart
// form; for ours the entries of all strips plus one separator between strips), and triangles per second (or
// nanoseconds per triangle). The families by size (sides 28 to 224) fit how the time grows with the face count.
#include "geometry/Stripify.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#if ZPX_BENCH_HAVE_MESHOPT
#include <meshoptimizer.h>
#endif
#include <random>
#include <vector>

namespace
{
struct MESH
{
    std::vector<float> Positions;
    std::vector<float> Uv;
    std::vector<uint32_t> Indices;
    size_t Vertex_Count() const { return Positions.size() / 3; }
};

MESH Make_Mesh(int size, bool scanned)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> jitter(-0.35f, 0.35f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    MESH mesh;
    for (int y = 0; y <= size; ++y)
        for (int x = 0; x <= size; ++x)
        {
            float px = float(x), py = float(y), pz = 0.0f;
            if (scanned)
            {
                px += jitter(random);
                py += jitter(random);
                pz = 3.0f * std::sin(px * 0.05f) * std::cos(py * 0.07f) + 0.2f * jitter(random);
            }
            mesh.Positions.insert(mesh.Positions.end(), {px, py, pz});
            mesh.Uv.insert(mesh.Uv.end(), {px / 16.0f, py / 16.0f});
        }
    auto at = [&](int x, int y) { return uint32_t(y * (size + 1) + x); };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            uint32_t a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            if (scanned && unit(random) < 0.01f)
                continue;
            if (scanned && unit(random) < 0.5f)
                mesh.Indices.insert(mesh.Indices.end(), {a, b, d, b, c, d});
            else
                mesh.Indices.insert(mesh.Indices.end(), {a, b, c, a, c, d});
        }
    return mesh;
}

const MESH& Mesh(int which)
{
    static const MESH grid = Make_Mesh(224, false);
    static const MESH scanned = Make_Mesh(226, true);
    return which == 0 ? grid : scanned;
}

zpx_geometry::STRIP_SOURCE Source_Of(const MESH& mesh, zpx_geometry::STRIP_UV_CHANNEL& channel)
{
    channel.Uv = mesh.Uv.data();
    channel.Count = mesh.Uv.size() / 2;
    channel.Corner_Index = mesh.Indices.data();
    zpx_geometry::STRIP_SOURCE source;
    source.Positions = mesh.Positions.data();
    source.Vertex_Count = mesh.Vertex_Count();
    source.Indices = mesh.Indices.data();
    source.Face_Count = mesh.Indices.size() / 3;
    source.Channels = &channel;
    source.Channel_Count = 1;
    return source;
}

void Ours(benchmark::State& state, bool no_edge_flip)
{
    const MESH& mesh = Mesh(int(state.range(0)));
    zpx_geometry::STRIP_UV_CHANNEL channel;
    channel.Uv = mesh.Uv.data();
    channel.Count = mesh.Uv.size() / 2;
    channel.Corner_Index = mesh.Indices.data();
    zpx_geometry::STRIP_SOURCE source;
    source.Positions = mesh.Positions.data();
    source.Vertex_Count = mesh.Vertex_Count();
    source.Indices = mesh.Indices.data();
    source.Face_Count = mesh.Indices.size() / 3;
    source.Channels = &channel;
    source.Channel_Count = 1;
    zpx_geometry::STRIP_SETTINGS settings;
    settings.No_Edge_Flip = no_edge_flip;
    zpx_geometry::STRIP_WORKSPACE workspace;
    zpx_geometry::STRIP_OUTPUT output;
    for (auto _ : state)
    {
        int code = zpx_geometry::Stripify(source, settings, workspace, output);
        if (code != 0)
            state.SkipWithError("Stripify failed");
        benchmark::DoNotOptimize(output.Entries.data());
    }
    const double joined = double(output.Entries.size()) + double(output.Strips.size() - 1);
    state.counters["ipt"] = joined / double(source.Face_Count);
    state.counters["strips"] = double(output.Strips.size());
    state.counters["tris/s"] =
        benchmark::Counter(double(source.Face_Count), benchmark::Counter::kIsIterationInvariantRate);
}

void Stripify_Ours(benchmark::State& state)
{
    Ours(state, false);
}

void Stripify_Ours_No_Quads(benchmark::State& state)
{
    Ours(state, true);
}

// The first call of a job: a new workspace and a new output every time, as a processor that strips one mesh
// meets them.
void Stripify_Ours_First_Call(benchmark::State& state)
{
    const MESH& mesh = Mesh(int(state.range(0)));
    zpx_geometry::STRIP_UV_CHANNEL channel;
    const zpx_geometry::STRIP_SOURCE source = Source_Of(mesh, channel);
    zpx_geometry::STRIP_SETTINGS settings;
    size_t strips = 0;
    for (auto _ : state)
    {
        zpx_geometry::STRIP_WORKSPACE workspace;
        zpx_geometry::STRIP_OUTPUT output;
        int code = zpx_geometry::Stripify(source, settings, workspace, output);
        if (code != 0)
            state.SkipWithError("Stripify failed");
        benchmark::DoNotOptimize(output.Entries.data());
        strips = output.Strips.size();
    }
    state.counters["strips"] = double(strips);
    state.counters["tris/s"] =
        benchmark::Counter(double(source.Face_Count), benchmark::Counter::kIsIterationInvariantRate);
}

// Meshes of growing size (side x side quads, grid or scanned-like); the fitted complexity of each family shows how
// its time grows with the face count.
const MESH& Mesh_Of_Side(int side, bool scanned)
{
    static std::vector<std::pair<int, MESH>> made;
    const int key = scanned ? side : -side;
    for (const auto& [s, mesh] : made)
        if (s == key)
            return mesh;
    made.emplace_back(key, Make_Mesh(side, scanned));
    return made.back().second;
}

const MESH& Scanned_Of_Side(int side)
{
    return Mesh_Of_Side(side, true);
}

// The one-pass cover ("fast flag", the default) by size: a reused workspace, or a new one every call (the first
// call of a job).
void Stripify_Ours_Sizes(benchmark::State& state, bool scanned, bool first_call)
{
    const MESH& mesh = Mesh_Of_Side(int(state.range(0)), scanned);
    zpx_geometry::STRIP_UV_CHANNEL channel;
    const zpx_geometry::STRIP_SOURCE source = Source_Of(mesh, channel);
    zpx_geometry::STRIP_SETTINGS settings;
    zpx_geometry::STRIP_WORKSPACE reused;
    zpx_geometry::STRIP_OUTPUT reused_output;
    for (auto _ : state)
    {
        int code = 0;
        if (first_call)
        {
            zpx_geometry::STRIP_WORKSPACE workspace;
            zpx_geometry::STRIP_OUTPUT output;
            code = zpx_geometry::Stripify(source, settings, workspace, output);
            benchmark::DoNotOptimize(output.Entries.data());
        }
        else
        {
            code = zpx_geometry::Stripify(source, settings, reused, reused_output);
            benchmark::DoNotOptimize(reused_output.Entries.data());
        }
        if (code != 0)
            state.SkipWithError("Stripify failed");
    }
    state.counters["per tri"] = benchmark::Counter(
        double(source.Face_Count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(int64_t(source.Face_Count));
}

void Full_Search(benchmark::State& state, bool scanned)
{
    const MESH& mesh = Mesh_Of_Side(int(state.range(0)), scanned);
    zpx_geometry::STRIP_UV_CHANNEL channel;
    const zpx_geometry::STRIP_SOURCE source = Source_Of(mesh, channel);
    zpx_geometry::STRIP_SETTINGS settings;
    settings.Fast = false;
    zpx_geometry::STRIP_WORKSPACE workspace;
    zpx_geometry::STRIP_OUTPUT output;
    for (auto _ : state)
    {
        int code = zpx_geometry::Stripify(source, settings, workspace, output);
        if (code != 0)
            state.SkipWithError("Stripify failed");
        benchmark::DoNotOptimize(output.Entries.data());
    }
    const double joined = double(output.Entries.size()) + double(output.Strips.size() - 1);
    state.counters["ipt"] = joined / double(source.Face_Count);
    state.counters["strips"] = double(output.Strips.size());
    state.SetComplexityN(int64_t(source.Face_Count));
}

void Stripify_Ours_Full_Search(benchmark::State& state)
{
    Full_Search(state, true);
}

void Stripify_Ours_Full_Search_Grid(benchmark::State& state)
{
    Full_Search(state, false);
}

#if ZPX_BENCH_HAVE_MESHOPT
void Meshopt(benchmark::State& state, const MESH& mesh)
{
    std::vector<unsigned int> strip(meshopt_stripifyBound(mesh.Indices.size()));
    size_t written = 0;
    for (auto _ : state)
    {
        written = meshopt_stripify(strip.data(), mesh.Indices.data(), mesh.Indices.size(), mesh.Vertex_Count(), ~0u);
        benchmark::DoNotOptimize(strip.data());
    }
    state.counters["ipt"] = double(written) / double(mesh.Indices.size() / 3);
    state.counters["tris/s"] =
        benchmark::Counter(double(mesh.Indices.size() / 3), benchmark::Counter::kIsIterationInvariantRate);
    state.SetComplexityN(int64_t(mesh.Indices.size() / 3));
}

void Stripify_Meshopt(benchmark::State& state)
{
    Meshopt(state, Mesh(int(state.range(0))));
}

// The peer on the meshes of the full search.
void Stripify_Meshopt_Scanned(benchmark::State& state)
{
    Meshopt(state, Scanned_Of_Side(int(state.range(0))));
}

void Stripify_Meshopt_Sizes(benchmark::State& state, bool scanned)
{
    Meshopt(state, Mesh_Of_Side(int(state.range(0)), scanned));
}
#endif
} // namespace

// Argument 0: the grid; 1: the scanned-like surface.
BENCHMARK(Stripify_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#if ZPX_BENCH_HAVE_MESHOPT
BENCHMARK(Stripify_Meshopt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(Stripify_Ours_No_Quads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Stripify_Ours_First_Call)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Sides 28, 56, 112 and 224: about 1.5k, 6.2k, 25k and 100k triangles.
void Sides(benchmark::internal::Benchmark* b)
{
    for (int side : {28, 56, 112, 224})
        b->Arg(side);
}
BENCHMARK_CAPTURE(Stripify_Ours_Sizes, grid, false, false)->Apply(Sides)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(Stripify_Ours_Sizes, scanned, true, false)->Apply(Sides)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(Stripify_Ours_Sizes, grid_first_call, false, true)
    ->Apply(Sides)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_CAPTURE(Stripify_Ours_Sizes, scanned_first_call, true, true)
    ->Apply(Sides)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
#if ZPX_BENCH_HAVE_MESHOPT
BENCHMARK_CAPTURE(Stripify_Meshopt_Sizes, grid, false)->Apply(Sides)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(Stripify_Meshopt_Sizes, scanned, true)->Apply(Sides)->Unit(benchmark::kMillisecond)->Complexity();
#endif
// The full search at sides 28, 56 and 112 on the scanned-like surface (the 100k-triangle one would take minutes:
// the search repeats its cover once for every strip length from the longest strip down to the mean strip length of
// the best cover, and on this surface the longest strip winds across it and grows almost as fast as the face
// count), and at sides 28 to 224 on the grid (its rows are its strips: one or two covers).
BENCHMARK(Stripify_Ours_Full_Search)->Arg(28)->Arg(56)->Arg(112)->Unit(benchmark::kMillisecond)->Complexity();
#if ZPX_BENCH_HAVE_MESHOPT
BENCHMARK(Stripify_Meshopt_Scanned)->Arg(28)->Arg(56)->Arg(112)->Unit(benchmark::kMillisecond)->Complexity();
#endif
BENCHMARK(Stripify_Ours_Full_Search_Grid)->Apply(Sides)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_MAIN();
