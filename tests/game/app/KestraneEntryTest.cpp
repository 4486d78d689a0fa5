// The preferences a registry holds, read by the game program as the registry's integers are: a value without
// digits is 0, one with digits first is their number.
#include "GameDataFixture.h"
#include "platform/registry.h"

#include <filesystem>
#include <string>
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
