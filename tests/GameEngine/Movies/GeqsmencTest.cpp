// geqsmenc as a command: numbers checked whole, decimal and in range, picture names and a WAV path that are
// no files refused with a line, a WAV with bytes after its end or a sample rate the player does not take
// refused, and never a movie the player refuses.
#include "Media/MoviePlayer.h"
#include "MovieTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <vector>

namespace
{
// A 16 x 16 uncompressed 24-bit TGA of one colour.
std::string Tga(uint8_t shade)
{
    std::string bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 24, 0};
    bytes.append(16 * 16 * 3, static_cast<char>(shade));
    return bytes;
}

struct RUN_RESULT
{
    int Exit = -1; ///< the exit code; -1 when it ended by a signal
    std::string Errors;
};

RUN_RESULT Geqsmenc(const test::TempFolder& folder, const std::string& arguments)
{
    const std::string command = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() + "/geqsmenc' " +
                                arguments + " pictures out.qsm >/dev/null 2>errors.txt";
    const int status = std::system(command.c_str());
    RUN_RESULT run;
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Errors = folder.ReadFile("errors.txt");
    return run;
}
} // namespace

TEST(GeqsmencTest, NumbersAreCheckedWholeAndInRange)
{
    test::TempFolder folder;
    folder.WriteFile("pictures/a.tga", Tga(40));
    folder.WriteFile("pictures/b.tga", Tga(200));
    struct ROW
    {
        const char* Arguments;
        const char* Says;
    };
    const ROW refused[] = {
        {"--rate 25fps", "--rate \"25fps\" is not a number above 0 and at most 1000"},
        {"--rate 1001", "--rate \"1001\" is not"},
        {"--rate 0", "--rate \"0\" is not"},
        {"--rate -5", "--rate \"-5\" is not"},
        {"--rate nan", "--rate \"nan\" is not"},
        {"--rate 1e-60", "--rate \"1e-60\" is not"},
        {"--rate ''", "--rate \"\" is not"},
        {"--rate 0x10", "--rate \"0x10\" is not"},
        {"--rate 1e3", "--rate \"1e3\" is not"},
        {"--rate 2.5E1", "--rate \"2.5E1\" is not"},
        {"--rate +25", "--rate \"+25\" is not"},
        {"--rate 2.5.1", "--rate \"2.5.1\" is not"},
        {"--rate .", "--rate \".\" is not"},
        {"--intra 0x10", "--intra \"0x10\" is not"},
        {"--intra 1e3", "--intra \"1e3\" is not"},
        {"--intra +3", "--intra \"+3\" is not"},
        {"--intra 99999999999", "--intra \"99999999999\" is not a whole number from 0 to 1000000"},
        {"--intra -1", "--intra \"-1\" is not"},
        {"--intra 3x", "--intra \"3x\" is not"},
        {"--intra ' 3'", "--intra \" 3\" is not"},
        {"--fragments 0", "--fragments \"0\" is not a whole number from 1 to 1024"},
        {"--fragments 4.5", "--fragments \"4.5\" is not"},
    };
    for (const ROW& row : refused)
    {
        const RUN_RESULT run = Geqsmenc(folder, row.Arguments);
        EXPECT_EQ(run.Exit, 2) << row.Arguments;
        EXPECT_NE(run.Errors.find(row.Says), std::string::npos) << row.Arguments << ": " << run.Errors;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.qsm")) << row.Arguments;
    }
    // The edges that are taken make movies the player opens.
    for (const char* arguments : {"--rate 1000 --intra 0 --fragments 1", "--rate 0.5 --intra 1000000 --fragments 1024",
                                  "--rate 12.5 --intra 2 --fragments 3", "--rate 25. --intra 010", "--rate .5"})
    {
        const RUN_RESULT run = Geqsmenc(folder, arguments);
        ASSERT_EQ(run.Exit, 0) << arguments << ": " << run.Errors;
        MoviePlayer player;
        EXPECT_EQ(player.Open((folder / "out.qsm").c_str(), nullptr), 0) << arguments;
        std::filesystem::remove(folder / "out.qsm");
    }
}

TEST(GeqsmencTest, AWavPathThatIsNoFileIsRefusedWithALine)
{
    test::TempFolder folder;
    folder.WriteFile("pictures/a.tga", Tga(40));
    ASSERT_EQ(::mkdir((folder / "sound").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo.wav").c_str(), 0644), 0);
    struct ROW
    {
        const char* Arguments;
        const char* Says;
    };
    for (const ROW& row :
         {ROW{"--wav sound", "sound is a folder, not a file"}, ROW{"--wav fifo.wav", "fifo.wav is a FIFO, not a file"},
          ROW{"--wav missing.wav", "missing.wav does not exist"}})
    {
        const RUN_RESULT run = Geqsmenc(folder, row.Arguments);
        EXPECT_EQ(run.Exit, 1) << row.Arguments << " (-1: ended by a signal)";
        EXPECT_NE(run.Errors.find(row.Says), std::string::npos) << row.Arguments << ": " << run.Errors;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.qsm")) << row.Arguments;
    }
}

// A 16-bit mono WAV of n samples, with extra bytes after its RIFF chunk; riffDelta changes the size the RIFF
// header announces.
std::string GeqsmencWav(size_t samples, const std::string& extra, int riffDelta = 0, uint32_t rate = 22050)
{
    auto word = [](uint32_t value) {
        return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    };
    std::string body = "WAVEfmt " + word(16) + std::string{1, 0, 1, 0} + word(rate) + word(rate * 2) +
                       std::string{2, 0, 16, 0} + "data" + word(uint32_t(samples * 2)) + std::string(samples * 2, 0);
    return "RIFF" + word(uint32_t(int(body.size()) + riffDelta)) + body + extra;
}

TEST(GeqsmencTest, PicturesThatAreNoFilesAndWavsWithBytesAfterTheirEndAreRefusedWithALine)
{
    struct ROW
    {
        const char* Name;
        const char* Says;
    };
    const ROW pictures[] = {
        {"b.tga", "pictures/b.tga is a folder, not a picture file"},
        {"c.TGA", "pictures/c.TGA is a FIFO, not a picture file"},
        {"d.tga", "pictures/d.tga is a link to nothing, not a picture file"},
        {"e.tga", "pictures/e.tga is a device, not a picture file"},
    };
    for (const ROW& row : pictures)
    {
        test::TempFolder folder;
        folder.WriteFile("pictures/a.tga", Tga(40));
        folder.WriteFile("pictures/notes.txt", "not a picture: skipped");
        const std::string path = folder / (std::string("pictures/") + row.Name);
        if (row.Name[0] == 'b')
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        else if (row.Name[0] == 'c')
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        else if (row.Name[0] == 'd')
            ASSERT_EQ(::symlink("nowhere.tga", path.c_str()), 0);
        else if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            continue; // a null device made in the test's own folder needs the right to make device nodes
        const RUN_RESULT run = Geqsmenc(folder, "");
        EXPECT_EQ(run.Exit, 1) << row.Name << " (-1: ended by a signal)";
        EXPECT_NE(run.Errors.find(row.Says), std::string::npos) << row.Name << ": " << run.Errors;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.qsm")) << row.Name;
    }

    test::TempFolder folder;
    folder.WriteFile("pictures/a.tga", Tga(40));
    folder.WriteFile("pictures/notes.txt", "not a picture: skipped");
    const ROW wavs[] = {
        {"trailing", "trailing.wav: 3 bytes after its RIFF chunk of 2044 bytes"},
        {"second", "second.wav: 48 bytes after its RIFF chunk of 2044 bytes"},
        {"short", "short.wav: truncated: its RIFF chunk holds 2045 bytes, the file 2044"},
        {"still", "still.wav: its sample rate 0 is not above 0 and at most 192000"},
        {"fast", "fast.wav: its sample rate 4000000000 is not above 0 and at most 192000"},
    };
    folder.WriteFile("still.wav", GeqsmencWav(1000, "", 0, 0));
    folder.WriteFile("fast.wav", GeqsmencWav(1000, "", 0, 4000000000u));
    folder.WriteFile("trailing.wav", GeqsmencWav(1000, "abc"));
    folder.WriteFile("second.wav", GeqsmencWav(1000, GeqsmencWav(2, "")));
    folder.WriteFile("short.wav", GeqsmencWav(1000, "", 1));
    for (const ROW& row : wavs)
    {
        const RUN_RESULT run = Geqsmenc(folder, std::string("--wav ") + row.Name + ".wav");
        EXPECT_EQ(run.Exit, 1) << row.Name;
        EXPECT_NE(run.Errors.find(row.Says), std::string::npos) << row.Name << ": " << run.Errors;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.qsm")) << row.Name;
    }
    // The same sound ending where its RIFF chunk ends (an odd size with its pad byte) is taken.
    folder.WriteFile("good.wav", GeqsmencWav(1000, ""));
    std::string odd = GeqsmencWav(1000, "");
    odd.insert(odd.size(), std::string{'L', 'I', 'S', 'T', 1, 0, 0, 0, 'x', 0});
    odd[4] = char(uint8_t(odd[4]) + 9); // the RIFF chunk holds the odd LIST chunk, the pad byte follows it
    folder.WriteFile("padded.wav", odd);
    for (const char* name : {"good.wav", "padded.wav"})
    {
        const RUN_RESULT run = Geqsmenc(folder, std::string("--wav ") + name);
        EXPECT_EQ(run.Exit, 0) << name << ": " << run.Errors;
        EXPECT_TRUE(std::filesystem::exists(folder / "out.qsm")) << name;
        std::filesystem::remove(folder / "out.qsm");
    }
}

// The encoder itself writes no sound track the player would refuse: the channel count and the sample rate
// (above 0, at most 192000) each refused with their own message.
TEST(GeqsmencTest, TheEncoderRefusesASoundTheMovieCannotHoldNamingWhatIsWrong)
{
    const std::vector<movieenc::Image> frames = movietest::MakeFrames(16, 16, 1);
    struct ROW
    {
        int Channels, Rate;
        const char* Says; // "" when taken
    };
    for (const ROW& row : {ROW{2, 192000, ""}, ROW{1, 1, ""}, ROW{3, 22050, "the sound must have one or two channels"},
                           ROW{2, 0, "the sound's sample rate must be above 0 and at most 192000"},
                           ROW{1, 192001, "the sound's sample rate must be above 0 and at most 192000"}})
    {
        movieenc::Sound sound;
        sound.Channels = row.Channels;
        sound.SampleRate = row.Rate;
        sound.Samples.assign(size_t(row.Channels) * 64, 0);
        std::vector<uint8_t> file;
        EXPECT_EQ(movieenc::EncodeMovie(frames, &sound, movieenc::Options(), file), row.Says)
            << row.Channels << " channels at " << row.Rate;
    }
}

TEST(GeqsmencTest, AMovieThatWouldReplaceOneOfItsInputsIsRefused)
{
    test::TempFolder folder;
    folder.WriteFile("pictures/frame00.tga", Tga(40));
    folder.WriteFile("s.wav", GeqsmencWav(100, ""));
    struct ROW
    {
        const char* Arguments;
        const char* Input; // the input the output names, which must stay as it was
    };
    for (const ROW& row : {ROW{"pictures pictures/frame00.tga", "pictures/frame00.tga"},
                           ROW{"--wav s.wav pictures s.wav", "s.wav"}, ROW{"--wav s.wav pictures ./s.wav", "s.wav"}})
    {
        const std::string before = folder.ReadFile(row.Input);
        const std::string command = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() + "/geqsmenc' " +
                                    row.Arguments + " >/dev/null 2>errors.txt";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << row.Arguments;
        const std::string errors = folder.ReadFile("errors.txt");
        EXPECT_NE(errors.find("would replace its own input"), std::string::npos) << row.Arguments << ": " << errors;
        EXPECT_EQ(folder.ReadFile(row.Input), before) << row.Arguments;
    }
    // The pictures, the sound and the movie are found by one rule, the movie written where its name leads:
    // "out\m.qsm" is m.qsm in the folder out, and the inputs are found in another letter case.
    std::filesystem::create_directory(folder / "out");
    const std::string command = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                                "/geqsmenc' --wav S.WAV PICTURES 'out\\m.qsm' >/dev/null 2>errors.txt";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << folder.ReadFile("errors.txt");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out/m.qsm"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out\\m.qsm"));
}
