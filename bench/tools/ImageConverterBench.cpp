// The image converter on a scene of 64 textures of 256 x 256 (half opaque, half with smooth alpha), for each
// target set, without and with the memory limit. Reported: time per texture, and for the memory fit the
// conversions made ("conversions") next to the conversions converting every texture in every pass that runs
// would make ("every_pass_conversions"). The converter is reached through the kernel, as a job reaches it.
//
// The limit, 2560 kB, lies between the fit's quick estimate and the real size of the full-size results for the
// PC and PS2 targets, so the first pass runs and fails and the second fits.
#include "BenchKernel.h"
#include "PeakMemory.h"
#include "frame/ProgressLog.h"
#include "frame/ToolIds.h"
#include "texture/ImageConverter.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kTextures = 64;
constexpr int kSide = 256;
constexpr int kLimit_Kb = 2560;

ZPX_KERNEL* Kernel()
{
    return Bench_Kernel();
}

template <class T> T* Create(ZPX_ID id)
{
    ZPX_REFERENCE* object = Kernel()->Create_Object(id);
    if (object != nullptr)
        object->Add_Ref();
    return static_cast<T*>(object);
}

ZPX_IMAGE* Make_Picture(int seed, bool alpha)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, kSide, kSide, 1, 0};
    image->Set_Format(&header);
    image->Allocate(0);
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            uint8_t* q = p + y * pitch + x * 4;
            q[0] = uint8_t(x + seed * 7);
            q[1] = uint8_t(y * 3 + seed);
            q[2] = uint8_t((x ^ y) + seed * 13);
            q[3] = alpha ? uint8_t(x) : 255;
        }
    image->Unlock(0);
    return image;
}

struct SCENE_SET
{
    ZPX_SCENE* Scene = nullptr;
    std::vector<ZPX_TEXTURE_UNIT*> Textures;
    std::vector<ZPX_IMAGE*> Images;
};

SCENE_SET& Scene_Set()
{
    static SCENE_SET set = []
    {
        SCENE_SET made;
        made.Scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        for (int i = 0; i < kTextures; ++i)
        {
            made.Images.push_back(Make_Picture(i, i % 2 == 1));
            auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
            texture->Set_Name(("t" + std::to_string(i) + ".tga").c_str());
            made.Textures.push_back(texture);
            made.Scene->Get_Gfx()->Add_Texture(texture);
        }
        return made;
    }();
    return set;
}

void Set_Int(ZPXC_DYNAMIC* object, ZPX_ID field, int32_t value)
{
    object->Set_Field_Value(field, &value);
}

void BM_Image_Converter(benchmark::State& state)
{
    const int targets = int(state.range(0));
    const bool limit = state.range(1) != 0;
    if (Kernel() == nullptr)
    {
        state.SkipWithError("the core or zpx_tools could not be loaded");
        return;
    }
    SCENE_SET& set = Scene_Set();
    auto* log = Create<PROGRESS_LOG>(zpx_tools_id::PLOG); // no window: nothing is shown
    auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
    converter->Set_Log(log);
    Set_Int(converter, zpx_tools_field::Converter_PC, targets & 1);
    Set_Int(converter, zpx_tools_field::Converter_DC, (targets >> 1) & 1);
    Set_Int(converter, zpx_tools_field::Converter_PS2, (targets >> 2) & 1);
    Set_Int(converter, zpx_tools_field::Converter_Limit_Flag, limit ? 1 : 0);
    Set_Int(converter, zpx_tools_field::Converter_Limit, kLimit_Kb);
    int64_t conversions = 0, every_pass = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < kTextures; ++i)
            set.Textures[size_t(i)]->Set_Image(set.Images[size_t(i)]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(converter->Process(set.Scene));
        conversions += converter->Get_Conversion_Count();
        every_pass += int64_t(converter->Get_Fit_Runs()) * kTextures;
    }
    state.counters["per_texture"] = benchmark::Counter(double(state.iterations()) * kTextures,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["conversions"] = double(conversions) / double(state.iterations());
    if (limit)
        state.counters["every_pass_conversions"] = double(every_pass) / double(state.iterations());
    converter->Release();
    log->Release();
}
BENCHMARK(BM_Image_Converter)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->ArgNames({"targets", "limit"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Peak memory of the PC conversion of 16 textures of 1,024 x 1,024, on one thread, two and every processor: each
// run in a process of its own (PeakMemory.h). Counters: peak_mb_1, peak_mb_2, peak_mb_n and the ratio of the last
// to the first (the target is at most 1.25), and whether the converted images are the same bytes (same_bytes 1).
void BM_Image_Converter_Peak(benchmark::State& state)
{
    if (Kernel() == nullptr)
    {
        state.SkipWithError("the core or zpx_tools could not be loaded");
        return;
    }
    constexpr int kPeak_Textures = 16, kPeak_Side = 1024;
    const int all = std::max(1, int(std::thread::hardware_concurrency()));
    // The converted images' bytes, written by the child into a pipe's worth of a checksum.
    auto run = [](int threads, uint64_t* sum)
    {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0)
            return -1.0;
        const double peak = Child_Peak_Mb(
            [threads, &pipe_ends]()
            {
                close(pipe_ends[0]);
                auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
                for (int i = 0; i < kPeak_Textures; ++i)
                {
                    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
                    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, kPeak_Side, kPeak_Side, 1, 0};
                    image->Set_Format(&header);
                    image->Allocate(0);
                    int pitch = 0;
                    auto* p = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
                    for (int y = 0; y < kPeak_Side; ++y)
                        for (int x = 0; x < kPeak_Side; ++x)
                        {
                            uint8_t* q = p + y * pitch + x * 4;
                            q[0] = uint8_t(x + i * 7), q[1] = uint8_t(y * 3 + i), q[2] = uint8_t((x ^ y) + i * 13);
                            q[3] = 255;
                        }
                    image->Unlock(0);
                    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
                    texture->Set_Name(("peak" + std::to_string(i) + ".tga").c_str());
                    texture->Set_Image(image);
                    scene->Get_Gfx()->Add_Texture(texture);
                    image->Release();
                }
                auto* converter = Create<IMAGE_CONVERTER>(zpx_tools_id::IMGC);
                converter->Set_Thread_Count(threads);
                const bool done = converter->Process(scene) != nullptr;
                uint64_t hash = 1469598103934665603ull;
                ZPX_GFX* gfx = scene->Get_Gfx();
                for (int t = 0; t < gfx->Texture_Count(); ++t)
                {
                    ZPX_IMAGE* image = gfx->Get_Texture(t)->Get_Image();
                    const ZPX_IMAGE_HEADER* header = image->Get_Header();
                    for (int level = 0; level < std::max(header->Levels, 1); ++level)
                    {
                        // The rows of 4 x 4 blocks of the level.
                        const int rows = (std::max(header->Height >> level, 1) + 3) / 4;
                        int pitch = 0;
                        const auto* p = static_cast<const uint8_t*>(image->Lock(level, ZPX_LOCK_READ, &pitch));
                        for (int k = 0; p != nullptr && k < pitch * rows; ++k)
                            hash = (hash ^ p[k]) * 1099511628211ull;
                        if (p != nullptr)
                            image->Unlock(level);
                    }
                }
                const bool written = write(pipe_ends[1], &hash, sizeof hash) == ssize_t(sizeof hash);
                close(pipe_ends[1]);
                return done && written ? 0 : 1;
            });
        close(pipe_ends[1]);
        if (read(pipe_ends[0], sum, sizeof *sum) != ssize_t(sizeof *sum))
            *sum = 0;
        close(pipe_ends[0]);
        return peak;
    };
    double one = 0, two = 0, many = 0;
    uint64_t one_sum = 0, two_sum = 1, many_sum = 2;
    for (auto _ : state)
    {
        one = run(1, &one_sum);
        two = run(2, &two_sum);
        many = run(all, &many_sum);
    }
    Report_Peaks(state, one, two, many, all);
    state.counters["same_bytes"] = one_sum == many_sum && one_sum == two_sum ? 1 : 0;
}
BENCHMARK(BM_Image_Converter_Peak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
