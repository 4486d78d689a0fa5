// The game program played with a game controller, as a player meets it: a controller plugged in before the
// game starts is found and opened, its left stick walks the hero as the Up key does (nothing inside the
// stick's dead zone), its Start button pauses the game as Escape does, and the options' "joypad" switch turned
// off makes the controller do nothing. Without a controller the game says so and plays with the keyboard.
// The hero's controller file drives the game through its stimuli: a copy of the data whose keyboard file binds
// a group (J held: the order RUN every frame) and the inventory mode's open (K) and close (L) stimuli.
// And the level's start fading in from black at the pace of its fade.
#include "common/PngTestSupport.h"
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kNoPadLine = "GEInitPads : no game controller attached, the keyboard and the mouse play";

class SampleLevelInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        ASSERT_EQ(game_run_test::CopyData(SAMPLE_LEVEL_DATA, fs::path(m_Temp.Path()) / "data"), "");
    }

    struct Played
    {
        std::vector<game_run_test::TraceHero> hero;
        std::vector<game_run_test::TraceEvent> events;
        std::string log;
    };

    /// Plays frames frames (110 unless given) of the level in a folder of its own with the scripted input and the
    /// registry's text.
    Played Play(const std::string& name, const std::string& input, const std::string& registry,
                const std::vector<std::string>& switches = {}, int frames = 110)
    {
        const fs::path folder = fs::path(m_Temp.Path()) / name;
        fs::create_directories(folder);
        std::ofstream(folder / "play.input") << input;
        if (!registry.empty())
            std::ofstream(folder / "registry.ini") << registry;
        game_run_test::GameCommand command =
            game_run_test::HeadlessPlay(fs::path(m_Temp.Path()) / "data", folder, frames);
        command.environment.emplace_back("ZPX_REGISTRY_FILE", (folder / "registry.ini").string());
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (folder / "play.input").string()});
        command.arguments.insert(command.arguments.end(), switches.begin(), switches.end());
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.output;
        const std::string trace = game_run_test::ReadText(folder / "trace.txt");
        return {game_run_test::TraceHeroLines(trace), game_run_test::TraceEvents(trace),
                game_run_test::ReadText(folder / "game.log")};
    }

    test::TempFolder m_Temp;
};

/// The hero's trace line of a frame; null when the trace has none.
const game_run_test::TraceHero* HeroAt(const std::vector<game_run_test::TraceHero>& hero, int frame)
{
    for (const game_run_test::TraceHero& line : hero)
        if (line.frame == frame)
            return &line;
    return nullptr;
}

// Left stick: a push of 0.3 forwards (inside the 0.4 dead zone) from frame 5, fully forwards from frame 40,
// back at rest at frame 80; Start (button 11) clicked at frame 100. The keyboard run holds Up over the same
// frames and clicks Escape.
constexpr const char* kPadInput = "5 PADAXIS 1 22938\n40 PADAXIS 1 0\n80 PADAXIS 1 32768\n100 PAD 11 click\n";
constexpr const char* kKeyInput = "40 UP down\n80 UP up\n100 ESCAPE click\n";

TEST_F(SampleLevelInput, AGameControllerWalksAndPausesLikeTheKeyboardUnlessItIsSwitchedOff)
{
    const Played pad = Play("pad", kPadInput, "");
    const Played keys = Play("keys", kKeyInput, "");
    const Played off = Play("off", kPadInput, "[Software\\Belmora Edition\\Kestrane]\nJOYPAD_ENABLED=sz:0\n");

    // The controller plugged in before the start is found; without one the game says it plays without.
    EXPECT_EQ(pad.log.find(kNoPadLine), std::string::npos) << pad.log;
    EXPECT_NE(keys.log.find(kNoPadLine), std::string::npos) << keys.log;

    for (const Played* run : {&pad, &keys, &off})
        ASSERT_NE(HeroAt(run->hero, 30), nullptr);
    const game_run_test::TraceHero* start = HeroAt(pad.hero, 15);
    ASSERT_NE(start, nullptr);
    // Inside the dead zone the hero stands.
    EXPECT_EQ(HeroAt(pad.hero, 30)->x, start->x);
    EXPECT_EQ(HeroAt(pad.hero, 30)->y, start->y);
    // The stick walks him as the Up key does, frame by frame, and he stops with it.
    for (int frame : {45, 60, 75, 90, 105})
    {
        const game_run_test::TraceHero* byPad = HeroAt(pad.hero, frame);
        const game_run_test::TraceHero* byKey = HeroAt(keys.hero, frame);
        ASSERT_TRUE(byPad != nullptr && byKey != nullptr) << frame;
        EXPECT_EQ(byPad->x, byKey->x) << frame;
        EXPECT_EQ(byPad->y, byKey->y) << frame;
        EXPECT_EQ(byPad->state, byKey->state) << frame;
    }
    EXPECT_GT(HeroAt(pad.hero, 90)->y - start->y, 80.0f);
    EXPECT_EQ(HeroAt(pad.hero, 90)->state, "state=STA_WAIT");

    // Start, clicked at frame 100 and let go at 101, opens the pause page in the next frame, as Escape does.
    const game_run_test::TraceEvent* padPause = game_run_test::FindTraceEvent(pad.events, "menu-page 14");
    const game_run_test::TraceEvent* keyPause = game_run_test::FindTraceEvent(keys.events, "menu-page 14");
    ASSERT_NE(padPause, nullptr);
    ASSERT_NE(keyPause, nullptr);
    EXPECT_EQ(padPause->frame, 102);
    EXPECT_EQ(keyPause->frame, 102);

    // Switched off in the options, the controller neither walks the hero nor pauses the game.
    for (const game_run_test::TraceHero& line : off.hero)
    {
        EXPECT_EQ(line.x, start->x) << line.frame;
        EXPECT_EQ(line.y, start->y) << line.frame;
    }
    EXPECT_EQ(game_run_test::FindTraceEvent(off.events, "menu-page"), nullptr);
    EXPECT_EQ(off.log.find(kNoPadLine), std::string::npos);
}

// With a game controller attached, the keyboard's crouch key (left Ctrl) crouches the hero in the first-person
// view (T) as it does without one: the crouch control is down on the pad's button or on the key.
TEST_F(SampleLevelInput, WithAControllerAttachedTheCrouchKeyCrouchesInTheFirstPersonView)
{
    const Played run = Play("crouch", "1 PADAXIS 1 32768\n20 20 click\n35 29 down\n70 29 up\n", "", {}, 90);
    EXPECT_EQ(run.log.find(kNoPadLine), std::string::npos) << run.log;
    // In the view (its camera at his eyes): crouched, the eye 85 above him, while the key is held.
    for (int frame : {45, 60})
    {
        ASSERT_NE(HeroAt(run.hero, frame), nullptr) << frame;
        EXPECT_EQ(HeroAt(run.hero, frame)->state, "state=STA_CROUNCH_WAIT") << frame;
        const game_run_test::TraceEvent* camera = game_run_test::FindTraceEvent(run.events, "camera ", frame);
        ASSERT_NE(camera, nullptr) << frame;
        EXPECT_EQ(camera->frame, frame);
        EXPECT_EQ(camera->text.rfind("camera Look_camera ", 0), 0u) << camera->text;
        EXPECT_NE(camera->text.find(" eye=150.0 400.0 115.0 "), std::string::npos) << camera->text;
    }
    ASSERT_NE(HeroAt(run.hero, 90), nullptr);
    EXPECT_EQ(HeroAt(run.hero, 90)->state, "state=STA_WAIT");
}

// The keyboard controller file of the data copy: ten modes as the game names them; INVENTAIRE opens when K is
// down and closes when L is down; NORMAL sends the order RUN while J is down.
std::string ControllerFileWithStimuli()
{
    const char* const modes[] = {"NORMAL",        "SUBJECTIVE", "BAISSER", "LANTERNE",    "PLAQUER_MUR",
                                 "POUSSER_TIRER", "INVENTAIRE", "COMBAT",  "CINEMATIQUE", "DEGUISEMENT"};
    std::string text = "[NB_MODE] 10\n";
    for (const char* mode : modes)
        text += std::string(mode) == "INVENTAIRE"
                    ? "[OPEN_STIMULI] 1\n[TYPE] ONCE\n[KEY] K\n[CLOSE_STIMULI] 1\n[TYPE] PRESSED\n[KEY] L\n"
                    : "[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n";
    for (const char* mode : modes)
        text += "[MODE] " + std::string(mode) + "\n" +
                (std::string(mode) == "NORMAL"
                     ? "[NB_STIMULI_AND_ORDER_NAMES] 1\n[STIMULI] 1\n[KEY] J\n[ORDER_NAMES] 1\n[NAME] RUN\n"
                     : "[NB_STIMULI_AND_ORDER_NAMES] 0\n");
    return text;
}

TEST_F(SampleLevelInput, TheControllerFilesStimuliSendOrdersAndOpenAndCloseModes)
{
    const fs::path data = fs::path(m_Temp.Path()) / "data";
    std::ofstream(data / "Datas" / "Controllers" / "PersoKeyboard.ctl") << ControllerFileWithStimuli();
    const fs::path folder = fs::path(m_Temp.Path()) / "ctl";
    // J (36) held over frames 20-49, K (37) clicked at 70, L (38) clicked at 100.
    const Played run = Play("ctl", "20 36 down\n50 36 up\n70 37 click\n100 38 click\n", "",
                            {"-screenshot", "60", (folder / "before.png").string(), "-screenshot", "95",
                             (folder / "open.png").string(), "-screenshot", "108", (folder / "closed.png").string()},
                            110);
    // The group's order puts the hero in the state that answers it while J is held, and only then; it sends
    // orders, it does not move him.
    for (int frame : {30, 45})
    {
        ASSERT_NE(HeroAt(run.hero, frame), nullptr);
        EXPECT_EQ(HeroAt(run.hero, frame)->state, "state=STA_RUN") << frame;
    }
    for (int frame : {15, 60, 90, 105})
    {
        ASSERT_NE(HeroAt(run.hero, frame), nullptr);
        EXPECT_EQ(HeroAt(run.hero, frame)->state, "state=STA_WAIT") << frame;
    }
    EXPECT_EQ(HeroAt(run.hero, 45)->x, HeroAt(run.hero, 15)->x);
    EXPECT_EQ(HeroAt(run.hero, 45)->y, HeroAt(run.hero, 15)->y);

    // K opens the inventory screen (its parchment hides the hall and the hero), which stays until L closes it.
    const png_test::Picture before = png_test::ReadPng(folder / "before.png");
    const png_test::Picture open = png_test::ReadPng(folder / "open.png");
    const png_test::Picture closed = png_test::ReadPng(folder / "closed.png");
    ASSERT_FALSE(before.Empty() || open.Empty() || closed.Empty());
    const int heroBefore = before.CountAll(game_run_test::IsHeroBlueCloth);
    const int heroOpen = open.CountAll(game_run_test::IsHeroBlueCloth);
    const int heroClosed = closed.CountAll(game_run_test::IsHeroBlueCloth);
    EXPECT_GT(heroBefore, 1500); // about 3200
    EXPECT_LT(heroOpen, heroBefore / 3);
    EXPECT_GT(heroClosed, heroBefore * 2 / 3);
}

// The level's start fades in from black over 4 s (the full-screen fade away from its colour): its opacity is
// 0.99 - t / 4, so the hall shows at about a quarter of its brightness after 1 s and half after 2 s, whole once
// the fade has ended; the fade's timer runs on the game's clock, 33 ms a frame here.
TEST_F(SampleLevelInput, TheLevelsStartFadesInFromBlackAtTheFadesPace)
{
    const fs::path folder = fs::path(m_Temp.Path()) / "fade";
    // Frames 2 (t = 0.033 s), 31 (0.99 s), 61 (1.98 s), 91 (2.97 s), then 126 and 140, after the fade's end.
    const int frames[] = {2, 31, 61, 91, 126, 140};
    const double seconds[] = {0.033, 0.99, 1.98, 2.97};
    std::vector<std::string> shots;
    for (int frame : frames)
        for (const std::string& word :
             {std::string("-screenshot"), std::to_string(frame), (folder / (std::to_string(frame) + ".png")).string()})
            shots.push_back(word);
    Play("fade", "1 57 up\n", "", shots, 140); // no key pressed
    // The pictures' brightness, against the picture after the fade.
    double sum[6] = {};
    for (int i = 0; i < 6; ++i)
    {
        const png_test::Picture picture = png_test::ReadPng(folder / (std::to_string(frames[i]) + ".png"));
        ASSERT_FALSE(picture.Empty()) << frames[i];
        for (size_t p = 0; p + 3 < picture.rgba.size(); p += 4)
            sum[i] += picture.rgba[p] + picture.rgba[p + 1] + picture.rgba[p + 2];
    }
    ASSERT_GT(sum[5], 0.0);
    // The torches flicker a little: the pictures after the fade differ by far less than a step of the fade.
    EXPECT_NEAR(sum[4] / sum[5], 1.0, 0.01) << "the fade has not ended and stayed at its end";
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sum[i] / sum[5], 1.0 - (0.99 - seconds[i] / 4.0), 0.03) << "frame " << frames[i];
}

} // namespace
