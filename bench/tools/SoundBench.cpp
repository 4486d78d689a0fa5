// The sound export's sample work: the resampler beside libsamplerate (optional peer) on the same signal, and the
// VAG and Dreamcast ADPCM encoders. Counters: samples per second (items), and the SNR in dB of the result against
// the signal computed directly at the new rate (resamplers) or decoded from the codes (encoders). Everything runs
// on one thread.
#include "sound/SoundSamples.h"
#include "sound/VagEncoder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

#if ZPX_BENCH_HAVE_SAMPLERATE
#include <samplerate.h>
#endif

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 22050.0;
constexpr int32_t kCount = 220500; // ten seconds

// Two tones and a slow sweep, well inside half of both rates.
double Signal(double t)
{
    return 9000 * std::sin(2 * kPi * 440 * t) + 3000 * std::sin(2 * kPi * 2000 * t) +
           2000 * std::sin(2 * kPi * (100 + 50 * t) * t);
}

std::vector<int16_t> Make(int32_t count, double rate)
{
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        out[size_t(i)] = static_cast<int16_t>(std::lround(Signal(double(i) / rate)));
    return out;
}

double Snr(const std::vector<int16_t>& reference, const int16_t* other)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - other[i];
        noise += d * d;
    }
    return noise == 0 ? 100.0 : 10 * std::log10(signal / noise);
}

// Resamplers may delay their output by a sample or two: the best SNR over lags of -2..2 output samples.
double Aligned_Snr(const std::vector<int16_t>& reference, const int16_t* other, size_t count)
{
    double best = -100;
    for (int lag = -2; lag <= 2; ++lag)
    {
        double signal = 0, noise = 0;
        for (size_t i = 64; i + 64 < count; ++i)
        {
            signal += double(reference[i]) * reference[i];
            const double d = double(reference[i]) - other[size_t(std::ptrdiff_t(i) + lag)];
            noise += d * d;
        }
        best = std::max(best, noise == 0 ? 100.0 : 10 * std::log10(signal / noise));
    }
    return best;
}

// The target length of a Dreamcast stream fitting: ten seconds to the next multiple of 32768.
constexpr int32_t kTarget = 229376;

void BM_Resample_Ours(benchmark::State& state)
{
    const std::vector<int16_t> input = Make(kCount, kRate);
    std::vector<int16_t> channels[1];
    int32_t rate = 0;
    for (auto _ : state)
    {
        channels[0] = input;
        rate = int32_t(kRate);
        if (zpx_tools::Resample(channels, 1, kTarget, rate, nullptr) != 0)
            state.SkipWithError("resample failed");
        benchmark::DoNotOptimize(channels[0].data());
    }
    const std::vector<int16_t> reference = Make(kTarget, kRate * double(kTarget) / double(kCount));
    state.counters["SNR_dB"] = Aligned_Snr(reference, channels[0].data(), reference.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_Resample_Ours)->Unit(benchmark::kMillisecond);

#if ZPX_BENCH_HAVE_SAMPLERATE
void BM_Resample_Libsamplerate(benchmark::State& state)
{
    const int converter = int(state.range(0));
    const std::vector<int16_t> input = Make(kCount, kRate);
    std::vector<float> in(input.size()), out(size_t(kTarget) + 64);
    src_short_to_float_array(input.data(), in.data(), int(input.size()));
    std::vector<int16_t> result(out.size());
    long produced = 0;
    for (auto _ : state)
    {
        SRC_DATA data{};
        data.data_in = in.data();
        data.input_frames = long(in.size());
        data.data_out = out.data();
        data.output_frames = long(out.size());
        data.src_ratio = double(kTarget) / double(kCount);
        if (src_simple(&data, converter, 1) != 0)
            state.SkipWithError("src_simple failed");
        produced = data.output_frames_gen;
        benchmark::DoNotOptimize(out.data());
    }
    src_float_to_short_array(out.data(), result.data(), int(produced));
    const std::vector<int16_t> reference = Make(int32_t(produced), kRate * double(kTarget) / double(kCount));
    state.counters["SNR_dB"] = Aligned_Snr(reference, result.data(), reference.size());
    state.SetLabel(src_get_name(converter));
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_Resample_Libsamplerate)
    ->Arg(SRC_ZERO_ORDER_HOLD)
    ->Arg(SRC_LINEAR)
    ->Arg(SRC_SINC_FASTEST)
    ->Unit(benchmark::kMillisecond);
#endif

// VAG: 16-byte blocks of 28 samples; the decoder is the format's, written here for the SNR.
std::vector<int16_t> Decode_Vag(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> out;
    int32_t h1 = 0, h2 = 0;
    for (size_t b = 16; b + 32 <= bytes.size(); b += 16)
    {
        const int filter = bytes[b] >> 4, shift = bytes[b] & 15;
        for (int i = 0; i < 28; ++i)
        {
            const int nibble = (bytes[b + 2 + size_t(i) / 2] >> ((i & 1) * 4)) & 15;
            const int32_t t = nibble >= 8 ? nibble - 16 : nibble;
            int32_t s = ((t * 4096) >> shift) +
                        ((h1 * zpx_vag::kFilters[filter][0] + h2 * zpx_vag::kFilters[filter][1] + 32) >> 6);
            s = s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
            out.push_back(int16_t(s));
            h2 = h1;
            h1 = s;
        }
    }
    return out;
}

void BM_Vag_Encode(benchmark::State& state)
{
    const std::vector<int16_t> input = Make(kCount, kRate);
    std::vector<uint8_t> out(zpx_tools::Vag_Channel_Bytes(input.size()));
    for (auto _ : state)
    {
        zpx_tools::Encode_Vag_Channel(input.data(), input.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["SNR_dB"] = Snr(input, Decode_Vag(out).data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_Vag_Encode)->Unit(benchmark::kMillisecond);

void BM_Dreamcast_Adpcm_Encode(benchmark::State& state)
{
    const std::vector<int16_t> input = Make(kTarget, kRate);
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        if (zpx_tools::Encode_Dreamcast_Adpcm(input.data(), kTarget, out, nullptr) != 0)
            state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Decoded block by block: every 32768 samples start a fresh code stream.
    static const int kScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    std::vector<int16_t> decoded(static_cast<size_t>(kTarget));
    for (size_t p = 0; p < size_t(kTarget); p += 32768)
    {
        int32_t sample = 0, step = 127;
        for (size_t i = p; i < p + 32768; ++i)
        {
            const int code = (out[i / 2] >> ((i & 1) * 4)) & 15, c = code & 7;
            const int32_t delta = std::min(32767, step * (2 * c + 1) / 8);
            sample = std::clamp(code & 8 ? sample - delta : sample + delta, -32768, 32767);
            step = std::clamp(step * kScale[c] / 256, 127, 24576);
            decoded[i] = int16_t(sample);
        }
    }
    state.counters["SNR_dB"] = Snr(input, decoded.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kTarget);
}
BENCHMARK(BM_Dreamcast_Adpcm_Encode)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
