// Saves a player makes from the pause menu, played by KestraneStatic (headless, fixed frame time, scripted keys)
// on copies of the built sample level: a slot saved after each kind of pick-up (a steal tool, a stack, a weapon,
// an object tool; the walk-through's first pick-ups; caltrops carried from the previous level and one of them
// thrown) loads in the same process, from the main page after quitting, and in a new process; a save that runs
// into the file-size limit tells the player it was not written, leaves no temporary file and the game plays on.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

/// The keys of a pause-menu save into the first slot (empty), the pause at frame pause: Escape, the pause page's
/// third row (Save), the first slot; the page that follows gives the game back.
std::string SaveKeys(int pause)
{
    std::string keys;
    for (const auto& [at, key] : std::vector<std::pair<int, const char*>>{
             {0, "ESCAPE"}, {30, "DOWN"}, {45, "DOWN"}, {60, "ENTER"}, {90, "ENTER"}})
        keys += std::to_string(pause + at) + " " + key + " click\n";
    return keys;
}

/// Frames after the pause at which the slot has been written and the game given back.
constexpr int kSaved = 150;

/// The keys that quit the game from the pause page (its last row) and load the first slot from the main page,
/// from frame start on; the load comes about 150 frames later.
std::string QuitAndLoadKeys(int start)
{
    std::string keys;
    for (const auto& [at, key] : std::vector<std::pair<int, const char*>>{
             {0, "ESCAPE"}, {20, "UP"}, {40, "ENTER"}, {100, "DOWN"}, {120, "ENTER"}, {150, "ENTER"}})
        keys += std::to_string(start + at) + " " + key + " click\n";
    return keys;
}

/// A new process's keys (its language given): the main page's "Load game", the first slot (loaded near frame 52).
constexpr const char* kLoadFromTheMenus = "30 DOWN click\n38 ENTER click\n50 ENTER click\n";

/// The walk to the pile by the hall camera's corner (the caltrops' place) and the action key that takes what lies
/// there (near frame 95), played without the intro movie.
constexpr const char* kToTheCaltropsPlace = "10 DOWN down\n10 RIGHT down\n30 RIGHT up\n64 DOWN up\n82 SPACE click\n";

/// A copy's level file: the object at the caltrops' place (the hall camera's corner) made another, of an object
/// file of the copy's own (Datas\Objects\SampleLevel\<file>, the caltrops' shape, named name) or of the data's,
/// with the level keys typeKeys in place of the caltrops' type, identifier and stack; false when the level is
/// not as the sample makes it.
bool PutAtTheCaltropsPlace(const fs::path& data, const std::string& objectFile, const std::string& name,
                           const std::string& typeKeys)
{
    if (objectFile.rfind("Datas\\Objects\\SampleLevel\\", 0) == 0)
        std::ofstream(data / "Datas/Objects/SampleLevel" / objectFile.substr(26), std::ios::binary | std::ios::trunc)
            << "[NAME] " << name
            << "\n[GEOM] Datas\\Objects\\SampleLevel\\caltrops.qs3\n[AUTOMATE] Datas\\Anims\\SampleLevel\\crate.aut\n"
               "[RECEIVE_OCTREE] oui\n[LEVEL] 1\n[DIALOGUE] -1\n";
    return game_run_test::ReplaceInLevelFile(data, "[OBJECT] Datas\\Objects\\SampleLevel\\caltrops.obj",
                                             "[OBJECT] " + objectFile) &&
           game_run_test::ReplaceInLevelFile(data, "[OBJECT_TYPE] STEAL_TOOLS\n[OBJECT_IDENTIFIER] 45\n[STACK_ADD] 3",
                                             typeKeys) &&
           game_run_test::ReplaceInLevelFile(data,
                                             "[DUMMY] Pos_Caltrops\n[TYPE] OBJECT_POSITION_INIT\n[OBJECT] Caltrops",
                                             "[DUMMY] Pos_Caltrops\n[TYPE] OBJECT_POSITION_INIT\n[OBJECT] " + name);
}

/// A copy's level file in which the hall's stack of stones is a stack of caltrops and the trigger before the
/// hall's door loads the level again, the hero arriving on his start with what he carries.
bool CaltropsCarriedThroughTheHallDoor(const fs::path& data)
{
    return game_run_test::ReplaceInLevelFile(data, "[OBJECT_IDENTIFIER] 46\n[STACK_ADD] 3",
                                             "[OBJECT_IDENTIFIER] 45\n[STACK_ADD] 3") &&
           game_run_test::ReplaceInLevelFile(
               data,
               "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_POUSSER_CROCHETER_PORTE\n[OBJECT] HallDoor\n"
               "[STAYING_OPEN] oui\n[SEQUENCE] 3\n[COMBINAISON] LEFT_AND_CENTER\n"
               "[COMBINAISON] UP_AND_CENTER\n[COMBINAISON] RIGHT_AND_CENTER\n",
               "[TRIGGER] T_HallDoor\n[TYPE] LOAD_LEVEL\n[ACTIF] oui\n[LEVEL_TO_LOAD] SampleLevel\n[PIP_TO_USE] "
               "Start_Tivaud\n");
}

/// One save made after a pick-up.
struct SAVES_PICK_UP
{
    const char* what;
    std::function<bool(const fs::path&)> edit; ///< the copy of the data made as the case needs (null: as built)
    std::string keys;                          ///< the keys up to the pick-ups
    int pause;                                 ///< the frame of the pause whose page saves
    std::vector<std::string> taken;            ///< what the hero takes ("take Tivaud NAME")
    std::vector<std::string> held;             ///< what he holds once the save is loaded
    std::string counters;                      ///< the inventory's counters then ("stones=N caltrops=N money=N")
};

/// The list of items the trace's "loaded" event names, with commas around each.
std::string LoadedItems(const TraceEvent& loaded)
{
    const size_t at = loaded.text.find(" items="), end = loaded.text.find(' ', at + 1);
    return at == std::string::npos ? std::string() : "," + loaded.text.substr(at + 7, end - at - 7) + ",";
}

/// The state the trace's "loaded" event gives: the hero's items and the inventory's counters.
std::string LoadedState(const TraceEvent& loaded)
{
    const size_t at = loaded.text.find(" items=");
    return at == std::string::npos ? std::string() : loaded.text.substr(at + 1);
}

class SampleLevelSaves : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// A run in the test's folder on the data copy: its trace, after checking that it ended with 0.
    std::string Play(const fs::path& data, const std::string& keys, const std::vector<std::string>& switches)
    {
        const fs::path trace = m_Folder / "trace.txt";
        const game_run_test::GameRun run = game_run_test::PlayScripted(
            data, m_Folder, keys,
            game_run_test::Join({switches, {"-language", "English", "-step", "33", "-trace", trace.string()}}));
        const std::string text = ReadText(trace);
        EXPECT_EQ(run.exitCode, 0) << run.output << text;
        return text;
    }

    /// The pick-ups of a case, the save; quit, the load of the slot from the main page, and the action key where
    /// the hero stands (what he took lies there no more); then the slot loaded by a new process.
    void RoundTrip(const SAVES_PICK_UP& c)
    {
        const fs::path data = m_Folder / "data";
        std::error_code error;
        fs::remove_all(data, error);
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
        if (c.edit)
        {
            ASSERT_TRUE(c.edit(data));
        }

        const int quit = c.pause + kSaved, loadedNear = quit + 152;
        const std::string trace = Play(data,
                                       c.keys + SaveKeys(c.pause) + QuitAndLoadKeys(quit) +
                                           std::to_string(loadedNear + 40) + " SPACE click\n",
                                       {"-game", "-frames", std::to_string(loadedNear + 80)});
        const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);
        for (const std::string& name : c.taken)
        {
            const TraceEvent* taken = FindTraceEvent(events, "take Tivaud " + name);
            ASSERT_NE(taken, nullptr) << name << "\n" << trace;
            EXPECT_LT(taken->frame, c.pause) << name;
        }
        const TraceEvent* saved = FindTraceEvent(events, "saved Datas\\Saves\\slot0_The vault.sav", c.pause);
        ASSERT_NE(saved, nullptr) << trace;
        EXPECT_LT(saved->frame, quit);
        ASSERT_TRUE(fs::is_regular_file(data / "Datas/Saves/slot0_The vault.sav"));
        const TraceEvent* loaded = FindTraceEvent(events, "loaded Datas\\Saves\\slot0_The vault.sav", quit);
        ASSERT_NE(loaded, nullptr) << TextOfLog();
        EXPECT_EQ(FindTraceEvent(events, "load-failed"), nullptr);
        for (const std::string& name : c.held)
            EXPECT_NE(LoadedItems(*loaded).find("," + name + ","), std::string::npos) << name << ": " << loaded->text;
        EXPECT_NE(loaded->text.find(" " + c.counters), std::string::npos) << c.counters << ": " << loaded->text;
        EXPECT_EQ(FindTraceEvent(events, "take ", loaded->frame), nullptr) << trace;

        // A new process loads the slot from the main page.
        const std::string again = Play(data, kLoadFromTheMenus, {"-menu", "-frames", "80"});
        const std::vector<TraceEvent> later = game_run_test::TraceEvents(again);
        const TraceEvent* reloaded = FindTraceEvent(later, "loaded Datas\\Saves\\slot0_The vault.sav");
        ASSERT_NE(reloaded, nullptr) << again << TextOfLog();
        EXPECT_EQ(FindTraceEvent(later, "load-failed"), nullptr);
        EXPECT_EQ(LoadedState(*reloaded), LoadedState(*loaded));
    }

    /// The end of the last run's log.
    std::string TextOfLog() const { return game_run_test::TextTail(ReadText(m_Folder / "game.log"), 3000); }

    test::TempFolder m_Temp;
    fs::path m_Folder;
};

/// The pick-ups saved and loaded, one case each.
std::vector<SAVES_PICK_UP> PickUpCases()
{
    const std::string walk =
        game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, 530 - 73); // to the guard room's stones
    return {
        {"the hall's caltrops (a steal tool)",
         nullptr,
         kToTheCaltropsPlace,
         130,
         {"Caltrops"},
         {"Caltrops"},
         "stones=0 caltrops=3 money=0"},
        {"a stack of stones of the engine's stone stack",
         [](const fs::path& data)
         {
             return PutAtTheCaltropsPlace(data, "Datas\\Objects\\Steal_Tools\\stoneStack.obj", "stoneStack",
                                          "[OBJECT_TYPE] STEAL_TOOLS\n[OBJECT_IDENTIFIER] 46\n[STACK_ADD] 3");
         },
         kToTheCaltropsPlace,
         130,
         {"stoneStack"},
         {"stoneStack"},
         "stones=3 caltrops=0 money=0"},
        {"a dagger (a weapon)",
         [](const fs::path& data)
         {
             return PutAtTheCaltropsPlace(data, "Datas\\Objects\\SampleLevel\\dagger.obj", "Dagger",
                                          "[OBJECT_TYPE] WEAPON\n[OBJECT_IDENTIFIER] 37\n[STACK_ADD] -1");
         },
         kToTheCaltropsPlace,
         130,
         {"Dagger"},
         {"Dagger"},
         "stones=0 caltrops=0 money=0"},
        {"a key (an object tool)",
         [](const fs::path& data)
         {
             return PutAtTheCaltropsPlace(data, "Datas\\Objects\\SampleLevel\\key.obj", "Key",
                                          "[OBJECT_TYPE] OBJECT_TOOLS\n[OBJECT_IDENTIFIER] 9\n[STACK_ADD] -1");
         },
         kToTheCaltropsPlace,
         130,
         {"Key"},
         {"Key"},
         "stones=0 caltrops=0 money=0"},
        // The walk-through's first pick-ups: the hall's caltrops, then (through the door whose lock he picks) the
        // guard room's stones.
        {"the walk-through's caltrops and the guard room's stones",
         nullptr,
         walk,
         480,
         {"Caltrops", "GuardStones"},
         {"Caltrops", "GuardStones"},
         "stones=2 caltrops=3 money=0"},
        // The hall's stones made caltrops and carried through the hall's door into the level loaded again: the
        // carried stack is made anew there, and one of its caltrops thrown before the save.
        {"caltrops carried from the level before, one of them thrown",
         CaltropsCarriedThroughTheHallDoor,
         "10 DOWN down\n45 DOWN up\n45 LEFT down\n57 LEFT up\n90 SPACE click\n140 DOWN down\n140 RIGHT down\n"
         "172 DOWN up\n172 RIGHT up\n172 UP down\n205 UP up\n360 RIGHT down\n372 UP down\n390 UP up\n"
         "390 RIGHT up\n400 209 click\n415 209 click\n430 201 click\n",
         500,
         {"Stones"},
         {"TrapStack"},
         "stones=0 caltrops=2 money=0"},
    };
}

/// One pick-up case (its index into PickUpCases) in a test of its own, so that the cases play side by side.
class SampleLevelSavesAfterAPickUp : public SampleLevelSaves, public ::testing::WithParamInterface<int>
{
};

TEST_P(SampleLevelSavesAfterAPickUp, LoadsInTheSameProcessAndInANewOne)
{
    const SAVES_PICK_UP c = PickUpCases().at(size_t(GetParam()));
    SCOPED_TRACE(c.what);
    RoundTrip(c);
}

/// The test names of the cases, in PickUpCases' order.
std::string PickUpCaseName(const ::testing::TestParamInfo<int>& info)
{
    static const char* const kNames[] = {"Caltrops", "StoneStack", "Dagger", "Key", "WalkThroughs", "CarriedCaltrops"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EachKind, SampleLevelSavesAfterAPickUp, ::testing::Range(0, 6), PickUpCaseName);
} // namespace

namespace
{
/// The letters of the page after a save (a fifth of the height about the middle): white ones ("Game saved") and
/// red ones (the game was not saved).
struct SAVES_PAGE_TEXT
{
    int white = 0;
    int red = 0;
};

SAVES_PAGE_TEXT PageText(const png_test::Picture& picture)
{
    SAVES_PAGE_TEXT count;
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
} // namespace

TEST_F(SampleLevelSaves, ASaveUnderAFileSizeLimitShowsItWasNotSavedLeavesNoTemporaryAndPlaysOn)
{
    // As "ulimit -f 100" in a shell leaves the game: no file past 100 KiB, and the limit's signal, which ends a
    // program that does not ignore it, as it comes. The save (larger than that) from the pause page, the page
    // that follows closed (Enter) for the pause page, whose Escape gives the game back; the hero walks.
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    constexpr long kLimit = 100 * 1024;
    std::ofstream(m_Folder / "play.input")
        << SaveKeys(20) << "140 ENTER click\n170 ESCAPE click\n230 DOWN down\n260 DOWN up\n";
    game_run_test::GameCommand command;
    command.folder = m_Folder;
    command.arguments = {"-data",     data.string(),
                         "-noconfig", "-headless",
                         "-nologos",  "-game",
                         "-language", "English",
                         "-step",     "33",
                         "-frames",   "300",
                         "-log",      (m_Folder / "game.log").string(),
                         "-trace",    (m_Folder / "trace.txt").string(),
                         "-input",    (m_Folder / "play.input").string()};
    command.fileSizeLimit = kLimit;
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = ReadText(m_Folder / "trace.txt");
    ASSERT_EQ(run.exitCode, 0) << run.output << TextOfLog();

    // Nothing saved, and the player is told so.
    EXPECT_EQ(trace.find("event saved"), std::string::npos) << trace;
    EXPECT_NE(ReadText(m_Folder / "game.log").find("KGameSave::Save failed for filename Datas\\Saves\\slot0_"),
              std::string::npos)
        << TextOfLog();
    // The result page opens (its picture, larger than the limit, cannot be written: the pages' pixels are
    // checked where no limit holds) and the pause page follows it.
    const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);
    const TraceEvent* result = FindTraceEvent(events, "menu-page 17", 100);
    ASSERT_NE(result, nullptr) << trace;
    EXPECT_NE(FindTraceEvent(events, "menu-page 14", result->frame + 1), nullptr) << trace;
    // No file of the save is left in the saves' folder, no temporary one either.
    std::error_code error;
    for (fs::directory_iterator it(data / "Datas/Saves", error), end; !error && it != end; it.increment(error))
        ADD_FAILURE() << "left in the saves' folder: " << it->path().filename();
    // Back in the game, the hero walks to the last frame.
    const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const game_run_test::TraceHero& line : hero)
    {
        if (line.frame == 225)
            x0 = line.x, y0 = line.y;
        if (line.frame == 270)
            x1 = line.x, y1 = line.y;
    }
    EXPECT_GT(std::abs(x1 - x0) + std::abs(y1 - y0), 100.0f) << trace;
    EXPECT_NE(trace.find("event end frames=300 code=0"), std::string::npos) << trace;
}

TEST_F(SampleLevelSaves, ASaveNameTheSaveNamesFileDoesNotKnowIsToldAndThePlayGoesOn)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    // A slot file of a level the save-names file does not name (a level no longer played, a file renamed): on
    // the main page's load page, Enter on it tells the player the game could not be loaded and gives the load
    // page back.
    fs::create_directories(data / "Datas/Saves");
    std::ofstream(data / "Datas/Saves/slot0_Unknown level.sav") << "a game";
    std::string trace = Play(data, kLoadFromTheMenus, {"-menu", "-frames", "170"});
    std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);
    const TraceEvent* told = FindTraceEvent(events, "menu-page 17", 50);
    ASSERT_NE(told, nullptr) << trace;
    EXPECT_NE(FindTraceEvent(events, "menu-page 4", told->frame + 1), nullptr) << trace;
    EXPECT_EQ(FindTraceEvent(events, "level-start"), nullptr) << trace;
    EXPECT_NE(ReadText(m_Folder / "game.log").find("Cannot get levelName from saveName"), std::string::npos);
    EXPECT_NE(trace.find("event end frames=170 code=0"), std::string::npos) << trace;

    // The save-names file no longer names the level played: the save from the pause page into that slot (Enter
    // asks, Enter again replaces) writes nothing, the page after it tells so, the slot keeps its file and the
    // game goes on (the pause page, Escape, a walk).
    std::ofstream(data / "Datas/Prefs/SaveNames.ini", std::ios::binary | std::ios::trunc)
        << "[LEVELNAME] SampleCellar\n[SAVENAME] The cellar\n";
    trace =
        Play(data, SaveKeys(20) + "125 ENTER click\n160 ENTER click\n190 ESCAPE click\n230 DOWN down\n260 DOWN up\n",
             {"-game", "-frames", "300", "-screenshot", "145", (m_Folder / "page.png").string()});
    events = game_run_test::TraceEvents(trace);
    EXPECT_EQ(FindTraceEvent(events, "saved"), nullptr) << trace;
    EXPECT_NE(ReadText(m_Folder / "game.log").find("Cannot get saveName from levelName"), std::string::npos);
    const SAVES_PAGE_TEXT text = PageText(png_test::ReadPng(m_Folder / "page.png"));
    EXPECT_GT(text.red, 100) << "the page does not tell that the game was not saved";
    EXPECT_EQ(ReadText(data / "Datas/Saves/slot0_Unknown level.sav"), "a game");
    EXPECT_NE(FindTraceEvent(events, "menu-page 14", 150), nullptr) << trace;
    EXPECT_NE(trace.find("event end frames=300 code=0"), std::string::npos) << trace;
}
