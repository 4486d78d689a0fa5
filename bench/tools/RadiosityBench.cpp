// The radiosity solver on closed box rooms of about 1k, 10k and 50k triangles lit by one floor patch:
// - BM_Shot: time per shot, on one thread and on all (the hemicube's five faces and the receivers' loops);
// - BM_ToFraction: total time until the unshot energy falls below a fraction of the emitted energy;
// - BM_FormFactorsVsRays: the hemicube's form factors of sampled shots beside ray-cast point-to-area form
//   factors computed with Embree 3 on the same triangles (one thread each), reported as counters: the mean
//   and worst absolute error over the receivers and the time ratio hemicube / rays.
// The results of one thread and of all are the same bit for bit (the tests check it); only the time differs.
#include "lighting/RadiosityHemicube.h"
#include "lighting/RadiositySolver.h"
#include "lighting/RadiosityWorkers.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#if ZPX_BENCH_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace
{
// A closed box of side 100 with n x n cells of two triangles per wall (12 n^2 triangles), one vertex per
// corner; reflectance 0.5 so the light dies down; patch 0 emits.
std::unique_ptr<RadiosityDatabase> Room(int n)
{
    std::vector<float> p;
    std::vector<RadiosityTriangle> t;
    auto grid = [&](const float* o, const float* u, const float* v)
    {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                float s[6] = {float(i), float(i + 1), float(i + 1), float(i), float(i + 1), float(i)};
                float r[6] = {float(j), float(j), float(j + 1), float(j), float(j + 1), float(j + 1)};
                for (int k = 0; k < 6; ++k)
                    for (int a = 0; a < 3; ++a)
                        p.push_back(o[a] + s[k] / float(n) * u[a] + r[k] / float(n) * v[a]);
                int32_t b = int32_t(p.size() / 3) - 6;
                t.push_back({0, {b, b + 1, b + 2}});
                t.push_back({0, {b + 3, b + 4, b + 5}});
            }
    };
    const float L = 100;
    const float o0[3] = {-50, 0, -50}, o1[3] = {-50, L, -50}, o2[3] = {-50, 0, 50}, o3[3] = {50, 0, -50};
    const float X[3] = {L, 0, 0}, Y[3] = {0, L, 0}, Z[3] = {0, 0, L};
    grid(o0, Z, X);
    grid(o1, X, Z);
    grid(o0, X, Y);
    grid(o2, Y, X);
    grid(o0, Y, Z);
    grid(o3, Z, Y);
    auto db = std::make_unique<RadiosityDatabase>();
    RadiositySurface surfaces[2] = {{{0.5f, 0.5f, 0.5f}, {0, 0, 0}}, {{0, 0, 0}, {100, 100, 100}}};
    // The centre cell of the floor emits.
    int centre = 2 * ((n / 2) * n + n / 2);
    t[size_t(centre)].Surface = 1;
    t[size_t(centre + 1)].Surface = 1;
    db->Add_Object(p.data(), int32_t(p.size() / 3), surfaces, 2, t.data(), int32_t(t.size()));
    db->Finish();
    return db;
}

int Cells(int64_t triangles)
{
    return int(std::lround(std::sqrt(double(triangles) / 12.0)));
}

RadiosityDatabase& Cached_Room(int64_t triangles)
{
    static std::map<int64_t, std::unique_ptr<RadiosityDatabase>> rooms;
    auto& room = rooms[triangles];
    if (!room)
        room = Room(Cells(triangles));
    return *room;
}

void BM_Shot(benchmark::State& state)
{
    RadiosityDatabase& db = Cached_Room(state.range(0));
    RadiositySolver solver(int(state.range(1)));
    solver.Maximum_Steps = 1 << 30;
    solver.Target_Ratio = 0.0;
    if (!solver.Open(&db))
    {
        state.SkipWithError("cannot open");
        return;
    }
    for (auto _ : state)
        if (solver.Step() != 0 && !solver.Open(&db))
            break;
    state.counters["triangles"] = double(db.Element_Count);
    state.counters["threads"] = double(solver.Thread_Count());
}

void BM_ToFraction(benchmark::State& state)
{
    RadiosityDatabase& db = Cached_Room(state.range(0));
    int steps = 0;
    for (auto _ : state)
    {
        RadiositySolver solver(int(state.range(1)));
        solver.Maximum_Steps = 10000;
        solver.Target_Ratio = 0.25; // stop once three quarters of the emitted energy is shot
        if (!solver.Open(&db))
            break;
        while (solver.Step() == 0)
        {
        }
        solver.Close();
        steps = solver.Steps_Done;
    }
    state.counters["shots"] = double(steps);
    state.counters["threads"] =
        double(state.range(1) == 0 ? std::max(1u, std::thread::hardware_concurrency()) : unsigned(state.range(1)));
}

const int64_t kSizes[] = {1000, 10000, 50000};

void Shot_Args(benchmark::internal::Benchmark* b)
{
    for (int64_t size : kSizes)
        for (int64_t threads : {1, 0})
            b->Args({size, threads});
    b->ArgNames({"triangles", "threads"});
}

BENCHMARK(BM_Shot)->Apply(Shot_Args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToFraction)->Apply(Shot_Args)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

#if ZPX_BENCH_HAVE_EMBREE
// Point-to-area form factors from the shooter's centre to each element, by rays: four sample points per
// element, each cos_s cos_r A / (pi r^2 4) when unoccluded.
void Ray_Form_Factors(RTCScene scene, const RadiosityDatabase& db, int32_t shooter, std::vector<float>& out)
{
    const RadiosityPatch& s = db.Patches[size_t(shooter)];
    const float* o = s.Centre;
    const float* n = s.Normal;
    out.assign(size_t(db.Element_Count), 0.0f);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    const float weights[4][3] = {{1 / 3.f, 1 / 3.f, 1 / 3.f},
                                 {2 / 3.f, 1 / 6.f, 1 / 6.f},
                                 {1 / 6.f, 2 / 3.f, 1 / 6.f},
                                 {1 / 6.f, 1 / 6.f, 2 / 3.f}};
    for (int32_t e = 0; e < db.Element_Count; ++e)
    {
        if (e == shooter)
            continue;
        const RadiosityElement& el = db.Elements[size_t(e)];
        const float* p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = db.Vertices[size_t(el.Corners[k])].Position;
        double sum = 0.0;
        for (const auto& w : weights)
        {
            float q[3], d[3];
            for (int a = 0; a < 3; ++a)
            {
                q[a] = w[0] * p[0][a] + w[1] * p[1][a] + w[2] * p[2][a];
                d[a] = q[a] - o[a];
            }
            float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            float r = std::sqrt(r2);
            float cs = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / r;
            float cr = -(d[0] * el.Normal[0] + d[1] * el.Normal[1] + d[2] * el.Normal[2]) / r;
            if (cs <= 0.0f || cr <= 0.0f)
                continue;
            RTCRay ray{};
            ray.org_x = o[0], ray.org_y = o[1], ray.org_z = o[2];
            ray.dir_x = d[0] / r, ray.dir_y = d[1] / r, ray.dir_z = d[2] / r;
            ray.tnear = 1e-3f;
            ray.tfar = r * (1.0f - 1e-4f);
            ray.mask = 0xffffffffu;
            rtcOccluded1(scene, &context, &ray);
            if (ray.tfar < 0.0f) // occluded
                continue;
            sum += double(cs * cr) / (3.141592654 * double(r2));
        }
        out[size_t(e)] = float(sum * double(el.Area) / 4.0);
    }
}

void BM_FormFactorsVsRays(benchmark::State& state)
{
    RadiosityDatabase& db = Cached_Room(state.range(0));
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                 3 * sizeof(float), db.Vertices.size()));
    for (size_t v = 0; v < db.Vertices.size(); ++v)
        for (int a = 0; a < 3; ++a)
            vertices[3 * v + size_t(a)] = db.Vertices[v].Position[a];
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), db.Elements.size()));
    for (size_t e = 0; e < db.Elements.size(); ++e)
        for (int k = 0; k < 3; ++k)
            indices[3 * e + size_t(k)] = unsigned(db.Elements[e].Corners[k]);
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(scene, mesh);
    rtcReleaseGeometry(mesh);
    rtcCommitScene(scene);

    FormFactorCalculator calculator;
    platform::CrtRandGenerator random;
    std::vector<float> cube(size_t(db.Element_Count)), rays;
    double mean_error = 0.0, worst = 0.0, cube_seconds = 0.0, ray_seconds = 0.0;
    int shots = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        // Sampled shooters spread over the room.
        for (int32_t shooter : {0, db.Element_Count / 3, db.Element_Count / 2, db.Element_Count - 7})
        {
            auto t0 = Clock::now();
            calculator.Compute(shooter, db, cube.data(), db.Element_Count, true, random, nullptr);
            auto t1 = Clock::now();
            Ray_Form_Factors(scene, db, shooter, rays);
            auto t2 = Clock::now();
            cube_seconds += std::chrono::duration<double>(t1 - t0).count();
            ray_seconds += std::chrono::duration<double>(t2 - t1).count();
            double sum = 0.0;
            for (size_t e = 0; e < cube.size(); ++e)
            {
                double error = std::fabs(double(cube[e]) - double(rays[e]));
                sum += error;
                worst = std::max(worst, error);
            }
            mean_error += sum / double(cube.size());
            ++shots;
        }
    }
    state.counters["mean_error"] = mean_error / shots;
    state.counters["worst_error"] = worst;
    state.counters["hemicube_over_rays"] = cube_seconds / ray_seconds;
    state.counters["hemicube_ms"] = 1000.0 * cube_seconds / shots;
    state.counters["rays_ms"] = 1000.0 * ray_seconds / shots;
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_FormFactorsVsRays)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->ArgName("triangles")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif
} // namespace

BENCHMARK_MAIN();
