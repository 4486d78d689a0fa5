// levelcheck on a copy of the sample level's data: the level as built passes; each fault that would stop the
// game's start (the scenario not naming the level, no scenario, no loading picture, a missing file the level
// file names, a name a chapter gives its scripts to that the level does not hold) is refused with its line and
// a non-zero exit.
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

    test::TempFolder m_Folder;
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
