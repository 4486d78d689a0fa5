// "zpxjob dialog edit": the export configuration dialog's list driven by injected input under a virtual
// display: "Remove" with one configuration, "Add..." from "(empty)" while the Viewer page shows, removing the
// last configuration, and Cancel after "Add...", each checked in the file it leaves.
#include "DialogRunSupport.h"
#include "common/PngTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace
{
using namespace dialog_run_test;

std::string Read_All(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Dark pixels (text, frames) in a rectangle of a picture.
int Ink(const png_test::Picture& picture, int x0, int y0, int x1, int y1)
{
    return picture.Count(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; });
}

TEST(ExportConfigDialogRunTest, TheListIsAddedToAndRemovedFromAsTheUserDoesIt)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    test::TempFolder folder;
    const std::string file = folder / "project.cfg";
    const std::string quoted = "'" + file + "'";

    // A new file: one configuration "Standard", whose "Remove" does nothing (no question is asked). "Nodes"
    // unticked on its General page, the Viewer page shown, then "Add..." copying "(empty)" under the name it
    // offers: the new configuration has every default, and the Viewer page still shows. OK writes the file.
    Dialog_Ran ran =
        Dialog_Zpxjob("dialog edit " + quoted, folder,
                      "wait 3\npicture " + (folder / "general.png") +
                          "\nclick 1139\nwait 1\nclick 1008\nwait 1\nclick 1162\nwait 2\nclick 1109\nwait 3\n"
                          "choose 1142 (empty)\nwait 1\nclick 1\nwait 3\npicture " +
                          (folder / "added.png") + "\nclick 1140\n");
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    EXPECT_EQ(ran.Output.find("Remove this Export Configuration ?"), std::string::npos) << ran.Output;
    EXPECT_EQ(Dialog_Zpxjob("config list " + quoted, folder).Output, "  Standard\n* Copy of Standard\n");
    std::string shown = Dialog_Zpxjob("config show " + quoted + " Standard", folder).Output;
    EXPECT_NE(shown.find("Node          0"), std::string::npos) << shown;
    shown = Dialog_Zpxjob("config show " + quoted + " 'Copy of Standard'", folder).Output;
    EXPECT_NE(shown.find("Node          1"), std::string::npos) << shown;
    // The General page's grid of object types (64 pixels down the client area, under the 20 pixel menu bar)
    // shows before "Add..."; after it the Viewer page shows there, with nothing in that band.
    const png_test::Picture general = png_test::ReadPng(folder / "general.png");
    const png_test::Picture added = png_test::ReadPng(folder / "added.png");
    ASSERT_FALSE(general.Empty());
    ASSERT_FALSE(added.Empty());
    const int band_y0 = 84 + 30 * 13 / 8, band_y1 = 84 + 100 * 13 / 8, band_x1 = 270 * 6 / 4;
    EXPECT_GT(Ink(general, 10, band_y0, band_x1, band_y1), 300);
    EXPECT_LT(Ink(added, 10, band_y0, band_x1, band_y1), 20);

    // "Remove" on the last configuration of the list: asked in a box drawn (answered Yes), the new last one
    // becomes active.
    ran =
        Dialog_Zpxjob("dialog edit " + quoted, folder, "wait 3\nclick 1139\nwait 3\nanswer Yes\nwait 3\nclick 1140\n");
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    EXPECT_NE(ran.Output.find("Copy of Standard\n\nRemove this Export Configuration ?"), std::string::npos)
        << ran.Output;
    EXPECT_EQ(Dialog_Zpxjob("config list " + quoted, folder).Output, "* Standard\n");

    // Cancel after "Add...": the file on disk is left as it was.
    const std::string before = Read_All(file);
    ran = Dialog_Zpxjob("dialog edit " + quoted, folder, "wait 3\nclick 1109\nwait 3\nclick 1\nwait 2\nclick 1141\n");
    EXPECT_EQ(ran.Code, 8) << ran.Output;
    EXPECT_EQ(Read_All(file), before);
}
} // namespace
