// PROGRESSIVE_OUTPUT: cameras to the front of their sectors in name order (letter case ignored, unnamed
// last), look-at targets with them, the scene's camera, the job's writer made progressive (or kept when it
// is one already), and the settings page.
#include "scene/ProgressiveOutput.h"

#include "ToolsTestSupport.h"
#include "frame/ProgressiveStoreBuilder.h"
#include "frame/ToolIds.h"
#include "scene/ProgressiveOutputPage.h"
#include "zpx/scene.h"

#include <gtest/gtest.h>

using namespace tools_test;

namespace
{
std::vector<std::string> Child_Names(ZPX_NODE* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->Child_Count(); ++i)
    {
        const char* name = node->Get_Child(i)->Get_Name();
        names.push_back(name != nullptr ? name : "(unnamed)");
    }
    return names;
}

PROGRESSIVE_OUTPUT* New_Output(int32_t cameras_first, int32_t set_active)
{
    auto* output = Create<PROGRESSIVE_OUTPUT>(zpx_tools_id::PSTL);
    EXPECT_NE(output, nullptr);
    if (output != nullptr)
    {
        EXPECT_EQ(output->Set_Field_Value(zpx_tools_field::Cameras_First, &cameras_first), 0);
        EXPECT_EQ(output->Set_Field_Value(zpx_tools_field::Set_Active, &set_active), 0);
    }
    return output;
}

// "world": "first", the camera "beta", "group" holding the camera "ALPHA", an unnamed camera, and the
// sector "room" holding "lamp" and the camera "gamma", which looks at "spot" (a child of "world" after
// everything else). The scene's camera is "beta".
struct Camera_Scene
{
    ZPX_SCENE* Scene;
    ZPX_NODE* Alpha;
    ZPX_NODE* Beta;
    ZPX_NODE* Room;

    Camera_Scene()
    {
        Scene = static_cast<ZPX_SCENE*>(Make_Node(zpx_id::SCEN, "world"));
        Scene->Add_Ref();
        Add_Child(Scene, Make_Node(zpx_id::NODE, "first"));
        Beta = Make_Node(zpx_id::CAME, "beta");
        Add_Child(Scene, Beta);
        ZPX_NODE* group = Make_Node(zpx_id::NODE, "group");
        Add_Child(Scene, group);
        Alpha = Make_Node(zpx_id::CAME, "ALPHA");
        Add_Child(group, Alpha);
        Add_Child(Scene, Make_Node(zpx_id::CAME, nullptr));
        Room = Make_Node(zpx_id::SECT, "room");
        Add_Child(Scene, Room);
        Add_Child(Room, Make_Node(zpx_id::NODE, "lamp"));
        ZPX_NODE* gamma = Make_Node(zpx_id::CAME, "gamma");
        Add_Child(Room, gamma);
        ZPX_NODE* spot = Make_Node(zpx_id::NODE, "spot");
        Add_Child(Scene, spot);
        ZPX_REFERENCE* look = Kernel()->Create_Object(zpx_id::LOOK);
        static_cast<ZPX_LOOK_CONTROL*>(look)->Set_Target(spot);
        gamma->Add_Control(look, zpx_plug::Transform);
        Scene->Set_Camera(Beta);
    }
    ~Camera_Scene() { Scene->Release(); }
};

TEST(ProgressiveOutputTest, CamerasGoToTheFrontOfTheirSectorsInNameOrderAndTheSceneLosesItsCamera)
{
    Camera_Scene world;
    PROGRESSIVE_OUTPUT* output = New_Output(1, 0);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->Process(world.Scene), world.Scene);
    // ALPHA (its branch "group") before beta whatever the letter case, then gamma's look-at target "spot"
    // (gamma sorts third), then the unnamed camera, sorted last.
    EXPECT_EQ(Child_Names(world.Scene), (std::vector<std::string>{"group", "beta", "spot", "(unnamed)", "first"}));
    EXPECT_EQ(Child_Names(world.Room), (std::vector<std::string>{"gamma", "lamp"}));
    ASSERT_EQ(output->Get_Cameras().Count, 4);
    EXPECT_EQ(output->Get_Cameras()[0], world.Alpha);
    EXPECT_EQ(world.Scene->Get_Camera(), nullptr); // set_active off: no camera, whatever it was
    output->Release();
}

TEST(ProgressiveOutputTest, SetActiveMakesTheFirstCameraByNameTheScenesCamera)
{
    struct Case
    {
        int32_t Cameras_First;
        bool Alpha_Is_Camera;
    };
    // Without cameras_first no camera is collected, so the scene is left without one.
    for (Case test : {Case{1, true}, Case{0, false}})
    {
        Camera_Scene world;
        PROGRESSIVE_OUTPUT* output = New_Output(test.Cameras_First, 1);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->Process(world.Scene), world.Scene);
        EXPECT_EQ(world.Scene->Get_Camera(), test.Alpha_Is_Camera ? world.Alpha : nullptr);
        if (test.Cameras_First == 0)
        {
            EXPECT_EQ(Child_Names(world.Scene)[0], "first"); // nothing moved
        }
        output->Release();
    }
}

// A look-at target outside any sector stays where it is.
TEST(ProgressiveOutputTest, ANodeOutsideAnySectorStaysWhereItIs)
{
    Camera_Scene world;
    ZPX_NODE* loose = Make_Node(zpx_id::NODE, "loose");
    loose->Add_Ref();
    ZPX_NODE* leaf = Make_Node(zpx_id::NODE, "leaf");
    Add_Child(loose, Make_Node(zpx_id::NODE, "other"));
    Add_Child(loose, leaf);
    ZPX_REFERENCE* look = Kernel()->Create_Object(zpx_id::LOOK);
    static_cast<ZPX_LOOK_CONTROL*>(look)->Set_Target(leaf);
    world.Beta->Set_Control(zpx_plug::Transform, look);
    PROGRESSIVE_OUTPUT* output = New_Output(1, 0);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->Process(world.Scene), world.Scene);
    EXPECT_EQ(Child_Names(loose), (std::vector<std::string>{"other", "leaf"}));
    output->Release();
    loose->Release();
}

// In a job: the job's plain writer is replaced by a progressive one that carries its plugs but not its
// fields; a second run keeps that writer and only sets its switches.
TEST(ProgressiveOutputTest, TheJobsWriterBecomesProgressiveAndStaysSo)
{
    auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
    ASSERT_NE(job, nullptr);
    job->Set_Log(Make_Open_Log());
    job->Get_Log()->Release(); // the job holds it
    ZPX_STORE_BUILDER* plain = job->Get_Store_Builder();
    ASSERT_NE(plain, nullptr);
    int32_t fast = 1;
    plain->Set_Field_Value(zpx_tools_field::Fast, &fast);
    ZPX_REFERENCE* text = Kernel()->Create_Object(zpx_id::NAME);
    plain->Add_Control(text, zpx_plug::UserText);

    PROGRESSIVE_OUTPUT* output = New_Output(1, 0);
    ASSERT_NE(output, nullptr);
    int32_t off = 0;
    output->Set_Field_Value(zpx_tools_field::Prog, &off);
    job->Add(output);
    Camera_Scene world;
    ASSERT_EQ(job->Run(world.Scene), world.Scene);
    ZPX_STORE_BUILDER* writer = job->Get_Store_Builder();
    ASSERT_TRUE(writer != nullptr && writer->Is_Kind_Of(zpx_tools_id::PSTO));
    EXPECT_EQ(*static_cast<int32_t*>(writer->Get_Field_Value(zpx_tools_field::Prog)), 0);
    EXPECT_EQ(*static_cast<int32_t*>(writer->Get_Field_Value(zpx_tools_field::Zip)), 1);
    EXPECT_EQ(*static_cast<int32_t*>(writer->Get_Field_Value(zpx_tools_field::Fast)), 0);
    ASSERT_EQ(writer->Plug_Count(), 1);
    EXPECT_EQ(writer->Get_Plug(0)->Object, text);
    EXPECT_EQ(writer->Get_Plug(0)->Id, zpx_plug::UserText);
    // The processor stored in the job is not the one that ran: the job still has its fields as set.
    EXPECT_EQ(*static_cast<int32_t*>(output->Get_Field_Value(zpx_tools_field::Prog)), 0);

    int32_t on = 1;
    output->Set_Field_Value(zpx_tools_field::Prog, &on);
    output->Set_Field_Value(zpx_tools_field::Zip, &off);
    ASSERT_EQ(job->Run(world.Scene), world.Scene);
    EXPECT_EQ(job->Get_Store_Builder(), writer);
    EXPECT_EQ(*static_cast<int32_t*>(writer->Get_Field_Value(zpx_tools_field::Prog)), 1);
    EXPECT_EQ(*static_cast<int32_t*>(writer->Get_Field_Value(zpx_tools_field::Zip)), 0);
    output->Release();
    job->Release();
}

TEST(ProgressiveOutputTest, ThePageExchangesTheFourSwitches)
{
    PROGRESSIVE_OUTPUT* output = New_Output(1, 0);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->Create_Dialog(nullptr), 0);
    platform::Dialog* page = output->Get_Page()->Get_Dialog();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetTemplate().width, 186);
    EXPECT_EQ(page->GetTemplate().height, 94);
    struct Box
    {
        int Control;
        const char* Text;
        int Checked;
    };
    const Box boxes[] = {{1057, "Cameras first", 1},
                         {1058, "Set active camera", 0},
                         {1060, "Progressive chunks", 1},
                         {1059, "Zip file chunks", 1}};
    for (const Box& box : boxes)
    {
        EXPECT_EQ(page->GetItemText(box.Control), box.Text);
        EXPECT_EQ(page->IsButtonChecked(box.Control), box.Checked) << box.Text;
    }
    ASSERT_TRUE(page->Perform(platform::DialogAction::Check(1060, false)));
    ASSERT_TRUE(page->Perform(platform::DialogAction::Check(1058, true)));
    EXPECT_EQ(output->Close_Dialog(1), 0);
    EXPECT_EQ(output->Get_Page(), nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(output->Get_Field_Value(zpx_tools_field::Prog)), 0);
    EXPECT_EQ(*static_cast<int32_t*>(output->Get_Field_Value(zpx_tools_field::Set_Active)), 1);

    // Closed without saving: the fields stay.
    ASSERT_EQ(output->Create_Dialog(nullptr), 0);
    ASSERT_TRUE(output->Get_Page()->Get_Dialog()->Perform(platform::DialogAction::Check(1059, false)));
    EXPECT_EQ(output->Close_Dialog(0), 0);
    EXPECT_EQ(*static_cast<int32_t*>(output->Get_Field_Value(zpx_tools_field::Zip)), 1);
    output->Release();
}
} // namespace
