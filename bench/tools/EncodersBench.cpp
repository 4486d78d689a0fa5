// Encoders against their peers on the same generated images: DXT1/DXT5 against libsquish and stb_dxt (time and
// RMSE), palette builders against libimagequant (time and PSNR). Quality figures are benchmark counters.
// Every DXT case runs at 256 x 256 and 1024 x 1024 (second argument); the palette cases run at 256 x 256 and
// 512 x 512, the largest PAL8 image (the builders refuse a larger source). The images are generated at that
// size: the gradient spans the whole image, the shapes of "edges", "mixed" and "alpha" sit at fixed pixel positions
// (so they cover less of the larger image) and "noise" draws every byte from a linear congruential generator.
// "dxt1_plain" and "dxt5_plain" are the pixel-by-pixel searches the library used before its integer kernels: the
// same blocks, for the speed ratio.
// Everything runs on one thread: libsquish and libimagequant use OpenMP, limited to one thread in main() below.
#include "DxtReference.h"
#include "sound/AdpcmEncoder.h"
#include "texture/DxtCompress.h"
#include "texture/PaletteDeterministicAnnealing.h"
#include "texture/PaletteMedianCut.h"
#include "texture/PaletteNeuralQuantizer.h"
#include "texture/VqCompress.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#if ZPX_BENCH_HAVE_OPENMP
#include <omp.h>
#endif

#if ZPX_BENCH_HAVE_SQUISH
#include <squish.h>
#endif
#if ZPX_BENCH_HAVE_STB_DXT
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#endif
#if ZPX_BENCH_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace
{
using namespace zpx_tools;

// Side in pixels of the image in the VQ benchmarks; the DXT and palette cases take their size from
// the second benchmark argument.
constexpr int kSize = 256;

// A value of this enum travels as the first benchmark argument, indexes kPatternNames for the
// label and is half of the key in Pattern's cache.
enum PATTERN : int
{
    kGradient,
    kNoise,
    kHardEdges,
    kMixed,     // gradient, shapes and light noise together, closer to a painted texture
    kAlphaRamp, // mixed colour with an alpha ramp and a cut-out
    // Not a pattern: it sizes kPatternNames, so it has to stay last.
    kPatternCount
};

// In the order of PATTERN. An enumerator added without a name here still compiles but leaves a
// null pointer that would reach SetLabel.
const char* const kPatternNames[kPatternCount] = {"gradient", "noise", "edges", "mixed", "alpha"};

// A linear congruential step modulo 2^32. The low 8 bits are dropped because they repeat quickly
// (with this odd multiplier and odd increment the lowest bit simply alternates), which leaves a
// value of 24 bits.
uint32_t Next(uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// Pixels in blue, green, red, alpha order (the engine's), rows packed.
std::vector<uint8_t> Make_Pattern(int pattern, int size)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    // The seed is fixed and local, so the same pattern and size give the same bytes on each call.
    // The palette benchmarks build their images separately and depend on this to compare equal
    // sources.
    uint32_t seed = 12345;
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            // Scaled so that the last column reaches exactly 255: at size 256 gx equals x, at 1024
            // column 512 gives 512 * 255 / 1023 = 127. A size of 1 would divide by zero.
            const int gx = x * 255 / (size - 1);
            const int gy = y * 255 / (size - 1);
            // A disc of radius 60 around (90, 120), and a band over the top 80 rows from column
            // 171 to the right edge: 85 columns wide at size 256, 853 at 1024.
            const bool shape = ((x - 90) * (x - 90) + (y - 120) * (y - 120) < 60 * 60) || (x > 170 && y < 80);
            // Light noise from -8 to 8. It is drawn for every pixel whatever the pattern, so
            // moving it into the cases that use it would shift the sequence and change the bytes
            // of the "noise" image.
            const int n = static_cast<int>(Next(seed) % 17) - 8;
            // These defaults are the gradient pattern itself: kGradient has no case and passes
            // through default unchanged.
            int b = gx;
            int g = gy;
            int r = (gx + gy) / 2;
            int a = 255;
            switch (pattern)
            {
            case kNoise:
                b = static_cast<int>(Next(seed) & 255);
                g = static_cast<int>(Next(seed) & 255);
                r = static_cast<int>(Next(seed) & 255);
                break;
            case kHardEdges:
                // The squares are 16 pixels wide and so line up with the 4 x 4 blocks; blue never
                // changes inside a block. The slanted green edge and the outline of the disc are
                // what put two colours into one block.
                b = ((x / 16 + y / 16) % 2 != 0) ? 30 : 220;
                g = x * 3 > y * 2 ? 200 : 40;
                r = shape ? 250 : 10;
                break;
            case kMixed:
            case kAlphaRamp:
                // Without the clamp the noise could leave the byte range: 255 + 8 = 263 would
                // become 7 in the cast below, a dark speck in a bright area.
                b = std::clamp((shape ? 200 - gx / 2 : gx) + n, 0, 255);
                g = std::clamp((shape ? 60 : gy) + n, 0, 255);
                r = std::clamp((shape ? 230 : 255 - gx) + n, 0, 255);
                if (pattern == kAlphaRamp)
                {
                    // Fully transparent inside the shapes; elsewhere the ramp falls from 255 in
                    // the top row to 0 in the bottom row.
                    a = shape ? 0 : 255 - gy;
                }
                break;
            default:
                break;
            }
            p[0] = static_cast<uint8_t>(b);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(r);
            p[3] = static_cast<uint8_t>(a);
        }
    }
    return pixels;
}

// Makes each image once and keeps it for the run. Callers may hold the reference while other
// images are added, because inserting into a std::map does not move its existing elements.
const std::vector<uint8_t>& Pattern(int pattern, int size)
{
    static std::map<std::pair<int, int>, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& pixels = cache[{pattern, size}];
    if (pixels.empty())
    {
        pixels = Make_Pattern(pattern, size);
    }
    return pixels;
}

// The peers' channel order; only benchmarks of a peer that is present use it.
[[maybe_unused]] std::vector<uint8_t> To_Rgba(const std::vector<uint8_t>& bgra)
{
    std::vector<uint8_t> rgba = bgra;
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        // Only blue and red change places; green and alpha have the same offset in both orders.
        std::swap(rgba[i], rgba[i + 2]);
    }
    return rgba;
}

// ---- DXT decoding (blue, green, red, alpha out) -------------------------------------------------------------------

void Expand_565(unsigned c, int* bgr)
{
    // The top bits of each field are repeated in its low bits so that the full range is reached:
    // red 31 gives 248 | 7 = 255, where a plain shift would stop at 248. Red 16 gives 128 | 4 =
    // 132.
    bgr[2] = (((c >> 11) & 31) << 3) | (((c >> 11) & 31) >> 2);
    bgr[1] = (((c >> 5) & 63) << 2) | (((c >> 5) & 63) >> 4);
    bgr[0] = ((c & 31) << 3) | ((c & 31) >> 2);
}

// Expands the 8 bytes of a colour block into 16 pixels of 4 bytes, row by row. It also writes each
// pixel's alpha, so for DXT5 it has to run before Decode_Alpha.
void Decode_Color(const uint8_t* block, uint8_t* out, bool dxt1)
{
    const unsigned c0 = block[0] | (block[1] << 8);
    const unsigned c1 = block[2] | (block[3] << 8);
    int colors[4][4];
    Expand_565(c0, colors[0]);
    Expand_565(c1, colors[1]);
    for (int ch = 0; ch < 3; ++ch)
    {
        // In DXT1 the order of the endpoints selects the mode: c0 > c1 gives two blends at thirds,
        // otherwise one midpoint and black. With channel values 255 and 0 the blends are 170 and
        // 85, or 127 and 0. A DXT5 colour block is read in the four-colour way whatever the order.
        const bool four = c0 > c1 || !dxt1;
        colors[2][ch] = four ? (2 * colors[0][ch] + colors[1][ch]) / 3 : (colors[0][ch] + colors[1][ch]) / 2;
        colors[3][ch] = four ? (colors[0][ch] + 2 * colors[1][ch]) / 3 : 0;
    }
    colors[0][3] = colors[1][3] = colors[2][3] = 255;
    // Transparent only as the fourth entry of the three-colour mode. The rmse of the DXT1 cases
    // leaves alpha out, but the black colour of such a pixel still counts.
    colors[3][3] = (c0 > c1 || !dxt1) ? 255 : 0;
    // Two bits for each pixel, the first pixel in the lowest bits. The last byte is widened to
    // unsigned before the shift because a value of 128 or more shifted by 24 does not fit a signed
    // int.
    const uint32_t bits = block[4] | (block[5] << 8) | (block[6] << 16) | (static_cast<uint32_t>(block[7]) << 24);
    for (int i = 0; i < 16; ++i)
    {
        for (int ch = 0; ch < 4; ++ch)
        {
            out[i * 4 + ch] = static_cast<uint8_t>(colors[(bits >> (2 * i)) & 3][ch]);
        }
    }
}

// Writes only the fourth byte of each pixel and leaves the colours from Decode_Color as they are.
void Decode_Alpha(const uint8_t* block, uint8_t* out)
{
    const int a0 = block[0];
    const int a1 = block[1];
    int v[8] = {a0, a1};
    for (int j = 2; j < 8; ++j)
    {
        // With a0 > a1 there are six blends: 255 and 0 give 218 for code 2 down to 36 for code 7.
        // Otherwise there are four blends, and codes 6 and 7 mean exactly 0 and 255: endpoints 0
        // and 255 give 51 for code 2 and 204 for code 5.
        v[j] = a0 > a1 ? ((8 - j) * a0 + (j - 1) * a1) / 7
                       : (j < 6 ? ((6 - j) * a0 + (j - 1) * a1) / 5 : (j == 6 ? 0 : 255));
    }
    // The 16 codes of 3 bits are gathered into one integer first because some straddle two bytes:
    // pixel 2 uses bits 6 to 8.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
    {
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    }
    for (int i = 0; i < 16; ++i)
    {
        out[i * 4 + 3] = static_cast<uint8_t>(v[(bits >> (3 * i)) & 7]);
    }
}

// Rebuilds the image from blocks stored left to right, then top to bottom. Whole blocks are
// written, so size must be a multiple of 4; a partial block at the edge would write outside its
// row. All the DXT benchmarks measure their error through this one decoder.
std::vector<uint8_t> Decode_Dxt(const std::vector<uint8_t>& blocks, bool dxt5, int size)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    size_t offset = 0;
    for (int by = 0; by < size; by += 4)
    {
        for (int bx = 0; bx < size; bx += 4)
        {
            uint8_t block[64];
            if (dxt5)
            {
                // A DXT5 block holds alpha in its first 8 bytes and colour in the last 8. Colour
                // is decoded first because it sets every alpha to 255; in the other order the
                // decoded alpha would be lost.
                Decode_Color(&blocks[offset + 8], block, false);
                Decode_Alpha(&blocks[offset], block);
                offset += 16;
            }
            else
            {
                Decode_Color(&blocks[offset], block, true);
                offset += 8;
            }
            for (int i = 0; i < 16; ++i)
            {
                // i / 4 is the row and i % 4 the column inside the block: in the block at bx 4, by
                // 8, pixel 6 lands at column 6, row 9.
                std::memcpy(&pixels[(static_cast<size_t>(by + i / 4) * size + bx + i % 4) * 4], block + i * 4, 4);
            }
        }
    }
    return pixels;
}

// Root mean square error over the colour channels (and alpha when asked), in 8-bit units.
double Rmse(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool alpha)
{
    // The squares of all channels go into one sum, so an error of 3 in a single colour channel of
    // every pixel gives sqrt(9 / 3) = 1.73. Both images must have the same length, and an empty
    // pair would divide zero by zero.
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); i += 4)
    {
        for (int c = 0; c < (alpha ? 4 : 3); ++c)
        {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            sum += d * d;
            ++count;
        }
    }
    return std::sqrt(sum / static_cast<double>(count));
}

double Psnr_From_Rmse(double rmse)
{
    // Equal images would give an infinite ratio; 99 is reported in its place so that the counter
    // stays finite. An rmse of 2.55 gives 40 dB.
    return rmse > 0.0 ? 20.0 * std::log10(255.0 / rmse) : 99.0;
}

// ---- DXT benchmarks ------------------------------------------------------------------------------------------------

void Dxt_Ours(benchmark::State& state, bool dxt5, bool fast)
{
    const int pattern = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& source = Pattern(pattern, size);
    const PIXEL_LEVEL level{source.data(), size, size, size * 4};
    const int alpha_type = pattern == kAlphaRamp ? kAlphaSmooth : kAlphaOpaque;
    // The format test reads alpha_type as a truth value, so it depends on kAlphaOpaque being zero
    // and kAlphaSmooth non-zero.
    const PIXEL_IMAGE image{alpha_type ? kFormatRGBA : kFormatRGB, &level, 1, alpha_type, nullptr};
    const IMAGE_FORMAT_REQUEST request{dxt5 ? kFormatDXT5 : kFormatDXT1, size, size, 1, fast ? 1u : 0u, 0, 0};
    // Allocated once, outside the timed loop; each iteration overwrites the same buffer, and the
    // error below is measured on the last result.
    std::vector<uint8_t> out(Dxt_Image_Size(request.m_Format, image, 1));
    for (auto _ : state)
    {
        const int code = dxt5 ? Compress_DXT5(image, request, out.data(), out.size(), nullptr)
                              : Compress_DXT1(image, request, out.data(), out.size(), nullptr);
        benchmark::DoNotOptimize(code);
    }
    // Decoding and comparing come after the loop and so are not timed. Alpha counts towards the
    // error for DXT5 only.
    state.counters["rmse"] = Rmse(source, Decode_Dxt(out, dxt5, size), dxt5);
    state.SetLabel(kPatternNames[pattern]);
}

// The former plain searches, block by block as the compressor walks them: colour alone (DXT1, opaque images) or
// alpha then colour (DXT5).
void Dxt_Plain(benchmark::State& state, bool dxt5, bool fast)
{
    const int pattern = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& source = Pattern(pattern, size);
    const size_t block_bytes = dxt5 ? 16 : 8;
    // One block for each 4 x 4 pixels: at size 256 that is 64 * 64 blocks, 32,768 bytes for DXT1
    // and 65,536 for DXT5.
    std::vector<uint8_t> out(static_cast<size_t>(size / 4) * (size / 4) * block_bytes);
    for (auto _ : state)
    {
        size_t offset = 0;
        for (int by = 0; by < size; by += 4)
        {
            for (int bx = 0; bx < size; bx += 4)
            {
                uint8_t block[64];
                for (int row = 0; row < 4; ++row)
                {
                    // One row of the block is 4 pixels of 4 bytes, taken from the packed image at
                    // the block's column.
                    std::memcpy(block + row * 16, &source[(static_cast<size_t>(by + row) * size + bx) * 4], 16);
                }
                if (dxt5)
                {
                    dxt_reference::Fit_Alpha_Block_Reference(block, &out[offset], fast);
                }
                // The colour part is the last 8 bytes of a block: at offset itself for DXT1, and 8
                // bytes on, after the alpha part, for DXT5.
                dxt_reference::Fit_Color_Block_Reference(block, &out[offset + block_bytes - 8], false, fast);
                offset += block_bytes;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rmse"] = Rmse(source, Decode_Dxt(out, dxt5, size), dxt5);
    state.SetLabel(kPatternNames[pattern]);
}

#if ZPX_BENCH_HAVE_SQUISH
void Dxt_Squish(benchmark::State& state, bool dxt5, int fit)
{
    const int pattern = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& source = Pattern(pattern, size);
    // Converted before the loop, so the change of channel order does not count against the peer.
    const std::vector<uint8_t> rgba = To_Rgba(source);
    const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) | fit;
    std::vector<uint8_t> out(static_cast<size_t>(squish::GetStorageRequirements(size, size, flags)));
    for (auto _ : state)
    {
        squish::CompressImage(rgba.data(), size, size, out.data(), flags);
        benchmark::DoNotOptimize(out.data());
    }
    // The comparison is with source, not rgba, because Decode_Dxt returns blue first.
    state.counters["rmse"] = Rmse(source, Decode_Dxt(out, dxt5, size), dxt5);
    state.SetLabel(kPatternNames[pattern]);
}
#endif

#if ZPX_BENCH_HAVE_STB_DXT
void Dxt_Stb(benchmark::State& state, bool dxt5, int mode)
{
    const int pattern = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& source = Pattern(pattern, size);
    const std::vector<uint8_t> rgba = To_Rgba(source);
    std::vector<uint8_t> out(static_cast<size_t>(size / 4) * (size / 4) * (dxt5 ? 16 : 8));
    for (auto _ : state)
    {
        size_t offset = 0;
        for (int by = 0; by < size; by += 4)
        {
            for (int bx = 0; bx < size; bx += 4)
            {
                unsigned char block[64];
                for (int row = 0; row < 4; ++row)
                {
                    std::memcpy(block + row * 16, &rgba[(static_cast<size_t>(by + row) * size + bx) * 4], 16);
                }
                // With the alpha argument at 1 it writes 16 bytes, alpha part first, otherwise 8;
                // offset has to advance by the same amount.
                stb_compress_dxt_block(&out[offset], block, dxt5 ? 1 : 0, mode);
                offset += dxt5 ? 16 : 8;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rmse"] = Rmse(source, Decode_Dxt(out, dxt5, size), dxt5);
    state.SetLabel(kPatternNames[pattern]);
}
#endif

// Registers eight cases, four patterns at two sizes. The order inside Args matters: the benchmarks
// read the pattern with range(0) and the size with range(1).
void Dxt_Patterns(benchmark::internal::Benchmark* b)
{
    for (int size : {256, 1024})
    {
        for (int p : {kGradient, kNoise, kHardEdges, kMixed})
        {
            b->Args({p, size});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

// Four cases: the alpha image, and the opaque "mixed" image, whose alpha is 255 throughout.
void Dxt5_Patterns(benchmark::internal::Benchmark* b)
{
    for (int size : {256, 1024})
    {
        b->Args({kAlphaRamp, size})->Args({kMixed, size});
    }
    b->Unit(benchmark::kMillisecond);
}

// The word after the function becomes part of the case's name; the values after it are passed on
// as dxt5 and fast.
BENCHMARK_CAPTURE(Dxt_Ours, dxt1, false, false)->Apply(Dxt_Patterns);
BENCHMARK_CAPTURE(Dxt_Ours, dxt1_fast, false, true)->Apply(Dxt_Patterns);
BENCHMARK_CAPTURE(Dxt_Ours, dxt5, true, false)->Apply(Dxt5_Patterns);
BENCHMARK_CAPTURE(Dxt_Ours, dxt5_fast, true, true)->Apply(Dxt5_Patterns);
// Iterations(1) fixes the run at a single pass instead of letting the library repeat it until the
// time is steady, so this figure is one sample.
BENCHMARK_CAPTURE(Dxt_Plain, dxt1_plain, false, false)->Apply(Dxt_Patterns)->Iterations(1);
BENCHMARK_CAPTURE(Dxt_Plain, dxt1_plain_fast, false, true)->Apply(Dxt_Patterns);
BENCHMARK_CAPTURE(Dxt_Plain, dxt5_plain, true, false)->Apply(Dxt5_Patterns)->Iterations(1);
#if ZPX_BENCH_HAVE_SQUISH
BENCHMARK_CAPTURE(Dxt_Squish, dxt1_cluster, false, squish::kColourClusterFit)->Apply(Dxt_Patterns);
BENCHMARK_CAPTURE(Dxt_Squish, dxt1_range, false, squish::kColourRangeFit)->Apply(Dxt_Patterns);
BENCHMARK_CAPTURE(Dxt_Squish, dxt5_cluster, true, squish::kColourClusterFit)->Apply(Dxt5_Patterns);
#endif
#if ZPX_BENCH_HAVE_STB_DXT
BENCHMARK_CAPTURE(Dxt_Stb, dxt1_highqual, false, STB_DXT_HIGHQUAL)->Apply(Dxt_Patterns);
BENCHMARK_CAPTURE(Dxt_Stb, dxt1_normal, false, STB_DXT_NORMAL)->Apply(Dxt_Patterns);
BENCHMARK_CAPTURE(Dxt_Stb, dxt5_highqual, true, STB_DXT_HIGHQUAL)->Apply(Dxt5_Patterns);
#endif

// ---- Palette benchmarks (PAL8, 256 colours, the top level only) ----------------------------------------------------

enum PALETTE_METHOD : int
{
    kMedianCut,          // fast mode of the converter: median cut alone
    kMedianCutOptimised, // with refinement and dithering
    kNeural,
    kAnnealing
};

// Looks every index up in the palette to rebuild the image, then measures the colours alone.
// Palette entries are 4 bytes, blue first like the source, so three bytes can be copied straight
// across.
double Palette_Psnr(const std::vector<uint8_t>& source, const PALETTE_IMAGE& image)
{
    std::vector<uint8_t> decoded(source.size());
    for (size_t p = 0; p < source.size() / 4; ++p)
    {
        std::memcpy(&decoded[p * 4], image.m_Palette + image.m_pIndices[p] * 4, 3);
        decoded[p * 4 + 3] = 255;
    }
    return Psnr_From_Rmse(Rmse(source, decoded, false));
}

void Palette_Ours(benchmark::State& state, int method)
{
    const int pattern = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const std::vector<uint8_t> source = Make_Pattern(pattern, size);
    const PIXEL_LEVEL level{source.data(), size, size, size * 4};
    const PIXEL_IMAGE image{kFormatRGB, &level, 1, kAlphaOpaque, nullptr};
    // Every method but kMedianCut asks for refinement, and only kMedianCutOptimised asks for
    // dithering; these are the last two fields of the request.
    const bool refine = method != kMedianCut;
    const IMAGE_FORMAT_REQUEST request{kFormatPAL8,
                                       size,
                                       size,
                                       1,
                                       0,
                                       static_cast<uint8_t>(refine),
                                       static_cast<uint8_t>(method == kMedianCutOptimised)};
    std::vector<uint8_t> indices(static_cast<size_t>(size) * size);
    PALETTE_IMAGE result{};
    for (auto _ : state)
    {
        // Each pass starts from a cleared result. Clearing also wipes the index pointer and its
        // capacity, so both have to be set again before the builder is called.
        result = PALETTE_IMAGE{};
        result.m_pIndices = indices.data();
        result.m_IndexBytes = indices.size();
        int code = 0;
        switch (method)
        {
        case kNeural:
            code = Palette_Neural_Quantizer(image, request, &result, nullptr, nullptr);
            break;
        case kAnnealing:
            code = Palette_Deterministic_Annealing(image, request, &result, nullptr, nullptr);
            break;
        // Both median cut methods come here; they differ only in the flags of the request.
        default:
            code = Palette_Median_Cut(image, request, &result, nullptr, nullptr);
            break;
        }
        benchmark::DoNotOptimize(code);
        // SkipWithError marks the case as failed but does not leave the loop by itself, hence the
        // break.
        if (code != 0)
        {
            state.SkipWithError("the palette builder refused the image");
            break;
        }
    }
    state.counters["psnr"] = Palette_Psnr(source, result);
    state.SetLabel(kPatternNames[pattern]);
}

#if ZPX_BENCH_HAVE_IMAGEQUANT
void Palette_Imagequant(benchmark::State& state, float dither)
{
    const int pattern = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const std::vector<uint8_t> source = Make_Pattern(pattern, size);
    const std::vector<uint8_t> rgba = To_Rgba(source);
    std::vector<uint8_t> indices(static_cast<size_t>(size) * size);
    PALETTE_IMAGE result{};
    result.m_pIndices = indices.data();
    for (auto _ : state)
    {
        // The attributes, the image and the result are made and destroyed in every pass, so the
        // time covers the whole conversion and nothing is reused from the pass before.
        liq_attr* attr = liq_attr_create();
        liq_set_max_colors(attr, 256);
        liq_image* image = liq_image_create_rgba(attr, rgba.data(), size, size, 0);
        liq_result* quantized = nullptr;
        if (liq_image_quantize(image, attr, &quantized) == LIQ_OK)
        {
            // The level must be set before the remapping, which is the step that applies it.
            liq_set_dithering_level(quantized, dither);
            liq_write_remapped_image(quantized, image, indices.data(), indices.size());
            // Read after the remapping, which may still adjust the palette. It belongs to
            // quantized, so its entries are copied out before that is destroyed.
            const liq_palette* palette = liq_get_palette(quantized);
            for (unsigned i = 0; i < palette->count; ++i)
            {
                // Stored blue first, the order in which Palette_Psnr compares the entries with the
                // source.
                result.m_Palette[i * 4 + 0] = palette->entries[i].b;
                result.m_Palette[i * 4 + 1] = palette->entries[i].g;
                result.m_Palette[i * 4 + 2] = palette->entries[i].r;
                result.m_Palette[i * 4 + 3] = palette->entries[i].a;
            }
            liq_result_destroy(quantized);
        }
        liq_image_destroy(image);
        liq_attr_destroy(attr);
    }
    state.counters["psnr"] = Palette_Psnr(source, result);
    state.SetLabel(kPatternNames[pattern]);
}
#endif

// Six cases, three images at two sizes, shared by our builders and the peer so that their rows can
// be compared directly.
void Palette_Images(benchmark::internal::Benchmark* b)
{
    for (int size : {256, 512})
    {
        b->Args({kMixed, size})->Args({kNoise, size})->Args({kGradient, size});
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(Palette_Ours, median_cut, kMedianCut)->Apply(Palette_Images);
BENCHMARK_CAPTURE(Palette_Ours, median_cut_optimised_dithered, kMedianCutOptimised)->Apply(Palette_Images);
BENCHMARK_CAPTURE(Palette_Ours, neural_optimised, kNeural)->Apply(Palette_Images);
// Annealing is quadratic in colours x codes: the smaller image only, once.
BENCHMARK_CAPTURE(Palette_Ours, annealing_optimised, kAnnealing)
    ->Args({kGradient, 128})
    ->Args({kMixed, 128})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#if ZPX_BENCH_HAVE_IMAGEQUANT
BENCHMARK_CAPTURE(Palette_Imagequant, no_dither, 0.0f)->Apply(Palette_Images);
// Dithering accepts a larger error in single pixels for a better average over an area, so psnr is
// best compared between cases that dither alike.
BENCHMARK_CAPTURE(Palette_Imagequant, dithered, 1.0f)->Apply(Palette_Images);
#endif

// ---- Dreamcast VQ and ADPCM (no peer: speed only, quality in the tests) ------------------------------------------

void Vq_Ours(benchmark::State& state, bool fast)
{
    const std::vector<uint8_t>& source = Pattern(kMixed, kSize);
    const PIXEL_LEVEL level{source.data(), kSize, kSize, kSize * 4};
    const PIXEL_IMAGE image{kFormatRGB, &level, 1, kAlphaOpaque, nullptr};
    const IMAGE_FORMAT_REQUEST request{kFormatDCVQ, kSize, kSize, 1, fast ? 1u : 0u, 0, 0};
    // Room for a single level, matching the level count of 1 in the image and the request.
    std::vector<uint8_t> out(VQ_Compress_Size(kSize, kSize, 1));
    DC_TEXTURE_RECORD record{};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(VQ_Compress(image, request, out.data(), out.size(), &record, nullptr));
    }
}
BENCHMARK_CAPTURE(Vq_Ours, mixed_fast, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Vq_Ours, mixed, false)->Unit(benchmark::kMillisecond);

void Adpcm_Ours(benchmark::State& state)
{
    std::vector<int16_t> samples(1 << 16);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // A sine with a period of about 126 samples; the amplitude of 12,000 stays well inside the
        // 16-bit range.
        samples[i] = static_cast<int16_t>(12000.0 * std::sin(static_cast<double>(i) * 0.05));
    }
    for (auto _ : state)
    {
        // A new encoder for each pass, so nothing carries over from the end of the previous one.
        Adpcm_Encoder encoder;
        // The length is passed in bytes: 65,536 samples of 2 bytes are 131,072.
        benchmark::DoNotOptimize(encoder.Encode(samples.data(), static_cast<int32_t>(samples.size() * 2)));
    }
    // Items are samples, not bytes, so the reported rate is samples per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(Adpcm_Ours);
} // namespace

// Written out instead of BENCHMARK_MAIN so that the thread limit is in force before any benchmark
// runs.
int main(int argc, char** argv)
{
#if ZPX_BENCH_HAVE_OPENMP
    // libsquish and libimagequant parallelise through OpenMP; the comparison is one thread against one thread.
    omp_set_num_threads(1);
#endif
    benchmark::Initialize(&argc, argv);
    // Initialize takes the options it knows out of argv; anything left over is reported and ends
    // the program with 1 before a benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
