// The path functions: splitting names, and finding files as the tools' file systems did.
#include "frame/FilePaths.h"

#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
using zpx_tools::Get_File_Extension;
using zpx_tools::Get_File_Title;

struct Split_Case
{
    const char* Path;
    const char* Extension;
    const char* Title;
};

TEST(FilePathsTest, ExtensionAndTitleSplitAtTheLastSeparatorOfAnyKind)
{
    const Split_Case cases[] = {
        {"scene.qs3", ".qs3", "scene.qs3"},
        {".cfg", ".cfg", ".cfg"},        // a bare extension is the whole name
        {"data.v2\\scene", "", "scene"}, // the only dot is in a folder name
        {"data.v2/scene", "", "scene"},
        {"c:\\levels/sub\\level.tar.qs3", ".qs3", "level.tar.qs3"}, // both slash kinds mixed
        {"c:scene.qst", ".qst", "scene.qst"},                       // drive letter, colon, name
        {"folder\\", "", ""},
        {"noext", "", "noext"},
        {"", "", ""},
    };
    for (const Split_Case& test : cases)
    {
        SCOPED_TRACE(test.Path);
        const char* extension = Get_File_Extension(test.Path);
        EXPECT_STREQ(extension, test.Extension);
        EXPECT_GE(extension, test.Path); // a pointer into the path
        EXPECT_LE(extension, test.Path + std::char_traits<char>::length(test.Path));
        EXPECT_STREQ(Get_File_Title(test.Path), test.Title);
    }
    EXPECT_STREQ(Get_File_Extension(nullptr), "");
    EXPECT_STREQ(Get_File_Title(nullptr), "");
}

TEST(FilePathsTest, FilesAreFoundWithEitherSeparatorAndInAnyLetterCase)
{
    test::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    folder.WriteFile("Levels/Castle.QS3", "x");

    std::string exact = folder / "Levels/Castle.QS3";
    std::string backslashes = folder.Path() + "\\Levels\\Castle.QS3";
    std::string other_case = folder / "Levels/castle.qs3";
    EXPECT_TRUE(zpx_tools::File_Exists(exact.c_str()));
    EXPECT_TRUE(zpx_tools::File_Exists(backslashes.c_str()));
    EXPECT_TRUE(zpx_tools::File_Exists(other_case.c_str()));
    EXPECT_TRUE(zpx_tools::File_Exists((folder / "Levels").c_str())); // a folder counts
    EXPECT_FALSE(zpx_tools::File_Exists((folder / "Levels/missing.qs3").c_str()));
    EXPECT_FALSE(zpx_tools::File_Exists(nullptr));
    EXPECT_FALSE(zpx_tools::File_Exists(""));

    // The real name keeps the disk's letter case; a missing file gives the path's title.
    EXPECT_EQ(zpx_tools::Get_Real_File_Name(other_case.c_str()), "Castle.QS3");
    EXPECT_EQ(zpx_tools::Get_Real_File_Name((folder / "Levels/missing.qs3").c_str()), "missing.qs3");
    std::string long_name(300, 'n'); // longer than the old 260-character buffers
    EXPECT_EQ(zpx_tools::Get_Real_File_Name((folder.Path() + "\\" + long_name).c_str()), long_name);
}
} // namespace
