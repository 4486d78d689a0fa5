// levelcheck and the game read a level's files only inside the data root: on a copy of the sample level's data
// whose level file names a character file outside it (an absolute path elsewhere, a system file, a path whose
// ".." climbs out), levelcheck refuses the level with the reason, as the game refuses to start it; an absolute
// path that lies inside the root, and a ".." that stays inside it, are read by both. A level folder the user
// linked from another disk is played; an output on the -input file is refused. zpx_make_level add-level writes
// no level file that leads out of the root into the scenario, and its usage line names every command.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

constexpr const char* kConfinedLevel = "Datas\\Levels\\SampleLevel\\samplelevel.lvl";
constexpr const char* kServantFile = "Datas\\Persos\\SampleLevel\\servant.prs";

struct CONFINE_RUN
{
    int Exit = -1;
    std::string Output;
};

class SampleLevelConfine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, Data()), "");
        m_Level = ReadText(LevelFile());
        ASSERT_NE(m_Level.find(kServantFile), std::string::npos);
    }

    fs::path Data() const { return fs::path(m_Folder.Path()) / "data"; }
    fs::path LevelFile() const { return Data() / "Datas/Levels/SampleLevel/samplelevel.lvl"; }

    /// The level file with the servant's character file named otherwise.
    void NameServant(const std::string& path)
    {
        std::string level = m_Level;
        level.replace(level.find(kServantFile), std::string(kServantFile).size(), path);
        std::ofstream(LevelFile(), std::ios::binary | std::ios::trunc) << level;
    }

    /// A program's run, its output (standard output and error) and exit code.
    CONFINE_RUN Run(const std::string& command)
    {
        const fs::path out = fs::path(m_Folder.Path()) / "run.out";
        const std::string line = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZPX_SOUND_DRIVER=record " + command +
                                 " >'" + out.string() + "' 2>&1";
        const int status = std::system(line.c_str());
        CONFINE_RUN run;
        run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Output = ReadText(out);
        fs::remove(out);
        return run;
    }

    CONFINE_RUN Check()
    {
        return Run("'" + std::string(LEVELCHECK) + "' --data '" + Data().string() + "' '" + kConfinedLevel + "'");
    }

    test::TempFolder m_Folder;
    std::string m_Level;
};
} // namespace

TEST_F(SampleLevelConfine, LevelcheckRefusesAFileOutsideTheDataRootAsTheGameDoes)
{
    // A valid character file outside the root, and the same file named by an absolute path inside it.
    const fs::path elsewhere = fs::path(m_Folder.Path()) / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(Data() / "Datas/Persos/SampleLevel/servant.prs", elsewhere / "servant.prs");
    const std::string inside = (Data() / "Datas/Persos/SampleLevel/servant.prs").string();

    struct ROW
    {
        const char* Case;
        std::string Named;
        int Exit;         // levelcheck's exit code
        std::string Line; // its refusal line ("" when it passes)
        bool Game;        // the game program is run on it too
    } const rows[] = {
        {"a system file", "/etc/passwd", 1,
         "/etc/passwd (key [PERSO] of " + std::string(kConfinedLevel) +
             ") is outside the data root: the game does not read it",
         true},
        {"a valid character file outside the root", (elsewhere / "servant.prs").string(), 1,
         (elsewhere / "servant.prs").string() + " (key [PERSO] of " + kConfinedLevel +
             ") is outside the data root: the game does not read it",
         true},
        {"a path leading out by \"..\\..\\\"", "Datas\\..\\..\\elsewhere\\servant.prs", 1,
         "Datas\\..\\..\\elsewhere\\servant.prs (key [PERSO] of " + std::string(kConfinedLevel) +
             ") is outside the data root: the game does not read it",
         true},
        {"an absolute path inside the root", inside, 0, "", true},
        {"a \"..\" that stays inside the root", "Datas\\Persos\\Other\\..\\SampleLevel\\servant.prs", 0, "", false},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Case);
        NameServant(row.Named);
        const CONFINE_RUN check = Check();
        EXPECT_EQ(check.Exit, row.Exit) << check.Output;
        if (!row.Line.empty())
        {
            EXPECT_NE(check.Output.find("levelcheck: refused: " + row.Line), std::string::npos) << check.Output;
            // The load itself fails on the file, with the engine's line naming it.
            EXPECT_EQ(check.Output.find("level " + std::string(kConfinedLevel) + ": 0 "), std::string::npos)
                << check.Output;
        }
        else
            EXPECT_EQ(check.Output.find("refused"), std::string::npos) << check.Output;
        if (!row.Game)
            continue;
        // The game program on the same level: it starts it or refuses it as levelcheck said.
        const fs::path run = fs::path(m_Folder.Path()) / "game";
        fs::create_directories(run);
        const game_run_test::GameRun game = game_run_test::RunGame(game_run_test::HeadlessPlay(Data(), run, 10));
        const std::string log = ReadText(run / "game.log");
        if (row.Exit == 0)
            EXPECT_EQ(game.exitCode, 0) << game.output << log;
        else
        {
            EXPECT_NE(game.exitCode, 0) << game.output << log;
            // One line names the file and why it is not read.
            EXPECT_NE(log.find("failed for file " + row.Named + " (outside the data root)"), std::string::npos) << log;
            EXPECT_EQ(log.find("(no such file)"), std::string::npos) << log;
        }
        fs::remove_all(run);
    }
}

// The level's folder kept on another disk (a temporary folder stands in for it) and linked into the data
// folder by the user: the game plays it. Its -input file is never one of its outputs: refused before anything
// is written (exit code 2), the file unchanged.
TEST_F(SampleLevelConfine, TheGamePlaysALinkedLevelFolderAndNeverWritesOverItsInput)
{
    const fs::path disk = fs::path(m_Folder.Path()) / "otherdisk";
    fs::create_directories(disk);
    fs::rename(Data() / "Datas/Levels/SampleLevel", disk / "SampleLevel");
    fs::create_directory_symlink(disk / "SampleLevel", Data() / "Datas/Levels/SampleLevel");
    const fs::path run = fs::path(m_Folder.Path()) / "game";
    fs::create_directories(run);
    const game_run_test::GameRun game = game_run_test::RunGame(game_run_test::HeadlessPlay(Data(), run, 10));
    const std::string log = ReadText(run / "game.log");
    EXPECT_EQ(game.exitCode, 0) << game.output << log;
    EXPECT_EQ(log.find("failed for file"), std::string::npos) << log;

    const fs::path input = run / "keys.input";
    const std::string keys = "# nothing pressed\n";
    std::ofstream(input, std::ios::binary) << keys;
    fs::create_hard_link(input, run / "same.input");
    const std::string inputText = input.string();
    const std::string hard = (run / "same.input").string();
    const std::string around = (run / ".." / "game" / "keys.input").string();
    const std::vector<std::vector<std::string>> clashes = {
        {"-log", inputText}, {"-trace", hard}, {"-screenshot", "1", around}, {"-soundcapture", inputText}};
    for (const std::vector<std::string>& clash : clashes)
    {
        SCOPED_TRACE(clash.front());
        game_run_test::GameCommand command;
        command.folder = run;
        command.environment = {{"ZPX_SOUND_DRIVER", "record"}};
        command.arguments = {"-data", Data().string(), "-noconfig", "-game", "-headless", "-frames",
                             "1",     "-input",        inputText};
        command.arguments.insert(command.arguments.end(), clash.begin(), clash.end());
        const game_run_test::GameRun refused = game_run_test::RunGame(command);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_NE(refused.output.find("is the input file"), std::string::npos) << refused.output;
        EXPECT_EQ(ReadText(input), keys);
    }
    fs::remove_all(run);
}

TEST_F(SampleLevelConfine, AddLevelRefusesALevelFileLeadingOutOfTheDataRoot)
{
    const fs::path scenarioFile = Data() / "Datas/Scenario/scenario.scn";
    const std::string scenario = ReadText(scenarioFile);
    ASSERT_FALSE(scenario.empty());
    auto addLevel = [&](const std::string& name, const std::string& file) {
        return Run("'" + std::string(MAKE_LEVEL) + "' add-level '" + Data().string() + "' '" + name + "' '" + file +
                   "'");
    };

    struct ROW
    {
        const char* Name;
        const char* File;
        std::string Line;
    } const rows[] = {
        {"Own", "..\\..\\Own\\own.lvl", "the level file ..\\..\\Own\\own.lvl is not a data path inside the data root"},
        {"Own", "Datas\\Levels\\..\\..\\..\\own.lvl",
         "the level file Datas\\Levels\\..\\..\\..\\own.lvl is not a data path inside the data root"},
        {"Own", "/tmp/own.lvl", "the level file /tmp/own.lvl is not a data path inside the data root"},
        {"Own", "C:\\Own\\own.lvl", "the level file C:\\Own\\own.lvl is not a data path inside the data root"},
        {"..\\Own", "Datas\\Levels\\Own\\own.lvl", "the level name ..\\Own cannot name a file"},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.File);
        const CONFINE_RUN run = addLevel(row.Name, row.File);
        EXPECT_EQ(run.Exit, 1) << run.Output;
        EXPECT_NE(run.Output.find("zpx_make_level: " + row.Line), std::string::npos) << run.Output;
        EXPECT_EQ(ReadText(scenarioFile), scenario) << "the scenario was changed";
    }
    // A data path inside the root is added.
    const CONFINE_RUN good = addLevel("Own", "Datas\\Levels\\Own\\own.lvl");
    EXPECT_EQ(good.Exit, 0) << good.Output;
    EXPECT_NE(ReadText(scenarioFile), scenario);

    // Without arguments: the usage names every command.
    const CONFINE_RUN usage = Run("'" + std::string(MAKE_LEVEL) + "'");
    EXPECT_EQ(usage.Exit, 1);
    for (const char* line : {"zpx_make_level decor|", "zpx_make_level places FILE NAME=X,Y,Z[,TURN] ...",
                             "zpx_make_level add-level ROOT NAME LEVEL_FILE"})
        EXPECT_NE(usage.Output.find(line), std::string::npos) << usage.Output;
}
