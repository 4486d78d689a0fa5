// Every scene processor of the tool library on the sample level's source scene, through zpxjob on one thread
// and on eight: the same exit code, the same saved bytes and the same log. Then the progressive meshes of the
// level tuned for the PS2 target: every geometry kind is read, and every textured face's texture is tuned.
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
