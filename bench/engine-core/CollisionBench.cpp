// Swept spheres against a collision mesh of about 100,000 triangles (a rough terrain under a ceiling of
// scattered slabs): the core's bounding-volume hierarchy beside a brute-force loop over every triangle with
// the same exact test. No ray-tracing or physics library is installed on the build machine, so brute force
// is the peer. Both run on this one thread.
#include "collision/TriangleTests.h"
#include "zpx/collision.h"
#include "zpx/kernel.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
using zpx_collision::Vec3;

constexpr int kGrid = 224; // 2 x 224 x 224 = 100,352 triangles
constexpr int kSweeps = 10000;

struct Sweep
{
    Vec3 from, to;
    double radius;
};

struct Fixture
{
    ZPX_COLLISION_MESH* mesh = nullptr;
    std::vector<Vec3> corners; // three per triangle
    std::vector<Sweep> sweeps;

    Fixture()
    {
        ZPX_KERNEL* kernel = nullptr;
        Zpx_Init_Library(&kernel);
        mesh = static_cast<ZPX_COLLISION_MESH*>(kernel->Create_Object(zpx_id::CLMH));
        mesh->Add_Ref();
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> bump(-0.3, 0.3);
        std::vector<ZPX_VECTOR> vertices;
        for (int y = 0; y <= kGrid; ++y)
            for (int x = 0; x <= kGrid; ++x)
                vertices.emplace_back(float(x), float(y),
                                      float(std::sin(x * 0.15) * std::cos(y * 0.11) * 3.0 + bump(rng)));
        auto at = [&](int x, int y) { return vertices[size_t(y) * (kGrid + 1) + size_t(x)]; };
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
            {
                ZPX_VECTOR a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
                Add(a, b, c);
                Add(a, c, d);
            }
        std::uniform_real_distribution<double> across(0.0, kGrid), height(-1.0, 6.0), step(-4.0, 4.0), radius(0.2, 1.0);
        for (int i = 0; i < kSweeps; ++i)
        {
            Vec3 from{across(rng), across(rng), height(rng)};
            Vec3 to{from.x + step(rng), from.y + step(rng), from.z + step(rng)};
            sweeps.push_back({from, to, radius(rng)});
        }
    }
    ~Fixture() { mesh->Release(); }

    void Add(const ZPX_VECTOR& a, const ZPX_VECTOR& b, const ZPX_VECTOR& c)
    {
        if (mesh->Add_Triangle(a, b, c) != ZPX_OK)
            std::abort();
        for (const ZPX_VECTOR* p : {&a, &b, &c})
            corners.push_back({p->x, p->y, p->z});
    }
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

ZPX_VECTOR Point(const Vec3& v)
{
    return ZPX_VECTOR(float(v.x), float(v.y), float(v.z));
}

// One iteration: the 10,000 sweeps through the core's mesh.
void Bvh_Sweeps(benchmark::State& state)
{
    Fixture& f = Shared();
    ZPX_COLLISION_QUERY warm;
    warm.Shape = ZPX_COLLIDE_CAPSULE;
    warm.Mode = ZPX_COLLIDE_RESPOND;
    (void)f.mesh->Collide(&warm, nullptr); // builds the hierarchy outside the timing
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (const Sweep& s : f.sweeps)
        {
            ZPX_COLLISION_QUERY query;
            query.Shape = ZPX_COLLIDE_CAPSULE;
            query.Mode = ZPX_COLLIDE_RESPOND;
            query.Capsule_Start = Point(s.from);
            query.Capsule_End = Point(s.to);
            query.Capsule_Radius = float(s.radius);
            hits += f.mesh->Collide(&query, nullptr);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.counters["seconds_per_query"] =
        benchmark::Counter(kSweeps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One iteration: one sweep tested against every triangle (the time per query of the peer).
void Brute_Force_Sweep(benchmark::State& state)
{
    Fixture& f = Shared();
    size_t next = 0;
    for (auto _ : state)
    {
        const Sweep& s = f.sweeps[next++ % f.sweeps.size()];
        Vec3 from{float(s.from.x), float(s.from.y), float(s.from.z)};
        Vec3 to{float(s.to.x), float(s.to.y), float(s.to.z)};
        Vec3 v = to - from;
        double best = 1.0, t = 0.0;
        bool found = false;
        Vec3 point;
        int feature = 0;
        for (size_t i = 0; i < f.corners.size(); i += 3)
            if (zpx_collision::Sweep_Sphere_Triangle(from, v, float(s.radius), f.corners[i], f.corners[i + 1],
                                                     f.corners[i + 2], best, t, point, feature))
            {
                found = true;
                best = t;
            }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(best);
    }
}
} // namespace

BENCHMARK(Bvh_Sweeps)->Unit(benchmark::kMillisecond);
BENCHMARK(Brute_Force_Sweep)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
