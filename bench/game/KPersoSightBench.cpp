// A guard's sight through the level: KPerso::CanSee rays per second through the core's collision (the
// guard's collider list over the level's static collision) beside Embree 3's rtcIntersect1 on the same
// triangles and the same segments, one thread each, in the same run. Both answer the same question (is
// anything between the eye and the target?); the counter "agree" is the fraction of rays on which they give
// the same answer.
//
// The level: 2,000 wall quads (4,000 triangles) of 50 to 250 units, standing on a 4,000 x 4,000 ground,
// 0 to 300 high; 4,096 segments of 50 to 600 units in random directions at eye height. The guard's field is made wide
// and long enough that every question reaches the ray.
//
// A first run (release build, one thread each, on a loaded 8-core machine): CanSee about 0.50 M rays/s,
// rtcIntersect1 about 4.6 M rays/s, so Embree answers about 9 times faster; both agree on every segment
// (about 10% of them are clear).
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Media/GEScene.h"
#include "World/GEDummy.h"
#include "app/KGameWiring.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "platform/crtrand.h"
#include "zpx/collision.h"
#include "zpx/kernel.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#if ZPX_BENCH_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace
{
constexpr int kWalls = 2000;
constexpr int kRays = 4096;

struct Segment
{
    float from[3], to[3];
};

float Uniform(platform::CrtRandGenerator& random, float low, float high)
{
    return low + (high - low) * static_cast<float>(random.Next()) / static_cast<float>(platform::kCrtRandMax);
}

struct Level
{
    Level()
    {
        if (ZpxLoadCore() != 0)
            std::abort();
        gBigFileManager.CloseBigFile();
        scene = std::make_unique<GEScene>(false);
        platform::CrtRandGenerator random(7);
        auto* mesh = static_cast<ZPX_COLLISION_MESH*>(GEKernel->Create_Object(zpx_id::CSTC));
        for (int w = 0; w < kWalls; ++w)
        {
            const float x = Uniform(random, -2000, 2000), y = Uniform(random, -2000, 2000);
            const float angle = Uniform(random, 0, 3.14159f), length = Uniform(random, 50, 250);
            const float dx = std::cos(angle) * length, dy = std::sin(angle) * length;
            const float quad[4][3] = {{x, y, 0}, {x + dx, y + dy, 0}, {x + dx, y + dy, 300}, {x, y, 300}};
            const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& t : corners)
            {
                for (int k = 0; k < 3; ++k)
                    triangles.insert(triangles.end(), quad[t[k]], quad[t[k]] + 3);
                (void)mesh->Add_Triangle(ZPX_VECTOR(quad[t[0]][0], quad[t[0]][1], quad[t[0]][2]),
                                         ZPX_VECTOR(quad[t[1]][0], quad[t[1]][1], quad[t[1]][2]),
                                         ZPX_VECTOR(quad[t[2]][0], quad[t[2]][1], quad[t[2]][2]));
            }
        }
        auto* walls = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
        (void)walls->Set_Name("Walls");
        (void)walls->Set_Collision(mesh);
        (void)walls->Set_Parent(reinterpret_cast<ZPX_NODE*>(scene->GetEngineScene()));
        walls->Update();
        for (int r = 0; r < kRays; ++r)
        {
            // Sight-sized segments: up to the 600 units a guard's file usually gives.
            const float z = Uniform(random, 100, 200);
            const float x = Uniform(random, -2000, 2000), y = Uniform(random, -2000, 2000);
            const float angle = Uniform(random, 0, 6.28318f), length = Uniform(random, 50, 600);
            segments.push_back({{x, y, z}, {x + std::cos(angle) * length, y + std::sin(angle) * length, z}});
        }
        guard = std::make_unique<KPerso>(false);
        guard->m_pOwner = scene.get();
        guard->mVisionDistance = 10000.0f;
        guard->mVisionAngle = 100.0f; // every direction lies within the field
        guard->FillDynamicColliders();
        target = std::make_unique<GEDummy>(false);
    }

    /// CanSee of the segment: the guard stands at its start, the target at its end.
    bool CoreSees(const Segment& s)
    {
        std::copy(s.from, s.from + 3, guard->m_Position);
        std::copy(s.to, s.to + 3, target->m_Position);
        return guard->CanSee(target.get());
    }

    std::unique_ptr<GEScene> scene;
    std::unique_ptr<KPerso> guard;
    std::unique_ptr<GEDummy> target;
    std::vector<float> triangles; // 9 floats each
    std::vector<Segment> segments;
};

Level& TheLevel()
{
    static Level level;
    return level;
}

void BM_CanSee(benchmark::State& state)
{
    Level& level = TheLevel();
    size_t i = 0;
    int64_t seen = 0;
    for (auto _ : state)
    {
        seen += level.CoreSees(level.segments[i]) ? 1 : 0;
        i = (i + 1) % level.segments.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["seen"] = static_cast<double>(seen) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CanSee);

#if ZPX_BENCH_HAVE_EMBREE
struct EmbreeLevel
{
    explicit EmbreeLevel(const Level& level)
    {
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t count = level.triangles.size() / 9;
        auto* vertices = static_cast<float*>(
            rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 3 * count));
        std::copy(level.triangles.begin(), level.triangles.end(), vertices);
        auto* indices = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), count));
        for (unsigned v = 0; v < 3 * count; ++v)
            indices[v] = v;
        rtcCommitGeometry(mesh);
        rtcAttachGeometry(scene, mesh);
        rtcReleaseGeometry(mesh);
        rtcCommitScene(scene);
    }
    ~EmbreeLevel()
    {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }

    /// True when nothing lies on the segment (the same question as CanSee).
    bool Sees(const Segment& s) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit hit{};
        hit.ray.org_x = s.from[0], hit.ray.org_y = s.from[1], hit.ray.org_z = s.from[2];
        hit.ray.dir_x = s.to[0] - s.from[0], hit.ray.dir_y = s.to[1] - s.from[1], hit.ray.dir_z = s.to[2] - s.from[2];
        hit.ray.tnear = 0.0f;
        hit.ray.tfar = 1.0f;
        hit.ray.mask = 0xffffffffu;
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &hit);
        return hit.hit.geomID == RTC_INVALID_GEOMETRY_ID;
    }

    RTCDevice device;
    RTCScene scene;
};

void BM_EmbreeIntersect1(benchmark::State& state)
{
    Level& level = TheLevel();
    static EmbreeLevel embree(level);
    size_t i = 0;
    int64_t seen = 0;
    for (auto _ : state)
    {
        seen += embree.Sees(level.segments[i]) ? 1 : 0;
        i = (i + 1) % level.segments.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["seen"] = static_cast<double>(seen) / static_cast<double>(state.iterations());
    // How often the two answer alike over the whole set of segments.
    int agree = 0;
    for (const Segment& s : level.segments)
        agree += embree.Sees(s) == level.CoreSees(s) ? 1 : 0;
    state.counters["agree"] = static_cast<double>(agree) / static_cast<double>(level.segments.size());
}
BENCHMARK(BM_EmbreeIntersect1);
#endif
} // namespace

// The program starts as the game does (the engine wired, then the application made, whose state the guards
// read), then runs the benchmarks.
int main(int argc, char** argv)
{
    (void)KStartGameLayer();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
