// The sound export on scenes made in code: every input form to each target (decoded by the tests' own
// decoders), sharing between voices, merging, extraction, failures that keep the old waveform, cancel, and the
// settings page. Each test works in a temporary working folder, where the stream files go.
#include "sound/SoundExport.h"

#include "SoundTestSupport.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/temp_folder.h"
#include "sound/SoundExportPage.h"
#include "sound/VagEncoder.h"
#include "zpx/scene.h"
#include "zpx/sound.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace
{
using namespace tools_test;
using namespace sound_test;
namespace fs = std::filesystem;

// The test runs inside a temporary folder, which is also the data root the kernel saves into.
struct WORKING_FOLDER
{
    // Old is declared before Folder and filled before the constructor changes folder, so it holds
    // the folder the test started in.
    fs::path Old = fs::current_path();
    test::TempFolder Folder;
    WORKING_FOLDER() { fs::current_path(Folder.Path()); }
    // The body of a destructor runs before the members are destroyed, so the process has left the
    // temporary folder by the time Folder goes away.
    ~WORKING_FOLDER() { fs::current_path(Old); }
};

// Plain PCM of one or two channels: 16-bit little-endian, or 8-bit unsigned (the high byte plus 128).
std::vector<uint8_t> Pcm_Bytes(int bits, const std::vector<int16_t>& left, const std::vector<int16_t>* right)
{
    // Stereo is interleaved sample by sample: L0 R0 L1 R1. The length comes from left alone, so
    // right must hold at least as many samples.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < left.size(); ++i)
        for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
        {
            const int16_t s = c == 0 ? left[i] : (*right)[i];
            // The shift rounds towards minus infinity and gives -128..127, which the offset moves
            // to 0..255. A sample of 1000 becomes 3 + 128 = 131, and -1 becomes -1 + 128 = 127.
            if (bits == 8)
                bytes.push_back(uint8_t((s >> 8) + 128));
            else
            {
                // Low byte first. The cast to unsigned makes the split plain for negative samples:
                // -2 is 0xFFFE and is stored as FE, FF.
                bytes.push_back(uint8_t(uint16_t(s) & 0xFF));
                bytes.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
    return bytes;
}

// What 8-bit storage keeps of a sample.
std::vector<int16_t> As_Stored(int bits, const std::vector<int16_t>& samples)
{
    // 16-bit storage loses nothing, so the samples come back as they are.
    if (bits == 16)
        return samples;
    std::vector<int16_t> out;
    for (int16_t s : samples)
        out.push_back(int16_t((s >> 8) * 256));
    return out;
}

// The caller owns a reference to the result and must release it, even after giving the waveform to
// a voice. A null name leaves the waveform unnamed, which several tests need.
ZPX_WAVE* Make_Wave(const char* name, const ZPX_WAVE_FORMAT& format, const std::vector<uint8_t>& bytes)
{
    auto* wave = Create<ZPX_WAVE>(zpx_id::WAVE);
    if (name != nullptr)
        wave->Set_Name(name);
    // bytes may be empty, as in the tests of empty waveforms; a size of 0 has to be accepted as
    // well.
    EXPECT_EQ(wave->Set_Data(&format, bytes.data(), uint32_t(bytes.size())), 0);
    return wave;
}

// A held voice named name (null: none) playing wave (may be null), a stream when asked.
ZPX_VOICE* Make_Voice(const char* name, ZPX_WAVE* wave, bool stream)
{
    auto* voice = Create<ZPX_VOICE>(zpx_id::VOIC);
    if (name != nullptr)
        voice->Set_Name(name);
    if (stream)
        voice->Get_Params()->Flags |= ZPX_VOICE_STREAM;
    // A null wave must also be accepted here: that is how the tests make voices that have a name
    // but no source.
    EXPECT_EQ(voice->Set_Source(wave), 0);
    return voice;
}

// A held scene with one sound node per voice; every second one lies in a sector, so both walks are used.
ZPX_SCENE* Scene_With(const std::vector<ZPX_VOICE*>& voices)
{
    auto* scene = static_cast<ZPX_SCENE*>(Make_Node(zpx_id::SCEN, "scene"));
    // Only the scene gets a reference of its own, which the test drops with Release. The sector
    // and the sound nodes are handed to their parents by Add_Child and are not released by the
    // tests.
    scene->Add_Ref();
    ZPX_NODE* sector = Make_Node(zpx_id::SECT, "sector");
    Add_Child(scene, sector);
    for (size_t i = 0; i < voices.size(); ++i)
    {
        // Nodes are numbered from 0, so their names differ even when the same voice is listed
        // twice.
        auto* node = static_cast<ZPX_SOUND_NODE*>(Make_Node(zpx_id::SONO, ("sound" + std::to_string(i)).c_str()));
        EXPECT_EQ(node->Set_Voice(voices[i]), 0);
        // Even indexes go directly under the scene and odd ones into the sector. A test with a
        // single voice therefore uses only the scene's own children.
        Add_Child(i % 2 == 0 ? static_cast<ZPX_NODE*>(scene) : sector, node);
    }
    return scene;
}

// Everything is off by default, so a test names just the switches it needs. A null Path leaves the
// folder field of the processor untouched.
struct SETTINGS
{
    bool Dreamcast = false, Adpcm = false, Downsample = false, Vag = false, Merge = false, Extract = false;
    const char* Path = nullptr;
};

// Runs a sound export on the scene with the settings; the result of Process.
ZPX_SCENE* Run_Export(ZPX_SCENE* scene, const SETTINGS& settings, PROGRESS_LOG* log, int* stop_code = nullptr)
{
    auto* processor = Create<SOUND_EXPORT>(zpx_tools_id::SNDE);
    processor->Set_Log(log);
    // All six switches are written, the ones that are off too, so the outcome does not depend on
    // the defaults of a new processor.
    const std::pair<ZPX_ID, bool> flags[] = {
        {zpx_tools_field::Sound_Dreamcast, settings.Dreamcast},
        {zpx_tools_field::Sound_Dreamcast_Adpcm, settings.Adpcm},
        {zpx_tools_field::Sound_Dreamcast_Downsample, settings.Downsample},
        {zpx_tools_field::Sound_Vag, settings.Vag},
        {zpx_tools_field::Sound_Merge, settings.Merge},
        {zpx_tools_field::Sound_Extract, settings.Extract},
    };
    for (auto [field, on] : flags)
    {
        // Switch fields are passed by address as 32-bit integers, so the bool is widened first;
        // the address of the bool itself would have the wrong size.
        int32_t value = on ? 1 : 0;
        EXPECT_EQ(processor->Set_Field_Value(field, &value), 0);
    }
    if (settings.Path != nullptr)
    {
        // A text field takes the address of the character pointer, not the pointer itself, hence
        // the local copy.
        const char* path = settings.Path;
        EXPECT_EQ(processor->Set_Field_Value(zpx_tools_field::Sound_Folder, &path), 0);
    }
    // The scene is changed in place: the tests expect the same pointer back when the job runs
    // through, even if single sounds fail, and null when it was cancelled.
    ZPX_SCENE* result = processor->Process(scene);
    if (stop_code != nullptr)
        *stop_code = processor->Get_Stop_Code();
    // The stop code has to be read before this, since the processor may be gone afterwards.
    processor->Release();
    return result;
}

// A log without a window gives an empty text, so a search for an expected line then fails in the
// test instead of crashing.
std::string Log_Text(PROGRESS_LOG* log)
{
    return log->Get_Window() != nullptr ? log->Get_Window()->Get_Text() : std::string();
}

// A file that is missing or cannot be opened gives an empty vector, which the size checks of the
// callers then report.
std::vector<uint8_t> Read_File(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The tests write a record as code, rate, bits, channels. The codes they use are 1 for plain PCM,
// 4 and 5 for a Dreamcast sample and stream, 6 and 7 for a PlayStation 2 sample and stream.
bool Same_Record(const ZPX_WAVE_FORMAT* format, const ZPX_WAVE_FORMAT& expected)
{
    return format->Code == expected.Code && format->Rate == expected.Rate && format->Bits == expected.Bits &&
           format->Channels == expected.Channels;
}

// ---------------------------------------------------------------------------------------------------------
// Every input form to every target

struct FORM
{
    int Bits;
    int Channels;
    int32_t Rate;
    bool Stream;
};

// Used for SCOPED_TRACE, so that a failure inside the loops says which form it belongs to, such as
// "16-bit stereo 44100 Hz".
std::string Form_Name(const FORM& form)
{
    return std::to_string(form.Bits) + "-bit " + (form.Channels == 2 ? "stereo " : "mono ") +
           std::to_string(form.Rate) + " Hz" + (form.Stream ? " stream" : "");
}

// The four layouts of bits and channels appear once as a sample and once as a stream, with a
// different rate each time.
const FORM kForms[] = {
    {8, 1, 11025, false}, {8, 2, 22050, false}, {16, 1, 22050, false}, {16, 2, 44100, false},
    {8, 1, 22050, true},  {8, 2, 11025, true},  {16, 1, 44100, true},  {16, 2, 22050, true},
};

// Runs the eight forms with ADPCM off and on, sixteen exports in all. The switch matters for
// samples only: a stream is expected as 4-bit data of code 5 either way.
TEST(SoundExportTest, EveryInputFormBecomesADreamcastSampleOrStreamThatDecodesAboveItsFloor)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    for (bool adpcm : {false, true})
        for (const FORM& form : kForms)
        {
            SCOPED_TRACE(Form_Name(form) + (adpcm ? " ADPCM" : " PCM"));
            // Lengths that need no fitting, so the samples can be compared one for one.
            const size_t count = form.Stream ? 131072 : 22016;
            // The two channels carry different signals, so swapped, mixed or repeated channels
            // show up in the comparison.
            const std::vector<int16_t> left = Make_Signal(SIGNAL::Sine, count, form.Rate);
            const std::vector<int16_t> right = Make_Signal(SIGNAL::TwoTones, count, form.Rate);
            // The name leaves out the rate and the stream flag, so later exports may write over an
            // earlier stream file. The checks read the file right after its own export. The
            // four-character extension is relied on below.
            const std::string name = "snd" + std::to_string(form.Bits) + std::to_string(form.Channels) + ".wav";
            ZPX_WAVE* wave = Make_Wave(name.c_str(), {1, form.Rate, form.Bits, form.Channels},
                                       Pcm_Bytes(form.Bits, left, form.Channels == 2 ? &right : nullptr));
            ZPX_VOICE* voice = Make_Voice(name.c_str(), wave, form.Stream);
            ZPX_SCENE* scene = Scene_With({voice});
            SETTINGS settings;
            settings.Dreamcast = true;
            settings.Adpcm = adpcm;
            // An ASSERT leaves the whole test at once, and the later checks would make no sense on
            // a scene that was not processed.
            ASSERT_EQ(Run_Export(scene, settings, log), scene);
            ZPX_WAVE* result = voice->Get_Source();
            ASSERT_NE(result, nullptr);
            // The test still holds wave, so its address cannot have been reused for the new
            // waveform and different pointers do mean different objects.
            ASSERT_NE(result, wave);
            EXPECT_STREQ(result->Get_Name(), name.c_str());

            // The references: what the target keeps of each channel.
            std::vector<std::vector<int16_t>> expected;
            const std::vector<int16_t> stored_left = As_Stored(form.Bits, left),
                                       stored_right = As_Stored(form.Bits, right);
            // The expected channels depend on the form. Streams keep their channels apart; a
            // sample always ends up mono. From 8-bit stereo the sample is expected to hold the
            // left channel alone, from 16-bit stereo the average of both.
            if (form.Stream || form.Channels == 1 || form.Bits == 8)
            {
                expected.push_back(stored_left);
                if (form.Stream && form.Channels == 2)
                    expected.push_back(stored_right);
            }
            else
            {
                std::vector<int16_t> mixed(count);
                // The sum is formed in 32 bits because two loud samples exceed 16: 30000 + 20000 =
                // 50000, halved to 25000. The division rounds towards zero, so -3 becomes -1 where
                // a shift would give -2; the exact comparison of the PCM case depends on this.
                for (size_t i = 0; i < count; ++i)
                    mixed[i] = int16_t((int32_t(left[i]) + int32_t(right[i])) / 2);
                expected.push_back(mixed);
            }

            if (form.Stream)
            {
                const int channels = form.Channels;
                EXPECT_TRUE(Same_Record(result->Get_Format(), {5, form.Rate, 4, channels}));
                // The waveform names the stream file; the file holds the blocks of each channel in turn.
                const std::string file = name.substr(0, name.size() - 4) + ".dcs";
                // The data is read as a zero-terminated string next, so it must first be shown to
                // have room for the name and its closing zero.
                ASSERT_GE(result->Get_Size(), file.size() + 1);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->Get_Data())), file);
                // "snd162.dcs" with its zero takes 11 bytes, so a stereo waveform has to carry at
                // least one byte more to divide evenly between two channels.
                EXPECT_EQ(result->Get_Size() % uint32_t(channels), 0u);
                std::vector<uint8_t> bytes = Read_File(file);
                // Two samples fit in a byte: 131072 samples give 65536 bytes for mono and 131072
                // for stereo.
                ASSERT_EQ(bytes.size(), count * size_t(channels) / 2);
                for (int c = 0; c < channels; ++c)
                {
                    std::vector<uint8_t> joined;
                    // A block holds 32768 samples in 16384 bytes, so each channel has four. Block
                    // p of channel c is at p * channels + c: for stereo, block 2 of channel 1 is
                    // the sixth in the file and starts at 5 * 16384 = 81920.
                    for (size_t p = 0; p < count / 32768; ++p)
                        joined.insert(joined.end(), bytes.begin() + std::ptrdiff_t((p * channels + c) * 16384),
                                      bytes.begin() + std::ptrdiff_t((p * channels + c + 1) * 16384));
                    // The channel is put together first and decoded in one call, as an unbroken
                    // run across its four blocks.
                    std::vector<int16_t> decoded = Decode_Dreamcast(joined.data(), count);
                    // The last eight samples stay out of the ratio, so 131064 are compared. The
                    // floor is a little lower than the one for samples below.
                    EXPECT_GT(Snr(expected[size_t(c)].data(), decoded.data(), count - 8), 24) << "channel " << c;
                }
            }
            else if (adpcm)
            {
                // ADPCM and PCM samples share code 4; the 4 or 16 in the bits field tells them
                // apart.
                EXPECT_TRUE(Same_Record(result->Get_Format(), {4, form.Rate, 4, 1}));
                ASSERT_EQ(result->Get_Size(), count / 2);
                // There is only one channel to decode here, whatever the input had: 22016 samples
                // from 11008 bytes.
                std::vector<int16_t> decoded = Decode_Dreamcast(result->Get_Data(), count);
                EXPECT_GT(Snr(expected[0].data(), decoded.data(), count), 26);
            }
            else
            {
                EXPECT_TRUE(Same_Record(result->Get_Format(), {4, form.Rate, 16, 1}));
                ASSERT_EQ(result->Get_Size(), count * 2);
                std::vector<int16_t> decoded(count);
                std::memcpy(decoded.data(), result->Get_Data(), count * 2);
                // PCM output loses nothing beyond the storage and mixing already in the reference,
                // so the samples must match exactly instead of passing a noise floor.
                EXPECT_EQ(decoded, expected[0]);
            }
            // These releases match the references taken by Scene_With, Make_Voice and Make_Wave.
            // The result was only borrowed from the voice and is not released.
            scene->Release();
            voice->Release();
            wave->Release();
        }
    log->Release();
}

// The expected layout is worked out from the sample count alone and compared with the data. Twelve
// stream cases and four sample cases run, and the two kinds are checked in separate branches.
TEST(SoundExportTest, EveryInputFormBecomesAPlayStation2SampleOrStreamWithItsFlagsAndPadding)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    // 5000 is not a multiple of 28, so its last block is only partly filled. 86015 and 86016 lie
    // on both sides of the length from which a stream takes the long layout.
    for (const FORM& form : kForms)
        for (size_t count : {size_t(5000), size_t(86015), size_t(86016)})
        {
            // The long layout exists for streams only, so samples are tested with the one short
            // length.
            if (!form.Stream && count != 5000)
                continue;
            SCOPED_TRACE(Form_Name(form) + " of " + std::to_string(count));
            const std::vector<int16_t> left = Make_Signal(SIGNAL::Sine, count, form.Rate);
            const std::vector<int16_t> right = Make_Signal(SIGNAL::TwoTones, count, form.Rate);
            // Stream waveforms are saved under their name: a scene file here, read back through the kernel.
            const std::string name = "ps" + std::to_string(form.Bits) + std::to_string(form.Channels) + ".vag";
            ZPX_WAVE* wave = Make_Wave(name.c_str(), {1, form.Rate, form.Bits, form.Channels},
                                       Pcm_Bytes(form.Bits, left, form.Channels == 2 ? &right : nullptr));
            ZPX_VOICE* voice = Make_Voice(name.c_str(), wave, form.Stream);
            ZPX_SCENE* scene = Scene_With({voice});
            SETTINGS settings;
            settings.Vag = true;
            ASSERT_EQ(Run_Export(scene, settings, log), scene);
            // Both references are built even for mono; the loops over channels then use only the
            // first.
            const std::vector<int16_t> expected[2] = {As_Stored(form.Bits, left), As_Stored(form.Bits, right)};
            const int channels = form.Channels;

            ZPX_WAVE* result = voice->Get_Source();
            if (!form.Stream)
            {
                ASSERT_NE(result, nullptr);
                EXPECT_STREQ(result->Get_Name(), name.c_str());
                EXPECT_TRUE(Same_Record(result->Get_Format(), {6, form.Rate, 4, channels}));
                // A block packs 28 samples into 16 bytes, and one more block stands before and one
                // after the data. For 5000 samples: 5027 / 28 = 179 blocks, 179 * 16 = 2864, plus
                // 32 gives 2896 bytes per channel.
                const size_t e = 16 * ((count + 27) / 28) + 32;
                ASSERT_EQ(result->Get_Size(), e * size_t(channels));
                for (int c = 0; c < channels; ++c)
                {
                    // The channels of a sample follow one another whole: with 5000 samples channel
                    // 1 starts at byte 2896.
                    const uint8_t* data = result->Get_Data() + e * size_t(c);
                    // The second byte of a block holds its flags. With 181 blocks the last data
                    // block is number 179, at byte 2864, and the closing one is number 180, at
                    // byte 2880.
                    EXPECT_EQ(data[e - 32 + 1], 1) << "the last data block is marked";
                    EXPECT_EQ(data[e - 16 + 1], 7) << "closing block";
                    // The decoder also returns the 28 samples of the leading block, so the sound
                    // itself begins at decoded[28].
                    std::vector<int16_t> decoded = Decode_Vag(data, e);
                    // The two tones of channel 1 reach 2500 Hz, close to half the lowest rate.
                    EXPECT_GT(Snr(expected[c].data(), decoded.data() + 28, count), c == 0 ? 30 : 24) << "channel " << c;
                }
            }
            else
            {
                EXPECT_EQ(result, nullptr) << "a stream voice is left without a source";
                // The stream is looked up by the waveform's name. This works because the data root
                // is the temporary folder the test has moved into.
                ZPX_REFERENCE* saved = Kernel()->Load_Object(name.c_str(), 0);
                ASSERT_NE(saved, nullptr);
                // The loaded object is held explicitly for the checks; the Release at the end of
                // this branch gives the reference back.
                saved->Add_Ref();
                // The kind has to be confirmed before the static_cast, which checks nothing
                // itself.
                ASSERT_TRUE(saved->Is_Kind_Of(zpx_id::WAVE));
                auto* stream = static_cast<ZPX_WAVE*>(saved);
                const bool long_stream = count >= 86016;
                // A long stream is brought to 122880 samples, while a shorter one keeps its
                // length.
                const size_t samples = long_stream ? 122880 : count;
                // The rate grows with the sample count, so the playing time stays the same. For
                // 86016 samples the factor is 10 / 7, which takes 22050 Hz to about 31500. The
                // expression works in float and cuts off the fraction, so a change to double could
                // shift the expected value by one.
                const int32_t rate = long_stream ? int32_t(float(form.Rate) * (122880.0f / float(count))) : form.Rate;
                EXPECT_TRUE(Same_Record(stream->Get_Format(), {7, rate, 4, channels}));
                // For the long stream 122907 / 28 = 4389 blocks, so e = 4389 * 16 + 32 = 70256
                // bytes.
                const size_t e = 16 * ((samples + 27) / 28) + 32;
                const size_t unit = long_stream ? 16384 : 1024;
                // Rounds up to whole units. 5000 samples: 2896 bytes become 3 * 1024 = 3072. The
                // long stream: 70256 bytes become 5 * 16384 = 81920 per channel.
                const size_t padded = (e + unit - 1) / unit * unit;
                ASSERT_EQ(stream->Get_Size(), padded * size_t(channels));
                for (int c = 0; c < channels; ++c)
                {
                    // Gather the channel back from its chunks (long stereo) or its half.
                    std::vector<uint8_t> data;
                    const uint8_t* bytes = stream->Get_Data();
                    // Long stereo alternates units of 16384 bytes: chunk k of channel c is unit 2
                    // * k + c, so chunk 2 of channel 1 is unit 5. The other cases, long mono among
                    // them, have each channel in one piece.
                    if (long_stream && channels == 2)
                        for (size_t k = 0; k < padded / unit; ++k)
                            data.insert(data.end(), bytes + (2 * k + size_t(c)) * unit,
                                        bytes + (2 * k + size_t(c) + 1) * unit);
                    else
                        data.assign(bytes + padded * size_t(c), bytes + padded * size_t(c + 1));
                    // From the closing block to the end of the last unit there must be zeros: 176
                    // bytes for 5000 samples.
                    for (size_t i = e; i < padded; ++i)
                        ASSERT_EQ(data[i], 0) << "padding byte " << i;
                    // Counts the blocks without the padding, since the closing flags sit at the
                    // end of the sound and not at the end of the unit.
                    const size_t n = e / 16;
                    // Block 1 is the first with sound in it. In a short stream it carries the
                    // starting flag 6; in a long one block 0 already has it, so block 1 is an
                    // inner block with 2.
                    EXPECT_EQ(data[1 * 16 + 1], long_stream ? 2 : 6);
                    EXPECT_EQ(data[(n - 2) * 16 + 1], 3);
                    EXPECT_EQ(data[(n - 1) * 16 + 1], 7);
                    if (long_stream)
                    {
                        EXPECT_EQ(data[1], 6);
                        // A unit of 16384 bytes is 1024 blocks. Block 1023 closes the first unit
                        // with 3 and block 1024 opens the next with 6, so each unit is marked like
                        // a run of its own.
                        EXPECT_EQ(data[1023 * 16 + 1], 3);
                        EXPECT_EQ(data[1024 * 16 + 1], 6);
                    }
                    // The long stream was resampled to 122880 samples, so its samples no longer
                    // line up with the input and only its layout is checked.
                    if (!long_stream)
                    {
                        std::vector<int16_t> decoded = Decode_Vag(data.data(), e);
                        EXPECT_GT(Snr(expected[c].data(), decoded.data() + 28, count), c == 0 ? 30 : 24)
                            << "channel " << c;
                    }
                }
                saved->Release();
            }
            scene->Release();
            voice->Release();
            wave->Release();
        }
    log->Release();
}

// A progress log that keeps every second status line it is given.
class COUNTING_LOG final : public PROGRESS_LOG
{
public:
    // The attribute lets the compiler check the arguments. The positions are 2 and 3 because the
    // implicit object pointer counts as the first argument.
    __attribute__((format(printf, 2, 3))) void Printf(const char* format, ...) override
    {
        char text[80];
        va_list args;
        va_start(args, format);
        // A text longer than 79 characters is cut, and the buffer is always terminated. Nothing is
        // passed on to the base class, so this log shows nothing.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        Lines.emplace_back(text);
    }
    // One entry per call, in the order of the calls.
    std::vector<std::string> Lines;
};

TEST(SoundExportTest, PlayStation2ConversionSaysConvertToAdpcmOncePerChannel)
{
    WORKING_FOLDER folder;
    for (int channels : {1, 2})
    {
        auto* log = new COUNTING_LOG();
        // The log was made with plain new, so the test takes its own reference here and drops it
        // at the end of the pass.
        log->Add_Ref();
        const std::vector<int16_t> left = Make_Signal(SIGNAL::Sine, 600, 22050);
        // Stereo uses the same signal twice; only the number of lines counts here, not the sound.
        ZPX_WAVE* wave =
            Make_Wave("adpcm.wav", {1, 22050, 16, channels}, Pcm_Bytes(16, left, channels == 2 ? &left : nullptr));
        ZPX_VOICE* voice = Make_Voice("adpcm.wav", wave, false);
        ZPX_SCENE* scene = Scene_With({voice});
        SETTINGS settings;
        settings.Vag = true;
        ASSERT_EQ(Run_Export(scene, settings, log), scene);
        // Whole lines are compared, so a change in the wording, even of the dots, gives a count of
        // 0.
        EXPECT_EQ(std::count(log->Lines.begin(), log->Lines.end(), "Convert to adpcm..."), channels);
        scene->Release();
        voice->Release();
        wave->Release();
        log->Release();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Voices of one sound

TEST(SoundExportTest, VoicesOfOneSoundShareTheResultOnlyWhenItSucceededAndTheirRecordsMatch)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    // The same 1024 samples go into nearly all the waveforms, so sharing can be seen to follow
    // names, records, lengths and objects, not equal content.
    const std::vector<uint8_t> bytes = Pcm_Bytes(16, Make_Signal(SIGNAL::Sine, 1024), nullptr);
    ZPX_WAVE* a = Make_Wave("a.wav", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* a_other_rate = Make_Wave("a.wav", {1, 11025, 16, 1}, bytes);
    ZPX_WAVE* a_same_rate = Make_Wave("a.wav", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* shared = Make_Wave(nullptr, {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* broken = Make_Wave("b.wav", {2, 22050, 16, 1}, bytes); // not plain PCM
    ZPX_WAVE* b_good = Make_Wave("b.wav", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* two_names = Make_Wave("c.wav", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* a_other_size =
        Make_Wave("a.wav", {1, 22050, 16, 1}, Pcm_Bytes(16, Make_Signal(SIGNAL::Sine, 512), nullptr));
    // The order matters: the checks below use these indexes. Some entries share a name but not the
    // waveform object, others share the object but not the name.
    ZPX_VOICE* voices[] = {
        Make_Voice("a.wav", a, false),            // 0: converted
        Make_Voice("a.wav", a_same_rate, false),  // 1: same name, same record: takes 0's result
        Make_Voice("a.wav", a_other_rate, false), // 2: same name, another rate: converted on its own
        Make_Voice(nullptr, shared, false),       // 3: nameless, converted
        Make_Voice(nullptr, shared, false),       // 4: the same waveform: takes 3's result
        Make_Voice("b.wav", broken, false),       // 5: fails
        Make_Voice("b.wav", b_good, false),       // 6: same name, but 5 failed: converted on its own
        Make_Voice("c.wav", two_names, false),    // 7: converted
        Make_Voice("d.wav", two_names, false),    // 8: named otherwise: converted on its own, not given 7's
        Make_Voice(nullptr, broken, false),       // 9: 5's waveform, whose conversion failed: not tried again
        Make_Voice("a.wav", a_other_size, false), // 10: same name and record, another length: on its own
    };
    std::vector<ZPX_VOICE*> list(std::begin(voices), std::end(voices));
    list.push_back(voices[0]); // one voice reached twice is converted once
    ZPX_SCENE* scene = Scene_With(list);
    SETTINGS settings;
    settings.Dreamcast = true;
    ASSERT_EQ(Run_Export(scene, settings, log), scene);
    // These pointers are borrowed from the voices, which the test holds until after the last
    // check.
    ZPX_WAVE* results[11];
    for (int i = 0; i < 11; ++i)
        results[i] = voices[i]->Get_Source();
    EXPECT_NE(results[10], results[0]);
    EXPECT_EQ(results[10]->Get_Format()->Code, 4);
    // 512 samples of 16 bits are 1024 bytes; taking over the result of voice 0 would have given
    // 2048.
    EXPECT_EQ(results[10]->Get_Size(), 512u * 2) << "the other length was converted from its own samples";
    EXPECT_EQ(results[1], results[0]);
    EXPECT_NE(results[2], results[0]);
    EXPECT_EQ(results[2]->Get_Format()->Rate, 11025);
    EXPECT_EQ(results[0]->Get_Format()->Code, 4);
    EXPECT_EQ(results[4], results[3]);
    EXPECT_EQ(results[3]->Get_Format()->Code, 4);
    EXPECT_EQ(results[5], broken) << "a failed conversion keeps the waveform";
    EXPECT_EQ(results[9], broken);
    EXPECT_EQ(results[6]->Get_Format()->Code, 4);
    EXPECT_NE(results[8], results[7]);
    EXPECT_EQ(results[8]->Get_Format()->Code, 4);
    // Voices 7 and 8 are converted separately but from the same samples, so the sizes agree while
    // the objects differ.
    EXPECT_EQ(results[8]->Get_Size(), results[7]->Get_Size());
    const std::string text = Log_Text(log);
    EXPECT_NE(text.find("Can't convert : b.wav"), std::string::npos) << text;
    size_t lines = 0;
    // Counts the failure lines. Two voices use the broken waveform, yet one line is expected,
    // which shows that the second did not start another attempt.
    for (size_t at = text.find("Can't convert"); at != std::string::npos; at = text.find("Can't convert", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
    scene->Release();
    // Releases the array and not list: voice 0 stands twice in list but was created once, and a
    // second release would be one too many.
    for (ZPX_VOICE* voice : voices)
        voice->Release();
    for (ZPX_WAVE* wave : {a, a_other_rate, a_same_rate, shared, broken, b_good, two_names, a_other_size})
        wave->Release();
    log->Release();
}

TEST(SoundExportTest, AVoiceWithoutSourceIsConvertedFromTheFileItsNameGives)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    ZPX_WAVE* file = Make_Wave("step.wav", {1, 22050, 16, 1}, Pcm_Bytes(16, Make_Signal(SIGNAL::Sine, 256), nullptr));
    // Saves the waveform where the export will look for it: the voice below has only the name
    // "step.wav" to go by.
    ASSERT_EQ(Kernel()->Save_Object(file, "step.wav"), 0);
    ZPX_VOICE* voice = Make_Voice("step.wav", nullptr, false);
    ZPX_VOICE* missing = Make_Voice("missing.wav", nullptr, false);
    ZPX_VOICE* nameless = Make_Voice(nullptr, nullptr, false);
    ZPX_SCENE* scene = Scene_With({voice, missing, nameless});
    SETTINGS settings;
    settings.Vag = true;
    // Two of the three voices cannot be converted, and still the export returns the scene: a
    // failed sound does not stop the job.
    ASSERT_EQ(Run_Export(scene, settings, log), scene);
    ASSERT_NE(voice->Get_Source(), nullptr);
    EXPECT_TRUE(Same_Record(voice->Get_Source()->Get_Format(), {6, 22050, 4, 1}));
    // 256 samples need 283 / 28 = 10 blocks, and the leading and closing blocks add 32 bytes: 192
    // in all.
    EXPECT_EQ(voice->Get_Source()->Get_Size(), 16u * 10 + 32);
    EXPECT_EQ(missing->Get_Source(), nullptr);
    const std::string text = Log_Text(log);
    EXPECT_NE(text.find("Can't convert : missing.wav"), std::string::npos) << text;
    // Without a voice name or a waveform there is nothing to name in the message, so the general
    // line is expected, with its space at the end.
    EXPECT_NE(text.find("Can't convert a waveform. "), std::string::npos) << text;
    scene->Release();
    // The casts to the common base give the list a single type, which a braced list in a range-for
    // needs.
    for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(voice), static_cast<ZPX_REFERENCE*>(missing),
                                  static_cast<ZPX_REFERENCE*>(nameless), static_cast<ZPX_REFERENCE*>(file)})
        object->Release();
    log->Release();
}

TEST(SoundExportTest, ResultsOfOneTargetAreLeftByItAndRefusedByTheOther)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    const std::vector<uint8_t> bytes = Pcm_Bytes(16, Make_Signal(SIGNAL::Sine, 256), nullptr);
    ZPX_WAVE* dreamcast = Make_Wave("dc.wav", {4, 22050, 16, 1}, bytes);
    // The bytes are the same plain samples as above; the record alone makes this a PlayStation 2
    // result.
    ZPX_WAVE* ps2 = Make_Wave("ps.wav", {6, 22050, 4, 1}, bytes);
    ZPX_VOICE* dc_voice = Make_Voice("dc.wav", dreamcast, false);
    ZPX_VOICE* ps2_voice = Make_Voice("ps.wav", ps2, false);
    ZPX_SCENE* scene = Scene_With({dc_voice, ps2_voice});
    SETTINGS settings;
    // With both targets on, either waveform meets the target it already belongs to and the one
    // that has to refuse it. So both get a failure line and both stay in place.
    settings.Dreamcast = true;
    settings.Vag = true;
    ASSERT_EQ(Run_Export(scene, settings, log), scene);
    EXPECT_EQ(dc_voice->Get_Source(), dreamcast);
    EXPECT_EQ(ps2_voice->Get_Source(), ps2);
    const std::string text = Log_Text(log);
    EXPECT_NE(text.find("Can't convert : dc.wav"), std::string::npos) << text;
    EXPECT_NE(text.find("Can't convert : ps.wav"), std::string::npos) << text;
    scene->Release();
    for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(dc_voice), static_cast<ZPX_REFERENCE*>(ps2_voice),
                                  static_cast<ZPX_REFERENCE*>(dreamcast), static_cast<ZPX_REFERENCE*>(ps2)})
        object->Release();
    log->Release();
}

TEST(SoundExportTest, PcmOfAnUnknownLayoutIsRefusedWithALineAndKeepsItsWaveform)
{
    WORKING_FOLDER folder;
    // One value is out of order in each record: 12 bits, a rate of 0, three channels, a negative
    // rate. A refusal can thus be traced to that value.
    const ZPX_WAVE_FORMAT formats[] = {{1, 22050, 12, 1}, {1, 0, 16, 1}, {1, 22050, 16, 3}, {1, -5, 8, 2}};
    // 999 is odd, so the data does not divide into whole 16-bit samples or stereo pairs either.
    const std::vector<uint8_t> bytes(999, 7);
    for (bool ps2 : {false, true})
        for (const ZPX_WAVE_FORMAT& format : formats)
        {
            SCOPED_TRACE(testing::Message() << (ps2 ? "PS2 " : "Dreamcast ") << format.Bits << " bits, "
                                            << format.Channels << " channels, " << format.Rate << " Hz");
            // A new log for each case, so a line from an earlier case cannot satisfy the searches
            // below.
            PROGRESS_LOG* log = Make_Open_Log();
            ZPX_WAVE* wave = Make_Wave("odd.wav", format, bytes);
            ZPX_VOICE* voice = Make_Voice("odd.wav", wave, false);
            ZPX_SCENE* scene = Scene_With({voice});
            SETTINGS settings;
            // Exactly one target is switched on in each pass.
            settings.Dreamcast = !ps2;
            settings.Vag = ps2;
            ASSERT_EQ(Run_Export(scene, settings, log), scene);
            EXPECT_EQ(voice->Get_Source(), wave);
            const std::string text = Log_Text(log);
            EXPECT_NE(text.find("is not a PCM form that can be converted"), std::string::npos) << text;
            EXPECT_NE(text.find("Can't convert : odd.wav"), std::string::npos) << text;
            scene->Release();
            voice->Release();
            wave->Release();
            log->Release();
        }
}

TEST(SoundExportTest, AnEmptyDreamcastStreamBecomesSilenceOfTheShortestStreamLength)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    ZPX_WAVE* wave = Make_Wave("quiet.wav", {1, 22050, 16, 2}, {});
    ZPX_VOICE* voice = Make_Voice("quiet.wav", wave, true);
    ZPX_SCENE* scene = Scene_With({voice});
    SETTINGS settings;
    settings.Dreamcast = true;
    ASSERT_EQ(Run_Export(scene, settings, log), scene);
    ASSERT_NE(voice->Get_Source(), wave);
    EXPECT_TRUE(Same_Record(voice->Get_Source()->Get_Format(), {5, 22050, 4, 2}));
    const std::vector<uint8_t> bytes = Read_File("quiet.dcs");
    // Two channels of 65536 bytes each, that is 131072 samples or four blocks of 16384 bytes per
    // channel.
    ASSERT_EQ(bytes.size(), 131072u);
    // Decodes 32768 samples, which is the first block of the first channel.
    std::vector<int16_t> decoded = Decode_Dreamcast(bytes.data(), 32768);
    // The coded silence may ripple a little around zero, so a small bound is checked instead of
    // exact zeros.
    for (int16_t s : decoded)
        ASSERT_LE(std::abs(s), 16);
    scene->Release();
    voice->Release();
    wave->Release();
    log->Release();
}

TEST(SoundExportTest, AStreamFileThatCannotBeWrittenKeepsTheOldWaveformAndSaysSo)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    // Folders where the stream files would go.
    fs::create_directory("music.dcs");
    // A folder of the same name cannot be opened as a file for writing, which makes the export
    // fail without any change of access rights.
    fs::create_directory("theme.vag");
    const std::vector<uint8_t> bytes = Pcm_Bytes(16, Make_Signal(SIGNAL::Sine, 4000), nullptr);
    ZPX_WAVE* music = Make_Wave("music.wav", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* theme = Make_Wave("theme.vag", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* escape = Make_Wave("../../escape.wav", {1, 22050, 16, 1}, bytes);
    ZPX_VOICE* voices[] = {Make_Voice("music.wav", music, true), Make_Voice("theme.vag", theme, true),
                           Make_Voice("escape", escape, true)};
    // The theme voice is left for a second run, because the two targets write different files and
    // need different switches.
    ZPX_SCENE* scene = Scene_With({voices[0], voices[2]});
    SETTINGS settings;
    settings.Dreamcast = true;
    ASSERT_EQ(Run_Export(scene, settings, log), scene);
    EXPECT_EQ(voices[0]->Get_Source(), music);
    // A name leading out of the folder is reduced to its title: the file stays here.
    ASSERT_NE(voices[2]->Get_Source(), escape);
    EXPECT_TRUE(fs::is_regular_file("escape.dcs"));
    // Looks at the place the name would lead to if it were joined to the folder unchanged.
    EXPECT_FALSE(fs::exists(folder.Folder.Path() + "/../../escape.dcs"));
    scene->Release();

    scene = Scene_With({voices[1]});
    // Resets the switches, so that Dreamcast is off again for the second run.
    settings = SETTINGS();
    settings.Vag = true;
    ASSERT_EQ(Run_Export(scene, settings, log), scene);
    // A stream that was saved would leave the voice without a source; as the write failed, the old
    // one must still be there.
    EXPECT_EQ(voices[1]->Get_Source(), theme);
    // Both runs wrote to the same log, so one reading at the end covers the lines of both.
    const std::string text = Log_Text(log);
    EXPECT_NE(text.find("Error : cannot write music.dcs"), std::string::npos) << text;
    EXPECT_NE(text.find("Can't convert : music.wav"), std::string::npos) << text;
    EXPECT_NE(text.find("Error : cannot write theme.vag"), std::string::npos) << text;
    EXPECT_NE(text.find("Can't convert : theme.vag"), std::string::npos) << text;
    scene->Release();
    for (ZPX_VOICE* voice : voices)
        voice->Release();
    for (ZPX_WAVE* wave : {music, theme, escape})
        wave->Release();
    log->Release();
}

// ---------------------------------------------------------------------------------------------------------
// Merge, extraction, the switches and cancel

TEST(SoundExportTest, MergingSharesOnlyWaveformsOfTheSameRecordAndBytes)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    std::vector<uint8_t> bytes = Pcm_Bytes(16, Make_Signal(SIGNAL::Noise, 500), nullptr);
    std::vector<uint8_t> last_differs = bytes;
    // Flips the lowest bit of the final byte, so a comparison that stops early or looks only at
    // the size would merge the two.
    last_differs.back() ^= 1;
    ZPX_WAVE* first = Make_Wave("x", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* equal = Make_Wave("y", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* other_rate = Make_Wave("z", {1, 44100, 16, 1}, bytes);
    ZPX_WAVE* other_byte = Make_Wave("w", {1, 22050, 16, 1}, last_differs);
    // Has the same record and bytes as first but is played by a stream voice, which merging must
    // leave alone.
    ZPX_WAVE* streamed = Make_Wave("s", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* empty1 = Make_Wave("e1", {1, 22050, 16, 1}, {});
    ZPX_WAVE* empty2 = Make_Wave("e2", {1, 22050, 16, 1}, {});
    ZPX_VOICE* voices[] = {Make_Voice("1", first, false),      Make_Voice("2", equal, false),
                           Make_Voice("3", other_rate, false), Make_Voice("4", other_byte, false),
                           Make_Voice("5", streamed, true),    Make_Voice("6", empty1, false),
                           Make_Voice("7", empty2, false)};
    ZPX_SCENE* scene = Scene_With(std::vector<ZPX_VOICE*>(std::begin(voices), std::end(voices)));
    SETTINGS settings;
    settings.Merge = true;
    ASSERT_EQ(Run_Export(scene, settings, log), scene);
    // The names "x" and "y" differ, so merging goes by content. The waveform of voice 0 is the one
    // that remains.
    EXPECT_EQ(voices[1]->Get_Source(), first);
    EXPECT_EQ(voices[2]->Get_Source(), other_rate);
    EXPECT_EQ(voices[3]->Get_Source(), other_byte);
    EXPECT_EQ(voices[4]->Get_Source(), streamed);
    // Says only that the two voices end up with one object, not which of the two it is.
    EXPECT_EQ(voices[6]->Get_Source(), voices[5]->Get_Source()) << "two empty waveforms are equal";
    scene->Release();
    for (ZPX_VOICE* voice : voices)
        voice->Release();
    for (ZPX_WAVE* wave : {first, equal, other_rate, other_byte, streamed, empty1, empty2})
        wave->Release();
    log->Release();
}

TEST(SoundExportTest, ExtractionWritesWaveFilesInsideTheFolderAndKeepsWhatItCannotWrite)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    // Makes the target folder and, in it, a folder in the place of one output file, so that just
    // this one waveform cannot be written.
    fs::create_directories("out/blocked.wav");
    const std::vector<int16_t> samples = Make_Signal(SIGNAL::Sine, 300);
    const std::vector<uint8_t> bytes = Pcm_Bytes(16, samples, nullptr);
    // The name has a backslash and another extension, so both the separator and the extension have
    // to be changed on the way to "out/snd/step.wav".
    ZPX_WAVE* step = Make_Wave("snd\\step.aif", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* evil = Make_Wave("../../../evil.wav", {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* unnamed = Make_Wave(nullptr, {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* anonymous = Make_Wave(nullptr, {1, 22050, 16, 1}, bytes);
    ZPX_WAVE* blocked = Make_Wave("blocked.wav", {1, 22050, 16, 1}, bytes);
    // Voices a and b share one waveform, and both must lose it once it has been written.
    ZPX_VOICE* voices[] = {Make_Voice("a", step, false),          Make_Voice("b", step, false),
                           Make_Voice("c", evil, false),          Make_Voice("d", unnamed, false),
                           Make_Voice(nullptr, anonymous, false), Make_Voice("f", blocked, false)};
    ZPX_SCENE* scene = Scene_With(std::vector<ZPX_VOICE*>(std::begin(voices), std::end(voices)));
    SETTINGS settings;
    settings.Extract = true;
    // Given without a slash at the end; the paths checked below show that the separator is added.
    settings.Path = "out";
    ASSERT_EQ(Run_Export(scene, settings, log), scene);
    // A voice whose waveform went to a file is left without a source. The two that could not be
    // extracted are checked after this.
    for (int i : {0, 1, 2, 3})
        EXPECT_EQ(voices[i]->Get_Source(), nullptr) << i;
    EXPECT_EQ(voices[4]->Get_Source(), anonymous) << "a waveform without any name has no file to go to";
    EXPECT_EQ(voices[5]->Get_Source(), blocked) << "a waveform that could not be written stays";
    ZPX_WAVE* read = Create<ZPX_WAVE>(zpx_id::WAVE);
    // Reads the file back with the waveform's own loader, so the size and bytes compared next are
    // the samples without the file header.
    ASSERT_EQ(read->Load("out/snd/step.wav"), 0) << "the name's folders are kept, the extension replaced";
    EXPECT_EQ(read->Get_Size(), bytes.size());
    EXPECT_EQ(std::memcmp(read->Get_Data(), bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(fs::is_regular_file("out/evil.wav")) << "a name leading out of the folder keeps only its title";
    EXPECT_TRUE(fs::is_regular_file("out/d.wav")) << "an unnamed waveform takes its voice's name";
    const std::string text = Log_Text(log);
    EXPECT_NE(text.find("Error : cannot write out/blocked.wav"), std::string::npos) << text;
    EXPECT_NE(text.find("Warning : a waveform without name"), std::string::npos) << text;
    read->Release();
    scene->Release();
    for (ZPX_VOICE* voice : voices)
        voice->Release();
    for (ZPX_WAVE* wave : {step, evil, unnamed, anonymous, blocked})
        wave->Release();
    log->Release();
}

TEST(SoundExportTest, WithEverySwitchOffNothingChangesAndCancelStopsTheJob)
{
    WORKING_FOLDER folder;
    PROGRESS_LOG* log = Make_Open_Log();
    const std::vector<uint8_t> bytes = Pcm_Bytes(16, Make_Signal(SIGNAL::Sine, 300), nullptr);
    ZPX_WAVE* waves[] = {Make_Wave("a.wav", {1, 22050, 16, 1}, bytes), Make_Wave("b.wav", {1, 22050, 16, 1}, bytes)};
    ZPX_VOICE* voices[] = {Make_Voice("a.wav", waves[0], false), Make_Voice("b.wav", waves[1], false)};
    ZPX_SCENE* scene = Scene_With({voices[0], voices[1]});
    ASSERT_EQ(Run_Export(scene, SETTINGS(), log), scene);
    EXPECT_EQ(voices[0]->Get_Source(), waves[0]);
    EXPECT_EQ(voices[1]->Get_Source(), waves[1]);
    EXPECT_EQ(waves[0]->Get_Format()->Code, 1);
    // Not even an empty output file may appear when all switches are off.
    EXPECT_TRUE(fs::is_empty("."));

    // Setting this field on the log stands for a user's cancel; the same value must come back as
    // the stop code.
    int32_t broken = 9;
    ASSERT_EQ(log->Set_Field_Value(zpx_tools_field::Broken, &broken), 0);
    SETTINGS settings;
    settings.Dreamcast = true;
    int stop = 0;
    // Null means the job was stopped. The scene still belongs to the test, so it is released below
    // as usual.
    EXPECT_EQ(Run_Export(scene, settings, log, &stop), nullptr);
    EXPECT_EQ(stop, 9);
    // The first voice keeps its waveform: the cancel was set before the run, so not even one
    // conversion may take effect.
    EXPECT_EQ(voices[0]->Get_Source(), waves[0]);
    scene->Release();
    for (int i = 0; i < 2; ++i)
    {
        voices[i]->Release();
        waves[i]->Release();
    }
    log->Release();
}

TEST(SoundExportTest, ThePageEnablesTheDreamcastChoicesWithDreamcastAndExchangesTheFields)
{
    auto* processor = Create<SOUND_EXPORT>(zpx_tools_id::SNDE);
    ASSERT_EQ(processor->Create_Dialog(nullptr), 0);
    // This pointer belongs to the dialog now open. It must be fetched again after the dialog has
    // been closed and created anew, as is done further down.
    platform::Dialog* page = processor->Get_Page()->Get_Dialog();
    ASSERT_NE(page, nullptr);
    // With Dreamcast off at the start, its two dependent choices must not be available.
    EXPECT_FALSE(page->IsItemEnabled(SOUND_EXPORT_PAGE::kAdpcm));
    EXPECT_FALSE(page->IsItemEnabled(SOUND_EXPORT_PAGE::kDownsample));
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(SOUND_EXPORT_PAGE::kDreamcast)));
    EXPECT_TRUE(page->IsItemEnabled(SOUND_EXPORT_PAGE::kAdpcm));
    EXPECT_TRUE(page->IsItemEnabled(SOUND_EXPORT_PAGE::kDownsample));
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(SOUND_EXPORT_PAGE::kAdpcm)));
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(SOUND_EXPORT_PAGE::kPs2)));
    ASSERT_TRUE(page->SetItemText(SOUND_EXPORT_PAGE::kPath, "exported/"));
    // Closing with 1 brings the state of the page into the processor's fields, which are read
    // next.
    ASSERT_EQ(processor->Close_Dialog(1), 0);
    struct ROW
    {
        ZPX_ID Field;
        int32_t Value;
    };
    // Checks the switches that were left alone as well as the three that were clicked, so a
    // control tied to the wrong field shows up.
    for (ROW row : {ROW{zpx_tools_field::Sound_Dreamcast, 1}, ROW{zpx_tools_field::Sound_Dreamcast_Adpcm, 1},
                    ROW{zpx_tools_field::Sound_Dreamcast_Downsample, 0}, ROW{zpx_tools_field::Sound_Vag, 1},
                    ROW{zpx_tools_field::Sound_Extract, 0}, ROW{zpx_tools_field::Sound_Merge, 0}})
        EXPECT_EQ(*static_cast<int32_t*>(processor->Get_Field_Value(row.Field)), row.Value);
    // A text field is returned as the address of its character pointer, hence the extra level of
    // indirection compared with the switches.
    EXPECT_STREQ(*static_cast<char**>(processor->Get_Field_Value(zpx_tools_field::Sound_Folder)), "exported/");
    // Opened again with Dreamcast on, the choices still start disabled (their ticks kept); two clicks on
    // Dreamcast leave it on and enable them.
    ASSERT_EQ(processor->Create_Dialog(nullptr), 0);
    page = processor->Get_Page()->Get_Dialog();
    EXPECT_EQ(page->IsButtonChecked(SOUND_EXPORT_PAGE::kDreamcast), platform::kChecked);
    EXPECT_EQ(page->IsButtonChecked(SOUND_EXPORT_PAGE::kAdpcm), platform::kChecked);
    EXPECT_FALSE(page->IsItemEnabled(SOUND_EXPORT_PAGE::kAdpcm));
    EXPECT_FALSE(page->IsItemEnabled(SOUND_EXPORT_PAGE::kDownsample));
    // The first click turns Dreamcast off and the second turns it on again; the enabling follows
    // the clicks and not the state found on opening.
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(SOUND_EXPORT_PAGE::kDreamcast)));
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(SOUND_EXPORT_PAGE::kDreamcast)));
    EXPECT_TRUE(page->IsItemEnabled(SOUND_EXPORT_PAGE::kAdpcm));
    EXPECT_TRUE(page->IsItemEnabled(SOUND_EXPORT_PAGE::kDownsample));
    ASSERT_EQ(processor->Close_Dialog(1), 0);
    // The ADPCM tick must have survived the reopening and both clicks on Dreamcast, although its
    // control was disabled for a while.
    EXPECT_EQ(*static_cast<int32_t*>(processor->Get_Field_Value(zpx_tools_field::Sound_Dreamcast_Adpcm)), 1);
    processor->Release();
}
} // namespace
