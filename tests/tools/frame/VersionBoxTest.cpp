// The About box: module rows, their order, and version texts.
#include "frame/VersionBox.h"

#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/dialog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace tools_test;

TEST(VersionBoxTest, FileVersionsAreFourDecimalParts)
{
    // Each 32-bit half gives two parts, high word first: 0x0001 and 0x0008 are 1 and 8, 0x03F7 is
    // 1015 and 0x0051 is 81.
    EXPECT_EQ(zpx_tools::Format_File_Version(0x00010008, 0x03F70051), "1.8.1015.81");
    EXPECT_EQ(zpx_tools::Format_File_Version(0xFFFF0000, 0x0000FFFF), "65535.0.0.65535");
}

// Returns the module names in row order and checks on the way that each row has a path without
// backslashes.
std::vector<std::string> Module_Names(VERSION_BOX* box)
{
    std::vector<VERSION_ROW> rows;
    EXPECT_EQ(box->Get_Rows(&rows), 0);
    std::vector<std::string> names;
    for (const VERSION_ROW& row : rows)
    {
        EXPECT_FALSE(row.Path.empty()) << row.Module;
        EXPECT_EQ(row.Path.find('\\'), std::string::npos);
        names.push_back(row.Module);
    }
    return names;
}

TEST(VersionBoxTest, AnEmptyBoxListsTheLoadedEngineLibraries)
{
    auto* box = Create<VERSION_BOX>(zpx_tools_id::VERB);
    ASSERT_NE(box, nullptr);
    std::vector<std::string> names = Module_Names(box);
    ASSERT_EQ(int(names.size()), Kernel()->Library_Count());
    EXPECT_EQ(names.front(), "zpx_core.so");
    EXPECT_NE(std::find(names.begin(), names.end(), "zpx_tools.so"), names.end());
    box->Release();
}

TEST(VersionBoxTest, ModulesAddedLaterComeFirst)
{
    auto* box = Create<VERSION_BOX>(zpx_tools_id::VERB);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Add(Kernel()->Find_Library("zpx_tools")->Module), 0); // A
    // The last one added is listed first: adding A, then B gives B, A and then the loaded
    // libraries.
    EXPECT_EQ(box->Add(nullptr), 0);                                     // B: the running program
    std::vector<std::string> names = Module_Names(box);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "test_tools_frame");
    EXPECT_EQ(names[1], "zpx_tools.so");
    EXPECT_EQ(names[2], "zpx_core.so");
    box->Release();
}

TEST(VersionBoxTest, TheAboutDialogListsTheRowsInOrder)
{
    auto* box = Create<VERSION_BOX>(zpx_tools_id::VERB);
    ASSERT_NE(box, nullptr);
    box->Add(nullptr);
    std::vector<std::string> listed;
    std::string caption;
    // Queued before Show, which plays the script while the dialog is open; the captured strings
    // are filled by the time it returns.
    platform::QueueDialogScript({platform::DialogAction::Inspect(
        [&](platform::Dialog& dialog)
        {
            caption = dialog.GetCaption();
            listed = dialog.ListTexts(1042);
        })});
    EXPECT_EQ(box->Show(nullptr), 0);
    EXPECT_EQ(caption, "About Zephrane 3D");
    // One row for the program added above, and one for each loaded library.
    ASSERT_EQ(int(listed.size()), Kernel()->Library_Count() + 1);
    // A row's columns are separated by tabs. Only the text before the first tab, the module name,
    // is compared, so versions and paths may vary.
    EXPECT_EQ(listed[0].substr(0, listed[0].find('\t')), "test_tools_frame");
    EXPECT_EQ(listed[1].substr(0, listed[1].find('\t')), "zpx_core.so");
    box->Release();
}
} // namespace
