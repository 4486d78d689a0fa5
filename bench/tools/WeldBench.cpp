// Object weld's vertex matching against meshoptimizer's meshopt_generateVertexRemap on the same triangle soups
// of 100k and 1M vertices (every grid corner repeated by the triangles that use it). Counters: the resulting
// vertex count of each. Ours keeps the weld's matching rule (thresholds on position, normal and colours, the
// first kept vertex winning); meshoptimizer merges bit-identical vertices. Both run single-threaded. A
// jittered soup (corners moved by less than the threshold) shows what only the thresholded rule merges; the
// element-by-element rule is timed at 10k for scale.
#include "geometry/ObjectWeld.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#if ZPX_BENCH_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace
{
struct VERTEX
{
    ZPX_VECTOR Position;
    ZPX_VECTOR Normal;
    ZPX_VERTEX_COLOR Color;
};

// A soup of count vertices: the corners of the triangles of a grid of quads, six per quad; jitter moves each
// copy by up to that much per axis.
std::vector<VERTEX> Make_Soup(int count, float jitter)
{
    std::vector<VERTEX> soup;
    soup.reserve(size_t(count));
    int side = 1;
    while (side * side * 6 < count)
        ++side;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> move(-jitter, jitter);
    const int corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (int q = 0; int(soup.size()) < count; ++q)
        for (int c = 0; c < 6 && int(soup.size()) < count; ++c)
        {
            float x = float(q % side + corners[c][0]) * 0.1f;
            float y = float(q / side + corners[c][1]) * 0.1f;
            VERTEX v;
            v.Position = ZPX_VECTOR(x + move(random), y + move(random), 0.25f * std::sin(x) + move(random));
            v.Normal = ZPX_VECTOR(0, 0, 1, 0);
            v.Color = ZPX_VERTEX_COLOR{0xff808080u, 0};
            soup.push_back(v);
        }
    return soup;
}

struct SPLIT
{
    std::vector<ZPX_VECTOR> Positions;
    std::vector<ZPX_VECTOR> Normals;
    std::vector<ZPX_VERTEX_COLOR> Colors;
};

SPLIT Split(const std::vector<VERTEX>& soup)
{
    SPLIT split;
    for (const VERTEX& v : soup)
    {
        split.Positions.push_back(v.Position);
        split.Normals.push_back(v.Normal);
        split.Colors.push_back(v.Color);
    }
    return split;
}

void Weld_Ours(benchmark::State& state, float jitter)
{
    SPLIT soup = Split(Make_Soup(int(state.range(0)), jitter));
    zpx_geometry::WELD_LIMITS limits = zpx_geometry::Derive_Weld_Limits(0.01f, 1.0f, 4.0f, 0.01f);
    std::vector<int32_t> remap, first;
    int32_t unique = 0;
    for (auto _ : state)
    {
        unique = zpx_geometry::Find_Unique_Vertices(soup.Positions.data(), soup.Normals.data(), soup.Colors.data(),
                                                    int32_t(soup.Positions.size()), limits, remap, first);
        benchmark::DoNotOptimize(remap.data());
    }
    state.counters["vertices_in"] = double(soup.Positions.size());
    state.counters["vertices_out"] = double(unique);
}

void Weld_Quadratic(benchmark::State& state)
{
    SPLIT soup = Split(Make_Soup(int(state.range(0)), 0.0f));
    zpx_geometry::WELD_LIMITS limits = zpx_geometry::Derive_Weld_Limits(0.01f, 1.0f, 4.0f, 0.01f);
    std::vector<int32_t> remap, first;
    int32_t unique = 0;
    for (auto _ : state)
    {
        unique =
            zpx_geometry::Find_Unique_Vertices_Quadratic(soup.Positions.data(), soup.Normals.data(), soup.Colors.data(),
                                                         int32_t(soup.Positions.size()), limits, remap, first);
        benchmark::DoNotOptimize(remap.data());
    }
    state.counters["vertices_out"] = double(unique);
}

#if ZPX_BENCH_HAVE_MESHOPTIMIZER
void Weld_Meshoptimizer(benchmark::State& state, float jitter)
{
    std::vector<VERTEX> soup = Make_Soup(int(state.range(0)), jitter);
    std::vector<unsigned int> remap(soup.size());
    size_t unique = 0;
    for (auto _ : state)
    {
        unique =
            meshopt_generateVertexRemap(remap.data(), nullptr, soup.size(), soup.data(), soup.size(), sizeof(VERTEX));
        benchmark::DoNotOptimize(remap.data());
    }
    state.counters["vertices_in"] = double(soup.size());
    state.counters["vertices_out"] = double(unique);
}
BENCHMARK_CAPTURE(Weld_Meshoptimizer, exact, 0.0f)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Weld_Meshoptimizer, jittered, 0.003f)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_CAPTURE(Weld_Ours, exact, 0.0f)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Weld_Ours, jittered, 0.003f)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Weld_Quadratic)->Arg(10000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
