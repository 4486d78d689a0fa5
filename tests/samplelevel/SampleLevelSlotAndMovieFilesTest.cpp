// Save slots and movie files as the player meets them, played by the game program on copies of the built sample level's
// data (headless, scripted keys, the trace and the log): a slot written from the pause page holds the check value of
// the level's actors and their records; a slot cut inside its check value, and a slot of the same level whose
// actors are now created in another order, are refused from the load page with the player left in the menus,
// while the same slot loads into the level as it was. A movie file that is missing ends its cinematic at once,
// and the play goes on.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

/// The frame of the first trace line holding text at or after frame from; -1 when none.
int FilesEventFrame(const std::string& trace, const std::string& text, int from = 0)
{
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        int frame = -1;
        if (std::sscanf(line.c_str(), "trace %d", &frame) == 1 && frame >= from && line.find(text) != std::string::npos)
            return frame;
    }
    return -1;
}

class SampleLevelSlotAndMovieFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// A fresh copy of the built data under the test's folder, named name.
    fs::path Copy(const std::string& name) const
    {
        const fs::path data = m_Folder / name;
        EXPECT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
        return data;
    }

    /// Lines "FRAME KEY click" for the keys, in the test's folder; the file's path.
    fs::path Keys(const std::string& name, const std::vector<std::pair<int, std::string>>& keys) const
    {
        const fs::path file = m_Folder / name;
        std::ofstream out(file);
        for (const auto& [frame, key] : keys)
            out << frame << " " << key << " click\n";
        return file;
    }

    /// Plays the data headless with the switches, its log and trace into the test's folder; the exit code.
    int Play(const fs::path& data, const std::vector<std::string>& switches) const
    {
        game_run_test::GameCommand command;
        command.folder = m_Folder;
        command.environment = {{"SDL_VIDEODRIVER", "dummy"}};
        command.arguments = {"-data", data.string(), "-noconfig",    "-headless", "-nologos",      "-step",
                             "33",    "-log",        Log().string(), "-trace",    Trace().string()};
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        return game_run_test::RunGame(command).exitCode;
    }
    fs::path Log() const { return m_Folder / "game.log"; }
    fs::path Trace() const { return m_Folder / "trace.txt"; }

    std::string Report() const
    {
        const std::string log = ReadText(Log());
        return ReadText(m_Folder / "game.out") + "--- trace:\n" + ReadText(Trace()) + "--- log tail:\n" +
               game_run_test::TextTail(log, 3000);
    }

    test::TempFolder m_Temp;
    fs::path m_Folder;
};

// The pause page's rows: Resume, Restart, Save, Options, Quit; the main page's: New game, Load game, Options,
// Quit; the load page's: the five slots. Each page opens on its first row.

TEST_F(SampleLevelSlotAndMovieFiles, ASlotFitsOnlyTheLevelWhoseActorsComeInTheSameOrder)
{
    // A save of the level from the pause page into the first slot.
    const fs::path data = Copy("data");
    const fs::path saves = data / "Datas/Saves";
    const fs::path save =
        Keys("save.input", {{20, "ESCAPE"}, {50, "DOWN"}, {65, "DOWN"}, {80, "ENTER"}, {110, "ENTER"}});
    ASSERT_EQ(Play(data, {"-game", "-frames", "150", "-input", save.string()}), 0) << Report();
    const fs::path written = saves / "slot0_The vault.sav";
    const std::string whole = ReadText(written);
    // The 8 bytes of the check value, then the records of every section.
    ASSERT_GT(whole.size(), 8u + 4u) << Report();

    // The first slot now holds the save cut inside its check value, the second the whole save.
    fs::remove(written);
    std::ofstream(saves / "slot0_The vault.sav", std::ios::binary) << whole.substr(0, 4);
    std::ofstream(saves / "slot1_The vault.sav", std::ios::binary) << whole;

    // Another copy whose two crates are created in the other order: the same actors' names, another order.
    const fs::path swapped = Copy("swapped");
    fs::copy(saves, swapped / "Datas/Saves", fs::copy_options::recursive);
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(swapped, "[OBJECT] Datas\\Objects\\SampleLevel\\crate1.obj",
                                                  "[OBJECT] Datas\\Objects\\SampleLevel\\crate#.obj"));
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(swapped, "[OBJECT] Datas\\Objects\\SampleLevel\\crate2.obj",
                                                  "[OBJECT] Datas\\Objects\\SampleLevel\\crate1.obj"));
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(swapped, "[OBJECT] Datas\\Objects\\SampleLevel\\crate#.obj",
                                                  "[OBJECT] Datas\\Objects\\SampleLevel\\crate2.obj"));

    // The language, the main page's "Load game", the first slot; the page telling that nothing was loaded is
    // left with Enter, and the load page's second slot is chosen.
    const fs::path load = Keys(
        "load.input",
        {{10, "ENTER"}, {30, "DOWN"}, {38, "ENTER"}, {50, "ENTER"}, {110, "ENTER"}, {140, "DOWN"}, {155, "ENTER"}});
    {
        SCOPED_TRACE("the crates in the other order");
        ASSERT_EQ(Play(swapped, {"-menu", "-frames", "260", "-input", load.string()}), 0) << Report();
        const std::string trace = ReadText(Trace());
        const std::string log = ReadText(Log());
        // The cut slot: its check value is a short read, and the level it names is never built.
        const int cut = FilesEventFrame(trace, "event load-failed Datas\\Saves\\slot0_The vault.sav code=1");
        EXPECT_GT(cut, 50) << Report();
        EXPECT_NE(log.find("GEFile::Read failed"), std::string::npos) << Report();
        EXPECT_NE(log.find("KGameSave::LoadHeader failed"), std::string::npos) << Report();
        // The whole slot: the level is built, but its actors' check value is not the file's.
        const int other = FilesEventFrame(trace, "event load-failed Datas\\Saves\\slot1_The vault.sav code=1", cut);
        EXPECT_GT(other, 155) << Report();
        EXPECT_NE(log.find("Invalid CRC for required save"), std::string::npos) << Report();
        EXPECT_EQ(FilesEventFrame(trace, "event loaded "), -1) << Report();
        // The player stays in the menus, and the game runs on to its last frame.
        EXPECT_NE(trace.find("event end frames=260 code=0"), std::string::npos) << Report();
        // Both slots are as they were.
        EXPECT_EQ(ReadText(swapped / "Datas/Saves/slot0_The vault.sav"), whole.substr(0, 4));
        EXPECT_EQ(ReadText(swapped / "Datas/Saves/slot1_The vault.sav"), whole);
    }
    {
        SCOPED_TRACE("the crates in the saved order");
        ASSERT_EQ(Play(data, {"-menu", "-frames", "260", "-input", load.string()}), 0) << Report();
        const std::string trace = ReadText(Trace());
        const int cut = FilesEventFrame(trace, "event load-failed Datas\\Saves\\slot0_The vault.sav code=1");
        EXPECT_GT(cut, 50) << Report();
        // The same whole slot loads into the level whose actors are those it was saved from.
        EXPECT_GT(FilesEventFrame(trace, "event loaded Datas\\Saves\\slot1_The vault.sav", cut), 155) << Report();
        EXPECT_EQ(FilesEventFrame(trace, "event load-failed Datas\\Saves\\slot1_"), -1) << Report();
    }
}

TEST_F(SampleLevelSlotAndMovieFiles, AMissingMovieEndsItsCinematicAtOnceAndThePlayGoesOn)
{
    // The level's chapter script plays the intro as the level starts; the copy has no intro file. The hero is
    // walked down the hall once the play is given back.
    const fs::path data = Copy("data");
    ASSERT_TRUE(fs::remove(data / "Datas/Movies/intro.qsm"));
    const fs::path walk = m_Folder / "walk.input";
    std::ofstream(walk) << "10 DOWN down\n40 DOWN up\n";
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, 60);
    command.arguments.insert(command.arguments.end(), {"-input", walk.string()});
    ASSERT_EQ(game_run_test::RunGame(command).exitCode, 0) << Report();
    const std::string trace = ReadText(Trace());
    const std::string log = ReadText(Log());
    // Not an error for the game: the movie is started (code 0) and ends on the next step, none of it played.
    EXPECT_EQ(FilesEventFrame(trace, "event movie-start Datas\\Movies\\intro.qsm code=0"), 1) << Report();
    EXPECT_EQ(FilesEventFrame(trace, "event movie-end Datas\\Movies\\intro.qsm played=0"), 1) << Report();
    EXPECT_NE(log.find("Warning: unable to open movie Datas\\Movies\\intro.qsm..."), std::string::npos) << Report();
    // The hero answers the keys at once and the game runs to its last frame.
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
    ASSERT_GE(hero.size(), 2u) << trace;
    EXPECT_TRUE(hero.front().x != hero.back().x || hero.front().y != hero.back().y) << trace;
    EXPECT_NE(trace.find("event end frames=60 code=0"), std::string::npos) << Report();
}
} // namespace
