// The guard room's guard, a GARDE, as the player meets him in scripted runs of KestraneStatic (headless, fixed
// frame time): his vision cone, which the sample's tuning file shows, tints the floor before him until he sees
// the hero (the picture differs from a play whose tuning file hides the cones by the cone's green) and is gone
// once he fights; he sees the hero, goes into fight mode, and his fight brain's transitions (the trace's "brain"
// lines: perso, state left, stimulus, state entered, the hero's distance) follow the GARDE table from the reset
// to his fall; the default state chooses by the hero's distance with its hysteresis between the aggression and
// the rupture distances; a blow that did not land runs or closes in by the distance; each blow of the hero leads
// him into the taking-damage state. Given the starving's brain (a copy of the data), the same fight follows the
// AFFAME table. With a sword (a copy of the data), each of the hero's blows draws the blade's trail, whose ring
// grows two triangles a frame while the blow lasts and fades out before the next. While the O key is held he hears
// nothing: a stone landing within his hearing does not turn him, another stone's fall heard once the key is let go
// does.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

/// The guard's file: [DISTANCE_AGRESSION] 300, [DISTANCE_RUPTURE] 1500.
constexpr float kBrainAggression = 300.0f;
constexpr float kBrainRupture = 1500.0f;

const char* const kBrainGardeStates[13] = {
    "IASTATE_DEFAULT",
    "IASTATE_HIT_PLAYER",
    "IASTATE_POSADJUST",
    "IASTATE_PARRY",
    "IASTATE_GUARD",
    "IASTATE_RUN_TO_PLAYER",
    "IASTATE_EVALUATE_ATK_OR_DEF",
    "IASTATE_EVALUATE_HIT_OR_MOVE",
    "IASTATE_EVALUATE_PARRY_OR_GUARD",
    "IASTATE_PARRY_ANIMATION",
    "IASTATE_TAKING_DAMAGE",
    "IASTATE_GET_CLOSE_TO_PLAYER",
    "IASTATE_STRAFF_AROUND_PLAYER",
};
const char* const kBrainGardeStimuli[14] = {
    "IASTIM_NOTHING",
    "IASTIM_GO_TO_DEFAULT_STATE",
    "IASTIM_PLAYER_IN_AGRESS_RANGE",
    "IASTIM_PLAYER_IN_RUPTURE_RANGE",
    "IASTIM_EVAL_RESULT_ATK",
    "IASTIM_EVAL_RESULT_DEF",
    "IASTIM_EVAL_RESULT_HIT",
    "IASTIM_EVAL_RESULT_MOVE",
    "IASTIM_EVAL_RESULT_PARRY",
    "IASTIM_EVAL_RESULT_GUARD",
    "IASTIM_PARRY_ANIMATION",
    "IASTIM_TAKING_DAMAGE",
    "IASTIM_GET_CLOSE_TO_PLAYER",
    "IASTIM_STRAFF_AROUND_PLAYER",
};

/// The GARDE table's listed cells {state, stimulus, next}; column 0 keeps the row's state, every other cell
/// leads to state 0.
constexpr int kBrainGardeCells[][3] = {
    {0, 2, 6},   {0, 3, 5},    {0, 11, 10}, {0, 12, 11}, {1, 3, 5},   {1, 11, 10},  {1, 12, 11},  {2, 6, 1},
    {2, 9, 4},   {2, 10, 9},   {2, 11, 10}, {3, 3, 5},   {3, 6, 1},   {3, 10, 9},   {3, 11, 10},  {4, 3, 5},
    {4, 6, 1},   {4, 10, 9},   {4, 11, 10}, {5, 2, 6},   {5, 10, 9},  {5, 11, 10},  {6, 4, 7},    {6, 5, 8},
    {6, 6, 1},   {6, 7, 2},    {6, 9, 4},   {6, 10, 9},  {6, 11, 10}, {6, 13, 12},  {7, 6, 1},    {7, 7, 2},
    {7, 11, 10}, {7, 13, 12},  {8, 8, 3},   {8, 9, 4},   {8, 11, 10}, {9, 11, 10},  {10, 11, 10}, {11, 2, 6},
    {11, 10, 9}, {11, 11, 10}, {12, 6, 1},  {12, 9, 4},  {12, 10, 9}, {12, 11, 10},
};

const char* const kBrainAffameStates[6] = {
    "IASTATE_DEFAULT",       "IASTATE_HIT_PLAYER",          "IASTATE_GUARD", "IASTATE_EVALUATE_ATK_OR_DEF",
    "IASTATE_TAKING_DAMAGE", "IASTATE_GET_CLOSE_TO_PLAYER",
};
const char* const kBrainAffameStimuli[7] = {
    "IASTIM_NOTHING",
    "IASTIM_GO_TO_DEFAULT_STATE",
    "IASTIM_PLAYER_IN_AGRESS_RANGE",
    "IASTIM_PLAYER_IN_RUPTURE_RANGE",
    "IASTIM_EVAL_RESULT_HIT",
    "IASTIM_EVAL_RESULT_GUARD",
    "IASTIM_TAKING_DAMAGE",
};
constexpr int kBrainAffameCells[][3] = {
    {0, 2, 3}, {0, 3, 5}, {0, 6, 4}, {1, 3, 5}, {1, 6, 4}, {2, 3, 5}, {2, 4, 1},
    {2, 6, 4}, {3, 4, 1}, {3, 5, 2}, {3, 6, 4}, {4, 6, 4}, {5, 2, 3}, {5, 6, 4},
};

/// A brain's transition table as the trace names its states and stimuli.
struct BrainTable
{
    const char* const* states;
    int stateCount;
    const char* const* stimuli;
    int stimulusCount;
    const int (*cells)[3];
    size_t cellCount;
    bool affame;
};
const BrainTable kBrainGarde = {kBrainGardeStates,           13,   kBrainGardeStimuli, 14, kBrainGardeCells,
                                std::size(kBrainGardeCells), false};
const BrainTable kBrainAffame = {kBrainAffameStates,           6,   kBrainAffameStimuli, 7, kBrainAffameCells,
                                 std::size(kBrainAffameCells), true};

int BrainIndex(const char* const* names, int count, const std::string& name)
{
    for (int i = 0; i < count; ++i)
        if (name == names[i])
            return i;
    return -1;
}

/// The state the table leads to from state by stimulus.
int BrainNext(const BrainTable& table, int state, int stimulus)
{
    if (stimulus == 0)
        return state;
    for (size_t i = 0; i < table.cellCount; ++i)
        if (table.cells[i][0] == state && table.cells[i][1] == stimulus)
            return table.cells[i][2];
    return 0;
}

/// A "brain" line of the trace.
struct BrainLine
{
    int frame = 0;
    std::string perso, from, stimulus, to;
    float distance = -1.0f;
};

std::vector<BrainLine> BrainLines(const std::vector<TraceEvent>& events, const std::string& perso)
{
    std::vector<BrainLine> lines;
    for (const TraceEvent& event : events)
    {
        if (event.text.compare(0, 6, "brain ") != 0)
            continue;
        BrainLine line;
        line.frame = event.frame;
        std::istringstream words(event.text.substr(6));
        std::string distance;
        if (words >> line.perso >> line.from >> line.stimulus >> line.to >> distance && line.perso == perso &&
            distance.compare(0, 2, "d=") == 0)
        {
            line.distance = std::stof(distance.substr(2));
            lines.push_back(line);
        }
    }
    return lines;
}

/// A copy of the sample data whose tuning file does not show the characters' vision cones ("[SHOW_VISION]"
/// false). An error text when the tuning file does not have the switch on.
std::string MakeNoConeData(const fs::path& data)
{
    if (std::string copied = game_run_test::CopyData(SAMPLE_LEVEL_DATA, data); !copied.empty())
        return copied;
    if (!game_run_test::ReplaceInFile(data / "Datas/Prefs/Reglages.ini", "[SHOW_VISION] true", "[SHOW_VISION] false"))
        return "the tuning file's [SHOW_VISION] true";
    return {};
}

/// A copy of the sample data in which the guard's brain is the starving's ("[IA_MODEL] AFFAME"). An error text
/// when his file does not name the GARDE brain.
std::string MakeAffameData(const fs::path& data)
{
    if (std::string copied = game_run_test::CopyData(SAMPLE_LEVEL_DATA, data); !copied.empty())
        return copied;
    if (!game_run_test::ReplaceInFile(data / "Datas/Persos/SampleLevel/guard.prs", "[IA_MODEL] GARDE",
                                      "[IA_MODEL] AFFAME"))
        return "the guard's [IA_MODEL] GARDE";
    return {};
}

/// A copy of the sample data in which the hero carries a sword besides his lock pick (an object of the
/// crossbow's looks named "Sword", weapon 38). An error text when his file is not as the sample has it.
std::string MakeSwordData(const fs::path& data)
{
    if (std::string copied = game_run_test::CopyData(SAMPLE_LEVEL_DATA, data); !copied.empty())
        return copied;
    return game_run_test::GiveHeroWeapon(data, "Sword", "sword.obj", 38);
}

/// Checks a perso's brain lines against the table (each transition starts where the last ended and goes where
/// the table says; the default state chooses by the hero's distance: in range with hysteresis from the
/// aggression distance in to the rupture distance out, else, AFFAME, the rupture stimulus, GARDE, the run
/// beyond 300 and the closing in within), none after frame last; the states entered.
std::set<std::string> CheckBrainLines(const std::vector<BrainLine>& brain, const BrainTable& table, int last)
{
    std::set<std::string> entered;
    bool inRange = false;
    std::string current = "IASTATE_DEFAULT";
    for (size_t i = 0; i < brain.size(); ++i)
    {
        const BrainLine& line = brain[i];
        SCOPED_TRACE("frame " + std::to_string(line.frame) + ": " + line.from + " " + line.stimulus + " " + line.to);
        const int from = BrainIndex(table.states, table.stateCount, line.from);
        const int stimulus = BrainIndex(table.stimuli, table.stimulusCount, line.stimulus);
        EXPECT_GE(from, 0);
        EXPECT_GE(stimulus, 1);
        if (from < 0 || stimulus < 1)
            continue;
        EXPECT_EQ(line.from, current);
        EXPECT_EQ(line.to, table.states[BrainNext(table, from, stimulus)]);
        current = line.to;
        entered.insert(line.to);
        EXPECT_LE(line.frame, last);
        if (from == 0 && i > 0 && line.stimulus != "IASTIM_TAKING_DAMAGE")
        {
            inRange = inRange ? line.distance < kBrainRupture : line.distance < kBrainAggression;
            const char* expected = inRange                                  ? "IASTIM_PLAYER_IN_AGRESS_RANGE"
                                   : table.affame || line.distance > 300.0f ? "IASTIM_PLAYER_IN_RUPTURE_RANGE"
                                                                            : "IASTIM_GET_CLOSE_TO_PLAYER";
            EXPECT_EQ(line.stimulus, expected) << "d=" << line.distance;
        }
    }
    return entered;
}

class SampleLevelFightBrain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// Plays the level headless with the scripted keys for frames frames (no movie); the trace's events. The
    /// game's log is kept in m_Log.
    std::vector<TraceEvent> Play(const std::string& keys, int frames, const std::vector<std::string>& extra = {},
                                 const fs::path& data = SAMPLE_LEVEL_DATA)
    {
        std::ofstream(m_Folder / "keys.input") << keys;
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, frames);
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (m_Folder / "keys.input").string()});
        command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        m_Trace = ReadText(m_Folder / "trace.txt");
        m_Log = ReadText(m_Folder / "game.log");
        EXPECT_EQ(run.exitCode, 0) << run.output << m_Log;
        return game_run_test::TraceEvents(m_Trace);
    }

    test::TempFolder m_Temp;
    fs::path m_Folder;
    std::string m_Trace, m_Log;
};

TEST_F(SampleLevelFightBrain, HisConeShowsUntilHeSeesTheHeroAndHeFightsByTheGardeTableUntilHeFalls)
{
    // The walk-through, from the start to a little after the guard's fall in the guard room.
    const int down = game_run_test::ScriptedShotFrameWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, "07-guard-down");
    ASSERT_GT(down, 0);
    const int room = game_run_test::ScriptedShotFrameWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, "05-guard-room");
    const int fighting = game_run_test::ScriptedShotFrameWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, "06-the-guard");
    ASSERT_GT(room, 0);
    ASSERT_GT(fighting, room);
    const std::string keys = game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, down + 10);
    // The sample's tuning file shows the characters' vision cones.
    const std::vector<TraceEvent> events =
        Play(keys, down + 10,
             {"-screenshot", std::to_string(room), (m_Folder / "cone-room.png").string(), "-screenshot",
              std::to_string(fighting), (m_Folder / "cone-fighting.png").string()});

    // He sees the hero, then goes into fight mode, and leaves it when he falls.
    const TraceEvent* sees = FindTraceEvent(events, "sees Guard1 Tivaud");
    const TraceEvent* fight = FindTraceEvent(events, "fight Guard1 Tivaud");
    ASSERT_NE(sees, nullptr) << m_Trace;
    ASSERT_NE(fight, nullptr) << m_Trace;
    EXPECT_LE(sees->frame, fight->frame);
    const TraceEvent* fell = FindTraceEvent(events, "down Guard1", fight->frame);
    ASSERT_NE(fell, nullptr) << m_Trace;
    for (const char* line :
         {"Enter agressive mode mode  Guard1", "Mode Combat Guard1", "leave agressive mode mode Guard1"})
        EXPECT_NE(m_Log.find(line), std::string::npos) << line;
    EXPECT_EQ(m_Log.find("KPerso::Think failed"), std::string::npos) << m_Log;

    // The cone: the picture of the guard room before he sees the hero differs from the same frame of a play
    // whose tuning file hides the cones by the cone's colour (green above red and blue) on the floor before
    // him; in the fight, which hides it, the two plays show the same picture.
    ASSERT_LT(room, sees->frame);
    ASSERT_GT(fighting, fight->frame);
    {
        const std::string trace = m_Trace, log = m_Log;
        const fs::path noCone = m_Folder / "no-cone-data";
        ASSERT_EQ(MakeNoConeData(noCone), "");
        const std::vector<TraceEvent> plain =
            Play(keys, fighting,
                 {"-screenshot", std::to_string(room), (m_Folder / "room.png").string(), "-screenshot",
                  std::to_string(fighting), (m_Folder / "fighting.png").string()},
                 noCone);
        fs::remove_all(noCone);
        const TraceEvent* plainFight = FindTraceEvent(plain, "fight Guard1 Tivaud");
        ASSERT_NE(plainFight, nullptr);
        EXPECT_EQ(plainFight->frame, fight->frame) << "the same play";
        m_Trace = trace, m_Log = log;
    }
    auto differences = [this](const char* a, const char* b, int* greener)
    {
        const png_test::Picture one = png_test::ReadPng(m_Folder / a);
        const png_test::Picture other = png_test::ReadPng(m_Folder / b);
        EXPECT_FALSE(one.Empty()) << a;
        EXPECT_EQ(one.width, other.width);
        EXPECT_EQ(one.height, other.height);
        int changed = 0;
        *greener = 0;
        for (int y = 0; y < std::min(one.height, other.height); ++y)
            for (int x = 0; x < std::min(one.width, other.width); ++x)
            {
                const uint8_t* p = one.At(x, y);
                const uint8_t* q = other.At(x, y);
                const int dr = p[0] - q[0], dg = p[1] - q[1], db = p[2] - q[2];
                if (dr == 0 && dg == 0 && db == 0)
                    continue;
                ++changed;
                *greener += dg > dr && dg > db ? 1 : 0;
            }
        return changed;
    };
    int greener = 0;
    const int cone = differences("cone-room.png", "room.png", &greener);
    EXPECT_GT(cone, 500) << "no cone";
    EXPECT_GT(greener, cone / 2);
    EXPECT_EQ(differences("cone-fighting.png", "fighting.png", &greener), 0) << "the fight hides the cone";

    const std::vector<BrainLine> brain = BrainLines(events, "Guard1");
    ASSERT_GE(brain.size(), 3u) << m_Trace;
    // The reset: the first think (the frame after the script's attack-mode action, which runs after the think)
    // leaves the default state and enters it again.
    EXPECT_EQ(brain.front().frame, fight->frame + 1);
    EXPECT_EQ(brain.front().from, "IASTATE_DEFAULT");
    EXPECT_EQ(brain.front().stimulus, "IASTIM_GO_TO_DEFAULT_STATE");
    EXPECT_EQ(brain.front().to, "IASTATE_DEFAULT");

    // Each transition starts where the last one ended and goes where the GARDE table says; the default state
    // chooses by the distance; thinking stops with his fall.
    const std::set<std::string> entered = CheckBrainLines(brain, kBrainGarde, fell->frame);
    // He evaluated, struck and took the hero's blows.
    for (const char* state : {"IASTATE_EVALUATE_ATK_OR_DEF", "IASTATE_HIT_PLAYER", "IASTATE_TAKING_DAMAGE"})
        EXPECT_EQ(entered.count(state), 1u) << state << " never entered\n" << m_Trace;

    // Every blow of the hero that leaves him standing (its blood on him) leads into the taking-damage state in
    // the next frame's think.
    int hits = 0;
    for (const TraceEvent& event : events)
    {
        if (event.text != "blood Guard1 shown=1" || event.frame >= fell->frame)
            continue;
        ++hits;
        const bool reacted = std::any_of(brain.begin(), brain.end(),
                                         [&](const BrainLine& line)
                                         {
                                             return line.frame >= event.frame && line.frame <= event.frame + 1 &&
                                                    line.stimulus == "IASTIM_TAKING_DAMAGE" &&
                                                    line.to == "IASTATE_TAKING_DAMAGE";
                                         });
        EXPECT_TRUE(reacted) << "the blow at frame " << event.frame;
    }
    EXPECT_GT(hits, 0) << m_Trace;
    // A blow that did not land ends in running to the hero beyond 300, in closing in within it.
    for (const BrainLine& line : brain)
    {
        if (line.from != "IASTATE_HIT_PLAYER")
            continue;
        if (line.stimulus == "IASTIM_PLAYER_IN_RUPTURE_RANGE")
        {
            EXPECT_GT(line.distance, 300.0f) << "frame " << line.frame;
        }
        if (line.stimulus == "IASTIM_GET_CLOSE_TO_PLAYER")
        {
            EXPECT_LE(line.distance, 300.0f) << "frame " << line.frame;
        }
    }
}

TEST_F(SampleLevelFightBrain, AStarvingGuardFightsByTheAffameTable)
{
    // The walk-through into the guard's fight with the guard's brain the starving's (the walk-through's keys are
    // made for the guard's own brain: the fight goes otherwise, and no fall is awaited).
    const int fighting = game_run_test::ScriptedShotFrameWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, "06-the-guard");
    ASSERT_GT(fighting, 0);
    const int frames = fighting + 200;
    const fs::path data = m_Folder / "affame-data";
    ASSERT_EQ(MakeAffameData(data), "");
    const std::vector<TraceEvent> events =
        Play(game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, frames), frames, {}, data);
    fs::remove_all(data);
    const TraceEvent* fight = FindTraceEvent(events, "fight Guard1 Tivaud");
    ASSERT_NE(fight, nullptr) << m_Trace;
    EXPECT_EQ(m_Log.find("KPerso::Think failed"), std::string::npos) << m_Log;

    const std::vector<BrainLine> brain = BrainLines(events, "Guard1");
    ASSERT_GE(brain.size(), 3u) << m_Trace;
    EXPECT_EQ(brain.front().frame, fight->frame + 1);
    EXPECT_EQ(brain.front().from, "IASTATE_DEFAULT");
    EXPECT_EQ(brain.front().stimulus, "IASTIM_GO_TO_DEFAULT_STATE");
    EXPECT_EQ(brain.front().to, "IASTATE_DEFAULT");
    const TraceEvent* fell = FindTraceEvent(events, "down Guard1", fight->frame);
    const std::set<std::string> entered = CheckBrainLines(brain, kBrainAffame, fell != nullptr ? fell->frame : frames);
    // He evaluated, guarded, struck and, out of range after his blow, closed in.
    for (const char* state :
         {"IASTATE_EVALUATE_ATK_OR_DEF", "IASTATE_GUARD", "IASTATE_HIT_PLAYER", "IASTATE_GET_CLOSE_TO_PLAYER"})
        EXPECT_EQ(entered.count(state), 1u) << state << " never entered\n" << m_Trace;
}

TEST_F(SampleLevelFightBrain, TheHerosSwordLeavesATrailThatGrowsWhileTheBlowLastsAndFadesBetweenBlows)
{
    // The walk-through with a sword in the hero's hands: he chooses it while he waits by the door (End twice:
    // the item bar, then the next weapon) and fights the guard with it. Each sword blow switches the blade's
    // trail (key 3, the "Epee" node) on and off; while on, every frame adds a quad (two triangles) to the ring of
    // 64; between two blows the ribbon fades out, so each blow starts an empty ring.
    const int down = game_run_test::ScriptedShotFrameWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, "07-guard-down");
    ASSERT_GT(down, 0);
    const fs::path data = m_Folder / "sword-data";
    ASSERT_EQ(MakeSwordData(data), "");
    const std::vector<TraceEvent> events =
        Play("190 207 click\n196 207 click\n" + game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, down),
             down, {}, data);
    fs::remove_all(data);
    ASSERT_NE(FindTraceEvent(events, "fight Guard1 Tivaud"), nullptr) << m_Trace;
    int on = -1, blows = 0;
    for (const TraceEvent& event : events)
    {
        int key = 0, state = 0, triangles = 0;
        if (std::sscanf(event.text.c_str(), "trail Tivaud key=%d on=%d triangles=%d", &key, &state, &triangles) != 3)
            continue;
        SCOPED_TRACE(event.text + " at frame " + std::to_string(event.frame));
        EXPECT_EQ(key, 3);
        if (state == 1)
        {
            EXPECT_EQ(on, -1) << "switched on twice";
            EXPECT_EQ(triangles, 0) << "the last blow's ribbon has faded";
            on = event.frame;
            continue;
        }
        ASSERT_GE(on, 0) << "switched off before on";
        EXPECT_EQ(triangles, std::min(64, 2 * (event.frame - on)));
        EXPECT_GT(triangles, 0);
        on = -1;
        ++blows;
    }
    EXPECT_GE(blows, 2) << m_Trace;
    // The blows were the sword's.
    EXPECT_NE(m_Trace.find("state=STA_SWORD_"), std::string::npos);
}

TEST_F(SampleLevelFightBrain, WhileTheOKeyIsHeldTheGuardDoesNotHearAStoneLandAndOnceLetGoHeDoes)
{
    // The hero takes the pile of stones in the hall, steps toward the door, within the guard's hearing, and
    // throws one stone while O is held (frames 150 to 300), then, the key let go, turns and throws another.
    const std::string keys = "10 DOWN down\n45 DOWN up\n45 LEFT down\n57 LEFT up\n90 SPACE click\n130 DOWN down\n"
                             "150 DOWN up\n150 24 down\n170 209 click\n185 209 click\n200 201 click\n280 RIGHT down\n"
                             "292 RIGHT up\n300 24 up\n320 201 click\n";
    const std::vector<TraceEvent> events = Play(keys, 430);
    const TraceEvent* first = FindTraceEvent(events, "landed Stones_stack_");
    ASSERT_NE(first, nullptr) << m_Trace;
    ASSERT_LT(first->frame, 300) << "the first stone lands while O is held";
    EXPECT_NE(first->text.find("noise=32"), std::string::npos) << first->text;
    const TraceEvent* turn = FindTraceEvent(events, "script ORIENTTONOISEPOSITION Guard1");
    ASSERT_NE(turn, nullptr) << "the second stone was not heard\n" << m_Trace;
    EXPECT_GT(turn->frame, 300) << "deaf while O is held";
    const TraceEvent* second = FindTraceEvent(events, "landed Stones_stack_", 300);
    ASSERT_NE(second, nullptr) << m_Trace;
    EXPECT_GE(turn->frame, second->frame);
    EXPECT_LE(turn->frame, second->frame + 15) << "he turns at once";
}
} // namespace
