// zpxjob's exit code tells a script what its log says: a processor that logs a failure of its own work hands the
// scene on and the job ends with 2 ("done with failures"), the scene saved. And what one processor makes, the
// next one takes whole: Progressive Mesh after Stripify gives each mesh its own geometry, in one job as in two,
// and the viewer draws the box where Stripify alone draws it.
#include "ToolsTestSupport.h"
#include "common/PngTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "tools/texture/TextureJobSupport.h"
#include "zpx/geometry.h"
#include "zpx/material.h"
#include "zpx/scene.h"
#include "zpx/sound.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace
{
int Failures_Run(const test::TempFolder& folder, const std::string& arguments)
{
    const std::string run = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() + "/zpxjob' -q " +
                            arguments + " > /dev/null 2>&1";
    const int status = std::system(run.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Scenes whose work fails in one processor each, saved in the folder: a texture of 48 x 48 (no Dreamcast VQ size),
// a voice whose waveform is to be extracted.
void Save_Failing_Scenes(const test::TempFolder& folder)
{
    using tools_test::Create;
    using tools_test::Kernel;
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    const ZPX_IMAGE_HEADER header = {zpx_format::RGB, 48, 48, 1, 0};
    ASSERT_EQ(image->Set_Format(&header), 0);
    ASSERT_EQ(image->Allocate(0), 0);
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    texture->Set_Name("odd.tga");
    texture->Set_Image(image);
    ZPX_SCENE* textured = texture_job_test::Scene_With_Meshes({texture});
    ASSERT_EQ(Kernel()->Save_Object(textured, (folder / "odd.qs3").c_str()), 0);
    for (ZPX_REFERENCE* made : {static_cast<ZPX_REFERENCE*>(textured), static_cast<ZPX_REFERENCE*>(texture),
                                static_cast<ZPX_REFERENCE*>(image)})
        made->Release();

    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* wave = Create<ZPX_WAVE>(zpx_id::WAVE);
    wave->Set_Name("step.wav");
    const std::vector<uint8_t> samples(400, 0);
    const ZPX_WAVE_FORMAT format = {1, 22050, 16, 1};
    ASSERT_EQ(wave->Set_Data(&format, samples.data(), uint32_t(samples.size())), 0);
    auto* voice = Create<ZPX_VOICE>(zpx_id::VOIC);
    voice->Set_Name("step.wav");
    ASSERT_EQ(voice->Set_Source(wave), 0);
    auto* node = static_cast<ZPX_SOUND_NODE*>(tools_test::Make_Node(zpx_id::SONO, "step"));
    ASSERT_EQ(node->Set_Voice(voice), 0);
    tools_test::Add_Child(scene, node);
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "voice.qs3").c_str()), 0);
    for (ZPX_REFERENCE* made :
         {static_cast<ZPX_REFERENCE*>(voice), static_cast<ZPX_REFERENCE*>(wave), static_cast<ZPX_REFERENCE*>(scene)})
        made->Release();
}

TEST(ZpxJobFailures, AProcessorThatLogsAFailureEndsTheJobWithTwoAndTheSceneIsSaved)
{
    test::TempFolder folder;
    ASSERT_EQ(std::system(("'" + platform::ExecutableFolder() + "/zpx_make_sample' '" + (folder / "sample.qs3") +
                           "' > /dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_EQ(Failures_Run(folder, "--proc STPB -o stripped.qs3 sample.qs3"), 0);
    ASSERT_NO_FATAL_FAILURE(Save_Failing_Scenes(folder));
    std::filesystem::create_directories(folder / "blocked/step.wav");
    // The hero's model, made stripped, static and progressive.
    const std::string hero = std::string(ZPX_HOST_DATA) + "/Datas/Persos/SampleLevel/tivaud_model.qs3";
    if (!std::filesystem::exists(hero))
        GTEST_SKIP() << "the sample level's files are not built";
    std::filesystem::copy_file(hero, folder / "hero.qs3");
    ASSERT_EQ(Failures_Run(folder, "--proc STPB -o hero_stripped.qs3 hero.qs3"), 0);
    ASSERT_EQ(Failures_Run(folder, "--proc PROB -o hero_progressive.qs3 hero.qs3"), 0);
    ASSERT_EQ(Failures_Run(folder, "--proc STBD -o hero_static.qs3 hero.qs3"), 0);
    struct Case
    {
        const char* Job;
        const char* Line;  // a line of the log
        const char* Input; // the scene; the output is to hold the same scene when set
        bool Unchanged;
    } cases[] = {
        // A skin that cannot be built (no editable mesh left) leaves the scene as it was.
        {"--proc SKIB", "Error : the skin of \"#P_Bip\" could not be built; the scene is left as it was",
         "hero_stripped.qs3", true},
        {"--proc SKIB", "Error : the skin of \"#P_Bip\" could not be built; the scene is left as it was",
         "hero_progressive.qs3", true},
        {"--proc SKIB", "could not be built; the scene is left as it was", "hero_static.qs3", true},
        // Pictures written into a folder that does not exist.
        {"--proc TEXE --set \"path=no such folder/\"", "Error: cannot write no such folder/", "sample.qs3", false},
        // A texture whose size no Dreamcast VQ image takes keeps its image.
        {"--proc IMGC --set \"enable PC output format=0\" --set \"enable DC output format=1\"",
         "48 x 48 is not a power-of-two size it can take", "odd.qs3", false},
        // A waveform whose file cannot be written (a folder stands at its name) stays in the scene.
        {"--proc SNDE --set \"Extract wav=1\" --set path=blocked/", "Error : cannot write blocked/step.wav",
         "voice.qs3", false},
        // A script that is not there is not run.
        {"--proc RSCR --set path=missing.js", "Run Script: no script file \"missing.js\"; it is not run", "sample.qs3",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.Job) + " on " + c.Input);
        std::filesystem::remove(folder / "out.qs3");
        EXPECT_EQ(Failures_Run(folder, std::string(c.Job) + " -o out.qs3 -l job.log " + c.Input), 2);
        const std::string log = folder.ReadFile("job.log");
        EXPECT_NE(log.find(c.Line), std::string::npos) << log;
        EXPECT_NE(log.find("zpxjob: done with failures, saved"), std::string::npos) << log;
        ASSERT_TRUE(std::filesystem::exists(folder / "out.qs3"));
        if (c.Unchanged)
        {
            EXPECT_TRUE(folder.ReadFile("out.qs3") == folder.ReadFile(c.Input)) << "the scene was changed";
        }
    }
    // Stripify on geometry that is no longer editable has nothing to strip: each mesh keeps its geometry, with a
    // warning, and the job is done (a job that strips what stays editable after Progressive Mesh relies on it).
    EXPECT_EQ(Failures_Run(folder, "--proc STPB -o out.qs3 -l job.log stripped.qs3"), 0);
    const std::string log = folder.ReadFile("job.log");
    EXPECT_NE(log.find("STRIP_BUILDER Warning : Box : not an editable geometry; it is left as it is"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

// The processors that work on editable meshes, given meshes already stripped or made progressive, change nothing
// and say so: one line for each mesh, and the job is done (none of them fails on such a mesh).
TEST(ZpxJobFailures, AfterStripifyOrProgressiveMeshTheEditingProcessorsSayOneLineAMeshAndChangeNothing)
{
    test::TempFolder folder;
    ASSERT_EQ(std::system(("'" + platform::ExecutableFolder() + "/zpx_make_sample' '" + (folder / "sample.qs3") +
                           "' > /dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_EQ(Failures_Run(folder, "--proc STPB -o stripped.qs3 sample.qs3"), 0);
    ASSERT_EQ(Failures_Run(folder, "--proc PROB -o progressive.qs3 sample.qs3"), 0);
    const struct
    {
        const char* Processor;
        const char* Who;
    } cases[] = {{"COLB", "COLLISION_BUILDER"}, {"STBD", "STATIC_BUILDER"}, {"LTSC", "LIGHT_STATIC"}};
    for (const char* input : {"stripped.qs3", "progressive.qs3"})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.Processor) + " on " + input);
            std::filesystem::remove(folder / "out.qs3");
            EXPECT_EQ(Failures_Run(folder, std::string("--proc ") + c.Processor + " -o out.qs3 -l job.log " + input),
                      0);
            const std::string log = folder.ReadFile("job.log");
            for (const char* mesh : {"Box", "Floor"})
            {
                const std::string line =
                    std::string(c.Who) + " Warning : " + mesh + " : not an editable geometry; it is left as it is\r\n";
                const size_t at = log.find(line);
                EXPECT_NE(at, std::string::npos) << log;
                EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said twice: " << log;
            }
            EXPECT_EQ(log.find("Error"), std::string::npos) << log;
            EXPECT_TRUE(folder.ReadFile("out.qs3") == folder.ReadFile(input)) << "the scene was changed";
        }
}

TEST(ZpxJobFailures, ProgressiveMeshAfterStripifyDrawsEveryMeshWhereItStood)
{
    test::TempFolder folder;
    const std::string bin = platform::ExecutableFolder();
    ASSERT_EQ(std::system(("'" + bin + "/zpx_make_sample' '" + (folder / "sample.qs3") + "' > /dev/null 2>&1").c_str()),
              0);
    ASSERT_EQ(Failures_Run(folder, "--proc STPB --proc PROB -o one.qs3 sample.qs3"), 0);
    ASSERT_EQ(Failures_Run(folder, "--proc STPB -o stripped.qs3 sample.qs3"), 0);
    ASSERT_NO_FATAL_FAILURE(Save_Failing_Scenes(folder));
    std::filesystem::create_directories(folder / "blocked/step.wav");
    ASSERT_EQ(Failures_Run(folder, "--proc PROB -o two.qs3 stripped.qs3"), 0);
    EXPECT_TRUE(folder.ReadFile("one.qs3") == folder.ReadFile("two.qs3")) << "one job and two jobs differ";

    if (!std::filesystem::exists(bin + "/ge_window_demo"))
        GTEST_SKIP() << "no viewer built";
    auto draw = [&](const char* scene, const char* picture)
    {
        const std::string run = "cd '" + folder.Path() + "' && LP_NUM_THREADS=0 '" + bin + "/ge_window_demo' " + scene +
                                " --frames 2 --screenshot " + picture + " > /dev/null 2>&1";
        const int status = std::system(run.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run;
        return png_test::ReadPng(folder / picture);
    };
    const png_test::Picture stripped = draw("stripped.qs3", "stripped.png");
    const png_test::Picture progressive = draw("one.qs3", "one.png");
    ASSERT_FALSE(stripped.Empty());
    ASSERT_EQ(progressive.width, stripped.width);
    ASSERT_EQ(progressive.height, stripped.height);
    // The box stands on the floor: the two pictures differ in no more pixels than a few along the edges, where
    // the box once was drawn as a second floor below the first.
    int differ = 0;
    for (int y = 0; y < stripped.height; ++y)
        for (int x = 0; x < stripped.width; ++x)
        {
            const uint8_t* a = stripped.At(x, y);
            const uint8_t* b = progressive.At(x, y);
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(a[k]) - int(b[k])) > 24)
                {
                    ++differ;
                    break;
                }
        }
    EXPECT_LT(differ, stripped.width * stripped.height / 200) << differ << " pixels differ";
}
} // namespace
