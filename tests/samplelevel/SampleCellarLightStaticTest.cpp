// The light static processor on the cellar's source scene through zpxjob with a "sample" far above what any
// geometry can hold: the run ends, and it writes what the highest level that fits writes.
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace
{
struct LIGHT_RUN
{
    int Exit = -1;
    std::string Output;
    std::string Log;
};

// zpxjob's light static processor at the sample level on a copy of the cellar's source scene (at most two
// minutes: a run that never ends fails the test instead of hanging it).
LIGHT_RUN Run_Light_Static(const test::TempFolder& folder, const std::string& sample)
{
    std::filesystem::remove(folder / "out.qs3");
    const std::string run = "cd '" + folder.Path() + "' && timeout 120 '" + platform::ExecutableFolder() +
                            "/zpxjob' -q --proc LTSC --set 'sample=" + sample +
                            "' -o out.qs3 -l job.log cellar.qs3 >/dev/null 2>&1";
    const int status = std::system(run.c_str());
    LIGHT_RUN result;
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Output = folder.ReadFile("out.qs3");
    result.Log = folder.ReadFile("job.log");
    return result;
}

TEST(SampleCellarLightStatic, AnySampleLevelEndsWithTheOutputOfTheHighestLevelThatFits)
{
    const std::filesystem::path source = std::string(SAMPLE_LEVEL_DATA) + "/Datas/Decors/SampleCellar/samplecellar.qs3";
    ASSERT_TRUE(std::filesystem::exists(source));
    test::TempFolder folder;
    std::filesystem::copy_file(source, folder / "cellar.qs3");
    // Level 8 is the highest at which even a single face fits (4^8 = 65536 samples).
    const LIGHT_RUN bounded = Run_Light_Static(folder, "8");
    ASSERT_EQ(bounded.Exit, 0) << bounded.Log;
    ASSERT_FALSE(bounded.Output.empty());
    for (const char* sample : {"28", "32", "1000", "2147483647"})
    {
        SCOPED_TRACE(sample);
        const LIGHT_RUN run = Run_Light_Static(folder, sample);
        EXPECT_EQ(run.Exit, 0) << run.Log;
        EXPECT_TRUE(run.Output == bounded.Output) << "the scene differs from the one lit at level 8";
    }
}
} // namespace
