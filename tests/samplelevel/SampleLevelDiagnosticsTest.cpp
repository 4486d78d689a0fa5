// The game program's diagnostics on a start that fails: the exit says the code and its message from the error
// table, the log gets that message from the program entry, the timing lines of the level's start-up go to the
// profile log, and the last log lines listed on the error output are the ones that say why it failed, not the
// timings.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

TEST(SampleLevelDiagnostics, AFailedStartNamesItsCodeAndListsItsReasonsWithoutTheTimings)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const fs::path data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    // Without the level's loading picture the start fails at the loading screen, after the first steps of the
    // level's start-up have each written their timing line.
    ASSERT_TRUE(fs::remove(data / "Datas/Loadings/fond_SampleLevel.qst"));
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, folder, 5);
    command.timeoutSeconds = 60;
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    ASSERT_NE(run.exitCode, 0) << run.output;
    ASSERT_NE(run.exitCode, 124) << run.output;

    // The code the start ended with, and its message from the table.
    const std::regex exitLine(R"(KestraneStatic: ([0-9]+) \(([^)]*)\))");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(run.output, said, exitLine)) << run.output;
    const std::string code = said[1];
    const std::string message = said[2];
    EXPECT_EQ(code, "4") << run.output;
    EXPECT_EQ(message, "File not found") << run.output;

    const std::string log = game_run_test::ReadText(folder / "game.log");
    const std::vector<std::string> logLines = LinesOf(log);
    // The program entry hands the message of the final result to the log hook.
    EXPECT_NE(std::find(logLines.begin(), logLines.end(), message), logLines.end()) << log;
    // The steps before the loading screen wrote their timing lines: the seconds as "%08.2f", " : ", the label.
    const std::regex timing(R"([0-9]{5}\.[0-9]{2} : (OnInitializeCommonStuff|Creation des scenes|InitializeScenario))");
    int timings = 0;
    for (const std::string& line : logLines)
        if (std::regex_match(line, timing))
            ++timings;
    EXPECT_EQ(timings, 3) << log;

    // The last log lines listed on the error output say why the start failed, and hold none of the timings.
    const size_t tail = run.output.find("KestraneStatic: the game's last log lines:\n");
    ASSERT_NE(tail, std::string::npos) << run.output;
    const std::string listed = run.output.substr(tail);
    EXPECT_NE(listed.find("fond_SampleLevel.qst"), std::string::npos) << run.output;
    const std::regex anyTiming(R"([0-9]{5}\.[0-9]{2} : )");
    EXPECT_FALSE(std::regex_search(listed, anyTiming)) << run.output;
}
