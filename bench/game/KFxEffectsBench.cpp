// The effects' frame at 10,000 particles: a fire of 5,000 fire and 5,000 smoke particles, and a plague cloud
// of 10,000, each updated (placed, faded, scaled, turned, committed) once per iteration; the same fire drawn
// by the render device (the recording device, and OpenGL off-screen when a context can be made); the storm's
// frame (flash, wind, 200 drops). Items are particles, so items per second / 1000 is particles per
// millisecond; the time per iteration is the CPU time of one frame's update or draw. Single-threaded.
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Media/GEScene.h"
#include "interface/KFxFire.h"
#include "interface/KFxLevel.h"
#include "interface/KFxPlague.h"
#include "interface/KFxStorm.h"
#include "interface/KFxTexture.h"
#include "platform/crtrand.h"
#include "platform/paths.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"
#include "zpx/storage.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int kParticles = 10000;

/// A data root in a temporary folder with the effects' textures (small white images made here), a render
/// device (backend 0 records, 2 draws through OpenGL off-screen), and a level scene with a camera looking at
/// the effects. Null device: the set-up failed (the reason in error).
struct Bench
{
    std::filesystem::path root;
    ZPX_GFX* device = nullptr;
    GEScene* scene = nullptr;
    std::string error;

    explicit Bench(int backend)
    {
        if (ZpxLoadCore() != 0 || GEKernel->Load_Library("zpx_dx8") != 0)
        {
            error = "no engine core";
            return;
        }
        std::error_code temp_error; // no usable temporary folder: the pattern is then relative
        std::string pattern = (std::filesystem::temp_directory_path(temp_error) / "kfx_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            error = "no temporary folder";
            return;
        }
        root = pattern;
        platform::SetDataRoot(root.string());
        gBigFileManager.CloseBigFile();
        for (const char* name : {"fire_00.qst", "smoke_00.qst", "peste_bob.qst"})
            WriteImage(root / "Datas" / "Fx" / name);
        auto* gfx = static_cast<ZPX_GFX*>(GEKernel->Create_Object(zpx_id::DX8G));
        if (gfx == nullptr)
        {
            error = "no render device";
            return;
        }
        gfx->Add_Ref();
        const int32_t width = 320, height = 240;
        gfx->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &backend);
        gfx->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &width);
        gfx->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &height);
        if (gfx->Initialize() != 0 || gfx->Open(gfx->Get_Adapter(0), nullptr, nullptr, 0) != 0)
        {
            gfx->Release();
            error = backend == 2 ? "no OpenGL 3.3 context" : "the device did not open";
            return;
        }
        device = gfx;
        GERenderDevice = device;
        scene = new GEScene(false);
        scene->GetEngineScene()->Set_Gfx(device);
        auto* camera = static_cast<ZPX_CAMERA*>(GEKernel->Create_Object(zpx_id::CAME));
        ZPX_MATRIX place;
        place.m[5] = 0, place.m[6] = 1, place.m[9] = -1, place.m[10] = 0; // looking along +Y, Z up
        place.Set_Translation(ZPX_VECTOR(0.0f, -800.0f, 60.0f));
        camera->Set_Local_Matrix(&place);
        (void)camera->Set_Parent(scene->GetEngineScene());
        scene->SetDefaultCamera();
        KFxSetLevel(scene, nullptr);
        platform::CrtSrand(1);
    }
    ~Bench()
    {
        KFxSetLevel(nullptr, nullptr);
        for (const char* name : {"Datas\\Fx\\fire_00.qst", "Datas\\Fx\\smoke_00.qst", "Datas\\Fx\\peste_bob.qst"})
            (void)KFXTextureRelease(name); // those never loaded answer 177
        delete scene;
        GERenderDevice = nullptr;
        if (device != nullptr)
            device->Release();
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }

    static void WriteImage(const std::filesystem::path& path)
    {
        auto* image = static_cast<ZPX_IMAGE*>(GEKernel->Create_Object(zpx_id::IMAG));
        image->Add_Ref();
        ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 16, 16, 1, 0};
        image->Set_Format(&header);
        std::vector<uint32_t> pixels(16 * 16, 0x80ffffffu);
        image->Set_Data(pixels.data());
        std::error_code error; // a failure shows as the save failing
        std::filesystem::create_directories(path.parent_path(), error);
        (void)GEKernel->Save_Object(image, path.c_str());
        image->Release();
    }
};

void BM_FireUpdate(benchmark::State& state)
{
    Bench bench(0);
    if (bench.device == nullptr)
        return state.SkipWithError(bench.error.c_str());
    const float base[3] = {0.0f, 0.0f, 0.0f};
    KFxFire fire;
    if (fire.Initialize(base, kParticles / 2, 200.0f, true) != 0)
        return state.SkipWithError("the fire could not be made");
    for (auto _ : state)
    {
        fire.Update(1.0f / 30.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_FireUpdate)->Unit(benchmark::kMicrosecond);

void BM_PlagueUpdate(benchmark::State& state)
{
    Bench bench(0);
    if (bench.device == nullptr)
        return state.SkipWithError(bench.error.c_str());
    const float base[3] = {0.0f, 0.0f, 0.0f};
    KFxPlague plague;
    if (plague.Initialize(base, kParticles, 200.0f) != 0)
        return state.SkipWithError("the cloud could not be made");
    for (auto _ : state)
    {
        plague.Update(1.0f / 30.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_PlagueUpdate)->Unit(benchmark::kMicrosecond);

/// One frame of the device drawing the fire's 10,000 particles (all visible): backend 0 records the draw,
/// backend 2 also draws it through OpenGL off-screen.
void BM_FireDraw(benchmark::State& state)
{
    Bench bench(static_cast<int>(state.range(0)));
    if (bench.device == nullptr)
        return state.SkipWithError(bench.error.c_str());
    const float base[3] = {0.0f, 0.0f, 0.0f};
    KFxFire fire;
    if (fire.Initialize(base, kParticles / 2, 200.0f, true) != 0)
        return state.SkipWithError("the fire could not be made");
    for (float* offsets : {fire.m_pFireOffsets, fire.m_pSmokeOffsets})
        for (int i = 0; i < kParticles / 2; ++i)
            offsets[3 * i + 2] = 1.0f + static_cast<float>(i % 58); // inside the column: every particle shows
    fire.Update(0.0f);
    for (auto _ : state)
    {
        if (bench.device->Begin_Frame() != 0 || bench.scene->GetEngineScene()->Render() != 0 ||
            bench.device->End_Frame() != 0 || bench.device->Present() != 0)
            return state.SkipWithError("the frame failed");
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_FireDraw)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_StormUpdate(benchmark::State& state)
{
    Bench bench(0);
    if (bench.device == nullptr)
        return state.SkipWithError(bench.error.c_str());
    KFxStorm storm;
    if (storm.Initialize() != 0)
        return state.SkipWithError("the storm could not be made");
    for (auto _ : state)
        benchmark::DoNotOptimize(storm.Update(1.0f / 30.0f));
    state.SetItemsProcessed(state.iterations() * KFxStorm::kDrops);
}
BENCHMARK(BM_StormUpdate)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
