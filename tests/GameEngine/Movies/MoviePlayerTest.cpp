// Movies made by the encoder, played from memory and streamed from disk with and without the reader
// thread: identical pictures, pictures close to their sources, the sound track, timing, and crafted files.
#include "Media/MoviePlayer.h"

#include "GameEngine/Movies/MovieTestSupport.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace movie;
using movietest::Checksum;

namespace
{
struct Played
{
    std::vector<uint64_t> Checksums;
    std::vector<std::vector<uint16_t>> Frames;
    std::vector<int16_t> Sound;
};

/// Plays every frame with every track enabled, collecting pictures and sound.
Played PlayAll(MovieBase& movie)
{
    Played played;
    movie.EnableTrack(0, MOVIE_TRACK_VIDEO);
    movie.EnableTrack(0, MOVIE_TRACK_SOUND);
    const MovieTrack* video = movie.GetTrack(0, MOVIE_TRACK_VIDEO);
    const size_t pixels = static_cast<size_t>(video->Width) * static_cast<size_t>(video->Height);
    do
    {
        const uint16_t* front = movie.GetVideoFrame(0);
        played.Checksums.push_back(Checksum(front, pixels));
        played.Frames.emplace_back(front, front + pixels);
        const size_t bytes = movie.GetAudioByteCount(0);
        std::vector<int16_t> sound(bytes / 2);
        movie.CopyAudio(0, sound.data(), bytes / 2, reinterpret_cast<uint8_t*>(sound.data()) + bytes / 2,
                        bytes - bytes / 2);
        played.Sound.insert(played.Sound.end(), sound.begin(), sound.end());
    } while (movie.NextFrame());
    return played;
}

double Psnr(const movieenc::Image& source, const std::vector<uint16_t>& picture)
{
    double error = 0;
    for (size_t i = 0; i < picture.size(); ++i)
    {
        const uint16_t p = picture[i];
        const int rgb[3] = {(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3};
        for (int c = 0; c < 3; ++c)
            error += std::pow(rgb[c] - source.Rgb[3 * i + static_cast<size_t>(c)], 2);
    }
    error /= static_cast<double>(picture.size() * 3);
    return 10 * std::log10(255.0 * 255.0 / std::max(error, 1e-9));
}

class MoviePlayerTest : public ::testing::Test
{
protected:
    void TearDown() override { platform::SetManualClock(false); }
};
} // namespace

TEST_F(MoviePlayerTest, StreamedAndMemoryPlaysGiveIdenticalPicturesCloseToTheSources)
{
    // Noisy pictures make a file several times the ring, so frames straddle its end; fragments and motion
    // come from the encoder.
    const auto frames = movietest::MakeFrames(128, 96, 40, true);
    const movieenc::Sound sound = movietest::MakeSound(2, 22050, 40 / 25.0);
    movieenc::Options options;
    options.IntraInterval = 6;
    options.FragmentParts = 3;
    const std::vector<uint8_t> file = movietest::Encode(frames, &sound, options);
    ASSERT_GT(file.size(), 3u * 128 * 2048);
    movietest::TempFile temp(file);

    MoviePlayer memory;
    ASSERT_EQ(memory.OpenMemory(file.data(), file.size(), nullptr), 0);
    EXPECT_STREQ(memory.GetName(), "movie"); // odd size: a pad byte follows
    EXPECT_STREQ(memory.GetTrackName(0, MOVIE_TRACK_VIDEO), "video");
    EXPECT_EQ(memory.GetTrackCount(MOVIE_TRACK_VIDEO | MOVIE_TRACK_SOUND), 2);
    const Played reference = PlayAll(memory);
    ASSERT_EQ(reference.Checksums.size(), frames.size());

    for (uint8_t noThread : {0, 1})
    {
        MoviePlayer player;
        MovieOpenParams params;
        params.RingBlocks = 128;
        params.NoThread = noThread;
        ASSERT_EQ(player.Open(temp.Path().c_str(), &params), 0) << player.GetLastError();
        EXPECT_EQ(player.IsThreaded(), noThread == 0);
        const Played streamed = PlayAll(player);
        EXPECT_EQ(streamed.Checksums, reference.Checksums) << "threaded " << (noThread == 0);
        EXPECT_EQ(streamed.Sound, reference.Sound);
        EXPECT_EQ(player.GetLastError(), 0);
    }

    // Intra-coded pictures within the loss of coding; inter-coded ones carry the 5-6-5 pictures exactly.
    for (size_t k = 0; k < frames.size(); ++k)
    {
        if (k % 6 == 0)
            EXPECT_GT(Psnr(frames[k], reference.Frames[k]), 24.0) << k;
        else
            for (size_t i = 0; i < reference.Frames[k].size(); ++i)
                ASSERT_EQ(reference.Frames[k][i], movieenc::ToPixel(&frames[k].Rgb[3 * i])) << k << " " << i;
    }

    // The sound track, within the error of four-bit ADPCM.
    ASSERT_EQ(reference.Sound.size(), sound.Samples.size());
    double error = 0, power = 0;
    for (size_t i = 0; i < sound.Samples.size(); ++i)
    {
        error += std::pow(reference.Sound[i] - sound.Samples[i], 2);
        power += std::pow(sound.Samples[i], 2);
    }
    EXPECT_GT(10 * std::log10(power / error), 25.0);
}

TEST_F(MoviePlayerTest, SmoothPicturesKeepTheirQuality)
{
    const auto frames = movietest::MakeFrames(64, 48, 3);
    movieenc::Options options;
    options.IntraInterval = 1;
    const std::vector<uint8_t> file = movietest::Encode(frames, nullptr, options);
    MovieBase movie;
    ASSERT_EQ(movie.OpenMemory(file.data(), file.size(), nullptr), 0);
    const Played played = PlayAll(movie);
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_GT(Psnr(frames[k], played.Frames[k]), 30.0) << k;
}

TEST_F(MoviePlayerTest, RingBlocksOutOfRangeGiveTheDefault)
{
    const std::vector<uint8_t> file = movietest::Encode(movietest::MakeFrames(16, 16, 2), nullptr, {});
    movietest::TempFile temp(file);
    for (unsigned blocks : {100u, 5000u, 0u})
    {
        MoviePlayer player;
        MovieOpenParams params;
        params.RingBlocks = blocks;
        ASSERT_EQ(player.Open(temp.Path().c_str(), &params), 0);
        EXPECT_EQ(player.GetRingSize(), 1024u * 2048u) << blocks;
    }
    MoviePlayer player;
    MovieOpenParams params;
    params.RingBlocks = 200;
    ASSERT_EQ(player.Open(temp.Path().c_str(), &params), 0);
    EXPECT_EQ(player.GetRingSize(), 200u * 2048u);
    EXPECT_EQ(player.Open((temp.Path() + ".missing").c_str(), nullptr), 1);
    EXPECT_EQ(player.GetLastError(), MOVIE_ERR_OPEN);
}

namespace
{
// Three 16 x 16 frames of a second each, each with 384 KB of plain 96 kHz stereo sound.
std::vector<uint8_t> LoudMovie()
{
    const movieenc::Sound sound = movietest::MakeSound(2, 96000, 3.0);
    movieenc::Options options;
    options.FrameRate = 1.0f;
    options.SoundCoding = 0;
    return movietest::Encode(movietest::MakeFrames(16, 16, 3), &sound, options);
}
} // namespace

TEST_F(MoviePlayerTest, AFrameLargerThanTheRingGrowsTheRingAndPlaysAsInMemory)
{
    // One frame of plain 96 kHz stereo sound is 384 KB: more than a 128-block ring less one block (the
    // cinematic player's ring). The ring grows to hold it, and the streamed play, threaded or not, gives the
    // pictures and sound of the same movie played from memory.
    const std::vector<uint8_t> file = LoudMovie();
    movietest::TempFile temp(file);
    MovieBase memory;
    ASSERT_EQ(memory.OpenMemory(file.data(), file.size(), nullptr), 0);
    const Played expected = PlayAll(memory);
    ASSERT_EQ(expected.Sound.size(), 3u * 96000u * 2u);
    for (const bool noThread : {false, true})
    {
        MoviePlayer player;
        MovieOpenParams params;
        params.RingBlocks = 128;
        params.NoThread = noThread ? 1 : 0;
        ASSERT_EQ(player.Open(temp.Path().c_str(), &params), 0) << noThread;
        EXPECT_GT(player.GetRingSize(), 96000u * 4u + 2048u) << noThread;
        EXPECT_EQ(player.GetRingSize() % 2048u, 0u);
        const Played streamed = PlayAll(player);
        EXPECT_EQ(streamed.Checksums, expected.Checksums) << noThread;
        EXPECT_TRUE(streamed.Sound == expected.Sound) << noThread;
        // A rewind reads the file again into the grown ring.
        ASSERT_EQ(player.Rewind(), 0);
        EXPECT_EQ(movietest::Checksum(player.GetVideoFrame(0), 16 * 16), expected.Checksums[0]) << noThread;
    }
}

TEST_F(MoviePlayerTest, DisabledTracksAreDecodedForTheFirstFrameOnly)
{
    const std::vector<uint8_t> file = movietest::Encode(movietest::MakeFrames(32, 32, 3), nullptr, {});
    MovieBase movie;
    ASSERT_EQ(movie.OpenMemory(file.data(), file.size(), nullptr), 0);
    const uint64_t first = Checksum(movie.GetVideoFrame(0), 32 * 32);
    EXPECT_FALSE(movie.IsTrackEnabled(0, MOVIE_TRACK_VIDEO));
    ASSERT_TRUE(movie.NextFrame());
    EXPECT_EQ(Checksum(movie.GetVideoFrame(0), 32 * 32), first);
    movie.EnableTrack(0, MOVIE_TRACK_VIDEO); // too late: started
    EXPECT_FALSE(movie.IsTrackEnabled(0, MOVIE_TRACK_VIDEO));
}

TEST_F(MoviePlayerTest, LateFramesAreDecodedWithoutBeingDrawnAtMostFrameRateInARow)
{
    platform::SetManualClock(true, 1000);
    const std::vector<uint8_t> file = movietest::Encode(movietest::MakeFrames(16, 16, 40), nullptr, {});
    MovieBase movie;
    MovieOpenParams params; // 25 frames a second from the file, late frames dropped
    ASSERT_EQ(movie.OpenMemory(file.data(), file.size(), &params), 0);
    movie.EnableTrack(0, MOVIE_TRACK_VIDEO);
    uint16_t surface[16 * 16];
    ASSERT_TRUE(movie.IsFrameDue());
    EXPECT_EQ(movie.DrawVideoFrame(0, 0, 0, 16, 16, 32, surface, 2), 1);
    ASSERT_TRUE(movie.NextFrame());
    EXPECT_FALSE(movie.IsFrameDue()); // frame 1 is due at 0.08 s
    platform::AdvanceManualClock(80);
    EXPECT_TRUE(movie.IsFrameDue());
    platform::AdvanceManualClock(2000); // falls far behind
    std::vector<int> drawn;
    for (int i = 0; i < 26; ++i)
    {
        ASSERT_TRUE(movie.NextFrame());
        EXPECT_TRUE(movie.IsFrameDue());
        drawn.push_back(movie.DrawVideoFrame(0, 0, 0, 16, 16, 32, surface, 2));
    }
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(drawn[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(drawn[25], 1);
    MovieStatistics statistics;
    movie.GetStatistics(statistics);
    EXPECT_EQ(statistics.FramesDropped, 25);
}

TEST_F(MoviePlayerTest, PauseShiftsTheFrameTimes)
{
    platform::SetManualClock(true, 5000);
    const std::vector<uint8_t> file = movietest::Encode(movietest::MakeFrames(16, 16, 5), nullptr, {});
    MovieBase movie;
    ASSERT_EQ(movie.OpenMemory(file.data(), file.size(), nullptr), 0);
    ASSERT_TRUE(movie.NextFrame()); // starts the clock; frame 1, due at 0.08 s
    platform::AdvanceManualClock(40);
    movie.TogglePause();
    EXPECT_TRUE(movie.IsPaused());
    EXPECT_TRUE(movie.NextFrame());
    EXPECT_EQ(movie.GetFrameNumber(), 1);
    platform::AdvanceManualClock(2000);
    movie.TogglePause();
    EXPECT_FALSE(movie.IsFrameDue());
    platform::AdvanceManualClock(39);
    EXPECT_FALSE(movie.IsFrameDue());
    platform::AdvanceManualClock(1);
    EXPECT_TRUE(movie.IsFrameDue());
}

TEST_F(MoviePlayerTest, RewindAndLoopsStartAgainFromTheFirstFrame)
{
    const auto frames = movietest::MakeFrames(32, 32, 6);
    const std::vector<uint8_t> file = movietest::Encode(frames, nullptr, {});
    movietest::TempFile temp(file);
    MoviePlayer player;
    ASSERT_EQ(player.Open(temp.Path().c_str(), nullptr), 0);
    player.EnableTrack(0, MOVIE_TRACK_VIDEO);
    const uint64_t first = Checksum(player.GetVideoFrame(0), 32 * 32);
    while (player.NextFrame())
    {
    }
    EXPECT_NE(Checksum(player.GetVideoFrame(0), 32 * 32), first);
    ASSERT_EQ(player.Rewind(), 0);
    EXPECT_EQ(player.GetFrameNumber(), 0);
    EXPECT_EQ(Checksum(player.GetVideoFrame(0), 32 * 32), first);

    MovieBase looping;
    MovieOpenParams params;
    params.Loops = 1;
    ASSERT_EQ(looping.OpenMemory(file.data(), file.size(), &params), 0);
    int advanced = 0;
    while (looping.NextFrame())
        ++advanced;
    EXPECT_EQ(advanced, 11); // five advances per play, and the rewind to the second play
}

TEST_F(MoviePlayerTest, CraftedFilesAreRefusedWithAClearCode)
{
    const auto frames = movietest::MakeFrames(32, 32, 6);
    const movieenc::Sound sound = movietest::MakeSound(2, 11025, 6 / 25.0);
    movieenc::Options options;
    options.FragmentParts = 2;
    const std::vector<uint8_t> good = movietest::Encode(frames, &sound, options);
    using movietest::FindChunk;
    using movietest::PatchU32;

    struct Case
    {
        const char* Name;
        void (*Patch)(std::vector<uint8_t>&);
        int OpenResult;
        int Error;
    };
    const Case cases[] = {
        {"cut inside its frames: played to the cut", [](std::vector<uint8_t>& f) { f.resize(f.size() / 2); }, 0,
         MOVIE_ERR_TRUNCATED},
        {"cut inside its header", [](std::vector<uint8_t>& f) { f.resize(FindChunk(f, "strk") + 4); }, 1,
         MOVIE_ERR_TRUNCATED},
        {"cut before its frames", [](std::vector<uint8_t>& f) { f.resize(FindChunk(f, "MOVI") - 4); }, 1,
         MOVIE_ERR_FORMAT},
        {"wrong form", [](std::vector<uint8_t>& f) { std::memcpy(&f[8], "AVI ", 4); }, 1, MOVIE_ERR_FORMAT},
        {"frame rate 0", [](std::vector<uint8_t>& f) { PatchU32(f, FindChunk(f, "std_") + 12, 0); }, 1,
         MOVIE_ERR_FRAME_RATE},
        {"width not a multiple of 16", [](std::vector<uint8_t>& f) { PatchU32(f, FindChunk(f, "vtrk") + 8 + 28, 40); },
         1, MOVIE_ERR_BAD_SIZE},
        {"huge height", [](std::vector<uint8_t>& f) { PatchU32(f, FindChunk(f, "vtrk") + 8 + 32, 1u << 20); }, 1,
         MOVIE_ERR_BAD_SIZE},
        {"sound bits", [](std::vector<uint8_t>& f) { PatchU32(f, FindChunk(f, "strk") + 8 + 36, 12); }, 1,
         MOVIE_ERR_BAD_SIZE},
        {"header chunk longer than its list",
         [](std::vector<uint8_t>& f) { PatchU32(f, FindChunk(f, "name") + 4, 0x10000); }, 1, MOVIE_ERR_TRUNCATED},
        {"picture chunk longer than its frame",
         [](std::vector<uint8_t>& f) { PatchU32(f, FindChunk(f, "ifrm") + 4, 0x7FFFFFF0); }, 0, MOVIE_ERR_TRUNCATED},
        {"fragment total beyond the file",
         [](std::vector<uint8_t>& f) { PatchU32(f, FindChunk(f, "cfrm") + 16, 0x40000000); }, 0, MOVIE_ERR_FRAGMENT},
        {"fragment beyond its total", [](std::vector<uint8_t>& f) { PatchU32(f, FindChunk(f, "cfrm") + 16, 8); }, 0,
         MOVIE_ERR_FRAGMENT},
        {"sound longer than its coded data",
         [](std::vector<uint8_t>& f) { PatchU32(f, FindChunk(f, "snd_", FindChunk(f, "MOVI")) + 12, 0x7FFFFFFF); }, 0,
         MOVIE_ERR_BAD_SIZE},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> file = good;
        c.Patch(file);
        MovieBase memory;
        EXPECT_EQ(memory.OpenMemory(file.data(), file.size(), nullptr), c.OpenResult) << c.Name;
        if (c.OpenResult == 0)
        {
            memory.EnableTrack(0, MOVIE_TRACK_VIDEO);
            memory.EnableTrack(0, MOVIE_TRACK_SOUND);
            while (memory.NextFrame())
            {
            }
        }
        EXPECT_TRUE(memory.HasFailedWith(c.Error)) << c.Name << ": " << memory.GetLastError();

        movietest::TempFile temp(file);
        for (uint8_t noThread : {0, 1})
        {
            MoviePlayer player;
            MovieOpenParams params;
            params.NoThread = noThread;
            const int opened = player.Open(temp.Path().c_str(), &params);
            EXPECT_EQ(opened, c.OpenResult) << c.Name;
            if (opened == 0)
            {
                player.EnableTrack(0, MOVIE_TRACK_VIDEO);
                player.EnableTrack(0, MOVIE_TRACK_SOUND);
                while (player.NextFrame())
                {
                }
            }
            EXPECT_TRUE(player.HasFailedWith(c.Error)) << c.Name << " streamed: " << player.GetLastError();
        }
    }
}

// A movie cut short after its third frame (a copy that stopped) holds its header and the start of its frames:
// it opens and plays its three frames, as the whole movie plays them, and ends at the cut; cut inside its fourth
// frame, the same. From memory and streamed, with and without the reader thread.
TEST_F(MoviePlayerTest, AMovieCutShortPlaysToTheCutAndEnds)
{
    const auto frames = movietest::MakeFrames(32, 32, 6);
    const movieenc::Sound sound = movietest::MakeSound(2, 11025, 6 / 25.0);
    const std::vector<uint8_t> whole = movietest::Encode(frames, &sound, {});
    MovieBase full;
    ASSERT_EQ(full.OpenMemory(whole.data(), whole.size(), nullptr), 0);
    const Played expected = PlayAll(full);
    ASSERT_EQ(expected.Checksums.size(), 6u);
    size_t fourth = movietest::FindChunk(whole, "MOVI");
    for (int i = 0; i < 4; ++i)
        fourth = movietest::FindChunk(whole, "FRAM", fourth + 4);
    ASSERT_NE(fourth, std::string::npos);
    fourth -= 8; // the 'LIST' header of the fourth frame
    for (const size_t cut : {fourth, fourth + 30})
    {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        MovieBase memory;
        ASSERT_EQ(memory.OpenMemory(file.data(), file.size(), nullptr), 0);
        const Played fromMemory = PlayAll(memory);
        EXPECT_EQ(fromMemory.Checksums,
                  std::vector<uint64_t>(expected.Checksums.begin(), expected.Checksums.begin() + 3));
        movietest::TempFile temp(file);
        for (const uint8_t noThread : {0, 1})
        {
            MoviePlayer player;
            MovieOpenParams params;
            params.NoThread = noThread;
            ASSERT_EQ(player.Open(temp.Path().c_str(), &params), 0) << int(noThread);
            const Played streamed = PlayAll(player);
            EXPECT_EQ(streamed.Checksums, fromMemory.Checksums) << int(noThread);
            EXPECT_TRUE(streamed.Sound == fromMemory.Sound) << int(noThread);
            // Later requests are answered at once: the movie stays at its end.
            EXPECT_FALSE(player.NextFrame());
            // A rewind plays it again from its first frame.
            ASSERT_EQ(player.Rewind(), 0);
            EXPECT_EQ(Checksum(player.GetVideoFrame(0), 32 * 32), expected.Checksums[0]);
        }
    }
}

namespace
{
/// A player whose clock moves one millisecond each time it is read: every decode and every refill of the ring
/// takes the same time, whatever the machine.
class TickingPlayer : public MoviePlayer
{
protected:
    double GetTime() override { return m_Tick += 0.001; }

private:
    double m_Tick = 0;
};

float ReadShare(const MovieBase& movie)
{
    MovieStatistics statistics;
    movie.GetStatistics(statistics);
    return statistics.ReadShare;
}
} // namespace

// The statistics describe the playback under way: a rewind, a loop and a new opening start the read time over
// with the decode time, so the read share of a first frame is the same each time.
TEST_F(MoviePlayerTest, TheReadTimeStartsOverWithARewindALoopAndAReopening)
{
    // Three frames of a second each, each with 384 KB of plain sound: more than a 128-block ring holds, so the
    // reader refills it at every frame.
    const std::vector<uint8_t> file = LoudMovie();
    movietest::TempFile temp(file);
    TickingPlayer player;
    MovieOpenParams params;
    params.RingBlocks = 128;
    params.NoThread = 1;
    ASSERT_EQ(player.Open(temp.Path().c_str(), &params), 0);
    const float fresh = ReadShare(player);
    EXPECT_GT(fresh, 1.0f);
    while (player.NextFrame())
    {
    }
    EXPECT_GT(std::fabs(ReadShare(player) - fresh), 5.0f); // the whole playback's refills and decodes
    ASSERT_EQ(player.Rewind(), 0);
    EXPECT_NEAR(ReadShare(player), fresh, 0.5f);
    ASSERT_EQ(player.Open(temp.Path().c_str(), &params), 0);
    EXPECT_NEAR(ReadShare(player), fresh, 0.5f);
    params.Loops = 1;
    ASSERT_EQ(player.Open(temp.Path().c_str(), &params), 0);
    ASSERT_TRUE(player.NextFrame());
    ASSERT_TRUE(player.NextFrame());
    ASSERT_TRUE(player.NextFrame()); // the loop: back at the first frame
    EXPECT_EQ(player.GetFrameNumber(), 0);
    EXPECT_NEAR(ReadShare(player), fresh, 0.5f);
}

TEST_F(MoviePlayerTest, MotionOutsideTheReferenceFrameIsRefusedAndThePictureStays)
{
    movieenc::Options options;
    options.IntraInterval = 0;
    const std::vector<uint8_t> good = movietest::Encode(movietest::MakeFrames(32, 32, 3), nullptr, options);
    std::vector<uint8_t> file = good;
    // Every motion byte of the first inter-coded picture becomes (-32, -32).
    const size_t at = movietest::FindChunk(file, "pfrm");
    const size_t payload = at + 12;
    const size_t bytes = payload + 20 + movietest::ReadU32(file, payload + 8) + movietest::ReadU32(file, payload + 12);
    for (size_t i = bytes; i < at + 8 + movietest::ReadU32(file, at + 4); ++i)
        file[i] = 0xFF;
    MovieBase movie;
    ASSERT_EQ(movie.OpenMemory(file.data(), file.size(), nullptr), 0);
    movie.EnableTrack(0, MOVIE_TRACK_VIDEO);
    const uint64_t first = Checksum(movie.GetVideoFrame(0), 32 * 32);
    ASSERT_TRUE(movie.NextFrame());
    EXPECT_EQ(movie.GetLastError(), MOVIE_ERR_MOTION);
    EXPECT_EQ(Checksum(movie.GetVideoFrame(0), 32 * 32), first);
}

TEST_F(MoviePlayerTest, EncoderReadsTgaAndWav)
{
    std::string folder = (std::filesystem::temp_directory_path() / "movieencXXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string tga = std::string(folder) + "/a.tga", wav = std::string(folder) + "/a.wav";
    {
        // 2x1 bottom-up 24-bit picture: blue-green-red bytes.
        const uint8_t picture[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 10, 20, 30, 40, 50, 60};
        FILE* out = std::fopen(tga.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(picture, 1, sizeof picture, out);
        std::fclose(out);
        const int16_t samples[4] = {1, -2, 300, -400};
        uint8_t header[44] = {'R', 'I', 'F', 'F', 44 - 8 + 8, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                              ' ', 16,  0,   0,   0,          1, 0,   2,   0,   0x22, 0x56, 0,   0,   0x88, 0x58,
                              1,   0,   4,   0,   16,         0, 'd', 'a', 't', 'a',  8,    0,   0,   0};
        out = std::fopen(wav.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(header, 1, sizeof header, out);
        std::fwrite(samples, 2, 4, out);
        std::fclose(out);
    }
    movieenc::Image image;
    ASSERT_EQ(movieenc::ReadTga(tga, image), "");
    EXPECT_EQ(image.Width, 2);
    EXPECT_EQ(image.Rgb, (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
    movieenc::Sound sound;
    ASSERT_EQ(movieenc::ReadWav(wav, sound), "");
    EXPECT_EQ(sound.Channels, 2);
    EXPECT_EQ(sound.SampleRate, 22050);
    EXPECT_EQ(sound.Samples, (std::vector<int16_t>{1, -2, 300, -400}));
    EXPECT_NE(movieenc::ReadTga(wav, image), "");
    EXPECT_NE(movieenc::ReadWav(tga, sound), "");
    std::filesystem::remove_all(folder);
}

TEST_F(MoviePlayerTest, ZeroChunkIdEndlessLoop)
{
    // A chunk whose id is four zero bytes is skipped like any unknown chunk (it once stopped the search for
    // the next frame from moving on).
    const auto frames = movietest::MakeFrames(16, 16, 4);
    const movieenc::Sound sound = movietest::MakeSound(1, 8000, 4 / 25.0);
    std::vector<uint8_t> file = movietest::Encode(frames, &sound, {});
    const size_t movi = movietest::FindChunk(file, "MOVI");
    std::memset(&file[movietest::FindChunk(file, "snd_", movi)], 0, 4);
    std::memset(&file[movietest::FindChunk(file, "FRAM", movi + 20) - 8], 0, 4); // the second frame's 'LIST'
    for (bool streamed : {false, true})
    {
        movietest::TempFile temp(file);
        MoviePlayer player;
        ASSERT_EQ(streamed ? player.Open(temp.Path().c_str(), nullptr)
                           : player.OpenMemory(file.data(), file.size(), nullptr),
                  0);
        int advanced = 0;
        while (player.NextFrame() && advanced < 100)
            ++advanced;
        EXPECT_EQ(advanced, 2) << streamed; // the second frame is no longer a frame list
    }
}

TEST_F(MoviePlayerTest, OddSoundByteCountsHoldWholeSamplesOnly)
{
    // A sound chunk promising one byte less than whole 16-bit samples: the half sample is dropped, so the
    // player never holds a byte the chunk did not give (left over from an earlier frame) and the stream
    // stays aligned on whole samples of every channel.
    const auto frames = movietest::MakeFrames(16, 16, 3);
    for (int coding : {0, 1, 2})
        for (int channels : {1, 2})
        {
            SCOPED_TRACE("coding " + std::to_string(coding) + ", " + std::to_string(channels) + " channels");
            const movieenc::Sound sound = movietest::MakeSound(channels, 8000, 3 / 25.0);
            movieenc::Options options;
            options.SoundCoding = coding;
            const std::vector<uint8_t> good = movietest::Encode(frames, &sound, options);
            std::vector<uint8_t> odd = good;
            int patched = 0;
            for (size_t at = movietest::FindChunk(odd, "snd_", movietest::FindChunk(odd, "MOVI"));
                 at != std::string::npos; at = movietest::FindChunk(odd, "snd_", at + 8), ++patched)
                movietest::PatchU32(odd, at + 12, movietest::ReadU32(odd, at + 12) - 1);
            ASSERT_GT(patched, 1);
            MovieBase whole, cut;
            ASSERT_EQ(whole.OpenMemory(good.data(), good.size(), nullptr), 0);
            ASSERT_EQ(cut.OpenMemory(odd.data(), odd.size(), nullptr), 0);
            whole.EnableTrack(0, MOVIE_TRACK_SOUND);
            cut.EnableTrack(0, MOVIE_TRACK_SOUND);
            const size_t frameBytes = 2 * static_cast<size_t>(channels);
            int frame = 0;
            do
            {
                const size_t full = whole.GetAudioByteCount(0), held = cut.GetAudioByteCount(0);
                ASSERT_GT(full, frameBytes) << frame;
                EXPECT_EQ(held, full - frameBytes) << frame;
                std::vector<uint8_t> a(full, 0xAA), b(full, 0x55);
                whole.CopyAudio(0, a.data(), full, nullptr, 0);
                cut.CopyAudio(0, b.data(), full, nullptr, 0);
                EXPECT_TRUE(std::equal(b.begin(), b.begin() + static_cast<ptrdiff_t>(held), a.begin())) << frame;
                ++frame;
            } while (whole.NextFrame() && cut.NextFrame());
            EXPECT_EQ(frame, 3);
        }
}
