// The preferences a registry holds, read by the game program as the registry's integers are: a value without
// digits is 0, one with digits first is their number.
#include "GameDataFixture.h"
#include "platform/registry.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace game_app_test;

namespace
{
class KestraneEntryTest : public GameDataTest
{
};
} // namespace

TEST_F(KestraneEntryTest, RegistryValuesWithoutDigitsReadAsZero)
{
    // A switch and a key of the player's controls written as text: both read as 0, kept and written back so.
    m_Folder.WriteFile("registry.ini", "[Software\\Belmora Edition\\Kestrane]\nGAME_SHOW_BLOOD=sz:abc\n"
                                       "CONTROL_TOGGLE_VIEW=sz:abc\nSOUND_FX_VOLUME=sz:5abc\n");
    const RunResult run = Run({"-game", "-language", "English", "-nologos", "-frames", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.Tail();
    EXPECT_EQ(run.CountHolding("KGamePreferences::Load : "), 0) << run.Tail();
    const std::string registry = ReadText(m_Folder / "registry.ini");
    for (const char* value : {"GAME_SHOW_BLOOD=sz:0", "CONTROL_TOGGLE_VIEW=sz:0", "SOUND_FX_VOLUME=sz:5"})
        EXPECT_NE(registry.find(value), std::string::npos) << value << "\n" << registry;
}

TEST_F(KestraneEntryTest, TwoOutputsOnOneFileAreRefusedBeforeThePlay)
{
    // The fixture's log is game.log in the run's folder.
    const std::string log = m_RunFolder / "game.log", picture = m_RunFolder / "shot.png";
    const std::string other = m_RunFolder / "./shot.png";
    // A hard link of the log (both names one file), and the picture spelt with '\' as the game takes any name.
    m_RunFolder.WriteFile("game.log", "");
    const std::string hardLink = m_RunFolder / "log-hard-link.txt";
    ASSERT_EQ(::link(log.c_str(), hardLink.c_str()), 0);
    std::string backslashed = picture;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"-trace", log}, "the log file and the trace file are both "},
        {{"-soundcapture", picture, "-screenshot", "2", other}, "the sound capture and the screenshot are both "},
        {{"-screenshot", "2", picture, "-screenshot", "loading", picture},
         "the screenshot and the screenshot are both "},
        {{"-trace", hardLink}, "the log file and the trace file are both "},
        {{"-screenshot", "2", picture, "-dump", "1", backslashed}, "the screenshot and the dump are both "},
        {{"-dump", "1", picture, "-soundcapture", picture}, "the sound capture and the dump are both "},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> arguments = {"-game", "-language", "English", "-nologos", "-frames", "2"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = Run(arguments);
        EXPECT_EQ(run.exitCode, 2) << c.message << run.Tail();
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("one would overwrite the other"), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(picture)) << c.message;
    }
    // Distinct files play.
    const RunResult run = Run({"-game", "-language", "English", "-nologos", "-frames", "2", "-trace",
                               m_RunFolder / "trace.txt", "-screenshot", "2", picture});
    EXPECT_EQ(run.exitCode, 0) << run.Tail();
    EXPECT_TRUE(std::filesystem::exists(picture));
    std::filesystem::remove(picture);
}

// The game's outputs are found as its data folder is ('\' a separator) and written as its saves are: through a
// temporary file of a unique name (a file of the user's beside them is never touched), a link written through to
// its target and a hard-linked file rewritten so that both its names see the new content.
TEST_F(KestraneEntryTest, OutputsAreFoundByTheRuleAndWrittenThroughLinks)
{
    m_RunFolder.WriteFile("out/shot.png.tmp", "the user's own file");
    m_RunFolder.WriteFile("out/sound.wav.tmp", "another of the user's files");
    m_RunFolder.WriteFile("out/hard.png", "old picture");
    ASSERT_EQ(::link((m_RunFolder / "out/hard.png").c_str(), (m_RunFolder / "out/hard-2.png").c_str()), 0);
    m_RunFolder.WriteFile("out/keys.input", "# no key: the script's file is found by the '\\' spelling\n");
    m_RunFolder.WriteFile("real/sound.wav", "old sound");
    ASSERT_EQ(::symlink((m_RunFolder / "real/sound.wav").c_str(), (m_RunFolder / "out/sound.wav").c_str()), 0);
    auto spelt = [&](const std::string& relative)
    {
        std::string text = m_RunFolder / relative;
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    };
    const RunResult run = Run({"-game",
                               "-language",
                               "English",
                               "-nologos",
                               "-frames",
                               "3",
                               "-screenshot",
                               "2",
                               spelt("out/shot.png"),
                               "-screenshot",
                               "3",
                               m_RunFolder / "out/hard.png",
                               "-soundcapture",
                               spelt("out/sound.wav"),
                               "-dump",
                               "2",
                               spelt("out/state.txt"),
                               "-trace",
                               spelt("out/trace.txt"),
                               "-input",
                               spelt("out/keys.input")});
    ASSERT_EQ(run.exitCode, 0) << run.Tail();
    // Found through the '\' spelling: no file of that literal name in the working folder.
    for (const char* file : {"out/shot.png", "out/state.txt", "out/trace.txt"})
        EXPECT_TRUE(std::filesystem::is_regular_file(m_RunFolder / file)) << file << run.output;
    EXPECT_FALSE(std::filesystem::exists(spelt("out/shot.png"))) << run.output;
    EXPECT_EQ(m_RunFolder.ReadFile("out/shot.png").substr(1, 3), "PNG");
    EXPECT_FALSE(m_RunFolder.ReadFile("out/state.txt").empty());
    // The user's files beside them are as they were.
    EXPECT_EQ(m_RunFolder.ReadFile("out/shot.png.tmp"), "the user's own file");
    EXPECT_EQ(m_RunFolder.ReadFile("out/sound.wav.tmp"), "another of the user's files");
    // The link is still a link, its target the capture; both names of the hard-linked file see the picture.
    EXPECT_TRUE(std::filesystem::is_symlink(m_RunFolder / "out/sound.wav"));
    EXPECT_EQ(m_RunFolder.ReadFile("real/sound.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(m_RunFolder.ReadFile("out/hard.png").substr(1, 3), "PNG");
    EXPECT_EQ(m_RunFolder.ReadFile("out/hard-2.png"), m_RunFolder.ReadFile("out/hard.png"));
}
