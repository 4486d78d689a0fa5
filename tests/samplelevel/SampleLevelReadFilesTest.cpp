// A run of the game never writes over a file it read, played by the game program on a copy of the built sample
// level's data (headless, scripted keys, the trace and the log): an output named on the command line (the log, the
// trace, a picture, the sound capture, a dump) that is the preferences file, a data file reached through a hard
// link from outside, a save slot or the scripted input is refused before anything is written, with a line naming
// both files, and every file stays byte for byte. The files the game rewrites on purpose still are: a save into a
// slot, that slot loaded and saved over in the same run, and the preferences written at the end.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;

class SampleLevelReadFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, Data()), "");
        fs::create_directories(Data() / "Datas/Saves");
        fs::create_directories(Outside());
        // The player's settings, read at the start and written back at the end.
        std::ofstream(Preferences(), std::ios::binary)
            << "[HKEY_LOCAL_MACHINE\\Software\\Belmora Edition\\Kestrane]\n\"Invert Mouse\"=dword:00000001\n";
    }

    fs::path Data() const { return m_Folder / "data"; }
    fs::path Outside() const { return m_Folder / "outside"; }
    fs::path Preferences() const { return m_Folder / "registry.ini"; }
    fs::path Slot() const { return Data() / "Datas/Saves/slot0_The vault.sav"; }

    /// Runs the program on the copy with the switches and the keys, under a timeout; the exit code.
    int Play(const std::string& keys, const std::vector<std::string>& switches) const
    {
        std::ofstream(m_Folder / "play.input") << keys;
        game_run_test::GameCommand command;
        command.folder = m_Folder;
        command.timeoutSeconds = 120;
        command.environment = {{"SDL_VIDEODRIVER", "dummy"}};
        command.arguments = {"-data",   Data().string(), "-noconfig", "-headless", "-nologos",      "-language",
                             "English", "-step",         "33",        "-input",    Input().string()};
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        return game_run_test::RunGame(command).exitCode;
    }

    fs::path Input() const { return m_Folder / "play.input"; }

    std::string Report() const
    {
        return ReadText(m_Folder / "game.out") + "--- trace tail:\n" +
               game_run_test::TextTail(ReadText(m_Folder / "trace.txt"), 1500) + "--- log tail:\n" +
               game_run_test::TextTail(ReadText(m_Folder / "game.log"), 3000);
    }

    test::TempFolder m_Temp;
    fs::path m_Folder;
};

/// An output named on the command line as a file the run reads.
struct READ_OUTPUT
{
    const char* What;
    std::vector<std::string> Switches; ///< "@" stands for the file named
    const char* File;                  ///< "prefs", "input", "slot", or a file outside linked to this data file
    const char* Said;                  ///< what the refusal says, after the output's kind and name
};

TEST_F(SampleLevelReadFiles, AnOutputNamingAFileTheRunReadsIsRefusedAndEveryFileKept)
{
    std::ofstream(Slot(), std::ios::binary) << "a save of the player's";
    fs::create_hard_link(Data() / "Datas/Prefs/Text.ini", Outside() / "texts.ini");
    fs::create_hard_link(Data() / "Datas/Levels/SampleLevel/samplelevel.lvl", Outside() / "level.lvl");
    const std::vector<READ_OUTPUT> rows = {
        {"the log on the preferences", {"-log", "@"}, "prefs", "is the preferences file"},
        {"the trace on the preferences", {"-trace", "@"}, "prefs", "is the preferences file"},
        {"a picture on the preferences", {"-screenshot", "5", "@"}, "prefs", "is the preferences file"},
        {"the sound capture on the preferences", {"-soundcapture", "@"}, "prefs", "is the preferences file"},
        {"a dump on the preferences", {"-dump", "5", "@"}, "prefs", "is the preferences file"},
        {"the log on the texts through a hard link", {"-log", "@"}, "texts.ini", "is inside the data folder"},
        {"the trace on the level through a hard link", {"-trace", "@"}, "level.lvl", "is inside the data folder"},
        {"a picture on the level through a hard link",
         {"-screenshot", "loading", "@"},
         "level.lvl",
         "is inside the data folder"},
        {"the sound capture on a save slot", {"-soundcapture", "@"}, "slot", "is inside the data folder"},
        {"a dump on the scripted input", {"-dump", "5", "@"}, "input", "is the input file"},
        {"the log on the scripted input", {"-log", "@"}, "input", "is the input file"},
    };
    const std::string keys = "10 DOWN down\n40 DOWN up\n";
    for (const READ_OUTPUT& row : rows)
    {
        SCOPED_TRACE(row.What);
        const std::string file = std::string(row.File) == "prefs"   ? Preferences().string()
                                 : std::string(row.File) == "input" ? Input().string()
                                 : std::string(row.File) == "slot"  ? Slot().string()
                                                                    : (Outside() / row.File).string();
        std::ofstream(Input()) << keys;
        const auto data_before = game_run_test::FolderEntries(Data()),
                   outside_before = game_run_test::FolderEntries(Outside());
        const std::string preferences_before = ReadText(Preferences());
        std::vector<std::string> switches = {"-game", "-frames", "30"};
        for (const std::string& word : row.Switches)
            switches.push_back(word == "@" ? file : word);
        std::ofstream(Input()) << keys;
        EXPECT_EQ(Play(keys, switches), 2) << Report();
        const std::string out = ReadText(m_Folder / "game.out");
        // One line names the output, the file it is and why it is not written.
        EXPECT_NE(out.find(file + " " + row.Said), std::string::npos) << out;
        EXPECT_EQ(game_run_test::FolderEntries(Data()), data_before);
        EXPECT_EQ(game_run_test::FolderEntries(Outside()), outside_before);
        EXPECT_EQ(ReadText(Preferences()), preferences_before);
        EXPECT_EQ(ReadText(Input()), keys);
    }
}

TEST_F(SampleLevelReadFiles, SavesLoadsAndThePreferencesAreStillWritten)
{
    auto at = [](int frame, const char* key) { return std::to_string(frame) + " " + key + " click\n"; };
    const fs::path trace = m_Folder / "trace.txt", log = m_Folder / "game.log";
    const std::vector<std::string> outputs = {"-trace", trace.string(), "-log", log.string()};
    // A first process saves into the first slot (empty): pause, Save, the slot.
    ASSERT_EQ(Play(at(20, "ESCAPE") + at(50, "DOWN") + at(65, "DOWN") + at(80, "ENTER") + at(110, "ENTER"),
                   game_run_test::Join({{"-game", "-frames", "200"}, outputs})),
              0)
        << Report();
    ASSERT_NE(ReadText(trace).find("event saved Datas\\Saves\\slot0_The vault.sav"), std::string::npos) << Report();
    const std::string first_save = ReadText(Slot());
    ASSERT_GT(first_save.size(), 12u);
    const std::string first_preferences = ReadText(Preferences());
    // A second process reads that slot and the preferences the first wrote: it loads the slot from the main page,
    // walks, and saves into the same slot again (occupied: one Enter more to write over it). The file the run read
    // is written over, as a save is meant to be, and the preferences are written back at the end.
    ASSERT_EQ(Play(at(30, "DOWN") + at(38, "ENTER") + at(50, "ENTER") + "100 DOWN down\n130 DOWN up\n" +
                       at(160, "ESCAPE") + at(190, "DOWN") + at(205, "DOWN") + at(220, "ENTER") + at(250, "ENTER") +
                       at(280, "ENTER"),
                   game_run_test::Join({{"-menu", "-frames", "380"}, outputs})),
              0)
        << Report();
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(ReadText(trace));
    const game_run_test::TraceEvent* loaded =
        game_run_test::FindTraceEvent(events, "loaded Datas\\Saves\\slot0_The vault.sav");
    ASSERT_NE(loaded, nullptr) << Report();
    const game_run_test::TraceEvent* saved =
        game_run_test::FindTraceEvent(events, "saved Datas\\Saves\\slot0_The vault.sav", loaded->frame);
    ASSERT_NE(saved, nullptr) << Report();
    EXPECT_EQ(ReadText(log).find("the run read; it is not written over"), std::string::npos) << Report();
    EXPECT_EQ(ReadText(m_Folder / "game.out").find("registry: cannot write"), std::string::npos) << Report();
    // The slot holds the new save (the hero walked since), one file and one link; the preferences were written
    // again with the player's setting kept.
    EXPECT_NE(ReadText(Slot()), first_save);
    EXPECT_EQ(game_run_test::FolderEntries(Data() / "Datas/Saves").size(), 1u);
    EXPECT_NE(ReadText(Preferences()).find("\"Invert Mouse\"=dword:00000001"), std::string::npos)
        << ReadText(Preferences());
    EXPECT_FALSE(first_preferences.empty());
}
} // namespace
