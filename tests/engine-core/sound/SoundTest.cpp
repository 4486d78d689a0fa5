// Sound: waveforms read from wave files (and refused when broken), the scene-file and wave-file round
// trips, and the device's mix of one-shot, looping, streamed, 3D and caller-fed voices into the record
// driver's capture, compared with a reference mix computed here.
#include "zpx/sound.h"

#include "engine-core/scene/SceneFixture.h"
#include "engine-core/sound/WavBuilder.h"
#include "platform/temp_folder.h"
#include "zpx/stream.h"

#include <cstdlib>
#include <fstream>

using namespace scene_test;
using namespace sound_test;

namespace
{
// The caller owns the reference returned and must release it. Some callers pass a temporary string
// and read the stream after it is gone, so the stream's bytes must not depend on the string
// staying alive.
ZPX_MEMORY_STREAM* Memory(const std::string& bytes)
{
    ZPX_MEMORY_STREAM* stream = Zpx_Create_Memory_Stream(Kernel());
    stream->Add_Ref();
    EXPECT_EQ(stream->Open(bytes.data(), static_cast<uint32_t>(bytes.size()), 1), 0);
    return stream;
}

// Gives back the code of the waveform's own load and drops the stream whether the load succeeded
// or not, so the refusal tests can call it freely.
int Load_Wave(ZPX_WAVE* wave, const std::string& bytes)
{
    ZPX_MEMORY_STREAM* stream = Memory(bytes);
    int result = wave->Load_Stream(stream);
    stream->Release();
    return result;
}

// Each test gets a freshly opened device whose output goes into a capture buffer instead of a
// sound card, so a test renders an exact number of frames and compares the samples.
class Sound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the libraries are loaded and the device is opened, so the choice of driver is
        // in place whichever of them reads it; the name check at the end of the set-up proves it
        // was taken.
        setenv("ZPX_SOUND_DRIVER", "record", 1);
        ASSERT_EQ(Kernel()->Load_Library("zpx_sound"), 0);
        ASSERT_EQ(Kernel()->Load_Library("zpx_sound_ds8"), 0);
        m_Device = Make<ZPX_SND>(zpx_id::SND_);
        ASSERT_EQ(m_Device->Open(nullptr), 0);
        ASSERT_STREQ(m_Device->Get_Driver_Name(), "record");
    }
    void TearDown() override
    {
        // GoogleTest runs the tear-down even when an assertion in the set-up failed, so the device
        // may not have been made yet.
        if (m_Device != nullptr)
            m_Device->Release();
    }

    /// A voice attached to the device playing a waveform of the pcm.
    ZPX_VOICE* Voice(const std::vector<int16_t>& pcm, int channels, int rate, float volume, float balance,
                     uint32_t flags = 0)
    {
        auto* wave = Make<ZPX_WAVE>(zpx_id::WAVE);
        ZPX_WAVE_FORMAT format = {ZPX_WAVE_PCM, rate, 16, channels};
        std::string bytes = Pcm16_Bytes(pcm);
        EXPECT_EQ(wave->Set_Data(&format, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        auto* voice = Make<ZPX_VOICE>(zpx_id::VOIC);
        voice->Set_Source(wave);
        // The voice holds its own reference to the waveform from here on, so a test has only the
        // returned voice to release.
        wave->Release();
        ZPX_VOICE_PARAMS* p = voice->Get_Params();
        // The flags are replaced, not added to. The changed bit marks the parameters as not yet
        // taken over, and Play or Commit clears it when it takes them.
        p->Flags = flags | ZPX_VOICE_CHANGED;
        p->Volume = volume;
        p->Balance = balance;
        EXPECT_EQ(voice->Set_Device(m_Device), 0);
        return voice;
    }

    // Copies the capture, so the result stays valid whatever is rendered or cleared later. Samples
    // are interleaved: frame i has its left sample at 2 * i and its right one at 2 * i + 1, and
    // the frame count goes out through the pointer.
    std::vector<int16_t> Capture(int* frames)
    {
        const int16_t* data = m_Device->Get_Capture(frames);
        return std::vector<int16_t>(data, data + size_t(*frames) * 2);
    }

    ZPX_SND* m_Device = nullptr;
};
} // namespace

// --- Waveforms -------------------------------------------------------------------------------------------

TEST(Wave, ReadsPcmAndAdpcmFilesIntoSixteenBitFrames)
{
    std::vector<int16_t> saw = Saw(64, 16, 12000);
    std::vector<int16_t> adpcm_decoded;
    // The 4-bit coding loses precision, so the expected samples are what the builder says its
    // bytes decode to, not the saw that went in.
    const std::string adpcm = Adpcm_Bytes(saw, &adpcm_decoded);
    std::string eight;
    // The bytes are 0, 32, 64 up to 224. 8-bit wave samples are unsigned with silence at 128, so a
    // byte b becomes (b - 128) * 256: 0 gives -32768, 128 gives 0 and 224 gives 24576, the values
    // listed in the 8-bit case.
    for (int i = 0; i < 8; ++i)
        eight.push_back(static_cast<char>(i * 32));
    struct Case
    {
        const char* name;
        std::string file;
        ZPX_WAVE_FORMAT format;
        uint32_t frames;
        std::vector<int16_t> decoded;
    } cases[] = {
        {"16-bit mono", Make_Wav(1, 1, 22050, 16, Pcm16_Bytes(saw)), {1, 22050, 16, 1}, 64, saw},
        {"16-bit stereo",
         Make_Wav(1, 2, 44100, 16, Pcm16_Bytes(Saw(10, 5, 100, 2))),
         {1, 44100, 16, 2},
         10,
         Saw(10, 5, 100, 2)},
        {"8-bit mono",
         Make_Wav(1, 1, 11025, 8, eight),
         {1, 11025, 8, 1},
         8,
         {-32768, -24576, -16384, -8192, 0, 8192, 16384, 24576}},
        {"4-bit sample", Make_Wav(4, 1, 22050, 4, adpcm), {4, 22050, 4, 1}, 64, adpcm_decoded},
        {"16-bit sample", Make_Wav(4, 1, 22050, 16, Pcm16_Bytes(saw)), {4, 22050, 16, 1}, 64, saw},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* wave = Make<ZPX_WAVE>(zpx_id::WAVE);
        ASSERT_EQ(Load_Wave(wave, c.file), 0);
        const ZPX_WAVE_FORMAT* f = wave->Get_Format();
        EXPECT_EQ(f->Code, c.format.Code);
        EXPECT_EQ(f->Rate, c.format.Rate);
        EXPECT_EQ(f->Bits, c.format.Bits);
        EXPECT_EQ(f->Channels, c.format.Channels);
        EXPECT_EQ(wave->Get_Frame_Count(), c.frames);
        const int16_t* pcm = wave->Get_Pcm16();
        ASSERT_NE(pcm, nullptr);
        EXPECT_EQ(Max_Difference(pcm, c.decoded, c.decoded.size()), 0);
        // Read gives the stored bytes.
        EXPECT_EQ(wave->Get_Size(), c.file.size() - 44);
        // The sample data of these files starts at byte 44, after 12 bytes of RIFF header, 24 of
        // format chunk and 8 of data chunk header. It is kept in the file's own coding: the 4-bit
        // case reads back its coded bytes here, although Get_Pcm16 gave decoded samples.
        std::string stored(wave->Get_Size(), '\0');
        EXPECT_EQ(wave->Read(stored.data(), wave->Get_Size()), wave->Get_Size());
        EXPECT_EQ(stored, c.file.substr(44));
        // Seek counts from the current position. The read left it at the end, so going back by the
        // whole size lands exactly on the first byte; one byte further back would be before the
        // start and is refused with 1.
        EXPECT_EQ(wave->Seek(-int32_t(wave->Get_Size())), 0);
        EXPECT_EQ(wave->Seek(-1), 1);
        wave->Release();
    }
}

// Each case damages a sound file in one place and loads it into a waveform that already holds
// data. The load must fail with the bad data code and leave the earlier size and rate untouched,
// so nothing may be stored before the whole file has been checked.
TEST(Wave, RefusesBrokenFilesWithBadDataAndKeepsWhatItHad)
{
    // 16 mono frames make 32 bytes of data and a file of 76 bytes. The offsets patched below are
    // those of the standard header: 16 format chunk size, 20 code, 22 channels, 24 rate, 34 bits
    // and 40 data size.
    const std::string good = Make_Wav(1, 1, 22050, 16, Pcm16_Bytes(Saw(16, 4, 1000)));
    // Works on a copy of the good file and writes the value with its low byte first, as RIFF
    // numbers are stored, so the cases do not affect each other.
    auto with_u32 = [&](size_t offset, uint32_t value)
    {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[offset + size_t(i)] = static_cast<char>(value >> (8 * i));
        return s;
    };
    auto with_u16 = [&](size_t offset, uint16_t value)
    {
        std::string s = good;
        s[offset] = static_cast<char>(value);
        s[offset + 1] = static_cast<char>(value >> 8);
        return s;
    };
    // Leaving out bytes 12 to 35 removes the whole format chunk, so the data chunk directly
    // follows the WAVE tag and there is no format to read it by.
    std::string no_format = good.substr(0, 12) + good.substr(36);
    no_format.replace(4, 4, std::string("\x1c\x00\x00\x00", 4));
    // The oversized chunks cover two kinds of bound. The size 0xfffffff0, added to the format
    // chunk's data offset of 20 in 32 bits, wraps round to 4, so a check that adds first and
    // compares afterwards would let it pass; 0x7fffffff is the largest size that is still positive
    // as a signed number.
    struct Case
    {
        const char* name;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
        {"cut in the header", good.substr(0, 30)},
        {"data cut short", good.substr(0, good.size() - 3)},
        {"data chunk size past the end", with_u32(40, 0x7fffffff)},
        {"format chunk size past the end", with_u32(16, 0xfffffff0)},
        {"format chunk too short", with_u32(16, 8)},
        {"data before the format", no_format},
        {"unknown code", with_u16(20, 0x55)},
        {"three channels", with_u16(22, 3)},
        {"12 bits", with_u16(34, 12)},
        {"rate 0", with_u32(24, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* wave = Make<ZPX_WAVE>(zpx_id::WAVE);
        // Neither the two bytes nor the rate of 8000 occurs in the damaged files, so a load that
        // overwrote even part of the waveform would show.
        ZPX_WAVE_FORMAT format = {1, 8000, 8, 1};
        ASSERT_EQ(wave->Set_Data(&format, "ab", 2), 0);
        EXPECT_EQ(Load_Wave(wave, c.file), ZPX_ERROR_BAD_DATA);
        EXPECT_EQ(wave->Get_Size(), 2u);
        EXPECT_EQ(wave->Get_Format()->Rate, 8000);
        wave->Release();
    }
    // A stream waveform refuses the same way.
    auto* stream_wave = Make<ZPX_WAVE_STREAM>(zpx_id::WAVS);
    ZPX_MEMORY_STREAM* stream = Memory(good.substr(0, good.size() - 3));
    EXPECT_EQ(stream_wave->Open(stream), ZPX_ERROR_BAD_DATA);
    stream->Release();
    stream_wave->Release();
}

TEST(Wave, SetDataCopiesAndChecksWholeFrames)
{
    auto* wave = Make<ZPX_WAVE>(zpx_id::WAVE);
    // A 16-bit stereo frame takes 4 bytes: 8 bytes are two frames, while 6 bytes would be one and
    // a half and are refused.
    ZPX_WAVE_FORMAT format = {ZPX_WAVE_PCM, 22050, 16, 2};
    char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(wave->Set_Data(&format, data, 8), 0);
    // Changing the caller's buffer after the call must not reach the waveform, which has its own
    // copy.
    data[0] = 9;
    EXPECT_EQ(wave->Get_Data()[0], 1);
    EXPECT_EQ(wave->Get_Frame_Count(), 2u);
    EXPECT_EQ(wave->Set_Data(&format, data, 6), ZPX_ERROR_BAD_DATA);
    // A missing format, or missing data with a size that is not zero, is a wrong call and not bad
    // data, hence the other code. Null data with size 0 is allowed; the caller-fed voice test
    // relies on it.
    EXPECT_EQ(wave->Set_Data(nullptr, data, 4), ZPX_ERROR_FAILED);
    EXPECT_EQ(wave->Set_Data(&format, nullptr, 4), ZPX_ERROR_FAILED);
    // Formats the tools keep are stored as they are, never played.
    ZPX_WAVE_FORMAT console = {ZPX_WAVE_CONSOLE_SAMPLE, 44100, 4, 1};
    // The rule of whole frames does not apply to this format: 5 bytes are accepted, but there are
    // no 16-bit samples to be had from them.
    EXPECT_EQ(wave->Set_Data(&console, data, 5), 0);
    EXPECT_EQ(wave->Get_Pcm16(), nullptr);
    wave->Release();
}

TEST(Wave, SavedToWavAndInSceneFilesItReadsBackTheSame)
{
    test::TempFolder folder;
    std::vector<int16_t> decoded;
    const std::string adpcm = Adpcm_Bytes(Saw(40, 10, 9000), &decoded);
    auto* wave = Make<ZPX_WAVE>(zpx_id::WAVE, "door.wav");
    ASSERT_EQ(Load_Wave(wave, Make_Wav(4, 1, 22050, 4, adpcm)), 0);

    // The upper-case extension must still make Save_Object write a wave file, as the waveform's
    // own Load reads it back.
    const std::string wav_path = folder / "out.WAV";
    ASSERT_EQ(Kernel()->Save_Object(wave, wav_path.c_str()), 0);
    auto* again = Make<ZPX_WAVE>(zpx_id::WAVE);
    ASSERT_EQ(again->Load(wav_path.c_str()), 0);
    EXPECT_EQ(again->Get_Format()->Code, 4);
    EXPECT_EQ(again->Get_Format()->Bits, 4);
    ASSERT_EQ(again->Get_Size(), wave->Get_Size());
    EXPECT_EQ(std::memcmp(again->Get_Data(), wave->Get_Data(), wave->Get_Size()), 0);
    again->Release();

    // A sound node with its voice and waveform in a scene file.
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "scene");
    auto* node = Make<ZPX_SOUND_NODE>(zpx_id::SONO, "sound");
    auto* voice = Make<ZPX_VOICE>(zpx_id::VOIC, "door.wav");
    voice->Set_Source(wave);
    // The playing bit is written by hand, as the voice has no device to play on. This lets the
    // check after loading show that the bit is dropped on the way through the file while the loop
    // and 3D bits survive.
    voice->Get_Params()->Flags = ZPX_VOICE_LOOP | ZPX_VOICE_3D | ZPX_VOICE_PLAYING;
    voice->Get_Params()->Volume = 0.25f;
    voice->Get_Params()->Far = 2000.0f;
    node->Set_Voice(voice);
    node->Set_Parent(scene);
    const std::string scene_path = folder / "sound.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, scene_path.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(scene_path.c_str(), 0);
    ASSERT_NE(object, nullptr);
    // Load_Object hands over no reference of its own, so one is taken here and given back by the
    // release of the loaded scene. The node, voice and waveform found below are borrowed from that
    // scene and must not be used after it.
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    ZPX_NODE* found = loaded->Find_Child("sound");
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->Is_Class(zpx_id::SONO));
    ZPX_VOICE* loaded_voice = static_cast<ZPX_SOUND_NODE*>(found)->Get_Voice();
    ASSERT_NE(loaded_voice, nullptr);
    EXPECT_STREQ(loaded_voice->Get_Name(), "door.wav");
    EXPECT_EQ(loaded_voice->Get_Params()->Flags, ZPX_VOICE_LOOP | ZPX_VOICE_3D); // not playing in the file
    EXPECT_EQ(loaded_voice->Get_Params()->Volume, 0.25f);
    EXPECT_EQ(loaded_voice->Get_Params()->Far, 2000.0f);
    ZPX_WAVE* loaded_wave = loaded_voice->Get_Source();
    ASSERT_NE(loaded_wave, nullptr);
    EXPECT_EQ(loaded_wave->Get_Format()->Bits, 4);
    ASSERT_EQ(loaded_wave->Get_Size(), wave->Get_Size());
    EXPECT_EQ(std::memcmp(loaded_wave->Get_Data(), wave->Get_Data(), wave->Get_Size()), 0);
    loaded->Release();
    voice->Release();
    node->Release();
    scene->Release();
    wave->Release();
}

// --- The device's mix ------------------------------------------------------------------------------------

TEST_F(Sound, TheRecordCaptureKeepsTheLastMinuteAndNoMore)
{
    // A game playing for long without an audio output must not hold all its sound: five minutes rendered
    // leave between one and two minutes, the newest last (a looping saw playing over the whole run).
    const std::vector<int16_t> pcm = Saw(100, 25, 12000);
    // At the output rate, full volume and centre balance, each output frame is one source frame
    // unchanged, so the capture can be compared directly with the waveform.
    ZPX_VOICE* voice = Voice(pcm, 1, ZPX_SOUND_OUTPUT_RATE, 1.0f, 0.0f, ZPX_VOICE_LOOP);
    ASSERT_EQ(voice->Play(), 0);
    const int second = ZPX_SOUND_OUTPUT_RATE;
    for (int i = 0; i < 5 * 60; ++i)
        ASSERT_EQ(m_Device->Render(second), 0);
    int frames = 0;
    const int16_t* capture = m_Device->Get_Capture(&frames);
    ASSERT_NE(capture, nullptr);
    EXPECT_GE(frames, 60 * second);
    EXPECT_LE(frames, 2 * 60 * second);
    // The last frame rendered is the loop's sample at the run's end: the buffer ends with the newest sound.
    const long last = 5L * 60L * second - 1L;
    // At 44100 frames a second the run has 13,230,000 frames; the last one has index 13,229,999,
    // which falls on sample 99 of the 100-frame loop.
    EXPECT_EQ(capture[2 * (frames - 1)], pcm[size_t(last % long(pcm.size()))]);
    EXPECT_EQ(voice->Stop(), 0);
    voice->Release();
}

TEST_F(Sound, OneShotMixesWithVolumeAndBalanceAndClearsBit31AtItsEnd)
{
    const std::vector<int16_t> pcm = Saw(300, 50, 20000);
    ZPX_VOICE* voice = Voice(pcm, 1, 22050, 0.5f, 0.25f);
    // Attaching a voice to the device does not start it; only Play sets the playing bit.
    EXPECT_EQ(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);
    ASSERT_EQ(voice->Play(), 0);
    EXPECT_NE(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);
    EXPECT_EQ(voice->Get_Params()->Flags & ZPX_VOICE_CHANGED, 0u); // Play took the changes

    // 300 frames at half the output rate last 600 output frames.
    ASSERT_EQ(m_Device->Render(400), 0);
    // The voice ends at output frame 600, in the middle of the second block. It must still be
    // playing after 400 frames, and the bit must be cleared by the Render that passes the end,
    // without any call on the voice.
    EXPECT_NE(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);
    ASSERT_EQ(m_Device->Render(400), 0);
    EXPECT_EQ(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);

    std::vector<float> sums(800 * 2, 0.0f);
    Reference_Voice ref = Reference_Voice::With(pcm, 1, 22050, 0.5f, 0.25f);
    ref.Add(sums, 0, 800);
    int frames = 0;
    std::vector<int16_t> got = Capture(&frames);
    ASSERT_EQ(frames, 800);
    // The reference is mixed in floating point and converted at the end, so a difference of one
    // step is allowed for rounding.
    EXPECT_LE(Max_Difference(got.data(), To_Output(sums), got.size()), 1);
    // Right louder than left; silence after the end.
    EXPECT_EQ(got[2 * 700], 0);
    EXPECT_EQ(got[2 * 700 + 1], 0);
    voice->Release();
}

TEST_F(Sound, LoopingVoiceWrapsAtItsLoopPointAndStereoSourcesKeepTheirSides)
{
    const std::vector<int16_t> pcm = Saw(37, 37, 15000, 2); // one period; left and right opposite
    ZPX_VOICE* voice = Voice(pcm, 2, 32000, 0.8f, -0.5f, ZPX_VOICE_LOOP);
    // Set after the voice was attached but before Play. The changed bit from the helper is still
    // up, so Play takes this value too.
    voice->Get_Params()->Pitch = 1.5f; // a step that does not divide the loop
    ASSERT_EQ(voice->Play(), 0);
    // Ten short blocks are compared with a reference mixed in one run of 4410 frames, so the
    // voice's position, fraction included, must carry over from one Render to the next.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(m_Device->Render(441), 0);
    EXPECT_NE(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);

    std::vector<float> sums(4410 * 2, 0.0f);
    Reference_Voice ref = Reference_Voice::With(pcm, 2, 32000, 0.8f, -0.5f);
    ref.Loop = true;
    ref.Pitch = 1.5f;
    ref.Add(sums, 0, 4410);
    int frames = 0;
    std::vector<int16_t> got = Capture(&frames);
    EXPECT_LE(Max_Difference(got.data(), To_Output(sums), got.size()), 1);

    // Stop silences at once and rewinds.
    EXPECT_EQ(voice->Stop(), 0);
    EXPECT_EQ(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);
    // Without this the capture would still hold the 4410 frames played before; now the 100 silent
    // frames are all of it, 200 samples that must be zero.
    m_Device->Clear_Capture();
    ASSERT_EQ(m_Device->Render(100), 0);
    got = Capture(&frames);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), 200);
    voice->Release();
}

// The 1200 frames captured are 500 at full volume, 300 of silence, 200 at full volume and 200 at
// half. Only the last part may show the new volume, because writing a parameter has no effect
// until Commit takes it.
TEST_F(Sound, PauseHoldsThePositionAndCommitChangesTheVolumeFromTheNextBlock)
{
    const std::vector<int16_t> pcm = Saw(2000, 80, 10000);
    ZPX_VOICE* voice = Voice(pcm, 1, 44100, 1.0f, 0.0f);
    ASSERT_EQ(voice->Play(), 0);
    ASSERT_EQ(m_Device->Render(500), 0);
    EXPECT_EQ(voice->Pause(), 0);
    ASSERT_EQ(m_Device->Render(300), 0); // silence while paused
    ASSERT_EQ(voice->Play(), 0);
    voice->Get_Params()->Volume = 0.5f;
    voice->Get_Params()->Flags |= ZPX_VOICE_CHANGED;
    ASSERT_EQ(m_Device->Render(200), 0); // not committed yet: full volume (Play took the volume... of 1.0)
    ASSERT_EQ(voice->Commit(nullptr), 0);
    EXPECT_EQ(voice->Get_Params()->Flags & ZPX_VOICE_CHANGED, 0u);
    ASSERT_EQ(m_Device->Render(200), 0);

    std::vector<float> sums(1200 * 2, 0.0f);
    // The reference keeps its place in the source between calls of Add. The second call writes at
    // output frame 800 but goes on from source frame 500, just as the paused voice must.
    Reference_Voice full = Reference_Voice::With(pcm, 1, 44100, 1.0f, 0.0f);
    full.Add(sums, 0, 500);
    // Play after the pause took the parameters as they were then (volume 1.0 was still written).
    full.Add(sums, 800, 200);
    // The copy takes the position along, so the quieter part continues at source frame 700. With
    // the balance at centre both gains are simply the new volume.
    Reference_Voice half = full;
    half.Gain_Left = half.Gain_Right = 0.5f;
    half.Add(sums, 1000, 200);
    int frames = 0;
    std::vector<int16_t> got = Capture(&frames);
    EXPECT_LE(Max_Difference(got.data(), To_Output(sums), got.size()), 1);
    voice->Release();
}

TEST_F(Sound, StreamedVoiceReadsItsWaveThroughTheRingAndEnds)
{
    // Longer than the one-second ring, so the batches must refill it.
    const std::vector<int16_t> pcm = Saw(30000, 441, 12000, 2);
    const std::string file = Make_Wav(1, 2, 22050, 16, Pcm16_Bytes(pcm));
    ZPX_MEMORY_STREAM* stream = Memory(file);
    auto* wave = Make<ZPX_WAVE_STREAM>(zpx_id::WAVS);
    ASSERT_EQ(wave->Open(stream), 0);
    // The stream waveform keeps reading from the stream while it plays, so it must hold a
    // reference of its own for this release to be allowed.
    stream->Release();
    EXPECT_EQ(wave->Get_Size(), 120000u);
    auto* voice = Make<ZPX_VOICE>(zpx_id::VOIC);
    voice->Set_Source(wave);
    voice->Get_Params()->Flags = ZPX_VOICE_STREAM | ZPX_VOICE_CHANGED;
    voice->Get_Params()->Volume = 0.7f;
    ASSERT_EQ(voice->Set_Device(m_Device), 0);
    // The ring holds one second, 22050 frames of 4 bytes or 88200 bytes. The waveform has 120000
    // bytes, so 31800 do not fit at first.
    EXPECT_EQ(voice->Get_Buffer_Size(), 22050u * 4);
    ASSERT_EQ(voice->Play(), 0);
    const int block = 2048;
    // 30000 frames at half the output rate last 60000 output frames. The division gives 29 and the
    // total is 31 blocks, or 63488 frames, so the voice ends inside the run and some silence after
    // it is compared as well.
    const int blocks = 60000 / block + 2;
    for (int i = 0; i < blocks; ++i)
    {
        // The batch comes before each Render because it tops up the ring; the ring alone would run
        // dry after one second of sound.
        ASSERT_EQ(m_Device->Begin_Batch(), 0);
        ASSERT_EQ(m_Device->Render(block), 0);
    }
    EXPECT_EQ(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);

    std::vector<float> sums(size_t(block) * blocks * 2, 0.0f);
    Reference_Voice ref = Reference_Voice::With(pcm, 2, 22050, 0.7f, 0.0f);
    ref.Add(sums, 0, size_t(block) * blocks);
    int frames = 0;
    std::vector<int16_t> got = Capture(&frames);
    EXPECT_LE(Max_Difference(got.data(), To_Output(sums), got.size()), 1);

    // Played again, it starts from the beginning of the stream.
    m_Device->Clear_Capture();
    // No batch is begun before the next Render, so the restart has to work without one: the first
    // frames must come from the start of the stream and not from what was left in the ring.
    ASSERT_EQ(voice->Play(), 0);
    ASSERT_EQ(m_Device->Render(100), 0);
    std::vector<float> first(200, 0.0f);
    Reference_Voice::With(pcm, 2, 22050, 0.7f, 0.0f).Add(first, 0, 100);
    got = Capture(&frames);
    EXPECT_LE(Max_Difference(got.data(), To_Output(first), got.size()), 1);
    voice->Release();
    wave->Release();
}

TEST_F(Sound, LoopingStreamStartsAgainAtItsEnd)
{
    const std::vector<int16_t> pcm = Saw(1000, 100, 8000);
    ZPX_MEMORY_STREAM* stream = Memory(Make_Wav(1, 1, 44100, 16, Pcm16_Bytes(pcm)));
    auto* wave = Make<ZPX_WAVE_STREAM>(zpx_id::WAVS);
    ASSERT_EQ(wave->Open(stream), 0);
    stream->Release();
    auto* voice = Make<ZPX_VOICE>(zpx_id::VOIC);
    voice->Set_Source(wave);
    // Volume and balance are left at their defaults, which must be 1 and 0 for the reference below
    // to match.
    voice->Get_Params()->Flags = ZPX_VOICE_STREAM | ZPX_VOICE_LOOP | ZPX_VOICE_CHANGED;
    ASSERT_EQ(voice->Set_Device(m_Device), 0);
    ASSERT_EQ(voice->Play(), 0);
    // 5000 frames are five turns of the 1000-frame stream and far less than the one-second ring
    // holds, so this run needs no batches.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(m_Device->Render(1000), 0);
    EXPECT_NE(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);
    std::vector<float> sums(5000 * 2, 0.0f);
    Reference_Voice ref = Reference_Voice::With(pcm, 1, 44100, 1.0f, 0.0f);
    ref.Loop = true;
    ref.Add(sums, 0, 5000);
    int frames = 0;
    std::vector<int16_t> got = Capture(&frames);
    EXPECT_LE(Max_Difference(got.data(), To_Output(sums), got.size()), 1);
    voice->Release();
    wave->Release();
}

TEST_F(Sound, ThreeDimensionalVoicesPanAndFadeWithTheListener)
{
    // Every sample has the same value, so the output depends on the gains alone and not on the
    // position in the waveform.
    const std::vector<int16_t> pcm(4410, 10000);
    // Up to the near distance the volume is full, then it falls in a straight line to zero at the
    // far one: at 60 it is (110 - 60) / (110 - 10), a half. The side away from the sound is
    // lowered by the sideways part of its direction. For (3, 0, -3) that is 3 / 4.243 or 0.707,
    // which leaves about 2929 on the left and the full 10000 on the right.
    struct Case
    {
        const char* name;
        ZPX_VECTOR position;
        float left;
        float right;
    } cases[] = {
        // Listener at the origin looking down -z with y up: its right is +x. Near 10, far 110.
        {"in front, near", ZPX_VECTOR(0, 0, -5), 10000, 10000},
        {"to the right, near", ZPX_VECTOR(5, 0, 0), 0, 10000},
        {"to the left, half way", ZPX_VECTOR(-60, 0, 0), 5000, 0},
        {"behind, at the far distance", ZPX_VECTOR(0, 0, 110), 0, 0},
        {"diagonal right, near", ZPX_VECTOR(3, 0, -3), 10000 * (1 - 0.70710678f), 10000},
    };
    ZPX_LISTENER* listener = m_Device->Get_Listener();
    listener->Position = ZPX_VECTOR(0, 0, 0);
    listener->Front = ZPX_VECTOR(0, 0, -1, 1);
    listener->Up = ZPX_VECTOR(0, 1, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZPX_VOICE* voice = Voice(pcm, 1, 44100, 1.0f, 0.0f, ZPX_VOICE_3D);
        voice->Get_Params()->Near = 10.0f;
        voice->Get_Params()->Far = 110.0f;
        auto* node = Make<ZPX_SOUND_NODE>(zpx_id::SONO);
        node->Set_Voice(voice);
        node->Get_Local_Matrix()->Set_Translation(c.position);
        ASSERT_EQ(voice->Play(), 0);
        // The node has no parent, so its local translation is its place in the world. Update_Sound
        // passes that place on to the voice and has to come before the Render whose gains are
        // checked.
        ASSERT_EQ(node->Update_Sound(m_Device), 0);
        m_Device->Clear_Capture();
        ASSERT_EQ(m_Device->Render(10), 0);
        int frames = 0;
        std::vector<int16_t> got = Capture(&frames);
        // Samples 10 and 11 are the left and right of frame 5, in the middle of the block.
        EXPECT_NEAR(got[10], c.left, 1.0f);
        EXPECT_NEAR(got[11], c.right, 1.0f);
        // Node and voice each hold a reference, and both must go before the next case, or this
        // voice would still sound in its mix.
        node->Release();
        voice->Release();
    }
}

TEST_F(Sound, CallerFedVoicePlaysWhatItIsGivenAndWaitsWhenDry)
{
    auto* wave = Make<ZPX_WAVE>(zpx_id::WAVE);
    ZPX_WAVE_FORMAT format = {ZPX_WAVE_PCM, 44100, 16, 1};
    ASSERT_EQ(wave->Set_Data(&format, nullptr, 0), 0); // only the ring's format
    auto* voice = Make<ZPX_VOICE>(zpx_id::VOIC);
    voice->Set_Source(wave);
    wave->Release();
    ASSERT_EQ(voice->Set_Device(m_Device), 0);
    const uint32_t ring = voice->Get_Buffer_Size();
    ASSERT_EQ(ring, 44100u * 2);
    // Write 100 frames across the ring's end.
    void* a1 = nullptr;
    void* a2 = nullptr;
    uint32_t s1 = 0, s2 = 0;
    // Offsets and sizes are in bytes. A range that passes the end of the ring comes back as two
    // parts: 40 bytes up to the end, then 160 from the start. Only the split is checked here; the
    // samples are written through the later lock at offset 0.
    ASSERT_EQ(voice->Lock_Buffer(ring - 40, 200, &a1, &s1, &a2, &s2), 0);
    EXPECT_EQ(s1, 40u);
    EXPECT_EQ(s2, 160u);
    // A range longer than the ring itself cannot be split in two and is refused.
    EXPECT_EQ(voice->Lock_Buffer(0, ring + 2, &a1, &s1, &a2, &s2), ZPX_ERROR_FAILED);
    ASSERT_EQ(voice->Lock_Buffer(0, 200, &a1, &s1, &a2, &s2), 0);
    auto* samples = static_cast<int16_t*>(a1);
    for (int i = 0; i < 100; ++i)
        samples[i] = static_cast<int16_t>(i * 100);
    // The size tells the voice how much was written: 200 bytes are 100 mono frames. The Render of
    // 150 frames therefore plays all of them and then runs dry.
    ASSERT_EQ(voice->Unlock_Buffer(200), 0);
    ASSERT_EQ(voice->Play(), 0);
    ASSERT_EQ(m_Device->Render(150), 0);
    int frames = 0;
    std::vector<int16_t> got = Capture(&frames);
    // The format has the output rate, so output frame i is sample i, with the value i * 100, on
    // both sides.
    EXPECT_EQ(got[2 * 42], 4200);
    EXPECT_EQ(got[2 * 99 + 1], 9900);
    EXPECT_EQ(got[2 * 120], 0); // dry: silence, the voice still plays
    EXPECT_NE(voice->Get_Params()->Flags & ZPX_VOICE_PLAYING, 0u);
    voice->Release();
}

TEST_F(Sound, VoicesDetachCleanlyAndWithoutDeviceCannotPlay)
{
    auto* voice = Make<ZPX_VOICE>(zpx_id::VOIC);
    EXPECT_EQ(voice->Play(), ZPX_ERROR_NO_DEVICE);
    EXPECT_EQ(voice->Commit(nullptr), ZPX_ERROR_NO_DEVICE);
    // Stopping needs no device and is not an error on a voice that never played, unlike Play and
    // Commit.
    EXPECT_EQ(voice->Stop(), 0);
    // A console waveform cannot be played.
    auto* wave = Make<ZPX_WAVE>(zpx_id::WAVE);
    ZPX_WAVE_FORMAT console = {ZPX_WAVE_CONSOLE_SAMPLE, 44100, 4, 1};
    ASSERT_EQ(wave->Set_Data(&console, "abcd", 4), 0);
    voice->Set_Source(wave);
    wave->Release();
    ASSERT_EQ(voice->Set_Device(m_Device), 0);
    // One reference is the fixture's and the other the voice's. A waveform that cannot be played
    // does not prevent the attaching; it is Play that refuses it.
    EXPECT_EQ(Count(m_Device), 2);
    EXPECT_EQ(voice->Play(), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(voice->Set_Device(nullptr), 0);
    // Detaching gives the voice's reference back, leaving only the fixture's.
    EXPECT_EQ(Count(m_Device), 1);
    // A device that is not open takes voices with output deferred.
    auto* closed = Make<ZPX_SND>(zpx_id::SND_);
    EXPECT_EQ(voice->Set_Device(closed), ZPX_VOICE_DEFERRED);
    closed->Release();
    voice->Release(); // the voice held the closed device; both go
}

TEST_F(Sound, RecordDriverFollowsTheClockAtEndBatch)
{
    m_Device->Clear_Capture();
    ASSERT_EQ(m_Device->Open(nullptr), 0); // restarts the clock count
    ASSERT_EQ(m_Device->Begin_Batch(), 0);
    ASSERT_EQ(m_Device->End_Batch(), 0);
    // Starts at -1 so that a call that did not write the count would fail the check below. How
    // much was rendered depends on the time really passed since Open, so only limits can be
    // tested: from nothing to one second.
    int frames = -1;
    m_Device->Get_Capture(&frames);
    EXPECT_GE(frames, 0);
    EXPECT_LE(frames, ZPX_SOUND_OUTPUT_RATE);
    EXPECT_EQ(m_Device->Set_Factor(10.0f), 0);
    EXPECT_EQ(m_Device->Get_Factor(), 10.0f);
    // Zero is outside the range the device accepts for this value, and the call is refused.
    EXPECT_EQ(m_Device->Set_Factor(0.0f), ZPX_ERROR_FAILED);
}
