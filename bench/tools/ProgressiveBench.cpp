// Progressive mesh simplification beside meshoptimizer's meshopt_simplify, single-threaded, in one run, on
// the same meshes cut to 10 % of their faces: a fine sphere with a bumpy surface and a noisy height field
// (open borders). Counters: "faces" left, and "hausdorff", the symmetric Hausdorff distance between the
// source and the result (points sampled on both surfaces, each measured to the nearest triangle of the
// other), in units of the mesh's size, measured the same way for both simplifiers; for ours also "hash", 32 bits
// of a hash of its collapses and result (a faster loop must leave it as it is). Ours runs with and without the
// visual error each collapse measures (the mean distance of every source vertex to the simplified mesh).
//
// Growth, loop only (no visual error). On this shared machine the processor time per face moves by half from run
// to run with the other processes' use of the caches (meshoptimizer's own time per face at 7k faces ranged from
// 0.18 to 0.35 us in one hour), so the growth is judged by counts that do not depend on the load: instructions and
// simulated cache misses of the collapse loop alone (valgrind, 32 KB first level, 8 MB last level), per source
// face, terrain at 7.2k / 64.8k faces:
//   before  instructions 25.7k / 26.3k   first-level misses 132 / 144   last-level misses 2.9 / 42.8
//   after   instructions 25.2k / 25.8k   first-level misses  93 /  98   last-level misses 3.0 / 33.9
// The work per face is flat (2.5 % more instructions at nine times the faces: the queue's log n); the growth of the
// time per face is the last-level misses of a working set that outgrows the cache, as for meshoptimizer, whose
// time per face grows by 1.3x to 1.7x over the same sizes in the same runs. After the move to one cache line per
// face (plane, weight, corners and neighbours), edge ends in a small array, vertex records aligned to lines with
// the flags read from a small copy, and a four-way heap: 21 % fewer last-level and 30 % fewer first-level misses.
// Processor time, best of three, the old and new builds interleaved (us per face, 7k / 16k / 32k / 64k):
//   sphere   before 8.08 / 9.76 / 10.0 / 12.8  (x1.58, exponent 1.21)   after 7.26 / 8.09 / 9.31 / 9.43  (x1.30, 1.12)
//   terrain  before 6.93 / 9.64 / 11.8 / 13.9  (x2.01, exponent 1.32)   after 7.24 / 8.18 / 7.78 / 10.3  (x1.43, 1.16)
//   meshopt  sphere 0.279 ... 0.446 (x1.60, 1.21), terrain 0.313 ... 0.529 (x1.69, 1.24); ours over it 26x / 21x
//   (sphere) and 23x / 20x (terrain) at 7k / 64k. Medians of three interleaved runs each; single runs spread by
//   half, so read these as the direction, the counts above as the measure.
#include "BenchKernel.h"
#include "geometry/ProgressiveModel.h"
#include "zpx/geometry.h"
#include "zpx/material.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#if ZPX_BENCH_HAVE_MESHOPT
#include <meshoptimizer.h>
#endif
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
struct MESH
{
    std::vector<float> Positions; // x, y, z
    std::vector<uint32_t> Indices;
    float Size = 1.0f;
};

MESH Make_Sphere(int rings, int segments)
{
    MESH mesh;
    const float pi = 3.14159265f;
    auto radius = [](float theta, float phi) { return 10.0f + 0.6f * std::sin(5 * theta) * std::cos(7 * phi); };
    mesh.Positions.insert(mesh.Positions.end(), {0, 0, radius(0, 0)});
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            float theta = pi * float(r) / float(rings), phi = 2 * pi * float(s) / float(segments);
            float d = radius(theta, phi);
            mesh.Positions.insert(mesh.Positions.end(), {d * std::sin(theta) * std::cos(phi),
                                                         d * std::sin(theta) * std::sin(phi), d * std::cos(theta)});
        }
    mesh.Positions.insert(mesh.Positions.end(), {0, 0, -radius(pi, 0)});
    const uint32_t south = uint32_t(mesh.Positions.size() / 3 - 1);
    auto vertex = [&](int r, int s) -> uint32_t
    {
        if (r == 0)
            return 0;
        if (r == rings)
            return south;
        return uint32_t(1 + (r - 1) * segments + (s % segments));
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            if (r != 0)
                mesh.Indices.insert(mesh.Indices.end(), {vertex(r, s), vertex(r + 1, s), vertex(r, s + 1)});
            if (r != rings - 1)
                mesh.Indices.insert(mesh.Indices.end(), {vertex(r, s + 1), vertex(r + 1, s), vertex(r + 1, s + 1)});
        }
    mesh.Size = 20.0f;
    return mesh;
}

MESH Make_Terrain(int size)
{
    std::mt19937 random(777);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    MESH mesh;
    for (int y = 0; y <= size; ++y)
        for (int x = 0; x <= size; ++x)
            mesh.Positions.insert(
                mesh.Positions.end(),
                {float(x), float(y), 4.0f * std::sin(float(x) * 0.11f) * std::cos(float(y) * 0.07f) + jitter(random)});
    auto at = [&](int x, int y) { return uint32_t(y * (size + 1) + x); };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            mesh.Indices.insert(mesh.Indices.end(),
                                {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    mesh.Size = float(size);
    return mesh;
}

// ---- Hausdorff distance through a uniform grid of triangles ----

struct V
{
    double x, y, z;
};
V Sub(V a, V b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(V a, V b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Distance from p to triangle abc (closest point by regions).
double Point_Triangle(V p, V a, V b, V c)
{
    V ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    auto len = [&](V q) { return std::sqrt(Dot(Sub(p, q), Sub(p, q))); };
    if (d1 <= 0 && d2 <= 0)
        return len(a);
    V bp = Sub(p, b);
    double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return len(b);
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
    {
        double t = d1 / (d1 - d3);
        return len({a.x + t * ab.x, a.y + t * ab.y, a.z + t * ab.z});
    }
    V cp = Sub(p, c);
    double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return len(c);
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
    {
        double t = d2 / (d2 - d6);
        return len({a.x + t * ac.x, a.y + t * ac.y, a.z + t * ac.z});
    }
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    {
        double t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        V bc = Sub(c, b);
        return len({b.x + t * bc.x, b.y + t * bc.y, b.z + t * bc.z});
    }
    double denom = 1.0 / (va + vb + vc);
    double v = vb * denom, w = vc * denom;
    return len({a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w});
}

class Surface
{
public:
    Surface(const std::vector<float>& positions, const std::vector<uint32_t>& indices, double cell)
        : m_P(positions), m_I(indices), m_Cell(cell)
    {
        for (size_t t = 0; t < m_I.size() / 3; ++t)
        {
            V lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
            for (int c = 0; c < 3; ++c)
            {
                V p = Point(m_I[t * 3 + size_t(c)]);
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            for (long x = Cell(lo.x); x <= Cell(hi.x); ++x)
                for (long y = Cell(lo.y); y <= Cell(hi.y); ++y)
                    for (long z = Cell(lo.z); z <= Cell(hi.z); ++z)
                        m_Grid[Key(x, y, z)].push_back(uint32_t(t));
        }
    }
    V Point(uint32_t v) const { return {m_P[v * 3], m_P[v * 3 + 1], m_P[v * 3 + 2]}; }
    // Nearest distance, searching rings of cells until the ring is farther than the best found.
    double Distance(V p) const
    {
        double best = std::numeric_limits<double>::max();
        long cx = Cell(p.x), cy = Cell(p.y), cz = Cell(p.z);
        for (long ring = 0; ring < 4096; ++ring)
        {
            if (best < double(ring - 1) * m_Cell)
                break;
            for (long x = cx - ring; x <= cx + ring; ++x)
                for (long y = cy - ring; y <= cy + ring; ++y)
                    for (long z = cz - ring; z <= cz + ring; ++z)
                    {
                        if (std::max({std::labs(x - cx), std::labs(y - cy), std::labs(z - cz)}) != ring)
                            continue;
                        auto found = m_Grid.find(Key(x, y, z));
                        if (found == m_Grid.end())
                            continue;
                        for (uint32_t t : found->second)
                            best = std::min(best, Point_Triangle(p, Point(m_I[t * 3]), Point(m_I[t * 3 + 1]),
                                                                 Point(m_I[t * 3 + 2])));
                    }
        }
        return best;
    }
    // Sample points: every vertex used and the centre of every triangle.
    std::vector<V> Samples() const
    {
        std::vector<V> samples;
        for (size_t t = 0; t < m_I.size() / 3; ++t)
        {
            V a = Point(m_I[t * 3]), b = Point(m_I[t * 3 + 1]), c = Point(m_I[t * 3 + 2]);
            samples.push_back(a);
            samples.push_back({(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3});
        }
        return samples;
    }

private:
    long Cell(double v) const { return long(std::floor(v / m_Cell)); }
    static uint64_t Key(long x, long y, long z)
    {
        return (uint64_t(x + (1 << 20)) << 42) ^ (uint64_t(y + (1 << 20)) << 21) ^ uint64_t(z + (1 << 20));
    }
    const std::vector<float>& m_P;
    const std::vector<uint32_t>& m_I;
    double m_Cell;
    std::unordered_map<uint64_t, std::vector<uint32_t>> m_Grid;
};

double Hausdorff(const MESH& source, const std::vector<float>& positions, const std::vector<uint32_t>& indices)
{
    if (indices.empty())
        return 0;
    const double cell = source.Size / 32.0;
    Surface a(source.Positions, source.Indices, cell), b(positions, indices, cell);
    double worst = 0;
    for (V p : a.Samples())
        worst = std::max(worst, b.Distance(p));
    for (V p : b.Samples())
        worst = std::max(worst, a.Distance(p));
    return worst / source.Size;
}

// ---- the two simplifiers ----

ZPX_COMPLEX_GEOM* Make_Geometry(const MESH& mesh)
{
    ZPX_KERNEL* kernel = Bench_Kernel();
    auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(kernel->Create_Object(zpx_id::CXGM));
    geometry->Add_Ref();
    const int n = int(mesh.Positions.size() / 3);
    if (geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, n) != 0 ||
        geometry->Add_Faces(int(mesh.Indices.size() / 3)) != 0)
        return geometry;
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    for (int i = 0; i < n; ++i)
        data->Positions[i] = {mesh.Positions[size_t(i) * 3], mesh.Positions[size_t(i) * 3 + 1],
                              mesh.Positions[size_t(i) * 3 + 2], 1.0f};
    (void)geometry->Refresh();
    for (size_t f = 0; f < mesh.Indices.size() / 3; ++f)
        for (int c = 0; c < 3; ++c)
            geometry->Get_Face(int(f))->Corners[c] = uint16_t(mesh.Indices[f * 3 + size_t(c)]);
    return geometry;
}

void Model_Result(const PROGRESSIVE_MODEL& model, std::vector<float>& positions, std::vector<uint32_t>& indices)
{
    for (const auto& v : model.Vertices())
        positions.insert(positions.end(), {v.Position.x, v.Position.y, v.Position.z});
    for (const auto& f : model.Faces())
        if (f.Alive)
            indices.insert(indices.end(), {uint32_t(f.Vertex[0]), uint32_t(f.Vertex[1]), uint32_t(f.Vertex[2])});
}

// 32 bits of an FNV-1a hash of the collapses (vertex pair, new position, visual error) and the faces left: shows
// at a glance that a faster loop still makes the same choices.
double Result_Hash(const PROGRESSIVE_MODEL& model, const std::vector<uint32_t>& indices)
{
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const void* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    };
    for (const ZPX_PROGRESSIVE_SPLIT* split : model.History())
    {
        add(&split->Vertex_A, sizeof split->Vertex_A);
        add(&split->Vertex_B, sizeof split->Vertex_B);
        add(&split->Error, sizeof split->Error);
        const ZPX_VECTOR& p = model.Vertices()[split->Vertex_New].Position;
        add(&p, sizeof p);
    }
    add(indices.data(), indices.size() * sizeof(uint32_t));
    return double(uint32_t(h ^ (h >> 32)));
}

template <class Make> void Bm_Progressive(benchmark::State& state, Make make, bool measure)
{
    if (Bench_Kernel() == nullptr)
    {
        state.SkipWithError("the core or the tool library cannot be loaded");
        return;
    }
    const MESH mesh = make();
    ZPX_COMPLEX_GEOM* geometry = Make_Geometry(mesh);
    const int target = int(mesh.Indices.size() / 3 / 10);
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    double hash = 0;
    for (auto _ : state)
    {
        PROGRESSIVE_MODEL model;
        model.Target_Faces = target;
        model.Measure_Error = measure;
        if (model.Read_Geometry(geometry) != 0 || model.Simplify() != 0)
        {
            state.SkipWithError("simplification failed");
            break;
        }
        state.PauseTiming();
        positions.clear();
        indices.clear();
        Model_Result(model, positions, indices);
        hash = Result_Hash(model, indices);
        state.ResumeTiming();
    }
    geometry->Release();
    state.counters["faces"] = double(indices.size() / 3);
    state.counters["hausdorff"] = Hausdorff(mesh, positions, indices);
    state.counters["hash"] = hash;
}

#if ZPX_BENCH_HAVE_MESHOPT
template <class Make> void Bm_Meshopt(benchmark::State& state, Make make)
{
    const MESH mesh = make();
    const size_t target = mesh.Indices.size() / 10;
    std::vector<uint32_t> indices(mesh.Indices.size());
    for (auto _ : state)
    {
        size_t count = meshopt_simplify(indices.data(), mesh.Indices.data(), mesh.Indices.size(), mesh.Positions.data(),
                                        mesh.Positions.size() / 3, sizeof(float) * 3, target, 1.0f, 0, nullptr);
        indices.resize(count);
        benchmark::DoNotOptimize(indices.data());
        indices.resize(mesh.Indices.size());
    }
    size_t count = meshopt_simplify(indices.data(), mesh.Indices.data(), mesh.Indices.size(), mesh.Positions.data(),
                                    mesh.Positions.size() / 3, sizeof(float) * 3, target, 1.0f, 0, nullptr);
    indices.resize(count);
    state.counters["faces"] = double(count / 3);
    state.counters["hausdorff"] = Hausdorff(mesh, mesh.Positions, indices);
}
#endif

MESH Sphere_Mesh()
{
    return Make_Sphere(100, 160);
}
MESH Terrain_Mesh()
{
    return Make_Terrain(120);
}
// Growth with size: the terrain and the sphere at about 7k, 16k, 32k and 64k faces, cut to a tenth, ours (with
// and without the visual error) beside meshoptimizer. "s_per_face" is the time per source face: flat for linear
// growth. Each size runs three times; the summary printed at the end takes the best of the three for each (the
// first also pays for the pages the process touches for the first time) and gives the processor time (on a
// loaded machine the wall time also counts the waits for a processor) per face, the
// growth exponent log(t2 / t1) / log(n2 / n1) from the smallest to the largest size (1 is linear; n log n over
// these sizes is about 1.1), the growth of the time per face, and ours over meshoptimizer at each size.
MESH Growth_Mesh(bool sphere, int side)
{
    return sphere ? Make_Sphere(side, side) : Make_Terrain(side);
}

void Set_Growth_Counters(benchmark::State& state, const MESH& mesh)
{
    const double faces = double(mesh.Indices.size() / 3);
    state.SetComplexityN(int64_t(faces));
    state.counters["source_faces"] = faces;
    state.counters["s_per_face"] =
        benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Bm_Progressive_Growth(benchmark::State& state, bool sphere, bool measure)
{
    const int side = int(state.range(0));
    Bm_Progressive(
        state, [=] { return Growth_Mesh(sphere, side); }, measure);
    Set_Growth_Counters(state, Growth_Mesh(sphere, side));
}

#if ZPX_BENCH_HAVE_MESHOPT
void Bm_Meshopt_Growth(benchmark::State& state, bool sphere)
{
    const int side = int(state.range(0));
    Bm_Meshopt(state, [=] { return Growth_Mesh(sphere, side); });
    Set_Growth_Counters(state, Growth_Mesh(sphere, side));
}
#endif

// The console report, then the growth summary from the runs of the growth benchmarks.
class GROWTH_REPORTER : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
                continue;
            const std::string& name = run.run_name.function_name;
            auto faces = run.counters.find("source_faces");
            if (name.find("_Growth") == std::string::npos || faces == run.counters.end())
                continue;
            const double seconds = run.cpu_accumulated_time / double(run.iterations);
            double& best = m_Best[name][faces->second.value];
            best = best > 0 ? std::min(best, seconds) : seconds;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_Best.empty())
            return;
        std::printf("\nGrowth (best of the repetitions; processor us per source face at each size)\n");
        for (const auto& [name, sizes] : m_Best)
        {
            std::printf("%-40s", name.c_str());
            for (const auto& [faces, seconds] : sizes)
                std::printf(" %6.0fk: %6.3f", faces / 1000, seconds / faces * 1e6);
            const auto& first = *sizes.begin();
            const auto& last = *sizes.rbegin();
            if (sizes.size() > 1)
                std::printf("   exponent %.2f, per face x%.2f",
                            std::log(last.second / first.second) / std::log(last.first / first.first),
                            (last.second / last.first) / (first.second / first.first));
            std::printf("\n");
            // Ours beside the peer on the same mesh.
            const std::string mesh =
                name.substr(name.find('/') + 1, name.find('_', name.find('/')) - name.find('/') - 1);
            auto peer = m_Best.find("Bm_Meshopt_Growth/" + mesh);
            if (name.rfind("Bm_Progressive", 0) != 0 || peer == m_Best.end())
                continue;
            std::printf("%-40s", "  over meshopt_simplify");
            for (const auto& [faces, seconds] : sizes)
            {
                auto other = peer->second.find(faces);
                if (other != peer->second.end())
                    std::printf(" %6.0fk: %5.1fx ", faces / 1000, seconds / other->second);
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<double, double>> m_Best; // name -> source faces -> seconds per iteration
};
} // namespace

// Terrain sides and sphere rings (as many segments): 7.2k, 16.2k, 32.3k, 64.8k and 7.1k, 16.0k, 32.0k, 64.4k
// faces.
#define ZPX_GROWTH_SIZES ->Arg(60)->Arg(90)->Arg(127)->Arg(180)->Unit(benchmark::kMillisecond)->Repetitions(3)
BENCHMARK_CAPTURE(Bm_Progressive_Growth, terrain, false, true) ZPX_GROWTH_SIZES->Iterations(2);
BENCHMARK_CAPTURE(Bm_Progressive_Growth, sphere, true, true) ZPX_GROWTH_SIZES->Iterations(2);
BENCHMARK_CAPTURE(Bm_Progressive_Growth, terrain_no_error, false, false) ZPX_GROWTH_SIZES;
BENCHMARK_CAPTURE(Bm_Progressive_Growth, sphere_no_error, true, false) ZPX_GROWTH_SIZES;
#if ZPX_BENCH_HAVE_MESHOPT
BENCHMARK_CAPTURE(Bm_Meshopt_Growth, terrain, false) ZPX_GROWTH_SIZES;
BENCHMARK_CAPTURE(Bm_Meshopt_Growth, sphere, true) ZPX_GROWTH_SIZES;
#endif

BENCHMARK_CAPTURE(Bm_Progressive, sphere, Sphere_Mesh, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Bm_Progressive, terrain, Terrain_Mesh, true)->Unit(benchmark::kMillisecond)->Iterations(3);
// The collapse loop alone: the same collapses without the visual error of each one.
BENCHMARK_CAPTURE(Bm_Progressive, sphere_no_error, Sphere_Mesh, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bm_Progressive, terrain_no_error, Terrain_Mesh, false)->Unit(benchmark::kMillisecond);
#if ZPX_BENCH_HAVE_MESHOPT
BENCHMARK_CAPTURE(Bm_Meshopt, sphere, Sphere_Mesh)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bm_Meshopt, terrain, Terrain_Mesh)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GROWTH_REPORTER reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
