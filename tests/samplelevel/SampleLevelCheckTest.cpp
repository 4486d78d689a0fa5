// levelcheck on a copy of the sample level's data: the level as built passes; each fault that would stop the
// game's start (the scenario not naming the level, no scenario, no loading picture, a missing file the level
// file names, a name a chapter gives its scripts to that the level does not hold) or stop it in play (a state
// linked to itself, a clock type that is none, blows whose chances leave a roll without one, a level change to
// no level) is refused with its line and a non-zero exit, and the game stops on the same level.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

constexpr const char* kCheckedLevel = "Datas\\Levels\\SampleLevel\\samplelevel.lvl";

struct LEVELCHECK_RUN
{
    int Exit = -1;
    std::string Output;
};

class SampleLevelCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, Data()), "");
    }

    fs::path Data() const { return fs::path(m_Folder.Path()) / "data"; }

    /// levelcheck on the level, with the data folder (spelt as data when that is given).
    LEVELCHECK_RUN Check(const std::string& level, const std::string& data = "")
    {
        const fs::path out = fs::path(m_Folder.Path()) / "levelcheck.out";
        const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZPX_SOUND_DRIVER=record '" +
                                    std::string(LEVELCHECK) + "' --data '" + (data.empty() ? Data().string() : data) +
                                    "' '" + level + "' >'" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        LEVELCHECK_RUN run;
        run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Output = ReadText(out);
        fs::remove(out);
        return run;
    }

    /// Moves a data file aside for the time of a check; the file is put back after it.
    LEVELCHECK_RUN CheckWithout(const std::string& path, const std::string& level = kCheckedLevel)
    {
        const fs::path file = Data() / path;
        const fs::path aside = fs::path(m_Folder.Path()) / "aside";
        fs::rename(file, aside);
        LEVELCHECK_RUN run = Check(level);
        fs::rename(aside, file);
        return run;
    }

    /// Changes a data file for the time of a check (the first text from, replaced by to); put back after it.
    LEVELCHECK_RUN CheckChanged(const std::string& path, const std::string& from, const std::string& to)
    {
        const fs::path file = Data() / path;
        const std::string before = ReadText(file);
        if (!game_run_test::ReplaceInFile(file, from, to))
            return {-2, "the text to change is not in " + path};
        LEVELCHECK_RUN run = Check(kCheckedLevel);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
        return run;
    }

    test::TempFolder m_Folder;
};

/// A change of the sample's data that levelcheck refuses, what the game says of it.
struct CHANGE
{
    const char* Case;
    const char* File;
    const char* From;
    const char* To;
    const char* Line;
};

// The guard's automate: the first link of his first state, STA_WAIT (the state he starts in), which leads to
// STA_WALK; the first state's clock type; his one blow's chance; the level change's level.
constexpr const char* kGuardAutomate = "Datas/Anims/SampleLevel/guard.aut";
constexpr const char* kGuardFile = "Datas/Persos/SampleLevel/guard.prs";
const CHANGE kPlayFaults[] = {
    {"a state linked to itself, written 0x10", kGuardAutomate, "[L_] 1\n", "[L_] 0x10\n",
     "refused: automate guard.aut (of Guard1): link 1 of state 0 STA_WAIT leads back to it ([L_] 0"},
    {"a state linked to itself, written 0", kGuardAutomate, "[L_] 1\n", "[L_] 0\n",
     "refused: automate guard.aut (of Guard1): link 1 of state 0 STA_WAIT leads back to it ([L_] 0"},
    {"a clock type of -1", kGuardAutomate, "[TYPEANIMATION] 0\n", "[TYPEANIMATION] -1\n",
     "refused: automate guard.aut (of Guard1): state 0 STA_WAIT has [TYPEANIMATION] -1, which is no clock type"},
    {"a clock type past the three", kGuardAutomate, "[TYPEANIMATION] 0\n", "[TYPEANIMATION] 3\n",
     "refused: automate guard.aut (of Guard1): state 0 STA_WAIT has [TYPEANIMATION] 3, which is no clock type"},
    {"a blow's chance of 0", kGuardFile, "[PERCENTAGE] 100\n", "[PERCENTAGE] 0\n",
     "refused: character Guard1 (of Datas\\Levels\\SampleLevel\\samplelevel.lvl): the [PERCENTAGE]s of his 1 "
     "blow(s) ([NB_COUPS]) reach 0, under 100"},
    {"a blow's chance of -1", kGuardFile, "[PERCENTAGE] 100\n", "[PERCENTAGE] -1\n",
     "refused: character Guard1 (of Datas\\Levels\\SampleLevel\\samplelevel.lvl): the [PERCENTAGE]s of his 1 "
     "blow(s) ([NB_COUPS]) reach -1, under 100"},
    {"a level change to no level", "Datas/Levels/SampleLevel/samplelevel.lvl", "[LEVEL_TO_LOAD] SampleCellar\n",
     "[LEVEL_TO_LOAD] Cellar\n",
     "refused: the trigger T_LevelEnd of Datas\\Levels\\SampleLevel\\samplelevel.lvl: [LEVEL_TO_LOAD] \"Cellar\" is "
     "no level of the scenario Datas\\Scenario\\scenario.scn"},
};
} // namespace

TEST_F(SampleLevelCheck, TheBuiltLevelPassesAndEachFaultOfTheStartIsRefusedWithItsLine)
{
    const LEVELCHECK_RUN good = Check(kCheckedLevel);
    ASSERT_EQ(good.Exit, 0) << good.Output;
    EXPECT_EQ(good.Output.find("refused"), std::string::npos) << good.Output;

    // The level file under another name: the same level, which the scenario does not name.
    const std::string level = ReadText(Data() / "Datas/Levels/SampleLevel/samplelevel.lvl");
    ASSERT_FALSE(level.empty());
    std::ofstream(Data() / "Datas/Levels/SampleLevel/unnamed.lvl", std::ios::binary) << level;
    // A chapter naming a character the level does not hold: the servant's name changed in the scenario alone.
    const fs::path scenarioFile = Data() / "Datas/Scenario/scenario.scn";
    const std::string scenario = ReadText(scenarioFile);
    ASSERT_FALSE(scenario.empty());

    struct ROW
    {
        const char* Case;
        std::function<LEVELCHECK_RUN()> Run;
        std::string Line;
    };
    const ROW rows[] = {
        {"the scenario does not name the level", [&] { return Check("Datas\\Levels\\SampleLevel\\unnamed.lvl"); },
         "refused: the scenario Datas\\Scenario\\scenario.scn has no level whose file is "
         "Datas\\Levels\\SampleLevel\\unnamed.lvl"},
        {"no scenario", [&] { return CheckWithout("Datas/Scenario/scenario.scn"); },
         "refused: the scenario Datas\\Scenario\\scenario.scn is not there"},
        {"no loading picture", [&] { return CheckWithout("Datas/Loadings/fond_SampleLevel.qst"); },
         "refused: the loading picture Datas\\Loadings\\fond_SampleLevel.qst of level SampleLevel is not there"},
        {"a character's file missing", [&] { return CheckWithout("Datas/Persos/SampleLevel/servant.prs"); },
         "refused: Datas\\Persos\\SampleLevel\\servant.prs (key [PERSO] of " + std::string(kCheckedLevel) +
             ") is not there"},
        {"a sound's file missing", [&] { return CheckWithout("Datas/Sounds/SampleLevel/drip.wav"); },
         "refused: Datas\\Sounds\\SampleLevel\\drip.wav (key [DATAFILE] of " + std::string(kCheckedLevel) +
             ") is not there"},
        {"a chapter names no character of the level",
         [&]
         {
             std::string renamed = scenario;
             for (size_t at = renamed.find("Servant"); at != std::string::npos; at = renamed.find("Servant", at))
                 renamed[at] = 'Q';
             std::ofstream(scenarioFile, std::ios::binary | std::ios::trunc) << renamed;
             LEVELCHECK_RUN run = Check(kCheckedLevel);
             std::ofstream(scenarioFile, std::ios::binary | std::ios::trunc) << scenario;
             return run;
         },
         "refused: chapter Chapter1 of level SampleLevel names \"Qervant\", which is no character nor object of "
         "the level"},
    };
    for (const ROW& row : rows)
    {
        const LEVELCHECK_RUN run = row.Run();
        EXPECT_EQ(run.Exit, 1) << row.Case << "\n" << run.Output;
        EXPECT_NE(run.Output.find(row.Line), std::string::npos) << row.Case << "\n" << run.Output;
    }
}

// What lets the level start but plays wrong is warned about, the exit code staying 0: a [TRIGGER] block whose
// name an earlier block already gave (the game initialises that trigger again from the later block), and a
// negative count in a trigger's block (read as 0). The lines name the trigger and the key.
// The level is the scenario's by every spelling that names its file inside the data folder.
TEST_F(SampleLevelCheck, TheLevelIsFoundByEverySpellingOfItsFile)
{
    for (const std::string& level : {std::string("./Datas/Levels/SampleLevel/samplelevel.lvl"),
                                     (Data() / "Datas/Levels/SampleLevel/samplelevel.lvl").string(),
                                     std::string("Datas\\Levels\\SampleCellar\\..\\SampleLevel\\SAMPLELEVEL.lvl")})
    {
        const LEVELCHECK_RUN run = Check(level);
        EXPECT_EQ(run.Exit, 0) << level << "\n" << run.Output;
        EXPECT_EQ(run.Output.find("refused"), std::string::npos) << level << "\n" << run.Output;
    }
    // The data folder itself named with '\', as the game takes it with -data.
    std::string spelt = Data().string();
    std::replace(spelt.begin(), spelt.end(), '/', '\\');
    const LEVELCHECK_RUN run = Check(kCheckedLevel, spelt);
    EXPECT_EQ(run.Exit, 0) << spelt << "\n" << run.Output;
    EXPECT_EQ(run.Output.find("is not there"), std::string::npos) << run.Output;
}

TEST_F(SampleLevelCheck, ADoubledTriggerBlockAndANegativeCountAreWarnedAbout)
{
    const fs::path file = Data() / "Datas/Levels/SampleLevel/samplelevel.lvl";
    const std::string level = ReadText(file);
    const size_t first = level.find("[TRIGGER] ");
    ASSERT_NE(first, std::string::npos);
    const size_t next = level.find("[TRIGGER] ", first + 1);
    ASSERT_NE(next, std::string::npos);
    const std::string block = level.substr(first, next - first);
    const std::string name = block.substr(10, block.find_first_of("\r\n") - 10);

    std::string doubled = level;
    doubled.insert(next, block);
    // The first count of a trigger's block made negative: a lock's sequence, else a camera's characters.
    size_t count = doubled.find("[SEQUENCE] ", first);
    std::string key = "[SEQUENCE]";
    if (count == std::string::npos)
    {
        count = doubled.find("[NB_PERSO] ", first);
        key = "[NB_PERSO]";
    }
    ASSERT_NE(count, std::string::npos);
    const size_t value = count + key.size() + 1;
    doubled.replace(value, doubled.find_first_of("\r\n", value) - value, "-1");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << doubled;
    const LEVELCHECK_RUN run = Check(kCheckedLevel);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << level;
    EXPECT_EQ(run.Exit, 0) << run.Output;
    EXPECT_NE(run.Output.find("levelcheck: warning: KLevel : the trigger " + name +
                              " is named by a second [TRIGGER] block of the level file"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(key + " -1 is negative, taken as 0"), std::string::npos) << run.Output;
}

// What the game stops on in play, though the level loads: each change of the sample's data is refused by levelcheck
// with its line and exit code 1, and the level as built has none of them.
TEST_F(SampleLevelCheck, WhatStopsTheGameInPlayIsRefusedWithItsLine)
{
    for (const CHANGE& change : kPlayFaults)
    {
        const LEVELCHECK_RUN run = CheckChanged(change.File, change.From, change.To);
        EXPECT_EQ(run.Exit, 1) << change.Case << "\n" << run.Output;
        EXPECT_NE(run.Output.find(change.Line), std::string::npos) << change.Case << "\n" << run.Output;
    }
    // A level change whose level is there but not its loading picture.
    const LEVELCHECK_RUN run = CheckWithout("Datas/Loadings/fond_SampleCellar.qst");
    EXPECT_EQ(run.Exit, 1) << run.Output;
    EXPECT_NE(run.Output.find("refused: the trigger T_LevelEnd of " + std::string(kCheckedLevel) +
                              ": [LEVEL_TO_LOAD] \"SampleCellar\": the loading picture "
                              "Datas\\Loadings\\fond_SampleCellar.qst of that level is not there"),
              std::string::npos)
        << run.Output;
}

// The game on the same changed levels as levelcheck above, for those it stops on at once: the guard's first state
// linked to itself stops it at the first frame with 95 and "GetValidLink failed for actor Guard1"; that state's
// clock type past the three, with 100 and "GEClock::Update : Unknown clock type".
TEST_F(SampleLevelCheck, TheGameStopsOnTheLevelsLevelcheckRefuses)
{
    struct GAME_ROW
    {
        const CHANGE& Change;
        int Exit;
        const char* LogLine;
    };
    const GAME_ROW rows[] = {{kPlayFaults[0], 95, "GetValidLink failed for actor Guard1"},
                             {kPlayFaults[3], 100, "GEClock::Update : Unknown clock type"}};
    const fs::path folder = m_Folder.Path();
    for (const GAME_ROW& row : rows)
    {
        SCOPED_TRACE(row.Change.Case);
        const fs::path file = Data() / row.Change.File;
        const std::string before = ReadText(file);
        ASSERT_TRUE(game_run_test::ReplaceInFile(file, row.Change.From, row.Change.To));
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(Data(), folder, 30);
        command.arguments.push_back("-nologos");
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
        const std::string log = ReadText(folder / "game.log");
        EXPECT_EQ(run.exitCode, row.Exit) << run.output;
        EXPECT_NE(log.find(row.LogLine), std::string::npos) << game_run_test::TextTail(log, 2000);
        // Stopped as the level plays its first frames.
        EXPECT_NE(ReadText(folder / "trace.txt").find("event level-start SampleLevel"), std::string::npos);
    }
}
