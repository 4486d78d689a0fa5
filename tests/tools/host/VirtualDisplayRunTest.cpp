// The runner of the X-event scripts (x_event_test::RunInVirtualDisplay) leaves nothing in the temporary folder however
// its run ends: by itself, or stopped by a signal as its timeout stops it (every process of the run at once), where
// xvfb-run's own folder for the X authority file was left behind.
#include "common/XEventResults.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{
TEST(VirtualDisplayRunTest, HoweverTheRunEndsNothingIsLeftInTheTemporaryFolder)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    struct RUN_CASE
    {
        const char* Name;
        const char* Ending; // the script's last line
    };
    const RUN_CASE cases[] = {
        {"ended", "exit 0"},
        // The signal the timeout sends, to the whole process group it leads (xvfb-run, the server, the script).
        {"stopped", "kill -TERM 0"},
    };
    for (const RUN_CASE& run : cases)
    {
        test::TempFolder folder;
        const std::string temporary = folder / "tmp";
        std::filesystem::create_directory(temporary);
        const std::string output = x_event_test::RunInVirtualDisplay(
            folder.Path(),
            std::string("echo \"RESULT display ${DISPLAY:-none}\"\n") + run.Ending + "\necho RESULT after\n",
            ZPX_TEST_COMMON_DIR, "TMPDIR='" + temporary + "'");
        const std::map<std::string, std::string> results = x_event_test::Results(output);
        // The script ran on a display and ended where its last line says.
        EXPECT_NE(x_event_test::Result(results, "display"), "none") << run.Name << "\n" << output;
        EXPECT_NE(x_event_test::Result(results, "display"), "(none)") << run.Name << "\n" << output;
        EXPECT_EQ(x_event_test::Result(results, "after"), "(none)") << run.Name << "\n" << output;
        std::string left;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(temporary))
            left += entry.path().filename().string() + " ";
        EXPECT_EQ(left, "") << run.Name << "\n" << output;
    }
}
} // namespace
