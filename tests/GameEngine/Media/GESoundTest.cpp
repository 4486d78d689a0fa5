// Sound effects, musics and the sound manager through the real mixer: the device's record driver captures
// what a headless run plays, and the tests compare it with a reference mix of the same voices (volumes,
// balance, loop point, the end of a one-shot). Also the wave cache, loop and range rules, pauses, the
// volumes, the fade-out and the load failures.
#include "Media/GESound.h"

#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GEEngineHooks.h"
#include "GameEngine/Media/MediaTestSupport.h"
#include "Media/GEDeviceHooks.h"
#include "Media/GEMusic.h"
#include "engine-core/sound/WavBuilder.h"
#include "zpx/sound.h"

using namespace media_test;
using namespace sound_test;

namespace
{
class GESoundTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        platform::SetManualClock(true, 1000);
        setenv("ZPX_SOUND_DRIVER", "record", 1);
        ASSERT_EQ(GEKernel->Load_Library("zpx_sound"), 0);
        ASSERT_EQ(GEKernel->Load_Library("zpx_sound_ds8"), 0);
        GEInstallSoundHooks();
        ASSERT_EQ(gEngineHooks.CreateSoundManager(m_Device), 0);
        ASSERT_TRUE(gEngineHooks.SoundManagerExists());
        m_Snd = GESoundManager->GetDevice();
        ASSERT_NE(m_Snd, nullptr);
        ASSERT_STREQ(m_Snd->Get_Driver_Name(), "record");
    }
    void TearDown() override
    {
        GEReleaseAllSounds();
        if (GESoundManager != nullptr)
            gEngineHooks.ReleaseSoundManager();
        GEResetEngineHooks();
        MediaTest::TearDown();
    }

    void WriteWave(const std::string& relative, const std::vector<int16_t>& pcm, int channels, int rate)
    {
        WriteFile(relative, ToBytes(Make_Wav(1, channels, rate, 16, Pcm16_Bytes(pcm))));
    }

    /// One frame's sound step as the application runs it.
    void SoundStep()
    {
        gEngineHooks.SoundBeginBatch();
        EXPECT_EQ(gEngineHooks.HandleSounds(), 0);
        gEngineHooks.SoundEndBatch();
    }

    std::vector<int16_t> Capture()
    {
        int frames = 0;
        const int16_t* data = m_Snd->Get_Capture(&frames);
        return std::vector<int16_t>(data, data + size_t(frames) * 2);
    }

    ZPX_SND* m_Snd = nullptr;
};
} // namespace

TEST_F(GESoundTest, SoundsShareCachedWavesIgnoringCaseAndRefuseBadFiles)
{
    WriteWave("Datas/Sounds/Door_open.wav", Saw(100, 10, 1000), 1, 22050);
    WriteFile("Datas/Sounds/Garbled.wav", ToBytes("RIFF\x10\0\0\0WAVEfmt \x40\0\0\0"));
    WriteFile("Datas/Sounds/Cut.wav", ToBytes(Make_Wav(1, 1, 22050, 16, Pcm16_Bytes(Saw(100, 10, 1))).substr(0, 60)));
    auto* node = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    node->Add_Ref();
    node->Set_Name("TorchNode");

    GESound a, b;
    ASSERT_EQ(a.Load("Datas\\Sounds\\Door_open.wav", node), 0);
    ASSERT_EQ(b.Load("DATAS\\SOUNDS\\DOOR_OPEN.WAV", nullptr), 0);
    EXPECT_EQ(GEWaveCacheCount(), 1);
    EXPECT_EQ(a.GetVoice()->Get_Source(), b.GetVoice()->Get_Source());
    EXPECT_STREQ(a.GetVoice()->Get_Name(), "Datas\\Sounds\\Door_open.wav");
    EXPECT_STREQ(a.GetName(), "TorchNode");
    EXPECT_EQ(a.GetSoundNode()->Get_Parent(), node);
    EXPECT_EQ(GEFindSoundByName("torchnode"), &a);
    EXPECT_EQ(a.GetVoice()->Get_Device(), m_Snd);
    EXPECT_FALSE(a.IsPlaying());

    struct Case
    {
        const char* file;
    } failures[] = {{"Datas\\Sounds\\Missing.wav"}, {"Datas\\Sounds\\Garbled.wav"}, {"Datas\\Sounds\\Cut.wav"}};
    for (const Case& c : failures)
    {
        SCOPED_TRACE(c.file);
        GESound bad;
        EXPECT_EQ(bad.Load(c.file, nullptr), 4);
        EXPECT_EQ(bad.GetVoice(), nullptr);
    }
    // A failed load leaves a nameless entry that no later load finds.
    EXPECT_EQ(GEWaveCacheCount(), 4);
    node->Release();
}

TEST_F(GESoundTest, LoopFlagAndRangeFollowTheirRules)
{
    WriteWave("Datas/Sounds/Torch.wav", Saw(100, 10, 1000), 1, 22050);
    GESound sound;
    sound.percentWeight = 100;
    ASSERT_EQ(sound.Load("Datas\\Sounds\\Torch.wav", nullptr), 0);
    EXPECT_EQ(sound.loop, 1);
    EXPECT_NE(sound.GetVoice()->Get_Params()->Flags & ZPX_VOICE_LOOP, 0u);
    sound.percentWeight = 50;
    sound.loop = 0;
    ASSERT_EQ(sound.Update(), 0);
    EXPECT_EQ(sound.GetVoice()->Get_Params()->Flags & ZPX_VOICE_LOOP, 0u);
    EXPECT_EQ(sound.GetVoice()->Get_Params()->Flags & ZPX_VOICE_CHANGED, 0u); // committed

    // Range: the listener at the origin, end-fade 2000.
    EXPECT_TRUE(sound.InRange()); // not 3D
    sound.is3D = 1;
    m_Snd->Get_Listener()->Position = ZPX_VECTOR(0, 0, 0);
    sound.GetSoundNode()->Get_Local_Matrix()->Set_Translation(ZPX_VECTOR(1999, 0, 0));
    EXPECT_TRUE(sound.InRange());
    sound.GetSoundNode()->Get_Local_Matrix()->Set_Translation(ZPX_VECTOR(0, 2000, 0));
    EXPECT_FALSE(sound.InRange());
}

TEST_F(GESoundTest, AHeadlessRunMixesOneShotLoopAndStreamedMusicLikeTheReference)
{
    const std::vector<int16_t> shot = Saw(500, 50, 9000);
    const std::vector<int16_t> loop = Saw(60, 60, 4000, 2);
    const std::vector<int16_t> music = Saw(30000, 300, 6000, 2);
    WriteWave("Datas/Sounds/Shot.wav", shot, 1, 22050);
    WriteWave("Datas/Sounds/Loop.wav", loop, 2, 44100);
    WriteWave("Datas/Musics/Theme.wav", music, 2, 22050);
    ASSERT_EQ(GESoundManager->SetSoundVolume(0.8f), 0);
    ASSERT_EQ(GESoundManager->SetMusicVolume(0.5f), 0);

    GESound oneShot;
    oneShot.volume = 0.5f;
    oneShot.balance = 0.5f;
    ASSERT_EQ(oneShot.Load("Datas\\Sounds\\Shot.wav", nullptr), 0);
    GESound looping;
    looping.loop = 1;
    looping.volume = 0.25f;
    looping.balance = -0.25f;
    ASSERT_EQ(looping.Load("Datas\\Sounds\\Loop.wav", nullptr), 0);
    GEMusic theme;
    ASSERT_EQ(theme.Load("Datas\\Musics\\Theme.wav", true, 0.5f, true), 0);
    EXPECT_STREQ(theme.GetName(), "Datas\\Musics\\Theme.wav");
    EXPECT_NE(theme.GetVoice()->Get_Params()->Flags & ZPX_VOICE_STREAM, 0u);

    oneShot.Play();
    looping.Play();
    ASSERT_EQ(theme.Play(), 0);
    EXPECT_TRUE(oneShot.IsPlaying());
    const int block = 1024;
    const int blocks = 40;
    for (int i = 0; i < blocks; ++i)
    {
        SoundStep();
        ASSERT_EQ(m_Snd->Render(block), 0);
    }
    EXPECT_FALSE(oneShot.IsPlaying()); // 500 frames at 22050 Hz end well before
    EXPECT_NE(oneShot.GetVoice()->Get_Params()->Flags & ZPX_VOICE_LOOP, ZPX_VOICE_LOOP);
    EXPECT_TRUE(looping.IsPlaying());
    EXPECT_TRUE(theme.IsPlaying());

    std::vector<float> sums(size_t(block) * blocks * 2, 0.0f);
    Reference_Voice::With(shot, 1, 22050, 0.8f * 0.5f, 0.5f).Add(sums, 0, size_t(block) * blocks);
    Reference_Voice loops = Reference_Voice::With(loop, 2, 44100, 0.8f * 0.25f, -0.25f);
    loops.Loop = true;
    loops.Add(sums, 0, size_t(block) * blocks);
    Reference_Voice stream = Reference_Voice::With(music, 2, 22050, 0.5f * 0.5f, 0.0f);
    stream.Loop = true;
    stream.Add(sums, 0, size_t(block) * blocks);
    const std::vector<int16_t> got = Capture();
    EXPECT_LE(Max_Difference(got.data(), To_Output(sums), got.size()), 1);
}

TEST_F(GESoundTest, PausingHoldsEverySoundAndMusicUntilTheResume)
{
    const std::vector<int16_t> pcm = Saw(4000, 40, 8000);
    WriteWave("Datas/Sounds/Long.wav", pcm, 1, 44100);
    GESound sound;
    sound.volume = 1.0f;
    ASSERT_EQ(sound.Load("Datas\\Sounds\\Long.wav", nullptr), 0);
    GEMusic music;
    music.type = 1;
    ASSERT_EQ(music.Load("Datas\\Sounds\\Long.wav", false, 1.0f, true), 0);
    sound.Play();
    ASSERT_EQ(m_Snd->Render(1000), 0);

    gEngineHooks.PauseAllSounds();
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.resumeOnContinue, 1);
    EXPECT_EQ(sound.paused, 1);
    // Asked to play during the pause, the music only waits for the resume.
    ASSERT_EQ(music.Play(), 0);
    EXPECT_FALSE(music.IsPlaying());
    ASSERT_EQ(m_Snd->Render(500), 0);

    gEngineHooks.ResumeAllSounds();
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_TRUE(music.IsPlaying());
    ASSERT_EQ(m_Snd->Render(1000), 0);

    std::vector<float> sums(2500 * 2, 0.0f);
    Reference_Voice effect = Reference_Voice::With(pcm, 1, 44100, 1.0f, 0.0f);
    effect.Add(sums, 0, 1000);
    effect.Add(sums, 1500, 1000); // goes on where it stopped
    Reference_Voice::With(pcm, 1, 44100, 1.0f, 0.0f).Add(sums, 1500, 1000);
    const std::vector<int16_t> got = Capture();
    EXPECT_LE(Max_Difference(got.data(), To_Output(sums), got.size()), 1);

    GEStopAllSounds();
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_FALSE(music.IsPlaying());
    EXPECT_EQ(music.stopped, 1);
}

TEST_F(GESoundTest, AMusicPlaysAtItsBalanceAndPitch)
{
    // Leaning right at half speed: the left channel at half its level, every sample drawn twice as long.
    const std::vector<int16_t> pcm = Saw(3000, 50, 9000);
    WriteWave("Datas/Musics/Side.wav", pcm, 1, 22050);
    GEMusic music;
    music.balance = 0.5f;
    music.pitch = 0.5f;
    ASSERT_EQ(music.Load("Datas\\Musics\\Side.wav", false, 1.0f, true), 0);
    ASSERT_EQ(music.Play(), 0);
    ASSERT_EQ(m_Snd->Render(2000), 0);
    Reference_Voice expected = Reference_Voice::With(pcm, 1, 22050, 1.0f, 0.5f);
    expected.Pitch = 0.5f;
    std::vector<float> sums(2000 * 2, 0.0f);
    expected.Add(sums, 0, 2000);
    const std::vector<int16_t> got = Capture();
    EXPECT_LE(Max_Difference(got.data(), To_Output(sums), got.size()), 1);
}

TEST_F(GESoundTest, MusicVolumeZeroSilencesMusicsButNotTheDialogue)
{
    WriteWave("Datas/Musics/Theme.wav", Saw(1000, 10, 100), 1, 22050);
    GEMusic music;
    ASSERT_EQ(music.Load("Datas\\Musics\\Theme.wav", true, 0.5f, true), 0);
    GEMusic dialogue(true);
    dialogue.type = 0;
    ASSERT_EQ(dialogue.Load("Datas\\Musics\\Theme.wav", false, 0.8f, true), 0);
    ASSERT_EQ(GESoundManager->SetDialogVolume(0.5f), 0);
    ASSERT_EQ(GESoundManager->SetMusicVolume(0.0f), 0);
    EXPECT_EQ(music.GetVoice()->Get_Params()->Volume, 0.0f);
    EXPECT_FLOAT_EQ(dialogue.GetVoice()->Get_Params()->Volume, 0.4f);
    music.SetVoiceScale(2.0f);
    EXPECT_EQ(music.GetVoice()->Get_Params()->Scale, 2.0f);
    // A bad type is refused.
    dialogue.type = 3;
    EXPECT_EQ(GESoundManager->UpdateAllVolumes(), 177);
    dialogue.type = 0;
    {
        // A music whose file was never loaded (no voice, 94) heads the list: the musics after it still take
        // the new volume, and the failure is the result.
        GEMusic voiceless;
        EXPECT_EQ(GESoundManager->SetMusicVolume(0.5f), 94);
        EXPECT_FLOAT_EQ(music.GetVoice()->Get_Params()->Volume, 0.25f);
    }
}

TEST_F(GESoundTest, FadingOutFromPointFourStopsAfterHalfASecondOfFrames)
{
    WriteWave("Datas/Musics/Theme.wav", Saw(44100, 100, 1000), 1, 44100);
    GEMusic music;
    ASSERT_EQ(music.Load("Datas\\Musics\\Theme.wav", true, 0.4f, true), 0);
    ASSERT_EQ(music.Play(), 0);
    ASSERT_EQ(music.Stop(true), 0);
    EXPECT_EQ(music.fadingOut, 1);
    EXPECT_EQ(music.stopped, 1);
    int frames = 0;
    while (music.IsPlaying() && frames < 100)
    {
        platform::AdvanceManualClock(50);
        SoundStep();
        ++frames;
    }
    // 0.4 / 0.8 per second: still playing after 0.45 s, stopped by the frame after 0.5 s (the volume is
    // a float sum of the frames' steps, which may leave a hair above 0 at exactly 0.5 s).
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 11);
    EXPECT_EQ(music.fadingOut, 0);
    // Stopping a music that does not play does nothing.
    EXPECT_EQ(music.Stop(false), 0);
}

TEST_F(GESoundTest, MusicLoadFailuresGiveTheirCodes)
{
    WriteFile("Datas/Musics/Garbled.wav", ToBytes("RIFF\x04\0\0\0WAVE"));
    WriteWave("Datas/Musics/Theme.wav", Saw(100, 10, 100), 1, 22050);
    GEMusic music;
    EXPECT_EQ(music.Load(nullptr, false, 0.5f, true), 0);
    EXPECT_EQ(music.Play(), 94);
    EXPECT_EQ(music.Load("Datas\\Musics\\Missing.wav", false, 0.5f, true), 4);
    EXPECT_EQ(music.GetVoice(), nullptr);
    EXPECT_EQ(music.Load("Datas\\Musics\\Garbled.wav", false, 0.5f, true), 4);
    EXPECT_EQ(music.Update(), 94);
    // The voice cannot be made: the failure is reported, not hidden.
    ASSERT_EQ(GEKernel->Redirect_Class(zpx_id::VOIC, zpx_id::NODE), 0);
    EXPECT_EQ(music.Load("Datas\\Musics\\Theme.wav", false, 0.5f, true), 61);
    GESound sound;
    EXPECT_EQ(sound.Load("Datas\\Musics\\Theme.wav", nullptr), 61);
    ASSERT_EQ(GEKernel->Redirect_Class(zpx_id::VOIC, 0), 0);
    EXPECT_EQ(music.Play(), 94);
    music.type = 2;
    EXPECT_EQ(music.Load("Datas\\Musics\\Theme.wav", false, 0.5f, true), 177);
    // The voice is made before the type is checked; the music keeps it, not on the device, and cannot play.
    ASSERT_NE(music.GetVoice(), nullptr);
    EXPECT_EQ(music.GetVoice()->Get_Device(), nullptr);
}

TEST_F(GESoundTest, TheManagerFailsWithoutADeviceAndFollowsTheCamera)
{
    GEGlobalSound other;
    ASSERT_EQ(GEKernel->Redirect_Class(zpx_id::SND_, zpx_id::NODE), 0);
    EXPECT_EQ(other.InitSound(m_Device), 61);
    EXPECT_EQ(other.GetDevice(), nullptr);
    ASSERT_EQ(GEKernel->Redirect_Class(zpx_id::SND_, 0), 0);
    other.Handle(nullptr); // no device: nothing

    // The listener follows the scene's camera, or the listener node when one is set.
    auto* scene = static_cast<ZPX_SCENE*>(GEKernel->Create_Object(zpx_id::SCEN));
    scene->Add_Ref();
    ZPX_CAMERA* camera = MakeKnownCamera();
    camera->Set_Parent(scene);
    scene->Set_Camera(camera);
    GESoundManager->UpdateListener(scene);
    ZPX_LISTENER* listener = m_Snd->Get_Listener();
    EXPECT_EQ(listener->Position.x, 10.0f);
    EXPECT_EQ(listener->Position.z, 30.0f);
    EXPECT_EQ(listener->Front.z, -1.0f);
    EXPECT_EQ(listener->Front.w, 1.0f);
    EXPECT_EQ(listener->Up.y, 1.0f);
    auto* hero = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    hero->Add_Ref();
    hero->Get_Local_Matrix()->Set_Translation(ZPX_VECTOR(-5, 0, 0));
    GESoundManager->SetListenerNode(hero);
    GESoundManager->UpdateListener(scene);
    EXPECT_EQ(listener->Position.x, -5.0f);
    GEReleaseAllSounds();
    EXPECT_EQ(GESoundManager->GetListenerNode(), nullptr);
    hero->Release();
    scene->Release();
}

TEST_F(GESoundTest, TheFrameRunsTheSoundStepOnlyWhileTheWorldIsNotPaused)
{
    WriteWave("Datas/Musics/Theme.wav", Saw(44100, 100, 1000), 1, 44100);
    GEMusic music;
    ASSERT_EQ(music.Load("Datas\\Musics\\Theme.wav", true, 1.0f, true), 0);
    ASSERT_EQ(music.Play(), 0);
    ASSERT_EQ(music.Stop(true), 0); // fading out: every sound step lowers the volume
    class FrameApplication : public GEApplicationWin32
    {
    };
    FrameApplication application;
    auto volume = [&] { return music.GetVoice()->Get_Params()->Volume; };
    GEPaused = 1;
    platform::AdvanceManualClock(100);
    ASSERT_EQ(application.InternalLoopGame(), 0);
    EXPECT_EQ(volume(), 1.0f); // paused: no sound step
    GEPaused = 0;
    platform::AdvanceManualClock(100);
    ASSERT_EQ(application.InternalLoopGame(), 0);
    EXPECT_NEAR(volume(), 1.0f - 0.8f * 0.2f, 1e-4); // the step ran: 0.2 s since the fade began
}
