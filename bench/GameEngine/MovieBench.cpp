// Decoding a 512x512 movie made by geqsmenc's encoder (intra-coded pictures every eight frames, motion in
// between, stereo ADPCM), beside libjpeg-turbo decoding JPEGs of the same pictures at a similar total size.
// Both run single-threaded (the movie from memory, without the reader thread).
#include "Media/MovieBase.h"
#include "MovieEncoder.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace
{
constexpr int kSide = 512;
constexpr int kFrames = 16;

/// A smooth textured landscape seen through a window that pans one pixel a frame, with a moving square.
std::vector<movieenc::Image> MakePictures()
{
    // Each element starts as an empty image, and the loop below gives every one its size and pixel
    // buffer before writing to it.
    std::vector<movieenc::Image> frames(kFrames);
    for (int k = 0; k < kFrames; ++k)
    {
        movieenc::Image& image = frames[static_cast<size_t>(k)];
        image.Width = image.Height = kSide;
        image.Rgb.resize(static_cast<size_t>(kSide) * kSide * 3);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                // The division is on integers, so the vertical pan moves one pixel every second
                // frame: at k = 5 the window has moved 5 pixels across and 2 down.
                const double u = x + k, v = y + k / 2;
                uint8_t* p = &image.Rgb[(static_cast<size_t>(y) * kSide + x) * 3];
                // The amplitudes keep every channel inside a byte: red stays within 38 to 218,
                // green within 48 to 208 and blue within 58 to 198, so the casts never wrap.
                p[0] = static_cast<uint8_t>(128 + 90 * std::sin(u * 0.05) * std::cos(v * 0.03));
                p[1] = static_cast<uint8_t>(128 + 80 * std::sin((u + v) * 0.02));
                p[2] = static_cast<uint8_t>(128 + 70 * std::cos(u * 0.013 - v * 0.041));
                // The square is 64 pixels wide and steps 4 pixels right per frame. In the last
                // frame, k = 15, it covers x from 160 to 223, still well inside the picture.
                if (x >= 100 + 4 * k && x < 164 + 4 * k && y >= 200 && y < 264)
                    p[0] = 230, p[1] = 30, p[2] = 40;
            }
    }
    return frames;
}

struct Data
{
    std::vector<uint8_t> Movie;
    std::vector<std::vector<uint8_t>> Jpegs;
    size_t JpegBytes = 0;
    int Quality = 0;
    Data()
    {
        const std::vector<movieenc::Image> pictures = MakePictures();
        movieenc::Sound sound;
        sound.Channels = 2;
        sound.SampleRate = 22050;
        // Enough sound for the pictures at 25 a second: 22050 * 16 / 25 = 14112 samples per
        // channel, doubled to 28224 values for two channels.
        sound.Samples.resize(static_cast<size_t>(22050 * kFrames / 25) * 2);
        for (size_t i = 0; i < sound.Samples.size(); ++i)
            sound.Samples[i] = static_cast<int16_t>(6000 * std::sin(static_cast<double>(i) * 0.03));
        movieenc::Options options;
        // The encoder returns a text that is empty on success; anything else ends the program,
        // since neither benchmark has data without the movie.
        if (!movieenc::EncodeMovie(pictures, &sound, options, Movie).empty())
            std::abort();
        // The JPEG quality whose total is closest to the movie's size.
        size_t best = SIZE_MAX;
        for (int quality = 50; quality <= 98; quality += 4)
        {
            std::vector<std::vector<uint8_t>> jpegs;
            size_t total = 0;
            for (const movieenc::Image& image : pictures)
            {
                jpegs.push_back(Compress(image, quality));
                total += jpegs.back().size();
            }
            // Both sizes are unsigned, so the smaller is taken from the larger; a plain difference
            // could wrap to a huge value.
            const size_t distance = total > Movie.size() ? total - Movie.size() : Movie.size() - total;
            // The first quality tried is accepted because best starts at the largest value. On a
            // tie the lower quality stays, as the comparison is strict.
            if (distance < best)
            {
                best = distance;
                Jpegs = std::move(jpegs);
                JpegBytes = total;
                Quality = quality;
            }
        }
    }
    static std::vector<uint8_t> Compress(const movieenc::Image& image, int quality)
    {
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        // With a null buffer and zero size, jpeg_mem_dest allocates the output itself and enlarges
        // it as needed, leaving the caller to free it.
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = static_cast<JDIMENSION>(image.Width);
        info.image_height = static_cast<JDIMENSION>(image.Height);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; the quality follows because
        // the defaults would overwrite its tables.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height)
        {
            JSAMPROW row = const_cast<JSAMPROW>(&image.Rgb[static_cast<size_t>(info.next_scanline) * image.Width * 3]);
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Finishing flushes the remaining data and stores the final buffer address and size, so
        // the copy below must come after it.
        jpeg_finish_compress(&info);
        std::vector<uint8_t> out(buffer, buffer + size);
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return out;
    }
};

const Data& GetData()
{
    // Built on the first call and then shared, so both benchmarks decode the same pictures. They
    // call this before their timed loops, which keeps the encoding out of the results.
    static const Data data;
    return data;
}

void BM_MovieDecode(benchmark::State& state)
{
    const Data& data = GetData();
    MovieOpenParams params;
    params.NoThread = 1;
    std::vector<uint16_t> surface(static_cast<size_t>(kSide) * kSide);
    int64_t frames = 0;
    MovieBase movie;
    if (movie.OpenMemory(data.Movie.data(), data.Movie.size(), &params) != 0)
        state.SkipWithError("movie does not open");
    movie.EnableTrack(0, MOVIE_TRACK_VIDEO);
    movie.EnableTrack(0, MOVIE_TRACK_SOUND);
    for (auto _ : state)
    {
        if (movie.Rewind() != 0)
            state.SkipWithError("movie does not rewind");
        // The picture is fetched before the first advance, so the one current after the rewind is
        // counted too.
        do
        {
            benchmark::DoNotOptimize(movie.GetVideoFrame(0));
            ++frames;
        } while (movie.NextFrame());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.Movie.size()));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(data.Movie.size()) / kFrames;
}

void BM_JpegTurboDecode(benchmark::State& state)
{
    const Data& data = GetData();
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 3);
    int64_t frames = 0;
    for (auto _ : state)
    {
        for (const std::vector<uint8_t>& jpeg : data.Jpegs)
        {
            jpeg_decompress_struct info;
            jpeg_error_mgr error;
            info.err = jpeg_std_error(&error);
            jpeg_create_decompress(&info);
            jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
            jpeg_read_header(&info, TRUE);
            // Must come between reading the header, which resets it, and starting decompression.
            // RGB gives the three bytes per pixel that the row offsets below assume.
            info.out_color_space = JCS_RGB;
            jpeg_start_decompress(&info);
            while (info.output_scanline < info.output_height)
            {
                JSAMPROW row = &pixels[static_cast<size_t>(info.output_scanline) * kSide * 3];
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
            jpeg_destroy_decompress(&info);
            ++frames;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    // Throughput counts compressed bytes, as in the movie benchmark, not decoded pixels.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.JpegBytes));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(data.JpegBytes) / kFrames;
    state.counters["quality"] = data.Quality;
}
} // namespace

BENCHMARK(BM_MovieDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegTurboDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
