// What a new player meets, played by the game program on a copy of the built sample level's data (headless,
// scripted keys, the trace, the log and pictures): restarts in place followed by a new game or a load, the
// hero's death, saving into a fresh data folder, into one that cannot be written, onto a full disk and through a
// file link out of the data folder, bad registry values, a termination while a save is written, and the render
// device's textures over new games.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;
using png_test::Picture;
using png_test::ReadPng;

/// The frame of the first trace line holding text at or after frame from; -1 when none.
int FaultsEventFrame(const std::string& trace, const std::string& text, int from = 0)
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

/// The hero's lines of the trace at or after frame from.
int FaultsHeroLines(const std::string& trace, int from)
{
    int count = 0;
    for (const game_run_test::TraceHero& hero : game_run_test::TraceHeroLines(trace))
        count += hero.frame >= from ? 1 : 0;
    return count;
}

/// Back in the game after the pages of a refused save closed: the hero walks over 100 units between frames
/// 225 and 270 of the trace.
void ExpectTheHeroWalksBetween225And270(const std::string& trace)
{
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(trace.c_str() + trace.find("trace 225 hero"), "trace 225 hero %f %f", &x0, &y0), 2) << trace;
    ASSERT_EQ(std::sscanf(trace.c_str() + trace.find("trace 270 hero"), "trace 270 hero %f %f", &x1, &y1), 2) << trace;
    EXPECT_GT(std::abs(x1 - x0) + std::abs(y1 - y0), 100.0f) << trace;
}

/// Text pixels in the middle band of a result page (a fifth of the height about the centre): white ones (the
/// saved pages) and red ones (the page telling that nothing was saved).
struct FAULTS_TEXT_PIXELS
{
    int white = 0;
    int red = 0;
};

FAULTS_TEXT_PIXELS FaultsMiddleText(const Picture& picture)
{
    FAULTS_TEXT_PIXELS count;
    for (int y = picture.height * 2 / 5; y < picture.height * 3 / 5; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const uint8_t* p = picture.At(x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200)
                ++count.white;
            else if (p[0] > 200 && p[1] < 140 && p[2] < 140)
                ++count.red;
        }
    return count;
}

class SampleLevelFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
        // The game plays a copy: the built data stay as they are, and the copy has no saves' folder, as a
        // fresh build's has none.
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, m_Folder / "data"), "");
        ASSERT_FALSE(fs::exists(m_Folder / "data/Datas/Saves"));
    }
    void TearDown() override
    {
        std::error_code error;
        // The test's folder is removed after this: a saves' folder without write permission could not be emptied.
        fs::permissions(Saves(), fs::perms::owner_all, fs::perm_options::add, error);
    }

    fs::path Data() const { return m_Folder / "data"; }
    fs::path Saves() const { return Data() / "Datas/Saves"; }

    /// Lines "FRAME KEY click" for the keys.
    void Keys(const std::string& name, const std::vector<std::pair<int, std::string>>& keys)
    {
        std::ofstream out(m_Folder / name);
        for (const auto& [frame, key] : keys)
            out << frame << " " << key << " click\n";
    }

    /// The program's run: the copy of the data, the folder's registry, log and trace.
    game_run_test::GameCommand Command(const std::vector<std::string>& switches) const
    {
        game_run_test::GameCommand command;
        command.folder = m_Folder;
        command.environment = {{"SDL_VIDEODRIVER", "dummy"}};
        command.arguments = {"-data", Data().string(), "-noconfig",    "-headless", "-nologos",      "-step",
                             "33",    "-log",          Log().string(), "-trace",    Trace().string()};
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        return command;
    }
    fs::path Log() const { return m_Folder / "game.log"; }
    fs::path Trace() const { return m_Folder / "trace.txt"; }

    /// Starts the program (its output into the folder); the process id.
    pid_t Start(const std::vector<std::string>& switches) const { return game_run_test::StartGame(Command(switches)); }

    /// Runs the program to its end: its exit code (-signal when a signal ended it).
    int Play(const std::vector<std::string>& switches) const
    {
        return game_run_test::RunGame(Command(switches)).exitCode;
    }

    std::string Report() const
    {
        const std::string log = ReadText(Log());
        return ReadText(m_Folder / "game.out") + "--- trace:\n" + ReadText(Trace()) + "--- log tail:\n" +
               log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }

    /// The temporary files of the game's writers in the saves' folder.
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        std::error_code error;
        for (fs::directory_iterator it(Saves(), error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind(".~zpx", 0) == 0)
                found.push_back(it->path().filename().string());
        return found;
    }

    test::TempFolder m_Temp;
    fs::path m_Folder;
};

// The pause page's rows: Resume, Restart, Save, Options, Quit; the main page's: New game, Load game, Options,
// Quit. Each opens on its first row.

TEST_F(SampleLevelFaults, ARestartInPlaceThenASaveAndALoadPlayOn)
{
    // The menus' restart, then a save into the fresh data (its folder made) and, after quitting to the main
    // page, the load of that slot.
    Keys("restart.input", {{30, "ENTER"},
                           {60, "ENTER"},
                           {200, "ESCAPE"},
                           {230, "DOWN"},
                           {260, "ENTER"},
                           {330, "ESCAPE"},
                           {360, "DOWN"},
                           {375, "DOWN"},
                           {390, "ENTER"},
                           {420, "ENTER"},
                           {520, "ESCAPE"},
                           {550, "UP"},
                           {580, "ENTER"},
                           {640, "DOWN"},
                           {670, "ENTER"},
                           {700, "ENTER"}});
    const fs::path saved = m_Folder / "saved.png";
    ASSERT_EQ(Play({"-menu", "-frames", "820", "-input", (m_Folder / "restart.input").string(), "-screenshot", "430",
                    saved.string()}),
              0)
        << Report();
    const std::string trace = ReadText(Trace());
    const int restart = FaultsEventFrame(trace, "event level-restart SampleLevel");
    ASSERT_GT(restart, 260) << trace;
    const int written = FaultsEventFrame(trace, "event saved Datas\\Saves\\slot0_", restart);
    ASSERT_GT(written, 420) << Report();
    EXPECT_TRUE(fs::is_regular_file(Saves() / "slot0_The vault.sav"));
    // "Game saved" came after the write: white text in the middle of the page (its letters alone: the page's
    // picture has no white of its own).
    const Picture picture = ReadPng(saved);
    ASSERT_FALSE(picture.rgba.empty()) << Report();
    EXPECT_GT(FaultsMiddleText(picture).white, 60);
    // The load builds the level whole and applies the save (a load that fails starts the level too, then goes
    // back to the menus), and the game plays on to the last frame.
    const int loaded = FaultsEventFrame(trace, "event loaded Datas\\Saves\\slot0_The vault.sav", 700);
    ASSERT_GT(loaded, 0) << Report();
    EXPECT_GE(FaultsHeroLines(trace, loaded + 1), 7) << trace;
    EXPECT_NE(trace.find("event end frames=820 code=0"), std::string::npos);
}

TEST_F(SampleLevelFaults, ASaveThatCannotBeReadLeavesThePlayerInTheMenus)
{
    // A real save of the level first, for the damaged one: pause, Save, the first slot.
    Keys("save.input", {{20, "ESCAPE"}, {50, "DOWN"}, {65, "DOWN"}, {80, "ENTER"}, {110, "ENTER"}});
    ASSERT_EQ(Play({"-game", "-frames", "150", "-input", (m_Folder / "save.input").string()}), 0) << Report();
    const fs::path slot = Saves() / "slot0_The vault.sav";
    ASSERT_TRUE(fs::is_regular_file(slot)) << Report();
    const std::string whole = ReadText(slot);
    fs::remove(slot);
    // The language, the main page's "Load game", the first slot; the page that follows is pictured, and the
    // game runs on in the menus to its last frame.
    Keys("load.input", {{10, "ENTER"}, {30, "DOWN"}, {38, "ENTER"}, {50, "ENTER"}});
    const fs::path told = m_Folder / "told.png";
    const std::vector<std::string> play = {
        "-menu", "-frames", "200", "-input", (m_Folder / "load.input").string(), "-screenshot", "90", told.string()};
    for (const char* kind : {"fifo", "folder", "damaged"})
    {
        SCOPED_TRACE(kind);
        std::error_code error;
        fs::remove_all(slot, error);
        fs::remove(told, error);
        if (std::string(kind) == "fifo")
            ASSERT_EQ(::mkfifo(slot.c_str(), 0600), 0);
        else if (std::string(kind) == "folder")
            ASSERT_TRUE(fs::create_directory(slot));
        else
            // The check value and the pre-init record stand; the records after them are cut short.
            std::ofstream(slot, std::ios::binary) << whole.substr(0, whole.size() * 3 / 5);
        ASSERT_EQ(Play(play), 0) << Report();
        const std::string trace = ReadText(Trace());
        EXPECT_GT(FaultsEventFrame(trace, "event load-failed Datas\\Saves\\slot0_The vault.sav"), 50) << Report();
        EXPECT_NE(trace.find("event end frames=200 code=0"), std::string::npos) << Report();
        // "The game could not be loaded", in red in the middle of the load picture.
        const Picture picture = ReadPng(told);
        ASSERT_FALSE(picture.rgba.empty()) << Report();
        EXPECT_GT(FaultsMiddleText(picture).red, 60);
    }
    std::error_code error;
    fs::remove_all(slot, error);
}

TEST_F(SampleLevelFaults, TheHerosDeathAndAQuickRestoreThenANewGamePlayOn)
{
    // A hero of one life point: the guard, left to fight, kills him. F5 and F9 first restart the level in
    // place; the walk then leads the hero to the guard room, where he does not fight back.
    const fs::path hero = Data() / "Datas/Persos/SampleLevel/tivaud.prs";
    std::string text = ReadText(hero);
    const size_t life = text.find("[LIFE] 100");
    ASSERT_NE(life, std::string::npos);
    text.replace(life, 10, "[LIFE] 1");
    std::ofstream(hero, std::ios::trunc) << text;
    std::ofstream(m_Folder / "death.input") << "3 F5 click\n6 F9 click\n"
                                               "10 DOWN down\n10 RIGHT down\n62 DOWN up\n100 RIGHT up\n"
                                               "171 201 click\n261 LEFT click\n281 UP click\n301 RIGHT click\n"
                                               "341 SPACE click\n358 DOWN down\n358 RIGHT down\n420 DOWN up\n"
                                               "478 RIGHT up\n"
                                               // After the death's restart: pause, quit, a new game.
                                               "850 ESCAPE click\n880 UP click\n910 ENTER click\n"
                                               "970 ENTER click\n";
    ASSERT_EQ(Play({"-game", "-frames", "1080", "-input", (m_Folder / "death.input").string()}), 0) << Report();
    const std::string trace = ReadText(Trace());
    const int quick = FaultsEventFrame(trace, "event level-restart SampleLevel");
    EXPECT_GE(quick, 6) << trace;
    EXPECT_LT(quick, 10) << trace;
    EXPECT_GT(FaultsEventFrame(trace, "event fight Guard1 Tivaud"), 0) << trace;
    EXPECT_GT(FaultsEventFrame(trace, "state=STA_DEAD"), 0) << trace;
    // The death restarts the level in place before any key of the menus.
    const int death = FaultsEventFrame(trace, "event level-restart SampleLevel", quick + 1);
    ASSERT_GT(death, 500) << trace;
    ASSERT_LT(death, 850) << trace;
    const int fresh = FaultsEventFrame(trace, "event level-start SampleLevel", 970);
    ASSERT_GT(fresh, 0) << Report();
    EXPECT_GE(FaultsHeroLines(trace, fresh + 1), 5) << trace;
    EXPECT_NE(trace.find("event end frames=1080 code=0"), std::string::npos) << Report();
}

TEST_F(SampleLevelFaults, ASaveThatIsNotWrittenNeverShowsGameSaved)
{
    // Pause, Save, the first slot; the page that follows is pictured.
    Keys("save.input", {{20, "ESCAPE"}, {50, "DOWN"}, {65, "DOWN"}, {80, "ENTER"}, {110, "ENTER"}});
    enum class FAULTS_SAVE_KIND
    {
        READ_ONLY_FOLDER, // a folder without write permission
        FILE_IN_PLACE,    // a file in the folder's place
        BAD_NAME,         // a level's save name that cannot make a file name
    };
    struct FAULTS_SAVE_CASE
    {
        const char* what;
        FAULTS_SAVE_KIND kind;
        const char* logged;
    };
    const fs::path saveNames = Data() / "Datas/Prefs/SaveNames.ini";
    const std::string names = ReadText(saveNames);
    for (const FAULTS_SAVE_CASE& c :
         {FAULTS_SAVE_CASE{"a read-only folder", FAULTS_SAVE_KIND::READ_ONLY_FOLDER,
                           "KGameSave::Save failed for filename Datas\\Saves\\slot0_"},
          {"a file in its place", FAULTS_SAVE_KIND::FILE_IN_PLACE,
           "KGameSave::Save failed for filename Datas\\Saves\\slot0_"},
          {"a save name with a colon", FAULTS_SAVE_KIND::BAD_NAME, "refused save name Chapter 1: The vault"}})
    {
        SCOPED_TRACE(c.what);
        std::error_code error;
        fs::permissions(Saves(), fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(Saves(), error);
        std::ofstream(saveNames, std::ios::binary | std::ios::trunc)
            << (c.kind == FAULTS_SAVE_KIND::BAD_NAME ? "[LEVELNAME] SampleLevel\n[SAVENAME] Chapter 1: The vault\n"
                                                     : names);
        if (c.kind == FAULTS_SAVE_KIND::READ_ONLY_FOLDER)
        {
            // No write permission at all: refused for the superuser too.
            fs::create_directory(Saves());
            fs::permissions(Saves(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        }
        else if (c.kind == FAULTS_SAVE_KIND::FILE_IN_PLACE)
            std::ofstream(Saves()) << "not a folder";
        const fs::path page = m_Folder / "result.png";
        ASSERT_EQ(Play({"-game", "-frames", "150", "-input", (m_Folder / "save.input").string(), "-screenshot", "125",
                        page.string()}),
                  0)
            << Report();
        const std::string trace = ReadText(Trace());
        EXPECT_EQ(trace.find("event saved"), std::string::npos) << trace;
        EXPECT_NE(ReadText(Log()).find(c.logged), std::string::npos) << Report();
        const Picture picture = ReadPng(page);
        ASSERT_FALSE(picture.rgba.empty()) << Report();
        const FAULTS_TEXT_PIXELS text = FaultsMiddleText(picture);
        EXPECT_LT(text.white, 20) << "the page shows a saved game";
        EXPECT_GT(text.red, 100) << "the page does not tell that the game was not saved";
        if (c.kind == FAULTS_SAVE_KIND::FILE_IN_PLACE)
            EXPECT_EQ(ReadText(Saves()), "not a folder");
        else
            EXPECT_TRUE(!fs::exists(Saves()) || fs::is_empty(Saves()));
    }
}

TEST_F(SampleLevelFaults, ASaveOnAFullDiskNamesTheCauseKeepsTheSlotAndPlaysOn)
{
    // A first save into the first slot; then, with no file allowed past 64 KiB (as a disk that fills up), the
    // same slot saved again (its old file there: one more Enter to write over it), the pages closed and a walk.
    Keys("save.input", {{20, "ESCAPE"}, {50, "DOWN"}, {65, "DOWN"}, {80, "ENTER"}, {110, "ENTER"}});
    ASSERT_EQ(Play({"-game", "-frames", "130", "-input", (m_Folder / "save.input").string()}), 0) << Report();
    const fs::path slot = Saves() / "slot0_The vault.sav";
    const std::string first = ReadText(slot);
    constexpr long kFullDiskLimit = 64 * 1024;
    ASSERT_GT(first.size(), size_t(kFullDiskLimit)) << "the save fits below the limit: nothing would fail";

    std::ofstream(m_Folder / "full.input") << "20 ESCAPE click\n50 DOWN click\n65 DOWN click\n80 ENTER click\n"
                                              "110 ENTER click\n140 ENTER click\n170 ESCAPE click\n"
                                              "200 ESCAPE click\n230 DOWN down\n260 DOWN up\n";
    game_run_test::GameCommand command =
        Command({"-game", "-frames", "300", "-input", (m_Folder / "full.input").string()});
    command.fileSizeLimit = kFullDiskLimit;
    ASSERT_EQ(game_run_test::RunGame(command).exitCode, 0) << Report();
    const std::string trace = ReadText(Trace()), log = ReadText(Log());
    EXPECT_EQ(trace.find("event saved"), std::string::npos) << trace;
    // The log says which file was not written and why, and the slot keeps its first save, with no temporary.
    EXPECT_NE(log.find("slot0_The vault.sav not replaced: the data could not be written: File too large"),
              std::string::npos)
        << Report();
    EXPECT_NE(log.find("KGameSave::Save failed for filename Datas\\Saves\\slot0_The vault.sav"), std::string::npos)
        << Report();
    EXPECT_EQ(ReadText(slot), first);
    EXPECT_TRUE(Temporaries().empty());
    // Back in the game, the hero walks.
    ExpectTheHeroWalksBetween225And270(trace);
    EXPECT_NE(trace.find("event end frames=300 code=0"), std::string::npos) << Report();
}

TEST_F(SampleLevelFaults, ASaveThroughAFileLinkLeadingOutOfTheDataFolderIsRefusedAndPlaysOn)
{
    // The first slot's file is a link planted in the data folder to a file outside it (beside the data folder,
    // in the test's folder): the save from the pause page never writes through it.
    const fs::path outside = m_Folder / "outside.txt";
    const std::string kept = "a file of the user's, outside the data folder\n";
    std::ofstream(outside, std::ios::binary) << kept;
    fs::create_directories(Saves());
    const fs::path slot = Saves() / "slot0_The vault.sav";
    fs::create_symlink(outside, slot);
    // Pause, Save, the first slot (its file there: one more Enter to write over it), the pages closed, a walk.
    std::ofstream(m_Folder / "link.input") << "20 ESCAPE click\n50 DOWN click\n65 DOWN click\n80 ENTER click\n"
                                              "110 ENTER click\n140 ENTER click\n170 ESCAPE click\n"
                                              "200 ESCAPE click\n230 DOWN down\n260 DOWN up\n";
    ASSERT_EQ(Play({"-game", "-frames", "300", "-input", (m_Folder / "link.input").string()}), 0) << Report();
    const std::string trace = ReadText(Trace()), log = ReadText(Log());
    EXPECT_EQ(trace.find("event saved"), std::string::npos) << trace;
    // The log names the refusal: the file is not opened for writing.
    EXPECT_NE(log.find("GEFile::Open : cannot write "), std::string::npos) << Report();
    EXPECT_NE(log.find("slot0_The vault.sav: Permission denied"), std::string::npos) << Report();
    EXPECT_NE(log.find("KGameSave::Save failed for filename Datas\\Saves\\slot0_The vault.sav"), std::string::npos)
        << Report();
    // The outside file byte for byte, the link still a link, no temporary left.
    EXPECT_EQ(ReadText(outside), kept);
    EXPECT_TRUE(fs::is_symlink(slot));
    EXPECT_TRUE(Temporaries().empty());
    // Back in the game, the hero walks.
    ExpectTheHeroWalksBetween225And270(trace);
    EXPECT_NE(trace.find("event end frames=300 code=0"), std::string::npos) << Report();
}

TEST_F(SampleLevelFaults, NewGamesLeaveTheRenderDeviceNoMoreTexturesThanTheFirst)
{
    // Three times: pause, Quit (the pause page's last row), and the main page's New game; every release of the
    // game says how many textures the render device still holds.
    std::string keys;
    for (int start : {30, 230, 430})
        keys += std::to_string(start) + " ESCAPE click\n" + std::to_string(start + 30) + " UP click\n" +
                std::to_string(start + 60) + " ENTER click\n" + std::to_string(start + 120) + " ENTER click\n";
    std::ofstream(m_Folder / "again.input") << keys;
    ASSERT_EQ(Play({"-game", "-frames", "600", "-input", (m_Folder / "again.input").string()}), 0) << Report();
    const std::vector<game_run_test::TraceEvent> events = game_run_test::TraceEvents(ReadText(Trace()));
    std::vector<int> held;
    for (const game_run_test::TraceEvent& event : events)
        if (event.text.rfind("released device-textures=", 0) == 0)
            held.push_back(std::stoi(event.text.substr(event.text.find('=') + 1)));
    ASSERT_EQ(game_run_test::CountTraceEvents(events, "level-start SampleLevel"), 4u) << Report();
    // Three releases for the new games and the last one at the end of the program, which lets go of the rest.
    ASSERT_EQ(held.size(), 4u) << Report();
    EXPECT_EQ(held[1], held[0]);
    EXPECT_EQ(held[2], held[0]);
    EXPECT_EQ(held[3], 0);
}

TEST_F(SampleLevelFaults, AMouseButtonHeldOutOfThePauseMenuDoesNotEndTheGameAtTheNextPause)
{
    // Pause; the right button pressed on the pause page; Enter resumes; the button let go in the game; pause
    // again: the page opens and stays (a right click on it is Back), the game goes on to its last frame.
    std::ofstream(m_Folder / "mouse.input")
        << "100 ESCAPE click\n120 MOUSERIGHT down\n130 ENTER click\n150 MOUSERIGHT up\n200 ESCAPE click\n";
    ASSERT_EQ(Play({"-game", "-frames", "260", "-input", (m_Folder / "mouse.input").string()}), 0) << Report();
    EXPECT_EQ(ReadText(Log()).find("GoToPage failed"), std::string::npos) << Report();
    EXPECT_NE(ReadText(Trace()).find("event end frames=260 code=0"), std::string::npos) << Report();
}

TEST_F(SampleLevelFaults, BadRegistryValuesAreLoggedAndReplacedByTheirDefaults)
{
    // The directions the walk uses (Down and Right), one of them without digits (it reads as 0, which no
    // direction may hold) and one out of range, a volume far outside its steps, and a key and a switch without
    // digits, which read as 0 and stay so.
    std::ofstream(m_Folder / "registry.ini") << "[Software\\Belmora Edition\\Kestrane]\n"
                                                "CONTROL_BACKWARD=sz:99999\n"
                                                "CONTROL_RIGHT=sz:abc\n"
                                                "CONTROL_FORWARD=sz:-1\n"
                                                "SOUND_MUSIC_VOLUME=sz:100000\n"
                                                "CONTROL_CHANGE_TARGET=sz:abc\n"
                                                "GAME_SHOW_SUBTITLES=sz:yes\n";
    std::ofstream(m_Folder / "walk.input") << "10 DOWN down\n10 RIGHT down\n62 DOWN up\n100 RIGHT up\n";
    ASSERT_EQ(Play({"-game", "-frames", "100", "-input", (m_Folder / "walk.input").string()}), 0) << Report();
    const std::string log = ReadText(Log());
    for (const char* line : {"CONTROL_BACKWARD = 99999 is outside", "CONTROL_RIGHT = 0 is outside",
                             "CONTROL_FORWARD = -1 is outside", "SOUND_MUSIC_VOLUME = 100000 is outside"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("CONTROL_CHANGE_TARGET = "), std::string::npos) << log;
    EXPECT_EQ(log.find("GAME_SHOW_SUBTITLES = "), std::string::npos) << log;
    // The hero walks with the default keys: he left the start.
    const std::string trace = ReadText(Trace());
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(trace.c_str() + trace.find("trace 15 hero"), "trace 15 hero %f %f", &x0, &y0), 2) << trace;
    ASSERT_NE(trace.find("trace 90 hero"), std::string::npos) << trace;
    ASSERT_EQ(std::sscanf(trace.c_str() + trace.find("trace 90 hero"), "trace 90 hero %f %f", &x1, &y1), 2);
    EXPECT_GT(std::abs(x1 - x0) + std::abs(y1 - y0), 100.0f) << trace;
    // The defaults are written back when the program ends.
    const std::string registry = ReadText(m_Folder / "registry.ini");
    for (const char* value : {"CONTROL_BACKWARD=sz:208", "CONTROL_RIGHT=sz:205", "CONTROL_FORWARD=sz:200",
                              "SOUND_MUSIC_VOLUME=sz:3", "CONTROL_CHANGE_TARGET=sz:0", "GAME_SHOW_SUBTITLES=sz:0"})
        EXPECT_NE(registry.find(value), std::string::npos) << value << "\n" << registry;
}

TEST_F(SampleLevelFaults, ATerminationOrAnInterruptWhileASaveIsWrittenLeavesNoTemporary)
{
    // A temporary a killed run left long ago is swept at start; one just made (maybe another program's write
    // under way) and other names stay.
    fs::create_directory(Saves());
    for (const char* name : {".~zpxOld123", ".~zpxNew456", ".~zpxnot-ours"})
        std::ofstream(Saves() / name) << "partial";
    const struct utimbuf old = {std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    ASSERT_EQ(utime((Saves() / ".~zpxOld123").c_str(), &old), 0);
    ASSERT_EQ(utime((Saves() / ".~zpxnot-ours").c_str(), &old), 0);

    // The game is ended as soon as its save's temporary file appears: terminated, then (a second save) by an
    // interrupt, as Ctrl-C in its terminal sends, with the interrupt at its default as a shell leaves it.
    struct sigaction before = {};
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &byDefault, &before), 0);
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, Saves().c_str(), IN_CREATE), 0);
        Keys("save.input", {{20, "ESCAPE"}, {50, "DOWN"}, {65, "DOWN"}, {80, "ENTER"}, {110, "ENTER"}});
        const pid_t game = Start({"-game", "-frames", "400", "-input", (m_Folder / "save.input").string()});
        ASSERT_GT(game, 0);
        bool terminated = false;
        for (int waited = 0; waited < 600 && !terminated; ++waited)
        {
            pollfd ready = {watch, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t size = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < size;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strncmp(event->name, ".~zpx", 5) == 0 && !terminated)
                {
                    kill(game, signal);
                    terminated = true;
                }
                at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
            }
        }
        close(watch);
        if (!terminated)
            kill(game, signal);
        // Ended by the signal as it would have been, with no temporary of its own left behind.
        EXPECT_EQ(game_run_test::WaitGame(game), -signal) << Report();
        EXPECT_TRUE(terminated) << Report();
        std::vector<std::string> left = Temporaries();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{".~zpxNew456", ".~zpxnot-ours"}));
        if (signal == SIGTERM)
        {
            EXPECT_NE(ReadText(Log()).find("Removed the temporary file " + (Saves() / ".~zpxOld123").string()),
                      std::string::npos)
                << Report();
        }
        // The slot holds the whole save or nothing.
        if (fs::exists(Saves() / "slot0_The vault.sav"))
        {
            EXPECT_GT(fs::file_size(Saves() / "slot0_The vault.sav"), 1000u);
        }
        fs::remove(Saves() / "slot0_The vault.sav"); // the next save finds the slot empty, as this one did
    }
    sigaction(SIGINT, &before, nullptr);
}
} // namespace

TEST_F(SampleLevelFaults, AHeroWhoRunsOnOutOfTheLevelEndDuringItsFadeStillReachesTheNextLevel)
{
    // The walk-through up to the cellar's start, without the last key it lets go before the level ends: the hero
    // steps down through the trapdoor with that arrow still held, and runs on out of the level end's volume
    // while the screen fades to black. The next level loads all the same, when the walk-through's does.
    // These runs play no movie: the walk-through's frames moved back by its intro's.
    const int cellar = game_run_test::ScriptedLevelStart(SAMPLE_LEVEL_WALK_INPUT, "SampleCellar") -
                       game_run_test::ScriptedIntroFrames(SAMPLE_LEVEL_WALK_INPUT);
    ASSERT_GT(cellar, 0) << "walk.input says no frame for the cellar's start";
    std::string keys = game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, cellar);
    const size_t release = keys.rfind(" up\n");
    ASSERT_NE(release, std::string::npos) << keys;
    const size_t line = keys.rfind('\n', release) + 1;
    const std::string held = keys.substr(line, release + 4 - line);
    ASSERT_TRUE(held.find("LEFT") != std::string::npos || held.find("RIGHT") != std::string::npos ||
                held.find("UP") != std::string::npos || held.find("DOWN") != std::string::npos)
        << held;
    keys.erase(line, release + 4 - line);
    std::ofstream(m_Folder / "held.input") << keys;
    ASSERT_EQ(Play({"-game", "-frames", std::to_string(cellar + 20), "-input", (m_Folder / "held.input").string()}), 0)
        << Report();

    const std::string trace = ReadText(Trace());
    const int end = FaultsEventFrame(trace, "event level-end SampleCellar");
    ASSERT_GT(end, 0) << Report();
    // He ran on: his last place in the first level lies far from where its end began.
    const std::vector<game_run_test::TraceHero> heroes = game_run_test::TraceHeroLines(trace);
    const game_run_test::TraceHero* first = nullptr;
    const game_run_test::TraceHero* last = nullptr;
    for (const game_run_test::TraceHero& hero : heroes)
        if (hero.frame >= end - 15 && hero.sector == "sector=Sector_Vault")
        {
            first = first == nullptr ? &hero : first;
            last = &hero;
        }
    ASSERT_NE(first, nullptr) << trace;
    EXPECT_GT(std::hypot(last->x - first->x, last->y - first->y), 150.0f) << trace;
    const int start = FaultsEventFrame(trace, "event level-start SampleCellar", end);
    ASSERT_GT(start, 0) << "the level end stopped half-way\n" << Report();
    EXPECT_LE(start, cellar + 1) << trace;
    EXPECT_NE(trace.find("event end frames=" + std::to_string(cellar + 20) + " code=0"), std::string::npos) << Report();
}

TEST_F(SampleLevelFaults, AQuickRestoreDuringTheLevelEndsFadeStaysInTheLevelAndTheLevelEndStartsAgain)
{
    // The walk-through up to the cellar's start, with a quick save while the hero runs to the trapdoor (before it
    // opens) and its restore during the level end's fade to black: he is back before the shut trapdoor, in the
    // first level. Opened again and stepped on, it ends the level as the first time: the fade plays again, as
    // long as the first time, before the cellar loads.
    // These runs play no movie: the walk-through's frames moved back by its intro's.
    const int cellar = game_run_test::ScriptedLevelStart(SAMPLE_LEVEL_WALK_INPUT, "SampleCellar") -
                       game_run_test::ScriptedIntroFrames(SAMPLE_LEVEL_WALK_INPUT);
    ASSERT_GT(cellar, 0) << "walk.input says no frame for the cellar's start";
    const std::string walk = game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, cellar);
    // The keys timed from the cellar's start: F5 six seconds before it, F9 three; then the action key and the step
    // onto the trapdoor again.
    const int restoreKey = cellar - 95;
    std::ostringstream restored;
    restored << walk << cellar - 179 << " F5 click\n"
             << restoreKey << " F9 click\n"
             << cellar - 65 << " SPACE click\n"
             << cellar - 20 << " LEFT down\n"
             << cellar - 9 << " LEFT up\n";
    std::ofstream(m_Folder / "again.input") << restored.str();
    ASSERT_EQ(Play({"-game", "-frames", std::to_string(cellar + 135), "-input", (m_Folder / "again.input").string()}),
              0)
        << Report();

    const std::string trace = ReadText(Trace());
    const int end = FaultsEventFrame(trace, "event level-end SampleCellar");
    ASSERT_GT(end, 0) << Report();
    ASSERT_LT(end, restoreKey) << trace;
    const int restore = FaultsEventFrame(trace, "event level-restart SampleLevel", end);
    ASSERT_GT(restore, 0) << trace;
    ASSERT_LE(restore, restoreKey + 2) << trace;
    const int again = FaultsEventFrame(trace, "event level-end SampleCellar", restore);
    ASSERT_GT(again, 0) << trace;
    const int start = FaultsEventFrame(trace, "event level-start SampleCellar");
    ASSERT_GT(start, again) << "the restore went on into the next level\n" << trace;
    EXPECT_EQ(start - again, cellar - end) << trace;
}

TEST_F(SampleLevelFaults, EscapeAtTheLoadOfTheNextLevelDoesNotPauseIt)
{
    // The walk-through up to the cellar's start, paused during the level end's fade (the hero on the opened
    // trapdoor) and saved into the first slot: the saved page gives the game back a second later, the fade ends
    // and the cellar loads. First without another key, to learn the frame at whose end the cellar loads.
    // The run plays no movie: the walk-through's frames moved back by its intro's.
    const int cellar = game_run_test::ScriptedLevelStart(SAMPLE_LEVEL_WALK_INPUT, "SampleCellar") -
                       game_run_test::ScriptedIntroFrames(SAMPLE_LEVEL_WALK_INPUT);
    ASSERT_GT(cellar, 0) << "walk.input says no frame for the cellar's start";
    const int pause = cellar - 110;
    std::ostringstream saved;
    saved << game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, cellar) << pause << " ESCAPE click\n"
          << pause + 30 << " DOWN click\n"
          << pause + 45 << " DOWN click\n"
          << pause + 60 << " ENTER click\n"
          << pause + 90 << " ENTER click\n";
    std::ofstream(m_Folder / "saved.input") << saved.str();
    ASSERT_EQ(Play({"-game", "-frames", std::to_string(cellar + 60), "-input", (m_Folder / "saved.input").string()}), 0)
        << Report();
    const std::string plain = ReadText(Trace());
    const int end = FaultsEventFrame(plain, "event level-end SampleCellar");
    ASSERT_GT(end, 0) << Report();
    ASSERT_EQ(FaultsEventFrame(plain, "event menu-page 14", end), pause + 2) << "not paused during the fade\n" << plain;
    ASSERT_GT(FaultsEventFrame(plain, "event saved Datas\\Saves\\slot0_", end), 0) << Report();
    const int load = FaultsEventFrame(plain, "event level-start SampleCellar", end);
    ASSERT_GT(load, pause + 90) << Report();
    ASSERT_EQ(FaultsEventFrame(plain, "event menu-page 14", load), -1) << plain;

    // Escape clicked in the frame before the load (its click completes in the load's frame, which asks for the
    // pause) and in the load's frame (let go in the cellar's first frame); then an arrow held in the cellar. Both
    // runs at once, each on its own copy of the data.
    struct ESCAPE_AT_LOAD_RUN
    {
        int escape;
        fs::path folder;
        pid_t pid = 0;
    };
    std::vector<ESCAPE_AT_LOAD_RUN> runs = {{load - 1, m_Folder / "before"}, {load, m_Folder / "at"}};
    for (ESCAPE_AT_LOAD_RUN& run : runs)
    {
        ASSERT_TRUE(fs::create_directory(run.folder));
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, run.folder / "data"), "");
        std::ofstream(run.folder / "play.input") << saved.str() << run.escape << " ESCAPE click\n"
                                                 << load + 30 << " UP down\n"
                                                 << load + 50 << " UP up\n";
        game_run_test::GameCommand command;
        command.folder = run.folder;
        command.environment = {{"SDL_VIDEODRIVER", "dummy"}};
        command.arguments = {"-data",
                             (run.folder / "data").string(),
                             "-noconfig",
                             "-headless",
                             "-nologos",
                             "-step",
                             "33",
                             "-log",
                             (run.folder / "game.log").string(),
                             "-trace",
                             (run.folder / "trace.txt").string(),
                             "-game",
                             "-frames",
                             std::to_string(load + 80),
                             "-input",
                             (run.folder / "play.input").string()};
        run.pid = game_run_test::StartGame(command);
        ASSERT_GT(run.pid, 0);
    }
    for (ESCAPE_AT_LOAD_RUN& run : runs)
        EXPECT_EQ(game_run_test::WaitGame(run.pid), 0) << ReadText(run.folder / "game.out");
    for (const ESCAPE_AT_LOAD_RUN& run : runs)
    {
        SCOPED_TRACE("Escape at frame " + std::to_string(run.escape) + ", the cellar loading at " +
                     std::to_string(load));
        const std::string trace = ReadText(run.folder / "trace.txt");
        ASSERT_EQ(FaultsEventFrame(trace, "event level-start SampleCellar", end), load) << trace;
        EXPECT_EQ(FaultsEventFrame(trace, "event menu-page 14", load), -1) << "the cellar started paused\n" << trace;
        // The hero runs on the arrow.
        const game_run_test::TraceHero* before = nullptr;
        const game_run_test::TraceHero* after = nullptr;
        const std::vector<game_run_test::TraceHero> heroes = game_run_test::TraceHeroLines(trace);
        for (const game_run_test::TraceHero& hero : heroes)
        {
            before = hero.frame > load && hero.frame <= load + 30 ? &hero : before;
            after = hero.frame > load + 30 ? &hero : after;
        }
        ASSERT_NE(before, nullptr) << trace;
        ASSERT_NE(after, nullptr) << trace;
        EXPECT_GT(std::hypot(after->x - before->x, after->y - before->y), 50.0f) << trace;
    }
}

TEST_F(SampleLevelFaults, AQuickRestoreDuringAPortalsFadeLeavesThePortalsWorking)
{
    // The nooks behind the hall's pillars become portals leading to each other (each to the place of the other's
    // camera). A quick save at the start; the hero runs into the west nook, whose portal takes control and fades
    // to black, and the save is restored during that fade. He walks out and into the west nook again: its
    // portal takes him through as the first time.
    for (const auto& [volume, destination] : {std::pair<std::string, std::string>{"sector_CamNookWest", "CamNookNorth"},
                                              {"sector_CamNookNorth", "CamNookWest"}})
        ASSERT_TRUE(game_run_test::ReplaceInLevelFile(
            Data(), "[TRIGGER] " + volume + "\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n",
            "[TRIGGER] " + volume + "\n[TYPE] PORTAL\n[ACTIF] oui\n[DESTINATION_PORTAL] " + destination +
                "\n[GIVE_CONTROL_BACK] oui\n"))
            << volume;
    std::ofstream(m_Folder / "portal.input") << "5 F5 click\n10 LEFT down\n26 F9 click\n40 LEFT up\n";
    ASSERT_EQ(Play({"-game", "-frames", "75", "-input", (m_Folder / "portal.input").string()}), 0) << Report();

    const std::string trace = ReadText(Trace());
    const int restore = FaultsEventFrame(trace, "event level-restart SampleLevel");
    ASSERT_EQ(restore, 27) << "not restored during the portal's fade\n" << Report();
    // Back at the start and running into the nook again, then taken far away at once.
    const std::vector<game_run_test::TraceHero> heroes = game_run_test::TraceHeroLines(trace);
    auto at = [&heroes](int frame) -> const game_run_test::TraceHero*
    {
        for (const game_run_test::TraceHero& hero : heroes)
            if (hero.frame == frame)
                return &hero;
        return nullptr;
    };
    // (At frame 30 he is back at the start, running into the nook again.)
    const game_run_test::TraceHero* entered = at(30);
    const game_run_test::TraceHero* taken = at(60);
    ASSERT_NE(entered, nullptr) << trace;
    ASSERT_NE(taken, nullptr) << trace;
    EXPECT_GT(std::hypot(taken->x - entered->x, taken->y - entered->y), 250.0f) << "the portal did not take him\n"
                                                                                << Report();
}
