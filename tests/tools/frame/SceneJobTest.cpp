// The processing job: fresh clones run in order with the job's log, stops, editing the list, copying,
// and saving.
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/msgbox.h"
#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace tools_test;

// Gives each test a job that reports to an open log, and a sample scene of seven nodes. The
// fixture holds one reference to each of the three. Visits are recorded in a list shared by all
// recorder processors, so it is emptied before every test.
class SceneJobTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Kernel(), nullptr);
        Clear_Visits();
        m_Log = Make_Open_Log();
        m_Job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
        ASSERT_NE(m_Log, nullptr);
        ASSERT_NE(m_Job, nullptr);
        m_Job->Set_Log(m_Log);
        m_Scene = Make_Sample_Scene();
    }
    // Runs even when an assertion in SetUp failed, so each pointer may still be null here.
    void TearDown() override
    {
        if (m_Scene != nullptr)
            m_Scene->Release();
        if (m_Job != nullptr)
            m_Job->Release();
        if (m_Log != nullptr)
            m_Log->Release();
        // The answer is global to the process; resetting it keeps one test's Cancel or Retry out
        // of the next.
        platform::SetMessageBoxAnswer(0);
    }
    /// Adds a new processor of the class to the job (the job's reference only) and returns it.
    SCENE_PROCESSOR* Add(ZPX_ID id)
    {
        auto* processor = Create<SCENE_PROCESSOR>(id);
        EXPECT_NE(processor, nullptr);
        EXPECT_EQ(m_Job->Add(processor), 0);
        // The returned pointer stays valid because the job still holds the processor; it must not
        // be used after the job has removed it or is gone.
        processor->Release();
        return processor;
    }

    PROGRESS_LOG* m_Log = nullptr;
    SCENE_JOB* m_Job = nullptr;
    ZPX_SCENE* m_Scene = nullptr;
};

TEST_F(SceneJobTest, AnEmptyJobGivesBackItsScene)
{
    // With no processor to replace it, the very same scene object comes back, from Run and from
    // Process alike.
    EXPECT_EQ(m_Job->Run(m_Scene), m_Scene);
    EXPECT_EQ(m_Job->Process(m_Scene), m_Scene);
}

TEST_F(SceneJobTest, EachProcessorRunsAsAFreshCloneInOrderReportingThroughTheJobsLog)
{
    SCENE_PROCESSOR* first = Add(kRecorder);
    SCENE_PROCESSOR* second = Add(kRecorder2);
    // The second run would show anything the first left behind, such as counters that go on from
    // 7.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        Clear_Visits();
        EXPECT_EQ(m_Job->Run(m_Scene), m_Scene);
        // Two processors times the seven nodes of the sample scene.
        ASSERT_EQ(Visits().size(), 14u);
        for (size_t i = 0; i < Visits().size(); ++i)
        {
            const VISIT& visit = Visits()[i];
            EXPECT_EQ(visit.Class, i < 7 ? kRecorder : kRecorder2);        // in list order
            // Entries 0 to 6 belong to the first processor and 7 to 13 to the second, so each is
            // compared with the start of its own block.
            EXPECT_EQ(visit.Processor, Visits()[i < 7 ? 0 : 7].Processor); // one object per processor
            EXPECT_NE(visit.Processor, first);
            EXPECT_NE(visit.Processor, second);
            // For i = 9 this expects 9 % 7 + 1 = 3, the third node of the second processor.
            EXPECT_EQ(visit.Done, int(i % 7) + 1); // counters start from zero in every clone
            EXPECT_EQ(visit.Total, 7);
        }
        // The stored processors are never changed by a run.
        EXPECT_EQ(first->Get_Node_Total(), 0);
        EXPECT_EQ(second->Get_Nodes_Done(), 0);
    }
    LOG_WINDOW* window = m_Log->Get_Window();
    EXPECT_EQ(window->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Test Recorder 2");
    // In whole numbers 6 * 256 / 7 is 219: the last node is reported with six nodes done, so the
    // bar stops short of 256.
    EXPECT_EQ(window->Get_Bar_Position(), 6 * 256 / 7);
    EXPECT_EQ(m_Job->Get_Stop_Code(), 0);
}

TEST_F(SceneJobTest, TheCancelFlagStopsTheWalkBetweenNodesAndTheJob)
{
    SCENE_PROCESSOR* first = Add(kRecorder);
    Add(kRecorder2);
    // The value is set on the stored processor, while the run works on a clone of it.
    ASSERT_EQ(first->Scan_Field_Value(kCancel_At, "3"), 0); // the clone copies the field
    EXPECT_EQ(m_Job->Run(m_Scene), nullptr);
    EXPECT_EQ(Visits().size(), 3u); // the fourth node was never processed, the second processor never ran
    EXPECT_EQ(m_Job->Get_Stop_Code(), ZPX_ERROR_CANCELLED);
    // The log keeps the cancel flag after the run; Save_Progress answers the same 9 when it finds
    // the flag set.
    EXPECT_EQ(m_Log->Get_Broken(), 9);
}

TEST_F(SceneJobTest, AProcessorThatStopsEndsTheJobAndLaterOnesDoNotRun)
{
    Add(kRecorder);
    SCENE_PROCESSOR* second = Add(kRecorder);
    Add(kRecorder2);
    // Both recorders are of the same class, but the field belongs to this one alone, so the first
    // still visits all seven nodes.
    ASSERT_EQ(second->Scan_Field_Value(kStop_At, "2"), 0);
    EXPECT_EQ(m_Job->Run(m_Scene), nullptr);
    ASSERT_EQ(Visits().size(), 9u); // 7 for the first, 2 for the second, none for the third
    EXPECT_EQ(Visits().back().Node, "a");
    EXPECT_EQ(m_Job->Get_Stop_Code(), ZPX_ERROR_BAD_DATA);
    // The clone counted the two nodes; the stored processor still reads zero.
    EXPECT_EQ(second->Get_Nodes_Done(), 0);
    // A stopped run leaves the list as it was.
    EXPECT_EQ(m_Job->Count(), 3);
}

TEST_F(SceneJobTest, AddInsertAndRemoveKeepTheOrderAndTheReferences)
{
    SCENE_PROCESSOR* a = Add(kRecorder);
    SCENE_PROCESSOR* c = Add(kRecorder);
    // Made without the Add helper, so that the test keeps its own reference and can watch the
    // count.
    auto* b = Create<SCENE_PROCESSOR>(kRecorder2);
    EXPECT_EQ(m_Job->Insert(1, b), 0);
    EXPECT_EQ(b->Get_Ref_Count(), 2); // the test's and the job's
    // With three processors, 5 lies past the end. Neither refused Insert may take a reference,
    // which the count of 1 after Remove confirms.
    EXPECT_EQ(m_Job->Insert(5, b), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(m_Job->Insert(-1, b), ZPX_ERROR_NOT_FOUND);
    ASSERT_EQ(m_Job->Count(), 3);
    EXPECT_EQ(m_Job->Get(0), a);
    EXPECT_EQ(m_Job->Get(1), b);
    EXPECT_EQ(m_Job->Get(2), c);
    EXPECT_EQ(m_Job->Get(3), nullptr);
    EXPECT_EQ(m_Job->Remove(1), 0);
    EXPECT_EQ(b->Get_Ref_Count(), 1);
    // Two processors are left, so index 2 is now one past the last.
    EXPECT_EQ(m_Job->Remove(2), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(m_Job->Get(1), c);
    b->Release();
}

TEST_F(SceneJobTest, ACloneOfTheJobHoldsClonesOfItsProcessorsWithTheirFields)
{
    SCENE_PROCESSOR* first = Add(kRecorder);
    Add(zpx_tools_id::STPB);
    ASSERT_EQ(first->Scan_Field_Value(kStop_At, "4"), 0);
    ZPX_REFERENCE* object = Kernel()->Clone(m_Job);
    ASSERT_NE(object, nullptr);
    // Balanced by the Release at the end, which frees the copied job together with its processors.
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Kind_Of(zpx_tools_id::JOBS));
    auto* copy = static_cast<SCENE_JOB*>(object);
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_NE(copy->Get(0), first);
    EXPECT_EQ(copy->Get(0)->Get_Class_Info()->Id, kRecorder);
    EXPECT_EQ(copy->Get(1)->Get_Class_Info()->Id, zpx_tools_id::STPB);
    // Get_Field_Value gives a pointer to the value, read here as the 32-bit integer the text "4"
    // was turned into.
    EXPECT_EQ(*static_cast<int32_t*>(copy->Get(0)->Get_Field_Value(kStop_At)), 4);
    EXPECT_EQ(copy->Get(0)->Get_Ref_Count(), 1); // held once, by the copied job
    object->Release();
}

TEST_F(SceneJobTest, SavingIntoAMissingFolderOffersRetryThenFailsWithTheFileCode)
{
    test::TempFolder folder;
    std::string path = folder / "missing/scene.qs3";
    ASSERT_NE(m_Job->Get_Store_Builder(), nullptr);

    // The count runs on through the whole process, so only the difference from this start value
    // means anything.
    int boxes = platform::MessageBoxCount();
    platform::SetMessageBoxAnswer(platform::kIdCancel);
    testing::internal::CaptureStderr();
    // Cancel ends the attempt after exactly one box, and the job passes on the file code.
    EXPECT_EQ(m_Job->Save(m_Scene, path.c_str()), ZPX_ERROR_FILE);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform::MessageBoxCount(), boxes + 1);
    EXPECT_NE(shown.find("Zephrane 3D Tools: \"" + path + "\"\nNo such file or directory"), std::string::npos) << shown;
    EXPECT_EQ(m_Log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Saving...");

    // Retry shows the box again while the folder is missing (a box that always answers Retry is not
    // followed for ever).
    platform::SetMessageBoxAnswer(platform::kIdRetry);
    boxes = platform::MessageBoxCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_Job->Save(m_Scene, path.c_str()), ZPX_ERROR_FILE);
    testing::internal::GetCapturedStderr();
    // Only a lower bound is checked: at least two boxes, which proves that Retry led to another
    // attempt.
    EXPECT_GT(platform::MessageBoxCount(), boxes + 1);
    EXPECT_NE(m_Log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Saved.");
}

TEST_F(SceneJobTest, SavingReportsTheCoresCodeAndSaysSavedOnlyOnSuccess)
{
    test::TempFolder folder;
    std::string path = folder / "scene.qs3";
    // The result is not asserted: the test accepts either outcome and checks that the status text
    // agrees with it.
    int result = m_Job->Save(m_Scene, path.c_str());
    std::string status = m_Log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_HI);
    if (result == ZPX_OK)
        EXPECT_EQ(status, "Saved.");
    else
        EXPECT_EQ(status, "Saving...");
    // The job counted the scene's nodes for the writer's progress ('SCEN' derives from 'ANIM').
    EXPECT_EQ(m_Job->Get_Node_Total(), 7);
}

TEST_F(SceneJobTest, SaveProgressCountsNodesShowsNamedObjectsAndPassesTheCancelFlag)
{
    // Sets the total by hand, so that the callback can be tried without writing a file.
    m_Job->Count_Nodes(m_Scene); // 7 nodes to save
    ZPX_NODE* node = Make_Node(zpx_id::NODE, "n1");
    node->Add_Ref();
    // The job travels as the callback's last argument, since Save_Progress is called without an
    // object.
    EXPECT_EQ(SCENE_JOB::Save_Progress(zpx_id::NODE, node, nullptr, m_Job), 0);
    EXPECT_EQ(m_Job->Get_Nodes_Done(), 1);
    EXPECT_EQ(m_Log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_LO), "n1 : " + Class_Name(node));
    // A null object is accepted and not counted: the count is still 1 when it is read further
    // down.
    EXPECT_EQ(SCENE_JOB::Save_Progress(zpx_id::NODE, nullptr, nullptr, m_Job), 0);

    // An object that is not namable changes nothing.
    ZPX_REFERENCE* bare = Kernel()->Create_Object(zpx_tools_id::ZIPW);
    ASSERT_NE(bare, nullptr);
    bare->Add_Ref();
    EXPECT_EQ(SCENE_JOB::Save_Progress(zpx_tools_id::ZIPW, bare, nullptr, m_Job), 0);
    EXPECT_EQ(m_Job->Get_Nodes_Done(), 1);
    bare->Release();

    // The click only sets the flag in the log; the next call of the callback picks it up.
    m_Log->Get_Window()->Click(ZPX_PROGRESS_CANCEL);
    // An answer other than 0 tells the writer to stop, so cancelling reaches the file through this
    // value.
    EXPECT_EQ(SCENE_JOB::Save_Progress(zpx_id::NODE, node, nullptr, m_Job), 9);
    node->Release();
}
} // namespace

namespace
{
using namespace tools_test;

// The counterpart of the fixture's save test: a 'SECT' root leaves the total at 0, where the
// sample scene gives 7.
TEST(SceneJobSaveTest, SavingARootThatIsNotAnAnimatedSceneCountsNoNodes)
{
    auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
    ASSERT_NE(job, nullptr);
    PROGRESS_LOG* log = Make_Open_Log();
    job->Set_Log(log);
    ZPX_NODE* sector = Make_Node(zpx_id::SECT, "sector");
    sector->Add_Ref();
    test::TempFolder folder;
    // The result is ignored on purpose, because the counting is checked whether or not the file
    // could be written.
    job->Save(sector, (folder / "sector.qs3").c_str());
    EXPECT_EQ(job->Get_Node_Total(), 0);
    // An empty line shows that the save left no node name on display.
    EXPECT_EQ(log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_LO), "");
    sector->Release();
    job->Release();
    log->Release();
}
} // namespace
