// "zpxjob dialog ...": the tool library's dialogs in a window under a virtual display, driven by the mouse
// and the keyboard (events injected through SDL's queue), what they set kept for the next run; and, without a
// display, their defaults taken without waiting for anyone.
#include "DialogRunSupport.h"
#include "common/PngTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace
{
using namespace dialog_run_test;

bool Dialog_Display_Absent()
{
    return std::system("command -v xvfb-run > /dev/null 2>&1") != 0;
}

// The height of a dialog's menu bar, above its client area, in pixels.
constexpr int kDialog_Menu_Bar = 20;

// Dark pixels (text, frames) in a rectangle of a picture.
int Dialog_Ink(const png_test::Picture& picture, int x0, int y0, int x1, int y1)
{
    return picture.Count(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; });
}

TEST(ZpxJobDialogTest, APagesValuesSetWithTheMouseAreKeptForTheNextRun)
{
    if (Dialog_Display_Absent())
        GTEST_SKIP() << "xvfb-run is not installed";
    test::TempFolder folder;
    std::filesystem::create_directories(std::filesystem::path(folder / "textures") / "out");
    const std::string file = "'" + (folder / "project.cfg") + "'";
    // The "Extract Textures" box ticked; "Path" opens the folder browser, where the folder is typed and a
    // double click goes into its sub-folder; OK there, then OK on the host.
    const std::string input = "wait 3\npicture " + (folder / "page.png") +
                              "\nclick 1026\nclick 1022\nwait 3\nclick 14146\ntype " + (folder / "textures") +
                              "\nwait 2\nchoose 14147 out\nitem 14147 1 double\nwait 2\npicture " +
                              (folder / "browser.png") + "\nclick 1\nwait 3\nclick 1\n";
    Dialog_Ran ran = Dialog_Zpxjob("dialog processor " + file + " 'Export Textures'", folder, input);
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    // The next run reads what the page set.
    ran = Dialog_Zpxjob("config show " + file, folder);
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    EXPECT_NE(ran.Output.find("\"Export Textures\""), std::string::npos) << ran.Output;
    EXPECT_NE(ran.Output.find("Extract bitmap = 1"), std::string::npos) << ran.Output;
    EXPECT_NE(ran.Output.find("path = \"" + (folder / "textures/out") + "\\\""), std::string::npos) << ran.Output;

    const png_test::Picture page = png_test::ReadPng(folder / "page.png");
    ASSERT_FALSE(page.Empty());
    EXPECT_EQ(page.width, 329 * 6 / 4);
    EXPECT_GT(Dialog_Ink(page, 0, 0, page.width, 120), 200); // the page's texts and boxes at the top
    EXPECT_GT(Dialog_Ink(page, 188 * 6 / 4, 297 * 13 / 8, 294 * 6 / 4, 311 * 13 / 8), 20); // OK, Cancel
    const png_test::Picture browser = png_test::ReadPng(folder / "browser.png");
    ASSERT_FALSE(browser.Empty());
    EXPECT_GT(Dialog_Ink(browser, 0, 0, browser.width, 30), 50); // "Current path : <system>"
}

TEST(ZpxJobDialogTest, ThreeProcessorsAreAddedAtOnceOnTheJobPage)
{
    if (Dialog_Display_Absent())
        GTEST_SKIP() << "xvfb-run is not installed";
    test::TempFolder folder;
    const std::string file = "'" + (folder / "project.cfg") + "'";
    // Add...: in the add dialog, one click and two Ctrl-clicks; OK there and on the host.
    const std::string many = "wait 3\nclick 1509\nwait 3\nitem 2001 0\nwait 2\nitem 2001 1 ctrl\nwait 2\n"
                             "item 2001 2 ctrl\nwait 2\npicture " +
                             (folder / "add.png") + "\nclick 1\nwait 3\npicture " + (folder / "job.png") +
                             "\nclick 1\n";
    Dialog_Ran ran = Dialog_Zpxjob("dialog job " + file, folder, many);
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    ran = Dialog_Zpxjob("config show " + file, folder);
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    EXPECT_NE(ran.Output.find("1. "), std::string::npos) << ran.Output;
    EXPECT_NE(ran.Output.find("2. "), std::string::npos) << ran.Output;
    EXPECT_NE(ran.Output.find("3. "), std::string::npos) << ran.Output;
    EXPECT_EQ(ran.Output.find("4. "), std::string::npos) << ran.Output;
    const png_test::Picture add = png_test::ReadPng(folder / "add.png");
    ASSERT_FALSE(add.Empty());
    EXPECT_EQ(add.width, 151 * 6 / 4);
    // Three rows of the list (7,7 137 x 128 units) highlighted: the selection's colour over more than two
    // rows' width and less than four (a row is about 18 pixels high).
    const int highlighted = add.Count(7 * 6 / 4, 7 * 13 / 8, 144 * 6 / 4, 135 * 13 / 8,
                                      [](const uint8_t* p) { return p[2] > 150 && p[0] < p[2] - 30; });
    EXPECT_GT(highlighted, 2 * 18 * 137 * 6 / 4);
    EXPECT_LT(highlighted, 4 * 18 * 137 * 6 / 4);
}

TEST(ZpxJobDialogTest, TheExportConfigurationTheViewersAndTheAboutBoxAreDrawnAndKept)
{
    if (Dialog_Display_Absent())
        GTEST_SKIP() << "xvfb-run is not installed";
    test::TempFolder folder;
    const std::string file = "'" + (folder / "project.cfg") + "'";
    // The General page's "Nodes" unticked, the Post-Processing tab shows the job's page, OK writes the file.
    Dialog_Ran ran = Dialog_Zpxjob("dialog edit " + file, folder,
                                   "wait 3\nclick 1008\nwait 2\nclick 1161\nwait 3\npicture " + (folder / "sheet.png") +
                                       "\nclick 1140\n");
    ASSERT_EQ(ran.Code, 0) << ran.Output;
    ran = Dialog_Zpxjob("config show " + file, folder);
    EXPECT_NE(ran.Output.find("Node          0"), std::string::npos) << ran.Output;
    const png_test::Picture sheet = png_test::ReadPng(folder / "sheet.png");
    ASSERT_FALSE(sheet.Empty());
    EXPECT_EQ(sheet.width, 312 * 6 / 4); // widened for the job's page inside the sheet
    // The job's list: a white box at 187,8 units inside the page, 64 pixels down the dialog's client area, which
    // lies below the menu bar.
    const int top = 64 + kDialog_Menu_Bar;
    const int white = sheet.Count(187 * 6 / 4 + 4, top + 8 * 13 / 8 + 4, 288 * 6 / 4 - 4, top + 136 * 13 / 8 - 4,
                                  [](const uint8_t* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; });
    EXPECT_GT(white, 100 * 6 / 4 * 120 * 13 / 8 * 8 / 10);

    // The PS2 viewer: its page beside the general one, the host 90 pixels wider; Cancel keeps the registry.
    ran = Dialog_Zpxjob("dialog viewer ps2", folder,
                        "wait 3\npicture " + (folder / "viewer.png") + "\nclick 1028\ntype 320\nclick 2\n");
    EXPECT_EQ(ran.Code, 8) << ran.Output;
    const png_test::Picture viewer = png_test::ReadPng(folder / "viewer.png");
    ASSERT_FALSE(viewer.Empty());
    EXPECT_EQ(viewer.width, 329 * 6 / 4 + 90);
    EXPECT_GT(Dialog_Ink(viewer, 280, 0, viewer.width, 200), 300); // the target page's texts
    ran = Dialog_Zpxjob("dialog viewer ps2", folder, "wait 2\nclick 1028\ntype 320\nwait 1\nclick 1\n");
    EXPECT_EQ(ran.Code, 0) << ran.Output;
    std::ifstream registry(folder / "registry.ini");
    std::string text((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("=sz:320"), std::string::npos) << text;

    // The About box: the titles "Module", "Version" and "Path" over a row per module, each with the
    // project's version in the second column.
    ran = Dialog_Zpxjob("dialog about", folder, "wait 3\npicture " + (folder / "about.png") + "\nkey Return\n");
    EXPECT_EQ(ran.Code, 0) << ran.Output;
    const png_test::Picture about = png_test::ReadPng(folder / "about.png");
    ASSERT_FALSE(about.Empty());
    EXPECT_GT(Dialog_Ink(about, 0, 65, about.width / 3, 81), 50); // "Module" and "Version"
    for (int row = 0; row < 3; ++row)
    {
        EXPECT_GT(Dialog_Ink(about, 0, 88 + 18 * row, 95, 88 + 18 * row + 16), 30) << row;
        EXPECT_GT(Dialog_Ink(about, 100, 88 + 18 * row, 160, 88 + 18 * row + 16), 20) << row; // "1.0.0.0"
    }
}

TEST(ZpxJobDialogTest, TheExportConfigurationMenuSavesToTheFilesItShowsAndOpensTheAboutBox)
{
    if (Dialog_Display_Absent())
        GTEST_SKIP() << "xvfb-run is not installed";
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "maps");
    std::filesystem::create_directories(folder / "cfg");
    std::ofstream(folder / "maps/town.max") << "scene";
    // File > Save Project opened on its path items; Global chosen; "Nodes" unticked and Local chosen; the
    // items seen again with their check marks; Escape closes the menu; Help > About; Cancel.
    const std::string input = "wait 3\nmenu 40009 open\nwait 3\npicture " + (folder / "menu.png") +
                              "\nmenu 40009\nwait 2\nclick 1008\nwait 2\nmenu 40005\nwait 3\nmenu 40009 open\nwait 3\n"
                              "picture " +
                              (folder / "checked.png") + "\nkey Escape\nwait 2\npicture " + (folder / "closed.png") +
                              "\nmenu 57664\nwait 3\npicture " + (folder / "about.png") +
                              "\nkey Return\nwait 3\nclick 1141\n";
    Dialog_Ran ran = Dialog_Zpxjob(
        "dialog edit --scene '" + (folder / "maps/town.max") + "' --global '" + (folder / "cfg") + "'", folder, input);
    EXPECT_EQ(ran.Code, 8) << ran.Output; // Cancel: what the menu wrote stays
    // The file the scene chooses is the global one (no local or folder file existed): the global file has
    // Nodes ticked, the local file, written after, has it unticked.
    ran = Dialog_Zpxjob("config show '" + (folder / "cfg/Zephrane3D_MAX.cfg") + "'", folder);
    EXPECT_NE(ran.Output.find("Node          1"), std::string::npos) << ran.Output;
    ran = Dialog_Zpxjob("config show '" + (folder / "maps/town-Zephrane3D_MAX.cfg") + "'", folder);
    EXPECT_NE(ran.Output.find("Node          0"), std::string::npos) << ran.Output;
    EXPECT_FALSE(std::filesystem::exists(folder / "maps/Zephrane3D_MAX.cfg"));

    const png_test::Picture menu = png_test::ReadPng(folder / "menu.png");
    const png_test::Picture checked = png_test::ReadPng(folder / "checked.png");
    const png_test::Picture closed = png_test::ReadPng(folder / "closed.png");
    ASSERT_FALSE(menu.Empty());
    ASSERT_FALSE(checked.Empty());
    ASSERT_FALSE(closed.Empty());
    EXPECT_EQ(menu.height, 290 * 13 / 8 + kDialog_Menu_Bar);
    // The bar's titles "File" and "Help".
    EXPECT_GT(Dialog_Ink(closed, 0, 0, 80, kDialog_Menu_Bar), 40);
    // The open submenu over the dialog's top: its captions and the three paths on a light ground, where the
    // closed menu leaves the dialog's combo box and tabs.
    auto light = [](const uint8_t* p) { return p[0] > 235 && p[1] > 235 && p[2] > 235; };
    const int band_x0 = 0, band_x1 = menu.width - 40, band_y0 = kDialog_Menu_Bar + 2, band_y1 = kDialog_Menu_Bar + 115;
    EXPECT_GT(menu.Count(band_x0, band_y0, band_x1, band_y1, light), (band_x1 - band_x0) * (band_y1 - band_y0) / 2);
    EXPECT_GT(Dialog_Ink(menu, band_x0, band_y0, band_x1, band_y1), 1500);
    // The check marks of the two files written: the same submenu seen before and after, the paths unchanged,
    // so the ink that only the second picture has is the marks, wherever the submenu ends (its width follows
    // the paths' length).
    ASSERT_EQ(checked.width, menu.width);
    ASSERT_EQ(checked.height, menu.height);
    auto dark = [](const uint8_t* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; };
    int marks = 0, gone = 0;
    for (int y = band_y0; y < band_y1; ++y)
        for (int x = 0; x < menu.width; ++x)
        {
            marks += dark(checked.At(x, y)) && !dark(menu.At(x, y)) ? 1 : 0;
            gone += dark(menu.At(x, y)) && !dark(checked.At(x, y)) ? 1 : 0;
        }
    EXPECT_GT(marks, 30);
    EXPECT_LT(gone, 5); // nothing of the submenu went away: what came is the marks alone
    // Escape closed it: the dialog's tabs and combo box show again under the bar.
    EXPECT_LT(closed.Count(band_x0, band_y0, band_x1, band_y1, light), (band_x1 - band_x0) * (band_y1 - band_y0) / 4);
    // Help > About: the About box's first row, under its column titles.
    const png_test::Picture about = png_test::ReadPng(folder / "about.png");
    ASSERT_FALSE(about.Empty());
    EXPECT_GT(Dialog_Ink(about, 0, 88, 95, 88 + 16), 30);
}

TEST(ZpxJobDialogTest, WithoutADisplayTheDialogsTakeTheirDefaults)
{
    test::TempFolder folder;
    const std::string file = "'" + (folder / "project.cfg") + "'";
    Dialog_Ran ran = Dialog_Zpxjob("dialog processor " + file + " Stripify", folder);
    EXPECT_EQ(ran.Code, 0) << ran.Output;
    EXPECT_NE(Dialog_Zpxjob("config show " + file, folder).Output.find("\"Stripify\""), std::string::npos);
    EXPECT_EQ(Dialog_Zpxjob("dialog about", folder).Code, 0);
    EXPECT_EQ(Dialog_Zpxjob("dialog viewer ps2", folder).Code, 0);
    EXPECT_NE(std::ifstream(folder / "registry.ini").good(), false);
    ran = Dialog_Zpxjob("dialog nothing", folder);
    EXPECT_EQ(ran.Code, 1) << ran.Output;
    EXPECT_EQ(Dialog_Zpxjob("dialog processor " + file + " NOPE", folder).Code, 5);
}
} // namespace
