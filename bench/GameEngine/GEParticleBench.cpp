// The particle emitter's frame: 10,000 live particles moved, aged and written into the particle object's
// matrix and alpha slots, with as many new particles spawned each update as die (a steady state). Time per
// update (one frame). Single-threaded.
#include "Foundation/GECoreLoader.h"
#include "Media/GEScene.h"
#include "World/GEParticleEmitter.h"
#include "platform/crtrand.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ParticleEmitterUpdate(benchmark::State& state)
{
    if (ZpxLoadCore() != 0)
    {
        state.SkipWithError("no engine core");
        return;
    }
    const int live = static_cast<int>(state.range(0));
    GEScene scene(false);
    GEParticleEmitter emitter(&scene, true, false);
    const float dir[3] = {0.0f, 0.5f, 2.0f};
    const float corners[3][3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    platform::CrtSrand(1);
    if (emitter.SetMaxParticles(live) != 0 || emitter.SetEmitter(GE_EMITTER_TRIANGLE, dir, 64, corners) != 0)
    {
        state.SkipWithError("emitter set-up failed");
        return;
    }
    emitter.m_fSpread = 0.3f;
    emitter.m_fGravity = -0.05f;
    emitter.m_Life.m_nPercent = 10;
    emitter.m_Life.Set(100.0f);
    emitter.m_nParticlesPerStep = live / 90; // about as many born as die each update
    while (emitter.m_nLiveParticles < live)
        (void)emitter.Update();
    for (auto _ : state)
    {
        (void)emitter.Update();
        benchmark::DoNotOptimize(emitter.m_nLiveParticles);
    }
    state.counters["live"] = emitter.m_nLiveParticles;
    state.SetItemsProcessed(state.iterations() * live);
}
BENCHMARK(BM_ParticleEmitterUpdate)->Arg(10000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
