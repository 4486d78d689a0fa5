// Include Scene: a scene file merged into the job's scene (its nodes and materials, its clock kept as a
// control, light sets gathered on request), files that cannot be opened or merged stopping the job, the
// merge's progress and Cancel; the relative file browser of the settings pages.
#include "scene/IncludeScene.h"

#include "SceneProcessorsTestSupport.h"
#include "ToolsTestSupport.h"
#include "frame/FileBrowser.h"
#include "frame/ToolIds.h"
#include "platform/temp_folder.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <gtest/gtest.h>

namespace
{
using namespace tools_test;

// An empty path is set as a null pointer, not as an empty text. The field must keep its own copy
// of the text: callers such as Make_Include("old.qs3", true) pass a temporary string that is gone
// after the call.
INCLUDE_SCENE* Make_Include(const std::string& path, bool merge_lightsets = false)
{
    auto* include = Create<INCLUDE_SCENE>(zpx_tools_id::INCS);
    const char* value = path.empty() ? nullptr : path.c_str();
    EXPECT_EQ(include->Set_Field_Value(zpx_tools_field::Frame_File_Path, &value), 0);
    int32_t merge = merge_lightsets ? 1 : 0;
    EXPECT_EQ(include->Set_Field_Value(zpx_tools_field::Merge_Lightsets, &merge), 0);
    return include;
}

// A scene file with a mesh "wall", an omni light "lamp", a material, and a clock when asked.
std::string Save_Included(const test::TempFolder& folder, bool with_clock)
{
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    EXPECT_EQ(mesh->Set_Name("wall"), 0);
    EXPECT_EQ(mesh->Set_Parent(scene), 0);
    // The scene holds the mesh from here on, so the reference made by Create is given back. The
    // material below is handled the same way.
    mesh->Release();
    ZPX_NODE* lamp = Make_Node(zpx_id::LOMN, "lamp");
    Add_Child(scene, lamp);
    auto* material = Create<ZPX_MATERIAL>(zpx_id::MATL);
    EXPECT_EQ(material->Set_Name("stone"), 0);
    EXPECT_EQ(scene->Add_Material(material), 0);
    material->Release();
    if (with_clock)
    {
        ZPX_NODE* clock = Make_Node(zpx_id::NODE, "clock");
        // Make_Node hands out a node without a reference for the caller. This call and the Release
        // below keep the clock alive while the scene takes it over, and leave the scene as its
        // holder.
        clock->Add_Ref();
        EXPECT_EQ(scene->Set_Animation(clock), 0);
        clock->Release();
    }
    // The name is fixed, so a second file in the same folder would replace the first; the test
    // that needs both kinds uses two folders.
    std::string path = folder / "included.qs3";
    EXPECT_EQ(Kernel()->Save_Object(scene, path.c_str()), 0);
    scene->Release();
    return path;
}

// Counts by id because an included clock is plugged into the scene under id 0, while the scene's
// own clock does not show up there.
int Plugs_With_Id_Zero(ZPX_SCENE* scene)
{
    int count = 0;
    for (int i = 0; i < scene->Plug_Count(); ++i)
        count += scene->Get_Plug(i)->Id == 0 ? 1 : 0;
    return count;
}
} // namespace

TEST(IncludeSceneTest, TheFilesNodesAndMaterialsJoinTheSceneWhichKeepsItsOwnClock)
{
    test::TempFolder folder;
    std::string path = Save_Included(folder, true);
    // Both runs must end alike but for the scene's own slot: an included clock may neither replace
    // the scene's clock nor fill an empty slot.
    for (bool own_clock : {false, true})
    {
        SCOPED_TRACE(own_clock);
        ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_NODE* mine = Make_Node(zpx_id::NODE, "mine");
        if (own_clock)
        {
            ASSERT_EQ(scene->Set_Animation(mine), 0);
        }
        INCLUDE_SCENE* include = Make_Include(path);
        PROGRESS_LOG* log = Make_Open_Log();
        include->Set_Log(log);
        ASSERT_EQ(include->Process(scene), scene);
        EXPECT_NE(scene->Find_Child("wall"), nullptr);
        EXPECT_NE(scene->Find_Child("lamp"), nullptr);
        ASSERT_EQ(scene->Material_Count(), 1);
        EXPECT_STREQ(scene->Get_Material(0)->Get_Name(), "stone");
        // The file's clock is a control of the scene; the scene's own slot is as it was.
        EXPECT_EQ(scene->Get_Animation(), own_clock ? mine : nullptr);
        ASSERT_EQ(Plugs_With_Id_Zero(scene), 1);
        // The count above makes sure that a plug with id 0 exists, so its object can be read at
        // once.
        ZPX_REFERENCE* control = scene->Find_Plug(0)->Object;
        ASSERT_TRUE(control->Is_Kind_Of(zpx_id::BNOD));
        EXPECT_STREQ(static_cast<ZPX_NODE*>(control)->Get_Name(), "clock");
        include->Set_Log(nullptr);
        include->Release();
        log->Release();
        // When the scene was not given "mine", nothing holds that node; adding and dropping one
        // reference destroys it. In the other run the scene holds it.
        if (!own_clock)
            mine->Add_Ref(), mine->Release();
        scene->Release();
    }

    // Without a clock in the file, none is added.
    test::TempFolder plain;
    std::string no_clock = Save_Included(plain, false);
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    INCLUDE_SCENE* include = Make_Include(no_clock);
    ASSERT_EQ(include->Process(scene), scene);
    EXPECT_EQ(Plugs_With_Id_Zero(scene), 0);
    EXPECT_EQ(scene->Get_Animation(), nullptr);
    include->Release();
    scene->Release();
}

TEST(IncludeSceneTest, MergingLightSetsGivesEveryMeshTheLights)
{
    test::TempFolder folder;
    std::string path = Save_Included(folder, false);
    for (bool merge : {false, true})
    {
        ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        INCLUDE_SCENE* include = Make_Include(path, merge);
        ASSERT_EQ(include->Process(scene), scene);
        auto* wall = static_cast<ZPX_MESH*>(scene->Find_Child("wall"));
        ASSERT_NE(wall, nullptr);
        if (merge)
        {
            ASSERT_NE(wall->Get_Light_Set(), nullptr);
            EXPECT_EQ(wall->Get_Light_Set()->Light_Count(), 1);
            // The set must point at the node that joined the scene, not at a copy. The count of 1
            // above holds because "lamp" is the scene's only light.
            EXPECT_EQ(wall->Get_Light_Set()->Get_Light(0), scene->Find_Child("lamp"));
        }
        else
            EXPECT_EQ(wall->Get_Light_Set(), nullptr);
        include->Release();
        scene->Release();
    }
}

TEST(IncludeSceneTest, NoPathPassesTheSceneAndBadFilesStopTheJob)
{
    test::TempFolder folder;
    // The first four letters look like a file header but what follows is plain text, so here
    // opening must fail on the content and not on a missing file.
    folder.WriteFile("junk.qs3", "RIFF this is no scene file");
    // A stored object that is neither a scene nor a node: it opens, but cannot be merged.
    auto* material = Create<ZPX_MATERIAL>(zpx_id::MATL);
    ASSERT_EQ(Kernel()->Save_Object(material, (folder / "material.qs3").c_str()), 0);
    material->Release();
    struct FILE_CASE
    {
        std::string Path;
        const char* Line; // null: the scene passes and nothing is written
    };
    const FILE_CASE cases[] = {
        {"", nullptr},
        {folder / "missing.qs3", "Error opening "},
        {folder / "junk.qs3", "Error opening "},
        {folder / "material.qs3", "Error merging "},
    };
    for (const FILE_CASE& test : cases)
    {
        SCOPED_TRACE(test.Path);
        ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        PROGRESS_LOG* log = Make_Open_Log();
        INCLUDE_SCENE* include = Make_Include(test.Path);
        include->Set_Log(log);
        // The log may hold text before Process starts. Cutting at the old length leaves just what
        // this run wrote, so the empty path can be checked to write nothing.
        size_t before = frame_test::Log_Text(log).size();
        ZPX_SCENE* result = include->Process(scene);
        std::string text = frame_test::Log_Text(log).substr(before);
        if (test.Line == nullptr)
        {
            EXPECT_EQ(result, scene);
            EXPECT_EQ(text, "");
        }
        else
        {
            // A null result is what stops the job. The scene still belongs to the test, which
            // releases it below in both cases.
            EXPECT_EQ(result, nullptr);
            EXPECT_NE(include->Get_Stop_Code(), 0);
            EXPECT_NE(text.find(test.Line + test.Path + "\n"), std::string::npos) << text;
        }
        include->Set_Log(nullptr);
        include->Release();
        log->Release();
        scene->Release();
    }
}

TEST(IncludeSceneTest, TheMergeMovesTheBarAndCancelStopsIt)
{
    test::TempFolder folder;
    std::string path = Save_Included(folder, true);
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    PROGRESS_LOG* log = Make_Open_Log();
    INCLUDE_SCENE* include = Make_Include(path);
    include->Set_Log(log);
    ASSERT_NE(log->Get_Window(), nullptr);
    // Cancel is pressed before the merge begins, so it is already pending when the merge looks for
    // it; no second thread or timing is needed.
    log->Get_Window()->Click(ZPX_PROGRESS_CANCEL);
    EXPECT_EQ(include->Process(scene), nullptr);
    // The code tells a cancelled merge from a file that cannot be merged; the log line begins the
    // same for both.
    EXPECT_EQ(include->Get_Stop_Code(), ZPX_ERROR_CANCELLED);
    EXPECT_NE(frame_test::Log_Text(log).find("Error merging " + path), std::string::npos);
    include->Set_Log(nullptr);
    include->Release();
    log->Release();
    scene->Release();
}

TEST(FileBrowserTest, AChosenFileInsideTheCurrentFolderBecomesRelative)
{
    struct RELATIVE_CASE
    {
        const char* Folder;
        const char* Full;
        const char* Box;
    };
    // The comparison ignores letter case, and the match must end at a separator: "workshop" begins
    // with "work" but is another folder, so its path stays full. The roots "D:\" and "/" already
    // end in a separator. A path equal to the folder stays whole, as nothing would be left of it,
    // and an empty folder cuts nothing.
    const RELATIVE_CASE cases[] = {
        {"D:\\work", "D:\\WORK\\maps\\a.qs3", "maps\\a.qs3"},
        {"D:\\work", "D:\\workshop\\a.qs3", "D:\\workshop\\a.qs3"},
        {"D:\\", "D:\\a.qs3", "a.qs3"},
        {"/home/me/work", "/home/me/Work/maps/a.qs3", "maps/a.qs3"},
        {"/home/me/work", "/home/me/workshop/a.qs3", "/home/me/workshop/a.qs3"},
        {"/", "/a.qs3", "a.qs3"},
        {"/home/me/work", "/home/me/work", "/home/me/work"},
        {"", "/a.qs3", "/a.qs3"},
    };
    for (const RELATIVE_CASE& test : cases)
        EXPECT_EQ(zpx_tools::Relative_To_Folder(test.Folder, test.Full), test.Box) << test.Folder << " " << test.Full;
}

TEST(FileBrowserTest, BrowseFillsThePathBoxAndCancelLeavesIt)
{
    INCLUDE_SCENE* include = Make_Include("old.qs3", true);
    ASSERT_EQ(include->Create_Dialog(nullptr), 0);
    platform::Dialog* page = include->Get_Page()->Get_Dialog();
    EXPECT_EQ(page->GetItemText(INCLUDE_SCENE::kPath_Edit), "old.qs3");
    EXPECT_EQ(page->IsButtonChecked(INCLUDE_SCENE::kMerge_Lightsets), platform::kChecked);
    // Asked for at run time, because the result of browsing depends on the folder the test is
    // started in.
    const std::string here = zpx_tools::Current_Folder();

    // Cancelled: unchanged. The dialog starts with the box's text.
    platform::QueueDialogScript(
        {platform::DialogAction::Inspect([](platform::Dialog& open) { EXPECT_EQ(open.GetItemText(1152), "old.qs3"); }),
         platform::DialogAction::SetText(1152, "other.qs3"), platform::DialogAction::Click(platform::kIdCancel)});
    // The queued script is played inside this call, when the browse dialog opens; the text it
    // typed must be dropped with the Cancel.
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(INCLUDE_SCENE::kBrowse)));
    EXPECT_EQ(page->GetItemText(INCLUDE_SCENE::kPath_Edit), "old.qs3");

    // A file inside the current folder: relative; outside it: the full path.
    platform::QueueDialogScript(
        {platform::DialogAction::SetText(1152, here + "/maps/a.qs3"), platform::DialogAction::Click(platform::kIdOk)});
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(INCLUDE_SCENE::kBrowse)));
    EXPECT_EQ(page->GetItemText(INCLUDE_SCENE::kPath_Edit), "maps/a.qs3");
    platform::QueueDialogScript(
        {platform::DialogAction::SetText(1152, here + "shop/b.qs3"), platform::DialogAction::Click(platform::kIdOk)});
    // No separator stands between the folder and "shop": started in /home/me/work, the file is
    // /home/me/workshop/b.qs3, beside the folder and not in it.
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(INCLUDE_SCENE::kBrowse)));
    EXPECT_EQ(page->GetItemText(INCLUDE_SCENE::kPath_Edit), here + "shop/b.qs3");

    ASSERT_TRUE(page->Perform(platform::DialogAction::Check(INCLUDE_SCENE::kMerge_Lightsets, false)));
    // Closing with 1 stores the page in the fields: the last browsed path and the cleared box,
    // which began as checked.
    EXPECT_EQ(include->Close_Dialog(1), 0);
    EXPECT_STREQ(*static_cast<char**>(include->Get_Field_Value(zpx_tools_field::Frame_File_Path)),
                 (here + "shop/b.qs3").c_str());
    EXPECT_EQ(*static_cast<int32_t*>(include->Get_Field_Value(zpx_tools_field::Merge_Lightsets)), 0);
    include->Release();
}
