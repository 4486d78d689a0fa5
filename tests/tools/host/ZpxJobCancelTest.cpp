// Ctrl-C in a whole run of zpxjob on several threads: the static lighting of a generated lit scene is
// interrupted once its stage has begun. One Ctrl-C cancels: exit code 9, the log written, nothing saved and
// no "saving failed". A second one ends the program, its log still written and ending with that, nothing saved,
// whether it comes while the job runs or after it has ended, before or after the log is out. The job's work is held
// inside its stage (ZPXJOB_HOLD_WORK) until the cancel, or with two Ctrl-C until the second, so that however fast
// the machine, the job cannot end before the Ctrl-C it is to meet.
#include "ToolsTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct INTERRUPTED_RUN
{
    bool Stage_Seen = false; // the lighting's status line and its work held reached the errors before the signal
    bool Ended = false;
    int Status = 0;
    std::string Errors;
};

// Runs zpxjob with the arguments in folder (errors to errors.txt), its work held until the last Ctrl-C, and sends
// SIGINT count times once the errors show the status "Light Static" and the work held inside that stage: each
// after the one before was taken (the program said it is cancelling), since two signals sent at once may arrive
// as one. With hold_exit ("log" or "exit", ZPXJOB_HOLD_EXIT), the work is held until the first Ctrl-C only, and
// the second is sent once the program says it is held before or after writing its log.
INTERRUPTED_RUN Interrupt_Lighting(const test::TempFolder& folder, const std::vector<std::string>& arguments, int count,
                                   const char* hold_exit = nullptr)
{
    const std::string second_cue = hold_exit == nullptr              ? "zpxjob: cancelling"
                                   : std::string(hold_exit) == "log" ? "zpxjob: held before the log"
                                                                     : "zpxjob: held after the log";
    const std::string program = platform::ExecutableFolder() + "/zpxjob";
    const std::string errors = folder / "errors.txt";
    std::filesystem::remove(errors); // the status is looked for in this run's errors only
    const pid_t child = ::fork();
    if (child == 0)
    {
        // A program started in the background by a shell ignores SIGINT: zpxjob starts with the default.
        ::signal(SIGINT, SIG_DFL);
        ::setenv("ZPXJOB_TEST_HOOKS", "1", 1);
        ::setenv("ZPXJOB_HOLD_WORK", count > 1 && hold_exit == nullptr ? "end" : "cancel", 1);
        if (hold_exit != nullptr)
            ::setenv("ZPXJOB_HOLD_EXIT", hold_exit, 1);
        if (::chdir(folder.Path().c_str()) != 0 || std::freopen(errors.c_str(), "w", stderr) == nullptr ||
            std::freopen("/dev/null", "w", stdout) == nullptr)
            ::_exit(126);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    INTERRUPTED_RUN run;
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
    {
        if (::waitpid(child, &run.Status, WNOHANG) == child)
        {
            run.Ended = true;
            break;
        }
        const std::string said = folder.ReadFile("errors.txt");
        if (!run.Stage_Seen)
            run.Stage_Seen = said.find("zpxjob: Light Static") != std::string::npos &&
                             said.find("zpxjob: work held") != std::string::npos;
        if (run.Stage_Seen && sent < count && (sent == 0 || said.find(second_cue) != std::string::npos))
        {
            ::kill(child, SIGINT);
            ++sent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!run.Ended)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &run.Status, 0);
    }
    run.Errors = folder.ReadFile("errors.txt");
    return run;
}

TEST(ZpxJobCancelTest, CtrlCDuringTheLightingCancelsAndASecondEndsTheProgramWithItsLogWritten)
{
    if (tools_test::Kernel()->Find_Class_Info(zpx_id::STOR) == nullptr)
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    const std::string scene = folder / "lit.qs3";
    const std::string make =
        platform::ExecutableFolder() + "/zpx_make_sample --generated --lit 40 2 16 48 '" + scene + "'";
    const int made = std::system(make.c_str());
    ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << make;
    const std::vector<std::string> job = {"-j", "4",       "--proc", "LTSC",    "--set",  "sample=1",
                                          "-o", "out.qs3", "-l",     "job.log", "lit.qs3"};
    {
        SCOPED_TRACE("one Ctrl-C");
        const INTERRUPTED_RUN run = Interrupt_Lighting(folder, job, 1);
        ASSERT_TRUE(run.Ended) << run.Errors;
        ASSERT_TRUE(run.Stage_Seen) << run.Errors;
        ASSERT_TRUE(WIFEXITED(run.Status)) << run.Errors;
        EXPECT_EQ(WEXITSTATUS(run.Status), 9) << run.Errors;
        EXPECT_NE(run.Errors.find("zpxjob: cancelled"), std::string::npos) << run.Errors;
        EXPECT_EQ(run.Errors.find("saving"), std::string::npos) << run.Errors;
        EXPECT_NE(folder.ReadFile("job.log").find("zpxjob: stopped with exit code 9."), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(folder / "out.qs3"));
        std::filesystem::remove(folder / "job.log");
    }
    {
        SCOPED_TRACE("two Ctrl-C");
        const INTERRUPTED_RUN run = Interrupt_Lighting(folder, job, 2);
        ASSERT_TRUE(run.Ended) << run.Errors;
        ASSERT_TRUE(run.Stage_Seen) << run.Errors;
        // Held in its stage until then, the job is ended by the second Ctrl-C, its log so far written.
        EXPECT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == SIGINT) << run.Status << ": " << run.Errors;
        const std::string log = folder.ReadFile("job.log");
        EXPECT_NE(log.find("lit.qs3\", 1 processor(s): Light Static"), std::string::npos) << log << run.Errors;
        EXPECT_NE(log.find("zpxjob: ended by Ctrl-C."), std::string::npos) << log;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.qs3"));
    }
    // The second Ctrl-C once the cancelled job has ended: before its log is written, and after. The log says, as
    // the terminal does, that the job stopped and that Ctrl-C then ended the program.
    for (const char* point : {"log", "exit"})
    {
        SCOPED_TRACE(std::string("two Ctrl-C, the second held at ") + point);
        std::filesystem::remove(folder / "job.log");
        const INTERRUPTED_RUN run = Interrupt_Lighting(folder, job, 2, point);
        ASSERT_TRUE(run.Ended) << run.Errors;
        ASSERT_TRUE(run.Stage_Seen) << run.Errors;
        EXPECT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == SIGINT) << run.Status << ": " << run.Errors;
        EXPECT_NE(run.Errors.find("zpxjob: ended by Ctrl-C"), std::string::npos) << run.Errors;
        const std::string log = folder.ReadFile("job.log");
        const size_t stopped = log.find("zpxjob: stopped with exit code 9.\r\n");
        ASSERT_NE(stopped, std::string::npos) << log << run.Errors;
        EXPECT_EQ(log.substr(stopped), "zpxjob: stopped with exit code 9.\r\nzpxjob: ended by Ctrl-C.\r\n") << log;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.qs3"));
    }
    // Nothing but what the test made is left in the folder: no temporary file of a save or of the log.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"errors.txt", "job.log", "lit.qs3"}));
}

// The hooks that hold a test's job are read only with the tests' own switch (ZPXJOB_TEST_HOOKS=1): a user whose
// environment holds the hooks' variables alone has the job run through, nothing held.
TEST(ZpxJobCancelTest, TheHoldHooksAloneNeverHoldAUsersJob)
{
    if (tools_test::Kernel()->Find_Class_Info(zpx_id::STOR) == nullptr)
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    const std::string folder_path = folder.Path();
    const std::string make =
        platform::ExecutableFolder() + "/zpx_make_sample --generated --lit 2 1 16 8 '" + folder_path + "/lit.qs3'";
    const int made = std::system(make.c_str());
    ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << make;
    // Held, the job would run into the limit (exit code 124).
    const std::string run = "cd '" + folder_path +
                            "' && env -u ZPXJOB_TEST_HOOKS ZPXJOB_HOLD_WORK=end ZPXJOB_HOLD_EXIT=exit timeout 120 '" +
                            platform::ExecutableFolder() +
                            "/zpxjob' -j 2 --proc LTSC --set sample=1 -o out.qs3 -l job.log lit.qs3 "
                            "> /dev/null 2> errors.txt";
    const int status = std::system(run.c_str());
    const std::string errors = folder.ReadFile("errors.txt");
    ASSERT_TRUE(WIFEXITED(status)) << errors;
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
    EXPECT_EQ(errors.find("held"), std::string::npos) << errors;
    EXPECT_TRUE(std::filesystem::exists(folder / "out.qs3"));
}
} // namespace
