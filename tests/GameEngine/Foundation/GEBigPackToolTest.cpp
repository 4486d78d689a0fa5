// The big-file packer's output, stored and packed, is read back by the big-file manager.
#include "Foundation/GEBigFileManager.h"
#include "FoundationTestSupport.h"
#include "zpx/stream.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace ge_test;

class GEBigPackTool : public DataRootTest
{
};

TEST_F(GEBigPackTool, PackedFoldersAreAcceptedByTheReader)
{
    const std::string tool = platform::ExecutableFolder() + "/gebigpack";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    const Bytes text = ToBytes(std::string(5000, 'a') + "end");
    const Bytes binary = {0, 1, 2, 3, 255};
    WriteFile("src/Datas/Prefs/Text.ini", text);
    WriteFile("src/Datas/Bin.dat", binary);
    WriteFile("src/Datas/Empty.txt", Bytes{});

    for (const char* option : {"", "-z "})
    {
        const std::string command = tool + " " + option + "'" + (m_Root / "src").string() + "' '" +
                                    (m_Root / "bigfile.geb").string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", false), 0);
        ASSERT_EQ(gBigFileManager.GetEntryCount(), 3u);
        struct Expected
        {
            const char* path;
            const Bytes* bytes;
        };
        const Bytes none;
        for (Expected e : {Expected{"DATAS\\PREFS\\TEXT.INI", &text}, Expected{"Datas/Bin.dat", &binary},
                           Expected{"Datas\\Empty.txt", &none}})
        {
            ZPX_STREAM* stream = gBigFileManager.Open(e.path);
            ASSERT_NE(stream, nullptr) << e.path;
            ASSERT_EQ(gBigFileManager.GetSize(stream), e.bytes->size());
            Bytes read(e.bytes->size() + 1);
            EXPECT_EQ(stream->Read(read.data(), uint32_t(read.size())), e.bytes->size());
            read.resize(e.bytes->size());
            EXPECT_EQ(read, *e.bytes) << e.path;
            gBigFileManager.Close(stream);
        }
        // The text compresses: with -z its entry is an inflating stream.
        ZPX_STREAM* stream = gBigFileManager.Open("Datas\\Prefs\\Text.ini");
        EXPECT_EQ(stream->Is_Kind_Of(zpx_id::ZIPL), std::string(option) == "-z ");
        gBigFileManager.Close(stream);
        gBigFileManager.CloseBigFile();
    }
}

TEST_F(GEBigPackTool, NamesThatDifferOnlyInCaseOrSlashesAreRefusedNamingBoth)
{
    const std::string tool = platform::ExecutableFolder() + "/gebigpack";
    WriteFile("src/Datas/Text.ini", ToBytes("one"));
    WriteFile("src/Datas/TEXT.INI", ToBytes("two"));
    WriteFile("bigfile.geb", ToBytes("the old big file"));
    const std::string output = (m_Root / "bigfile.geb").string();
    const std::string errors = (m_Root / "errors.txt").string();
    const std::string command =
        tool + " '" + (m_Root / "src").string() + "' '" + output + "' > /dev/null 2> '" + errors + "'";
    EXPECT_NE(std::system(command.c_str()), 0);
    std::ifstream in(errors);
    std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("Datas\\TEXT.INI"), std::string::npos) << message;
    EXPECT_NE(message.find("Datas\\Text.ini"), std::string::npos) << message;
    std::ifstream old(output);
    std::string kept((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "the old big file");
}

TEST_F(GEBigPackTool, AFailedWriteSaysWhy)
{
    const std::string tool = platform::ExecutableFolder() + "/gebigpack";
    WriteFile("src/Datas/A.txt", ToBytes("a"));
    const std::string errors = (m_Root / "errors.txt").string();
    const std::string command = tool + " '" + (m_Root / "src").string() + "' '" +
                                (m_Root / "missing/out.geb").string() + "' > /dev/null 2> '" + errors + "'";
    EXPECT_NE(std::system(command.c_str()), 0);
    std::ifstream in(errors);
    std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
}

TEST_F(GEBigPackTool, SymbolicLinksAreFollowedAndOnlyThoseToNothingOrInALoopAreRefused)
{
    const std::string tool = platform::ExecutableFolder() + "/gebigpack";
    WriteFile("secret.txt", ToBytes("outside the folder"));
    WriteFile("src/Datas/A.txt", ToBytes("a"));
    const std::string output = (m_Root / "bigfile.geb").string();
    const std::string errors = (m_Root / "errors.txt").string();
    const std::string command =
        tool + " '" + (m_Root / "src").string() + "' '" + output + "' > /dev/null 2> '" + errors + "'";
    // A link to a file inside the folder is packed like the file.
    ASSERT_EQ(::symlink("A.txt", (m_Root / "src/Datas/B.txt").c_str()), 0);
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", false), 0);
    EXPECT_EQ(gBigFileManager.GetEntryCount(), 2u);
    gBigFileManager.CloseBigFile();
    // Links that lead out of the folder are the user's own: a file and a folder elsewhere are packed under the
    // link's name.
    std::filesystem::create_directories(m_Root / "disk/Level");
    WriteFile("disk/Level/C.txt", ToBytes("c"));
    ASSERT_EQ(::symlink("../../secret.txt", (m_Root / "src/Datas/Out.txt").c_str()), 0);
    ASSERT_EQ(::symlink((m_Root / "disk/Level").c_str(), (m_Root / "src/Datas/Level").c_str()), 0);
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", false), 0);
    EXPECT_EQ(gBigFileManager.GetEntryCount(), 4u);
    gBigFileManager.CloseBigFile();
    std::filesystem::remove(m_Root / "src/Datas/Level");
    // One to nothing and one in a loop (of links, or to a folder that holds the link) each refuse the whole
    // pack with their own line, since the walk could not pack them or would never end; the old big file stays.
    struct LINK_CASE
    {
        const char* Target;
        const char* Says;
    };
    for (const LINK_CASE& row :
         {LINK_CASE{"../..", "Out.txt is a loop: it leads to a folder that holds it"},
          LINK_CASE{"Missing.txt", "Out.txt is a link to nothing"}, LINK_CASE{"Out.txt", "Out.txt is a loop of links"}})
    {
        SCOPED_TRACE(row.Target);
        WriteFile("bigfile.geb", ToBytes("the old big file"));
        std::filesystem::remove(m_Root / "src/Datas/Out.txt");
        ASSERT_EQ(::symlink(row.Target, (m_Root / "src/Datas/Out.txt").c_str()), 0);
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
        std::ifstream in(errors);
        std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(message.find(row.Says), std::string::npos) << message;
        std::ifstream old(output);
        std::string kept((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "the old big file");
    }
}

TEST_F(GEBigPackTool, ABigFileInsideTheFolderItPacksIsRefusedAndTheFileThereKept)
{
    const std::string tool = platform::ExecutableFolder() + "/gebigpack";
    WriteFile("src/Datas/Prefs/Text.ini", ToBytes("the game's texts"));
    const std::string errors = (m_Root / "errors.txt").string();
    // A level folder kept on another disk, linked into the folder: what it holds is packed too.
    WriteFile("disk/Cellar/cellar.lvl", ToBytes("the cellar"));
    ASSERT_EQ(::symlink((m_Root / "disk/Cellar").c_str(), (m_Root / "src/Datas/Cellar").c_str()), 0);
    // A data file named as the output, a new name inside, the same place reached through "..", the data file in
    // another spelling ('\' and other letter case), a file and a new name in the folder reached through its link.
    for (const char* output : {"src/Datas/Prefs/Text.ini", "src/bigfile.geb", "src/Datas/../bigfile.geb",
                               "src\\datas\\Prefs\\TEXT.INI", "disk/Cellar/cellar.lvl", "disk/Cellar/bigfile.geb"})
    {
        SCOPED_TRACE(output);
        const std::string command = tool + " '" + (m_Root / "src").string() + "' '" + (m_Root / output).string() +
                                    "' > /dev/null 2> '" + errors + "'";
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
        std::ifstream in(errors);
        std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(message.find("lies inside the folder it packs"), std::string::npos) << message;
        std::ifstream kept((m_Root / "src/Datas/Prefs/Text.ini").string());
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()),
                  "the game's texts");
        EXPECT_FALSE(std::filesystem::exists(m_Root / "src/bigfile.geb"));
        std::ifstream cellar((m_Root / "disk/Cellar/cellar.lvl").string());
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(cellar)), std::istreambuf_iterator<char>()),
                  "the cellar");
        EXPECT_FALSE(std::filesystem::exists(m_Root / "disk/Cellar/bigfile.geb"));
    }
}
