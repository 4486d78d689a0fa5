// Static lighting with shadows on a generated level of about 100k triangles (16 floor tiles, 64 pillars, each
// a mesh with its triangle collision; 8 omni lights whose shadow flag is set, as LIGHT_STATIC sets it):
// - BM_ComputeLighting: ZPX_MESH::Compute_Lighting over every mesh with the level's shadow snapshot (as
//   LIGHT_STATIC lights), on one thread and on all cores (meshes shared out between threads); vertices lit per
//   second; BM_ComputeLightingWalk the same on one thread without the snapshot (each segment walks the
//   level's collision objects);
// - BM_EmbreeShadows: the same light model with the same shadow segments cast by Embree 3 (rtcOccluded1), on
//   one thread and on all; vertices lit per second;
// - BM_TimeRatio: both passes in turn inside each iteration (so a change of the machine's load touches both
//   alike), on one thread and on all; the counter "ratio" is our time over Embree's;
// - BM_HitDecisions: every 16th shadow segment cast through the snapshot, the collision walk and Embree; the
//   counters give how many agree.
// - BM_LightStaticProcess: the static lighting processor ('LTSC', manual mode) over a new copy of the level,
//   at sample level 0 (one sample per face) and 2 (sixteen), on one thread and on all (zpxjob -j): the walk,
//   the weld, the shadow snapshot and the write-back with its vertex sharing stay on one thread, the sample
//   clouds are lit on the threads; faces lit per second.
// Embree is a peer for the comparison only, never linked into the library. The all-cores figures need an idle
// machine: with the kernel's session autogroups, a busy machine gives the bench's threads one session's share
// of the processors (about one core when eight sessions build), whatever the thread count.
#include "BenchKernel.h"
#include "frame/SceneProcessor.h"
#include "frame/ToolIds.h"
#include "lighting/LightStatic.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#if ZPX_BENCH_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace
{
constexpr float kShadow_Offset = 0.01f; // as the core's lighting: off the surface, short of the light

template <class T> T* Make(ZPX_ID id)
{
    ZPX_REFERENCE* object = Bench_Kernel()->Create_Object(id);
    object->Add_Ref();
    return static_cast<T*>(object);
}

struct LEVEL
{
    ZPX_SCENE* Scene = nullptr;
    std::vector<ZPX_MESH*> Meshes;
    std::vector<ZPX_VECTOR> Lights;
    std::vector<float> World; // every collision triangle, 9 floats each (the level sits at the identity)
    int Vertices = 0;
    int Triangles = 0;
};

// A mesh of a grid of n x n cells spanning origin + s u + t v, normal u x v, with its triangle collision.
void Add_Grid(LEVEL& level, ZPX_NODE* parent, const ZPX_VECTOR& o, const ZPX_VECTOR& u, const ZPX_VECTOR& v, int n)
{
    auto* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    const int count = (n + 1) * (n + 1);
    (void)geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, count);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    ZPX_VECTOR normal = Zpx_Cross(u, v);
    const float length = std::sqrt(Zpx_Dot(normal, normal));
    normal = {normal.x / length, normal.y / length, normal.z / length, 1.0f};
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
        {
            const float s = float(i) / float(n), t = float(j) / float(n);
            data->Positions[j * (n + 1) + i] = {o.x + s * u.x + t * v.x, o.y + s * u.y + t * v.y,
                                                o.z + s * u.z + t * v.z, 1.0f};
            data->Normals[j * (n + 1) + i] = normal;
        }
    auto* collision = Make<ZPX_COLLISION_MESH>(zpx_id::CLMH);
    (void)collision->Set_Vertices(data->Positions, count);
    (void)geometry->Add_Faces(2 * n * n);
    int f = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 2),
                           d = uint16_t(a + n + 1);
            const uint16_t tri[2][3] = {{a, b, c}, {a, c, d}};
            for (const auto& t : tri)
            {
                ZPX_FACE* face = geometry->Get_Face(f++);
                std::copy(t, t + 3, face->Corners);
                (void)collision->Add_Face(t);
                for (uint16_t k : t)
                    level.World.insert(level.World.end(),
                                       {data->Positions[k].x, data->Positions[k].y, data->Positions[k].z});
            }
        }
    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH);
    (void)mesh->Set_Geometry(geometry);
    (void)mesh->Set_Collision(collision);
    (void)mesh->Set_Parent(parent);
    geometry->Release();
    collision->Release();
    mesh->Release();
    level.Meshes.push_back(mesh);
    level.Vertices += count;
    level.Triangles += 2 * n * n;
}

// The level: floor tiles, pillars, eight omni lights given to every mesh. The caller holds the scene.
void Build_Level(LEVEL& l)
{
    {
        l.Scene = Make<ZPX_SCENE>(zpx_id::SCEN);
        // Floor: 4 x 4 tiles of 250 x 250, 40 x 40 cells each (51,200 triangles).
        for (int ty = 0; ty < 4; ++ty)
            for (int tx = 0; tx < 4; ++tx)
                Add_Grid(l, l.Scene, {-500.0f + 250.0f * float(tx), -500.0f + 250.0f * float(ty), 0, 1}, {250, 0, 0, 1},
                         {0, 250, 0, 1}, 40);
        // Pillars: 8 x 8 boxes of 30 x 30 x 100, four sides and a top of 10 x 10 cells (64,000 triangles).
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 8; ++px)
            {
                const float x = -440.0f + 125.0f * float(px), y = -440.0f + 125.0f * float(py);
                Add_Grid(l, l.Scene, {x, y, 0, 1}, {30, 0, 0, 1}, {0, 0, 100, 1}, 10);            // facing -y
                Add_Grid(l, l.Scene, {x + 30, y + 30, 0, 1}, {-30, 0, 0, 1}, {0, 0, 100, 1}, 10); // +y
                Add_Grid(l, l.Scene, {x, y + 30, 0, 1}, {0, -30, 0, 1}, {0, 0, 100, 1}, 10);      // -x
                Add_Grid(l, l.Scene, {x + 30, y, 0, 1}, {0, 30, 0, 1}, {0, 0, 100, 1}, 10);       // +x
                Add_Grid(l, l.Scene, {x, y, 100, 1}, {30, 0, 0, 1}, {0, 30, 0, 1}, 10);           // top
            }
        auto* set = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
        for (int i = 0; i < 8; ++i)
        {
            auto* light = Make<ZPX_LIGHT>(zpx_id::LOMN);
            const float fade = 100.0f, range = 300.0f;
            (void)light->Set_Field_Value(zpx_field::Light_Fade_Start, &fade);
            (void)light->Set_Field_Value(zpx_field::Light_Fade_End, &range);
            ZPX_MATRIX place;
            const ZPX_VECTOR at{-375.0f + 250.0f * float(i % 4), i < 4 ? -190.0f : 190.0f, 80.0f, 1.0f};
            place.Set_Translation(at);
            (void)light->Set_Local_Matrix(&place);
            (void)light->Set_Flags(ZPX_LIGHT_FLAG_SHADOWS);
            (void)light->Set_Parent(l.Scene);
            (void)set->Add_Light(light);
            light->Release();
            l.Lights.push_back(at);
        }
        (void)set->Apply(l.Scene);
        set->Release();
        l.Scene->Update();
    }
}

LEVEL& Level()
{
    static LEVEL level = []
    {
        LEVEL l;
        Build_Level(l);
        // One pass first: the collision hierarchies and the matrices are made before threads share them.
        for (ZPX_MESH* mesh : l.Meshes)
            (void)mesh->Compute_Lighting();
        return l;
    }();
    return level;
}

// Runs work(first, last) over [0, count) on the given number of threads.
template <class Work> void Parallel(int threads, int count, Work&& work)
{
    if (threads <= 1)
    {
        work(0, count);
        return;
    }
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(
            [&]
            {
                for (int i; (i = next.fetch_add(1)) < count;)
                    work(i, i + 1);
            });
    for (std::thread& thread : pool)
        thread.join();
}

int Thread_Count(int64_t arg)
{
    return arg > 0 ? int(arg) : std::max(1, int(std::thread::hardware_concurrency()));
}

void BM_ComputeLighting(benchmark::State& state)
{
    LEVEL& level = Level();
    const int threads = Thread_Count(state.range(0));
    const bool snapshot = state.range(1) != 0;
    if (snapshot && Zpx_Begin_Shadow_Snapshot(level.Scene) != ZPX_OK)
        state.SkipWithError("no shadow snapshot");
    for (auto _ : state)
        Parallel(threads, int(level.Meshes.size()),
                 [&](int first, int last)
                 {
                     for (int i = first; i < last; ++i)
                         benchmark::DoNotOptimize(level.Meshes[size_t(i)]->Compute_Lighting());
                 });
    if (snapshot)
        Zpx_End_Shadow_Snapshot(level.Scene);
    state.SetItemsProcessed(state.iterations() * level.Vertices);
    state.counters["threads"] = threads;
    state.counters["triangles"] = level.Triangles;
}
BENCHMARK(BM_ComputeLighting)->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComputeLighting)
    ->Name("BM_ComputeLightingWalk")
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The shadow segments of one vertex, as the core's lighting makes them: for each light in reach and facing
// the vertex, (start, end).
template <class Cast> float Light_Vertex(const ZPX_VECTOR& q, const ZPX_VECTOR& n, Cast&& blocked)
{
    float sum = 0.0f;
    for (const ZPX_VECTOR& light : Level().Lights)
    {
        float dx = light.x - q.x, dy = light.y - q.y, dz = light.z - q.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d >= 300.0f || d <= 2.0f * kShadow_Offset)
            continue;
        float factor = d > 100.0f ? (300.0f - d) / 200.0f : 1.0f;
        dx /= d;
        dy /= d;
        dz /= d;
        factor *= std::max(0.0f, n.x * dx + n.y * dy + n.z * dz);
        if (factor <= 0.0f)
            continue;
        const ZPX_VECTOR start{q.x + (n.x + dx) * kShadow_Offset, q.y + (n.y + dy) * kShadow_Offset,
                               q.z + (n.z + dz) * kShadow_Offset, 1.0f};
        const ZPX_VECTOR end{light.x - dx * kShadow_Offset, light.y - dy * kShadow_Offset,
                             light.z - dz * kShadow_Offset, 1.0f};
        if (!blocked(start, end))
            sum += factor;
    }
    return sum;
}

bool Core_Blocked(const ZPX_VECTOR& start, const ZPX_VECTOR& end)
{
    ZPX_COLLISION_QUERY query;
    query.Shape = ZPX_COLLIDE_SEGMENT;
    query.Segment_Start = start;
    query.Segment_End = end;
    return Level().Scene->Collide(&query) > 0;
}

#if ZPX_BENCH_HAVE_EMBREE
struct EMBREE
{
    RTCDevice Device = nullptr;
    RTCScene Scene = nullptr;
    EMBREE()
    {
        LEVEL& level = Level();
        Device = rtcNewDevice(nullptr);
        Scene = rtcNewScene(Device);
        RTCGeometry geometry = rtcNewGeometry(Device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t triangles = level.World.size() / 9;
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 3 * triangles));
        std::copy(level.World.begin(), level.World.end(), vertices);
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles));
        for (unsigned i = 0; i < 3 * triangles; ++i)
            indices[i] = i;
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(Scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(Scene);
    }
    bool Blocked(const ZPX_VECTOR& start, const ZPX_VECTOR& end) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay ray{};
        ray.org_x = start.x;
        ray.org_y = start.y;
        ray.org_z = start.z;
        ray.dir_x = end.x - start.x;
        ray.dir_y = end.y - start.y;
        ray.dir_z = end.z - start.z;
        ray.tnear = 0.0f;
        ray.tfar = 1.0f; // the segment: direction unnormalised, so t runs from 0 to 1
        ray.mask = 0xffffffffu;
        rtcOccluded1(Scene, &context, &ray);
        return ray.tfar < 0.0f;
    }
};

EMBREE& Embree()
{
    static EMBREE embree;
    return embree;
}

// One pass of the light model over every vertex of the level with Embree's shadow segments.
void Embree_Pass(int threads)
{
    LEVEL& level = Level();
    const EMBREE& embree = Embree();
    auto blocked = [&](const ZPX_VECTOR& a, const ZPX_VECTOR& b) { return embree.Blocked(a, b); };
    Parallel(threads, int(level.Meshes.size()),
             [&](int first, int last)
             {
                 for (int m = first; m < last; ++m)
                 {
                     const ZPX_VERTEX_DATA* data = level.Meshes[size_t(m)]->Get_Geometry()->Get_Vertex_Data();
                     for (int i = 0; i < data->Position_Count; ++i)
                         benchmark::DoNotOptimize(Light_Vertex(data->Positions[i], data->Normals[i], blocked));
                 }
             });
}

void BM_EmbreeShadows(benchmark::State& state)
{
    LEVEL& level = Level();
    (void)Embree();
    const int threads = Thread_Count(state.range(0));
    for (auto _ : state)
        Embree_Pass(threads);
    state.SetItemsProcessed(state.iterations() * level.Vertices);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_EmbreeShadows)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimeRatio(benchmark::State& state)
{
    using CLOCK = std::chrono::steady_clock;
    LEVEL& level = Level();
    (void)Embree();
    const int threads = Thread_Count(state.range(0));
    if (Zpx_Begin_Shadow_Snapshot(level.Scene) != ZPX_OK)
        state.SkipWithError("no shadow snapshot");
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state)
    {
        const CLOCK::time_point start = CLOCK::now();
        Parallel(threads, int(level.Meshes.size()),
                 [&](int first, int last)
                 {
                     for (int i = first; i < last; ++i)
                         benchmark::DoNotOptimize(level.Meshes[size_t(i)]->Compute_Lighting());
                 });
        const CLOCK::time_point middle = CLOCK::now();
        Embree_Pass(threads);
        ours += std::chrono::duration<double, std::milli>(middle - start).count();
        theirs += std::chrono::duration<double, std::milli>(CLOCK::now() - middle).count();
    }
    Zpx_End_Shadow_Snapshot(level.Scene);
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["threads"] = threads;
    state.counters["ours_ms"] = ours / n;
    state.counters["embree_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_TimeRatio)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_LightStaticProcess(benchmark::State& state)
{
    const int threads = Thread_Count(state.range(0));
    const int32_t sample = int32_t(state.range(1));
    int faces = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        LEVEL level;
        Build_Level(level);
        auto* processor = static_cast<SCENE_PROCESSOR*>(Bench_Kernel()->Create_Object(zpx_tools_id::LTSC));
        processor->Add_Ref();
        processor->Set_Thread_Count(threads);
        if (processor->Set_Field_Value(zpx_tools_field::Light_Sample, &sample) != ZPX_OK)
            state.SkipWithError("no sample field");
        faces = level.Triangles;
        state.ResumeTiming();
        if (processor->Process(level.Scene) != level.Scene)
            state.SkipWithError("the lighting did not go through");
        state.PauseTiming();
        processor->Release();
        level.Scene->Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * faces);
    state.counters["threads"] = threads;
    state.counters["sample"] = sample;
    state.counters["triangles"] = faces;
}
BENCHMARK(BM_LightStaticProcess)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 2})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if ZPX_BENCH_HAVE_EMBREE

void BM_HitDecisions(benchmark::State& state)
{
    LEVEL& level = Level();
    const EMBREE& embree = Embree();
    int64_t rays = 0, agree = 0, agree_walk = 0, blocked_core = 0, blocked_embree = 0;
    if (Zpx_Begin_Shadow_Snapshot(level.Scene) != ZPX_OK)
        state.SkipWithError("no shadow snapshot");
    for (auto _ : state)
    {
        rays = agree = agree_walk = blocked_core = blocked_embree = 0;
        int seen = 0;
        for (ZPX_MESH* mesh : level.Meshes)
        {
            const ZPX_VERTEX_DATA* data = mesh->Get_Geometry()->Get_Vertex_Data();
            for (int i = 0; i < data->Position_Count; ++i)
                Light_Vertex(data->Positions[i], data->Normals[i],
                             [&](const ZPX_VECTOR& a, const ZPX_VECTOR& b)
                             {
                                 if (seen++ % 16 != 0)
                                     return false;
                                 const bool ours = Zpx_Shadow_Blocked(level.Scene, a, b), walk = Core_Blocked(a, b),
                                            theirs = embree.Blocked(a, b);
                                 ++rays;
                                 agree += ours == theirs;
                                 agree_walk += walk == theirs;
                                 blocked_core += ours;
                                 blocked_embree += theirs;
                                 return ours;
                             });
        }
    }
    Zpx_End_Shadow_Snapshot(level.Scene);
    state.counters["rays"] = double(rays);
    state.counters["agree"] = double(agree);
    state.counters["agree_walk"] = double(agree_walk);
    state.counters["blocked_core"] = double(blocked_core);
    state.counters["blocked_embree"] = double(blocked_embree);
}
BENCHMARK(BM_HitDecisions)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
} // namespace

BENCHMARK_MAIN();
