// The game program run as a player would start it, headless: straight into a level for a number of frames,
// its switches, the file-order walk over the scenario, and a window under a virtual display.
#include "GameDataFixture.h"
#include "common/PngTestSupport.h"
#include "common/XEventResults.h"
#include "platform/registry.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace game_app_test;
using png_test::Picture;
using png_test::ReadPng;

namespace
{
class KestraneStaticTest : public GameDataTest
{
};
} // namespace

TEST_F(KestraneStaticTest, HelpListsTheSwitches)
{
    const RunResult run = Run({"-help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* word : {"-noconfig", "-menu", "-loadfileorder", "-level N", "-data DIR", "-game", "-frames N",
                             "-input FILE", "-screenshot N FILE", "-screenshot loading FILE", "-headless"})
        EXPECT_NE(run.output.find(word), std::string::npos) << word;
}

TEST_F(KestraneStaticTest, AGameRunsHeadlessForTheFramesAskedAndEndsWithTheQuitCode)
{
    const RunResult run = Run({"-game", "-language", "English", "-nologos", "-frames", "5"});
    EXPECT_EQ(run.exitCode, 0) << run.Tail();
    EXPECT_TRUE(run.Logged("Start Kestrane"));
    EXPECT_TRUE(run.Logged("Stop Kestrane"));
    EXPECT_EQ(run.CountHolding("No language chosen"), 0); // the language asked is kept
    EXPECT_NE(run.output.find("frames: 5\n"), std::string::npos) << run.Tail();
    EXPECT_NE(run.output.find("window: headless"), std::string::npos) << run.Tail();
    // The scenario's start level was built once, and released at the end.
    EXPECT_EQ(run.CountHolding(" : OnInitializeGame Temps Total"), 1) << run.Tail();
    EXPECT_EQ(run.Count("KestraneApp::OnReleaseGame"), 0);
    // The level's sound profile, once: the level holds no sound of its own.
    EXPECT_EQ(run.CountHolding("Level Level0 : Taille Son Totale "), 1) << run.Tail();
    EXPECT_EQ(run.CountHolding(" ambiance 0"), 1) << run.Tail();
}

TEST_F(KestraneStaticTest, LevelSwitchWithoutANumberOrOutsideTheScenarioIsRefused)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"-game", "-level"}, "-level needs a level number"},
        {{"-game", "-level", "two"}, "-level needs a level number (0 or more), not \"two\""},
        {{"-game", "-level", "-3"}, "not \"-3\""},
        {{"-game", "-level", "99999999999"}, "not \"99999999999\""},
        {{"-game", "-nologos", "-language", "English", "-level", "3", "-frames", "2"},
         "-level 3 is outside the scenario's levels (0 to 2)"},
        {{"-loadfileorder", "-nologos", "-level", "7"}, "-level 7 is outside the scenario's levels (0 to 2)"},
        {{"-game", "-nologos", "-language", "English", "-levelname", "Nope", "-frames", "2"},
         "the scenario has no level \"Nope\""},
        {{"-game", "-levelname", ""}, "-levelname needs a level name, not an empty text"},
    };
    for (const Case& c : cases)
    {
        const RunResult run = Run(c.arguments);
        EXPECT_NE(run.exitCode, 0) << c.message;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.Tail();
    }
}

// A scenario whose levels carry no start flag, and one that cannot be read: -game without -level says what is
// missing (no "-level -1" nobody typed), and the failed start names what it wanted rather than an empty name.
TEST_F(KestraneStaticTest, AStartWithoutAStartLevelSaysWhatIsMissing)
{
    const ge_test::Bytes scenario = ScenarioBytes(-1);
    m_Folder.WriteFile("Datas/Scenario/scenario.scn", std::string(scenario.begin(), scenario.end()));
    const std::vector<std::string> start = {"-game", "-nologos", "-language", "English", "-frames", "2"};
    RunResult run = Run(start);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("no level of the scenario has the start flag; choose one with -level N (0 to 2)"),
              std::string::npos)
        << run.Tail();
    EXPECT_EQ(run.output.find("-level -1"), std::string::npos) << run.Tail();
    // Naming a level still plays it.
    std::vector<std::string> named = start;
    named.insert(named.end(), {"-level", "1"});
    run = Run(named);
    EXPECT_EQ(run.exitCode, 0) << run.Tail();

    ASSERT_TRUE(std::filesystem::remove(std::filesystem::path(m_Folder.Path()) / "Datas/Scenario/scenario.scn"));
    run = Run(start);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.Logged("InitializeScenario failed for default level (the scenario's start level: the scenario "
                           "was not read)"))
        << run.Tail();
    EXPECT_EQ(run.Count("InitializeScenario failed for default level "), 0) << run.Tail();
    named = start;
    named.insert(named.end(), {"-levelname", "Level2"});
    run = Run(named);
    EXPECT_TRUE(run.Logged("InitializeScenario failed for default level Level2")) << run.Tail();
}

TEST_F(KestraneStaticTest, FileOrderWalkInitialisesEveryLevelOnceAndEnds)
{
    const RunResult run = Run({"-loadfileorder", "-language", "English"});
    EXPECT_EQ(run.exitCode, 0) << run.Tail();
    for (size_t i = 0; i < LevelNames().size(); ++i)
        EXPECT_EQ(run.Count("Loading " + LevelNames()[i] + " (level " + std::to_string(i) + ")"), 1) << i;
    EXPECT_EQ(run.CountHolding(" : OnInitializeGame Temps Total"), 3) << run.Tail();
    // Every data file opened was logged for the big file's order.
    EXPECT_NE(ReadText(m_Folder / "fileorder.txt").find("Level2.lvl"), std::string::npos);
}

// The file-order list is written as a save is: through a link that stays in the data folder, never through a file
// link leading out of it (the file it names is kept byte for byte; the walk still plays).
// The list is written only where its name holds a plain file: a link there, whether it leads out of the data folder
// or to one of its files, is refused and the file it leads to kept; the walk goes on.
TEST_F(KestraneStaticTest, TheFileOrderListNeverWritesThroughALink)
{
    m_RunFolder.WriteFile("victim.txt", "someone else's file");
    m_Folder.WriteFile("Datas/order.txt", "a data file");
    for (const std::string& target : {m_RunFolder / "victim.txt", m_Folder / "Datas/order.txt"})
    {
        const std::string kept = ReadText(target);
        std::filesystem::remove(m_Folder / "fileorder.txt");
        ASSERT_EQ(::symlink(target.c_str(), (m_Folder / "fileorder.txt").c_str()), 0);
        const RunResult run = Run({"-loadfileorder", "-language", "English", "-level", "2"});
        EXPECT_EQ(run.exitCode, 0) << target << run.Tail();
        EXPECT_EQ(run.Count("Loading Level2 (level 2)"), 1) << target << run.Tail();
        EXPECT_TRUE(std::filesystem::is_symlink(m_Folder / "fileorder.txt")) << target;
        EXPECT_EQ(ReadText(target), kept);
    }
}

TEST_F(KestraneStaticTest, TheFileOrderWalkStartsAtTheLevelGiven)
{
    const RunResult run = Run({"-loadfileorder", "-language", "English", "-level", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.Tail();
    EXPECT_EQ(run.Count("Loading Level0 (level 0)"), 0);
    EXPECT_EQ(run.Count("Loading Level1 (level 1)"), 1);
    EXPECT_EQ(run.Count("Loading Level2 (level 2)"), 1);
}

TEST_F(KestraneStaticTest, UnderAVirtualDisplayTheGameOpensAWindow)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    const RunResult run = Run({"-game", "-language", "English", "-nologos", "-frames", "3"}, true);
    EXPECT_EQ(run.exitCode, 0) << run.Tail();
    EXPECT_NE(run.output.find("window: SDL"), std::string::npos) << run.Tail();
}

// The launch dialog as a player meets it on a display, driven by real X events (xdotool): the keyboard starts on
// the first control (the procedure answers its initialisation with TRUE, which gives the focus to the first
// control whatever it set); Shift+Tab goes back to "Exit Game", where Enter exits (it does not launch); Tab from
// the device list goes to the resolution list, where Down chooses the next mode and refills the refresh list
// below it; Alt+X exits; on a first run, the window manager's close starts the game in a mode the adapter has.
TEST_F(KestraneStaticTest, TheLaunchDialogTakesTheKeysAsADialogDoes)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    std::string languages = "[LANGAGE] french\r\n";
    for (const char* line : {"[VIDEO_OPTION] Video", "[VIDEO_DEVICE] Device", "[VIDEO_RESOLUTION] Resolution",
                             "[VIDEO_QUALITY] Quality", "[REFRESH_RATE] Refresh", "[ZBUFFER_QUALITY] Zbuffer",
                             "[SHADOW_QUALITY] Shadow", "[SHADOW_ALL_NPC] Shadows on all", "[LAUNCH_GAME] &Launch Game",
                             "[EXIT_GAME] E&xit Game", "[SHADOW_LOW] Low", "[SHADOW_MED] Medium", "[SHADOW_HIGH] High"})
        languages += std::string(line) + "\r\n";
    m_Folder.WriteFile("Datas/Prefs/ConfigPanelLanguages.ini", languages);
    const std::string script = R"SCRIPT(
set -u
source "$COMMON/dialog_x_events.sh"
K=Kestrane
lists() { awk -F'\t' -v c=$K '$1=="list" && $2==c && ($3==1004 || $3==1008) {l[$3]=$4 " " $5} END {print l[1004] " / " l[1008]}' "$ZPX_DIALOG_TRACE"; }
timeout 60 "$GAME" -data "$DATA" -log "$RUN/exit.log" -frames 3 > "$RUN/exit.out" 2>&1 &
pid=$!
dx_window $K > /dev/null
dx_settle $K
echo "RESULT first-focus $(dx_focus $K)"
echo "RESULT exit-focus $(dx_key_focus $K shift+Tab)"
dx_key $K Return
wait $pid; echo "RESULT exit $?"
: > "$ZPX_DIALOG_TRACE"
timeout 60 "$GAME" -data "$DATA" -log "$RUN/alt.log" -frames 3 > "$RUN/alt.out" 2>&1 &
pid=$!
dx_window $K > /dev/null
dx_settle $K
echo "RESULT list-focus $(dx_key_focus $K Tab)"
before=$(lists)
echo "RESULT before $before"
# Down's effect: the selection moved, the refresh list filled again.
moved() { [ "$(lists)" != "$before" ]; }
dx_key $K Down; dx_until "Down moved no selection" moved
echo "RESULT after $(lists)"
dx_key $K alt+x
wait $pid; echo "RESULT alt $?"
# A first run (a registry of its own, empty) on the built sample level, whose menus the game then opens: the
# dialog's close box.
if [ -d "$SAMPLE/Datas" ]; then
    : > "$ZPX_DIALOG_TRACE"
    ZPX_REGISTRY_FILE="$RUN/first-run.ini" timeout 60 "$GAME" -data "$SAMPLE" -log "$RUN/close.log" -frames 3 \
        > "$RUN/close.out" 2>&1 &
    pid=$!
    dx_window $K > /dev/null
    dx_settle $K
    dx_close $K
    wait $pid; echo "RESULT close $?"
else
    echo "RESULT close no-sample"
fi
)SCRIPT";
    m_RunFolder.WriteFile("launch.sh", script);
    // The sample level built beside the program, when it is.
    const std::filesystem::path sample = std::filesystem::path(Program()).parent_path().parent_path() / "data";
    m_RunFolder.WriteFile("lsan.supp", "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\nleak:libEGL\n"
                                       "leak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\n");
    const std::string command =
        "cd '" + m_RunFolder.Path() + "' && ZPX_REGISTRY_FILE='" + m_Folder / "registry.ini" +
        "' SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 LSAN_OPTIONS=suppressions='" + m_RunFolder / "lsan.supp" +
        "' ZPX_DIALOG_TRACE='" + m_RunFolder / "trace.txt" + "' COMMON='" + ZPX_TEST_COMMON_DIR + "' GAME='" +
        Program() + "' DATA='" + m_Folder.Path() + "' RUN='" + m_RunFolder.Path() + "' SAMPLE='" + sample.string() +
        "' timeout 200 " + x_event_test::VirtualDisplayRun(m_RunFolder.Path()) + " -s '" +
        x_event_test::kVirtualDisplayServer + "' bash launch.sh > '" + m_RunFolder / "launch.out" + "' 2>&1";
    (void)std::system(command.c_str());
    const std::string output = ReadText(m_RunFolder / "launch.out");
    std::map<std::string, std::string> results = x_event_test::Results(output);
    const std::string said = output + "\n--- exit\n" + ReadText(m_RunFolder / "exit.out") + "\n--- alt\n" +
                             ReadText(m_RunFolder / "alt.out") + "\n--- close\n" + ReadText(m_RunFolder / "close.out");
    EXPECT_EQ(results["first-focus"], "1003") << said; // the device list
    EXPECT_EQ(results["exit-focus"], "1009") << said;  // Exit Game
    EXPECT_EQ(results["list-focus"], "1004") << said;  // the resolution list
    // Enter on "Exit Game" exited before any frame was played.
    EXPECT_EQ(ReadText(m_RunFolder / "exit.out").find("frames: 3"), std::string::npos) << said;
    EXPECT_EQ(ReadText(m_RunFolder / "alt.out").find("frames: 3"), std::string::npos) << said;
    EXPECT_EQ(results["exit"], "0") << said;
    EXPECT_EQ(results["alt"], "0") << said;
    // The close box on a first run (no settings kept yet) keeps a mode the adapter has: the game starts and plays
    // its frames (it ended with code 43, a mode of 0 Hz, before).
    if (results["close"] != "no-sample")
    {
        EXPECT_EQ(results["close"], "0") << said;
        EXPECT_NE(ReadText(m_RunFolder / "close.out").find("frames: 3"), std::string::npos) << said;
    }
    // Down chose another resolution, and the refresh list below it was filled again for it.
    EXPECT_NE(results["before"], results["after"]) << said;
    EXPECT_NE(results["before"].substr(0, results["before"].find(" / ")),
              results["after"].substr(0, results["after"].find(" / ")))
        << said;
}

// The loading screen's picture is written once for the level's load, as the level's first frame starts (before
// the picture of any frame).
TEST_F(KestraneStaticTest, ScreenshotsOfTheFramesAskedAndOfTheLoadingScreenAreWritten)
{
    // Beside the data folder: the game writes no picture into it.
    const std::string early = m_RunFolder / "frame2.png", last = m_RunFolder / "frame4.png",
                      loading = m_RunFolder / "loading.png";
    const RunResult run = Run({"-game", "-language", "English", "-nologos", "-frames", "4", "-screenshot", "2", early,
                               "-screenshot", "4", last, "-screenshot", "loading", loading});
    EXPECT_EQ(run.exitCode, 0) << run.Tail();
    for (const std::string& file : {early, last, loading})
    {
        EXPECT_NE(run.output.find("screenshot: " + file + " written"), std::string::npos) << run.Tail();
        EXPECT_EQ(ReadText(file).substr(1, 3), "PNG") << file;
    }
    const size_t first = run.output.find("screenshot: " + loading + " written");
    EXPECT_EQ(run.output.find("screenshot: " + loading, first + 1), std::string::npos) << "written twice";
    EXPECT_LT(first, run.output.find("screenshot: " + early)) << run.Tail();
}

TEST_F(KestraneStaticTest, AWindowsPictureShowsTheFrameAsTheHeadlessOneDoes)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // The sample level built beside the program: a lit, textured room that fills the picture, once the level's
    // start has faded in from black (4 s, 121 frames of 33 ms).
    const std::filesystem::path sample = std::filesystem::path(Program()).parent_path().parent_path() / "data";
    if (!std::filesystem::is_directory(sample / "Datas" / "Levels" / "SampleLevel"))
        GTEST_SKIP() << "the sample level is not built in " << sample;
    Picture pictures[2];
    for (int window = 0; window < 2; ++window)
    {
        const std::string file = m_Folder / (window != 0 ? "window.png" : "headless.png");
        const RunResult run = Run({"-data", sample.string(), "-game", "-language", "English", "-nologos", "-step", "33",
                                   "-frames", "130", "-screenshot", "130", file},
                                  window != 0);
        ASSERT_EQ(run.exitCode, 0) << run.Tail();
        ASSERT_NE(run.output.find(window != 0 ? "window: SDL" : "window: headless"), std::string::npos) << run.Tail();
        pictures[window] = ReadPng(file);
        ASSERT_FALSE(pictures[window].rgba.empty()) << file;
    }
    const Picture& headless = pictures[0];
    const Picture& window = pictures[1];
    ASSERT_EQ(window.width, headless.width);
    ASSERT_EQ(window.height, headless.height);
    // Most of the window's picture is lit, and it is the headless picture give or take rounding.
    size_t lit = 0, difference = 0;
    for (size_t i = 0; i < window.rgba.size(); i += 4)
    {
        lit += window.rgba[i] + window.rgba[i + 1] + window.rgba[i + 2] > 30 ? 1 : 0;
        for (size_t c = 0; c < 3; ++c)
            difference += size_t(std::abs(int(window.rgba[i + c]) - int(headless.rgba[i + c])));
    }
    const size_t pixels = window.rgba.size() / 4;
    EXPECT_GT(lit, pixels / 2) << "the window's picture is mostly black";
    EXPECT_LT(double(difference) / double(pixels * 3), 4.0) << "the window's picture is not the headless one";
}

TEST_F(KestraneStaticTest, AScriptedInputFileWithABadLineOrThatIsNoFileIsRefused)
{
    struct Case
    {
        std::string input;
        const char* message;
    };
    m_Folder.WriteFile("badkey.txt", "3 F5 click\n4 NOKEY down\n");
    // A click lets its key go on the frame after: the last frame number has none.
    m_Folder.WriteFile("lastclick.txt", "2147483647 ESCAPE click\n");
    // A game controller's lines: buttons 0..31, axes 0..5 with values 0..65535.
    m_Folder.WriteFile("badpad.txt", "3 PAD 2 click\n4 PAD 32 down\n");
    m_Folder.WriteFile("badpadaction.txt", "3 PAD 2 twice\n");
    m_Folder.WriteFile("badaxis.txt", "3 PADAXIS 1 0\n4 PADAXIS 6 0\n");
    m_Folder.WriteFile("badaxisvalue.txt", "3 PADAXIS 1 65536\n");
    const Case cases[] = {
        {m_Folder / "badpad.txt", "line 2: expected \"FRAME PAD BUTTON down|up|click\""},
        {m_Folder / "badpadaction.txt", "line 1: expected \"FRAME PAD BUTTON down|up|click\""},
        {m_Folder / "badaxis.txt", "line 2: expected \"FRAME PADAXIS AXIS VALUE\""},
        {m_Folder / "badaxisvalue.txt", "line 1: expected \"FRAME PADAXIS AXIS VALUE\""},
        {m_Folder / "badkey.txt", "line 2: expected \"FRAME KEY down|up|click\""},
        {m_Folder / "lastclick.txt", "line 1: expected \"FRAME KEY down|up|click\""},
        {m_Folder.Path(), "is not a regular file"},
    };
    for (const Case& c : cases)
    {
        const RunResult run = Run({"-game", "-input", c.input});
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(KestraneStaticTest, AScreenshotOrASoundCaptureIntoNoFolderIsRefusedBeforeThePlay)
{
    // The sound capture was played through into a folder that is not there, said "not written" and ended with
    // success: it is refused as a picture is.
    const std::vector<std::vector<std::string>> switches = {
        {"-screenshot", "1"}, {"-screenshot", "loading"}, {"-soundcapture"}};
    for (const std::string& file : {m_Folder / "missing/x.png", m_Folder.Path()})
        for (const std::vector<std::string>& kind : switches)
        {
            std::vector<std::string> arguments = {"-game", "-nologos", "-frames", "2"};
            arguments.insert(arguments.end(), kind.begin(), kind.end());
            arguments.push_back(file);
            const RunResult run = Run(arguments);
            EXPECT_EQ(run.exitCode, 2) << kind[0] << " " << file;
            EXPECT_NE(run.output.find(kind[0] + " cannot write " + file), std::string::npos) << run.output;
            EXPECT_EQ(run.Count("Start Kestrane"), 0) << kind[0] << " " << file;
        }
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "missing"));
    // Neither a frame number nor "loading".
    const RunResult run = Run({"-game", "-nologos", "-frames", "2", "-screenshot", "load", m_RunFolder / "x.png"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("-screenshot needs a frame number of 1 or more, or \"loading\""), std::string::npos)
        << run.output;
}

TEST_F(KestraneStaticTest, ADumpOfTheRestartStateIsWrittenAtItsFrameAndABadOneIsRefusedBeforeThePlay)
{
    const std::string dump = m_RunFolder / "state.txt";
    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
    };
    for (const Case& c : {Case{{"-dump", "0", dump}, "-dump needs a frame number of 1 or more"},
                          Case{{"-dump", "two", dump}, "-dump needs a frame number of 1 or more"},
                          Case{{"-dump", "1", m_Folder / "missing/x.txt"}, "-dump cannot write "},
                          Case{{"-dump", "1", m_Folder.Path()}, "-dump cannot write "}})
    {
        std::vector<std::string> arguments = {"-game", "-nologos", "-frames", "2"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult bad = Run(arguments);
        EXPECT_EQ(bad.exitCode, 2) << c.message;
        EXPECT_NE(bad.output.find(c.message), std::string::npos) << bad.output;
        EXPECT_EQ(bad.Count("Start Kestrane"), 0) << c.message;
    }
    // A dump of the last frame is written; one past it is said not written, and the run ends as it would.
    const std::string last = m_RunFolder / "last.txt", past = m_RunFolder / "past.txt";
    const RunResult run =
        Run({"-game", "-nologos", "-frames", "3", "-dump", "2", dump, "-dump", "3", last, "-dump", "4", past});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string text = ReadText(dump);
    EXPECT_EQ(text.compare(0, 15, "app fight-count"), 0) << text;
    EXPECT_EQ(ReadText(last).compare(0, 15, "app fight-count"), 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(past));
    EXPECT_NE(
        run.output.find("dump: " + past + " not written (frame 4 was never played: the game ended after 3 frames)"),
        std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("dump: " + dump), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("dump: " + last), std::string::npos) << run.output;
    std::filesystem::remove(dump);
    std::filesystem::remove(last);
}

TEST_F(KestraneStaticTest, AGameStartedWithoutALanguagePlaysInTheDefaultLanguage)
{
    // Two languages everywhere; the menus' texts list them in the case's order.
    auto writeLanguages = [&](const std::vector<std::string>& order)
    {
        std::string menus, dialogs, subtitles, help;
        const std::string count = "[NB_LANGUES] " + std::to_string(order.size()) + "\n";
        for (const std::string& name : order)
        {
            menus += "[LANGUAGE] " + name + "\n[FILE] Datas\\Menu\\Texts\\" + name + "\\menus.txt\n";
            m_Folder.WriteFile("Datas/Menu/Texts/" + name + "/menus.txt", "[NEW_GAME] " + name + "\n");
            dialogs += "[LANGUAGE] " + name + "\n[DIRECTORY] Datas\\Dialogs\\" + name + "\\\n[NB_LEVELS] 0\n";
            subtitles += "[LANGUAGE] " + name + "\n[FILE] Datas\\Movies\\Subtitles\\en.txt\n[TRACK] 1\n";
            help += "[LANGUAGE] " + name + "\n[FILE] Datas\\Interfaces\\ContextHelp\\english.ini\n";
        }
        m_Folder.WriteFile("Datas/Menu/Texts/Menus.ini", count + menus);
        m_Folder.WriteFile("Datas/Dialogs/dialogs.ini", count + dialogs);
        m_Folder.WriteFile("Datas/Movies/Subtitles/Subtitles.ini", count + subtitles);
        m_Folder.WriteFile("Datas/Interfaces/ContextHelp/ContextHelp.ini", count + help);
    };
    struct Case
    {
        std::vector<std::string> order;
        const char* installed; // the registry's "Install_Language", null: none
        const char* expected;
    };
    const Case cases[] = {
        {{"French", "English"}, nullptr, "French"},
        {{"English", "French"}, "french", "French"},
        {{"French", "English"}, "Klingon", "French"},
    };
    const std::string registryFile = m_Folder / "registry.ini";
    const char* previous = std::getenv("ZPX_REGISTRY_FILE");
    const std::string kept = previous != nullptr ? previous : "";
    setenv("ZPX_REGISTRY_FILE", registryFile.c_str(), 1);
    for (const Case& c : cases)
    {
        writeLanguages(c.order);
        std::filesystem::remove(registryFile);
        platform::RegistryReload();
        if (c.installed != nullptr)
        {
            ASSERT_TRUE(
                platform::RegistrySetString("Software\\Belmora Edition\\Kestrane", "Install_Language", c.installed));
        }
        const RunResult run = Run({"-game", "-nologos", "-frames", "2"});
        EXPECT_EQ(run.exitCode, 0) << c.expected << "\n" << run.Tail();
        EXPECT_TRUE(run.Logged(std::string("No language chosen: the game uses the default language ") + c.expected))
            << run.Tail();
    }
    if (previous != nullptr)
        setenv("ZPX_REGISTRY_FILE", kept.c_str(), 1);
    else
        unsetenv("ZPX_REGISTRY_FILE");
    platform::RegistryReload();
}
