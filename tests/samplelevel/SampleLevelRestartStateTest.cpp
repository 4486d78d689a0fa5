// What a restart in place leaves, played by the game program on the built sample level (headless, fixed frame
// time, no movie): the walk-through's keys to a point, a restart (a quick load, F9, of a quick save made
// earlier, or the hero's death), and the keys played on from there. The characters, objects, triggers, cameras,
// scripts, effects, sounds, the display and the hero's modes outlive a restart in place and are refilled rather
// than made anew; each run writes the game's dump of them (-dump) where the save was made and right after the
// restart, and the two must match but for the fields every load sets afresh, which a save does not hold
// (kRefilledOnEveryLoad). A restart in place and the same save loaded into a level built whole must match but
// for what no player can tell (kRefilledDiffersFromBuilt).
//
// - A quick load while the hero picks the chest's lock, then the picking again: the lock opens. The chest
//   opened, then a quick load of a save made before, then the chest opened again: the purse in it can be
//   taken. In the cellar, the hero's quick load and the pause page's restart keep what he carried.
// - A quick save in the guard's fight, loaded once he is down: he is counted in the fight again, and beaten
//   again the fight count is back at 0 (the doors locked in fight open again).
// - The hero killed in the guard's fight and the level restarted: the guard is counted once in the next fight,
//   leaving it brings the count back to 0, never below, and the servant talks to the hero afterwards.
// - A guard's looping sound of his waiting state, heard again after a quick load while he still waits.
// - An arrow trap's streak, drawn just before a quick load, gone with the load.
// - A slot saved from the pause page at three points of the walk-through (after the chest, in the guard's fight,
//   in the cellar with what the hero carried), restored in place by the quick load of the pause's snapshot,
//   loaded from the main page after quitting, and loaded by a new process from the main page (both of which build
//   the level whole): the three restores alike, and after the chest the lid open over the purse the hero carries
//   leaves it his.
// - A quick save in the cellar's stair room, loaded at three points past its low passage and its floor tile
//   (crouched under the beam, past the beam, past the sunk tile): the walk-through's keys from the save on take
//   the hero crouched under the beam again (once he stuck at it, the beam blocking him though he crouched), over
//   the tile, which sinks again, and to the game's end.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

/// A field that may differ between two dumps, for the reason beside it. {kind, name prefix, field; a field
/// ending in '*' stands for every field it begins}.
struct RefilledField
{
    const char* kind;
    const char* name;
    const char* field;
};
/// Between the dump at the save and the dump after its restore: what every load sets afresh and a save does
/// not hold.
constexpr RefilledField kRefilledOnEveryLoad[] = {
    {"trigger", "T_Arrows", "state"},  // the arrows' state word: 0 on every load
    {"trigger", "T_Arrows", "byte"},   // and their state byte
    {"trigger", "T_Arrows", "streak"}, // and their streak: hidden on every load
    {"trigger", "sector_", "word"},    // a camera trigger's state word: a load leaves the trigger not entered
    {"trigger", "sector_", "byte"},    // and its state byte
    {"perso", "", "brain*"},           // a fight brain: a load starts it anew (its state, the stimulus pending,
                                       // each state's own data), from its first think
    {"trigger", "", "pick-given"},     // a lid's mark that it gave its object the pick-up mode: a save does not
                                       // hold it; the open lid's next frame marks it again
    // The room's camera: a load starts on the game camera, and the room's trigger, left not entered, switches
    // its camera in on the next frame, which starts its move into place afresh.
    {"camera", "", "current"},
    {"camera", "", "moving"},
    {"camera", "", "duration"},
    {"camera", "", "eye"},
    {"camera", "", "target-eye"},
    {"camera", "", "look"},
    {"camera", "", "target-look"},
    {"camera", "", "fov"},
    {"camera-switch", "", "*"}, // the frame's switch marks, set by the triggers of each frame
    // The in-game display: a save does not hold it; a load starts it slid out, its icons hidden, as a level
    // built anew does, and it slides in when the hero next needs it.
    {"interface", "hud", "*"},
    {"interface", "help", "lines"}, // the help lines: the hero's context shows them anew every frame
    // Sounds: a load stops every sound and music (the fight music comes with the next fight; a death starts it,
    // the restart resumes it, and it fades out 4 s after the last fight); a random pack's sound is picked at
    // random when it plays; the resume mark is written by every pause before a resume reads it.
    {"music", "", "playing"},
    {"music", "", "stopped"},
    {"sound", "", "playing"},
    {"sound", "", "resume"},
    {"pack", "", "current"},
    // An object's script event that its door or chest opened: the object's restore clears it; an open door's
    // frames raise it again.
    {"scriptable", "object:", "opened"},
    // The pushed mark of an object no chapter binds (see kRefilledDiffersFromBuilt): set for good by the door's
    // opening, held by no save.
    {"scriptable", "object:", "pushed"},
};
/// Between the dump after a restore in place and the dump of the same save loaded into a level built whole:
/// what the restart leaves from the play it throws away, where no player can tell.
constexpr RefilledField kRefilledDiffersFromBuilt[] = {
    // A music's stopped mark: read only by the fade-out of a music that plays; its next start clears it.
    {"music", "", "stopped"},
    {"pack", "", "current"}, // a random pack's sound: picked at random when it plays
    // The help lines: the restart keeps the lines shown before it for its first frame, the level built anew
    // shows none; the hero's context shows them anew from the next frame.
    {"interface", "help", "lines"},
    // The pushed mark of an object no chapter binds (no script reads it, and the save holds the script state
    // of the bound entities only): set for good by the door's opening; the restart leaves it, a built level
    // starts without it. It only tells the opened event apart, which every restore clears.
    {"scriptable", "object:", "pushed"},
};

/// Two values of a field alike: the same text, or numbers within 0.05 of each other (the sight rays and the
/// noise positions, made again every frame, move by a hundredth in the frame of the restore).
bool Alike(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    char* end = nullptr;
    const double x = std::strtod(a.c_str(), &end);
    if (end == a.c_str() || *end != '\0')
        return false;
    const double y = std::strtod(b.c_str(), &end);
    return end != b.c_str() && *end == '\0' && std::fabs(x - y) <= 0.05;
}

template <size_t N>
bool Refilled(const RefilledField (&allowed)[N], const std::string& kind, const std::string& name,
              const std::string& field)
{
    for (const RefilledField& r : allowed)
    {
        const std::string wanted = r.field;
        const bool prefix = !wanted.empty() && wanted.back() == '*';
        const bool fieldMatches =
            prefix ? field.compare(0, wanted.size() - 1, wanted, 0, wanted.size() - 1) == 0 : field == wanted;
        if (kind == r.kind && name.compare(0, std::string(r.name).size(), r.name) == 0 && fieldMatches)
            return true;
    }
    return false;
}

/// A dump's lines by their kind and name; each line's fields "KEY=VALUE" by key (a field without "=" keyed by
/// its place).
using DumpFields = std::map<std::string, std::string>;
std::map<std::pair<std::string, std::string>, DumpFields> ReadDump(const fs::path& file)
{
    std::map<std::pair<std::string, std::string>, DumpFields> lines;
    std::istringstream in(ReadText(file));
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string kind, name, word;
        words >> kind;
        if (kind != "app" && kind != "inventory")
            words >> name;
        DumpFields& fields = lines[{kind, name}];
        // Multi-word values (positions) stay together with the key before them.
        std::string key;
        int place = 0;
        while (words >> word)
        {
            const size_t equal = word.find('=');
            if (equal != std::string::npos)
                fields[key = word.substr(0, equal)] = word.substr(equal + 1);
            else if (!key.empty())
                fields[key] += " " + word;
            else
                fields["#" + std::to_string(place)] = word;
            ++place;
        }
    }
    return lines;
}

/// The differences between two dumps (by default the dump at the save and the dump after its restore) that
/// the allowed fields do not explain, one a line; empty when none.
template <size_t N = std::size(kRefilledOnEveryLoad)>
std::string UnexplainedDifferences(const fs::path& saved, const fs::path& restored,
                                   const RefilledField (&allowed)[N] = kRefilledOnEveryLoad)
{
    const auto before = ReadDump(saved), after = ReadDump(restored);
    std::string differences;
    if (before.empty())
        return "no dump at the save: " + saved.string();
    for (const auto& [key, fields] : before)
    {
        const auto other = after.find(key);
        if (other == after.end())
        {
            differences += key.first + " " + key.second + ": gone after the restore\n";
            continue;
        }
        for (const auto& [field, value] : fields)
        {
            const auto it = other->second.find(field);
            const std::string now = it != other->second.end() ? it->second : "(none)";
            if (!Alike(now, value) && !Refilled(allowed, key.first, key.second, field))
                differences += key.first + " " + key.second + " " + field + ": " + value + " saved, " + now +
                               " after the restore\n";
        }
    }
    for (const auto& [key, fields] : after)
        if (before.count(key) == 0)
            differences += key.first + " " + key.second + ": new after the restore\n";
    return differences;
}

/// The fight counter's value the trace's last "fight-count" line before frame gives; -1000 when none.
int FightCountBefore(const std::vector<TraceEvent>& events, int frame)
{
    int count = -1000;
    for (const TraceEvent& event : events)
        if (event.frame < frame && event.text.compare(0, 12, "fight-count ") == 0)
            count = std::stoi(event.text.substr(12));
    return count;
}

/// Every "fight-count" value of the trace is 0 or more.
void ExpectFightCountNeverNegative(const std::vector<TraceEvent>& events)
{
    for (const TraceEvent& event : events)
        if (event.text.compare(0, 12, "fight-count ") == 0)
        {
            EXPECT_GE(std::stoi(event.text.substr(12)), 0) << event.frame << " " << event.text;
        }
}

class SampleLevelRestartState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// Plays the level headless with the keys for frames frames, writing the dumps {frame, name}
    /// (name.txt in the test's folder), more switches given; the trace's events. The trace and the log are kept.
    std::vector<TraceEvent> Play(const std::string& keys, int frames,
                                 const std::vector<std::pair<int, std::string>>& dumps,
                                 const fs::path& data = SAMPLE_LEVEL_DATA, const std::vector<std::string>& more = {})
    {
        std::ofstream(m_Folder / "keys.input") << keys;
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, frames);
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (m_Folder / "keys.input").string()});
        command.arguments.insert(command.arguments.end(), more.begin(), more.end());
        for (const auto& [frame, name] : dumps)
            command.arguments.insert(command.arguments.end(),
                                     {"-dump", std::to_string(frame), (m_Folder / (name + ".txt")).string()});
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        m_Trace = ReadText(m_Folder / "trace.txt");
        m_Log = ReadText(m_Folder / "game.log");
        EXPECT_EQ(run.exitCode, 0) << run.output << m_Log;
        EXPECT_NE(m_Trace.find("event end frames=" + std::to_string(frames) + " code=0"), std::string::npos);
        return game_run_test::TraceEvents(m_Trace);
    }

    fs::path Dump(const std::string& name) const { return m_Folder / (name + ".txt"); }

    test::TempFolder m_Temp;
    fs::path m_Folder;
    std::string m_Trace, m_Log;
};

TEST_F(SampleLevelRestartState, TheChestPickedOrReopenedAfterQuickLoadsGivesItsPurseAndTheCellarKeepsIt)
{
    // The walk-through (frames without its intro) to the chest: a quick save (F5) by the chest, its lock's
    // picking begun, and a quick load (F9) while the hero kneels at it. The picking again from the restored
    // place: the lock picked and the lid open, the purse left in it, then a second quick load. The
    // walk-through's keys again from the save's moment: the chest, its purse, the trapdoor into the cellar,
    // where its own quick save and load restart the cellar with what the hero carries. Then the pause page's
    // Restart (its second row), which starts the cellar again in place as the hero entered it.
    constexpr int kSave = 1853, kPicking = 1910, kPickAgain = 1920, kLoad = 2070, kAgain = 2080;
    constexpr int kSaveInWalk = kSave + 73, kLastMove = 2041; // the walk-through's frames of the save, the move
    const int cellar =
        game_run_test::ScriptedLevelStart(SAMPLE_LEVEL_WALK_INPUT, "SampleCellar") + kAgain - kSaveInWalk;
    ASSERT_GT(cellar, kAgain);
    const int cellarSave = cellar + 10, cellarLoad = cellar + 16; // the walk-through's F5 and F9 there
    const int menu = cellarLoad + 20, frames = menu + 45;
    const std::string keys =
        game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, kSave + 5) + std::to_string(kSave) +
        " F5 click\n" + std::to_string(kPicking) + " F9 click\n" +
        game_run_test::KeyLinesBefore(game_run_test::ScriptedKeysFrom(SAMPLE_LEVEL_WALK_INPUT, kSaveInWalk, kPickAgain),
                                      kPickAgain + kLastMove - kSaveInWalk + 1) +
        std::to_string(kLoad) + " F9 click\n" +
        game_run_test::KeyLinesBefore(game_run_test::ScriptedKeysFrom(SAMPLE_LEVEL_WALK_INPUT, kSaveInWalk, kAgain),
                                      menu) +
        std::to_string(menu) + " ESCAPE click\n" + std::to_string(menu + 15) + " DOWN click\n" +
        std::to_string(menu + 30) + " ENTER click\n";
    const std::vector<TraceEvent> events = Play(keys, frames,
                                                {{kSave + 1, "saved"},
                                                 {kPicking + 2, "restored-picking"},
                                                 {kLoad + 2, "restored"},
                                                 {cellar + 8, "cellar-start"},
                                                 {cellarSave + 1, "cellar-saved"},
                                                 {cellarLoad + 2, "cellar-restored"},
                                                 {menu + 40, "cellar-restarted"}});

    // The load in the picking's middle: the first try at the lock afterwards picks it.
    const TraceEvent* picking = FindTraceEvent(events, "level-restart SampleLevel", kSave);
    ASSERT_NE(picking, nullptr) << m_Trace;
    EXPECT_EQ(picking->frame, kPicking + 1);
    EXPECT_EQ(FindTraceEvent(events, "lock-picked Chest"), FindTraceEvent(events, "lock-picked Chest", picking->frame))
        << "the lock was picked before the load";
    EXPECT_EQ(UnexplainedDifferences(Dump("saved"), Dump("restored-picking")), "");
    const TraceEvent* opened = FindTraceEvent(events, "chest-open Chest", picking->frame);
    ASSERT_NE(opened, nullptr) << m_Trace;
    ASSERT_LT(opened->frame, kLoad);
    const TraceEvent* restart = FindTraceEvent(events, "level-restart SampleLevel", opened->frame);
    ASSERT_NE(restart, nullptr) << m_Trace;
    EXPECT_EQ(restart->frame, kLoad + 1);
    const TraceEvent* taken = FindTraceEvent(events, "take Tivaud Purse");
    EXPECT_TRUE(taken == nullptr || taken->frame > restart->frame) << "the purse was to stay in the chest";
    // Opened again, the chest offers its purse, and the action key takes it.
    const TraceEvent* again = FindTraceEvent(events, "chest-open Chest", restart->frame);
    ASSERT_NE(again, nullptr) << m_Trace;
    EXPECT_NE(FindTraceEvent(events, "help 6 ", again->frame), nullptr) << m_Trace;
    EXPECT_NE(FindTraceEvent(events, "take Tivaud Purse", again->frame), nullptr) << m_Trace;
    EXPECT_EQ(UnexplainedDifferences(Dump("saved"), Dump("restored")), "");

    // The cellar, entered with the purse, restarted in place by its quick load.
    const TraceEvent* carried = FindTraceEvent(events, "carried ");
    ASSERT_NE(carried, nullptr) << m_Trace;
    EXPECT_EQ(carried->frame, cellar);
    EXPECT_NE(carried->text.find("purse.obj"), std::string::npos) << carried->text;
    const TraceEvent* cellarRestart = FindTraceEvent(events, "level-restart SampleCellar");
    ASSERT_NE(cellarRestart, nullptr) << m_Trace;
    EXPECT_EQ(cellarRestart->frame, cellarLoad + 1);
    EXPECT_EQ(UnexplainedDifferences(Dump("cellar-saved"), Dump("cellar-restored")), "");
    EXPECT_NE(ReadText(Dump("cellar-restored")).find("Purse"), std::string::npos);
    // The pause page's restart: the cellar as the hero entered it, with what he carried.
    const TraceEvent* menuRestart = FindTraceEvent(events, "level-restart SampleCellar", menu);
    ASSERT_NE(menuRestart, nullptr) << m_Trace;
    EXPECT_GE(menuRestart->frame, menu + 31);
    EXPECT_LT(menuRestart->frame, menu + 39); // before the dump
    EXPECT_EQ(UnexplainedDifferences(Dump("cellar-start"), Dump("cellar-restarted")), "");
}

TEST_F(SampleLevelRestartState, AQuickSaveInTheGuardsFightLoadedOnceHeIsDownCountsHimOnceMore)
{
    // The walk-through into the guard's fight: a quick save as he fights, the fight won, a quick load after his
    // fall; then the fight's keys again from the save's moment, until he is down once more.
    // The guard's brain starts afresh at the load, so the fight goes otherwise than the walk-through's: the
    // hero strikes on (a blow every 16 frames) until he is down.
    constexpr int kSave = 700, kLoad = 920, kAgain = 926, kFrames = 1500;
    std::string keys = game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, kLoad) + std::to_string(kSave) +
                       " F5 click\n" + std::to_string(kLoad) + " F9 click\n" +
                       game_run_test::KeyLinesBefore(
                           game_run_test::ScriptedKeysFrom(SAMPLE_LEVEL_WALK_INPUT, kSave + 73, kAgain), 1260);
    for (int frame = 1278; frame < kFrames - 20; frame += 16)
        keys += std::to_string(frame) + " 56 click\n";
    const std::vector<TraceEvent> events =
        Play(keys, kFrames, {{kSave + 1, "saved"}, {kLoad + 2, "restored"}, {kFrames, "end"}});

    const TraceEvent* fight = FindTraceEvent(events, "fight Guard1 Tivaud");
    ASSERT_NE(fight, nullptr) << m_Trace;
    ASSERT_LT(fight->frame, kSave);
    const TraceEvent* down = FindTraceEvent(events, "down Guard1");
    ASSERT_NE(down, nullptr) << m_Trace;
    ASSERT_LT(down->frame, kLoad) << "the first fight lasts past the load";
    EXPECT_EQ(FightCountBefore(events, kLoad), 0);
    const TraceEvent* restart = FindTraceEvent(events, "level-restart SampleLevel", kSave);
    ASSERT_NE(restart, nullptr) << m_Trace;
    // The load brings back the fight the save was made in: the guard counted.
    EXPECT_EQ(FightCountBefore(events, restart->frame + 1), 1) << m_Trace;
    const TraceEvent* again = FindTraceEvent(events, "down Guard1", restart->frame);
    ASSERT_NE(again, nullptr) << m_Trace;
    EXPECT_EQ(FightCountBefore(events, again->frame + 1), 0) << m_Trace;
    EXPECT_EQ(FightCountBefore(events, kFrames), 0) << m_Trace;
    ExpectFightCountNeverNegative(events);
    // The doors locked in a fight open again: the count the door triggers read is 0.
    const std::string end = ReadText(Dump("end"));
    EXPECT_NE(end.find("app fight-count=0 "), std::string::npos) << end.substr(0, 200);
    EXPECT_NE(end.find(" counted=0 "), std::string::npos);
    EXPECT_EQ(end.find(" counted=1 "), std::string::npos) << end;

    EXPECT_EQ(UnexplainedDifferences(Dump("saved"), Dump("restored")), "");
}

TEST_F(SampleLevelRestartState, AfterTheHerosDeathInTheGuardsFightTheRestartedFightCountsOnceAndTheServantTalks)
{
    // A hero of 51 life points (the caltrop on the way back to the servant costs 50): the walk-through to the
    // guard room without its caltrop dropped, and no blow struck; the guard kills him and the level restarts.
    // Then the walk-through from the start again, through the won fight to the servant's talk.
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    ASSERT_TRUE(
        game_run_test::ReplaceInFile(data / "Datas/Persos/SampleLevel/tivaud.prs", "[LIFE] 100\n", "[LIFE] 51\n"));
    constexpr int kRestart = 1231, kFrames = 2560;
    std::string first;
    {
        // The walk-through's keys up to the guard's coming, but the caltrop's choice and drop.
        std::istringstream in(game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, 826 - 73 + 1));
        for (std::string line; std::getline(in, line);)
        {
            const int frame = std::stoi(line);
            if (frame != 712 - 73 && frame != 720 - 73 && frame != 752 - 73)
                first += line + "\n";
        }
    }
    const std::string keys =
        first + game_run_test::KeyLinesBefore(
                    game_run_test::ScriptedKeysFrom(SAMPLE_LEVEL_WALK_INPUT, 74, kRestart + 1), kFrames);
    const std::vector<TraceEvent> events = Play(keys, kFrames, {{1, "start"}, {kRestart + 1, "restarted"}}, data);
    fs::remove_all(data);

    const TraceEvent* dead = FindTraceEvent(events, "dead Tivaud");
    ASSERT_NE(dead, nullptr) << m_Trace;
    const TraceEvent* restart = FindTraceEvent(events, "level-restart SampleLevel", dead->frame);
    ASSERT_NE(restart, nullptr) << m_Trace;
    ASSERT_EQ(restart->frame, kRestart) << "the keys after the restart are timed from it";
    EXPECT_EQ(FightCountBefore(events, restart->frame + 1), 0);
    // The fight again: the guard counted once, and out of the count when he falls.
    const TraceEvent* fight = FindTraceEvent(events, "fight Guard1 Tivaud", restart->frame);
    ASSERT_NE(fight, nullptr) << m_Trace;
    EXPECT_EQ(FightCountBefore(events, fight->frame + 1), 1) << m_Trace;
    const TraceEvent* down = FindTraceEvent(events, "down Guard1", fight->frame);
    ASSERT_NE(down, nullptr) << m_Trace;
    EXPECT_EQ(FightCountBefore(events, down->frame + 1), 0) << m_Trace;
    ExpectFightCountNeverNegative(events);
    // The level as it started.
    EXPECT_EQ(UnexplainedDifferences(Dump("start"), Dump("restarted")), "");
    // Nobody fights: the servant talks to the hero.
    EXPECT_NE(FindTraceEvent(events, "talk Servant", down->frame), nullptr) << m_Trace;
}

TEST_F(SampleLevelRestartState, AGuardsLoopingSoundOfHisStateIsHeardAgainAfterAQuickLoad)
{
    // The guard given a sound pack of one loud looping sound bound to his waiting state, where he stays: a quick
    // save, then a quick load. The load stops every sound; the pack's sound once kept its started mark and
    // stayed silent for good, leaving only the level's ambient sound, several times quieter.
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const fs::path persos = data / "Datas/Persos/SampleLevel";
    std::ofstream(persos / "guard.prs", std::ios::app) << "\n[SONGS] Datas\\Persos\\SampleLevel\\guard.snd\n";
    std::ofstream(persos / "guard.snd")
        << "[PACKSOUND] 1\n[RANDOM] 0\n[MATERIAL] 0\n[SOUND] 1\n[ANIMATION] 0\n"
           "[NAME] Datas\\Sounds\\amb_woodcave03.wav\n[FRAME] 0\n[LOOP] 1\n[VOLUME] 2.5\n[TYPE1] 2D\n"
           "[STARTFADE] 100000\n[ENDFADE] 200000\n[RAND] 100\n[EXTERNAL_ACTION] 0\n[PERIODE] 0\n[RAND_PERIODE] 0\n";
    constexpr int kLoad = 60, kFrames = 200;
    const std::vector<TraceEvent> events = Play("30 F5 click\n" + std::to_string(kLoad) + " F9 click\n", kFrames, {},
                                                data, {"-soundcapture", (m_Folder / "sound.wav").string()});
    const std::vector<double> capture = game_run_test::ReadSoundCapture(m_Folder / "sound.wav");
    fs::remove_all(data);
    ASSERT_NE(FindTraceEvent(events, "level-restart SampleLevel"), nullptr) << m_Trace;

    // The loudness of each half second; 44100 frames a second.
    std::vector<double> loudness;
    for (size_t first = 0; first + 22050 <= capture.size(); first += 22050)
    {
        double sum = 0.0;
        for (size_t i = first; i < first + 22050; ++i)
            sum += capture[i] * capture[i];
        loudness.push_back(std::sqrt(sum / 22050.0));
    }
    ASSERT_GE(loudness.size(), 12u);
    // Before the load (frame 60, at 2 s) and in the last two seconds, long after it.
    for (size_t k :
         {size_t(1), size_t(2), loudness.size() - 4, loudness.size() - 3, loudness.size() - 2, loudness.size() - 1})
        EXPECT_GT(loudness[k], 0.5 * loudness[0]) << "half second " << k;
}

TEST_F(SampleLevelRestartState, AnArrowTrapsStreakDrawnJustBeforeAQuickLoadIsGoneAfterIt)
{
    // The hall's camera volume, where the hero stands from the start, made an arrow trap: it shoots half a
    // second after he is in, and its streak shows for 0.8 s. A quick save at once, a quick load while the streak
    // shows. The load puts the trap back to waiting; the streak once stayed hanging in the air.
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(
        data,
        "[TRIGGER] sector_CamHall\n[TYPE] CHANGE_CAMERA\n[NB_PERSO] 1\n[PERSO] Tivaud\n[ACTIF] oui\n[SMOOTHIN] oui\n"
        "[SMOOTHIN_DELAY] 0.5\n[SMOOTHOUT] non\n[SMOOTHOUT_DELAY] 0\n",
        "[TRIGGER] sector_CamHall\n[TYPE] K_TRIGGER_FLECHES\n[ACTIF] oui\n[DUMMY_START] Arrow_Start\n"
        "[DUMMY_END] Arrow_End\n[ACTIF_MORT] non\n[FIRST_TIMING] 0.5\n"));
    constexpr int kShown = 20, kLoad = 25;
    const std::vector<TraceEvent> events = Play("3 F5 click\n" + std::to_string(kLoad) + " F9 click\n", kLoad + 3,
                                                {{kShown, "shown"}, {kLoad + 2, "restored"}}, data);
    fs::remove_all(data);
    ASSERT_NE(FindTraceEvent(events, "level-restart SampleLevel"), nullptr) << m_Trace;
    const std::string shown = ReadText(Dump("shown")), restored = ReadText(Dump("restored"));
    ASSERT_NE(shown.find("trigger sector_CamHall kind=9 enabled=1 code=26 progress=0 state=30 byte=0 streak=1 "),
              std::string::npos)
        << shown;
    EXPECT_NE(restored.find("trigger sector_CamHall kind=9 enabled=1 code=26 progress=0 state=0 byte=0 streak=0 "),
              std::string::npos)
        << restored;
}
TEST_F(SampleLevelRestartState, ATriggerWatchingAnObjectIsRestoredByAQuickLoad)
{
    // The arrow trap made a trigger that activates another one when the crate comes in: it watches an object,
    // not a character. A quick load once ended the program (the restore refused the crate as a character).
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(
        data,
        "[TRIGGER] T_Arrows\n[TYPE] K_TRIGGER_FLECHES\n[ACTIF] oui\n[DUMMY_START] Arrow_Start\n[DUMMY_END] "
        "Arrow_End\n[ACTIF_MORT] non\n[FIRST_TIMING] 0.5\n",
        "[TRIGGER] T_Arrows\n[TYPE] K_TRIGGER_ACTIVATE\n[TRIGGER_TO_ACTIVE] sector_CamNookNorth\n[ACTOR_NAME] Crate1\n"
        "[ACTIVATE] non\n"));
    const std::vector<TraceEvent> events = Play("3 F5 click\n10 F9 click\n", 16, {{14, "restored"}}, data);
    fs::remove_all(data);
    ASSERT_NE(FindTraceEvent(events, "level-restart SampleLevel"), nullptr) << m_Trace;
    EXPECT_NE(ReadText(Dump("restored")).find("Crate1"), std::string::npos) << ReadText(Dump("restored"));
}

TEST_F(SampleLevelRestartState, TheDisplaysShowAskedBeforeAQuickLoadEndsWithIt)
{
    // Page Up (the skill key, the lock pick in hand) asks the display to show; a quick save, then a quick load
    // at once. The restored level starts with the display slid out and nothing asking for it; the request once
    // outlived the load and slid the display in for two seconds with no cause.
    const std::vector<TraceEvent> events =
        Play("20 201 click\n25 F5 click\n31 F9 click\n", 40, {{24, "asked"}, {33, "restored"}, {38, "later"}});
    ASSERT_NE(FindTraceEvent(events, "level-restart SampleLevel"), nullptr) << m_Trace;
    EXPECT_NE(ReadText(Dump("asked")).find(" forced=1"), std::string::npos) << ReadText(Dump("asked"));
    for (const char* name : {"restored", "later"})
    {
        const std::string dump = ReadText(Dump(name));
        const size_t hud = dump.find("interface hud");
        ASSERT_NE(hud, std::string::npos) << dump;
        const std::string line = dump.substr(hud, dump.find('\n', hud) - hud);
        EXPECT_NE(line.find(" forced=0"), std::string::npos) << name << ": " << line;
        EXPECT_NE(line.find(" shown=0"), std::string::npos) << name << ": " << line;
    }
}

TEST_F(SampleLevelRestartState, AfterQuittingToTheMainPageALoadedLevelsCameraStartsInPlace)
{
    // The pause page saves into the first slot with the hero at his start; he runs across the hall, and the pause
    // page's Quit leads to the main page, whose Load game loads the slot. The hall's camera stands in its corner
    // from the first frame that shows it; it once glided there for about a second from where the play before
    // had left the game camera.
    const std::string keys = "100 ESCAPE click\n130 DOWN click\n145 DOWN click\n160 ENTER click\n190 ENTER click\n"
                             "220 DOWN down\n220 RIGHT down\n280 DOWN up\n280 RIGHT up\n300 ESCAPE click\n"
                             "320 UP click\n340 ENTER click\n400 DOWN click\n420 ENTER click\n450 ENTER click\n";
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const std::vector<TraceEvent> events = Play(keys, 520, {}, data, {"-skipdraws"});
    fs::remove_all(data);
    const TraceEvent* loaded = FindTraceEvent(events, "loaded Datas\\Saves\\slot0_", 300);
    ASSERT_NE(loaded, nullptr) << m_Trace;
    int seen = 0;
    for (const game_run_test::TraceCamera& camera : game_run_test::TraceCameras(m_Trace))
        if (camera.frame > loaded->frame && camera.name == "CamHall")
        {
            ++seen;
            EXPECT_NEAR(camera.eye[0], 760.0f, 2.0f) << camera.frame;
            EXPECT_NEAR(camera.eye[1], 40.0f, 2.0f) << camera.frame;
            EXPECT_NEAR(camera.eye[2], 340.0f, 2.0f) << camera.frame;
        }
    EXPECT_GE(seen, 3) << m_Trace;
}

/// A point of the walk-through (frames without its intro) where the pause page saves into the first slot.
struct FRESH_LOAD_POINT
{
    const char* name;
    int pause;  ///< the frame of the Escape that pauses (and takes the snapshot the slot holds)
    bool still; ///< nothing moves after the restore: 30 frames later the level is still as saved
};

/// After the chest (its purse taken, the hero by the trapdoor), in the guard's fight (he fights the hero), in the
/// cellar (the purse carried). After the chest the lid stays open over the purse the hero carries: its pick-up mode
/// once came back to the purse with the restore's next frames, pickable in his inventory.
constexpr FRESH_LOAD_POINT kFreshLoadPoints[] = {
    {"AfterTheChest", 2218 - 73, true}, {"InTheFight", 700, false}, {"InTheCellar", 2406 - 73, true}};

class SampleLevelRestartStateFreshLoad : public SampleLevelRestartState, public ::testing::WithParamInterface<int>
{
};

TEST_P(SampleLevelRestartStateFreshLoad, ARestoreInPlaceMatchesANewProcessLoadingTheSameSlot)
{
    // The walk-through's keys to the point, Escape, the pause page's Save (its third row) into the first slot, the
    // game given back; then the quick load (F9) of the pause's snapshot, the one the slot was written from. Later
    // the pause page's Quit (its last row), and the main page's load of the slot in the same process, which builds
    // the level whole; its dumps of the frames about the load, the one after the load's frame compared.
    const FRESH_LOAD_POINT& point = kFreshLoadPoints[GetParam()];
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    const int p = point.pause, quick = p + 150, quit = quick + 32, frames = quit + 175;
    constexpr int kMenuFirstDump = 140, kMenuLastDump = 170; // after the quit
    std::string keys = game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, p);
    for (const auto& [at, key] : std::vector<std::pair<int, const char*>>{
             {0, "ESCAPE"}, {30, "DOWN"}, {45, "DOWN"}, {60, "ENTER"}, {90, "ENTER"}, {150, "F9"}})
        keys += std::to_string(p + at) + " " + key + " click\n";
    for (const auto& [at, key] : std::vector<std::pair<int, const char*>>{
             {0, "ESCAPE"}, {20, "UP"}, {40, "ENTER"}, {100, "DOWN"}, {120, "ENTER"}, {150, "ENTER"}})
        keys += std::to_string(quit + at) + " " + key + " click\n";
    std::vector<std::pair<int, std::string>> dumps{{p + 1, "saved"}, {quick + 2, "quick"}, {quick + 30, "later"}};
    for (int frame = quit + kMenuFirstDump; frame <= quit + kMenuLastDump; ++frame)
        dumps.emplace_back(frame, "menu" + std::to_string(frame));
    const std::vector<TraceEvent> events = Play(keys, frames, dumps, data, {"-skipdraws"});
    const TraceEvent* saved = FindTraceEvent(events, "saved Datas\\Saves\\slot0_", p);
    ASSERT_NE(saved, nullptr) << m_Trace;
    const TraceEvent* restart = FindTraceEvent(events, "level-restart ", saved->frame);
    ASSERT_NE(restart, nullptr) << m_Trace;
    ASSERT_EQ(restart->frame, quick + 1) << m_Trace;
    EXPECT_EQ(UnexplainedDifferences(Dump("saved"), Dump("quick")), "");
    if (point.still)
    {
        EXPECT_EQ(UnexplainedDifferences(Dump("saved"), Dump("later")), "");
    }
    const TraceEvent* menuLoaded = FindTraceEvent(events, "loaded Datas\\Saves\\slot0_", quit);
    ASSERT_NE(menuLoaded, nullptr) << m_Trace;
    ASSERT_GE(menuLoaded->frame + 1, quit + kMenuFirstDump) << m_Trace;
    ASSERT_LE(menuLoaded->frame + 1, quit + kMenuLastDump) << m_Trace;
    EXPECT_EQ(UnexplainedDifferences(Dump("quick"), Dump("menu" + std::to_string(menuLoaded->frame + 1)),
                                     kRefilledDiffersFromBuilt),
              "");

    // A new process on the same data loads the first slot from the main page ("Load game", the first slot); its
    // dumps of the frames about the load, the one after the load's frame compared.
    std::ofstream(m_Folder / "load.input") << "30 DOWN click\n38 ENTER click\n50 ENTER click\n";
    game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, 80);
    for (std::string& argument : command.arguments)
        if (argument == "-game")
            argument = "-menu";
    command.arguments.insert(command.arguments.end(),
                             {"-nologos", "-skipdraws", "-input", (m_Folder / "load.input").string()});
    constexpr int kFirstDump = 50, kLastDump = 70;
    for (int frame = kFirstDump; frame <= kLastDump; ++frame)
        command.arguments.insert(command.arguments.end(),
                                 {"-dump", std::to_string(frame), Dump("fresh" + std::to_string(frame)).string()});
    const game_run_test::GameRun run = game_run_test::RunGame(command);
    const std::string trace = ReadText(m_Folder / "trace.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output << ReadText(m_Folder / "game.log");
    const std::vector<TraceEvent> fresh = game_run_test::TraceEvents(trace);
    const TraceEvent* loaded = FindTraceEvent(fresh, "loaded Datas\\Saves\\slot0_");
    ASSERT_NE(loaded, nullptr) << trace;
    EXPECT_EQ(FindTraceEvent(fresh, "load-failed"), nullptr) << trace;
    ASSERT_GE(loaded->frame + 1, kFirstDump) << trace;
    ASSERT_LE(loaded->frame + 1, kLastDump) << trace;
    EXPECT_EQ(UnexplainedDifferences(Dump("quick"), Dump("fresh" + std::to_string(loaded->frame + 1)),
                                     kRefilledDiffersFromBuilt),
              "");
    fs::remove_all(data);
}

/// The test names of the points, in kFreshLoadPoints' order.
std::string FreshLoadPointName(const ::testing::TestParamInfo<int>& info)
{
    return kFreshLoadPoints[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(EachPoint, SampleLevelRestartStateFreshLoad,
                         ::testing::Range(0, int(std::size(kFreshLoadPoints))), FreshLoadPointName);

/// A point past the cellar's low passage where a quick load restores the quick save made before it, in frames of
/// the walk-through without its intro.
struct PASSAGE_LOAD_POINT
{
    const char* name;
    int load; ///< the frame of the quick load (F9)
};

/// The walk-through (without its intro) crouches under the beam from 2423 to 2518 and runs over the tile from
/// 2523; the quick save is made at 2350, the hero standing in the stair room.
constexpr int kPassageSave = 2350;
constexpr PASSAGE_LOAD_POINT kPassageLoadPoints[] = {
    {"UnderTheBeam", 2480}, {"PastTheBeam", 2525}, {"PastTheTile", 2575}};

class SampleLevelRestartStatePassage : public SampleLevelRestartState, public ::testing::WithParamInterface<int>
{
};

TEST_P(SampleLevelRestartStatePassage, TheCrouchWalkGoesUnderTheBeamAgainAfterAQuickLoad)
{
    // The walk-through's keys to the load (the keys held then let go first), a quick save before the passage
    // and the quick load; then its keys from the save's moment again: the crouch under the beam, the run over
    // the tile and the crypt's far door ending the game.
    const PASSAGE_LOAD_POINT& point = kPassageLoadPoints[GetParam()];
    constexpr int kIntro = 73;
    const int again = point.load + 10, end = again + 2764 - kIntro - kPassageSave, frames = end + 10;
    const std::string keys =
        game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, point.load - 2) +
        std::to_string(kPassageSave) + " F5 click\n" + std::to_string(point.load - 2) + " UP up\n" +
        std::to_string(point.load - 2) + " 29 up\n" + std::to_string(point.load) + " F9 click\n" +
        game_run_test::KeyLinesBefore(
            game_run_test::ScriptedKeysFrom(SAMPLE_LEVEL_WALK_INPUT, kPassageSave + kIntro, again), end);
    const std::vector<TraceEvent> events = Play(
        keys, frames, {{kPassageSave + 1, "saved"}, {point.load + 2, "restored"}}, SAMPLE_LEVEL_DATA, {"-skipdraws"});

    // The load: the first sinking of the tile comes after it but for the load past the tile.
    const TraceEvent* restart = FindTraceEvent(events, "level-restart SampleCellar", kPassageSave + 1);
    ASSERT_NE(restart, nullptr) << m_Trace;
    ASSERT_EQ(restart->frame, point.load + 1) << m_Trace;
    EXPECT_EQ(UnexplainedDifferences(Dump("saved"), Dump("restored")), "");
    const std::string restored = ReadText(Dump("restored"));
    EXPECT_NE(restored.find("trigger T_LowPassage "), std::string::npos) << restored;
    EXPECT_NE(restored.find(" blocking=1"), std::string::npos) << restored;

    // Crouched under the beam and beyond it after the load (the beam's far side is at x 640).
    bool through = false;
    for (const game_run_test::TraceHero& hero : game_run_test::TraceHeroLines(m_Trace))
        if (hero.frame > restart->frame && hero.x > 660.0f && hero.x < 900.0f)
            through = through || hero.state == "state=STA_CROUNCH_WALKING";
    EXPECT_TRUE(through) << "the hero did not go under the beam again after the load\n" << m_Trace;
    EXPECT_NE(FindTraceEvent(events, "object Tile state=STA_POST_ANIMATION", restart->frame), nullptr) << m_Trace;
    EXPECT_NE(FindTraceEvent(events, "script ENDGAME Tivaud", restart->frame), nullptr) << m_Trace;
}

/// The test names of the points, in kPassageLoadPoints' order.
std::string PassageLoadPointName(const ::testing::TestParamInfo<int>& info)
{
    return kPassageLoadPoints[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(EachPoint, SampleLevelRestartStatePassage,
                         ::testing::Range(0, int(std::size(kPassageLoadPoints))), PassageLoadPointName);
} // namespace
