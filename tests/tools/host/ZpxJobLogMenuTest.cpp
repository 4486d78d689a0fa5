// zpxjob's --log-menu: the items of the log window's menu bar chosen once the job has ended, as its user
// chooses them: "Save As..." writes the log's text to the file named in the "Save As" dialog, "About..."
// shows the About box, the other items do nothing.
#include "DialogRunSupport.h"
#include "JobOptions.h"
#include "ToolsTestSupport.h"
#include "common/PngTestSupport.h"
#include "frame/LogWindow.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace tools_test;
using dialog_run_test::Dialog_Ran;
using dialog_run_test::Dialog_Zpxjob;

TEST(ZpxJobLogMenuTest, TheHostNamesEveryItemOfTheLogWindowsMenuBarAsTheWindowHasIt)
{
    ASSERT_EQ(std::size(kJob_Log_Menu), std::size(kLog_Window_Menu));
    for (size_t i = 0; i < std::size(kJob_Log_Menu); ++i)
    {
        EXPECT_STREQ(kJob_Log_Menu[i].Menu, kLog_Window_Menu[i].Menu) << i;
        EXPECT_STREQ(kJob_Log_Menu[i].Text, kLog_Window_Menu[i].Text) << i;
        EXPECT_EQ(kJob_Log_Menu[i].Command, kLog_Window_Menu[i].Command) << i;
    }
    const struct
    {
        const char* Name;
        int Command;
    } cases[] = {
        {"Save As...", ZPX_LOG_FILE_SAVE_AS},
        {"save as", ZPX_LOG_FILE_SAVE_AS},
        {"File/Save &As...", ZPX_LOG_FILE_SAVE_AS},
        {"&Save", ZPX_LOG_FILE_SAVE},
        {"Help/About...", ZPX_LOG_APP_ABOUT},
        {"about", ZPX_LOG_APP_ABOUT},
        {"Find Next", ZPX_LOG_EDIT_REPEAT},
        {"Edit/Select All", ZPX_LOG_EDIT_SELECT_ALL},
        {"Edit/Save As...", 0}, // not in that menu
        {"Exit", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Find_Log_Menu_Command(c.Name), c.Command) << c.Name;

    JOB_OPTIONS options;
    std::string error;
    std::vector<const char*> args = {"zpxjob", "--log-menu", "Save As...", "--log-menu=About...", "in.qs3"};
    ASSERT_TRUE(Parse_Job_Options(int(args.size()), const_cast<char**>(args.data()), options, error)) << error;
    EXPECT_EQ(options.Log_Menu, (std::vector<int>{ZPX_LOG_FILE_SAVE_AS, ZPX_LOG_APP_ABOUT}));
    EXPECT_TRUE(options.Log.empty());
    std::vector<const char*> bad = {"zpxjob", "--log-menu", "Exit", "in.qs3"};
    JOB_OPTIONS refused;
    EXPECT_FALSE(Parse_Job_Options(int(bad.size()), const_cast<char**>(bad.data()), refused, error));
    EXPECT_NE(error.find("\"Exit\" is none of them"), std::string::npos) << error;
}

// One job on a small scene, its log written with -l, then the menu's items. Under a display the "Save As"
// dialog is given a name and the file holds the log's text as -l wrote it; without one the dialogs take their
// defaults and nothing is saved.
TEST(ZpxJobLogMenuTest, SaveAsWritesTheLogsTextAndAboutShowsTheBoxAfterAJob)
{
    test::TempFolder folder;
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    const std::string job = "-q --proc SCEP --log-menu 'File/Save As...' --log-menu About... --log-menu Copy ";

    // Without a display: the name stays empty, so nothing is saved, and the run is still done.
    Dialog_Ran ran = Dialog_Zpxjob(job + "-l '" + (folder / "job.log") + "' '" + (folder / "in.qs3") + "'", folder);
    EXPECT_EQ(ran.Code, 0) << ran.Output;
    EXPECT_NE(ran.Output.find("log window: Save &As...: no file was chosen"), std::string::npos) << ran.Output;
    const std::string log = folder.ReadFile("job.log");
    EXPECT_NE(log.find("zpxjob: done."), std::string::npos) << log;

    // An unknown item stops before the job.
    ran = Dialog_Zpxjob("--log-menu Exit '" + (folder / "in.qs3") + "'", folder);
    EXPECT_EQ(ran.Code, 1) << ran.Output;

    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // On a display: the file name typed into the "Save As" box, Save; then the About box, closed with Return.
    const std::string input = "wait 3\nclick 1152\ntype saved.log\nwait 1\nclick 1\nwait 3\npicture " +
                              (folder / "about.png") + "\nkey Return\n";
    ran = Dialog_Zpxjob(job + "-l '" + (folder / "job2.log") + "' '" + (folder / "in.qs3") + "'", folder, input);
    EXPECT_EQ(ran.Code, 0) << ran.Output;
    EXPECT_NE(ran.Output.find("log window: Save &As...: the log was saved"), std::string::npos) << ran.Output;
    ASSERT_TRUE(std::filesystem::exists(folder / "saved.log")) << ran.Output;
    const std::string saved = folder.ReadFile("saved.log");
    EXPECT_EQ(saved, folder.ReadFile("job2.log"));
    EXPECT_NE(saved.find("zpxjob: done.\r\n"), std::string::npos) << saved;
    // The About box: the module rows under the column titles (the program, the core, its plug-ins and the
    // tool library), each with its version.
    const png_test::Picture about = png_test::ReadPng(folder / "about.png");
    ASSERT_FALSE(about.Empty());
    auto ink = [&](int x0, int y0, int x1, int y1)
    { return about.Count(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; }); };
    EXPECT_GT(ink(0, 65, about.width / 3, 81), 50); // "Module" and "Version"
    for (int row = 0; row < 3; ++row)
    {
        EXPECT_GT(ink(0, 88 + 18 * row, 95, 88 + 18 * row + 16), 30) << row;
        EXPECT_GT(ink(100, 88 + 18 * row, 160, 88 + 18 * row + 16), 20) << row;
    }
}
} // namespace
