// Key reduction of 1,000 tracks of 1,000 keys each, three- and four-value tracks (smooth curves with a
// little noise, as sampled animation exports them). Counters: the keys kept over all tracks, the keys of
// the source, and the largest distance at any source key time between the source value and the reduced
// track's straight-line value there (which the reduction keeps within its tolerance).
#include "geometry/KeyReduce.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int kTracks = 1000;
constexpr int kKeys = 1000;

std::vector<zpx_geometry::KEY_ROWS> Make_Tracks(int dimension)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
    std::uniform_real_distribution<float> rate(0.05f, 2.0f);
    std::normal_distribution<float> noise(0.0f, dimension == 4 ? 0.0005f : 0.01f);
    const float amplitude = dimension == 4 ? 0.5f : 10.0f;
    std::vector<zpx_geometry::KEY_ROWS> tracks(kTracks);
    for (zpx_geometry::KEY_ROWS& track : tracks)
    {
        track.Dimension = dimension;
        float p[4], r[4];
        for (int d = 0; d < dimension; ++d)
            p[d] = phase(random), r[d] = rate(random);
        track.Values.reserve(size_t(kKeys) * size_t(1 + dimension));
        for (int k = 0; k < kKeys; ++k)
        {
            const float t = float(k) / 30.0f;
            track.Values.push_back(t);
            for (int d = 0; d < dimension; ++d)
                track.Values.push_back(amplitude * std::sin(p[d] + r[d] * t) + noise(random));
        }
    }
    return tracks;
}

// The largest distance, at the source's key times, between the source values and the reduced track's line.
float Max_Error(const zpx_geometry::KEY_ROWS& source, const zpx_geometry::KEY_ROWS& reduced)
{
    float worst = 0.0f;
    int segment = 0;
    for (int k = 0; k < source.Count(); ++k)
    {
        const float t = source.Time(k);
        while (segment + 1 < reduced.Count() - 1 && reduced.Time(segment + 1) < t)
            ++segment;
        const int b = std::min(segment + 1, reduced.Count() - 1);
        const float span = reduced.Time(b) - reduced.Time(segment);
        const float f = span > 0.0f ? std::clamp((t - reduced.Time(segment)) / span, 0.0f, 1.0f) : 0.0f;
        float sum = 0.0f;
        for (int d = 0; d < source.Dimension; ++d)
        {
            const float v = reduced.Value(segment)[d] + (reduced.Value(b)[d] - reduced.Value(segment)[d]) * f;
            sum += (v - source.Value(k)[d]) * (v - source.Value(k)[d]);
        }
        worst = std::max(worst, std::sqrt(sum));
    }
    return worst;
}

void Reduce_Tracks(benchmark::State& state, int dimension, float tolerance)
{
    const std::vector<zpx_geometry::KEY_ROWS> tracks = Make_Tracks(dimension);
    std::vector<zpx_geometry::KEY_ROWS> reduced;
    for (auto _ : state)
    {
        reduced = tracks;
        for (zpx_geometry::KEY_ROWS& track : reduced)
            benchmark::DoNotOptimize(zpx_geometry::Reduce_Keys(track, tolerance));
    }
    double kept = 0.0;
    float worst = 0.0f;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        kept += reduced[i].Count();
        worst = std::max(worst, Max_Error(tracks[i], reduced[i]));
    }
    state.counters["keys_kept"] = kept;
    state.counters["keys_source"] = double(kTracks) * kKeys;
    state.counters["max_error"] = worst;
    state.counters["tolerance"] = tolerance;
}
} // namespace

BENCHMARK_CAPTURE(Reduce_Tracks, position_1000x1000, 3, 0.075f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reduce_Tracks, rotation_1000x1000, 4, 0.00375f)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
