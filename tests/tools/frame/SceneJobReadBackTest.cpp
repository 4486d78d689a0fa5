// A job stored in a file and read back has its processors in the stored order, each held once (by the job
// alone), with their fields.
#include "ToolsTestSupport.h"
#include "frame/SceneJob.h"
#include "frame/ToolIds.h"
#include "platform/temp_folder.h"

#include <gtest/gtest.h>

namespace
{
// The round trip goes through a real file in a temporary folder, and the first job is let go
// before the load, so nothing checked afterwards can come from the job that was saved.
TEST(SceneJobReadBackTest, AJobReadBackHasItsProcessorsInOrderEachHeldOnce)
{
    ZPX_KERNEL* kernel = tools_test::Kernel();
    // The skip comes before any object is created, so returning here leaves no reference behind.
    if (kernel->Find_Class_Info(zpx_id::STOR) == nullptr)
        GTEST_SKIP() << "the core has no scene-file reader yet";
    auto* job = tools_test::Create<SCENE_JOB>(zpx_tools_id::JOBS);
    ASSERT_NE(job, nullptr);
    const ZPX_ID order[] = {zpx_tools_id::STPB, zpx_tools_id::SCEP, zpx_tools_id::OBWL};
    for (ZPX_ID id : order)
    {
        auto* processor = tools_test::Create<SCENE_PROCESSOR>(id);
        ASSERT_NE(processor, nullptr);
        ASSERT_EQ(job->Add(processor), 0);
        // The job holds its own reference from Add; dropping the test's leaves the job as sole
        // owner.
        processor->Release();
    }
    job->Get(1)->Set_Name("middle");
    test::TempFolder folder;
    const std::string path = folder / "job.qs3";
    ASSERT_EQ(kernel->Save_Object(job, path.c_str()), 0);
    job->Release();

    ZPX_REFERENCE* loaded = kernel->Load_Object(path.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    // This reference is the one given back by the Release at the end.
    loaded->Add_Ref();
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_tools_id::JOBS));
    auto* read = static_cast<SCENE_JOB*>(loaded);
    ASSERT_EQ(read->Count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(read->Get(i)->Get_Class_Info()->Id, order[i]) << i;
        // A count of 1 shows that loading left no extra reference on the processor.
        EXPECT_EQ(read->Get(i)->Get_Ref_Count(), 1) << i;
    }
    ASSERT_NE(read->Get(1)->Get_Name(), nullptr);
    EXPECT_STREQ(read->Get(1)->Get_Name(), "middle");
    loaded->Release();
}
} // namespace
