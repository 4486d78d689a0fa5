// The preferences a registry holds, read by the game program as the registry's integers are: a value without
// digits is 0, one with digits first is their number.
#include "GameDataFixture.h"
#include "platform/registry.h"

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
