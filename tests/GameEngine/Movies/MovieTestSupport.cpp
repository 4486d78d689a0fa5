/*
 * Builds movie test data in memory: pictures and sound come from formulas, and Encode turns them
 * into the bytes of a movie file. Offsets found by FindChunk can go to ReadU32 and PatchU32, and
 * TempFile puts the bytes on disk for code that needs a path. Frames use a fixed seed, so equal
 * arguments give equal pictures on every run.
 */
#include "GameEngine/Movies/MovieTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace movietest
{
std::vector<movieenc::Image> MakeFrames(int width, int height, int count, bool noisy)
{
    std::vector<movieenc::Image> frames(static_cast<size_t>(count));
    uint32_t seed = 12345;
    for (int k = 0; k < count; ++k)
    {
        movieenc::Image& image = frames[static_cast<size_t>(k)];
        image.Width = width;
        image.Height = height;
        image.Rgb.resize(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                uint8_t* p = &image.Rgb[(static_cast<size_t>(y) * width + x) * 3];
                // The cast wraps modulo 256: with width 64, x 63 and k 21 the sum is 60 + 196 =
                // 256, stored as 0.
                p[0] = static_cast<uint8_t>(60 + (x + 2 * k) * 120 / width);
                p[1] = static_cast<uint8_t>(50 + (y + k) * 140 / height);
                p[2] = static_cast<uint8_t>(100 + ((x + y) * 50) / (width + height));
                // The remainders keep the 8 x 8 square inside the picture, so width and height
                // must be greater than 8.
                const int sx = (k * 3) % (width - 8), sy = (k * 2) % (height - 8);
                if (x >= sx && x < sx + 8 && y >= sy && y < sy + 8)
                {
                    p[0] = 220;
                    p[1] = 40;
                    p[2] = 40;
                }
                if (noisy)
                {
                    // The seed carries on across pixels and frames, so the noise does not repeat
                    // from one frame to the next.
                    seed = seed * 1103515245u + 12345u;
                    p[1] = static_cast<uint8_t>(p[1] ^ ((seed >> 16) & 0x3F));
                }
            }
    }
    return frames;
}

movieenc::Sound MakeSound(int channels, int rate, double seconds)
{
    movieenc::Sound sound;
    sound.Channels = channels;
    sound.SampleRate = rate;
    const size_t frames = static_cast<size_t>(seconds * rate);
    sound.Samples.resize(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            sound.Samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(8000 * std::sin(2 * M_PI * (c ? 330.0 : 440.0) * static_cast<double>(i) / rate));
    return sound;
}

std::vector<uint8_t> Encode(const std::vector<movieenc::Image>& frames, const movieenc::Sound* sound,
                            const movieenc::Options& options)
{
    std::vector<uint8_t> file;
    const std::string message = movieenc::EncodeMovie(frames, sound, options, file);
    if (!message.empty())
        throw std::runtime_error(message);
    return file;
}

size_t FindChunk(const std::vector<uint8_t>& file, const char* id, size_t from)
{
    // Steps byte by byte, so the id also matches inside a chunk's data; adding 4 to the offset
    // avoids underflow on files shorter than an id.
    for (size_t at = from; at + 4 <= file.size(); ++at)
        if (std::memcmp(&file[at], id, 4) == 0)
            return at;
    return std::string::npos;
}

void PatchU32(std::vector<uint8_t>& file, size_t at, uint32_t value)
{
    // Copies in host byte order without a bounds check: four bytes must exist from the offset on.
    std::memcpy(&file[at], &value, 4);
}

uint32_t ReadU32(const std::vector<uint8_t>& file, size_t at)
{
    uint32_t value;
    std::memcpy(&value, &file[at], 4);
    return value;
}

TempFile::TempFile(const std::vector<uint8_t>& data)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "movietestXXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    m_folder = pattern;
    m_path = m_folder + "/movie.qsm";
    std::ofstream out(m_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

TempFile::~TempFile()
{
    std::error_code error;
    // The error_code overload reports failure without throwing, which would end the program in a
    // destructor.
    std::filesystem::remove_all(m_folder, error);
}

uint64_t Checksum(const uint16_t* pixels, size_t count)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < count; ++i)
    {
        // Multiplying after each XOR makes the result depend on pixel order, not just on the
        // values.
        hash = (hash ^ pixels[i]) * 1099511628211ull;
    }
    return hash;
}
} // namespace movietest
