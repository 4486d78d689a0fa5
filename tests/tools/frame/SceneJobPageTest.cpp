// The job page: adding through the add dialog, removing, moving, and the settings page of the selected
// processor shown inside it.
#include "frame/SceneJobPage.h"

#include "ToolsTestSupport.h"
#include "frame/ClassLabel.h"
#include "frame/ToolIds.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
using namespace tools_test;
using platform::DialogAction;

class SceneJobPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ClearDialogScripts();
        m_Job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
        ASSERT_NE(m_Job, nullptr);
    }
    void TearDown() override
    {
        if (m_Job != nullptr)
        {
            EXPECT_EQ(m_Job->Close_Dialog(1), 0);
            m_Job->Release();
        }
        platform::ClearDialogScripts();
    }
    void Add_Processors(std::initializer_list<ZPX_ID> ids)
    {
        for (ZPX_ID id : ids)
            ASSERT_EQ(m_Job->Add(static_cast<SCENE_PROCESSOR*>(Kernel()->Create_Object(id))), 0);
    }
    platform::Dialog* Open()
    {
        EXPECT_EQ(m_Job->Create_Dialog(nullptr), 0);
        auto* page = static_cast<SCENE_JOB_PAGE*>(m_Job->Get_Page());
        return page != nullptr ? page->Get_Dialog() : nullptr;
    }
    SCENE_JOB_PAGE* Page() { return static_cast<SCENE_JOB_PAGE*>(m_Job->Get_Page()); }
    std::vector<ZPX_ID> Ids()
    {
        std::vector<ZPX_ID> ids;
        for (int i = 0; i < m_Job->Count(); ++i)
            ids.push_back(m_Job->Get(i)->Get_Class_Info()->Id);
        return ids;
    }
    SCENE_JOB* m_Job = nullptr;
};

TEST_F(SceneJobPageTest, TheAddDialogOffersEveryLabelledProcessorButTheBaseAndTheJobInOrder)
{
    std::vector<std::string> offered;
    platform::QueueDialogScript({DialogAction::Inspect(
                                     [&](platform::Dialog& dialog)
                                     {
                                         offered = dialog.ListTexts(ADD_PROCESSOR_DIALOG::kList);
                                         EXPECT_FALSE(dialog.IsItemEnabled(platform::kIdOk));
                                     }),
                                 DialogAction::Click(platform::kIdCancel)});
    platform::Dialog* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsItemEnabled(SCENE_JOB_PAGE::kRemove));
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kAdd)));
    EXPECT_EQ(m_Job->Count(), 0); // cancelled: nothing added, nothing selected
    EXPECT_EQ(page->ListGetSelection(SCENE_JOB_PAGE::kList), -1);
    // A sorted list box: alphabetical ignoring letter case.
    EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end(),
                               [](const std::string& a, const std::string& b)
                               { return strcasecmp(a.c_str(), b.c_str()) < 0; }));
    const auto textures = std::find(offered.begin(), offered.end(), "Import textures");
    ASSERT_NE(textures, offered.end());
    EXPECT_EQ(*(textures + 1), "Import VR");
    EXPECT_NE(std::find(offered.begin(), offered.end(), "Stripify"), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "Test Recorder"), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "Process Scene"), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "Scene Processing Job"), offered.end());
}

// A double click on the list with nothing selected acts as OK: the dialog ends, choosing nothing.
TEST_F(SceneJobPageTest, ADoubleClickWithNothingSelectedEndsTheAddDialogChoosingNothing)
{
    bool ended = false;
    platform::QueueDialogScript({DialogAction::Inspect(
        [&](platform::Dialog& dialog)
        {
            dialog.SendMessage(platform::kWmCommand, platform::MakeCommandParam(ADD_PROCESSOR_DIALOG::kList, 2), 0);
            ended = dialog.IsEnded();
        })});
    ADD_PROCESSOR_DIALOG add;
    EXPECT_EQ(add.Run(), platform::kIdOk);
    EXPECT_TRUE(ended);
    EXPECT_EQ(add.Chosen().Count, 0);
}

TEST_F(SceneJobPageTest, MovingKeepsThePageListAndTheJobInTheSameOrder)
{
    Add_Processors(
        {zpx_tools_id::STPB, zpx_tools_id::OBWL, zpx_tools_id::TWSD, zpx_tools_id::SNAP, zpx_tools_id::SCCY});
    platform::Dialog* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ListCount(SCENE_JOB_PAGE::kList), 5);
    auto labels = [&]
    {
        std::vector<std::string> job;
        for (int i = 0; i < m_Job->Count(); ++i)
            job.push_back(zpx_tools::Get_Class_Label(m_Job->Get(i)->Get_Class_Info()));
        EXPECT_EQ(page->ListTexts(SCENE_JOB_PAGE::kList), job);
        return job;
    };
    // A double click on the down button moves the first to the end.
    EXPECT_TRUE(page->Perform(DialogAction::Select(SCENE_JOB_PAGE::kList, 0)));
    page->SendMessage(platform::kWmCommand,
                      platform::MakeCommandParam(SCENE_JOB_PAGE::kDown, SCENE_JOB_PAGE::kDouble_Clicked), 0);
    EXPECT_EQ(Ids(), (std::vector<ZPX_ID>{zpx_tools_id::OBWL, zpx_tools_id::TWSD, zpx_tools_id::SNAP,
                                          zpx_tools_id::SCCY, zpx_tools_id::STPB}));
    labels();
    EXPECT_EQ(page->ListGetSelection(SCENE_JOB_PAGE::kList), 4);
    // Down at the end does nothing; up moves one place; a double click on up goes to the top.
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kDown)));
    EXPECT_EQ(Ids().back(), zpx_tools_id::STPB);
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kUp)));
    EXPECT_EQ(Ids()[3], zpx_tools_id::STPB);
    page->SendMessage(platform::kWmCommand,
                      platform::MakeCommandParam(SCENE_JOB_PAGE::kUp, SCENE_JOB_PAGE::kDouble_Clicked), 0);
    EXPECT_EQ(Ids()[0], zpx_tools_id::STPB);
    labels();
    // Remove takes the selected one out and selects the one now at its place.
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kRemove)));
    EXPECT_EQ(Ids(),
              (std::vector<ZPX_ID>{zpx_tools_id::OBWL, zpx_tools_id::TWSD, zpx_tools_id::SNAP, zpx_tools_id::SCCY}));
    labels();
    EXPECT_EQ(page->ListGetSelection(SCENE_JOB_PAGE::kList), 0);
}

TEST_F(SceneJobPageTest, TheSelectedProcessorsPageIsShownAndRemovingItDropsWhatWasTyped)
{
    platform::QueueDialogScript(
        {DialogAction::SelectText(ADD_PROCESSOR_DIALOG::kList, "Test Recorder"), DialogAction::Click(platform::kIdOk)});
    platform::Dialog* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kAdd)));
    ASSERT_EQ(m_Job->Count(), 1);
    SCENE_PROCESSOR* recorder = m_Job->Get(0);
    recorder->Add_Ref();
    EXPECT_EQ(Page()->Shown(), recorder); // the new one is selected, its page shown
    EXPECT_TRUE(page->IsItemEnabled(SCENE_JOB_PAGE::kRemove));
    platform::Dialog* inner = Recorder_Page(recorder);
    ASSERT_NE(inner, nullptr);
    inner->SetItemText(kRecorder_Page_Edit, "42");
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kRemove)));
    EXPECT_EQ(Recorder_Last_Close_Save(recorder), 0);
    EXPECT_EQ(*static_cast<int32_t*>(recorder->Get_Field_Value(kStop_At)), -1);
    EXPECT_EQ(m_Job->Count(), 0);
    EXPECT_EQ(Page()->Shown(), nullptr);
    recorder->Release();

    // Leaving a selected processor for another keeps what was typed into its page.
    Add_Processors({kRecorder, kRecorder2});
    EXPECT_EQ(m_Job->Close_Dialog(1), 0);
    page = Open();
    EXPECT_TRUE(page->Perform(DialogAction::Select(SCENE_JOB_PAGE::kList, 0)));
    Recorder_Page(m_Job->Get(0))->SetItemText(kRecorder_Page_Edit, "7");
    EXPECT_TRUE(page->Perform(DialogAction::Select(SCENE_JOB_PAGE::kList, 1)));
    EXPECT_EQ(*static_cast<int32_t*>(m_Job->Get(0)->Get_Field_Value(kStop_At)), 7);
    EXPECT_EQ(Page()->Shown(), m_Job->Get(1));
    // Closing the job's page without saving drops what was typed into the shown page.
    Recorder_Page(m_Job->Get(1))->SetItemText(kRecorder_Page_Edit, "9");
    EXPECT_EQ(m_Job->Close_Dialog(0), 0);
    EXPECT_EQ(*static_cast<int32_t*>(m_Job->Get(1)->Get_Field_Value(kStop_At)), -1);
}

// Cancel in the add dialog adds nothing, but the page goes on as after an add: the list's selection is
// cleared and the shown processor's page closes, keeping what was typed into it.
TEST_F(SceneJobPageTest, CancelInTheAddDialogClearsTheSelectionAndClosesTheShownPage)
{
    Add_Processors({kRecorder});
    platform::Dialog* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Perform(DialogAction::Select(SCENE_JOB_PAGE::kList, 0)));
    ASSERT_EQ(Page()->Shown(), m_Job->Get(0));
    ASSERT_NE(Recorder_Page(m_Job->Get(0)), nullptr);
    Recorder_Page(m_Job->Get(0))->SetItemText(kRecorder_Page_Edit, "12");
    platform::QueueDialogScript({DialogAction::Click(platform::kIdCancel)});
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kAdd)));
    EXPECT_EQ(m_Job->Count(), 1);
    EXPECT_EQ(page->ListGetSelCount(SCENE_JOB_PAGE::kList), 0);
    EXPECT_EQ(Page()->Shown(), nullptr);
    EXPECT_EQ(Recorder_Page(m_Job->Get(0)), nullptr);
    EXPECT_EQ(Recorder_Last_Close_Save(m_Job->Get(0)), 1);
    EXPECT_EQ(*static_cast<int32_t*>(m_Job->Get(0)->Get_Field_Value(kStop_At)), 12);
    EXPECT_FALSE(page->IsItemEnabled(SCENE_JOB_PAGE::kRemove));
}

TEST_F(SceneJobPageTest, SeveralProcessorsAreAddedAndRemovedAtOnce)
{
    // Three chosen together in the add dialog come in the list's alphabetical order; the first of them is
    // selected alone, its page shown.
    std::vector<std::string> offered;
    platform::QueueDialogScript(
        {DialogAction::Inspect([&](platform::Dialog& dialog)
                               { offered = dialog.ListTexts(ADD_PROCESSOR_DIALOG::kList); }),
         DialogAction::Inspect(
             [&](platform::Dialog& dialog)
             {
                 std::vector<int> chosen;
                 for (const char* label : {"Test Recorder", "Stripify", "Test Recorder 2"})
                     chosen.push_back(dialog.ListFindExact(ADD_PROCESSOR_DIALOG::kList, label));
                 EXPECT_TRUE(dialog.Perform(DialogAction::SelectMany(ADD_PROCESSOR_DIALOG::kList, chosen)));
                 EXPECT_TRUE(dialog.IsItemEnabled(platform::kIdOk));
             }),
         DialogAction::Click(platform::kIdOk)});
    Add_Processors({zpx_tools_id::SNAP});
    platform::Dialog* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kAdd)));
    ASSERT_EQ(m_Job->Count(), 4);
    EXPECT_EQ(Ids(), (std::vector<ZPX_ID>{zpx_tools_id::SNAP, zpx_tools_id::STPB, kRecorder, kRecorder2}));
    EXPECT_EQ(page->ListGetSelItems(SCENE_JOB_PAGE::kList), (std::vector<int>{1}));
    EXPECT_EQ(Page()->Shown(), m_Job->Get(1));

    // Two selected together: no page shows, nothing moves; Remove takes both.
    EXPECT_EQ(Recorder_Page(m_Job->Get(2)), nullptr); // only the selected one's page was made
    EXPECT_TRUE(page->Perform(DialogAction::SelectMany(SCENE_JOB_PAGE::kList, {1, 3})));
    EXPECT_EQ(Page()->Shown(), nullptr);
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kUp)));
    EXPECT_EQ(Ids()[1], zpx_tools_id::STPB);
    EXPECT_TRUE(page->Perform(DialogAction::Click(SCENE_JOB_PAGE::kRemove)));
    EXPECT_EQ(Ids(), (std::vector<ZPX_ID>{zpx_tools_id::SNAP, kRecorder}));
    EXPECT_EQ(page->ListTexts(SCENE_JOB_PAGE::kList).size(), 2u);
    EXPECT_EQ(page->ListGetSelItems(SCENE_JOB_PAGE::kList), (std::vector<int>{1})); // min(first removed, last)
    EXPECT_EQ(Page()->Shown(), m_Job->Get(1));
}
} // namespace
