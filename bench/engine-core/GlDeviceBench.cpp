// The renderer device drawing off-screen through OpenGL (Mesa's llvmpipe, through EGL): frames a second of
// the sample scene and of a lit 100,000-triangle grid, at 640 x 480, with the CPU time the drawing thread
// spends per frame (the scene walk, lighting and expansion of the vertices, and the GL calls; llvmpipe
// rasterises on threads of its own, whose time is not counted). The record backend alone runs the same
// frames for comparison.
//
// Counters: fps (frames a second, wall clock), cpu_ms (the drawing thread's CPU time per frame).
#include "platform/paths.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
ZPX_KERNEL* Kernel()
{
    ZPX_KERNEL* kernel = nullptr;
    Zpx_Init_Library(&kernel);
    return kernel;
}

template <class T> T* Make(ZPX_ID id)
{
    auto* object = static_cast<T*>(Kernel()->Create_Object(id));
    object->Add_Ref();
    return object;
}

double Thread_Seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

ZPX_GFX* Open_Device(int32_t backend)
{
    if (Kernel()->Load_Library("zpx_dx8") != 0)
        return nullptr;
    auto* device = Make<ZPX_GFX>(zpx_id::DX8G);
    const int32_t width = 640, height = 480, record = 0;
    device->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &backend);
    device->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &width);
    device->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &height);
    device->Set_Field_Value(ZPX_MAKE_ID('!', 'r', 'e', 'c'), &record);
    if (device->Initialize() != 0 || device->Open(device->Get_Adapter(0), nullptr, nullptr, 0) != 0)
    {
        device->Release();
        return nullptr;
    }
    return device;
}

// A camera looking at target from eye, Z up.
void Look(ZPX_CAMERA* camera, ZPX_VECTOR eye, ZPX_VECTOR target)
{
    ZPX_VECTOR f(target.x - eye.x, target.y - eye.y, target.z - eye.z, 0.0f);
    f.Normalize();
    ZPX_VECTOR r(f.y, -f.x, 0.0f, 0.0f); // f x (0, 0, 1)
    r.Normalize();
    ZPX_VECTOR u(r.y * f.z - r.z * f.y, r.z * f.x - r.x * f.z, r.x * f.y - r.y * f.x, 0.0f);
    ZPX_MATRIX m;
    m.Set_Row(0, r);
    m.Set_Row(1, u);
    m.Set_Row(2, ZPX_VECTOR(-f.x, -f.y, -f.z, 0.0f));
    m.Set_Row(3, eye);
    camera->Set_Local_Matrix(&m);
    const float aspect = 640.0f / 480.0f;
    camera->Set_Field_Value(zpx_field::Camera_Aspect, &aspect);
}

void Run_Frames(benchmark::State& state, ZPX_GFX* device, ZPX_SCENE* scene)
{
    double cpu = 0.0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        double before = Thread_Seconds();
        device->Begin_Frame();
        scene->Render();
        device->End_Frame();
        device->Present(); // off-screen: waits until the frame is drawn
        cpu += Thread_Seconds() - before;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = wall > 0.0 ? double(state.iterations()) / wall : 0.0;
    state.counters["cpu_ms"] = 1000.0 * cpu / double(state.iterations());
}

ZPX_SCENE* Sample_Scene(ZPX_GFX* device)
{
    // Files are read inside the data root: the sample's folder.
    platform::SetDataRoot(ZPX_SAMPLE_FOLDER);
    ZPX_REFERENCE* loaded = Kernel()->Load_Object("sample.qs3", 0);
    if (loaded == nullptr || !loaded->Is_Kind_Of(zpx_id::SCEN))
        return nullptr;
    loaded->Add_Ref();
    auto* scene = static_cast<ZPX_SCENE*>(loaded);
    scene->Set_Gfx(device);
    auto* camera = scene->Get_Camera();
    if (camera == nullptr)
        return scene;
    Look(camera, ZPX_VECTOR(-8.0f, -16.0f, 10.0f), ZPX_VECTOR(0.0f, 0.0f, 1.0f));
    return scene;
}

// A lit grid of 224 x 224 quads (100,352 triangles, 50,625 vertices), one strip per row.
ZPX_SCENE* Grid_Scene(ZPX_GFX* device)
{
    constexpr int kQuads = 224;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN);
    scene->Set_Gfx(device);
    auto* camera = Make<ZPX_CAMERA>(zpx_id::CAME);
    camera->Set_Parent(scene);
    scene->Set_Camera(camera);
    Look(camera, ZPX_VECTOR(0.0f, -60.0f, 80.0f), ZPX_VECTOR(0.0f, 0.0f, 0.0f));
    camera->Release();

    auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM);
    const int n = kQuads + 1;
    primitive->Set_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS | (1u << ZPX_VERTEX_UV_SHIFT), n * n);
    ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            int i = y * n + x;
            float px = (float(x) / kQuads - 0.5f) * 100.0f, py = (float(y) / kQuads - 0.5f) * 100.0f;
            data->Positions[i] = ZPX_VECTOR(px, py, 2.0f * std::sin(px * 0.3f) * std::cos(py * 0.3f));
            data->Normals[i] = ZPX_VECTOR(0.0f, 0.0f, 1.0f, 0.0f);
            data->Uv[0].Items[i] = ZPX_UV{float(x) / 8.0f, float(y) / 8.0f};
        }
    primitive->Begin_Command(ZPX_PRIM_STRIPS);
    for (int y = 0; y < kQuads; ++y)
    {
        uint32_t* strip = primitive->Add_Indices(2 * n);
        for (int x = 0; x < n; ++x)
        {
            uint32_t a = uint32_t((y + 1) * n + x), b = uint32_t(y * n + x);
            strip[2 * x] = a | a << 16;
            strip[2 * x + 1] = b | b << 16;
        }
    }
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL);
    material->Set_Flags(ZPX_MATERIAL_LIT);
    auto* light = Make<ZPX_LIGHT>(zpx_id::LOMN);
    const float start = 10.0f, end = 80.0f;
    light->Set_Field_Value(zpx_field::Light_Fade_Start, &start);
    light->Set_Field_Value(zpx_field::Light_Fade_End, &end);
    ZPX_MATRIX at;
    at.Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 15.0f));
    light->Set_Local_Matrix(&at);
    light->Set_Parent(scene);
    auto* lights = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
    lights->Add_Light(light);
    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Geometry(primitive);
    mesh->Set_Material(material);
    mesh->Set_Light_Set(lights);
    mesh->Set_Parent(scene);
    for (ZPX_REFERENCE* object :
         {static_cast<ZPX_REFERENCE*>(primitive), static_cast<ZPX_REFERENCE*>(material),
          static_cast<ZPX_REFERENCE*>(light), static_cast<ZPX_REFERENCE*>(lights), static_cast<ZPX_REFERENCE*>(mesh)})
        object->Release();
    return scene;
}

template <ZPX_SCENE* (*Build)(ZPX_GFX*)> void BM_Frame(benchmark::State& state)
{
    ZPX_GFX* device = Open_Device(static_cast<int32_t>(state.range(0)));
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    ZPX_SCENE* scene = Build(device);
    if (scene == nullptr)
        state.SkipWithError("the scene cannot be made");
    else
        Run_Frames(state, device, scene);
    if (scene != nullptr)
        scene->Release();
    device->Release();
}
} // namespace

// Argument: 2 OpenGL off-screen, 1 the record backend alone.
BENCHMARK_TEMPLATE(BM_Frame, Sample_Scene)->Name("SampleScene")->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Frame, Grid_Scene)->Name("Grid100kTriangles")->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
