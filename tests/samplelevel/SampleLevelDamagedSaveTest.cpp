// A saved game whose hero record is damaged, loaded from the main page by a new process: two scripted runs of
// KestraneStatic (headless, fixed frame time) on a copy of the sample level. The first saves into the first slot
// from the pause page; in the file, the length of the first name of the hero's record (his current steal tool,
// the lock pick) is then made far larger than the file. The second run's load refuses the slot and its log names
// the character whose record could not be read. Then the run-mode word of its application record damaged (2, 7,
// -1): the load refuses it the same way, and the program plays on in the menus.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

game_run_test::GameRun PlayCopy(const fs::path& data, const fs::path& folder, const std::string& keys,
                                const std::vector<std::string>& switches)
{
    std::ofstream(folder / "keys.input") << keys;
    game_run_test::GameCommand command;
    command.folder = folder;
    command.arguments = {"-data",
                         data.string(),
                         "-noconfig",
                         "-nologos",
                         "-headless",
                         "-language",
                         "English",
                         "-step",
                         "33",
                         "-trace",
                         (folder / "trace.txt").string(),
                         "-log",
                         (folder / "game.log").string(),
                         "-input",
                         (folder / "keys.input").string()};
    command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
    return game_run_test::RunGame(command);
}
} // namespace

TEST(SampleLevelDamagedSave, ALoadRefusesAHeroRecordItCannotReadAndSaysWhose)
{
    test::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path(), data = folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");

    // The pause page's "Save game", the first slot.
    game_run_test::GameRun run =
        PlayCopy(data, folder, "20 ESCAPE click\n50 DOWN click\n65 DOWN click\n80 ENTER click\n110 ENTER click\n",
                 {"-game", "-frames", "200"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const fs::path slot = data / "Datas/Saves/slot0_The vault.sav";
    ASSERT_TRUE(fs::is_regular_file(slot)) << ReadText(folder / "trace.txt");

    // The hero's current steal tool is the first name of his record that the file holds: its length made huge.
    std::string bytes;
    {
        std::ifstream in(slot, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string whole = bytes;
    const std::string name("\x09\x00\x00\x00LockPick\x00", 13);
    const size_t at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, std::string("\xf0\xff\xff\x7f", 4));
    std::ofstream(slot, std::ios::binary | std::ios::trunc) << bytes;

    // The main page's "Load game", the first slot.
    run = PlayCopy(data, folder, "30 DOWN click\n38 ENTER click\n50 ENTER click\n", {"-menu", "-frames", "120"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(ReadText(folder / "trace.txt"));
    EXPECT_NE(FindTraceEvent(events, "load-failed Datas\\Saves\\slot0_The vault.sav"), nullptr)
        << ReadText(folder / "trace.txt");
    EXPECT_EQ(FindTraceEvent(events, "loaded "), nullptr);
    const std::string log = ReadText(folder / "game.log");
    EXPECT_NE(log.find("KPerso::SaveContext failed for entity Tivaud"), std::string::npos)
        << game_run_test::TextTail(log, 2000);

    // The application's record: its run mode (the game, 1), then the reserved words, the in-game menu's flag (0:
    // the pause's snapshot comes before the menu opens) and the doors' (1), and the names of the camera before
    // the triggers (the hall's) and of the crossbow. A run-mode word that is neither the menus (0) nor the game
    // (1) is refused like any other damage: the load goes back to the menus and the program plays on.
    const std::string mode = std::string("\x01\x00\x00\x00", 4) + std::string(12, '\0') +
                             std::string("\x00\x01\x00\x00", 4) +
                             std::string("\x08\x00\x00\x00"
                                         "CamHall\x00",
                                         12) +
                             std::string("\x09\x00\x00\x00"
                                         "arbalete\x00",
                                         13);
    const size_t word = whole.find(mode);
    ASSERT_NE(word, std::string::npos);
    EXPECT_EQ(whole.find(mode, word + 1), std::string::npos);
    for (const std::string& damaged :
         {std::string("\x02\x00\x00\x00", 4), std::string("\x07\x00\x00\x00", 4), std::string("\xff\xff\xff\xff", 4)})
    {
        SCOPED_TRACE(int(damaged[0]));
        bytes = whole;
        bytes.replace(word, 4, damaged);
        std::ofstream(slot, std::ios::binary | std::ios::trunc) << bytes;
        run = PlayCopy(data, folder, "30 DOWN click\n38 ENTER click\n50 ENTER click\n", {"-menu", "-frames", "120"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string trace = ReadText(folder / "trace.txt");
        const std::vector<TraceEvent> refused = game_run_test::TraceEvents(trace);
        EXPECT_NE(FindTraceEvent(refused, "load-failed Datas\\Saves\\slot0_The vault.sav"), nullptr) << trace;
        EXPECT_NE(FindTraceEvent(refused, "end frames=120 code=0"), nullptr) << trace;
        const std::string said = ReadText(folder / "game.log");
        EXPECT_NE(
            said.find("the save's run mode " + std::to_string(int32_t(uint8_t(damaged[0]) == 0xff ? -1 : damaged[0]))),
            std::string::npos)
            << game_run_test::TextTail(said, 2000);
    }
}
