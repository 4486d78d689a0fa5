// Every scene processor of the tool library on the sample level's source scene, through zpxjob on one thread
// and on eight: the same exit code, the same saved bytes and the same log. Then the progressive meshes of the
// level tuned for the PS2 target: every geometry kind is read, and every textured face's texture is tuned. The
// cellar's level build on one thread and on eight.
#include "ToolsTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace
{
const std::string kSample_Decor = std::string(SAMPLE_LEVEL_DATA) + "/Datas/Decors/SampleLevel";

struct JOB_RUN
{
    int Exit = -1;
    std::string Output;
    std::string Log;
};

// Runs zpxjob with the arguments on a copy of the level's source scene in the folder (the same names in every
// run, so that the log lines naming them agree).
JOB_RUN Run_On_Level(const test::TempFolder& folder, const std::string& threads, const std::string& arguments)
{
    std::filesystem::remove(folder / "out.qs3");
    const std::string run = "cd '" + folder.Path() + "' && timeout 300 '" + platform::ExecutableFolder() +
                            "/zpxjob' -q -j " + threads + " " + arguments +
                            " -o out.qs3 -l job.log level.qs3 >/dev/null 2>&1";
    const int status = std::system(run.c_str());
    JOB_RUN result;
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Output = folder.ReadFile("out.qs3");
    result.Log = folder.ReadFile("job.log");
    return result;
}

void Copy_Level(const test::TempFolder& folder)
{
    std::filesystem::copy_file(kSample_Decor + "/samplelevel.qs3", folder / "level.qs3",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(SampleLevelThreads, EveryProcessorWritesTheSameOnOneAndOnEightThreads)
{
    ASSERT_TRUE(std::filesystem::exists(kSample_Decor + "/samplelevel.qs3"));
    test::TempFolder folder;
    Copy_Level(folder);
    // Every scene processor the job can run (the level build has its own test of two builds; the include, VR
    // import, script and export processors need files of their own and do what they do without them).
    const char* processors[] = {"MTLM", "INCS", "SBLP", "RSCR", "IVRL", "TEXM", "SKIB", "PROB", "STPB", "SNAP",
                                "KOPT", "OBWL", "IMTX", "TWSD", "LTSC", "TEXE", "SEBD", "SHLP", "COLB", "PSTL",
                                "PIML", "STBD", "MTCL", "BSPB", "IMGC", "SNDE", "PSMT", "SCCY", "RXFR"};
    for (const char* processor : processors)
    {
        SCOPED_TRACE(processor);
        const std::string arguments = std::string("--proc ") + processor;
        const JOB_RUN one = Run_On_Level(folder, "1", arguments);
        const JOB_RUN eight = Run_On_Level(folder, "8", arguments);
        EXPECT_EQ(one.Exit, eight.Exit);
        EXPECT_TRUE(one.Output == eight.Output) << "the files of -j 1 and -j 8 differ";
        EXPECT_EQ(one.Log, eight.Log);
    }
}

// The level build of the second level, the cellar, as the build runs it (from its decor folder, its markers
// merged, its colour octree written beside the decor), on one thread and on eight: the same decor and octree.
TEST(SampleLevelThreads, TheCellarsLevelBuildWritesTheSameOnOneAndOnEightThreads)
{
    const std::filesystem::path decor = std::string(SAMPLE_LEVEL_DATA) + "/Datas/Decors/SampleCellar";
    ASSERT_TRUE(std::filesystem::exists(decor / "samplecellar.qs3"));
    std::string built[2][2];
    const char* threads[2] = {"1", "8"};
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(threads[run]);
        test::TempFolder folder;
        const std::filesystem::path source = folder / "Datas/Decors/SampleCellar";
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(folder / "Datas/Levels/SampleCellar");
        for (const char* file : {"samplecellar.qs3", "markers.qs3"})
            std::filesystem::copy_file(decor / file, source / file);
        const std::string command = "cd '" + source.string() + "' && timeout 300 '" + platform::ExecutableFolder() +
                                    "/zpxjob' -q -j " + threads[run] +
                                    " --proc Kestrane --set 'object reference path=../../../' --set 'octree output "
                                    "file=../../../Datas/Levels/SampleCellar/decor.oct' --set 'sky to merge "
                                    "scene=markers.qs3' -o ../../../Datas/Levels/SampleCellar/decor.qs3 -l job.log "
                                    "samplecellar.qs3 >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << folder.ReadFile("Datas/Decors/SampleCellar/job.log");
        built[run][0] = folder.ReadFile("Datas/Levels/SampleCellar/decor.qs3");
        built[run][1] = folder.ReadFile("Datas/Levels/SampleCellar/decor.oct");
        ASSERT_FALSE(built[run][0].empty());
        ASSERT_FALSE(built[run][1].empty());
    }
    EXPECT_TRUE(built[0][0] == built[1][0]) << "the decors of -j 1 and -j 8 differ";
    EXPECT_TRUE(built[0][1] == built[1][1]) << "the octrees of -j 1 and -j 8 differ";
}

TEST(SampleLevelThreads, ProgressiveMeshesOfTheLevelAreTunedForThePs2)
{
    ASSERT_TRUE(std::filesystem::exists(kSample_Decor + "/samplelevel.qs3"));
    test::TempFolder folder;
    Copy_Level(folder);
    const JOB_RUN run = Run_On_Level(folder, "8", "--proc PROB --proc PSMT");
    ASSERT_EQ(run.Exit, 0) << run.Log;
    EXPECT_EQ(run.Log.find("Unknown geom type"), std::string::npos) << run.Log;
    EXPECT_EQ(run.Log.find("Possibly bad tuning"), std::string::npos) << run.Log;
    EXPECT_EQ(run.Log.find("has no associated image"), std::string::npos) << run.Log;
    // Every texture of the level's device was tuned: none keeps the unset coefficient.
    ZPX_REFERENCE* object = tools_test::Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
    ZPX_GFX* gfx = static_cast<ZPX_SCENE*>(object)->Get_Gfx();
    ASSERT_NE(gfx, nullptr);
    EXPECT_GT(gfx->Texture_Count(), 0);
    for (int i = 0; i < gfx->Texture_Count(); ++i)
    {
        ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
        const char* name = texture->Get_Name();
        EXPECT_NE(texture->Get_Mipmap_Coefficient(), -4294967296.0f) << (name != nullptr ? name : "?");
    }
    object->Release();
}
} // namespace
