// Movies made in code for the movie tests: moving pictures with a sound track, encoded by geqsmenc's
// encoder, and helpers to find and patch chunks in them.
#pragma once

#include "MovieEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace movietest
{
/// Smooth moving gradients with a sharp square that moves, count frames of width x height.
std::vector<movieenc::Image> MakeFrames(int width, int height, int count, bool noisy = false);
/// A stereo (or mono) two-tone sound of the given length.
movieenc::Sound MakeSound(int channels, int rate, double seconds);
std::vector<uint8_t> Encode(const std::vector<movieenc::Image>& frames, const movieenc::Sound* sound,
                            const movieenc::Options& options);
/// Offset of the first chunk with this id at or after from (npos when none).
size_t FindChunk(const std::vector<uint8_t>& file, const char* id, size_t from = 0);
void PatchU32(std::vector<uint8_t>& file, size_t at, uint32_t value);
uint32_t ReadU32(const std::vector<uint8_t>& file, size_t at);
/// A file in a fresh temporary folder, removed by the destructor.
class TempFile
{
public:
    explicit TempFile(const std::vector<uint8_t>& data);
    ~TempFile();
    const std::string& Path() const { return m_path; }

private:
    std::string m_folder, m_path;
};
uint64_t Checksum(const uint16_t* pixels, size_t count);
} // namespace movietest
