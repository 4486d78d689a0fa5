// The processor base: the walk with its progress and cancel, the log it finds, and the mapping pairs.
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/msgbox.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace tools_test;

// A controller that counts the updates of the object it is plugged into.
class COUNTING_CONTROL final : public ZPXC_PLUGIN
{
public:
    // Borrows the class info of 'PLUG', so this test class needs no registration with the kernel.
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return Kernel()->Find_Class_Info(zpx_id::PLUG); }
    void Update() override { ++Updates; }
    int Updates = 0;
};

// Reduces the recorded visits to node names in the order they were made, so a whole walk can be
// compared in one line.
std::vector<std::string> Visited_Names()
{
    std::vector<std::string> names;
    for (const VISIT& visit : Visits())
        names.push_back(visit.Node);
    return names;
}

// Drives a single recorder processor directly, without a job: no clone is made, so the counters
// and the stop code can be read from m_Processor itself after the walk.
class SceneProcessorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Kernel(), nullptr);
        Clear_Visits();
        m_Log = Make_Open_Log();
        ASSERT_NE(m_Log, nullptr);
        m_Processor = Create<SCENE_PROCESSOR>(kRecorder);
        ASSERT_NE(m_Processor, nullptr);
        // With a log set beforehand the walk reports to this window, where the tests can read its
        // texts and its bar.
        m_Processor->Set_Log(m_Log);
    }
    // A failed assertion in SetUp can leave either pointer null.
    void TearDown() override
    {
        if (m_Processor != nullptr)
            m_Processor->Release();
        if (m_Log != nullptr)
            m_Log->Release();
    }
    PROGRESS_LOG* m_Log = nullptr;
    SCENE_PROCESSOR* m_Processor = nullptr;
};

TEST_F(SceneProcessorTest, TheWalkVisitsEachNodeBeforeItsChildrenThenTheSectorMembersWithProgress)
{
    ZPX_SCENE* scene = Make_Sample_Scene();
    auto* control = new COUNTING_CONTROL();
    // The test does not release the controller itself, and reads its counter before it lets go of
    // the scene.
    ASSERT_EQ(scene->Add_Control(control, ZPX_ID_OF("test")), 0);
    EXPECT_EQ(m_Processor->Process(scene), scene);
    EXPECT_EQ(control->Updates, 1); // a 'SCEN' is updated before the walk
    // Depth first: "a" is followed by its children "a1" and "a2" before its sibling "b", and the
    // sector "s" with its member "s1" comes last.
    EXPECT_EQ(Visited_Names(), (std::vector<std::string>{"scene", "a", "a1", "a2", "b", "s", "s1"}));
    for (size_t i = 0; i < Visits().size(); ++i)
    {
        EXPECT_EQ(Visits()[i].Done, int(i) + 1); // counted before Process_Node runs
        EXPECT_EQ(Visits()[i].Total, 7);
    }
    LOG_WINDOW* window = m_Log->Get_Window();
    EXPECT_EQ(window->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Test Recorder");
    EXPECT_EQ(window->Get_Control_Text(ZPX_PROGRESS_STATUS_LO), "s1");
    EXPECT_EQ(window->Get_Bar_Position(), 6 * 256 / 7); // the last node reports 6 of 7 done
    EXPECT_EQ(m_Processor->Get_Stop_Code(), 0);
    scene->Release();
}

TEST_F(SceneProcessorTest, ASceneWithoutNodesBelowIsProcessedOnceAndReturned)
{
    auto* scene = static_cast<ZPX_SCENE*>(Make_Node(zpx_id::SCEN, "alone"));
    scene->Add_Ref();
    m_Log->Set_Progress(0.5f); // so that the walk's report of 0 moves the bar
    EXPECT_EQ(m_Processor->Process(scene), scene);
    // The scene itself counts as a node, so the total is 1 and not 0.
    EXPECT_EQ(m_Processor->Get_Node_Total(), 1);
    EXPECT_EQ(Visited_Names(), (std::vector<std::string>{"alone"}));
    // The only node is reported with 0 of 1 done, which takes the bar from the half set above back
    // to 0.
    EXPECT_EQ(m_Log->Get_Window()->Get_Bar_Position(), 0);
    scene->Release();
}

TEST_F(SceneProcessorTest, ANodeWithoutNameIsShownByItsClass)
{
    // The null name matters here: the class name in brackets is shown only in place of a missing
    // name.
    auto* scene = static_cast<ZPX_SCENE*>(Make_Node(zpx_id::SCEN, nullptr));
    scene->Add_Ref();
    EXPECT_EQ(m_Processor->Process(scene), scene);
    EXPECT_EQ(m_Log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_LO), "[" + Class_Name(scene) + "]");
    scene->Release();
}

TEST_F(SceneProcessorTest, CancellingAtTheTenthNodeStopsBeforeItIsCountedOrProcessed)
{
    auto* scene = static_cast<ZPX_SCENE*>(Make_Node(zpx_id::SCEN, "scene"));
    scene->Add_Ref();
    // Eleven children and the scene make twelve nodes, enough for the walk to go past the tenth if
    // the flag were missed.
    for (int i = 1; i < 12; ++i)
        Add_Child(scene, Make_Node(zpx_id::NODE, ("n" + std::to_string(i)).c_str()));
    // The user presses Cancel while the ninth node is processed.
    ASSERT_EQ(m_Processor->Scan_Field_Value(kCancel_At, "9"), 0);
    EXPECT_EQ(m_Processor->Process(scene), nullptr);
    // The scene is visit 1 and "n1" visit 2, so visit 9 is "n8"; "n9" would have been the tenth.
    EXPECT_EQ(Visits().size(), 9u);
    EXPECT_EQ(m_Processor->Get_Nodes_Done(), 9);
    EXPECT_EQ(m_Processor->Get_Stop_Code(), ZPX_ERROR_CANCELLED);
    // A null result does not take over the caller's reference, so the scene is still released
    // here.
    scene->Release();
}

TEST_F(SceneProcessorTest, AFailingNodeStopsTheWalkBeforeItsChildren)
{
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(m_Processor->Scan_Field_Value(kStop_At, "2"), 0); // node "a"
    EXPECT_EQ(m_Processor->Process(scene), nullptr);
    // "a" is recorded and then fails, so neither its children "a1" and "a2" nor its sibling "b"
    // are reached.
    EXPECT_EQ(Visited_Names(), (std::vector<std::string>{"scene", "a"}));
    EXPECT_EQ(m_Processor->Get_Stop_Code(), ZPX_ERROR_BAD_DATA);
    scene->Release();
}

// A pair holds both its objects until the list lets go of them: a temporary freed while its pair stayed listed
// once gave its address to the next temporary, which then matched the old pair.
TEST_F(SceneProcessorTest, APairHoldsItsObjectsUntilTheListIsEmptied)
{
    ZPX_REFERENCE* source = Make_Node(zpx_id::NODE, "source");
    ZPX_REFERENCE* result = Make_Node(zpx_id::NODE, "result");
    source->Add_Ref();
    result->Add_Ref();
    m_Processor->Add_Mapping(source, result);
    m_Processor->Add_Mapping(source, nullptr); // a pair with nothing made holds its source alone
    // One reference from the test and one from each of the two pairs make 3, so adding another
    // answers 4.
    EXPECT_EQ(source->Add_Ref(), 4);
    // Only the first pair holds this one: the test's reference and the pair's make 2, and the new
    // one gives 3.
    EXPECT_EQ(result->Add_Ref(), 3);
    m_Processor->Forget_Result(result);
    // Forgetting the result took the count from 3 to 2, so this Release answers 1, the test's own
    // reference.
    EXPECT_EQ(result->Release(), 1);
    EXPECT_EQ(m_Processor->Find_Mapping(result), nullptr);
    m_Processor->Clear_Mappings();
    // With both pairs gone, only the test's two references were left, and this gives back the
    // second.
    EXPECT_EQ(source->Release(), 1);
    EXPECT_EQ(m_Processor->Find_Mapping(source), nullptr);
    source->Release();
    result->Release();
}

TEST_F(SceneProcessorTest, ANullSceneGivesNullWithoutTouchingTheLog)
{
    EXPECT_EQ(m_Processor->Process(nullptr), nullptr);
    // This is the text the window had before the call, so Process returned before it wrote a
    // status.
    EXPECT_EQ(m_Log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Status_Hi");
}

TEST_F(SceneProcessorTest, TheFirstPairHoldingAnObjectOnEitherSideGivesItsPartner)
{
    ZPX_REFERENCE* p = Make_Node(zpx_id::NODE, "P");
    ZPX_REFERENCE* q = Make_Node(zpx_id::NODE, "Q");
    ZPX_REFERENCE* r = Make_Node(zpx_id::NODE, "R");
    for (ZPX_REFERENCE* object : {p, q, r})
        object->Add_Ref();
    m_Processor->Add_Mapping(p, q);
    m_Processor->Add_Mapping(q, r);
    // "Q" is the second object of the first pair and the first object of the next. The earlier
    // pair decides, so the answer is "P" and not "R".
    EXPECT_EQ(m_Processor->Find_Mapping(q), p);
    // "R" is found only in the second pair, whose other side is "Q".
    EXPECT_EQ(m_Processor->Find_Mapping(r), q);
    EXPECT_EQ(m_Processor->Find_Mapping(p), q);
    EXPECT_EQ(m_Processor->Find_Mapping(nullptr), nullptr);
    m_Processor->Clear_Mappings();
    EXPECT_EQ(m_Processor->Find_Mapping(q), nullptr);
    for (ZPX_REFERENCE* object : {p, q, r})
        object->Release();
}

TEST_F(SceneProcessorTest, AnInternalErrorShowsABoxCaptionedWithTheLabel)
{
    int boxes = platform::MessageBoxCount();
    // The condition is handed back as the result, so a caller can test and report in one
    // expression; a true one shows nothing.
    EXPECT_TRUE(m_Processor->Report_Internal_Error(true, "fine"));
    EXPECT_EQ(platform::MessageBoxCount(), boxes);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_Processor->Report_Internal_Error(false, "parent node not found"));
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform::MessageBoxCount(), boxes + 1);
    EXPECT_NE(shown.find("Test Recorder : Internal Error: parent node not found"), std::string::npos) << shown;
}

TEST(SceneProcessorLogTest, AProcessorOnItsOwnOpensOneProgressWindowAndKeepsIt)
{
    // This processor gets neither a log nor a parent, so the first Get_Log has to provide one by
    // itself.
    auto* processor = Create<SCENE_PROCESSOR>(zpx_tools_id::SCEP);
    ASSERT_NE(processor, nullptr);
    PROGRESS_LOG* log = processor->Get_Log();
    ASSERT_NE(log, nullptr);
    LOG_WINDOW* window = log->Get_Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Get_Control_Text(ZPX_PROGRESS_STATUS_LO), ""); // status cleared
    // A second ask must give the same log, or every report would go to a window of its own.
    EXPECT_EQ(processor->Get_Log(), log);
    EXPECT_EQ(log->Get_Window(), window);
    processor->Release();
}

TEST(SceneProcessorLogTest, AProcessorWithAParentSharesTheParentsLog)
{
    auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
    auto* processor = Create<SCENE_PROCESSOR>(zpx_tools_id::SCEP);
    ASSERT_NE(job, nullptr);
    ASSERT_NE(processor, nullptr);
    PROGRESS_LOG* log = Make_Open_Log();
    job->Set_Log(log);
    EXPECT_EQ(processor->Set_Parent(job), job);
    EXPECT_EQ(processor->Get_Log(), log);
    // Takes the log away from the job, to tell a log the processor holds from one it looks up
    // through its parent each time.
    job->Set_Log(nullptr);
    EXPECT_EQ(processor->Get_Log(), log); // held as its own from the first ask
    processor->Release();
    job->Release();
    log->Release();
}
} // namespace

namespace
{
using namespace tools_test;

// Runs the settings dialog with scripted users. Scripts are queued before Edit is called and are
// played while the dialog is open, so each test prepares the user's actions first and looks at the
// results after Edit has returned.
class EditTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Kernel(), nullptr);
        // The script queue is shared by the whole process; one left over would be played in this
        // test's first dialog.
        platform::ClearDialogScripts();
        m_Processor = Create<SCENE_PROCESSOR>(kRecorder);
        ASSERT_NE(m_Processor, nullptr);
    }
    void TearDown() override
    {
        platform::ClearDialogScripts();
        if (m_Processor != nullptr)
            m_Processor->Release();
    }
    /// The user types text into the page shown in the host, then clicks the host's button.
    void Queue_User(const std::string& text, int button, std::string* caption = nullptr)
    {
        // The local copy lets the lambda capture the processor by value. The caption pointer is
        // captured as it is, so the string it points to must live until Edit has returned.
        SCENE_PROCESSOR* processor = m_Processor;
        platform::QueueDialogScript({
            platform::DialogAction::Inspect(
                [=](platform::Dialog& host)
                {
                    if (caption != nullptr)
                        *caption = host.GetCaption();
                    // Looked up while the script runs, because the page exists only as long as its
                    // host is open.
                    platform::Dialog* page = Recorder_Page(processor);
                    ASSERT_NE(page, nullptr);
                    page->SetItemText(kRecorder_Page_Edit, text);
                }),
            platform::DialogAction::Click(button),
        });
    }
    // Reads the field afresh at every call, so it shows what the dialog last wrote.
    int32_t Stop_At() { return *static_cast<int32_t*>(m_Processor->Get_Field_Value(kStop_At)); }

    SCENE_PROCESSOR* m_Processor = nullptr;
};

TEST_F(EditTest, OkAndCancelBothTakeThePagesValuesOnlyOkConfirms)
{
    std::string caption;
    Queue_User("12", platform::kIdOk, &caption);
    EXPECT_EQ(m_Processor->Edit(nullptr, "Settings"), 0);
    EXPECT_EQ(caption, "Settings");
    EXPECT_EQ(Stop_At(), 12);
    // The page was told to save when it closed; the same 1 is expected below for Cancel and the
    // close box.
    EXPECT_EQ(Recorder_Last_Close_Save(m_Processor), 1);
    EXPECT_EQ(Recorder_Page(m_Processor), nullptr); // the page went with its host

    // Cancel: the host still takes the page's values into the processor, and the result is 1.
    Queue_User("99", platform::kIdCancel, &caption);
    EXPECT_EQ(m_Processor->Edit(nullptr, nullptr), 1);
    EXPECT_EQ(caption, "Test Recorder"); // no title, no name: the class label
    EXPECT_EQ(Stop_At(), 99);
    EXPECT_EQ(Recorder_Last_Close_Save(m_Processor), 1);

    // The close box is a Cancel.
    m_Processor->Set_Name("my recorder");
    // Nothing is typed this time, so the field keeps its 99. The caption comes from the object's
    // name, which goes before the class label when no title is given.
    platform::QueueDialogScript(
        {platform::DialogAction::Inspect([&](platform::Dialog& host) { caption = host.GetCaption(); }),
         platform::DialogAction::Close()});
    EXPECT_EQ(m_Processor->Edit(nullptr, nullptr), 1);
    EXPECT_EQ(caption, "my recorder");
    EXPECT_EQ(Recorder_Last_Close_Save(m_Processor), 1);
    EXPECT_EQ(Stop_At(), 99);
}

TEST_F(EditTest, OkWithAValueThatDoesNotValidateIsNotAConfirmation)
{
    Queue_User("twelve", platform::kIdOk);
    testing::internal::CaptureStderr(); // the exchange's message box
    // OK was clicked, yet the answer is 1, because the text is not a number.
    EXPECT_EQ(m_Processor->Edit(nullptr, nullptr), 1);
    testing::internal::GetCapturedStderr();
    // No number was taken from the text: the field reads -1.
    EXPECT_EQ(Stop_At(), -1);
}

TEST_F(EditTest, AProcessorWithoutPageStillGetsTheHostWithItsButtons)
{
    // The fixture's recorder has a page, so this test makes a plain processor and releases it
    // itself.
    auto* base = Create<SCENE_PROCESSOR>(zpx_tools_id::SCEP);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->Edit(nullptr, nullptr), 0); // no script: Enter presses OK
    platform::QueueDialogScript({platform::DialogAction::Click(platform::kIdCancel)});
    EXPECT_EQ(base->Edit(nullptr, nullptr), 1);
    base->Release();
}
} // namespace
