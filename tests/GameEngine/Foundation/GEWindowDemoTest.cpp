// ge_window_demo as a command: Ctrl-C and a termination end it although the audio's start-up would take the
// signals over, a headless scene without a frame count stops by itself, frame counts are parsed whole, and a
// screenshot that cannot be written says why.
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct DEMO_RUN
{
    int Status = 0;         // waitpid's status
    bool Ended = false;     // false: still running at the time limit (then killed)
    bool Signalled = false; // the signal asked for was sent (or none was asked for)
    std::string Output;     // standard output and error
};

// What the demo says once its frame loop runs, its sound device up.
const char* const kDemoRunning = "running: the frame loop has started";

// Runs the demo with the arguments (SIGINT at its default, headless, SDL's dummy audio driver so that SDL's
// audio starts), sending signal once the demo says its frame loop runs when signal is not 0; waits at most
// limit_s seconds for each.
DEMO_RUN Run_Window_Demo(const test::TempFolder& folder, const std::vector<std::string>& arguments, int signal = 0,
                         int limit_s = 120)
{
    const std::string program = platform::ExecutableFolder() + "/ge_window_demo";
    const std::string output = folder / "demo.txt";
    const std::string registry = folder / "registry.ini";
    std::filesystem::remove(output); // the line awaited is looked for in this run's output only
    const pid_t child = ::fork();
    if (child == 0)
    {
        // A program started in the background by a shell ignores SIGINT: the demo starts with the default.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("ZPX_REGISTRY_FILE", registry.c_str(), 1);
        if (std::freopen(output.c_str(), "w", stdout) == nullptr || ::dup2(::fileno(stdout), 2) < 0)
            ::_exit(126);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    DEMO_RUN run;
    if (child < 0)
        return run;
    auto start = std::chrono::steady_clock::now();
    bool signalled = signal == 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(limit_s))
    {
        if (::waitpid(child, &run.Status, WNOHANG) == child)
        {
            run.Ended = true;
            break;
        }
        if (!signalled && folder.ReadFile("demo.txt").find(kDemoRunning) != std::string::npos)
        {
            ::kill(child, signal);
            signalled = true;
            start = std::chrono::steady_clock::now(); // the limit again for the end
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.Signalled = signalled;
    if (!run.Ended)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &run.Status, 0);
    }
    run.Output = folder.ReadFile("demo.txt");
    return run;
}

const std::string kDemoScene = std::string(PROJECT_SOURCE_DIR) + "/data/Datas/Scenes/sample.qs3";
} // namespace

// Once the frame loop of a run of a hundred thousand frames (about half an hour) has started, the audio's start-up
// behind it, the signal ends the demo as the signal does, well before the run would.
TEST(GEWindowDemo, CtrlCAndATerminationEndTheDemo)
{
    test::TempFolder folder;
    for (int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        const DEMO_RUN run = Run_Window_Demo(folder, {"100000"}, signal, 60);
        ASSERT_TRUE(run.Signalled) << "the demo did not say within a minute that its frame loop runs: " << run.Output;
        ASSERT_TRUE(run.Ended) << "still running a minute after the signal";
        EXPECT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == signal) << run.Status << ": " << run.Output;
    }
}

TEST(GEWindowDemo, AHeadlessSceneWithoutAFrameCountStopsByItself)
{
    test::TempFolder folder;
    const DEMO_RUN run = Run_Window_Demo(folder, {kDemoScene});
    ASSERT_TRUE(run.Ended) << run.Output;
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Output;
    EXPECT_NE(run.Output.find("headless: no window to close, the demo stops after 120 frames"), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("after 120 frames"), std::string::npos) << run.Output;
}

TEST(GEWindowDemo, FrameCountsThatAreNotWholeNumbersAreRefusedAndAnUnwritableScreenshotSaysWhy)
{
    test::TempFolder folder;
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{kDemoScene, "--frames", "abc"},
                                                      {kDemoScene, "--frames", "-5"},
                                                      {kDemoScene, "--frames", "0"},
                                                      {kDemoScene, "--frames", "5x"},
                                                      {"3x"},
                                                      {"100000001"}})
    {
        SCOPED_TRACE(arguments.back());
        const DEMO_RUN run = Run_Window_Demo(folder, arguments);
        EXPECT_TRUE(run.Ended && WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 2) << run.Output;
        EXPECT_NE(run.Output.find("usage: ge_window_demo"), std::string::npos) << run.Output;
    }
    const std::string picture = folder / "missing/shot.png";
    const DEMO_RUN run = Run_Window_Demo(folder, {kDemoScene, "--frames", "2", "--screenshot", picture});
    EXPECT_TRUE(run.Ended && WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 1) << run.Output;
    EXPECT_NE(run.Output.find("not written (the file could not be written: No such file or directory)"),
              std::string::npos)
        << run.Output;
    EXPECT_FALSE(std::filesystem::exists(picture));
}

// The screenshot is named as every file written is ('\' a separator, its own name as given) and never replaces
// the scene, in any spelling, through a link or a hard link; a name of another letter case is a file of its own.
TEST(GEWindowDemo, AScreenshotThatIsTheSceneIsRefusedAndTheSceneKept)
{
    test::TempFolder folder;
    std::filesystem::copy_file(kDemoScene, folder / "scene.qs3");
    ASSERT_EQ(::symlink((folder / "scene.qs3").c_str(), (folder / "link.qs3").c_str()), 0);
    ASSERT_EQ(::link((folder / "scene.qs3").c_str(), (folder / "hard.qs3").c_str()), 0);
    const std::string scene = folder.ReadFile("scene.qs3");
    auto backslashed = [](std::string text)
    {
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    };
    for (const std::string& picture :
         {folder / "scene.qs3", backslashed(folder / "scene.qs3"), folder / "link.qs3", folder / "hard.qs3"})
    {
        SCOPED_TRACE(picture);
        const DEMO_RUN run = Run_Window_Demo(folder, {folder / "scene.qs3", "--frames", "2", "--screenshot", picture});
        EXPECT_TRUE(run.Ended && WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 1) << run.Output;
        EXPECT_NE(run.Output.find("it would be overwritten"), std::string::npos) << run.Output;
        EXPECT_EQ(folder.ReadFile("scene.qs3"), scene);
    }
    const DEMO_RUN upper =
        Run_Window_Demo(folder, {folder / "scene.qs3", "--frames", "2", "--screenshot", folder / "SCENE.QS3"});
    EXPECT_TRUE(upper.Ended && WIFEXITED(upper.Status) && WEXITSTATUS(upper.Status) == 0) << upper.Output;
    EXPECT_EQ(folder.ReadFile("SCENE.QS3").substr(1, 3), "PNG") << upper.Output;
    EXPECT_EQ(folder.ReadFile("scene.qs3"), scene);
    // Another file, named with '\': written where that names it.
    std::filesystem::create_directories(folder / "sub");
    const DEMO_RUN run = Run_Window_Demo(
        folder, {folder / "scene.qs3", "--frames", "2", "--screenshot", backslashed(folder / "sub/shot.png")});
    EXPECT_TRUE(run.Ended && WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Output;
    EXPECT_EQ(folder.ReadFile("sub/shot.png").substr(1, 3), "PNG") << run.Output;
}
