// The game program keeps to its data root: a level naming a character file outside it (by an absolute path or
// through a link leading out) is refused at that key, one naming a file inside it by its absolute path still
// plays, and a log, trace, picture, dump or sound file that would overwrite the game's own data is refused before
// anything is written.
#include "GameDataFixture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace game_app_test;

namespace
{
class KestraneDataRootTest : public GameDataTest
{
protected:
    /// Level0 with its hero's character file named as perso.
    void WriteLevelNaming(const std::string& perso)
    {
        std::string level = LevelText("Level0");
        const std::string usual = "Datas\\Persos\\tivaud.prs";
        level.replace(level.find(usual), usual.size(), perso);
        m_Folder.WriteFile("Datas/Levels/Level0.lvl", level);
    }
};

TEST_F(KestraneDataRootTest, ACharacterFileOutsideTheDataRootIsRefusedAtItsKey)
{
    // A playable copy of the hero's file outside the data root, and a link inside the root that leads to it: the
    // data may not name the copy, the link is read.
    const std::string outside = m_RunFolder / "tivaud.prs";
    std::filesystem::copy_file(m_Folder / "Datas/Persos/tivaud.prs", outside);
    ASSERT_EQ(::symlink(outside.c_str(), (m_Folder / "Datas/Persos/elsewhere.prs").c_str()), 0);
    struct Case
    {
        std::string perso;
        bool plays;
    };
    const Case cases[] = {
        {outside, false},
        {"/etc/passwd", false},
        {"Datas\\Persos\\elsewhere.prs", true},       // a link the user put in the data folder is followed
        {"Datas\\..\\..\\tivaud.prs", false},         // a "..\\..\\" that climbs out of the root
        {m_Folder / "Datas/Persos/tivaud.prs", true}, // absolute, but inside the root
    };
    for (const Case& c : cases)
    {
        WriteLevelNaming(c.perso);
        const RunResult run = Run({"-game", "-language", "English", "-nologos", "-frames", "3"});
        if (c.plays)
        {
            EXPECT_EQ(run.exitCode, 0) << c.perso << run.Tail();
            continue;
        }
        EXPECT_NE(run.exitCode, 0) << c.perso << run.Tail();
        EXPECT_EQ(run.CountHolding("loading failed at key [PERSO]"), 1) << c.perso << run.Tail();
        EXPECT_EQ(run.CountHolding("GEParser::Load failed using filename " + c.perso), 1) << c.perso << run.Tail();
        if (c.perso.front() == '/')
        {
            EXPECT_EQ(run.CountHolding(c.perso + " (outside the data root)"), 1) << c.perso << run.Tail();
        }
    }
}

// The data folder is named as every path of the game: '\\' a separator.
TEST_F(KestraneDataRootTest, TheDataFolderTakesEverySpellingOfItsPath)
{
    std::string spelled = m_Folder.Path();
    std::replace(spelled.begin(), spelled.end(), '/', '\\');
    const RunResult run = Run({"-data", spelled, "-game", "-nologos", "-frames", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.Tail();
    EXPECT_EQ(run.output.find("no data folder"), std::string::npos) << run.output;
}

TEST_F(KestraneDataRootTest, AnOutputFileInsideTheDataRootIsRefusedAndTheDataKept)
{
    const std::string text = m_Folder.ReadFile("Datas/Prefs/Text.ini");
    ASSERT_FALSE(text.empty());
    // Named directly, through a link outside the root that leads in, or a new file in the root; as the log,
    // the trace, a picture or the sound capture.
    const std::string link = m_RunFolder / "into-data.out";
    ASSERT_EQ(::symlink((m_Folder / "Datas/Prefs/Text.ini").c_str(), link.c_str()), 0);
    // A level folder kept on another disk, linked into the data folder: its files are the game's data too.
    std::filesystem::create_directories(m_RunFolder / "disk/Cellar");
    const std::string cellar = m_RunFolder / "disk/Cellar/cellar.lvl";
    m_RunFolder.WriteFile("disk/Cellar/cellar.lvl", "the cellar");
    ASSERT_EQ(::symlink((m_RunFolder / "disk/Cellar").c_str(), (m_Folder / "Datas/Levels/Cellar").c_str()), 0);
    const std::vector<std::vector<std::string>> switches = {
        {"-log"}, {"-trace"}, {"-screenshot", "1"}, {"-soundcapture"}, {"-dump", "1"}};
    for (const std::vector<std::string>& kind : switches)
        for (const std::string& file : {m_Folder / "Datas/Prefs/Text.ini", link, m_Folder / "Datas/new.out", cellar})
        {
            std::vector<std::string> arguments = {"-game", "-nologos", "-frames", "2"};
            arguments.insert(arguments.end(), kind.begin(), kind.end());
            arguments.push_back(file);
            const RunResult run = Run(arguments);
            EXPECT_EQ(run.exitCode, 2) << kind[0] << " " << file << run.output;
            EXPECT_NE(run.output.find("is inside the data folder"), std::string::npos) << kind[0] << run.output;
            EXPECT_EQ(m_Folder.ReadFile("Datas/Prefs/Text.ini"), text) << kind[0] << " " << file;
            EXPECT_FALSE(std::filesystem::exists(m_Folder / "Datas/new.out")) << kind[0];
            EXPECT_EQ(m_RunFolder.ReadFile("disk/Cellar/cellar.lvl"), "the cellar") << kind[0];
        }
}
} // namespace
