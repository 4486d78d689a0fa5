// zpxjob running the sound export on a scene file holding every input form: the lengths, records and files of
// each target and of the extraction, read back from what the job saved.
#include "SoundTestSupport.h"
#include "ToolsTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/scene.h"
#include "zpx/sound.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>

namespace
{
using namespace tools_test;
using namespace sound_test;
namespace fs = std::filesystem;

// One sound of the input scene. Name is given to its waveform, voice and node alike, and it also
// decides the names of the files the export writes.
struct SOURCE
{
    const char* Name;
    int Bits, Channels;
    int32_t Rate;
    // Samples in each channel, so a stereo source holds twice as many values.
    int32_t Count;
    // Becomes the voice's stream flag; the export then writes the sound to a file of its own.
    bool Stream;
};

// Sounds that are no streams have 100 or 70000 samples, the two lengths the Dreamcast modes below
// give results for. The streams of 86016 and 86015 samples lie on either side of the PlayStation 2
// long-stream limit. Names must differ, as voices are looked up by name.
const SOURCE kSources[] = {
    {"m8.wav", 8, 1, 11025, 100, false},         {"s8.wav", 8, 2, 22050, 70000, false},
    {"m16.wav", 16, 1, 44100, 70000, false},     {"s16.wav", 16, 2, 22050, 100, false},
    {"st8.wav", 8, 2, 11025, 1000, true},        {"st16.wav", 16, 1, 22050, 86016, true},
    {"st16s.vag", 16, 2, 44100, 86015, true},    {"fx\\m16b.aif", 16, 1, 22050, 100, false},
    {"fx\\st16b.vag", 16, 1, 22050, 2000, true},
};

// The file a source's name gives below a folder: its folders kept, '\' a separator.
std::string File_Of(const SOURCE& source, const char* extension)
{
    // With ".wav", "fx\m16b.aif" becomes "fx/m16b.wav"; a null extension keeps the name's own.
    std::string name = source.Name;
    std::replace(name.begin(), name.end(), '\\', '/');
    return extension == nullptr ? name : name.substr(0, name.rfind('.')) + extension;
}

// Builds the source's raw samples, the same sine in every channel, interleaved. The extraction
// test calls it again to know the size to expect, so it must give the same length each time.
std::vector<uint8_t> Pcm(const SOURCE& source)
{
    std::vector<int16_t> samples = Make_Signal(SIGNAL::Sine, size_t(source.Count), source.Rate);
    std::vector<uint8_t> bytes;
    for (int16_t s : samples)
        for (int c = 0; c < source.Channels; ++c)
        {
            // 8-bit samples are unsigned with silence at 128: -32768 becomes 0 and 32767 becomes
            // 255.
            if (source.Bits == 8)
                bytes.push_back(uint8_t((s >> 8) + 128));
            else
            {
                // 16-bit samples go low byte first.
                bytes.push_back(uint8_t(uint16_t(s) & 0xFF));
                bytes.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
    return bytes;
}

// Saves the scene of every source as in.qs3 in the folder.
void Save_Input(const test::TempFolder& folder)
{
    auto* scene = static_cast<ZPX_SCENE*>(Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    for (const SOURCE& source : kSources)
    {
        // A sound hangs in the scene as a node holding a voice, which holds the waveform; the
        // exports are checked by following the same chain back.
        auto* wave = Create<ZPX_WAVE>(zpx_id::WAVE);
        wave->Set_Name(source.Name);
        const std::vector<uint8_t> bytes = Pcm(source);
        const ZPX_WAVE_FORMAT format = {1, source.Rate, source.Bits, source.Channels};
        ASSERT_EQ(wave->Set_Data(&format, bytes.data(), uint32_t(bytes.size())), 0);
        auto* voice = Create<ZPX_VOICE>(zpx_id::VOIC);
        voice->Set_Name(source.Name);
        if (source.Stream)
            voice->Get_Params()->Flags |= ZPX_VOICE_STREAM;
        ASSERT_EQ(voice->Set_Source(wave), 0);
        auto* node = static_cast<ZPX_SOUND_NODE*>(Make_Node(zpx_id::SONO, source.Name));
        ASSERT_EQ(node->Set_Voice(voice), 0);
        Add_Child(scene, node);
        // The local references end here, after the node has the voice and the voice has the
        // waveform; the scene is saved only after the loop.
        voice->Release();
        wave->Release();
    }
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
}

// Runs zpxjob in the folder with the sound export and the settings; the log.
std::string Run_Job(const test::TempFolder& folder, const std::string& settings)
{
    // The settings go to the shell as they are, so a caller has to quote names that hold spaces.
    const std::string run = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                            "/zpxjob' -q --proc SNDE " + settings + " -o out.qs3 --log job.log in.qs3 2>/dev/null";
    const int status = std::system(run.c_str());
    // EXPECT, because the ASSERT macros return without a value and cannot stand in a function
    // returning a string. The log is read whether the job succeeded or not.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("job.log");
    return folder.ReadFile("job.log");
}

// The voices of the saved scene by name (held by the returned scene).
std::map<std::string, ZPX_VOICE*> Voices_Of(ZPX_SCENE* scene)
{
    // The pointers carry no reference of their own, so they must not be used once the scene is
    // released. Children of another kind and sound nodes without a voice are passed over.
    std::map<std::string, ZPX_VOICE*> voices;
    for (int i = 0; i < scene->Child_Count(); ++i)
    {
        ZPX_NODE* node = scene->Get_Child(i);
        if (node->Is_Kind_Of(zpx_id::SONO))
            if (ZPX_VOICE* voice = static_cast<ZPX_SOUND_NODE*>(node)->Get_Voice())
                voices[voice->Get_Name()] = voice;
    }
    return voices;
}

// The caller gets a reference to release, or null when the scene could not be loaded; the tests
// check for null before going on.
ZPX_SCENE* Load_Output(const test::TempFolder& folder)
{
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    EXPECT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
    if (loaded == nullptr)
        return nullptr;
    loaded->Add_Ref();
    return static_cast<ZPX_SCENE*>(loaded);
}

// Changes the rate in the ratio of the lengths so that the sound lasts as long as before: 70000
// samples at 44100 fitted to 98304 give 61931. The comparisons are exact, so the single precision
// and the cutting off of the fraction matter.
int32_t Scaled_Rate(int32_t rate, int32_t from, int32_t to)
{
    return from == to ? rate : int32_t(float(rate) * (float(to) / float(from)));
}

// Runs the export once for each mix of ADPCM and downsampling on the same input and checks every
// source in the saved scene. Streams have one expected result in all four modes; the other sounds
// depend on the mode.
TEST(SoundExportJobTest, ZpxjobFitsEveryFormToTheDreamcastLengthsOfEachMode)
{
    test::TempFolder folder;
    Save_Input(folder);
    struct MODE
    {
        const char* Settings;
        bool Adpcm;
        int32_t Short, Long; // what 100 and 70000 samples become
    };
    // Without downsampling 70000 samples grow to 98304; with it they shrink to 65472 as ADPCM or
    // 65520 as 16-bit samples.
    const MODE modes[] = {
        {"", false, 112, 98304},
        {"--set \"Convert to DreamCast ADPCM=1\"", true, 128, 98304},
        {"--set \"Convert to DreamCast ADPCM=1\" --set \"Convert to DreamCast downsample=1\"", true, 128, 65472},
        {"--set \"Convert to DreamCast downsample=1\"", false, 112, 65520},
    };
    for (const MODE& mode : modes)
    {
        SCOPED_TRACE(mode.Settings);
        const std::string log = Run_Job(folder, std::string("--set \"Convert to DreamCast=1\" ") + mode.Settings);
        ZPX_SCENE* scene = Load_Output(folder);
        ASSERT_NE(scene, nullptr);
        std::map<std::string, ZPX_VOICE*> voices = Voices_Of(scene);
        // Makes the lookups below sound: the map's [] would add a null voice for a missing name.
        ASSERT_EQ(voices.size(), std::size(kSources));
        for (const SOURCE& source : kSources)
        {
            SCOPED_TRACE(source.Name);
            ZPX_WAVE* wave = voices[source.Name]->Get_Source();
            ASSERT_NE(wave, nullptr);
            const ZPX_WAVE_FORMAT* format = wave->Get_Format();
            if (source.Stream)
            {
                // Streams: 131072 samples a channel in the .dcs file the waveform names.
                EXPECT_EQ(format->Code, 5);
                EXPECT_EQ(format->Channels, source.Channels);
                // Streams of every length are fitted to 131072 samples, so 1000 samples at 11025
                // get a rate of 1445068.
                EXPECT_EQ(format->Rate, Scaled_Rate(source.Rate, source.Count, 131072));
                // The .dcs file takes the name's title alone, in the working folder.
                const std::string path = File_Of(source, ".dcs");
                // For "fx\st16b.vag" the path is "fx/st16b.dcs" and the file "st16b.dcs".
                const std::string file = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
                // The waveform's data is no longer sound but the file's name, ended by a zero.
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(wave->Get_Data())), file);
                // 65536 bytes a channel, which is 131072 samples of 4 bits.
                EXPECT_EQ(fs::file_size(folder / file), 4u * 16384 * uint32_t(source.Channels));
                continue;
            }
            // Good only for counts of 100 and 70000; a new length in kSources that is no stream
            // needs its own column in the modes.
            const int32_t fitted = source.Count == 100 ? mode.Short : mode.Long;
            EXPECT_EQ(format->Code, 4);
            // Stereo sources come out with one channel, so the size below has no factor for
            // channels.
            EXPECT_EQ(format->Channels, 1);
            EXPECT_EQ(format->Bits, mode.Adpcm ? 4 : 16);
            EXPECT_EQ(format->Rate, Scaled_Rate(source.Rate, source.Count, fitted));
            // ADPCM packs two samples in a byte: 128 samples take 64 bytes, while 112 samples of
            // 16 bits take 224.
            EXPECT_EQ(wave->Get_Size(), uint32_t(mode.Adpcm ? fitted / 2 : fitted * 2));
        }
        EXPECT_EQ(log.find("Can't convert"), std::string::npos) << log;
        scene->Release();
    }
}

// Two jobs start from the same in.qs3, which neither writes to. The first converts and is checked
// sound by sound, the second extracts the sounds as they were.
TEST(SoundExportJobTest, ZpxjobMakesPlayStation2SamplesAndStreamFilesAndExtractsWaveFiles)
{
    test::TempFolder folder;
    Save_Input(folder);
    std::string log = Run_Job(folder, "--set \"Convert_To_Vag=1\"");
    EXPECT_EQ(log.find("Can't convert"), std::string::npos) << log;
    ZPX_SCENE* scene = Load_Output(folder);
    ASSERT_NE(scene, nullptr);
    std::map<std::string, ZPX_VOICE*> voices = Voices_Of(scene);
    for (const SOURCE& source : kSources)
    {
        SCOPED_TRACE(source.Name);
        ZPX_WAVE* wave = voices[source.Name]->Get_Source();
        if (!source.Stream)
        {
            ASSERT_NE(wave, nullptr);
            EXPECT_EQ(wave->Get_Format()->Code, 6);
            EXPECT_EQ(wave->Get_Format()->Rate, source.Rate);
            EXPECT_EQ(wave->Get_Format()->Channels, source.Channels);
            // Each 28 samples, the last group filled up, take 16 bytes, and every channel has 32
            // bytes more. 100 samples make 4 groups and 96 bytes, 192 in stereo; 70000 are exactly
            // 2500 groups and 40032 bytes.
            EXPECT_EQ(wave->Get_Size(), uint32_t((16 * ((source.Count + 27) / 28) + 32) * source.Channels));
            continue;
        }
        // A stream leaves the scene for its file, and its voice stays without a waveform.
        EXPECT_EQ(wave, nullptr);
        // 86016 samples become 122880 (a long stream in 16384-byte chunks); shorter ones are padded to 1 kB.
        const bool long_stream = source.Count >= 86016;
        const size_t samples = long_stream ? 122880 : size_t(source.Count);
        // The size of one channel before padding: 2000 samples make 72 groups, 1184 bytes.
        const size_t e = 16 * ((samples + 27) / 28) + 32;
        const size_t unit = long_stream ? 16384 : 1024;
        // Padding is done for each channel before they are added up. 1184 bytes become 2048; the
        // stereo stream of 86015 samples has 49184 bytes a channel, padded to 50176, so 100352 in
        // all; the long stream's 70256 bytes become 81920.
        const size_t bytes = (e + unit - 1) / unit * unit * size_t(source.Channels);
        if (std::string(source.Name).ends_with(".wav"))
            EXPECT_EQ(fs::file_size(folder / File_Of(source, nullptr)), 44 + bytes); // a RIFF header before the data
        else
        {
            // Under a name not ending in .wav the file is a saved waveform object, so it is loaded
            // through the kernel and its data measured, not the file.
            ZPX_REFERENCE* saved = Kernel()->Load_Object((folder / File_Of(source, nullptr)).c_str(), 0);
            ASSERT_TRUE(saved != nullptr && saved->Is_Kind_Of(zpx_id::WAVE));
            saved->Add_Ref();
            EXPECT_EQ(static_cast<ZPX_WAVE*>(saved)->Get_Format()->Code, 7);
            EXPECT_EQ(static_cast<ZPX_WAVE*>(saved)->Get_Size(), bytes);
            saved->Release();
        }
    }
    scene->Release();

    // Extraction into a folder: every waveform leaves the scene for its file.
    fs::create_directory(folder / "sounds");
    // Only "sounds" is made beforehand; the "fx" folder below it has to come from the export.
    log = Run_Job(folder, "--set \"Extract wav=1\" --set \"path=sounds\"");
    scene = Load_Output(folder);
    ASSERT_NE(scene, nullptr);
    voices = Voices_Of(scene);
    for (const SOURCE& source : kSources)
    {
        SCOPED_TRACE(source.Name);
        // Holds for streams and other sounds alike.
        EXPECT_EQ(voices[source.Name]->Get_Source(), nullptr);
        auto* read = Create<ZPX_WAVE>(zpx_id::WAVE);
        // Whatever extension the source had, the file ends in .wav: "fx\st16b.vag" is read from
        // "sounds/fx/st16b.wav".
        ASSERT_EQ(read->Load((folder / ("sounds/" + File_Of(source, ".wav"))).c_str()), 0);
        // The extracted sound keeps its length and its bits: s8.wav still has 140000 bytes.
        EXPECT_EQ(read->Get_Size(), Pcm(source).size());
        EXPECT_EQ(read->Get_Format()->Bits, source.Bits);
        read->Release();
    }
    scene->Release();
}

// The files the export writes (a Dreamcast stream's ".dcs" file, a PlayStation 2 stream's file, an extracted
// waveform) are outputs of the job: the output or the log naming one of them, in any spelling, is refused before
// anything is written, the message naming both files.
TEST(SoundExportJobTest, ZpxjobRefusesAnOutputOverTheFilesTheExportWrites)
{
    test::TempFolder folder;
    Save_Input(folder);
    // Both folders exist before the jobs run, so the rows' paths lead through real folders, and
    // they belong to the listing expected at the end.
    fs::create_directories(folder / "fx");
    fs::create_directories(folder / "waves");
    const std::string input = folder.ReadFile("in.qs3");
    // Each row spells one export file another way: by "..", a leading "./", other letter case, a
    // backslash for a slash, or a folder setting ending in a backslash. The first row's output is
    // just st8.dcs, the stream file of st8.wav. Single quotes keep the shell from eating the
    // backslashes.
    const char* const rows[] = {
        "--set \"Convert to DreamCast=1\" -o 'fx\\..\\st8.dcs'",
        "--set \"Convert to DreamCast=1\" -o out.qs3 -l ./st16.dcs",
        "--set Convert_To_Vag=1 -o 'FX\\st16b.vag'",
        "--set Convert_To_Vag=1 -o out.qs3 -l st16s.vag",
        "--set \"Extract wav=1\" --set path=waves -o 'WAVES\\m8.wav'",
        "--set \"Extract wav=1\" --set 'path=waves\\' -o out.qs3 -l waves/fx/m16b.wav",
    };
    for (const char* row : rows)
    {
        SCOPED_TRACE(row);
        // Without a usable log the refusal is read from the error output, caught in a file in the
        // same folder.
        const std::string run = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                                "/zpxjob' -q --proc SNDE " + row + " in.qs3 >/dev/null 2>errors.txt";
        const int status = std::system(run.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string errors = folder.ReadFile("errors.txt");
        EXPECT_NE(errors.find("is the Sound Export file"), std::string::npos) << errors;
        // Has to go before the folder is listed, or it would count as something the job wrote.
        fs::remove(folder / "errors.txt");
        // Nothing written: the scene as it was, no file beside it but the two empty folders.
        EXPECT_EQ(folder.ReadFile("in.qs3"), input);
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
            left.push_back(fs::relative(entry.path(), folder.Path()).string());
        // Directory iteration has no fixed order.
        std::sort(left.begin(), left.end());
        // The rows share the folder, so this also makes sure that the next one starts from the
        // same files.
        EXPECT_EQ(left, (std::vector<std::string>{"fx", "in.qs3", "waves"}));
    }
}
} // namespace
