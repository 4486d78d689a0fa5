// The inventory's actions and the doors' events as a player meets them: scripted runs of KestraneStatic
// (headless, fixed frame time) on a copy of the sample level that has what the sample lacks. The servant stands by
// the hall's pile of caltrops and takes one object; the hero carries that gift, a loaf (an object nobody takes) and
// a lantern, and the level holds a key (object tool 9) that the hall door's script gives him once he has waited at
// the door a while; the door's script answers its opened and closed events. In one run the hall door's trigger asks
// for the key: the hero gives the gift, tries the key's place before he holds the key (nothing happens), uses the
// key once he holds it, which opens the door, walks on after each action and takes his lantern out; in a second the
// walk-through's lock picking opens the door, which closes once the hero has gone on into the guard room.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"
#include "samplelevel/ScenarioTestWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;
using game_run_test::TraceHero;

using namespace scenario_test;

Script ThrowEvent(int32_t id, const char* script, const char* target, std::vector<int32_t> links)
{
    return Action(id, 0x1000E, Block(257).Text(1, script).Text(129, target), std::move(links));
}
Script ArmScript(int32_t id, const char* script, std::vector<int32_t> links)
{
    return Action(id, 0x10011, Block(130).Text(1, script).Flag(129, 1), std::move(links));
}

/// The scenario of the copy: the sample level alone, whose chapter gives the hall door its scripts. Its start
/// arms "Opened" (the door's opened event, 0x20011: the flag GuardDown set, traced as CHANGEFLAGVALUE) and
/// "Closed" (its closed event, 0x20012: the arrow trap switched off, traced as TRIGGERSTATE), then waits 11 s and
/// gives the hero the level's key (object tool 9, traced as ADDREMOBJINVENT).
std::string DoorScenario()
{
    ScenarioWriter w;
    BeginSampleLevelChapter(w);
    Item(w, "HallDoor",
         {Init(10, 20), ThrowEvent(20, "Idle", "HallDoor", {25}), ArmScript(25, "Opened", {26}),
          ArmScript(26, "Closed", {}), Named(30, "Idle", 0x20000, {35}),
          Action(35, 0x10012, Block(8).Int(4, 11000), {36}),
          Action(36, 0x1001F, Block(44).Text(1, "Tivaud").Int(36, 9).Int(40, 1), {}),
          Named(40, "Opened", 0x20011, {50}), Action(50, 0x10010, Block(40).Text(1, "GuardDown").Int(36, 1), {}),
          Named(60, "Closed", 0x20012, {70}), Action(70, 0x1000D, Block(130).Text(1, "T_Arrows").Flag(129, 0), {})});
    w.End(); // CHAP
    w.End(); // DECO
    w.Int(1);
    w.Int(1).Int(0).Str("GuardDown");
    w.End(); // SCNF
    w.End(); // KSTS
    return w.Bytes();
}

bool Replace(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = ReadText(file);
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return true;
}

/// An object file of the copy's own (the purse's shape).
void WriteObject(const fs::path& data, const std::string& name)
{
    std::ofstream(data / "Datas/Objects/SampleLevel" / (name + ".obj"), std::ios::binary | std::ios::trunc)
        << "[NAME] " << name << "\n[GEOM] Datas\\Objects\\SampleLevel\\purse.qs3\n[RECEIVE_OCTREE] oui\n";
}

constexpr const char* kHallDoorTrigger = "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_POUSSER_CROCHETER_PORTE\n"
                                         "[OBJECT] HallDoor\n[STAYING_OPEN] oui\n";

/// The copy: the scenario above; the servant by the pile of caltrops (which takes his place), taking object tool
/// 8; the hero carrying the gift (8), a loaf (12) and a lantern (47); the key (9) hidden in the level; the hall
/// door's trigger as the test asks ("" keeps the lock, which then no longer stays open).
std::string MakeData(const fs::path& data, const std::string& doorTrigger)
{
    if (std::string copied = game_run_test::CopyData(SAMPLE_LEVEL_DATA, data); !copied.empty())
        return copied;
    std::ofstream(data / "Datas/Scenario/scenario.scn", std::ios::binary | std::ios::trunc) << DoorScenario();
    const fs::path level = data / "Datas/Levels/SampleLevel/samplelevel.lvl";
    const fs::path servant = data / "Datas/Persos/SampleLevel/servant.prs";
    const fs::path hero = data / "Datas/Persos/SampleLevel/tivaud.prs";
    for (const char* name : {"Gift", "Loaf", "Lantern", "Key"})
        WriteObject(data, name);
    std::string carried;
    for (const auto& [name, kind, code] :
         {std::tuple{"Gift", "OBJECT_TOOLS", 8}, std::tuple{"Loaf", "OBJECT_TOOLS", 12},
          std::tuple{"Lantern", "STEAL_TOOLS", 47}})
        carried += std::string("[OBJECT] Datas\\Objects\\SampleLevel\\") + name + ".obj\n[OBJECT_TYPE] " + kind +
                   "\n[OBJECT_IDENTIFIER] " + std::to_string(code) + "\n[HIGH_LIGHTED] Non\n";
    const std::string lockPick = "[OBJECT_IDENTIFIER] 43\n[HIGH_LIGHTED] Non\n";
    const bool made =
        Replace(servant, "[CAN_RECEIVE] 0\n", "[CAN_RECEIVE] 1\n[RECEIVING_OBJECT] 8\n") &&
        Replace(hero, "[NB_OBJECTS] 1\n", "[NB_OBJECTS] 4\n") && Replace(hero, lockPick, lockPick + carried) &&
        Replace(level, "[NB_OBJECT] 12\n", "[NB_OBJECT] 13\n") &&
        Replace(level, "[NB_CAMERA]",
                "[OBJECT] Datas\\Objects\\SampleLevel\\Key.obj\n[VISIBLE] Non\n[ON_LIGHT] Oui\n[COLLISIONABLE] non\n"
                "[SECTORISABLE] oui\n[HIGH_LIGHTED] Non\n[ACTION] NO_ACTION\n[OBJECT_TYPE] OBJECT_TOOLS\n"
                "[OBJECT_IDENTIFIER] 9\n[STACK_ADD] -1\n[COLLIDE] non\n[NB_CAMERA]") &&
        Replace(level, "[DUMMY] Start_Servant\n[TYPE] PERSO_POSITION_INIT\n[PERSO] Servant\n",
                "[DUMMY] Pos_Caltrops\n[TYPE] PERSO_POSITION_INIT\n[PERSO] Servant\n@") &&
        Replace(level, "[DUMMY] Pos_Caltrops\n[TYPE] OBJECT_POSITION_INIT\n[OBJECT] Caltrops\n",
                "[DUMMY] Start_Servant\n[TYPE] OBJECT_POSITION_INIT\n[OBJECT] Caltrops\n") &&
        Replace(level, "@", "") &&
        Replace(level, kHallDoorTrigger,
                doorTrigger.empty()
                    ? std::string(kHallDoorTrigger).replace(std::string(kHallDoorTrigger).find("oui"), 3, "non")
                    : doorTrigger);
    return made ? "" : "the sample's files are not as the test expects";
}

class SampleLevelInventory : public game_run_test::PicturedRunTest
{
protected:
    /// Plays the copy headless with the keys for frames frames (no movie, 33 ms a frame); the trace's events.
    std::vector<TraceEvent> Play(const fs::path& data, const std::string& keys, int frames,
                                 const std::vector<std::string>& extra = {})
    {
        std::ofstream(m_Folder / "keys.input") << keys;
        game_run_test::GameCommand command;
        command.folder = m_Folder;
        command.arguments = game_run_test::HeadlessPlayArguments(data, m_Folder, frames);
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (m_Folder / "keys.input").string()});
        command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        m_Trace = ReadText(m_Folder / "trace.txt");
        EXPECT_EQ(run.exitCode, 0) << run.output << game_run_test::TextTail(ReadText(m_Folder / "game.log"), 3000);
        m_Heroes = game_run_test::TraceHeroLines(m_Trace);
        return game_run_test::TraceEvents(m_Trace);
    }

    /// The hero's last traced line at or before frame (null when none).
    const TraceHero* HeroAt(int frame) const
    {
        const TraceHero* found = nullptr;
        for (const TraceHero& hero : m_Heroes)
            if (hero.frame <= frame)
                found = &hero;
        return found;
    }

    /// The first frame from first on at which the hero is traced in state (-1 when never).
    int FirstInState(const std::string& state, int first = 0) const
    {
        for (const TraceHero& hero : m_Heroes)
            if (hero.frame >= first && hero.state == "state=" + state)
                return hero.frame;
        return -1;
    }

    /// How far the hero went between two frames, in the ground plane.
    double Moved(int from, int to) const
    {
        const TraceHero* a = HeroAt(from);
        const TraceHero* b = HeroAt(to);
        return a == nullptr || b == nullptr ? -1.0 : std::hypot(double(b->x - a->x), double(b->y - a->y));
    }

    /// The line of the perso named in a dump written by -dump ("" when the dump has none).
    static std::string PersoLine(const fs::path& dump, const std::string& name)
    {
        const std::string text = ReadText(dump);
        const size_t at = text.find("perso " + name + " ");
        return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
    }

    std::string m_Trace;
    std::vector<TraceHero> m_Heroes;
};

} // namespace

// The give, the key and the lantern in one run. By the servant the hero opens the inventory (Tab), moves to the
// gift's place (8) and gives it: he plays STA_GIVE, and the arrows move him again afterwards. At the hall door,
// whose trigger asks for the key (9) the hero does not hold yet: the loaf (12) becomes his current object (nobody
// takes it), and the action key on the key's empty place does nothing (no use state, the door stays shut, the loaf
// still in his hand). Once the
// door's script has given him the key, the action key on its place uses it: STA_USE, the door opens, its script
// answers the opened event, and the arrows move him again. Last he chooses the lantern (Page Down twice) and takes
// it out.
TEST_F(SampleLevelInventory, TheGiftAndTheKeyGiveTheControlsBackAndAKeyNotHeldDoesNothing)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(MakeData(data, "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_USE_OBJECT_ON\n[OBJECT_ACTION] HallDoor\n"
                             "[ACTION] OUVRIR_PORTE\n[IDENTIFIER] 9\n[REMOVE_FROM_INVENTAIRE] oui\n"
                             "[REPLACE_OBJECT] non\n"),
              "");
    const std::string keys = // to the servant, the gift given
        "10 DOWN down\n10 RIGHT down\n30 RIGHT up\n64 DOWN up\n75 15 click\n85 RIGHT click\n90 RIGHT click\n"
        "95 DOWN click\n100 RIGHT click\n105 RIGHT click\n115 SPACE click\n"
        // to the door
        "172 RIGHT down\n180 UP down\n196 UP up\n198 RIGHT up\n"
        // the loaf, then the key's empty place; the inventory closed while the door's script gives the key
        "235 15 click\n245 DOWN click\n250 DOWN click\n260 SPACE click\n270 LEFT click\n275 LEFT click\n"
        "280 LEFT click\n290 SPACE click\n300 15 click\n"
        // the key, once given
        "350 15 click\n360 DOWN click\n365 DOWN click\n370 LEFT click\n375 LEFT click\n380 LEFT click\n"
        "390 SPACE click\n"
        // on, then the lantern
        "450 LEFT down\n460 LEFT up\n490 209 click\n500 209 click\n";
    const fs::path emptyPlaceUsed = m_Folder / "d296.txt";
    const std::vector<TraceEvent> events = Play(data, keys, 600, {"-dump", "296", emptyPlaceUsed.string()});

    // The give: STA_GIVE after the action key, then the arrows move him on to the door.
    const int give = FirstInState("STA_GIVE", 115);
    ASSERT_GT(give, 0) << m_Trace;
    EXPECT_LT(give, 160);
    EXPECT_GT(Moved(165, 210), 100.0) << "the arrows move nothing after the give\n" << m_Trace;

    // The key's place before he holds the key: nothing (no use, the door shut, no opened event).
    const int early = FirstInState("STA_USE", 200);
    EXPECT_TRUE(early < 0 || early >= 330) << "a key place the hero does not hold was used at " << early;
    const std::string heroAfterEmptyPlace = PersoLine(emptyPlaceUsed, "Tivaud");
    EXPECT_NE(heroAfterEmptyPlace.find(" object=Loaf "), std::string::npos)
        << "the key's empty place took the loaf out of his hand\n"
        << heroAfterEmptyPlace;
    const TraceEvent* open = FindTraceEvent(events, "object HallDoor state=OUVERT");
    EXPECT_TRUE(open == nullptr || open->frame >= 330) << "the door opened without its key at " << open->frame;
    const TraceEvent* given = FindTraceEvent(events, "script ADDREMOBJINVENT HallDoor");
    ASSERT_NE(given, nullptr) << "the door's script gave no key\n" << m_Trace;
    EXPECT_GT(given->frame, 300);
    EXPECT_EQ(FirstInState("STA_USE"), FirstInState("STA_USE", given->frame))
        << "a key place the hero does not hold was used\n"
        << m_Trace;
    const TraceEvent* opened = FindTraceEvent(events, "script CHANGEFLAGVALUE HallDoor");
    ASSERT_NE(opened, nullptr) << "the door's script never got its opened event\n" << m_Trace;
    EXPECT_GT(opened->frame, given->frame) << "the door opened without its key\n" << m_Trace;
    EXPECT_EQ(FindTraceEvent(events, "object HallDoor state=OUVERT"),
              FindTraceEvent(events, "object HallDoor state=OUVERT", given->frame))
        << m_Trace;

    // The key once held: STA_USE, the door open, its opened event; then the arrows move him again.
    const int use = FirstInState("STA_USE", 390);
    ASSERT_GT(use, 0) << m_Trace;
    EXPECT_LT(use, 420);
    EXPECT_NE(FindTraceEvent(events, "object HallDoor state=OUVERT", use), nullptr) << m_Trace;
    EXPECT_LT(opened->frame, 450);
    EXPECT_GT(Moved(445, 480), 30.0) << "the arrows move nothing after the key's use\n" << m_Trace;

    // The lantern chosen and taken out.
    const int lantern = FirstInState("STA_TAKE_LANTERN", 500);
    ASSERT_GT(lantern, 0) << m_Trace;
    EXPECT_GT(FirstInState("STA_WAIT_LANTERNE", lantern), lantern) << m_Trace;
}

// Money offered with an empty purse, as a player without a coin meets a servant who asks 30: by the servant the hero
// opens the inventory (Tab), moves to the money's place (2) and uses it. The servant refuses (its refused event set,
// which its script would answer) and the hero plays the give, then walks on; the money's place once did nothing at
// all while the purse was empty.
TEST_F(SampleLevelInventory, MoneyOfferedWithAnEmptyPurseIsRefused)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(MakeData(data, ""), "");
    ASSERT_TRUE(Replace(data / "Datas/Persos/SampleLevel/servant.prs", "[RECEIVING_OBJECT] 8\n",
                        "[RECEIVING_OBJECT] 8\n[CAN_RECEIVE_GOLD] 30\n"));
    const std::string keys = "10 DOWN down\n10 RIGHT down\n30 RIGHT up\n64 DOWN up\n75 15 click\n85 DOWN click\n"
                             "90 LEFT click\n95 LEFT click\n100 LEFT click\n110 SPACE click\n"
                             "165 LEFT down\n180 LEFT up\n";
    const fs::path before = m_Folder / "before.txt", after = m_Folder / "after.txt";
    (void)Play(data, keys, 200, {"-dump", "105", before.string(), "-dump", "160", after.string()});
    const std::string servantBefore = PersoLine(before, "Servant");
    ASSERT_NE(servantBefore.find(" @35=0"), std::string::npos) << servantBefore;
    const std::string servant = PersoLine(after, "Servant");
    EXPECT_NE(servant.find(" @35=1"), std::string::npos) << "the servant was offered nothing\n" << servant;
    EXPECT_NE(servant.find(" @34=0"), std::string::npos) << "the servant took money from an empty purse\n" << servant;
    const int give = FirstInState("STA_GIVE", 110);
    ASSERT_GT(give, 0) << m_Trace;
    EXPECT_LT(give, 140);
    EXPECT_GT(Moved(165, 200), 30.0) << "the arrows move nothing after the refusal\n" << m_Trace;
}

// The lock picked as in the walk-through, the hall door, which no longer stays open, opens while the hero passes
// and closes once he has gone on into the guard room: its script answers the opened event, then the closed one.
TEST_F(SampleLevelInventory, ADoorsScriptGetsItsOpenedAndClosedEvents)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(MakeData(data, ""), "");
    // The caltrops lie where the servant stood: the walk-through's pick-up by the pile takes nothing.
    const std::string keys = game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, 545);
    const std::vector<TraceEvent> events = Play(data, keys, 620);
    const TraceEvent* opened = FindTraceEvent(events, "script CHANGEFLAGVALUE HallDoor");
    ASSERT_NE(opened, nullptr) << "the door's script never got its opened event\n" << m_Trace;
    const TraceEvent* closed = FindTraceEvent(events, "script TRIGGERSTATE HallDoor");
    ASSERT_NE(closed, nullptr) << "the door's script never got its closed event\n" << m_Trace;
    EXPECT_GT(closed->frame, opened->frame);
    EXPECT_NE(FindTraceEvent(events, "object HallDoor state=FERME", closed->frame - 1), nullptr) << m_Trace;
}

// The lantern lights the hero (the lit figure, whose meshes his own light lights): in the hall, once he has taken his
// lantern out (Page Down: the lantern chosen and taken out), his own light takes the lantern's warm colour and hangs by
// the lantern in his hand. A picture of him standing with it, against one of him standing at the same spot without it:
// his blue clothes turn to the green-grey of blue lit by yellow light, and the whole figure warms (more red than blue
// on his back).
TEST_F(SampleLevelInventory, TheLitLanternWarmsTheHerosColours)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(MakeData(data, ""), "");
    // The lit hero, stripped from his model by the build, in the place of the level's unlit figure.
    const fs::path heroes = data / "Datas" / "Persos" / "SampleLevel";
    std::error_code error;
    fs::copy_file(heroes / "tivaud_lit.qs3", heroes / "tivaud.qs3", fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    const std::string walk = "10 DOWN down\n10 RIGHT down\n30 RIGHT up\n64 DOWN up\n";
    (void)Play(data, walk, 200, ShotSwitch(190, "without"));
    (void)Play(data, walk + "90 209 click\n100 209 click\n", 200, ShotSwitch(190, "with"));
    const int taken = FirstInState("STA_TAKE_LANTERN", 90);
    ASSERT_GT(taken, 0) << m_Trace;
    ASSERT_GT(FirstInState("STA_WAIT_LANTERNE", taken), taken) << m_Trace;
    const png_test::Picture without = Shot("without"), with = Shot("with");
    ASSERT_FALSE(without.Empty());
    ASSERT_FALSE(with.Empty());
    const int w = without.width, h = without.height;
    const int blueWithout = without.Count(w / 3, 0, w * 2 / 3, h / 2, game_run_test::IsHeroBlueCloth);
    const int blueWith = with.Count(w / 3, 0, w * 2 / 3, h / 2, game_run_test::IsHeroBlueCloth);
    double sum[2][3] = {};
    const png_test::Picture* pictures[2] = {&without, &with};
    for (int k = 0; k < 2; ++k)
        for (int y = h / 5; y < h * 2 / 5; ++y)
            for (int x = w * 2 / 5; x < w * 3 / 5; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[k][c] += pictures[k]->At(x, y)[c];
    // His clothes: blue without the lantern, no longer this blue in its light.
    EXPECT_GT(blueWithout, 3000);
    EXPECT_LT(blueWith, blueWithout / 4) << "the lantern's light does not reach the hero's clothes";
    // His back: the lantern's yellow adds red and green rather than blue.
    const double blueToRed[2] = {sum[0][2] / std::max(sum[0][0], 1.0), sum[1][2] / std::max(sum[1][0], 1.0)};
    EXPECT_LT(blueToRed[1], blueToRed[0] * 0.8) << blueToRed[0] << " without the lantern, " << blueToRed[1] << " with";
}

namespace
{
/// The scenario of the habit's copy: the sample level alone, whose chapter gives the hero the level's hidden habit
/// (object tool 34) as it starts.
std::string HabitScenario()
{
    ScenarioWriter w;
    BeginSampleLevelChapter(w);
    Item(w, "Tivaud", {Init(10, 20), Action(20, 0x1001F, Block(44).Text(1, "Tivaud").Int(36, 34).Int(40, 1), {})});
    return EndSampleLevelChapter(w);
}

/// How many pixels of two pictures of one frame differ (by more than 24 in the sum of their channels) inside an
/// area of the screen.
size_t InventoryChangedPixels(const png_test::Picture& a, const png_test::Picture& b, const game_run_test::Area& area)
{
    const std::vector<const uint8_t*> p = game_run_test::Pixels(a, area), q = game_run_test::Pixels(b, area);
    size_t changed = 0;
    for (size_t i = 0; i < p.size() && i < q.size(); ++i)
        changed += std::abs(p[i][0] - q[i][0]) + std::abs(p[i][1] - q[i][1]) + std::abs(p[i][2] - q[i][2]) > 24;
    return changed;
}
} // namespace

// The habit put on from the inventory once its zoomed model and its description have come up: the screen closes
// and takes them with it. The picture a while after the use and the one after the inventory has been opened and
// closed again (which clears whatever the screen left) are the same where the description and the zoomed model
// stood; while the screen was open they showed there.
TEST_F(SampleLevelInventory, AnItemUsedAfterItsDescriptionCameUpLeavesNothingOnTheLevel)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    std::ofstream(data / "Datas/Scenario/scenario.scn", std::ios::binary | std::ios::trunc) << HabitScenario();
    // Tab opens the inventory on its first place; five places down and one right is the habit's; the action key
    // once its description shows; later Tab twice.
    const std::string keys = "30 15 click\n40 DOWN click\n44 DOWN click\n48 DOWN click\n52 DOWN click\n"
                             "56 DOWN click\n60 RIGHT click\n110 SPACE click\n170 15 click\n190 15 click\n";
    const std::vector<TraceEvent> events =
        Play(data, keys, 231,
             game_run_test::Join({ShotSwitch(105, "open"), ShotSwitch(150, "used"), ShotSwitch(230, "after")}));
    ASSERT_NE(FindTraceEvent(events, "script ADDREMOBJINVENT Tivaud"), nullptr) << m_Trace;
    const png_test::Picture open = Shot("open"), used = Shot("used"), after = Shot("after");
    ASSERT_FALSE(open.Empty());
    ASSERT_FALSE(used.Empty());
    ASSERT_FALSE(after.Empty());
    // The description's three lines, from the screen's point (-0.3, -0.5) down, and the zoomed model at the
    // screen's lower left; the hero stands in the middle of the view, clear of both.
    const game_run_test::Area description{-0.32, 0.55, -0.68, -0.4}, model{-0.8, -0.45, -0.72, -0.3};
    EXPECT_GT(InventoryChangedPixels(open, after, description), 500u) << "no description while the screen was open";
    EXPECT_GT(InventoryChangedPixels(open, after, model), 500u) << "no zoomed model while the screen was open";
    EXPECT_LT(InventoryChangedPixels(used, after, description), 50u) << "the description stayed on the level";
    EXPECT_LT(InventoryChangedPixels(used, after, model), 50u) << "the item's model stayed on the level";
}

// A door locked by the door key, as the guide sets it up: the hall door's trigger takes the key of code 4
// ("[KEY_IDENTIFIER] 4"), which the hero carries from the start (a group of code 4 in his file). At the door, as
// the walk-through brings him there, Tab opens the inventory, down and left lead to the key's place, and the action
// key uses it: the door opens without its lock being picked. While the cursor rests on the key, the inventory
// shows its model and its description.
TEST_F(SampleLevelInventory, TheDoorKeyOpensTheDoorWhoseTriggerTakesIt)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    WriteObject(data, "DoorKey");
    const std::string lockPick = "[OBJECT_IDENTIFIER] 43\n[HIGH_LIGHTED] Non\n";
    const fs::path hero = data / "Datas/Persos/SampleLevel/tivaud.prs";
    ASSERT_TRUE(Replace(hero, "[NB_OBJECTS] 1\n", "[NB_OBJECTS] 2\n"));
    ASSERT_TRUE(Replace(hero, lockPick,
                        lockPick + "[OBJECT] Datas\\Objects\\SampleLevel\\DoorKey.obj\n[OBJECT_TYPE] OBJECT_TOOLS\n"
                                   "[OBJECT_IDENTIFIER] 4\n[HIGH_LIGHTED] Non\n"));
    ASSERT_TRUE(Replace(data / "Datas/Levels/SampleLevel/samplelevel.lvl", std::string(kHallDoorTrigger),
                        std::string(kHallDoorTrigger) + "[KEY_IDENTIFIER] 4\n"));
    const std::string keys = game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, 300 - 73) +
                             "200 15 click\n210 DOWN click\n215 LEFT click\n250 SPACE click\n";
    const std::vector<TraceEvent> events =
        Play(data, keys, 320, game_run_test::Join({ShotSwitch(205, "opened"), ShotSwitch(245, "key")}));
    // The inventory shows the key: its zoomed model (a thin one) and its description once the cursor has rested
    // on it.
    const png_test::Picture opened = Shot("opened"), key = Shot("key");
    ASSERT_FALSE(opened.Empty());
    ASSERT_FALSE(key.Empty());
    EXPECT_GT(InventoryChangedPixels(opened, key, {-0.32, 0.55, -0.68, -0.4}), 500u) << "no description of the key";
    EXPECT_GT(InventoryChangedPixels(opened, key, {-0.8, -0.45, -0.72, -0.3}), 100u) << "no model of the key";
    const TraceEvent* open = FindTraceEvent(events, "object HallDoor state=OUVERT");
    ASSERT_NE(open, nullptr) << "the key did not open the door\n" << m_Trace;
    EXPECT_GT(open->frame, 250) << m_Trace;
    EXPECT_EQ(FindTraceEvent(events, "lock-picked"), nullptr) << m_Trace;
}

// The same door and key, the key used first where the hero starts, outside every door's trigger: the inventory
// stays open, the hero plays no use and the door stays shut; Tab closes it, and the walk-through's keys (a hundred
// frames later than in the run above) take him to the door, where the key, still his, opens it.
TEST_F(SampleLevelInventory, TheDoorKeyUsedOutsideTheDoorsTriggerOpensNothingAndStaysHis)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, data), "");
    WriteObject(data, "DoorKey");
    const std::string lockPick = "[OBJECT_IDENTIFIER] 43\n[HIGH_LIGHTED] Non\n";
    const fs::path hero = data / "Datas/Persos/SampleLevel/tivaud.prs";
    ASSERT_TRUE(Replace(hero, "[NB_OBJECTS] 1\n", "[NB_OBJECTS] 2\n"));
    ASSERT_TRUE(Replace(hero, lockPick,
                        lockPick + "[OBJECT] Datas\\Objects\\SampleLevel\\DoorKey.obj\n[OBJECT_TYPE] OBJECT_TOOLS\n"
                                   "[OBJECT_IDENTIFIER] 4\n[HIGH_LIGHTED] Non\n"));
    ASSERT_TRUE(Replace(data / "Datas/Levels/SampleLevel/samplelevel.lvl", std::string(kHallDoorTrigger),
                        std::string(kHallDoorTrigger) + "[KEY_IDENTIFIER] 4\n"));
    constexpr int kLater = 100;
    const std::string keys =
        "20 15 click\n30 DOWN click\n35 LEFT click\n70 SPACE click\n85 15 click\n" +
        game_run_test::KeyLinesBefore(
            game_run_test::ScriptedKeysFrom(
                SAMPLE_LEVEL_WALK_INPUT, game_run_test::ScriptedIntroFrames(SAMPLE_LEVEL_WALK_INPUT) + 1, 1 + kLater),
            300 + kLater - 73) +
        "300 15 click\n310 DOWN click\n315 LEFT click\n350 SPACE click\n";
    const std::vector<TraceEvent> events = Play(data, keys, 420);
    const TraceEvent* open = FindTraceEvent(events, "object HallDoor state=OUVERT");
    ASSERT_NE(open, nullptr) << "the key, used at the door after its use outside, did not open it\n" << m_Trace;
    EXPECT_GT(open->frame, 350) << "the key opened the door from outside its trigger\n" << m_Trace;
    const int use = FirstInState("STA_USE");
    EXPECT_TRUE(use < 0 || use > 350) << "the hero used the key outside the door's trigger at " << use;
    EXPECT_GT(Moved(90, 200), 100.0) << "the walk-through's keys did not move the hero after the inventory closed\n"
                                     << m_Trace;
    EXPECT_EQ(FindTraceEvent(events, "lock-picked"), nullptr) << m_Trace;
}
