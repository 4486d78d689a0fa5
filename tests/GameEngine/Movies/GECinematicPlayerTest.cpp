// The cinematic player with movies made by the encoder: the picture on its quad in the recorded draws and
// in each texture format, the voice fed with the sound track, the exit key and pad button, subtitles at
// their times, held documents, refused movies, and the application's cinematic operations around it.
#include "Foundation/GECinematicHooks.h"
#include "Foundation/GEEngineHooks.h"
#include "GameEngine/Media/TextFixture.h"
#include "GameEngine/Movies/MovieTestSupport.h"
#include "Media/GECinematicPlayerPC.h"
#include "Media/GEDeviceHooks.h"
#include "Media/GEGfxPrimitive.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEPad.h"
#include "Media/GESound.h"
#include "Media/GESubtitlesManager.h"
#include "Media/MovieCodec.h"
#include "Media/MoviePlayer.h"
#include "platform/input.h"
#include "zpx/sound.h"
#include "zpx/testing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace media_test;
namespace input = platform::input;

namespace
{
constexpr int kSide = 512;

/// A movie of count pictures of side x side at rate pictures a second, with a stereo PCM sound track at the
/// output rate of the sound device when withSound.
std::vector<uint8_t> MakeMovie(int count, float rate, bool withSound, int side = kSide,
                               movieenc::Sound* soundOut = nullptr)
{
    movieenc::Options options;
    options.FrameRate = rate;
    options.IntraInterval = 3;
    options.SoundCoding = 0;
    const std::vector<movieenc::Image> frames = movietest::MakeFrames(side, side, count);
    movieenc::Sound sound = movietest::MakeSound(2, ZPX_SOUND_OUTPUT_RATE, count / static_cast<double>(rate));
    if (soundOut != nullptr)
        *soundOut = sound;
    return movietest::Encode(frames, withSound ? &sound : nullptr, options);
}

/// The minimal application around the cinematic operations.
class MovieApplication : public GEApplication
{
public:
    int Start(const GEStartupInfo*) override { return 0; }
    int Shutdown() override { return 0; }
    int PushContext() override { return 0; }
    int RestoreContext() override { return 0; }
    int InitGfx() override { return 0; }
    int ReleaseGfx() override { return 0; }
};

class GECinematicPlayerTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        input::ResetScriptedInput();
        input::SetScriptedOnly(true);
        ASSERT_EQ(GEKeyboardManager::Create(), 0);
        GEKeyboardManager::Reset();
        ASSERT_EQ(m_Text.Load("Datas\\Prefs\\Text.ini", m_Scene), 0);
    }
    void TearDown() override
    {
        GEKeyboardManager::Release();
        GEReleasePads();
        input::ResetScriptedInput();
        if (GESoundManager != nullptr)
            gEngineHooks.ReleaseSoundManager();
        GEResetEngineHooks();
        GEResetCinematicHooks();
        TextTest::TearDown();
    }

    /// The sound manager on the record driver, as the application's start-up makes it.
    ZPX_SND* OpenSound()
    {
        setenv("ZPX_SOUND_DRIVER", "record", 1);
        EXPECT_EQ(GEKernel->Load_Library("zpx_sound"), 0);
        EXPECT_EQ(GEKernel->Load_Library("zpx_sound_ds8"), 0);
        GEInstallSoundHooks();
        EXPECT_EQ(gEngineHooks.CreateSoundManager(m_Device), 0);
        return GESoundManager != nullptr ? GESoundManager->GetDevice() : nullptr;
    }

    /// The movie under the data root.
    std::string PutMovie(const std::string& name, const std::vector<uint8_t>& movie)
    {
        WriteFile("Datas/Movies/" + name, movie);
        return "Datas\\Movies\\" + name;
    }

    /// One application frame of the player: a new device frame, the player's step.
    int Step(GECinematicPlayer& player)
    {
        EXPECT_EQ(m_Device->Begin_Frame(), 0);
        return player.Handle();
    }

    /// Steps until the player draws (anything but 156), moving the clock on by stepMs while it waits.
    int StepUntilDrawn(GECinematicPlayer& player, uint32_t stepMs = 10)
    {
        for (int i = 0; i < 1000; ++i)
        {
            int result = Step(player);
            if (result != GECinematicPlayer::kNoFlip)
                return result;
            platform::AdvanceManualClock(stepMs);
        }
        return -1;
    }

    std::vector<uint8_t> TexturePixels(GECinematicPlayerPC& player)
    {
        ZPX_IMAGE* image = player.GetTexture()->Get_Image();
        int pitch = 0;
        const auto* pixels = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
        std::vector<uint8_t> copy(pixels, pixels + static_cast<size_t>(pitch) * kSide);
        EXPECT_EQ(image->Unlock(0), 0);
        return copy;
    }

    GEText m_Text{1};
};
} // namespace

TEST_F(GECinematicPlayerTest, ThePictureCoversTheScreenOnItsQuadFrameAfterFrame)
{
    const std::string path = PutMovie("scene.qsm", MakeMovie(5, 10.0f, false));
    GECinematicPlayerPC player;
    ASSERT_EQ(player.Initialize(), 0);
    ASSERT_EQ(player.Play(path.c_str(), 0), 0);
    ASSERT_TRUE(player.IsPlaying());
    ASSERT_NE(player.GetMovie(), nullptr);
    const int textures = m_Device->Texture_Count(); // the font's and the movie's
    EXPECT_EQ(m_Device->Get_Texture(textures - 1), player.GetTexture());
    EXPECT_EQ(player.GetTexture()->Get_Image()->Get_Header()->Format, zpx_format::R565);

    int shown = 0;
    int result = 0;
    do
    {
        // The picture decoded now is the one the next drawing step shows; the last one is drawn too.
        const uint16_t* front = player.GetMovie()->GetVideoFrame(0);
        const std::vector<uint16_t> expected(front, front + kSide * kSide);
        result = StepUntilDrawn(player);
        ASSERT_TRUE(result == 0 || result == GECinematicPlayer::kReplayTerminated) << result;
        ++shown;
        SCOPED_TRACE(shown);
        const std::vector<uint8_t> texture = TexturePixels(player);
        ASSERT_EQ(std::memcmp(texture.data(), expected.data(), texture.size()), 0);

        const std::vector<const ZPX_FRAME_EVENT*> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        const ZPX_FRAME_EVENT& quad = *draws[0];
        EXPECT_STREQ(quad.Texture_Name, "GECinematicPlayer");
        EXPECT_EQ(quad.Scene, player.GetScene());
        EXPECT_EQ(quad.Material_Flags, 256u);
        EXPECT_EQ(quad.Blend_A, 2u);
        EXPECT_EQ(quad.Blend_B, 1u);
        ASSERT_EQ(quad.Recorded_Vertex_Count, 4);
        // Every corner at depth 150 before the camera; the picture's top row at the top of the screen. The
        // corners come in the order the quad's two triangles take them: top-left, bottom-left, top-right,
        // bottom-right (any other order leaves a triangle of the screen uncovered).
        const bool right[4] = {false, false, true, true}, up[4] = {true, false, true, false};
        float top = -1e9f, bottom = 1e9f;
        for (int i = 0; i < quad.Recorded_Vertex_Count; ++i)
        {
            const ZPX_FRAME_VERTEX& v = Log()->Vertices[quad.First_Vertex + i];
            EXPECT_EQ(v.Position.x > 0, right[i]) << i;
            EXPECT_EQ(v.Position.y > 0, up[i]) << i;
            EXPECT_FLOAT_EQ(v.Position.z, -150.0f);
            EXPECT_EQ(v.Color, 0xffffffffu);
            EXPECT_FLOAT_EQ(v.U, v.Position.x > 0 ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ(v.V, v.Position.y > 0 ? 0.0f : 1.0f);
            top = std::max(top, v.Position.y);
            bottom = std::min(bottom, v.Position.y);
        }
        EXPECT_GT(top, 0.0f);
        EXPECT_FLOAT_EQ(bottom, -top);
    } while (result == 0);
    EXPECT_EQ(result, GECinematicPlayer::kReplayTerminated);
    EXPECT_EQ(shown, 5);

    EXPECT_EQ(player.Stop(), 0);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetMovie(), nullptr);
    EXPECT_EQ(player.GetTexture(), nullptr);
    EXPECT_EQ(player.GetScene(), nullptr);
    EXPECT_EQ(m_Device->Texture_Count(), textures - 1);
    EXPECT_EQ(player.Handle(), GECinematicPlayer::kReplayTerminated);
}

TEST_F(GECinematicPlayerTest, EachTextureFormatTakesItsConversion)
{
    const std::string path = PutMovie("formats.qsm", MakeMovie(2, 10.0f, false));
    struct Case
    {
        ZPX_ID format;
        int conversion; // of movie::ConvertPixels
        int bytes;
    };
    const Case cases[] = {
        {zpx_format::R565, 2, 2},
        {zpx_format::R555, 1, 2},
        {zpx_format::A1555, 1, 2},
        {zpx_format::RGBA, 3, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.conversion);
        GECinematicPlayerPC player;
        player.SetTextureFormat(c.format);
        ASSERT_EQ(player.Play(path.c_str(), 0), 0);
        const uint16_t* front = player.GetMovie()->GetVideoFrame(0);
        std::vector<uint8_t> expected(static_cast<size_t>(kSide) * kSide * c.bytes);
        movie::ConvertPixels(expected.data(), kSide * c.bytes, reinterpret_cast<const uint8_t*>(front), kSide * 2,
                             kSide, kSide, c.conversion);
        ASSERT_EQ(StepUntilDrawn(player), 0);
        const std::vector<uint8_t> texture = TexturePixels(player);
        ASSERT_EQ(texture.size(), expected.size());
        EXPECT_EQ(std::memcmp(texture.data(), expected.data(), texture.size()), 0);
        EXPECT_EQ(player.Stop(), 0);
    }
}

TEST_F(GECinematicPlayerTest, RefusedMoviesAreReleasedAndAMissingOneEndsAtOnce)
{
    std::vector<uint8_t> noVideo = MakeMovie(1, 10.0f, false);
    const size_t vtrk =
        std::search(noVideo.begin(), noVideo.end(), std::begin("VTRK"), std::end("VTRK") - 1) - noVideo.begin();
    ASSERT_LT(vtrk, noVideo.size());
    std::memcpy(&noVideo[vtrk], "XTRK", 4); // a list the reader skips
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int played;
        bool playing;
    };
    const Case cases[] = {
        {"small.qsm", MakeMovie(1, 10.0f, false, 256), GECinematicPlayer::kInvalidFormat, false},
        {"novideo.qsm", noVideo, GECinematicPlayer::kNoVideoTrack, false},
        {"garbled.qsm", {'R', 'I', 'F', 'F', 1, 2, 3}, 0, true}, // cannot be opened: not an error
        {nullptr, {}, 0, true},                                  // missing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name != nullptr ? c.name : "missing");
        const std::string path = c.name != nullptr ? PutMovie(c.name, c.bytes) : "Datas\\Movies\\none.qsm";
        const int textures = m_Device->Texture_Count();
        GECinematicPlayerPC player;
        EXPECT_EQ(player.Play(path.c_str(), 0), c.played);
        EXPECT_EQ(player.IsPlaying(), c.playing);
        EXPECT_EQ(player.GetMovie(), nullptr);
        EXPECT_EQ(player.GetTexture(), nullptr);
        EXPECT_EQ(m_Device->Texture_Count(), textures);
        EXPECT_EQ(player.Handle(), GECinematicPlayer::kReplayTerminated);
    }
}

TEST_F(GECinematicPlayerTest, TheSoundTrackIsStreamedIntoAVoiceOfTheSoundDevice)
{
    ZPX_SND* snd = OpenSound();
    ASSERT_NE(snd, nullptr);
    GESoundManager->musicVolume = 0.5f;
    GESoundManager->masterVolume = 0.8f;
    movieenc::Sound sound;
    const std::string path = PutMovie("voice.qsm", MakeMovie(3, 10.0f, true, kSide, &sound));
    GECinematicPlayerPC player;
    ASSERT_EQ(player.Play(path.c_str(), 0), 0);
    ASSERT_NE(player.GetSoundTrack(), nullptr);
    EXPECT_EQ(player.GetBytesPerSecond(), static_cast<uint32_t>(4 * ZPX_SOUND_OUTPUT_RATE));
    ZPX_VOICE* voice = player.GetVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_FLOAT_EQ(voice->Get_Params()->Volume, 0.4f);
    EXPECT_EQ(voice->Get_Params()->Flags & ZPX_VOICE_3D, 0u);
    EXPECT_EQ(voice->Get_Buffer_Size(), player.GetBytesPerSecond());

    // Every frame's sound lands in the ring one after the other; the voice plays from the first, and the
    // device mixes it at the voice's volume as the frames go by.
    snd->Clear_Capture();
    size_t fed = 0;
    int result = 0;
    do
    {
        result = StepUntilDrawn(player);
        fed += static_cast<size_t>(ZPX_SOUND_OUTPUT_RATE) / 10 * 4;
    } while (result == 0);
    EXPECT_EQ(result, GECinematicPlayer::kReplayTerminated);
    EXPECT_EQ(player.GetSoundFramesFed(), 3);
    EXPECT_NE(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);
    void* area1 = nullptr;
    void* area2 = nullptr;
    uint32_t size1 = 0, size2 = 0;
    ASSERT_EQ(voice->Lock_Buffer(0, static_cast<uint32_t>(fed), &area1, &size1, &area2, &size2), 0);
    ASSERT_EQ(size1, fed);
    EXPECT_EQ(std::memcmp(area1, sound.Samples.data(), fed), 0);

    int frames = 0;
    const int16_t* mixed = snd->Get_Capture(&frames);
    ASSERT_GT(frames, 1000);
    int peakMixed = 0, peakSource = 0;
    for (int i = 0; i < 2 * frames; ++i)
        peakMixed = std::max(peakMixed, std::abs(static_cast<int>(mixed[i])));
    for (size_t i = 0; i < fed / 2; ++i)
        peakSource = std::max(peakSource, std::abs(static_cast<int>(sound.Samples[i])));
    EXPECT_NEAR(peakMixed, 0.4 * peakSource, 2.0);

    EXPECT_EQ(player.Stop(), 0);
    EXPECT_EQ(player.GetVoice(), nullptr);
}

TEST_F(GECinematicPlayerTest, AnEightBitSoundTrackIsWidenedForTheVoice)
{
    // The track's bytes taken as unsigned 8-bit samples: the ring holds them as signed 16-bit ones, twice as
    // many bytes, one second of them.
    ZPX_SND* snd = OpenSound();
    ASSERT_NE(snd, nullptr);
    std::vector<uint8_t> file = MakeMovie(3, 10.0f, true);
    movietest::PatchU32(file, movietest::FindChunk(file, "strk") + 8 + 36, 8);
    const std::string path = PutMovie("narrow.qsm", file);
    GECinematicPlayerPC player;
    ASSERT_EQ(player.Play(path.c_str(), 0), 0);
    ASSERT_NE(player.GetSoundTrack(), nullptr);
    EXPECT_EQ(player.GetBytesPerSecond(), static_cast<uint32_t>(2 * ZPX_SOUND_OUTPUT_RATE));
    ZPX_VOICE* voice = player.GetVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->Get_Buffer_Size(), 2 * player.GetBytesPerSecond());
    // The first frame's bytes, as the movie holds them.
    const size_t perFrame = static_cast<size_t>(ZPX_SOUND_OUTPUT_RATE) / 10 * 4;
    std::vector<uint8_t> narrow(perFrame);
    const size_t at = movietest::FindChunk(file, "snd_") + 8 + 8;
    std::memcpy(narrow.data(), file.data() + at, perFrame);
    ASSERT_EQ(StepUntilDrawn(player), 0);
    EXPECT_EQ(player.GetSoundFramesFed(), 1);
    void* area1 = nullptr;
    void* area2 = nullptr;
    uint32_t size1 = 0, size2 = 0;
    ASSERT_EQ(voice->Lock_Buffer(0, static_cast<uint32_t>(2 * perFrame), &area1, &size1, &area2, &size2), 0);
    ASSERT_EQ(size1, 2 * perFrame);
    const auto* wide = static_cast<const int16_t*>(area1);
    for (size_t i = 0; i < perFrame; ++i)
        ASSERT_EQ(wide[i], static_cast<int16_t>((static_cast<int>(narrow[i]) - 128) * 256)) << i;
    EXPECT_EQ(player.Stop(), 0);
}

TEST_F(GECinematicPlayerTest, MoviesPlaySilentlyWithoutDeviceOrWithoutTheLanguagesTrack)
{
    const std::string path = PutMovie("silent.qsm", MakeMovie(2, 10.0f, true));
    {
        // No sound device at all.
        GECinematicPlayerPC player;
        ASSERT_EQ(player.Play(path.c_str(), 0), 0);
        EXPECT_EQ(player.GetSoundTrack(), nullptr);
        EXPECT_EQ(player.GetVoice(), nullptr);
        EXPECT_EQ(StepUntilDrawn(player), 0);
    }
    ASSERT_NE(OpenSound(), nullptr);
    WriteFile(
        "Datas/Movies/Subtitles/Subtitles.ini",
        ToBytes("[NB_LANGUES] 1\r\n[LANGUAGE] French\r\n[FILE] Datas\\Movies\\Subtitles\\fr.txt\r\n[TRACK] 1\r\n"));
    WriteFile("Datas/Movies/Subtitles/fr.txt", ToBytes("[NB_MOVIE] 0\r\n"));
    GESubtitlesManager subtitles;
    ASSERT_EQ(subtitles.Load("Datas\\Movies\\Subtitles\\Subtitles.ini"), 0);
    ASSERT_EQ(subtitles.Initialize("French"), 0);
    subtitles.SetTextManager(&m_Text);
    GECinematicPlayerPC player;
    player.SetSubtitlesManager(&subtitles);
    ASSERT_EQ(player.Play(path.c_str(), 0), 0); // the movie has no subtitles either: it plays all the same
    EXPECT_EQ(player.GetSoundTrackIndex(), 1);
    EXPECT_EQ(player.GetSoundTrack(), nullptr);
    EXPECT_EQ(player.GetVoice(), nullptr);
    EXPECT_EQ(StepUntilDrawn(player), 0);
}

TEST_F(GECinematicPlayerTest, TheEndKeyOrThePadsStartButtonLeavesTheMovie)
{
    const std::string path = PutMovie("leave.qsm", MakeMovie(6, 10.0f, false));
    const int pad = input::InjectPadAttach("Test pad");
    ASSERT_EQ(GEInitPads(nullptr), 0);
    GEPad gamePad;
    ASSERT_EQ(gamePad.Init(0, 0, nullptr), 0);
    gamePad.enabled = 0; // the button counts even on a disabled pad

    for (bool key : {true, false})
    {
        SCOPED_TRACE(key ? "key" : "button");
        GECinematicPlayerPC player;
        ASSERT_EQ(player.Play(path.c_str(), 0), 0);
        // Pressed: the player's query sees it down; released: the click leaves the movie.
        for (bool down : {true, false})
        {
            if (key)
                input::InjectKey(GECinematicPlayerPC::kExitKey, down);
            else
                input::InjectPadButton(pad, GECinematicPlayerPC::kExitPadButton, down);
            GEKeyboardManager::Handle();
            ASSERT_EQ(gamePad.Update(), 0);
            const int result = StepUntilDrawn(player);
            EXPECT_EQ(result, down ? 0 : GECinematicPlayer::kExitRequired);
        }
        // Used up: the game does not see the click afterwards.
        EXPECT_FALSE(GEKeyboardManager::IsKeyClicked(GECinematicPlayerPC::kExitKey));
        EXPECT_FALSE(gamePad.IsButtonClicked(GECinematicPlayerPC::kExitPadButton, true));
        EXPECT_EQ(player.Stop(), 0);
    }
}

TEST_F(GECinematicPlayerTest, SubtitlesShowAtTheirTimesDuringTheMovie)
{
    WriteFile(
        "Datas/Movies/Subtitles/Subtitles.ini",
        ToBytes("[NB_LANGUES] 1\r\n[LANGUAGE] French\r\n[FILE] Datas\\Movies\\Subtitles\\fr.txt\r\n[TRACK] 0\r\n"));
    WriteFile("Datas/Movies/Subtitles/fr.txt",
              ToBytes("[NB_MOVIE] 1\r\n[MOVIE] INTRO.qsm\r\n[USE_TIMECODE] true\r\n[NB_SUBTITLES] 1\r\n"
                      "[START_TIME] 00:01\r\n[END_TIME] 00:04\r\n[NB_PHRASES] 2\r\n[PHRASE] AB\r\n[PHRASE] BA\r\n"));
    GESubtitlesManager subtitles;
    ASSERT_EQ(subtitles.Load("Datas\\Movies\\Subtitles\\Subtitles.ini"), 0);
    ASSERT_EQ(subtitles.Initialize("French"), 0);
    subtitles.SetTextManager(&m_Text);
    m_Text.SetAlignment(GEText::kAlignLeft);
    const std::string path = PutMovie("intro.qsm", MakeMovie(6, 1.0f, false));

    GECinematicPlayerPC player;
    player.SetSubtitlesManager(&subtitles);
    platform::SetManualClock(true, 0);
    ASSERT_EQ(player.Play(path.c_str(), 0), 0);
    ASSERT_NE(subtitles.GetCurrentMovie(), nullptr); // chosen by the file's name, ignoring case
    EXPECT_EQ(m_Text.GetAlignment(), GEText::kAlignCentre);

    // Frame 0 is drawn at once, frame k > 0 at k + 1 seconds; the subtitle shows strictly between 1 s and 4 s.
    const int expectedLines[] = {0, 2, 2, 0, 0};
    for (int k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        ASSERT_EQ(StepUntilDrawn(player, 250), 0);
        const GESubtitle* shown = subtitles.GetLastShown();
        EXPECT_EQ(shown != nullptr ? static_cast<int>(shown->phrases.size()) : 0, expectedLines[k]);
        // The lines shown hang in the player's scene and are drawn over the picture from the next frame on.
        if (k == 2)
        {
            EXPECT_GT(Draws().size(), 1u);
            for (const ZPX_FRAME_EVENT* draw : Draws())
                EXPECT_EQ(draw->Scene, player.GetScene());
        }
    }
    EXPECT_EQ(player.Stop(), 0);
    EXPECT_EQ(subtitles.GetLastShown(), nullptr);
    // The player's scene is gone: the manager no longer hangs lines in it.
    EXPECT_EQ(subtitles.Handle(), 176);
}

TEST_F(GECinematicPlayerTest, TheApplicationPausesTheWorldWhileAMoviePlaysAndHoldsADocument)
{
    GEInstallCinematicHooks();
    MovieApplication app;
    ASSERT_NE(app.GetCinematicPlayer(), nullptr);
    const std::string movie = PutMovie("short.qsm", MakeMovie(2, 10.0f, false));
    const std::string small = PutMovie("small.qsm", MakeMovie(1, 10.0f, false, 256));

    // Played to its end: the world is paused, then resumes when the movie stops.
    ASSERT_EQ(app.PlayCinematic(movie.c_str(), false), 0);
    EXPECT_TRUE(app.IsCinematicPlaying());
    EXPECT_EQ(GEPaused, 1);
    int frames = 0;
    while (app.IsCinematicPlaying() && frames < 1000)
    {
        ASSERT_EQ(m_Device->Begin_Frame(), 0);
        const int result = app.HandleCinematic();
        ASSERT_TRUE(result == 0 || result == GECinematicPlayer::kNoFlip) << result;
        platform::AdvanceManualClock(10);
        ++frames;
    }
    EXPECT_FALSE(app.IsCinematicPlaying());
    EXPECT_EQ(GEPaused, 0);

    // A document holds its last picture until the caller stops it.
    ASSERT_EQ(app.PlayCinematic(movie.c_str(), true), 0);
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_EQ(m_Device->Begin_Frame(), 0);
        EXPECT_EQ(app.HandleCinematic(), 0);
        EXPECT_EQ(Draws().size(), 1u);
    }
    EXPECT_TRUE(app.IsCinematicPlaying());
    EXPECT_TRUE(app.GetCinematicPlayer()->IsLooping());
    EXPECT_EQ(app.StopCinematic(), 0);
    EXPECT_EQ(GEPaused, 0);
    EXPECT_FALSE(app.GetCinematicPlayer()->IsLooping()) << "the hold flag outlived its document";

    // A missing movie ends at its first step, after a held document (stopped, or replaced by it) and also when
    // asked to hold: the player once kept the document's hold flag and the application waited on nothing.
    struct MissingCase
    {
        bool documentStopped;
        bool hold;
    };
    for (const MissingCase c : {MissingCase{true, false}, MissingCase{false, false}, MissingCase{false, true}})
    {
        SCOPED_TRACE(std::string(c.documentStopped ? "stopped" : "replaced") + (c.hold ? ", held" : ""));
        ASSERT_EQ(app.PlayCinematic(movie.c_str(), true), 0);
        if (c.documentStopped)
        {
            EXPECT_EQ(app.StopCinematic(), 0);
        }
        ASSERT_EQ(app.PlayCinematic("Datas\\Movies\\none.qsm", c.hold), 0);
        EXPECT_TRUE(app.IsCinematicPlaying());
        ASSERT_EQ(m_Device->Begin_Frame(), 0);
        EXPECT_EQ(app.HandleCinematic(), 0);
        EXPECT_FALSE(app.IsCinematicPlaying());
        EXPECT_EQ(GEPaused, 0);
    }

    // A movie that cannot start leaves nothing paused.
    EXPECT_EQ(app.PlayCinematic(small.c_str(), false), GECinematicPlayer::kInvalidFormat);
    EXPECT_FALSE(app.IsCinematicPlaying());
    EXPECT_EQ(GEPaused, 0);
}
