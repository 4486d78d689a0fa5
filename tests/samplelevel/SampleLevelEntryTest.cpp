// The program's switches as a player types them: compared without regard to case, a later one over an earlier
// one. "-menu" after "-loadfileorder" starts the menus, not the walk over the levels, and the data files the
// menus open are still logged for the big file's order.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;
} // namespace

TEST(SampleLevelEntry, AMenuSwitchAfterTheFileOrderWalkStartsTheMenusWithTheFileOrderStillLogged)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    game_run_test::GameCommand command;
    command.folder = folder;
    command.arguments = {"-data",
                         data.string(),
                         "-NOCONFIG",
                         "-LoadFileOrder",
                         "-Menu",
                         "-headless",
                         "-nologos",
                         "-language",
                         "English",
                         "-frames",
                         "5",
                         "-log",
                         (folder / "game.log").string()};
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string log = ReadText(folder / "game.log");
    EXPECT_EQ(run.exitCode, 0) << run.output << log;
    EXPECT_NE(run.output.find("frames: 5\n"), std::string::npos) << run.output;
    // The menus run: no level is walked or built.
    EXPECT_EQ(log.find("Loading "), std::string::npos) << log;
    EXPECT_EQ(log.find("OnInitializeGame"), std::string::npos) << log;
    std::string order;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() == "fileorder.txt")
            order = ReadText(entry.path());
    EXPECT_FALSE(order.empty()) << "no file order was logged";
}

TEST(SampleLevelEntry, TheMainPagesQuitEndsTheProgramWithTheQuitCodeAndItsLogLines)
{
    // The main page's last row, Quit: the menus' exit is no menu action, so the frame ends the program with
    // the quit message's code, logged as the menus' and the menu loop's result.
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const game_run_test::GameRun run =
        game_run_test::PlayScripted(data, folder, "40 DOWN click\n50 DOWN click\n60 DOWN click\n70 RETURN click\n",
                                    {"-menu", "-language", "English", "-frames", "200"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("frames: 200"), std::string::npos) << "the Quit ended nothing: " << run.output;
    const std::string log = ReadText(folder / "game.log");
    const size_t menus = log.find("GEGameMenu::Handle failed\nKestraneApp::InternalLoopMainMenu failed\n");
    EXPECT_NE(menus, std::string::npos) << log;
    EXPECT_LT(menus, log.find("Stop Kestrane")) << log;
}
