// The game program meeting hostile data files in a copy of the sample level's data folder: a FIFO in place of
// the intro movie is refused at once (the play goes on without it), and a level decor's scene file that is
// damaged, unreadable or missing ends the start with 4 and the log lines that say which; a level file with
// zero bytes for line ends loads whole; a big file that is damaged or unreadable leaves the game on its loose
// files.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

void FilesTestWrite(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// One run of the game on its own copy of the sample data.
struct FILES_TEST_RUN
{
    int Exit = -1; ///< the exit code; -N when signal N ended it
    std::string Output, Trace, Log;
};

class SampleLevelFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, Data()), "");
    }

    fs::path Data() const { return fs::path(m_Folder.Path()) / "data"; }

    /// Plays the level headless for frames frames of 33 ms. A run that waits on a file is stopped after a
    /// minute (its exit code is then 124), so a fault shows as a failure, not as a test that never ends.
    FILES_TEST_RUN Play(int frames)
    {
        const fs::path folder = m_Folder.Path();
        for (const char* name : {"trace.txt", "game.log", "game.out"})
            fs::remove(folder / name);
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(Data(), folder, frames);
        command.timeoutSeconds = 60;
        const game_run_test::GameRun played = game_run_test::RunGame(command);
        FILES_TEST_RUN run;
        run.Exit = played.exitCode;
        run.Output = played.output;
        run.Trace = ReadText(folder / "trace.txt");
        run.Log = ReadText(folder / "game.log");
        return run;
    }

    test::TempFolder m_Folder;
};
} // namespace

TEST_F(SampleLevelFiles, AFifoInPlaceOfTheIntroMovieIsRefusedAtOnceAndThePlayGoesOn)
{
    const fs::path movie = Data() / "Datas/Movies/intro.qsm";
    ASSERT_TRUE(fs::remove(movie));
    ASSERT_EQ(::mkfifo(movie.c_str(), 0644), 0);
    const FILES_TEST_RUN run = Play(30);
    ASSERT_EQ(run.Exit, 0) << "(124: it waited on the FIFO)\n" << run.Output;
    EXPECT_NE(run.Log.find("intro.qsm : it is a FIFO, not a file"), std::string::npos) << run.Log;
    // A movie that cannot be opened is no error of the play: it ends on its first frame, nothing shown.
    EXPECT_NE(run.Trace.find("event movie-start Datas\\Movies\\intro.qsm code=0"), std::string::npos) << run.Trace;
    EXPECT_NE(run.Trace.find("event movie-end Datas\\Movies\\intro.qsm played=0 dropped=0 frames=1"), std::string::npos)
        << run.Trace;
    EXPECT_NE(run.Trace.find("event end frames=30 code=0"), std::string::npos) << run.Trace;
}

TEST_F(SampleLevelFiles, ADecorFileThatIsDamagedUnreadableOrMissingSaysWhich)
{
    const fs::path decor = Data() / "Datas/Levels/SampleLevel/decor.qs3";
    const std::string good = ReadText(decor);
    ASSERT_GT(good.size(), 64u);
    const std::string damaged = "File Datas\\Levels\\SampleLevel\\decor.qs3 is damaged";
    const std::string unreadable = "File Datas\\Levels\\SampleLevel\\decor.qs3 cannot be read";
    const std::string missing = "File Datas\\Levels\\SampleLevel\\decor.qs3 not found";
    // Whatever keeps the file from the decor, the start fails with 4 after "File ... not found"; the log line
    // before it says which.
    const std::string damagedCode = "KestraneStatic: 4 (File not found)";
    const std::string unreadableCode = damagedCode;
    const std::string missingCode = damagedCode;

    auto flipped = [&](size_t at, uint8_t bits)
    {
        std::string bytes = good;
        bytes[at] = char(uint8_t(bytes[at]) ^ bits);
        return bytes;
    };
    struct ROW
    {
        const char* Case;
        std::string Bytes; ///< the file's content, when it is a file
        mode_t Kind;       ///< S_IFREG, or what stands in its place: S_IFDIR, S_IFIFO, 0 for nothing
        std::string Says, Code;
    };
    const ROW rows[] = {
        {"cut in half", good.substr(0, good.size() / 2), S_IFREG, damaged, damagedCode},
        {"bytes after its end", good + "trailing", S_IFREG, damaged, damagedCode},
        {"a bit of its size flipped", flipped(6, 0x40), S_IFREG, damaged, damagedCode},
        {"its first chunk's name flipped", flipped(0, 0x20), S_IFREG, damaged, damagedCode},
        {"empty", "", S_IFREG, damaged, damagedCode},
        {"a folder", "", S_IFDIR, unreadable, unreadableCode},
        {"a FIFO", "", S_IFIFO, unreadable, unreadableCode},
        {"missing", "", 0, missing, missingCode},
    };
    for (const ROW& row : rows)
    {
        fs::remove_all(decor);
        if (row.Kind == S_IFREG)
            FilesTestWrite(decor, row.Bytes);
        else if (row.Kind == S_IFDIR)
            fs::create_directory(decor);
        else if (row.Kind == S_IFIFO)
        {
            ASSERT_EQ(::mkfifo(decor.c_str(), 0644), 0);
        }
        const FILES_TEST_RUN run = Play(5);
        EXPECT_NE(run.Exit, 0) << row.Case << "\n" << run.Output;
        EXPECT_NE(run.Exit, 124) << row.Case << ": it waited on the file";
        EXPECT_NE(run.Output.find(row.Code), std::string::npos) << row.Case << "\n" << run.Output;
        EXPECT_NE(run.Log.find(row.Says), std::string::npos) << row.Case << "\n" << run.Log;
        EXPECT_NE(run.Log.find(missing), std::string::npos) << row.Case << "\n" << run.Log;
    }
    // A file the player may not read (the superuser reads every file: nothing to check then).
    fs::remove_all(decor);
    FilesTestWrite(decor, good);
    if (::geteuid() != 0)
    {
        ASSERT_EQ(::chmod(decor.c_str(), 0), 0);
        const FILES_TEST_RUN run = Play(5);
        EXPECT_NE(run.Output.find(unreadableCode), std::string::npos) << run.Output;
        EXPECT_NE(run.Log.find(unreadable), std::string::npos) << run.Log;
        ASSERT_EQ(::chmod(decor.c_str(), 0644), 0);
    }
    // The file as it was: the level starts.
    const FILES_TEST_RUN run = Play(5);
    EXPECT_EQ(run.Exit, 0) << run.Output;
    EXPECT_NE(run.Trace.find("event end frames=5 code=0"), std::string::npos) << run.Trace;
}

// A level file whose line ends after its first line are zero bytes (a text saved with stray zeros) reads as
// the same level: a zero byte is a line end, and the text goes on after it. Cutting the text at its first zero
// lost the level's decor, characters and objects, and the start failed.
TEST_F(SampleLevelFiles, ALevelFileWithZeroBytesForLineEndsStillLoadsWhole)
{
    const fs::path level = Data() / "Datas/Levels/SampleLevel/samplelevel.lvl";
    std::string text = ReadText(level);
    for (size_t at = 0, n = 0; n < 3 && (at = text.find('\n', at)) != std::string::npos; ++n)
        text[at] = '\0';
    FilesTestWrite(level, text);
    const FILES_TEST_RUN run = Play(5);
    EXPECT_EQ(run.Exit, 0) << run.Output << run.Log;
    EXPECT_NE(run.Trace.find("event level-start SampleLevel"), std::string::npos) << run.Trace;
    EXPECT_NE(run.Trace.find("event end frames=5 code=0"), std::string::npos) << run.Trace;
    EXPECT_EQ(run.Log.find(" failed"), std::string::npos) << run.Log;
}

// A big file beside the data that cannot serve as one: the game says so and starts on its loose files.
TEST_F(SampleLevelFiles, ABigFileThatIsDamagedOrUnreadableLeavesTheGameOnItsLooseFiles)
{
    const fs::path big = Data() / "bigfile.geb";
    const std::string badIndex =
        "GEBigFileManager::OpenBigFile failed for file bigfile.geb : bad index, loose files only";
    const std::string cannotOpen = "GEBigFileManager::OpenBigFile failed for file bigfile.geb : cannot open it";
    struct ROW
    {
        const char* Case;
        std::string Bytes; ///< the file's content, when it is a file
        bool Folder;       ///< a folder stands in its place
        std::string Says;
    };
    const ROW rows[] = {
        {"empty", "", false, badIndex},
        {"a count beyond its size", std::string("\xe8\x03\x00\x00", 4) + std::string(16, '\0'), false, badIndex},
        {"an entry cut short", std::string("\x01\x00\x00\x00", 4) + "0123456789", false, badIndex},
        {"a folder", "", true, cannotOpen},
    };
    for (const ROW& row : rows)
    {
        fs::remove_all(big);
        if (row.Folder)
            fs::create_directory(big);
        else
            FilesTestWrite(big, row.Bytes);
        const FILES_TEST_RUN run = Play(5);
        EXPECT_EQ(run.Exit, 0) << row.Case << "\n" << run.Output;
        EXPECT_NE(run.Log.find(row.Says), std::string::npos) << row.Case << "\n" << run.Log;
        EXPECT_NE(run.Trace.find("event end frames=5 code=0"), std::string::npos) << row.Case << "\n" << run.Trace;
    }
}

TEST_F(SampleLevelFiles, AStartThatFailsWritesNoPictureAndNamesTheMissingFile)
{
    // Without the level's loading picture the start fails before the first frame: the pictures asked are not
    // written (no black picture said "written"), and the error output names the file that is missing.
    const fs::path picture = Data() / "Datas/Loadings/fond_SampleLevel.qst";
    ASSERT_TRUE(fs::remove(picture));
    const fs::path folder = m_Folder.Path();
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(Data(), folder, 5);
    command.timeoutSeconds = 60;
    for (int frame : {1, 3})
        for (const std::string& word : game_run_test::ShotSwitch(folder, frame, "shot" + std::to_string(frame)))
            command.arguments.push_back(word);
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.exitCode, 124) << run.output;
    EXPECT_NE(run.output.find("frames: 0"), std::string::npos) << run.output;
    for (const char* name : {"shot1.png", "shot3.png"})
    {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
        EXPECT_NE(run.output.find("screenshot: " + (folder / name).string() + " not written"), std::string::npos)
            << run.output;
    }
    EXPECT_EQ(run.output.find(" written\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("fond_SampleLevel.qst"), std::string::npos) << run.output;
}
