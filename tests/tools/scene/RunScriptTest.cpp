// Run Script: a script file run against the job's scene (fields set, errors stopping the job with the
// script's message and line, other languages passed by, paths kept inside the data folder, Cancel), and
// zpxjob running Include Scene, Import VR and Run Script on a scene made here.
#include "scene/RunScript.h"

#include "SceneProcessorsTestSupport.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/temp_folder.h"
#include "scene/ScriptHost.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace
{
using namespace tools_test;
using frame_test::DATA_ROOT;

RUN_SCRIPT* Make_Run(const char* path)
{
    auto* run = Create<RUN_SCRIPT>(zpx_tools_id::RSCR);
    EXPECT_EQ(run->Set_Field_Value(zpx_tools_field::Frame_File_Path, &path), 0);
    return run;
}

struct RUN_RESULT
{
    bool Returned; // the scene came back
    int Stop_Code;
    std::string Log;
};

RUN_RESULT Run_On(ZPX_SCENE* scene, const char* path, const std::function<void(PROGRESS_LOG*)>& during = {})
{
    RUN_SCRIPT* run = Make_Run(path);
    PROGRESS_LOG* log = Make_Open_Log();
    run->Set_Log(log);
    std::thread helper;
    if (during)
        helper = std::thread(during, log);
    ZPX_SCENE* result = run->Process(scene);
    if (helper.joinable())
        helper.join();
    RUN_RESULT outcome = {result == scene, run->Get_Stop_Code(), frame_test::Log_Text(log)};
    EXPECT_TRUE(result == scene || result == nullptr);
    run->Set_Log(nullptr);
    run->Release();
    log->Release();
    return outcome;
}
} // namespace

TEST(RunScriptTest, AScriptSetsTheScenesFields)
{
    test::TempFolder folder;
    DATA_ROOT root(folder.Path());
    folder.WriteFile("scripts/Make.JS",
                     "scene.clear = 1;\nscene.name = 'hall ' + 2.5;\nscene.ambient = [2.5, 0.5, 0.25, 1];\n");
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    RUN_RESULT result = Run_On(scene, "Scripts\\make.js"); // the data folder's paths match ignoring case
    EXPECT_TRUE(result.Returned) << result.Log;
    EXPECT_EQ(scene->Get_Clear_Flags(), 1u);
    EXPECT_STREQ(scene->Get_Name(), "hall 2.5");
    EXPECT_EQ(static_cast<float*>(scene->Get_Field_Value(zpx_field::Scene_Ambient))[0], 2.5f);
    EXPECT_EQ(zpx_script::Live_Script_Instances(), 0);
    scene->Release();
}

TEST(RunScriptTest, ScriptErrorsAndBadPathsStopTheJobOtherLanguagesPassBy)
{
    test::TempFolder folder;
    DATA_ROOT root(folder.Path());
    folder.WriteFile("bad.js", "scene.clear = 1;\n\nscene.colour = 4;\n");
    folder.WriteFile("a.vbs", "scene.clear = 1\n");
    folder.WriteFile("notes.txt", "scene.clear = 1;\n");
    folder.WriteFile("empty.js", "");
    std::filesystem::create_directories(folder / "folder.js");
    struct PATH_CASE
    {
        const char* Path;
        bool Returned;
        int Stop_Code;
        const char* Line; // in the log; null: nothing written
    };
    const PATH_CASE cases[] = {
        {nullptr, true, 0, nullptr},
        {"", true, 0, nullptr},
        {"empty.js", true, 0, nullptr},
        {"bad.js", false, ZPX_TOOLS_SCRIPT_FAILED, "bad.js(3): ReferenceError: scene has no property 'colour'"},
        {"a.vbs", true, 0, "\"a.vbs\" is not run: no script engine here runs \".vbs\" files"},
        {"notes.txt", true, 0, "no script engine here runs \".txt\" files"},
        {"missing.js", false, ZPX_ERROR_NOT_FOUND, "no script file \"missing.js\""},
        {"../outside.js", false, ZPX_ERROR_FILE, "leads out of the data folder"},
        {"/etc/outside.js", false, ZPX_ERROR_FILE, "leads out of the data folder"},
        {"folder.js", false, ZPX_ERROR_FILE, "cannot be read"},
    };
    for (const PATH_CASE& test : cases)
    {
        SCOPED_TRACE(test.Path != nullptr ? test.Path : "(null)");
        ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        RUN_RESULT result = Run_On(scene, test.Path);
        EXPECT_EQ(result.Returned, test.Returned);
        EXPECT_EQ(result.Stop_Code, test.Stop_Code);
        if (test.Line != nullptr)
        {
            EXPECT_NE(result.Log.find(test.Line), std::string::npos) << result.Log;
        }
        EXPECT_EQ(scene->Get_Clear_Flags(), 3u); // no script ran to its end with a change
        scene->Release();
    }
}

TEST(RunScriptTest, CancelStopsAScriptThatNeverEnds)
{
    test::TempFolder folder;
    DATA_ROOT root(folder.Path());
    folder.WriteFile("loop.js", "scene.clear = 1;\nwhile (true) {}\n");
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    RUN_RESULT result = Run_On(scene, "loop.js",
                               [](PROGRESS_LOG* log)
                               {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                   log->Get_Window()->Click(ZPX_PROGRESS_CANCEL);
                               });
    EXPECT_FALSE(result.Returned);
    EXPECT_EQ(result.Stop_Code, ZPX_ERROR_CANCELLED);
    EXPECT_NE(result.Log.find("\"loop.js\" was cancelled"), std::string::npos) << result.Log;
    EXPECT_EQ(scene->Get_Clear_Flags(), 3u);
    scene->Release();
}

TEST(RunScriptTest, ThePageExchangesThePathAndBrowses)
{
    RUN_SCRIPT* run = Make_Run("old.js");
    ASSERT_EQ(run->Create_Dialog(nullptr), 0);
    platform::Dialog* page = run->Get_Page()->Get_Dialog();
    EXPECT_EQ(page->GetItemText(RUN_SCRIPT::kPath_Edit), "old.js");
    platform::QueueDialogScript(
        {platform::DialogAction::SetText(1152, "scripts/new.js"), platform::DialogAction::Click(platform::kIdOk)});
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(RUN_SCRIPT::kBrowse)));
    EXPECT_EQ(page->GetItemText(RUN_SCRIPT::kPath_Edit), "scripts/new.js");
    EXPECT_EQ(run->Close_Dialog(0), 0); // not saved
    EXPECT_STREQ(run->Get_Path(), "old.js");
    ASSERT_EQ(run->Create_Dialog(nullptr), 0);
    ASSERT_TRUE(
        run->Get_Page()->Get_Dialog()->Perform(platform::DialogAction::SetText(RUN_SCRIPT::kPath_Edit, "x.js")));
    EXPECT_EQ(run->Close_Dialog(1), 0);
    EXPECT_STREQ(run->Get_Path(), "x.js");
    run->Release();
}

// The whole road through zpxjob: a scene made here, a scene file to include, six face pictures and a
// script, in a folder that is the data folder (zpxjob's working folder).
TEST(FrameProcessorsJob, ZpxjobIncludesImportsAndScripts)
{
    test::TempFolder folder;
    {
        ZPX_SCENE* scene = Make_Sample_Scene();
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
        ZPX_SCENE* included = Create<ZPX_SCENE>(zpx_id::SCEN);
        Add_Child(included, Make_Node(zpx_id::NODE, "included node"));
        ASSERT_EQ(Kernel()->Save_Object(included, (folder / "extra.qs3").c_str()), 0);
        included->Release();
    }
    for (const char* face : {"DN", "BK", "UP", "FT", "RT", "LF"})
        frame_test::Write_Tga(folder / (std::string("sky_") + face + ".tga"), 32, 32,
                              [](int x, int y) { return uint32_t(x * y); });
    folder.WriteFile("set.js", "scene.clear = 1;\nscene.name = 'scripted';\nscene.background = [2.5, 0.5, 0.25, 1];\n"
                               "scene.visible = false;\n");
    folder.WriteFile("broken.js", "scene.clear = 1;\nscene.clear = 'many';\n");

    auto run = [&](const char* script)
    {
        std::string command = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                              "/zpxjob' -q --proc \"Include Scene\" --set path=extra.qs3 --proc \"Import VR\" --set "
                              "path=sky --proc \"Run Script\" --set path=" +
                              script + " -o out.qs3 -l job.log in.qs3 2>/dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("set.js"), 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
    auto* out = static_cast<ZPX_SCENE*>(object);
    EXPECT_NE(out->Find_Child("a"), nullptr);             // the scene's own nodes
    EXPECT_NE(out->Find_Child("included node"), nullptr); // the included scene's
    auto* sky = out->Find_Child("sky");
    ASSERT_NE(sky, nullptr);
    ASSERT_TRUE(sky->Is_Kind_Of(zpx_id::MESH));
    auto* primitive = static_cast<ZPX_PRIMITIVE*>(static_cast<ZPX_MESH*>(sky)->Get_Geometry());
    ASSERT_NE(primitive, nullptr);
    EXPECT_EQ(primitive->Index_Count(), 96);
    ASSERT_NE(out->Get_Camera(), nullptr);
    EXPECT_STREQ(out->Get_Camera()->Get_Name(), "CameraVR");
    EXPECT_EQ(out->Get_Gfx()->Texture_Count(), 24);
    EXPECT_EQ(out->Get_Clear_Flags(), 1u);
    EXPECT_STREQ(out->Get_Name(), "scripted");
    EXPECT_EQ(static_cast<float*>(out->Get_Field_Value(zpx_field::Scene_Background))[0], 2.5f);
    EXPECT_EQ(*static_cast<int32_t*>(out->Get_Field_Value(zpx_field::Node_Visible)), 0);
    out->Release();

    // A script that fails stops the job: non-zero, the message and line in the log, nothing saved.
    std::filesystem::remove(folder / "out.qs3");
    EXPECT_EQ(run("broken.js"), 6);
    std::string log = folder.ReadFile("job.log");
    EXPECT_NE(log.find("broken.js(2): TypeError: cannot set scene.clear: the text \"many\" is not a number"),
              std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.qs3"));
}
