// Run Script: a script file run against the job's scene (fields set, errors passing the scene on unchanged with
// the script's message and line, other languages passed by, JScript and VBScript twins giving the same scene, what
// JScript reads from a field without text and what its null, undefined and true store, the file the user names
// wherever it is, Cancel), and zpxjob running Include Scene, Import VR and Run Script on a scene made here.
#include "scene/RunScript.h"

#include "SceneProcessorsTestSupport.h"
#include "ToolsTestSupport.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/temp_folder.h"
#include "scene/ScriptHost.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>

namespace
{
using namespace tools_test;
using frame_test::DATA_ROOT;

// The path goes through the same field a job's --set path= fills in spirit: its address is passed,
// so a null path is stored as a field value of its own. The caller owns the returned object and
// must release it.
RUN_SCRIPT* Make_Run(const char* path)
{
    auto* run = Create<RUN_SCRIPT>(zpx_tools_id::RSCR);
    EXPECT_EQ(run->Set_Field_Value(zpx_tools_field::Frame_File_Path, &path), 0);
    return run;
}

// Holds copies of what a run left behind, because the processor and its log are both released
// before the caller looks.
struct RUN_RESULT
{
    bool Returned; // the scene came back
    int Stop_Code;
    std::string Log;
};

// Process blocks this thread until the script is over, so anything that must happen while it runs,
// such as pressing Cancel, goes into "during" on a second thread. The scene stays the caller's:
// only the processor and the log made here are released.
RUN_RESULT Run_On(ZPX_SCENE* scene, const char* path, const std::function<void(PROGRESS_LOG*)>& during = {})
{
    RUN_SCRIPT* run = Make_Run(path);
    PROGRESS_LOG* log = Make_Open_Log();
    run->Set_Log(log);
    std::thread helper;
    // An empty function tests as false; the helper then stays without a thread and is not
    // joinable, which skips the join below.
    if (during)
        helper = std::thread(during, log);
    ZPX_SCENE* result = run->Process(scene);
    // The helper works with the raw log pointer, so it must be finished before the log is read and
    // released. A std::thread destroyed while still joinable would also end the whole test
    // program.
    if (helper.joinable())
        helper.join();
    // Stop code and log text are taken here, while both objects are still alive.
    RUN_RESULT outcome = {result == scene, run->Get_Stop_Code(), frame_test::Log_Text(log)};
    // Returned is false for any pointer other than the scene passed in. This check keeps a
    // different, unexpected object from being taken for the null of a stopped run.
    EXPECT_TRUE(result == scene || result == nullptr);
    // The processor lets go of the log while both still exist; after that they are released one
    // after the other.
    run->Set_Log(nullptr);
    run->Release();
    log->Release();
    return outcome;
}
} // namespace

// One assignment each for a number, a string put together from text and a number, and an array,
// then a look at the scene through its C++ side.
TEST(RunScriptTest, AScriptSetsTheScenesFields)
{
    test::TempFolder folder;
    // Relative script paths are looked up below this folder. It is declared after the temporary
    // folder and so is destroyed before it.
    DATA_ROOT root(folder.Path());
    folder.WriteFile("scripts/Make.JS",
                     "scene.clear = 1;\nscene.name = 'hall ' + 2.5;\nscene.ambient = [2.5, 0.5, 0.25, 1];\n");
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    // The name differs from the file on disk in its separator too: "Scripts\make.js" has to find
    // "scripts/Make.JS".
    RUN_RESULT result = Run_On(scene, "Scripts\\make.js"); // the data folder's paths match ignoring case
    EXPECT_TRUE(result.Returned) << result.Log;
    // A new scene has clear flags 3, as the tests below check, so a 1 can only come from the
    // script.
    EXPECT_EQ(scene->Get_Clear_Flags(), 1u);
    EXPECT_STREQ(scene->Get_Name(), "hall 2.5");
    // 2.5 is exact in a float, which allows a plain comparison, and it lies above 1, so a colour
    // value cut to the range 0 to 1 would show here.
    EXPECT_EQ(static_cast<float*>(scene->Get_Field_Value(zpx_field::Scene_Ambient))[0], 2.5f);
    // The scene is still alive at this point: the script instances must go with the run, not with
    // the scene.
    EXPECT_EQ(zpx_script::Live_Script_Instances(), 0);
    scene->Release();
}

// Each path runs on a scene of its own and is checked four ways: the scene returned with stop code
// 0, the line in the log, the untouched clear flags, and the exact order of the host's steps.
TEST(RunScriptTest, ScriptErrorsBadPathsAndOtherLanguagesPassTheSceneOnUnchanged)
{
    test::TempFolder folder;
    DATA_ROOT root(folder.Path());
    folder.WriteFile("bad.js", "scene.clear = 1;\n\nscene.colour = 4;\n");
    folder.WriteFile("bad.vbs", "scene.clear = 1\n\nscene.colour = 4\n");
    // Here the text already fails to parse, so not even its valid first line runs.
    folder.WriteFile("syntax.js", "scene.clear = 1;\nscene.clear = (;\n");
    // The content would run as JScript; it is the file's extension that decides, and none of the
    // engines takes ".txt".
    folder.WriteFile("notes.txt", "scene.clear = 1;\n");
    folder.WriteFile("empty.js", "");
    // A folder with a script's name exists and yet has no text to read, which gives "cannot be
    // read" instead of the message for a missing file.
    std::filesystem::create_directories(folder / "folder.js");
    folder.WriteFile("syntax.vbs", "scene.clear = 1\nscene.clear = (\n");
    struct PATH_CASE
    {
        const char* Path;
        const char* Line;      // in the log; null: nothing written
        std::string Debugging; // the script host's lines in the debugger output, each ended by '|'
    };
    // The host's steps in the debugger output: made, engine chosen and initialised, the text parsed and
    // started (or stopped at its parse), closed, released.
    const std::string made = "CZpx_Script_Host|";
    // The strings are chained to the whole expected sequence. For bad.js it is opened, connected,
    // error, closed; syntax.js fails inside the parse and so goes from opened straight to the
    // error, without the Connected state.
    const std::string opened = made +
                               "CZpx_Script_Host::InitializeScriptedFrame|CZpx_Script_Host::OnStateChange|State: "
                               "Initialized.|CZpx_Script_Host::RunScript|";
    const std::string connected = "CZpx_Script_Host::OnStateChange|State: Connected.|";
    const std::string error = "CZpx_Script_Host::OnScriptError|";
    // The Closed state is expected just where an engine was made. Paths that fail earlier, such as
    // missing.js or notes.txt, end with the destructor's line alone.
    const std::string closed = "CZpx_Script_Host::OnStateChange|State: Closed.|~CZpx_Script_Host|";
    // None of them stops the job: the scene comes back as it came, stop code 0.
    const PATH_CASE cases[] = {
        {nullptr, nullptr, ""}, // no path, no host
        {"", nullptr, ""},
        {"empty.js", nullptr, opened + connected + closed},
        {"bad.js", "bad.js(3): ReferenceError: scene has no property 'colour'", opened + connected + error + closed},
        {"bad.vbs", "bad.vbs(3): runtime error: Object doesn't support this property or method: 'scene.colour'",
         opened + connected + error + closed},
        {"syntax.js", "syntax.js(2): SyntaxError", opened + error + "Error calling ParseScriptText|" + closed},
        {"syntax.vbs", "syntax.vbs(2): compilation error", opened + error + "Error calling ParseScriptText|" + closed},
        {"notes.txt", "\"notes.txt\" is not run: no script engine here runs \".txt\" files",
         made + "CZpx_Script_Host::InitializeScriptedFrame|Failed to create scripting engine.|~CZpx_Script_Host|"},
        {"missing.js", "no script file \"missing.js\"; it is not run", made + "~CZpx_Script_Host|"},
        {"../outside.js", "no script file \"../outside.js\"; it is not run", made + "~CZpx_Script_Host|"},
        {"/etc/outside.js", "no script file \"/etc/outside.js\"; it is not run", made + "~CZpx_Script_Host|"},
        {"folder.js", "cannot be read", made + "~CZpx_Script_Host|"},
    };
    std::string output;
    // A lambda without captures converts to the plain function pointer the sink needs, so the
    // string to append to travels as the context pointer.
    zpx_tools::Set_Debug_Output_Sink([](const char* text, size_t length, void* context)
                                     { static_cast<std::string*>(context)->append(text, length); },
                                     &output);
    for (const PATH_CASE& test : cases)
    {
        SCOPED_TRACE(test.Path != nullptr ? test.Path : "(null)");
        // Without this, the host lines of the case before would be counted again for this one.
        output.clear();
        ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        RUN_RESULT result = Run_On(scene, test.Path);
        EXPECT_TRUE(result.Returned);
        EXPECT_EQ(result.Stop_Code, 0);
        if (test.Line != nullptr)
        {
            EXPECT_NE(result.Log.find(test.Line), std::string::npos) << result.Log;
        }
        // bad.js and bad.vbs set the flags to 1 before their third line fails; finding 3 again
        // shows that the change did not reach the scene.
        EXPECT_EQ(scene->Get_Clear_Flags(), 3u); // no script ran to its end with a change
        scene->Release();
        std::string debugging;
        // Cuts the output at each line break: at is the start of a line, end its break, and the
        // next line starts one past it. Text after the last break is not looked at.
        for (size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
        {
            std::string line = output.substr(at, end - at);
            // Takes off the 11 characters of the prefix, so that lines with and without it are
            // compared alike.
            if (line.rfind("zpx_tools: ", 0) == 0)
                line.erase(0, 11);
            // Calling rfind from position 0 is a test for "starts with". Lines with none of these
            // beginnings are left out, so other debugger output does not disturb the comparison;
            // the break keeps a line from being added twice.
            for (const char* start : {"CZpx_Script_Host", "~CZpx_Script_Host", "State: ", "Error calling", "Failed to"})
                if (line.rfind(start, 0) == 0)
                {
                    debugging += line + "|";
                    break;
                }
        }
        // The comparison is exact: a step that is missing, repeated or out of order fails the
        // case.
        EXPECT_EQ(debugging, test.Debugging);
    }
    // The sink holds a pointer to the local string and has to be taken out before that string goes
    // out of scope.
    zpx_tools::Set_Debug_Output_Sink(nullptr, nullptr);
}

namespace
{
// The host's debugger output, kept until a line holding a text has come (Await).
struct SCRIPT_HOST_LINES
{
    // Guards Text, which one thread appends to while the helper thread searches it.
    std::mutex Mutex;
    std::condition_variable Came;
    std::string Text;

    // Static, so that it fits the sink's plain function pointer; the object comes in as the
    // context. The lock is given up before the notify, so a woken waiter does not run straight
    // into a mutex that is still held.
    static void Sink(const char* text, size_t length, void* context)
    {
        auto* self = static_cast<SCRIPT_HOST_LINES*>(context);
        {
            std::lock_guard<std::mutex> lock(self->Mutex);
            self->Text.append(text, length);
        }
        self->Came.notify_all();
    }
    // The condition is tested before the first wait and against all text kept so far, so a line
    // that came before the call is found as well. After a minute without it the answer is false,
    // which keeps a broken host from hanging the test.
    bool Await(const std::string& line)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        return Came.wait_for(lock, std::chrono::minutes(1), [&] { return Text.find(line) != std::string::npos; });
    }
};
} // namespace

// The script runs on the test's thread inside Process, while the helper waits for the host's
// RunScript line and then clicks Cancel in the log's window.
TEST(RunScriptTest, CancelStopsAScriptThatNeverEnds)
{
    test::TempFolder folder;
    DATA_ROOT root(folder.Path());
    // The assignment before the loop gives the cancelled run a change to drop.
    folder.WriteFile("loop.js", "scene.clear = 1;\nwhile (true) {}\n");
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    // Cancel is pressed once the host runs the script (its step in the debugger output): from there only Cancel
    // ends the run.
    SCRIPT_HOST_LINES lines;
    zpx_tools::Set_Debug_Output_Sink(&SCRIPT_HOST_LINES::Sink, &lines);
    // Written by the helper and read after Run_On has joined it, so it needs no lock.
    bool running = false;
    RUN_RESULT result = Run_On(scene, "loop.js",
                               [&](PROGRESS_LOG* log)
                               {
                                   running = lines.Await("CZpx_Script_Host::RunScript");
                                   // Clicked even if the wait ran out: otherwise Process might not
                                   // come back, and the test would hang instead of failing on
                                   // "running".
                                   log->Get_Window()->Click(ZPX_PROGRESS_CANCEL);
                               });
    // From here on nothing may write to the local lines object, which the sink still points at
    // until this call.
    zpx_tools::Set_Debug_Output_Sink(nullptr, nullptr);
    EXPECT_TRUE(running) << "the host did not start the script within a minute";
    // Unlike a script error, which hands the scene on with stop code 0, Cancel makes Process
    // return null and set a stop code.
    EXPECT_FALSE(result.Returned);
    EXPECT_EQ(result.Stop_Code, ZPX_ERROR_CANCELLED);
    EXPECT_NE(result.Log.find("\"loop.js\" was cancelled"), std::string::npos) << result.Log;
    // The scene is still the test's own although Process returned null: it can be examined, has
    // lost the script's change, and is released here.
    EXPECT_EQ(scene->Get_Clear_Flags(), 3u);
    scene->Release();
}

// Follows the path from the field to the page, through the file dialog back to the page, and to
// the field again only when the page is closed with saving.
TEST(RunScriptTest, ThePageExchangesThePathAndBrowses)
{
    RUN_SCRIPT* run = Make_Run("old.js");
    ASSERT_EQ(run->Create_Dialog(nullptr), 0);
    platform::Dialog* page = run->Get_Page()->Get_Dialog();
    EXPECT_EQ(page->GetItemText(RUN_SCRIPT::kPath_Edit), "old.js");
    // The answers have to be queued before the click, because the file dialog opens and is
    // answered inside Perform.
    platform::QueueDialogScript(
        {platform::DialogAction::SetText(1152, "scripts/new.js"), platform::DialogAction::Click(platform::kIdOk)});
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(RUN_SCRIPT::kBrowse)));
    // Browsing changes the text on the page alone; the close without saving below leaves the field
    // at "old.js".
    EXPECT_EQ(page->GetItemText(RUN_SCRIPT::kPath_Edit), "scripts/new.js");
    EXPECT_EQ(run->Close_Dialog(0), 0); // not saved
    EXPECT_STREQ(run->Get_Path(), "old.js");
    // A new page is made, so its dialog is fetched again below instead of using the earlier
    // pointer.
    ASSERT_EQ(run->Create_Dialog(nullptr), 0);
    ASSERT_TRUE(
        run->Get_Page()->Get_Dialog()->Perform(platform::DialogAction::SetText(RUN_SCRIPT::kPath_Edit, "x.js")));
    // With 1 the page's text is stored in the field, with 0 above it was dropped.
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
        // The included scene holds one node with a name of its own, by which it can be recognised
        // in the saved result.
        ZPX_SCENE* included = Create<ZPX_SCENE>(zpx_id::SCEN);
        Add_Child(included, Make_Node(zpx_id::NODE, "included node"));
        ASSERT_EQ(Kernel()->Save_Object(included, (folder / "extra.qs3").c_str()), 0);
        included->Release();
    }
    // Writes sky_DN.tga to sky_LF.tga. The job is given just "sky", the part these six names have
    // in common.
    for (const char* face : {"DN", "BK", "UP", "FT", "RT", "LF"})
        frame_test::Write_Tga(folder / (std::string("sky_") + face + ".tga"), 32, 32,
                              [](int x, int y) { return uint32_t(x * y); });
    folder.WriteFile("set.js", "scene.clear = 1;\nscene.name = 'scripted';\nscene.background = [2.5, 0.5, 0.25, 1];\n"
                               "scene.visible = false;\n");
    // The first line works and the second fails on its text, so the saved scene shows whether half
    // a script's changes are kept.
    folder.WriteFile("broken.js", "scene.clear = 1;\nscene.clear = 'many';\n");

    // Each --set belongs to the --proc before it, so three settings named path reach three
    // different processors. The script comes last and works on the scene the other two have
    // filled.
    auto run = [&](const char* script)
    {
        std::string command = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                              "/zpxjob' -q --proc \"Include Scene\" --set path=extra.qs3 --proc \"Import VR\" --set "
                              "path=sky --proc \"Run Script\" --set path=" +
                              script + " -o out.qs3 -l job.log in.qs3 2>/dev/null";
        int status = std::system(command.c_str());
        // std::system gives a wait status, not the exit code. A job that did not exit normally
        // yields -1, which matches neither the 0 nor the 2 expected below.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("set.js"), 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    // This reference is given back by out->Release() further down; out is the same object under
    // its scene type.
    object->Add_Ref();
    // The static_cast below checks nothing itself, so the type is made sure of first.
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
    // The script's false is held in the field as a 32-bit integer 0.
    EXPECT_EQ(*static_cast<int32_t*>(out->Get_Field_Value(zpx_field::Node_Visible)), 0);
    out->Release();

    // A script that fails does not stop the job: the scene of the processors before it is saved as they left
    // it, without the failed script's changes; the message and line are in the log, and the job ends with 2.
    std::filesystem::remove(folder / "out.qs3");
    // The first run's out.qs3 has just been removed, so the file loaded below can only have been
    // saved by this run.
    EXPECT_EQ(run("broken.js"), 2);
    std::string log = folder.ReadFile("job.log");
    EXPECT_NE(log.find("broken.js(2): TypeError: cannot set scene.clear: the text \"many\" is not a number"),
              std::string::npos)
        << log;
    object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
    out = static_cast<ZPX_SCENE*>(object);
    EXPECT_NE(out->Find_Child("included node"), nullptr);
    EXPECT_NE(out->Find_Child("sky"), nullptr);
    // broken.js had set the flags to 1 before its second line failed.
    EXPECT_NE(out->Get_Clear_Flags(), 1u);
    EXPECT_STRNE(out->Get_Name(), "scripted");
    out->Release();
}

namespace
{
// zpxjob running Run Script alone on the scene in.qs3 of the folder; its exit code.
int Run_Script_Job(const test::TempFolder& folder, const std::string& script, const std::string& out,
                   const std::string& extra = "")
{
    // The script name goes into the shell command without quotes, so the shell still interprets
    // its characters. Extra follows directly and must start with its own space, as " --set ..."
    // does.
    std::string command = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                          "/zpxjob' -q --proc \"Run Script\" --set path=" + script + extra + " -o " + out +
                          " -l job.log in.qs3 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// zpxjob opens the files its user names, as any command-line tool does: a script by its absolute name outside
// the working folder or through a linked folder, a scene to include by "../", "..\\" or through a linked folder.
TEST(FrameProcessorsJob, ZpxjobOpensScriptsAndScenesNamedOutsideItsFolder)
{
    test::TempFolder top;
    // The job runs in "work", and "other" lies beside it, so files there are outside the job's
    // working folder.
    const std::string work = top / "work";
    {
        ZPX_SCENE* scene = Make_Sample_Scene();
        std::filesystem::create_directories(work);
        ASSERT_EQ(Kernel()->Save_Object(scene, (work + "/in.qs3").c_str()), 0);
        scene->Release();
        ZPX_SCENE* included = Create<ZPX_SCENE>(zpx_id::SCEN);
        Add_Child(included, Make_Node(zpx_id::NODE, "included node"));
        std::filesystem::create_directories(top / "other");
        ASSERT_EQ(Kernel()->Save_Object(included, (top / "other/x.qs3").c_str()), 0);
        included->Release();
    }
    top.WriteFile("other/set.js", "scene.name = 'scripted';\n");
    // Through this link "shared/set.js" reads like a path inside the working folder, while the
    // file itself lies outside it.
    std::filesystem::create_directory_symlink(top / "other", work + "/shared");
    // Both strings are pasted into the shell command as they stand and so bring the shell quoting
    // they need.
    struct ROW
    {
        std::string Include;
        std::string Script;
    };
    // In the second row the single quotes keep the shell from eating the backslashes. In the
    // third, the C++ text holds two backslashes and the shell leaves one: the job gets
    // Shared\SET.js and must find shared/set.js despite case and separator, as X.qs3 must find
    // x.qs3.
    const ROW rows[] = {
        {"../other/x.qs3", top / "other/set.js"},
        {"'..\\other\\x.qs3'", "shared/set.js"},
        {"shared/X.qs3", "Shared\\\\SET.js"},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Include + " " + row.Script);
        // A file left by the row before could otherwise pass for this row's result.
        std::filesystem::remove(work + "/out.qs3");
        const std::string command = "cd '" + work + "' && '" + platform::ExecutableFolder() +
                                    "/zpxjob' -q --proc \"Include Scene\" --set path=" + row.Include +
                                    " --proc \"Run Script\" --set path=" + row.Script +
                                    " -o out.qs3 -l job.log in.qs3 2>/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << top.ReadFile("work/job.log");
        ZPX_REFERENCE* object = Kernel()->Load_Object((work + "/out.qs3").c_str(), 0);
        ASSERT_NE(object, nullptr);
        object->Add_Ref();
        ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
        auto* out = static_cast<ZPX_SCENE*>(object);
        EXPECT_NE(out->Find_Child("included node"), nullptr);
        EXPECT_STREQ(out->Get_Name(), "scripted") << top.ReadFile("work/job.log");
        out->Release();
    }
}

// A VBScript file sets the scene's fields as its JScript twin does: both saved scenes are the same bytes.
TEST(FrameProcessorsJob, VbscriptSetsTheSceneAsItsJscriptTwin)
{
    test::TempFolder folder;
    {
        ZPX_SCENE* scene = Make_Sample_Scene();
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
    }
    struct TWIN_CASE
    {
        const char* What;
        // Where VBScript features have no JScript counterpart, this side writes the expected value
        // as a literal, such as the 3 and 1 that the two calls of Bump must leave in a and b.
        const char* Js;
        // Also covers the language's own rules: N and n are one variable, and Bump changes its
        // first argument in the caller, so a goes 1, 2, 3, while the ByVal b stays 1.
        const char* Vbs;
        // Guards against twins that agree on a wrong result, which comparing the two files would
        // not show.
        const char* Name; // the scene's name afterwards
    };
    // Some values traced: the loop from 10 down to 0 in steps of 2 adds up to 30, which falls in
    // "Case 25 To 35"; d goes 1, 3, 9, 27, 81, 243 and stops at the first value not below 100.
    // CInt(2.5) is 2, as halves round to the even number, and CInt("3") + True is 2, as True
    // counts as -1. Four parts give 0, 0.25, 0.5 and 0.75, so x(3) is 0.75.
    const TWIN_CASE cases[] = {
        {"fields of every kind",
         "scene.clear = 1;\nscene.name = 'hall ' + 2.5;\nscene.ambient = [2.5, 0.5, 0.25, 1];\nscene.visible = "
         "false;\n",
         "' fields of every kind\nscene.clear = 1\nscene.name = \"hall \" & 2.5\n"
         "scene.ambient = Array(2.5, 0.5, 0.25, 1)\nscene.visible = False\n",
         "hall 2.5"},
        {"If, ElseIf, Else, comparisons and logic",
         "var n = 7, s;\nif (n < 5) s = 'small';\nelse if (n < 10 && n != 6) s = 'middle';\nelse s = 'big';\n"
         "scene.name = s;\nscene.visible = !(n > 3) || n == 2;\nscene.clear = (n > 6 && n <= 7) ? 5 : 0;\n",
         "Dim n, s\nN = 7\nIf n < 5 Then\n  s = \"small\"\nElseIf n < 10 AND n <> 6 Then\n  s = \"middle\"\nElse\n"
         "  s = \"big\"\nEnd If\nscene.name = S\nscene.visible = Not (n > 3) Or n = 2\n"
         "If n > 6 And n <= 7 Then scene.clear = 5 Else scene.clear = 0\n",
         "middle"},
        {"loops and Select Case",
         "var t = 0;\nfor (var i = 10; i >= 0; i -= 2) t += i;\nvar j = '';\n['a', 'b', 'c'].forEach(function (p) { j "
         "+= p; });\n"
         "var d = 1;\nwhile (d < 100) d *= 3;\nvar w = 0;\ndo { w++; } while (w < 4);\nvar u = 0;\n"
         "while (true) { u++; if (u == 3) break; }\nvar kind;\nswitch (t) { case 1: case 2: kind = 'few'; break;\n"
         "case 30: kind = 'thirty'; break; default: kind = 'other'; }\n"
         "scene.name = kind + ' ' + j + ' ' + d + ' ' + w + ' ' + u;\nscene.clear = t;\n",
         "t = 0\nFor i = 10 To 0 Step -2\n  t = t + i\nNext\nFor Each p In Array(\"a\", \"b\", \"c\")\n  j = j & "
         "p\nNext\n"
         "d = 1\nDo While d < 100\n  d = d * 3\nLoop\nw = 0\nDo\n  w = w + 1\nLoop Until w >= 4\nu = 0\n"
         "While u < 3\n  u = u + 1\nWend\nSelect Case t\n  Case 1, 2\n    kind = \"few\"\n  Case 25 To 35\n"
         "    kind = \"thirty\"\n  Case Else\n    kind = \"other\"\nEnd Select\n"
         "scene.name = kind & \" \" & j & \" \" & d & \" \" & w & \" \" & u\nscene.clear = t\n",
         "thirty abc 243 4 3"},
        {"Sub and Function, by reference and by value",
         "function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }\nfunction firstOver(l) { for (var i = 1; i <= 100; "
         "i++)"
         " if (i * i > l) return i; }\nscene.name = fact(5) + ' ' + 3 + ' ' + 1 + ' ' + firstOver(50);\n",
         "Function Fact(n)\n  If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\nEnd Function\n"
         "Sub Bump(x, ByVal y)\n  x = x + 1\n  y = y + 1\nEnd Sub\n"
         "Function FirstOver(limit)\n  For i = 1 To 100\n    If i * i > limit Then\n      FirstOver = i\n"
         "      Exit Function\n    End If\n  Next\nEnd Function\n"
         "a = 1 : b = 1\nBump a, b\nCall Bump(a, b)\nscene.name = fact(5) & \" \" & a & \" \" & b & \" \" & "
         "FirstOver(50)\n",
         "120 3 1 8"},
        {"string functions and conversions",
         "var s = '  Scene Hall  ';\nscene.name = s.trim().toUpperCase() + '|' + 'ab' + 'cd' + 'f' + '|' + s.length + "
         "'|' +"
         " 3 + '|' + 'a+b+c' + '|' + 13 + '|' + 3 + '|' + 1 + '|' + 'x;y;z' + '|' + 'abc' + '|' + 5 + '|' + 2 + '|' +"
         " 'say \"hi\"' + '|' + 'A' + 66 + '|' + 'True' + '|' + 1.5;\nscene.clear = 2;\n",
         "s = \"  Scene Hall  \"\nscene.name = UCase(Trim(s)) & \"|\" & Left(\"abcdef\", 2) & Mid(\"abcdef\", 3, 2) & "
         "_\n"
         "  Right(\"abcdef\", 1) & \"|\" & Len(s) & \"|\" & InStr(\"hello\", \"l\") & \"|\" & Replace(\"a-b-c\", "
         "\"-\", \"+\") & _\n"
         "  \"|\" & CInt(\"12\") + 1 & \"|\" & CStr(7 \\ 2) & \"|\" & (7 Mod 3) & \"|\" & Join(Split(\"x,y,z\", "
         "\",\"), \";\") & _\n"
         "  \"|\" & LCase(\"ABC\") & \"|\" & CDbl(\"2.5\") * 2 & \"|\" & CInt(2.5) & \"|\" & \"say \"\"hi\"\"\" & _\n"
         "  \"|\" & Chr(65) & Asc(\"B\") & \"|\" & CStr(CBool(\"true\")) & \"|\" & 3 / 2\nscene.clear = CInt(\"3\") + "
         "True\n",
         "SCENE HALL|abcdf|14|3|a+b+c|13|3|1|x;y;z|abc|5|2|say \"hi\"|A66|True|1.5"},
        {"arrays, constants and fields read back",
         "var c = [];\nfor (var i = 0; i < 4; i++) c[i] = i / 4;\nscene.background = c;\nscene.clear = scene.clear * "
         "2;\n"
         "scene.name = 'read ' + scene.background[3] + ' ' + (c.length - 1) + ' ' + 6;\n",
         "Option Explicit\nConst kParts = 4\nDim c(), i, x\nReDim c(kParts - 1)\nFor i = 0 To UBound(c)\n  c(i) = i / "
         "kParts\n"
         "Next\nscene.background = c\nscene.clear = scene.clear * 2\nx = scene.background\n"
         "scene.name = \"read \" & x(3) & \" \" & UBound(c) & \" \" & kParts + 2\n",
         "read 0.75 3 6"},
    };
    for (const TWIN_CASE& test : cases)
    {
        SCOPED_TRACE(test.What);
        folder.WriteFile("twin.js", test.Js);
        folder.WriteFile("twin.vbs", test.Vbs);
        ASSERT_EQ(Run_Script_Job(folder, "twin.js", "out_js.qs3"), 0) << folder.ReadFile("job.log");
        ASSERT_EQ(Run_Script_Job(folder, "twin.vbs", "out_vbs.qs3"), 0) << folder.ReadFile("job.log");
        // Comparing whole files covers all that is saved of the scene, including fields that no
        // check here names.
        EXPECT_EQ(folder.ReadFile("out_js.qs3"), folder.ReadFile("out_vbs.qs3"));
        ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out_vbs.qs3").c_str(), 0);
        ASSERT_NE(object, nullptr);
        object->Add_Ref();
        ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
        EXPECT_STREQ(static_cast<ZPX_SCENE*>(object)->Get_Name(), test.Name);
        object->Release();
    }
}

// zpxjob runs a JScript file on a scene whose name was never set: the script reads it as the empty string and a
// bool field as a boolean; null and undefined store the fields' "no value", true the language's 1. The scene
// zpxjob saves holds what the script read and wrote.
TEST(FrameProcessorsJob, JscriptReadsAndStoresTheFieldsAsTheLanguageSays)
{
    test::TempFolder folder;
    {
        // An empty new scene is used because its name must still be unset; the check below makes
        // sure of that before saving.
        ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        Add_Child(scene, Make_Node(zpx_id::NODE, "a"));
        // Both values differ from 0, so that the zeros stored for null and undefined can be told
        // from fields left alone.
        const int32_t flags = 5, mode = 7;
        ASSERT_EQ(scene->Set_Field_Value(zpx_field::Node_Flags, &flags), 0);
        ASSERT_EQ(scene->Set_Field_Value(zpx_field::Node_Mode, &mode), 0);
        ASSERT_EQ(scene->Get_Name(), nullptr);
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
    }
    // The right side is worked out in full before the name is stored, so it still reads the unset
    // name: type string, length 0, equal to ''. The visible field is read in the same statement,
    // before the last line sets it to null.
    folder.WriteFile("values.js",
                     "scene.name = typeof scene.name + ':' + scene.name.length + ':' + (scene.name === '') +\n"
                     "    ':' + typeof scene.visible + ':' + scene.visible;\n"
                     "scene.clear = true;\nscene.flags = null;\nscene.mode = undefined;\n"
                     "scene.visible = null;\n");
    ASSERT_EQ(Run_Script_Job(folder, "values.js", "out.qs3"), 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
    auto* out = static_cast<ZPX_SCENE*>(object);
    EXPECT_STREQ(out->Get_Name(), "string:0:true:boolean:true") << folder.ReadFile("job.log");
    // JScript's true becomes 1 here, where VBScript's True counts as -1 in arithmetic.
    EXPECT_EQ(out->Get_Clear_Flags(), 1u);
    EXPECT_EQ(*static_cast<int32_t*>(out->Get_Field_Value(zpx_field::Node_Flags)), 0);
    EXPECT_EQ(*static_cast<int32_t*>(out->Get_Field_Value(zpx_field::Node_Mode)), 0);
    // The script had read this field as true, so the 0 comes from its null.
    EXPECT_EQ(*static_cast<int32_t*>(out->Get_Field_Value(zpx_field::Node_Visible)), 0);
    EXPECT_NE(out->Find_Child("a"), nullptr);
    out->Release();
}

namespace
{
// The scene zpxjob saved is the sample scene as it was made: a failed script's "scene.clear = 1" is not in it.
void Expect_Saved_Unchanged(const std::filesystem::path& file)
{
    // A failed ASSERT leaves this function alone; the calling test goes on with its next case.
    ZPX_REFERENCE* object = Kernel()->Load_Object(file.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
    auto* scene = static_cast<ZPX_SCENE*>(object);
    // 3 is the value before any script, where many of the failing scripts had already set 1.
    EXPECT_EQ(scene->Get_Clear_Flags(), 3u);
    EXPECT_NE(scene->Find_Child("a"), nullptr);
    object->Release();
}
} // namespace

// A VBScript error gives the script's line and message in the log; the job goes on and saves the scene as it
// came, without the failed script's changes, and ends with 2 (done with failures).
TEST(FrameProcessorsJob, VbscriptErrorsAreLoggedWithTheirLineAndTheSceneGoesOn)
{
    test::TempFolder folder;
    {
        ZPX_SCENE* scene = Make_Sample_Scene();
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
    }
    struct ERROR_CASE
    {
        // The whole script, with its lines counted from 1 and blank ones included.
        const char* Text;
        // Searched for as a part of the log, so the log may hold more before and after it.
        const char* Line; // in the log
    };
    const ERROR_CASE cases[] = {
        {"scene.clear = 1\n\nscene.colour = 4\n",
         "bad.vbs(3): runtime error: Object doesn't support this property or method: 'scene.colour'"},
        {"scene.clear = 1\nx = scene.Clear\n", // member names match exactly
         "bad.vbs(2): runtime error: Object doesn't support this property or method: 'scene.Clear'"},
        {"scene.clear = 1\nscene.clear = \"many\"\n",
         "bad.vbs(2): runtime error: Type mismatch: cannot set scene.clear: the text \"many\" is not a number"},
        {"scene.clear = 1\nDim a\na = (1 +\n", "bad.vbs(3): compilation error: Expected expression"},
        {"scene.clear = 1\nIf a Then\n  a = 2\nEnd Sub\n", "bad.vbs(4): compilation error: Expected 'If'"},
        {"scene.name = \"open\n", "bad.vbs(1): compilation error: Unterminated string constant"},
        {"Option Explicit\nDim a\na = 1\nb = 2\n", "bad.vbs(4): runtime error: Variable is undefined: 'b'"},
        {"x = 1\ny = x / 0\n", "bad.vbs(2): runtime error: Division by zero"},
        {"Function F(a)\n  F = a\nEnd Function\nscene.clear = F(1, 2)\n",
         "bad.vbs(4): runtime error: Wrong number of arguments or invalid property assignment: 'F'"},
        {"Sub Down(n)\n  Down n + 1\nEnd Sub\nDown 0\n", "bad.vbs(2): runtime error: Out of stack space"},
        {"scene.clear = 1\nx = scene\n", "bad.vbs(2): runtime error: Wrong use of an object"},
        {"Dim a(2)\na(3) = 1\n", "bad.vbs(2): runtime error: Subscript out of range: 3"},
        {"s = \"x\"\nDo\n  s = s & s\nLoop\n", "bad.vbs(3): runtime error: Out of memory"},
        {"x = CInt(40000)\n", "bad.vbs(1): runtime error: Overflow"},
    };
    for (const ERROR_CASE& test : cases)
    {
        SCOPED_TRACE(test.Text);
        folder.WriteFile("bad.vbs", test.Text);
        // Makes sure that the scene checked below was saved by this case.
        std::filesystem::remove(folder / "out.qs3");
        EXPECT_EQ(Run_Script_Job(folder, "bad.vbs", "out.qs3"), 2); // done with failures: the scene saved
        std::string log = folder.ReadFile("job.log");
        EXPECT_NE(log.find(test.Line), std::string::npos) << log;
        Expect_Saved_Unchanged(folder / "out.qs3");
    }
    // A loop that never ends is stopped at the script's processor time.
    folder.WriteFile("loop.vbs", "scene.clear = 1\nDo\nLoop\n");
    std::filesystem::remove(folder / "out.qs3");
    // The limit is lowered to one second through the processor's own setting. Unlike Cancel,
    // running out of time counts as a failed script: the scene is still saved, without the change,
    // and the job ends with 2.
    EXPECT_EQ(Run_Script_Job(folder, "loop.vbs", "out.qs3", " --set \"cpu seconds=1\""), 2);
    std::string log = folder.ReadFile("job.log");
    EXPECT_NE(log.find("the script used more than its 1 seconds of processor time"), std::string::npos) << log;
    Expect_Saved_Unchanged(folder / "out.qs3");
    // A script file that is not there is skipped with a line; the job goes on and ends with 2, as for a script
    // that stopped.
    std::filesystem::remove(folder / "out.qs3");
    // No file of this name was written in the folder.
    EXPECT_EQ(Run_Script_Job(folder, "none.vbs", "out.qs3"), 2);
    log = folder.ReadFile("job.log");
    EXPECT_NE(log.find("no script file \"none.vbs\"; it is not run"), std::string::npos) << log;
    Expect_Saved_Unchanged(folder / "out.qs3");
}
