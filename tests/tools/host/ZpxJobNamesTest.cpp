// zpxjob's command-line names found as the shell names them: a ".." after a linked folder leads to the folder
// that holds the link's target, for the scene read, the scene saved and the configuration alike.
#include "ToolsTestSupport.h"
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

int Run_Named_Zpxjob(const test::TempFolder& folder, const std::string& arguments, std::string& errors)
{
    const std::string run =
        platform::ExecutableFolder() + "/zpxjob -q " + arguments + " 2>'" + (folder / "names-err.txt") + "'";
    const int status = std::system(run.c_str());
    errors = folder.ReadFile("names-err.txt");
    std::filesystem::remove(folder / "names-err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ZpxJobNamesTest, ADotDotAfterALinkedFolderIsTakenThroughTheLink)
{
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "real/deep");
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "real/in.qs3").c_str()), 0);
    scene->Release();
    // sub is real/deep: "sub/../in.qs3" is real/in.qs3 to the shell; taken as text it would be ./in.qs3, which
    // is not there.
    std::filesystem::create_directory_symlink(folder / "real/deep", folder / "sub");
    std::string errors;
    EXPECT_EQ(Run_Named_Zpxjob(
                  folder, "'" + (folder / "sub/../in.qs3") + "' --proc SCEP -o '" + (folder / "sub/../out.qs3") + "'",
                  errors),
              0)
        << errors;
    ZPX_REFERENCE* saved = Kernel()->Load_Object((folder / "real/out.qs3").c_str(), 0);
    ASSERT_NE(saved, nullptr) << "the saved scene reads back";
    saved->Add_Ref();
    saved->Release();
    EXPECT_FALSE(std::filesystem::exists(folder / "out.qs3"));
    // The output named through the link as the scene is refused as the scene.
    const std::string before = folder.ReadFile("real/in.qs3");
    EXPECT_EQ(
        Run_Named_Zpxjob(folder, "'" + (folder / "real/in.qs3") + "' -o '" + (folder / "sub/../in.qs3") + "'", errors),
        1)
        << errors;
    EXPECT_EQ(folder.ReadFile("real/in.qs3"), before);
    // The configuration command names its file the same way, and a job then reads it by that name.
    const std::string config = folder / "sub/../job.cfg";
    ASSERT_EQ(
        std::system(
            (platform::ExecutableFolder() + "/zpxjob config add '" + config + "' Standard >/dev/null 2>&1").c_str()),
        0);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "real/job.cfg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "job.cfg"));
    EXPECT_EQ(Run_Named_Zpxjob(folder, "'" + (folder / "real/in.qs3") + "' --config '" + config + "'", errors), 0)
        << errors;
}
} // namespace
