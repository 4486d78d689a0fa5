// Fuzz target: a movie file played from memory and streamed from a file through the ring (without the
// reader thread), every track enabled, each picture drawn in the three pixel formats and the sound copied.
#include "FuzzMemoryFile.h"
#include "Media/MoviePlayer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
void Play(MovieBase& movie)
{
    movie.EnableTrack(0, MOVIE_TRACK_VIDEO);
    movie.EnableTrack(0, MOVIE_TRACK_SOUND);
    const MovieTrack* video = movie.GetTrack(0, MOVIE_TRACK_VIDEO);
    std::vector<uint8_t> surface;
    if (video)
        surface.resize(static_cast<size_t>(video->Width) * static_cast<size_t>(video->Height) * 4);
    std::vector<uint8_t> sound(4096);
    for (int frame = 0; frame < 64; ++frame)
    {
        if (video)
            for (int format = 1; format <= 3; ++format)
                (void)movie.DrawVideoFrame(0, 0, 0, video->Width, video->Height, video->Width * 4, surface.data(),
                                           format);
        movie.CopyAudio(0, sound.data(), 1000, sound.data() + 1000, sound.size() - 1000);
        if (!movie.NextFrame())
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    {
        MovieBase movie;
        if (movie.OpenMemory(data, size, nullptr) == 0)
            Play(movie);
    }
    FuzzMemoryFile file(data, size);
    if (!file.IsOpen())
        return 0;
    MoviePlayer player;
    MovieOpenParams params;
    params.RingBlocks = 128;
    params.NoThread = 1;
    if (player.Open(file.Path(), &params) == 0)
        Play(player);
    return 0;
}
