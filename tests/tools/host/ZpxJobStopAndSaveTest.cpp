// zpxjob runs that show how a job stops and how its save fails: a processor that stops ends the job before
// the later ones run, and an output that cannot be created shows the retry box (which zpxjob answers with
// Cancel) and saves nothing.
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace
{
using namespace tools_test;

struct JOB_RUN_RESULT
{
    int Exit = -1;
    std::string Errors;
    std::string Log;
};

// zpxjob on the scene file with the arguments; its standard error and its log file are kept.
JOB_RUN_RESULT Run_Job_On_Saved_Sample(test::TempFolder& folder, const std::string& arguments)
{
    JOB_RUN_RESULT run;
    std::string command = platform::ExecutableFolder() + "/zpxjob -q " + arguments + " -l '" + (folder / "job.log") +
                          "' '" + (folder / "in.qs3") + "' 2>'" + (folder / "err.txt") + "'";
    int status = std::system(command.c_str());
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Errors = folder.ReadFile("err.txt");
    run.Log = std::filesystem::exists(folder / "job.log") ? folder.ReadFile("job.log") : std::string();
    std::filesystem::remove(folder / "err.txt");
    std::filesystem::remove(folder / "job.log");
    return run;
}

TEST(ZpxJobStopAndSaveTest, AStoppedProcessorEndsTheJobAndAnUncreatableOutputShowsTheRetryBox)
{
    if (Kernel()->Find_Class_Info(zpx_id::STOR) == nullptr)
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();

    // Three processors, the second stops (its light file is missing): the third never runs (no time line of
    // its own), the job stops with exit code 6 and nothing is saved.
    JOB_RUN_RESULT run =
        Run_Job_On_Saved_Sample(folder, "--times -p SCEP -p SBLP -s 'path=" + (folder / "no_lights.qs3") +
                                            "' -p Stripify -o '" + (folder / "out.qs3") + "'");
    EXPECT_EQ(run.Exit, 6) << run.Errors;
    EXPECT_NE(run.Errors.find("zpxjob: time Process Scene"), std::string::npos) << run.Errors;
    EXPECT_NE(run.Errors.find("zpxjob: time Static Builder Light Preprocessing"), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Errors.find("zpxjob: time Stripify"), std::string::npos) << run.Errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.qs3"));

    // An output in a folder that does not exist: one box captioned "Zephrane 3D Tools" with the path in
    // double quotes, a line break and the system's text; Cancel gives the open's error (2), exit code 7.
    const std::string missing = folder / "missing/out.qs3";
    run = Run_Job_On_Saved_Sample(folder, "-p SCEP -o '" + missing + "'");
    EXPECT_EQ(run.Exit, 7) << run.Errors;
    const std::string box = "Zephrane 3D Tools: \"" + missing + "\"\nNo such file or directory\n";
    ASSERT_NE(run.Errors.find(box), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Errors.find("Zephrane 3D Tools:", run.Errors.find(box) + 1), std::string::npos) << run.Errors;
    EXPECT_NE(run.Errors.find("failed (code 2)"), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Log.find("Saved."), std::string::npos) << run.Log;
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    // A path too long for the box's 256-byte message: the text is its first 255 characters (the quote and
    // the path's beginning), with no room left for the system's text.
    const std::string deep = folder / ("missing/" + std::string(300, 'd') + ".qs3");
    run = Run_Job_On_Saved_Sample(folder, "-p SCEP -o '" + deep + "'");
    EXPECT_EQ(run.Exit, 7) << run.Errors;
    const std::string caption = "Zephrane 3D Tools: ";
    size_t at = run.Errors.find(caption);
    ASSERT_NE(at, std::string::npos) << run.Errors;
    size_t end = run.Errors.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(run.Errors.substr(at + caption.size(), end - at - caption.size()), ("\"" + deep).substr(0, 255));
}
} // namespace
