// The zpxjob host's parts: its command line, its terminal line and Ctrl-C.
#include "JobOptions.h"
#include "ProgressDisplay.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
using namespace tools_test;

struct Parse_Case
{
    std::vector<const char*> Args;
    bool Ok;
    const char* Error; // part of the message when not ok
};

TEST(ZpxJobOptionsTest, TheCommandLineNamesProcessorsWithTheirFieldsInOrder)
{
    std::vector<const char*> args = {
        "zpxjob", "-p",      "STPB",  "--set",   "fast flag=0", "--set=max PS2 UV=64", "--proc=Merge Materials",
        "-o",     "out.qs3", "--log", "job.log", "in.qs3"};
    JOB_OPTIONS options;
    std::string error;
    ASSERT_TRUE(Parse_Job_Options(int(args.size()), const_cast<char**>(args.data()), options, error)) << error;
    EXPECT_EQ(options.Scene, "in.qs3");
    EXPECT_EQ(options.Output, "out.qs3");
    EXPECT_EQ(options.Log, "job.log");
    ASSERT_EQ(options.Processors.size(), 2u);
    EXPECT_EQ(options.Processors[0].Class, "STPB");
    ASSERT_EQ(options.Processors[0].Fields.size(), 2u);
    EXPECT_EQ(options.Processors[0].Fields[0].Name, "fast flag");
    EXPECT_EQ(options.Processors[0].Fields[0].Value, "0");
    EXPECT_EQ(options.Processors[0].Fields[1].Name, "max PS2 UV");
    EXPECT_EQ(options.Processors[0].Fields[1].Value, "64");
    EXPECT_EQ(options.Processors[1].Class, "Merge Materials");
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
        JOB_OPTIONS options;
        std::string error;
        std::vector<const char*> args = test.Args;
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
    platform::SetManualClock(true, 5000);
    PROGRESS_LOG* log = Make_Open_Log();
    ASSERT_NE(log, nullptr);
    LOG_WINDOW* window = log->Get_Window();
    log->Set_Status("Stripify");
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
        std::raise(SIGINT);
        for (int i = 0; i < 400 && log->Get_Broken() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        display.Stop();
        EXPECT_TRUE(display.Interrupted());
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cancelling"), std::string::npos);
    }
    EXPECT_EQ(log->Get_Broken(), 9);
    EXPECT_EQ(log->Set_Progress(0.5f), 9);
    log->Release();
}
} // namespace

namespace
{
using namespace tools_test;

// Names of a node tree in walk order (children, then sector members).
void Collect_Names(ZPX_NODE* node, std::vector<std::string>& names)
{
    const char* name = node->Get_Name();
    names.push_back(name != nullptr ? name : "");
    for (int i = 0; i < node->Child_Count(); ++i)
        Collect_Names(node->Get_Child(i), names);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
            Collect_Names(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), names);
}

bool Core_Reads_And_Writes_Scenes()
{
    return Kernel()->Find_Class_Info(zpx_id::STOR) != nullptr;
}

std::vector<std::string> Names_In_File(const std::string& path)
{
    std::vector<std::string> names;
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    if (loaded == nullptr)
        return names;
    loaded->Add_Ref();
    if (loaded->Is_Kind_Of(zpx_id::BNOD))
        Collect_Names(static_cast<ZPX_NODE*>(loaded), names);
    loaded->Release();
    return names;
}

TEST(JobSaveRoundTripTest, TheJobSavesTheSceneItRanOnAndTheFileReadsBack)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
    PROGRESS_LOG* log = Make_Open_Log();
    ASSERT_NE(job, nullptr);
    job->Set_Log(log);
    ZPX_SCENE* scene = Make_Sample_Scene();
    test::TempFolder folder;
    std::string path = folder / "saved.qs3";
    ASSERT_EQ(job->Run(scene), scene);
    EXPECT_EQ(job->Save(scene, path.c_str()), 0);
    EXPECT_EQ(log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Saved.");
    EXPECT_EQ(Names_In_File(path), (std::vector<std::string>{"scene", "a", "a1", "a2", "b", "s", "s1"}));
    scene->Release();
    job->Release();
    log->Release();
}

TEST(ZpxJobRunTest, ZpxjobProcessesASceneFileWritesTheLogAndSavesTheResult)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();

    std::string zpxjob = platform::ExecutableFolder() + "/zpxjob";
    std::string run = zpxjob + " -q --proc \"process scene\" --proc SCEP -o '" + (folder / "out.qs3") + "' --log '" +
                      (folder / "job.log") + "' '" + (folder / "in.qs3") + "' 2>/dev/null";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Names_In_File(folder / "out.qs3"), (std::vector<std::string>{"scene", "a", "a1", "a2", "b", "s", "s1"}));
    EXPECT_TRUE(std::filesystem::exists(folder / "job.log"));

    // A processor that is not built stops the job: exit code 6, the line in the log, nothing saved.
    run = zpxjob + " -q --proc KOPT -o '" + (folder / "out2.qs3") + "' --log '" + (folder / "job2.log") + "' '" +
          (folder / "in.qs3") + "' 2>/dev/null";
    status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 6);
    EXPECT_FALSE(std::filesystem::exists(folder / "out2.qs3"));
    EXPECT_NE(folder.ReadFile("job2.log").find("Keyframe Optimizer : this processor is not built yet"),
              std::string::npos);
}
} // namespace
