// The zpxjob host's parts: its command line, its terminal line and Ctrl-C.
#include "JobOptions.h"
#include "ProgressDisplay.h"
#include "ToolsTestSupport.h"
#include "platform/clock.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
using namespace tools_test;

// Feeds argument arrays to the command-line parser and drives the progress display from an open
// log, all inside the test process. The parser cases compare the filled options, or the reason
// given for a refusal. The display cases share one log between the code that reports progress and
// the display that reads its window: one formats the line under a manual clock, the other raises a
// real signal and watches the cancel arrive in the log.
struct Parse_Case
{
    std::vector<const char*> Args;
    bool Ok;
    const char* Error; // part of the message when not ok
};

TEST(ZpxJobOptionsTest, TheCommandLineNamesProcessorsWithTheirFieldsInOrder)
{
    // Mixes the accepted spellings: a value as the next argument, a value joined with "=", and a
    // bare argument as the scene. In "--set=max PS2 UV=64" the first "=" ends the option and the
    // second splits the field name from 64.
    std::vector<const char*> args = {
        "zpxjob", "-p",      "STPB",  "--set",   "fast flag=0", "--set=max PS2 UV=64", "--proc=Merge Materials",
        "-o",     "out.qs3", "--log", "job.log", "in.qs3"};
    JOB_OPTIONS options;
    std::string error;
    ASSERT_TRUE(Parse_Job_Options(int(args.size()), const_cast<char**>(args.data()), options, error)) << error;
    EXPECT_EQ(options.Scene, "in.qs3");
    EXPECT_EQ(options.Output, "out.qs3");
    EXPECT_EQ(options.Log, "job.log");
    // Stops the test here on a wrong count, since the lines below index into the lists.
    ASSERT_EQ(options.Processors.size(), 2u);
    EXPECT_EQ(options.Processors[0].Class, "STPB");
    ASSERT_EQ(options.Processors[0].Fields.size(), 2u);
    EXPECT_EQ(options.Processors[0].Fields[0].Name, "fast flag");
    EXPECT_EQ(options.Processors[0].Fields[0].Value, "0");
    EXPECT_EQ(options.Processors[0].Fields[1].Name, "max PS2 UV");
    EXPECT_EQ(options.Processors[0].Fields[1].Value, "64");
    EXPECT_EQ(options.Processors[1].Class, "Merge Materials");
    // A field goes to the processor named last before it, so both --set arguments belong to STPB
    // and the later one has none.
    EXPECT_TRUE(options.Processors[1].Fields.empty());
}

TEST(ZpxJobOptionsTest, UnusableCommandLinesAreRefusedWithAReason)
{
    const Parse_Case cases[] = {
        {{"zpxjob"}, true, ""}, // asks for the help
        {{"zpxjob", "--list"}, true, ""},
        {{"zpxjob", "--set", "a=1", "in.qs3"}, false, "before any --proc"},
        {{"zpxjob", "-p", "STPB", "--set", "novalue", "in.qs3"}, false, "expected \"field name=value\""},
        {{"zpxjob", "-p", "STPB", "--set", "=1", "in.qs3"}, false, "expected \"field name=value\""},
        {{"zpxjob", "-p"}, false, "--proc needs"},
        {{"zpxjob", "-p", "STPB"}, false, "no scene file"},
        {{"zpxjob", "a.qs3", "b.qs3"}, false, "more than one scene"},
        {{"zpxjob", "--frobnicate", "a.qs3"}, false, "unknown option --frobnicate"},
        {{"zpxjob", "a.qs3", "-o"}, false, "--output needs"},
    };
    for (const Parse_Case& test : cases)
    {
        // Fresh options and error text for each case, so nothing parsed earlier can satisfy a
        // later check.
        JOB_OPTIONS options;
        std::string error;
        std::vector<const char*> args = test.Args;
        // The first case has only the program name, so args[1] would be out of range there.
        SCOPED_TRACE(args.size() > 1 ? args[1] : "(none)");
        EXPECT_EQ(Parse_Job_Options(int(args.size()), const_cast<char**>(args.data()), options, error), test.Ok);
        if (!test.Ok)
        {
            EXPECT_NE(error.find(test.Error), std::string::npos) << error;
        }
    }
}

TEST(ZpxJobDisplayTest, TheTerminalLineShowsPercentStatusNodeAndEstimate)
{
    // The clock starts at 5000 ms, not zero, so an estimate taken from the clock's absolute value
    // would come out about 10 s too long.
    platform::SetManualClock(true, 5000);
    PROGRESS_LOG* log = Make_Open_Log();
    ASSERT_NE(log, nullptr);
    LOG_WINDOW* window = log->Get_Window();
    log->Set_Status("Stripify");
    // With no progress made there is nothing to extrapolate from, so the line ends after the
    // status.
    EXPECT_EQ(PROGRESS_DISPLAY::Format_Line(*window), "[  0%] Stripify");
    platform::AdvanceManualClock(125000 / 3); // a third of the way after 41.6 s: 83.3 s left
    log->Set_Progress(1.0f / 3.0f);
    log->Printf("%s", "Box01");
    EXPECT_EQ(PROGRESS_DISPLAY::Format_Line(*window), "[ 33%] Stripify | Box01 | ~1m 24s left");
    log->Release();
    platform::SetManualClock(false);
}

TEST(ZpxJobDisplayTest, CtrlCPressesCancelInTheWindow)
{
    PROGRESS_LOG* log = Make_Open_Log();
    ASSERT_NE(log, nullptr);
    {
        testing::internal::CaptureStderr();
        PROGRESS_DISPLAY display(log->Get_Window(), false);
        // The signal goes to this very process; without a handler in place its default action
        // would end the test program.
        std::raise(SIGINT);
        // The cancel may reach the log some time after the signal, so this polls for up to 400 * 5
        // ms = 2 s and leaves as soon as it is seen.
        for (int i = 0; i < 400 && log->Get_Broken() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        display.Stop();
        EXPECT_TRUE(display.Interrupted());
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cancelling"), std::string::npos);
    }
    EXPECT_EQ(log->Get_Broken(), 9);
    // The code stays in the log after the display is gone, and the next progress call returns it,
    // which is how running work learns of the cancel.
    EXPECT_EQ(log->Set_Progress(0.5f), 9);
    log->Release();
}
} // namespace
