// The static builder: its two builds single-threaded on height fields made here, and the whole processor on threads.
// - Sphere tree: the bounding-sphere tree over 100k triangle elements (greedy pairing through the cell tree,
//   small elements merged into lists of up to 56 vertices), beside the core's collision hierarchy over the
//   same triangles (median-split boxes, built on the first query) and a Welzl minimum sphere of the same
//   vertices. Counters: the tree's nodes, and radius_ratio = the tree root's radius over the minimum
//   sphere's (the mean-centred root sphere is larger by that factor).
// - Static collision: welds and the face octree at 6,250, 25,000 and 100,000 faces (16x); the fitted
//   complexity shows how the time grows with the face count.
// - Static builder: the whole processor ('STBD') over a scene of 64 meshes of 2,048 triangles each (two
//   materials; every other mesh colliding, or none), on one thread and on all (zpxjob -j): the meshes are made
//   ready and stripped on the threads; the static collision (welds, then the octree grown fullest leaf first
//   within its budget), the grouping and the sphere trees are greedy and stay on one thread; triangles per
//   second.
#include "BenchKernel.h"
#include "PeakMemory.h"
#include "frame/SceneProcessor.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/StaticCollisionBuild.h"
#include "geometry/StaticTree.h"
#include "zpx/collision.h"
#include "zpx/geometry.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
struct FIELD
{
    std::vector<ZPX_VECTOR> Positions;
    std::vector<uint32_t> Corners; // three per triangle
};

// About faces triangles over a square grid with a rough height.
FIELD Height_Field(int faces)
{
    int size = int(std::sqrt(double(faces) / 2.0));
    std::mt19937 random(77);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    FIELD f;
    for (int j = 0; j <= size; ++j)
        for (int i = 0; i <= size; ++i)
            f.Positions.emplace_back(float(i) * 2.0f, float(j) * 2.0f,
                                     3.0f * std::sin(float(i) * 0.1f) + jitter(random), 1.0f);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
        {
            uint32_t a = uint32_t(j * (size + 1) + i), b = a + 1, c = a + uint32_t(size) + 1, d = c + 1;
            f.Corners.insert(f.Corners.end(), {a, b, d, a, d, c});
        }
    return f;
}

bool Attached()
{
    static bool attached = []
    {
        ZPX_KERNEL* kernel = Bench_Kernel();
        zpx_tools::Attach_Kernel(kernel);
        return kernel != nullptr;
    }();
    return attached;
}

// Welzl's minimum enclosing sphere (randomised, move to front), in double precision.
struct BALL
{
    double c[3] = {0, 0, 0};
    double r2 = -1;
    bool Holds(const ZPX_VECTOR& p) const
    {
        double dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
        return dx * dx + dy * dy + dz * dz <= r2 * (1 + 1e-9) + 1e-12;
    }
};

BALL Ball_Of(const std::vector<ZPX_VECTOR>& r)
{
    BALL b;
    if (r.empty())
        return b;
    auto at = [](const ZPX_VECTOR& p) { return std::array<double, 3>{p.x, p.y, p.z}; };
    auto a = at(r[0]);
    if (r.size() == 1)
    {
        b.c[0] = a[0], b.c[1] = a[1], b.c[2] = a[2];
        b.r2 = 0;
        return b;
    }
    // The circumsphere of 2, 3 or 4 points: centre = a + sum of k_i (p_i - a), solved from the system
    // 2 (p_i - a) . x = |p_i - a|^2 in the span of the p_i - a.
    size_t n = r.size() - 1;
    double v[3][3], rhs[3], g[3][3];
    for (size_t i = 0; i < n; ++i)
    {
        auto p = at(r[i + 1]);
        for (int k = 0; k < 3; ++k)
            v[i][k] = p[k] - a[k];
        rhs[i] = v[i][0] * v[i][0] + v[i][1] * v[i][1] + v[i][2] * v[i][2];
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            g[i][j] = 2 * (v[i][0] * v[j][0] + v[i][1] * v[j][1] + v[i][2] * v[j][2]);
    // Gaussian elimination on the n x n Gram system.
    double k[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i)
    {
        size_t pivot = i;
        for (size_t j = i + 1; j < n; ++j)
            if (std::fabs(g[j][i]) > std::fabs(g[pivot][i]))
                pivot = j;
        std::swap(g[i], g[pivot]);
        std::swap(rhs[i], rhs[pivot]);
        if (std::fabs(g[i][i]) < 1e-18)
            return b; // degenerate: not a valid support set
        for (size_t j = i + 1; j < n; ++j)
        {
            double f = g[j][i] / g[i][i];
            for (size_t m = i; m < n; ++m)
                g[j][m] -= f * g[i][m];
            rhs[j] -= f * rhs[i];
        }
    }
    for (size_t i = n; i-- > 0;)
    {
        double s = rhs[i];
        for (size_t m = i + 1; m < n; ++m)
            s -= g[i][m] * k[m];
        k[i] = s / g[i][i];
    }
    double x[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i)
        for (int m = 0; m < 3; ++m)
            x[m] += k[i] * v[i][m];
    for (int m = 0; m < 3; ++m)
        b.c[m] = a[m] + x[m];
    b.r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    return b;
}

BALL Welzl(std::vector<ZPX_VECTOR>& points)
{
    std::vector<ZPX_VECTOR> support;
    // Iterative move-to-front form: each point outside the ball restarts the inner loops with it on the border.
    std::function<BALL(size_t, std::vector<ZPX_VECTOR>&)> solve = [&](size_t count, std::vector<ZPX_VECTOR>& border)
    {
        BALL ball = Ball_Of(border);
        if (border.size() == 4)
            return ball;
        for (size_t i = 0; i < count; ++i)
            if (!ball.Holds(points[i]))
            {
                border.push_back(points[i]);
                ball = solve(i, border);
                border.pop_back();
                std::rotate(points.begin(), points.begin() + ptrdiff_t(i), points.begin() + ptrdiff_t(i) + 1);
            }
        return ball;
    };
    std::mt19937 random(3);
    std::shuffle(points.begin(), points.end(), random);
    return solve(points.size(), support);
}

struct ELEMENTS
{
    std::vector<std::unique_ptr<zpx_static::GROUP>> Owned;
    std::vector<zpx_static::GROUP*> List;
};

ELEMENTS Triangle_Elements(const FIELD& field)
{
    ELEMENTS e;
    for (size_t t = 0; t + 2 < field.Corners.size(); t += 3)
    {
        auto group = std::make_unique<zpx_static::GROUP>();
        group->Kind = zpx_static::GROUP_ELEMENT;
        group->Key = 3;
        group->Vertices = zpx_static::New_Vertex_Buffer(ZPX_VERTEX_POSITIONS, 3);
        for (int k = 0; k < 3; ++k)
            group->Vertices->Get_Vertex_Data()->Positions[k] = field.Positions[field.Corners[t + size_t(k)]];
        e.List.push_back(group.get());
        e.Owned.push_back(std::move(group));
    }
    return e;
}

void BM_Sphere_Tree(benchmark::State& state)
{
    if (!Attached())
    {
        state.SkipWithError("the core or the tool library cannot be loaded");
        return;
    }
    FIELD field = Height_Field(int(state.range(0)));
    ELEMENTS elements = Triangle_Elements(field);
    zpx_static::CONTEXT context;
    float radius = 0;
    int nodes = 0;
    for (auto _ : state)
    {
        zpx_static::TREE_NODE* root = zpx_static::Build_Tree(elements.List.data(), int(elements.List.size()), context);
        radius = root != nullptr ? root->Sphere.radius : 0.0f;
        nodes = zpx_static::Count_Tree_Nodes(root);
        delete root;
    }
    std::vector<ZPX_VECTOR> points = field.Positions;
    BALL ball = Welzl(points);
    state.counters["triangles"] = double(elements.List.size());
    state.counters["nodes"] = nodes;
    state.counters["radius_ratio"] = double(radius) / std::sqrt(ball.r2);
}
BENCHMARK(BM_Sphere_Tree)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Collision_Hierarchy(benchmark::State& state)
{
    if (!Attached())
    {
        state.SkipWithError("the core cannot be loaded");
        return;
    }
    FIELD field = Height_Field(int(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* mesh = static_cast<ZPX_COLLISION_MESH*>(Bench_Kernel()->Create_Object(zpx_id::CLMH));
        mesh->Add_Ref();
        for (size_t t = 0; t + 2 < field.Corners.size(); t += 3)
            (void)mesh->Add_Triangle(field.Positions[field.Corners[t]], field.Positions[field.Corners[t + 1]],
                                     field.Positions[field.Corners[t + 2]]);
        state.ResumeTiming();
        ZPX_COLLISION_QUERY query; // the first query builds the hierarchy
        query.Segment_Start = ZPX_VECTOR(-10, -10, 100, 1);
        query.Segment_End = ZPX_VECTOR(-10, -10, 90, 1);
        benchmark::DoNotOptimize(mesh->Collide(&query, nullptr));
        state.PauseTiming();
        mesh->Release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Collision_Hierarchy)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Welzl(benchmark::State& state)
{
    FIELD field = Height_Field(int(state.range(0)));
    double radius = 0;
    for (auto _ : state)
    {
        std::vector<ZPX_VECTOR> points = field.Positions;
        radius = std::sqrt(Welzl(points).r2);
    }
    state.counters["radius"] = radius;
}
BENCHMARK(BM_Welzl)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Static_Collision(benchmark::State& state)
{
    FIELD field = Height_Field(int(state.range(0)));
    std::vector<zpx_static::COLLECTED_FACE> faces;
    for (size_t t = 0; t + 2 < field.Corners.size(); t += 3)
        faces.push_back(zpx_static::Make_Face(field.Positions[field.Corners[t]], field.Positions[field.Corners[t + 1]],
                                              field.Positions[field.Corners[t + 2]]));
    zpx_static::CONTEXT context;
    size_t nodes = 0;
    for (auto _ : state)
    {
        zpx_static::COLLISION_SETTINGS settings;
        zpx_static::COLLISION_TABLES tables;
        zpx_static::Build_Collision_Tables(faces, settings, tables, context);
        nodes = tables.Nodes.size();
    }
    state.SetComplexityN(int64_t(faces.size()));
    state.counters["faces"] = double(faces.size());
    state.counters["octree_records"] = double(nodes);
}
BENCHMARK(BM_Static_Collision)
    ->Arg(6250)
    ->Arg(25000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
// A held scene of count meshes, each a rough grid of n x n quads with its own place, of two materials; every
// other mesh with a collision mesh of its triangles when colliding.
ZPX_SCENE* Static_Scene(int count, int n, bool colliding)
{
    ZPX_KERNEL* kernel = Bench_Kernel();
    auto make = [kernel](ZPX_ID id)
    {
        ZPX_REFERENCE* object = kernel->Create_Object(id);
        object->Add_Ref();
        return object;
    };
    auto* scene = static_cast<ZPX_SCENE*>(make(zpx_id::SCEN));
    ZPX_MATERIAL* materials[2] = {static_cast<ZPX_MATERIAL*>(make(zpx_id::MATL)),
                                  static_cast<ZPX_MATERIAL*>(make(zpx_id::MATL))};
    materials[0]->Get_Parameters()->Diffuse = ZPX_COLOR(0.5f, 0.25f, 1.0f, 1.0f);
    materials[1]->Get_Parameters()->Diffuse = ZPX_COLOR(0.8f, 0.8f, 0.8f, 1.0f);
    materials[1]->Get_Parameters()->Flags = 0x100; // textured
    std::mt19937 random(5);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    for (int m = 0; m < count; ++m)
    {
        auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(make(zpx_id::CXGM));
        const int vertices = (n + 1) * (n + 1);
        (void)geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, vertices);
        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                data->Positions[j * (n + 1) + i] = {float(i), float(j), jitter(random), 1.0f};
        (void)geometry->Add_Faces(2 * n * n);
        int f = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                               d = uint16_t(c + 1);
                const uint16_t tri[2][3] = {{a, b, d}, {a, d, c}};
                for (const auto& t : tri)
                {
                    ZPX_FACE* face = geometry->Get_Face(f++);
                    std::copy(t, t + 3, face->Corners);
                    face->Material = materials[size_t((i / 8 + j / 8 + m) % 2)];
                    face->Material->Add_Ref();
                }
            }
        auto* mesh = static_cast<ZPX_MESH*>(make(zpx_id::MESH));
        (void)mesh->Set_Geometry(geometry);
        if (colliding && m % 2 == 0)
        {
            auto* collision = static_cast<ZPX_COLLISION_MESH*>(make(zpx_id::CLMH));
            (void)collision->Set_Geometry(geometry);
            (void)mesh->Set_Collision(collision);
            collision->Release();
        }
        ZPX_MATRIX place;
        place.Set_Translation(ZPX_VECTOR(float(m % 8) * float(n + 2), float(m / 8) * float(n + 2), 0, 1));
        (void)mesh->Set_Local_Matrix(&place);
        (void)mesh->Set_Parent(scene);
        geometry->Release();
        mesh->Release();
    }
    for (ZPX_MATERIAL* material : materials)
        material->Release();
    return scene;
}

void BM_Static_Builder(benchmark::State& state)
{
    if (!Attached())
    {
        state.SkipWithError("the core or the tool library cannot be loaded");
        return;
    }
    const int threads =
        state.range(0) > 0 ? int(state.range(0)) : std::max(1, int(std::thread::hardware_concurrency()));
    constexpr int kMeshes = 64, kSide = 32;
    for (auto _ : state)
    {
        state.PauseTiming();
        ZPX_SCENE* scene = Static_Scene(kMeshes, kSide, state.range(1) != 0);
        auto* builder = static_cast<SCENE_PROCESSOR*>(Bench_Kernel()->Create_Object(zpx_tools_id::STBD));
        builder->Add_Ref();
        builder->Set_Thread_Count(threads);
        state.ResumeTiming();
        benchmark::DoNotOptimize(builder->Process(scene));
        state.PauseTiming();
        builder->Release();
        scene->Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMeshes * 2 * kSide * kSide);
    state.counters["threads"] = threads;
    state.counters["colliding"] = double(state.range(1));
}
BENCHMARK(BM_Static_Builder)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Peak memory of the whole processor over 60 meshes of 2 x side x side triangles (side 100: 20,000, side 160:
// 51,200; without collision), on one thread, two and every processor: each run in a process of its own
// (PeakMemory.h). Counters: peak_mb_1, peak_mb_2, peak_mb_n and the ratio of the last to the first (the target
// is at most 1.25: the meshes are made ready within the threads' window, not all before the first is taken).
void BM_Static_Builder_Peak(benchmark::State& state)
{
    if (!Attached())
    {
        state.SkipWithError("the core or the tool library cannot be loaded");
        return;
    }
    const int all = std::max(1, int(std::thread::hardware_concurrency()));
    const int side = int(state.range(0));
    auto run = [side](int threads)
    {
        return Child_Peak_Mb(
            [threads, side]()
            {
                ZPX_SCENE* scene = Static_Scene(60, side, false);
                auto* builder = static_cast<SCENE_PROCESSOR*>(Bench_Kernel()->Create_Object(zpx_tools_id::STBD));
                builder->Add_Ref();
                builder->Set_Thread_Count(threads);
                const bool built = builder->Process(scene) != nullptr;
                builder->Release();
                scene->Release();
                return built ? 0 : 1;
            });
    };
    double one = 0, two = 0, many = 0;
    for (auto _ : state)
    {
        one = run(1);
        two = run(2);
        many = run(all);
    }
    Report_Peaks(state, one, two, many, all);
}
BENCHMARK(BM_Static_Builder_Peak)
    ->Arg(100)
    ->Arg(160)
    ->ArgName("side")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
