// The movie encoder behind geqsmenc: pictures and a sound track to a movie file of form 'QSMV' with
// intra-coded pictures, inter-coded pictures with motion (optionally cut into fragments carried by the
// frames before them) and PCM or ADPCM sound, in exactly the layout the movie reader decodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace movieenc
{
struct Image
{
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb; ///< 3 bytes per pixel, rows top to bottom
};

struct Sound
{
    int Channels = 2;
    int SampleRate = 22050;
    std::vector<int16_t> Samples; ///< interleaved
};

/// The highest frame rate the player takes.
constexpr float kMaxFrameRate = 1000.0f;
/// The highest sound sample rate the player takes (rates above 0 up to it).
constexpr int kMaxSampleRate = 192000;

struct Options
{
    float FrameRate = 25.0f;
    int IntraInterval = 8; ///< an intra-coded picture every this many frames (0: the first only)
    int FragmentParts = 0; ///< above 1: inter-coded pictures cut into this many fragments
    int SoundCoding = 1;   ///< 0 PCM, 1 four-bit ADPCM, 2 two-bit ADPCM
    std::string Name = "movie";
};

/// The 5-6-5 pixel a picture's RGB pixel stands for.
uint16_t ToPixel(const uint8_t* rgb);

/// Payload of an intra-coded picture (after the track id).
std::vector<uint8_t> EncodeIntraPicture(const Image& image);
/// Payload of an inter-coded picture that turns reference into target, given the destination's current
/// content (blocks equal to it are kept).
std::vector<uint8_t> EncodeInterPicture(const uint16_t* target, const uint16_t* reference, const uint16_t* destination,
                                        int width, int height, const int32_t motion[256]);

/// ADPCM encoder state of one track.
struct AdpcmState
{
    int16_t Predictor[2] = {0, 0};
    int32_t Index[2] = {0, 0};
};
/// Coded sound for the interleaved 16-bit samples (frames x channels); out count = output bytes.
std::vector<uint8_t> EncodeSound(const int16_t* samples, size_t frames, int channels, int coding, AdpcmState& state,
                                 uint32_t& outputBytes);

/// The whole movie file. Returns an empty message on success, else what is wrong.
std::string EncodeMovie(const std::vector<Image>& frames, const Sound* sound, const Options& options,
                        std::vector<uint8_t>& file);

/// A TGA picture in memory: true colour of 24 or 32 bits, plain (type 2) or run-length coded (type 10, runs
/// may cross rows), rows bottom-up or top-down, left-to-right or right-to-left. An empty message on success,
/// else what is wrong (the image is then untouched).
std::string ParseTga(const uint8_t* data, size_t size, Image& image);
/// TGA (as ParseTga) and PCM 16-bit WAV readers for the tool; messages start with the path.
std::string ReadTga(const std::string& path, Image& image);
std::string ReadWav(const std::string& path, Sound& sound);
} // namespace movieenc
