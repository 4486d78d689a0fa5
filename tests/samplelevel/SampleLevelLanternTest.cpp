// The lantern's light as a player meets it: scripted runs of KestraneStatic (headless, fixed frame time) on a copy
// of the sample level whose hero carries a lantern (a steal tool after his lock pick) and takes it out (Page Down
// twice: the item bar shown, then the lantern chosen; he takes it from his belt and it burns).
//
// - In a dark room (the hall made dark by a negative ambient zone of mode 0, the level built again), the lit hero
//   and the floor about him: brighter with the lantern burning than without it, pixel by pixel.
// - A light-out trigger (K_TRIGGER_SWITCH_OFF_LIGHT without torches, in place of the hall door's) puts out the
//   lantern the hero carries into it: its light-out sound (a tone of its own here) plays, the trigger's lantern
//   is done and the hero's light is out.
// - The lantern mode: the inventory stays shut while he takes the lantern; the arrows only walk him; a jump lands
//   in the lantern's walk; Tab opens the inventory from the lantern's stand; putting it away puts its light out.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::FindTraceEvent;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

/// Page Down twice: the item bar shown, then the lantern chosen, which the hero takes out.
std::string LanternKeys(int first)
{
    return std::to_string(first) + " 209 click\n" + std::to_string(first + 15) + " 209 click\n";
}

class SampleLevelLantern : public game_run_test::PicturedRunTest
{
protected:
    /// The copy of the sample's data: the hero carrying a lantern after his lock pick; "" when made, else why not.
    std::string MakeData(const fs::path& data)
    {
        if (std::string copied = game_run_test::CopyData(SAMPLE_LEVEL_DATA, data); !copied.empty())
            return copied;
        std::ofstream(data / "Datas/Objects/SampleLevel/lantern.obj", std::ios::binary)
            << "[NAME] Lantern\n[GEOM] Datas\\Objects\\SampleLevel\\purse.qs3\n[RECEIVE_OCTREE] oui\n";
        const std::string lockPick = "[OBJECT] Datas\\Objects\\SampleLevel\\lockpick.obj\n[OBJECT_TYPE] STEAL_TOOLS\n"
                                     "[OBJECT_IDENTIFIER] 43\n[HIGH_LIGHTED] Non\n";
        if (!game_run_test::ReplaceInFile(data / "Datas/Persos/SampleLevel/tivaud.prs", "[NB_OBJECTS] 1\n" + lockPick,
                                          "[NB_OBJECTS] 2\n" + lockPick +
                                              "[OBJECT] Datas\\Objects\\SampleLevel\\lantern.obj\n[OBJECT_TYPE] "
                                              "STEAL_TOOLS\n[OBJECT_IDENTIFIER] 47\n[HIGH_LIGHTED] Non\n"))
            return "the hero's file is not as the sample makes it";
        return "";
    }

    /// Plays the copy headless with the keys for frames frames (no movie, 33 ms a frame); the trace's events.
    std::vector<TraceEvent> Play(const fs::path& data, const std::string& keys, int frames,
                                 const std::vector<std::string>& extra = {})
    {
        std::ofstream(m_Folder / "keys.input") << keys;
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, frames);
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (m_Folder / "keys.input").string()});
        command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        m_Trace = ReadText(m_Folder / "trace.txt");
        EXPECT_EQ(run.exitCode, 0) << run.output << game_run_test::TextTail(ReadText(m_Folder / "game.log"), 3000);
        return game_run_test::TraceEvents(m_Trace);
    }

    /// The first frame from first on at which the hero is traced in state (-1 when never).
    int FirstInState(const std::string& state, int first = 0) const
    {
        for (const game_run_test::TraceHero& hero : game_run_test::TraceHeroLines(m_Trace))
            if (hero.frame >= first && hero.state == "state=" + state)
                return hero.frame;
        return -1;
    }

    std::string m_Trace;
};

/// A program of the build run with its arguments in a folder: its exit code, its output after "\n".
std::string LanternRunTool(const fs::path& folder, const std::string& program, const std::string& arguments, int* exit)
{
    const fs::path out = folder / "tool.out";
    const std::string command =
        "cd '" + folder.string() + "' && '" + program + "' " + arguments + " > '" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    *exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string output = ReadText(out);
    fs::remove(out);
    return output;
}

/// The mean of the three channels over a rectangle of a picture.
double LanternMean(const png_test::Picture& picture, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            sum += double(picture.At(x, y)[0]) + picture.At(x, y)[1] + picture.At(x, y)[2];
    return n > 0 ? sum / (3.0 * n) : 0.0;
}
} // namespace

TEST_F(SampleLevelLantern, InADarkRoomTheLanternLightsTheHeroAndTheFloorAboutHim)
{
    // The hall made dark: a zone of mode 0 over the whole room, the level built again from its source. The lit
    // hero (his figure lit by his light sets) in place of the unlit one, as in a level whose hero carries a
    // lantern. He walks a few steps into the room and stands; with the lantern taken out, and without.
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(MakeData(data), "");
    const fs::path decor = data / "Datas/Decors/SampleLevel";
    int exit = 0;
    std::string said = LanternRunTool(decor, DARK_BOX_SCENE, "samplelevel.qs3 -20 -20 -20 820 820 420", &exit);
    ASSERT_EQ(exit, 0) << said;
    said = LanternRunTool(decor, ZPXJOB,
                          "-q --proc Kestrane --set 'object reference path=../../../' --set 'octree output "
                          "file=../../../Datas/Levels/SampleLevel/decor.oct' --set 'sky to merge scene=markers.qs3' "
                          "-o ../../../Datas/Levels/SampleLevel/decor.qs3 samplelevel.qs3",
                          &exit);
    ASSERT_EQ(exit, 0) << said;
    const fs::path heroes = data / "Datas/Persos/SampleLevel";
    std::error_code error;
    fs::copy_file(heroes / "tivaud_lit.qs3", heroes / "tivaud.qs3", fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();

    const std::string walk = "10 DOWN down\n10 RIGHT down\n30 RIGHT up\n64 DOWN up\n";
    (void)Play(data, walk, 200, ShotSwitch(190, "without"));
    (void)Play(data, walk + LanternKeys(90), 200, ShotSwitch(190, "with"));
    const int taken = FirstInState("STA_TAKE_LANTERN", 90);
    ASSERT_GT(taken, 0) << m_Trace;
    ASSERT_GT(FirstInState("STA_WAIT_LANTERNE", taken), taken) << m_Trace;
    const png_test::Picture without = Shot("without"), with = Shot("with");
    ASSERT_FALSE(without.Empty());
    ASSERT_FALSE(with.Empty());
    const int w = without.width, h = without.height;
    // The hero stands in the middle of the picture, the floor about his feet below him.
    const double heroWithout = LanternMean(without, w * 2 / 5, h / 10, w * 3 / 5, h / 2);
    const double heroWith = LanternMean(with, w * 2 / 5, h / 10, w * 3 / 5, h / 2);
    const double floorWithout = LanternMean(without, w / 5, h * 3 / 5, w * 4 / 5, h * 4 / 5);
    const double floorWith = LanternMean(with, w / 5, h * 3 / 5, w * 4 / 5, h * 4 / 5);
    // Dark without the lantern, lit with it.
    EXPECT_LT(heroWithout, 25.0);
    EXPECT_LT(floorWithout, 25.0);
    EXPECT_GT(heroWith, heroWithout + 12.0) << "the hero: " << heroWithout << " without the lantern";
    EXPECT_GT(floorWith, floorWithout + 15.0) << "the floor about him: " << floorWithout << " without the lantern";
}

TEST_F(SampleLevelLantern, ALightOutTriggerPutsOutTheLanternTheHeroCarriesIntoIt)
{
    // The hall door's trigger made a light-out trigger for the lantern alone. The walk-through's keys take the hero
    // to the door, inside its volume; there he takes the lantern out. Every sound of the copy is silent but the
    // light-out sound, a tone of its own.
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(MakeData(data), "");
    ASSERT_TRUE(game_run_test::ReplaceInLevelFile(
        data,
        "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_POUSSER_CROCHETER_PORTE\n[OBJECT] HallDoor\n[STAYING_OPEN] oui\n"
        "[SEQUENCE] 3\n[COMBINAISON] LEFT_AND_CENTER\n[COMBINAISON] UP_AND_CENTER\n[COMBINAISON] RIGHT_AND_CENTER\n",
        "[TRIGGER] T_HallDoor\n[TYPE] K_TRIGGER_SWITCH_OFF_LIGHT\n[NB_OBJECTS] 0\n[ONCE_LANTERNE] oui\n"
        "[ONCE_TORCHE] oui\n"));
    game_run_test::SilenceWaves(data);
    constexpr double kPitch = 660.0;
    std::ofstream(data / "Datas/Sounds/amb_woodcave03.wav", std::ios::binary | std::ios::trunc)
        << game_run_test::ToneWave(kPitch, 0.4);
    // The walk-through's way to the door without its pick-up of the caltrops (his steal tools stay the lock pick
    // and the lantern).
    std::string walk;
    {
        std::istringstream in(game_run_test::ScriptedKeysWithoutIntro(SAMPLE_LEVEL_WALK_INPUT, 180));
        for (std::string line; std::getline(in, line);)
            if (line.find("SPACE") == std::string::npos)
                walk += line + "\n";
    }
    constexpr int kTake = 200, kFrames = 330;
    const std::vector<TraceEvent> events =
        Play(data, walk + LanternKeys(kTake), kFrames,
             {"-soundcapture", (m_Folder / "sound.wav").string(), "-dump", std::to_string(kTake - 5),
              (m_Folder / "before.txt").string(), "-dump", std::to_string(kFrames), (m_Folder / "after.txt").string()});
    const std::vector<double> capture = game_run_test::ReadSoundCapture(m_Folder / "sound.wav");

    // In the trigger's volume before the lantern: the trigger has nothing to put out yet.
    const std::string before = ReadText(m_Folder / "before.txt");
    EXPECT_NE(before.find("trigger T_HallDoor kind=0 "), std::string::npos) << before;
    EXPECT_NE(before.find(" lantern-done=0"), std::string::npos) << before;
    const int taken = FirstInState("STA_TAKE_LANTERN", kTake);
    ASSERT_GT(taken, 0) << m_Trace;
    const TraceEvent* out = FindTraceEvent(events, "lantern-out Tivaud", kTake);
    ASSERT_NE(out, nullptr) << "the trigger left the lantern burning\n" << m_Trace;
    EXPECT_GE(out->frame, taken);
    EXPECT_LT(out->frame, taken + 30);
    EXPECT_GT(FirstInState("STA_WAIT_LANTERNE", out->frame), out->frame) << "he holds the lantern, out\n" << m_Trace;

    // The light-out sound: its tone starts with the light's going out (33 ms a frame), and nowhere before.
    const std::vector<double> onsets = game_run_test::Onsets(capture, kPitch);
    ASSERT_FALSE(onsets.empty()) << "no light-out sound";
    EXPECT_NEAR(onsets.front(), out->frame * 0.033, 0.25) << out->frame;
    // The trigger's lantern done, the hero's light out; he still holds the lantern.
    const std::string after = ReadText(m_Folder / "after.txt");
    EXPECT_NE(after.find(" lantern-done=1"), std::string::npos) << after;
    const size_t hero = after.find("perso Tivaud ");
    ASSERT_NE(hero, std::string::npos) << after;
    const std::string heroLine = after.substr(hero, after.find('\n', hero) - hero);
    EXPECT_NE(heroLine.find(" lights=0"), std::string::npos) << heroLine;
}

// The lantern mode as a player meets it. The hero takes the lantern out (Page Down twice) and, while he takes it
// (STA_TAKE_LANTERN), Tab asks for the inventory: nothing opens. Then the arrows, whose strength is full, walk him
// (never a run); a jump with the lantern (left Alt) falls in the lantern's jump and lands back in the lantern's
// stand or walk; Tab in the lantern's stand opens the inventory and closes it again; Page Down twice, the lock
// pick chosen, puts the lantern away: the put-back state, the light out, the plain stand, the lantern mode closed.
TEST_F(SampleLevelLantern, WithTheLanternTheHeroOnlyWalksJumpsBackIntoItsWalkAndPutsItAway)
{
    const fs::path data = m_Folder / "data";
    ASSERT_EQ(MakeData(data), "");
    const std::string keys = LanternKeys(10) + "76 15 click\n120 UP down\n160 UP up\n170 56 click\n171 UP down\n"
                                               "210 UP up\n240 15 click\n260 15 click\n300 209 click\n315 209 click\n";
    std::vector<int> frames = {80, 243, 263, 340, 370};
    for (int frame = 172; frame <= 200; frame += 2)
        frames.push_back(frame);
    std::vector<std::string> dumps;
    for (int frame : frames)
        dumps.insert(dumps.end(),
                     {"-dump", std::to_string(frame), (m_Folder / ("at" + std::to_string(frame))).string()});
    (void)Play(data, keys, 380, dumps);
    struct HERO_AT
    {
        std::string state, modes, lights;
    };
    const auto at = [&](int frame)
    {
        const std::string dump = ReadText(m_Folder / ("at" + std::to_string(frame)));
        HERO_AT hero;
        std::smatch match;
        if (std::regex_search(dump, match, std::regex("perso Tivaud state=(\\S*) .* lights=(\\d)")))
            hero.state = match[1], hero.lights = match[2];
        if (std::regex_search(dump, match, std::regex("modes hero stack=(\\S*)")))
            hero.modes = match[1];
        return hero;
    };
    // Asked while he takes the lantern, the inventory stays shut.
    EXPECT_EQ(at(80).state, "STA_TAKE_LANTERN");
    EXPECT_EQ(at(80).modes, "LANTERNE,NORMAL");
    // The arrows at full strength walk him with the lantern, never a run.
    bool walked = false;
    for (const game_run_test::TraceHero& hero : game_run_test::TraceHeroLines(m_Trace))
        if (hero.frame > 120 && hero.frame <= 210)
        {
            EXPECT_TRUE(hero.state == "state=STA_WALK_LANTERNE" || hero.state == "state=STA_JUMP_FALL_LANTERNE" ||
                        hero.state == "state=STA_WAIT_LANTERNE")
                << hero.frame << " " << hero.state;
            walked = walked || hero.state == "state=STA_WALK_LANTERNE";
        }
    EXPECT_TRUE(walked) << m_Trace;
    // The jump: the lantern's jump, then back to the lantern's stand or walk.
    std::string landed;
    bool jumped = false;
    for (int frame = 172; frame <= 200 && landed.empty(); frame += 2)
    {
        const std::string state = at(frame).state;
        if (state == "STA_JUMP_FALL_LANTERNE")
            jumped = true;
        else if (jumped)
            landed = state;
    }
    EXPECT_TRUE(jumped) << "no lantern jump";
    EXPECT_TRUE(landed == "STA_WAIT_LANTERNE" || landed == "STA_WALK_LANTERNE") << landed;
    // The inventory opens from the lantern's stand and closes again.
    EXPECT_EQ(at(243).modes, "INVENTAIRE,LANTERNE,NORMAL");
    EXPECT_EQ(at(263).modes, "LANTERNE,NORMAL");
    // Put away: the put-back state with the light out, then the plain stand out of the lantern mode.
    EXPECT_EQ(at(340).state, "STA_PUT_IN_LANTERN");
    EXPECT_EQ(at(340).lights, "0");
    EXPECT_EQ(at(370).state, "STA_WAIT");
    EXPECT_EQ(at(370).modes, "NORMAL");
    EXPECT_EQ(at(370).lights, "0");
}
