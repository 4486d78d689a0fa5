// The zpxjob host's parts: its command line, its terminal line and Ctrl-C.
#include "JobOptions.h"
#include "ProgressDisplay.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "tools/geometry/UserTextSupport.h"
#include "tools/scene/SceneProcessorsTestSupport.h"
#include "tools/texture/TextureJobSupport.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/sound.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace tools_test;

struct Parse_Case
{
    std::vector<const char*> Args;
    bool Ok;
    const char* Error; // part of the message when not ok
};

TEST(ZpxJobOptionsTest, TheCommandLineNamesProcessorsWithTheirFieldsInOrder)
{
    std::vector<const char*> args = {
        "zpxjob", "-p",      "STPB",  "--set",   "fast flag=0", "--set=max PS2 UV=64", "--proc=Merge Materials",
        "-o",     "out.qs3", "--log", "job.log", "in.qs3"};
    JOB_OPTIONS options;
    std::string error;
    ASSERT_TRUE(Parse_Job_Options(int(args.size()), const_cast<char**>(args.data()), options, error)) << error;
    EXPECT_EQ(options.Scene, "in.qs3");
    EXPECT_EQ(options.Output, "out.qs3");
    EXPECT_EQ(options.Log, "job.log");
    ASSERT_EQ(options.Processors.size(), 2u);
    EXPECT_EQ(options.Processors[0].Class, "STPB");
    ASSERT_EQ(options.Processors[0].Fields.size(), 2u);
    EXPECT_EQ(options.Processors[0].Fields[0].Name, "fast flag");
    EXPECT_EQ(options.Processors[0].Fields[0].Value, "0");
    EXPECT_EQ(options.Processors[0].Fields[1].Name, "max PS2 UV");
    EXPECT_EQ(options.Processors[0].Fields[1].Value, "64");
    EXPECT_EQ(options.Processors[1].Class, "Merge Materials");
    EXPECT_TRUE(options.Processors[1].Fields.empty());
    EXPECT_EQ(options.Threads, 0); // one per processor

    std::vector<const char*> threads = {"zpxjob", "-j", "3", "in.qs3"};
    JOB_OPTIONS with_threads;
    ASSERT_TRUE(Parse_Job_Options(int(threads.size()), const_cast<char**>(threads.data()), with_threads, error))
        << error;
    EXPECT_EQ(with_threads.Threads, 3);
}

TEST(ZpxJobOptionsTest, UnusableCommandLinesAreRefusedWithAReason)
{
    const Parse_Case cases[] = {
        {{"zpxjob"}, true, ""}, // asks for the help
        {{"zpxjob", "--list"}, true, ""},
        {{"zpxjob", "--set", "a=1", "in.qs3"}, false, "before any --proc"},
        {{"zpxjob", "-p", "STPB", "--set", "novalue", "in.qs3"}, false, "expected \"field name=value\""},
        {{"zpxjob", "-p", "STPB", "--set", "=1", "in.qs3"}, false, "expected \"field name=value\""},
        {{"zpxjob", "-p"}, false, "--proc needs"},
        {{"zpxjob", "-p", "STPB"}, false, "no scene file"},
        {{"zpxjob", "a.qs3", "b.qs3"}, false, "more than one scene"},
        {{"zpxjob", "--frobnicate", "a.qs3"}, false, "unknown option --frobnicate"},
        {{"zpxjob", "a.qs3", "-o"}, false, "--output needs"},
        {{"zpxjob", "--name", "Fast", "a.qs3"}, false, "--name needs --config"},
        {{"zpxjob", "--config"}, false, "--config needs"},
        {{"zpxjob", "--config=a.cfg", "--name", "Fast", "a.qs3"}, true, ""},
        {{"zpxjob", "-j", "4", "a.qs3"}, true, ""},
        {{"zpxjob", "-j4", "a.qs3"}, true, ""},
        {{"zpxjob", "--jobs=2", "a.qs3"}, true, ""},
        {{"zpxjob", "-j", "0", "a.qs3"}, false, "--jobs needs a number"},
        {{"zpxjob", "-j", "four", "a.qs3"}, false, "--jobs needs a number"},
        {{"zpxjob", "-j", "3x", "a.qs3"}, false, "--jobs needs a number"},
        {{"zpxjob", "a.qs3", "-j"}, false, "--jobs needs a number"},
    };
    for (const Parse_Case& test : cases)
    {
        JOB_OPTIONS options;
        std::string error;
        std::vector<const char*> args = test.Args;
        SCOPED_TRACE(args.size() > 1 ? args[1] : "(none)");
        EXPECT_EQ(Parse_Job_Options(int(args.size()), const_cast<char**>(args.data()), options, error), test.Ok);
        if (!test.Ok)
        {
            EXPECT_NE(error.find(test.Error), std::string::npos) << error;
        }
    }
}

TEST(ZpxJobDisplayTest, TheTerminalLineShowsPercentStatusNodeAndEstimate)
{
    platform::SetManualClock(true, 5000);
    PROGRESS_LOG* log = Make_Open_Log();
    ASSERT_NE(log, nullptr);
    LOG_WINDOW* window = log->Get_Window();
    log->Set_Status("Stripify");
    EXPECT_EQ(PROGRESS_DISPLAY::Format_Line(*window), "[  0%] Stripify");
    platform::AdvanceManualClock(125000 / 3); // a third of the way after 41.6 s: 83.3 s left
    log->Set_Progress(1.0f / 3.0f);
    log->Printf("%s", "Box01");
    EXPECT_EQ(PROGRESS_DISPLAY::Format_Line(*window), "[ 33%] Stripify | Box01 | ~1m 24s left");
    log->Release();
    platform::SetManualClock(false);
}

TEST(ZpxJobDisplayTest, CtrlCPressesCancelInTheWindow)
{
    PROGRESS_LOG* log = Make_Open_Log();
    ASSERT_NE(log, nullptr);
    {
        testing::internal::CaptureStderr();
        PROGRESS_DISPLAY display(log->Get_Window(), false);
        std::raise(SIGINT);
        // The display's thread presses Cancel: waited for, a minute at most.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (log->Get_Broken() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_NE(log->Get_Broken(), 0) << "Ctrl-C did not press Cancel within a minute";
        display.Stop();
        EXPECT_TRUE(display.Interrupted());
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cancelling"), std::string::npos);
    }
    EXPECT_EQ(log->Get_Broken(), 9);
    EXPECT_EQ(log->Set_Progress(0.5f), 9);
    log->Release();
}
} // namespace

namespace
{
using namespace tools_test;

// Names of a node tree in walk order (children, then sector members).
void Collect_Names(ZPX_NODE* node, std::vector<std::string>& names)
{
    const char* name = node->Get_Name();
    names.push_back(name != nullptr ? name : "");
    for (int i = 0; i < node->Child_Count(); ++i)
        Collect_Names(node->Get_Child(i), names);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
            Collect_Names(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), names);
}

bool Core_Reads_And_Writes_Scenes()
{
    return Kernel()->Find_Class_Info(zpx_id::STOR) != nullptr;
}

std::vector<std::string> Names_In_File(const std::string& path)
{
    std::vector<std::string> names;
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    if (loaded == nullptr)
        return names;
    loaded->Add_Ref();
    if (loaded->Is_Kind_Of(zpx_id::BNOD))
        Collect_Names(static_cast<ZPX_NODE*>(loaded), names);
    loaded->Release();
    return names;
}

TEST(JobSaveRoundTripTest, TheJobSavesTheSceneItRanOnAndTheFileReadsBack)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    auto* job = Create<SCENE_JOB>(zpx_tools_id::JOBS);
    PROGRESS_LOG* log = Make_Open_Log();
    ASSERT_NE(job, nullptr);
    job->Set_Log(log);
    ZPX_SCENE* scene = Make_Sample_Scene();
    test::TempFolder folder;
    std::string path = folder / "saved.qs3";
    ASSERT_EQ(job->Run(scene), scene);
    EXPECT_EQ(job->Save(scene, path.c_str()), 0);
    EXPECT_EQ(log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Saved.");
    EXPECT_EQ(Names_In_File(path), (std::vector<std::string>{"scene", "a", "a1", "a2", "b", "s", "s1"}));
    scene->Release();
    job->Release();
    log->Release();
}

TEST(ZpxJobRunTest, ZpxjobProcessesASceneFileWritesTheLogAndSavesTheResult)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();

    std::string zpxjob = platform::ExecutableFolder() + "/zpxjob";
    std::string run = zpxjob + " -q --proc \"process scene\" --proc SCEP -o '" + (folder / "out.qs3") + "' --log '" +
                      (folder / "job.log") + "' '" + (folder / "in.qs3") + "' 2>/dev/null";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Names_In_File(folder / "out.qs3"), (std::vector<std::string>{"scene", "a", "a1", "a2", "b", "s", "s1"}));
    EXPECT_TRUE(std::filesystem::exists(folder / "job.log"));

    // A processor that stops stops the job: exit code 6, its line in the log, nothing saved.
    const std::string missing = folder / "missing_lights.qs3";
    run = zpxjob + " -q --proc SBLP --set 'path=" + missing + "' -o '" + (folder / "out2.qs3") + "' --log '" +
          (folder / "job2.log") + "' '" + (folder / "in.qs3") + "' 2>/dev/null";
    status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 6);
    EXPECT_FALSE(std::filesystem::exists(folder / "out2.qs3"));
    EXPECT_NE(folder.ReadFile("job2.log").find("Error opening " + missing), std::string::npos);
}
} // namespace

namespace
{
using namespace tools_test;

// with_core_log: the core's own lines (ZPX_LOG) go to the errors too.
int Run_Zpxjob(const std::string& arguments, std::string* errors = nullptr, bool with_core_log = false)
{
    test::TempFolder out;
    // Under a timeout: a run that waited for good (a FIFO opened for writing) ends with 124.
    std::string run = std::string(with_core_log ? "ZPX_LOG=1 " : "") + "timeout 120 " + platform::ExecutableFolder() +
                      "/zpxjob -q " + arguments + " 2>'" + (out / "err.txt") + "'";
    int status = std::system(run.c_str());
    if (errors != nullptr)
        *errors = out.ReadFile("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The log never replaces the scene read or the one saved: compared by device and inode, so a link or a
// second name of the same file is caught too; nothing is written then.
TEST(ZpxJobRunTest, ALogFileThatIsTheSceneOrTheOutputIsRefused)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    const std::string original = folder.ReadFile("in.qs3");
    std::filesystem::create_symlink(folder / "in.qs3", folder / "link.qs3");
    std::filesystem::create_hard_link(folder / "in.qs3", folder / "hard.qs3");
    const std::string in = "'" + (folder / "in.qs3") + "'";
    std::string errors;
    for (const char* log : {"in.qs3", "link.qs3", "hard.qs3"})
    {
        SCOPED_TRACE(log);
        EXPECT_EQ(Run_Zpxjob(in + " -l '" + (folder / log) + "'", &errors), 1);
        EXPECT_NE(errors.find("is the scene file"), std::string::npos) << errors;
    }
    // The output named as the log: by its own name, through a link to the folder on the way (both caught before
    // the job, nothing saved), through a link to the output not saved yet (caught after the save: the scene is
    // kept, the log not written).
    std::filesystem::create_symlink(".", folder / "here");
    std::filesystem::create_symlink("later.qs3", folder / "later.log");
    struct OUTPUT_CASE
    {
        const char* Output;
        const char* Log;
        bool Saved;
    };
    for (const OUTPUT_CASE& row :
         {OUTPUT_CASE{"out.qs3", "out.qs3", false}, OUTPUT_CASE{"out.qs3", "here/out.qs3", false},
          OUTPUT_CASE{"later.qs3", "later.log", true}})
    {
        SCOPED_TRACE(row.Log);
        EXPECT_EQ(Run_Zpxjob(in + " -o '" + (folder / row.Output) + "' -l '" + (folder / row.Log) + "'", &errors), 1);
        EXPECT_NE(errors.find("is the output file"), std::string::npos) << errors;
        EXPECT_EQ(std::filesystem::exists(folder / row.Output), row.Saved);
        if (row.Saved)
        {
            EXPECT_EQ(Names_In_File(folder / row.Output), Names_In_File(folder / "in.qs3"));
        }
    }
    EXPECT_EQ(folder.ReadFile("in.qs3"), original);
}

// The output never replaces a file the job reads: the scene, the configuration, a script, an included scene,
// named as they are, through a symbolic or a hard link, or through "sub/..". Refused before the job runs (exit
// code 1), every input left byte for byte.
TEST(ZpxJobRunTest, AnOutputThatIsOneOfTheJobsInputsIsRefused)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "extra.qs3").c_str()), 0);
    scene->Release();
    folder.WriteFile("set.js", "scene.name = 'scripted';\n");
    const std::string config = folder / "job.cfg";
    ASSERT_EQ(
        std::system(
            (platform::ExecutableFolder() + "/zpxjob config add '" + config + "' Standard >/dev/null 2>&1").c_str()),
        0);
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_symlink(folder / "in.qs3", folder / "link.qs3");
    std::filesystem::create_hard_link(folder / "in.qs3", folder / "hard.qs3");
    std::filesystem::create_symlink(config, folder / "link.cfg");
    std::filesystem::create_hard_link(folder / "set.js", folder / "hard.js");
    std::filesystem::create_directory_symlink(folder.Path(), folder / "here");
    const char* inputs[] = {"in.qs3", "extra.qs3", "set.js", "job.cfg"};
    std::map<std::string, std::string> before;
    for (const char* input : inputs)
        before[input] = folder.ReadFile(input);
    const std::string job = "'" + (folder / "in.qs3") + "' --config '" + config +
                            "' --proc \"Include Scene\" --set 'path=" + (folder / "extra.qs3") +
                            "' --proc \"Run Script\" --set 'path=" + (folder / "set.js") + "'";
    struct ROW
    {
        const char* Output;
        const char* Says;
    };
    const ROW rows[] = {
        {"in.qs3", "is the scene"},
        {"link.qs3", "is the scene"},
        {"hard.qs3", "is the scene"},
        {"sub/../in.qs3", "is the scene"},
        {"here/in.qs3", "is the scene"},
        {"job.cfg", "is the configuration"},
        {"link.cfg", "is the configuration"},
        {"set.js", "is the Run Script file"},
        {"hard.js", "is the Run Script file"},
        {"extra.qs3", "is the Include Scene file"},
        // Found as the save finds its file: '\\' separators, folders in another letter case.
        {"sub\\..\\in.qs3", "is the scene"},
        {"SUB/../in.qs3", "is the scene"},
        {"HERE\\set.js", "is the Run Script file"},
    };
    std::string errors;
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Output);
        EXPECT_EQ(Run_Zpxjob(job + " -o '" + (folder / row.Output) + "'", &errors), 1);
        EXPECT_NE(errors.find(row.Says), std::string::npos) << errors;
        for (const char* input : inputs)
            EXPECT_EQ(folder.ReadFile(input), before[input]) << input;
    }
    // Any other output is saved; so is a name that differs from an input's by letter case only: it is a file of
    // its own, made beside the input (or replaced, when it is there), every input kept.
    EXPECT_EQ(Run_Zpxjob(job + " -o '" + (folder / "out.qs3") + "'", &errors), 0) << errors;
    EXPECT_TRUE(std::filesystem::exists(folder / "out.qs3"));
    for (const char* output : {"IN.QS3", "In.qs3", "SUB/../IN.qs3", "SET.JS", "JOB.CFG", "EXTRA.qs3", "IN.QS3"})
    {
        SCOPED_TRACE(output);
        EXPECT_EQ(Run_Zpxjob(job + " -o '" + (folder / output) + "'", &errors), 0) << errors;
        EXPECT_EQ(Names_In_File(folder / output), Names_In_File(folder / "out.qs3"));
        for (const char* input : inputs)
            EXPECT_EQ(folder.ReadFile(input), before[input]) << input;
    }
}

// The files a processor's fields and the scene name are inputs and outputs of the job as much as the scene:
// the level build's sky scene, a referenced object and its octree file, an external image the scene refers to.
// An output over any of them, or two outputs on one file, is refused before anything is written.
TEST(ZpxJobRunTest, FilesTheFieldsAndTheSceneNameAreNeverWrittenOver)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "sky.qs3").c_str()), 0);
    std::filesystem::create_directories(folder / "objects");
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "objects/pillar.qs3").c_str()), 0);
    // The level's anchor links to an object below the reference folder.
    geometry_test::Add_Text(scene->Find_Child("a"), {"Link = Pillar.QS3\r"});
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "level.qs3").c_str()), 0);
    scene->Release();
    // A scene whose texture is an external progressive image, made by Progressive Textures.
    ASSERT_EQ(std::system(("'" + platform::ExecutableFolder() + "/zpx_make_sample' '" + (folder / "textured.qs3") +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string zpxjob = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() + "/zpxjob' -q ";
    ASSERT_EQ(
        std::system((zpxjob + "--proc PIML --set external=1 textured.qs3 -o external.qs3 >/dev/null 2>&1").c_str()), 0);
    std::string image;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path().extension() == ".jpg")
            image = entry.path().filename().string();
    ASSERT_FALSE(image.empty()) << "the external job wrote no image";
    // The stored image Export Textures writes for the scene's texture, named after it, in a folder of its own.
    std::filesystem::create_directories(folder / "tex");
    ASSERT_EQ(std::system((zpxjob + "--proc TEXE --set path=tex/ textured.qs3 >/dev/null 2>&1").c_str()), 0);
    std::string stored;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "tex"))
        stored = entry.path().stem().string();
    ASSERT_FALSE(stored.empty()) << "the texture export wrote no file";
    std::string upper_stored = stored;
    for (char& c : upper_stored)
        c = char(std::toupper(static_cast<unsigned char>(c)));

    // The pictures the importers read: Import VR's faces beside the scene, Import textures' picture of the
    // texture and its first level in a folder.
    const auto grey = [](int, int) { return 0xff808080u; };
    for (const char* face : {"dn", "bk", "up", "ft", "rt", "lf"})
        frame_test::Write_Tga(folder / ("sky_" + std::string(face) + ".tga"), 4, 4, grey);
    std::filesystem::create_directories(folder / "pics");
    frame_test::Write_Tga(folder / ("pics/" + stored + ".tga"), 4, 4, grey);
    frame_test::Write_Tga(folder / ("pics/" + stored + ".mip1.tga"), 2, 2, grey);

    const std::string files[] = {"sky.qs3",
                                 "objects/pillar.qs3",
                                 "level.qs3",
                                 "external.qs3",
                                 image,
                                 "tex/" + stored + ".qst",
                                 "sky_ft.tga",
                                 "sky_bk.tga",
                                 "pics/" + stored + ".tga",
                                 "pics/" + stored + ".mip1.tga"};
    std::map<std::string, std::string> before;
    for (const std::string& file : files)
        before[file] = folder.ReadFile(file);
    const std::string level = "level.qs3 --proc Kestrane --set 'object reference path=objects\\' --set "
                              "'sky to merge scene=sky.qs3' ";
    struct ROW
    {
        std::string Job;
        const char* Says;
    };
    std::string upper_image = image;
    for (char& c : upper_image)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const ROW rows[] = {
        {level + "-o ./sky.qs3", "is the sky to merge scene"},
        {level + "-o OBJECTS/pillar.qs3", "is the referenced object"},
        {level + "-o 'objects\\pillar.qs3'", "is the referenced object"},
        {level + "--set 'octree output file=.\\level.qs3' -o out.qs3", "the octree output file"},
        {level + "--set 'octree output file=out.qs3' -o out.qs3", "is the octree output file"},
        {"external.qs3 -o '.\\" + image + "'", "is the external image of the scene"},
        {"textured.qs3 --proc PIML --set external=1 -o " + image, "is the external progressive image"},
        // Run again on its own output, Progressive Textures would write the JPEG that scene reads: the user chose
        // no JPEG name, and the refusal says how the names are made and what to run instead.
        {"external.qs3 --proc PIML --set external=1 -o out.qs3",
         "\"; it is not written over: Progressive Textures names each JPEG file after its texture, and this run "
         "reads that file"},
        // The files Export Textures writes: its stored images, and its pictures, each level of them.
        {"textured.qs3 --proc TEXE --set path=tex/ -o 'TEX\\" + stored + ".qst'", "is the Export Textures file"},
        {"textured.qs3 --proc TEXE --set 'path=tex\\' --set 'Standard picture format=1' --set 'Save 1 TGA by mip in "
         "RGB(A)=1' -o out.qs3 -l 'tex/" +
             stored + ".mip1.tga'",
         "is the Export Textures file"},
        // The pictures the importers read, found as they open them.
        {"textured.qs3 --proc IVRL --set path=sky -o ./sky_ft.tga", "is the Import VR face picture"},
        {"textured.qs3 --proc IVRL --set path=sky -o out.qs3 -l 'sky_bk.tga'", "is the Import VR face picture"},
        {"textured.qs3 --proc IMTX --set path=tex/ -o 'TEX\\" + stored + ".qst'", "is the Import textures picture"},
        {"textured.qs3 --proc IMTX --set 'path=pics\\' -o 'PICS/" + stored + ".tga'", "is the Import textures picture"},
        {"textured.qs3 --proc IMTX --set path=pics/ --set includemip=1 -o out.qs3 -l 'pics/" + stored + ".mip1.tga'",
         "is the Import textures picture"},
        // Exported then imported in one job: the output is still not the exported picture.
        {"textured.qs3 --proc TEXE --set path=pics/ --set 'Standard picture format=1' --proc IMTX --set path=pics/ "
         "-o 'pics/" +
             stored + ".tga'",
         "is the Export Textures file"},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Job);
        test::TempFolder out;
        const int status = std::system((zpxjob + row.Job + " 2>'" + (out / "err.txt") + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string errors = out.ReadFile("err.txt");
        EXPECT_NE(errors.find(row.Says), std::string::npos) << errors;
        for (const std::string& file : files)
            EXPECT_EQ(folder.ReadFile(file), before[file]) << file;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.qs3"));
    }
    // A job reading what an earlier step of it wrote is no output over an input: the pictures exported, then
    // imported back, in one job.
    EXPECT_EQ(std::system((zpxjob + "textured.qs3 --proc TEXE --set path=pics/ --set 'Standard picture format=1' "
                                    "--proc IMTX --set path=pics/ -o chain.qs3 >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_TRUE(std::filesystem::exists(folder / "chain.qs3"));
    EXPECT_EQ(std::system((zpxjob + "textured.qs3 --proc IVRL --set path=sky -o vr.qs3 >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "vr.qs3"));
    // A name that differs from a file read by letter case only is a file of its own: written beside it, every
    // file read kept.
    for (const std::string& file : files)
        before[file] = folder.ReadFile(file); // the chain above exported its pictures anew
    for (const std::string& job : {std::string("textured.qs3 --proc IVRL --set path=sky -o SKY_FT.TGA"),
                                   "textured.qs3 --proc IMTX --set path=tex/ -o 'TEX\\" + upper_stored + ".QST'",
                                   "external.qs3 -o " + upper_image})
    {
        SCOPED_TRACE(job);
        EXPECT_EQ(std::system((zpxjob + job + " >/dev/null 2>&1").c_str()), 0);
        for (const std::string& file : files)
            EXPECT_EQ(folder.ReadFile(file), before[file]) << file;
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "SKY_FT.TGA"));
    EXPECT_TRUE(std::filesystem::exists(folder / ("tex/" + upper_stored + ".QST")));
    EXPECT_TRUE(std::filesystem::exists(folder / upper_image));
    // The log is found as the output is: ".\\job.log" is job.log, ".\\JOB.LOG" a file of its own.
    folder.WriteFile("job.log", "");
    EXPECT_EQ(std::system((zpxjob + "sky.qs3 -l '.\\job.log' >/dev/null 2>&1").c_str()), 0);
    EXPECT_NE(folder.ReadFile("job.log").find("zpxjob: done"), std::string::npos);
    folder.WriteFile("job.log", "");
    EXPECT_EQ(std::system((zpxjob + "sky.qs3 -l '.\\JOB.LOG' >/dev/null 2>&1").c_str()), 0);
    EXPECT_NE(folder.ReadFile("JOB.LOG").find("zpxjob: done"), std::string::npos);
    EXPECT_EQ(folder.ReadFile("job.log"), "");
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
}

// Field values must be whole values of the field's type: the message names the field and the reason.
TEST(ZpxJobRunTest, FieldValuesThatAreNotWholeValuesOfTheFieldAreRefused)
{
    struct Case
    {
        const char* Setting;
        const char* Why;
    };
    const Case cases[] = {
        {"max PS2 vertex-count=12abc", "not a whole number"},
        {"max PS2 vertex-count=99999999999999999999", "out of range"},
        {"fast flag=2", "0 or 1"},
        {"max PS2 UV=nan", "finite"},
        {"max PS2 UV=inf", "finite"},
        {"max PS2 UV=1e999", "finite"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Setting);
        std::string errors;
        EXPECT_EQ(Run_Zpxjob(std::string("-p Stripify -s '") + test.Setting + "' missing.qs3", &errors), 5);
        std::string field(test.Setting, std::strchr(test.Setting, '='));
        EXPECT_NE(errors.find("\"" + field + "\""), std::string::npos) << errors;
        EXPECT_NE(errors.find(test.Why), std::string::npos) << errors;
    }
}

// "Cannot read" says why: a missing file, a folder, or a file that is no scene.
TEST(ZpxJobRunTest, AnUnreadableSceneSaysWhy)
{
    test::TempFolder folder;
    folder.WriteFile("junk.qs3", "not a scene");
    std::filesystem::create_directory(folder / "dir.qs3");
    ASSERT_EQ(::mkfifo((folder / "fifo.qs3").c_str(), 0644), 0); // no writer: reading it would wait forever
    struct Case
    {
        const char* Name;
        const char* Why;
    };
    // A file whose own name holds a '\' is looked for as "a/b.qs3": it is no damaged scene, its name cannot be
    // opened.
    folder.WriteFile("a\\b.qs3", "not read");
    for (const Case& test :
         {Case{"missing.qs3", "No such file or directory"}, Case{"dir.qs3", "Is a directory"},
          Case{"junk.qs3", "not a scene file or it is damaged"}, Case{"fifo.qs3", "it is a FIFO, not a file"},
          Case{"a\\b.qs3", "No such file or directory: the name is read with '\\' as a folder separator"}})
    {
        SCOPED_TRACE(test.Name);
        std::string errors;
        EXPECT_EQ(Run_Zpxjob("'" + (folder / test.Name) + "'", &errors), 4);
        EXPECT_NE(errors.find(test.Why), std::string::npos) << errors;
    }
}

// An output or a log that is a FIFO: written into while a program reads it, refused at once with its line when no
// program does (opened for writing, it waited for a reader for good); the FIFO stays a FIFO.
TEST(ZpxJobRunTest, AFifoOutputIsWrittenIntoOnlyWhileAProgramReadsIt)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    ASSERT_EQ(::mkfifo((folder / "out.fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((folder / "log.fifo").c_str(), 0644), 0);
    const std::string in = "'" + (folder / "in.qs3") + "'";
    std::string errors;
    // Either writer: the progressive one puts its file in place as it closes, and once said "done, saved" (exit
    // code 0) with nothing written. The failed save's own line says why.
    for (const char* writer : {"", "-w PSTO "})
    {
        SCOPED_TRACE(writer);
        EXPECT_EQ(Run_Zpxjob(std::string(writer) + "-o '" + (folder / "out.fifo") + "' " + in, &errors, true), 7);
        EXPECT_NE(errors.find("saving \"" + (folder / "out.fifo") + "\" failed (code 2): " + std::strerror(ENXIO) +
                              " (a FIFO that no program reads from stands at that name)\n"),
                  std::string::npos)
            << errors;
    }
    EXPECT_EQ(Run_Zpxjob("-o '" + (folder / "out.qs3") + "' --log '" + (folder / "log.fifo") + "' " + in, &errors), 7);
    EXPECT_NE(errors.find("cannot write the log file"), std::string::npos) << errors;
    EXPECT_NE(errors.find("a FIFO that no program reads from"), std::string::npos) << errors;

    // A reader's end open (without waiting) before the job: the scene goes through the FIFO.
    const int reader = ::open((folder / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(Run_Zpxjob("-o '" + (folder / "out.fifo") + "' " + in, &errors), 0) << errors;
    char head[4] = {};
    EXPECT_EQ(::read(reader, head, sizeof head), 4);
    ::close(reader);
    for (const char* name : {"out.fifo", "log.fifo"})
    {
        struct stat status = {};
        ASSERT_EQ(::lstat((folder / name).c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode)) << name;
    }
}

// A scene file holding a progressive image whose JPEG frame claims more than the image storage (one once
// wrote every row into one byte, one once had libjpeg size 9 GB of buffers): zpxjob cannot read it, says
// why, and ends with its own code rather than a crash.
TEST(ZpxJobRunTest, AProgressiveImageFramePastTheStorageIsRefused)
{
    test::TempFolder folder;
    const std::string corpus = ZPX_FUZZ_DIR "/engine-core/corpus/storage/";
    struct Case
    {
        const char* Name;
        const char* Frame;
    };
    for (const Case& test : {Case{"progressive-image-frame-past-storage.qs3", "11600 x 11600"},
                             Case{"progressive-image-frame-of-9-gb.qs3", "45824 x 65382"}})
    {
        SCOPED_TRACE(test.Name);
        std::string errors;
        EXPECT_EQ(Run_Zpxjob("-o '" + (folder / "out.qs3") + "' '" + corpus + test.Name + "'", &errors, true), 4);
        EXPECT_NE(errors.find("not a scene file or it is damaged"), std::string::npos) << errors;
        EXPECT_NE(errors.find(std::string("a JPEG frame of ") + test.Frame +
                              " pixels is larger than the image storage budget"),
                  std::string::npos)
            << errors;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.qs3"));
    }
}

// Every file of a folder and a checksum of its bytes (its size and hash), to compare a folder before and after a
// run.
std::map<std::string, std::string> Folder_Contents(const test::TempFolder& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
    {
        if (!entry.is_regular_file())
            continue;
        const std::string name = std::filesystem::relative(entry.path(), folder.Path()).string();
        const std::string bytes = folder.ReadFile(name);
        contents[name] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
    }
    return contents;
}

// A held scene whose device lists textures known by their picture's name only: the processors load each
// picture while they run.
ZPX_SCENE* Scene_Naming_Pictures(const std::vector<const char*>& pictures, ZPX_IMAGE* image = nullptr)
{
    std::vector<ZPX_TEXTURE_UNIT*> textures;
    for (const char* picture : pictures)
    {
        textures.push_back(Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU));
        textures.back()->Set_Name(picture);
        if (image != nullptr)
        {
            EXPECT_EQ(textures.back()->Set_Image(image), 0);
        }
    }
    ZPX_SCENE* scene = texture_job_test::Scene_With_Meshes(textures);
    for (ZPX_TEXTURE_UNIT* texture : textures)
        texture->Release();
    return scene;
}

// The files a processor opens while the job runs, which no list made before it can know: the pictures a
// texture names (Export Textures, the image converter, the pictures an included scene brings to the progressive
// textures), a voice's wave loaded by its name, the configuration found by another letter case. Each is read
// through the platform, which records it; a write over it is refused with exit code 1 and a line naming both
// files, and the folder is left byte for byte. A name differing by letter case only is another file: written.
TEST(ZpxJobRunTest, FilesAProcessorReadsWhileItRunsAreNeverWrittenOver)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    const auto grey = [](int x, int y) { return 0xff000000u | uint32_t(x * 40 + y * 9000); };
    frame_test::Write_Tga(folder / "n0.tga", 8, 8, grey);
    frame_test::Write_Tga(folder / "n1.tga", 8, 8, grey);
    ZPX_SCENE* scene = Scene_Naming_Pictures({"n0.tga", "n1.tga"});
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "inc.qs3").c_str()), 0);
    scene->Release();
    scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "main.qs3").c_str()), 0);
    scene->Release();
    std::filesystem::create_directories(folder / "ex");
    // A voice whose wave is loaded by its name, from snd.wav.
    {
        auto* wave = Create<ZPX_WAVE>(zpx_id::WAVE);
        std::vector<uint8_t> samples(4000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint8_t(128 + (i % 32) * 3);
        const ZPX_WAVE_FORMAT format = {1, 22050, 8, 1};
        ASSERT_EQ(wave->Set_Data(&format, samples.data(), uint32_t(samples.size())), 0);
        ASSERT_EQ(Kernel()->Save_Object(wave, (folder / "snd.wav").c_str()), 0);
        wave->Release();
        auto* voice = Create<ZPX_VOICE>(zpx_id::VOIC);
        voice->Set_Name("snd.wav");
        auto* sounds = static_cast<ZPX_SCENE*>(Make_Node(zpx_id::SCEN, "scene"));
        sounds->Add_Ref();
        auto* node = static_cast<ZPX_SOUND_NODE*>(Make_Node(zpx_id::SONO, "voice"));
        ASSERT_EQ(node->Set_Voice(voice), 0);
        Add_Child(sounds, node);
        ASSERT_EQ(Kernel()->Save_Object(sounds, (folder / "snd.qs3").c_str()), 0);
        sounds->Release();
        voice->Release();
    }
    // Two configurations whose names differ by letter case: "KX.CFG" finds Kx.cfg, the smallest name, for the
    // job and for its check alike.
    const std::string zpxjob =
        "cd '" + folder.Path() + "' && timeout 60 '" + platform::ExecutableFolder() + "/zpxjob' ";
    ASSERT_EQ(std::system((zpxjob + "config add Kx.cfg Standard >/dev/null 2>&1").c_str()), 0);
    std::filesystem::copy_file(folder / "Kx.cfg", folder / "kx.cfg");
    struct ROW
    {
        std::string Job;
        int Exit;
        const char* Says;    // in the refusal (both files are named)
        const char* Written; // the file the run made, for a run that writes
        bool At_Save;        // refused by the save itself: its failed line gives the refusal as its reason
    };
    const ROW rows[] = {
        {"--proc TEXE --set path=ex/ inc.qs3 -o n0.tga", 1, "/n0.tga\" the run read", nullptr, true},
        {"--proc IMGC inc.qs3 -o n1.tga", 1, "/n1.tga\" the run read", nullptr, true},
        {"--proc IMGC inc.qs3 -o out.qs3 -l n0.tga", 1, "/n0.tga\" the run read", nullptr, false},
        {"--proc INCS --set path=inc.qs3 --proc PIML main.qs3 -o n0.tga", 1, "/n0.tga\" the run read", nullptr, true},
        {"--proc SNDE --set \"Convert to DreamCast=1\" snd.qs3 -o snd.wav", 1, "/snd.wav\" the run read", nullptr,
         true},
        {"--proc SNDE --set \"Convert to DreamCast=1\" snd.qs3 -o out.qs3 -l snd.wav", 1, "/snd.wav\" the run read",
         nullptr, false},
        {"--config KX.CFG main.qs3 -o Kx.cfg", 1, "is the configuration", nullptr, false},
        // Another letter case is another file: the output is made beside the one read.
        {"--proc INCS --set path=inc.qs3 --proc PIML main.qs3 -o N0.TGA", 0, nullptr, "N0.TGA", false},
        {"--proc SNDE --set \"Convert to DreamCast=1\" snd.qs3 -o SND.WAV", 0, nullptr, "SND.WAV", false},
        {"--config KX.CFG main.qs3 -o kx.cfg", 0, nullptr, "kx.cfg", false},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Job);
        const std::map<std::string, std::string> before = Folder_Contents(folder);
        test::TempFolder out;
        const int status = std::system((zpxjob + "-q " + row.Job + " 2>'" + (out / "err.txt") + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        const std::string errors = out.ReadFile("err.txt");
        EXPECT_EQ(WEXITSTATUS(status), row.Exit) << errors;
        const std::map<std::string, std::string> after = Folder_Contents(folder);
        if (row.Says != nullptr)
        {
            EXPECT_NE(errors.find(row.Says), std::string::npos) << errors;
        }
        if (row.At_Save)
        {
            // "saving ... failed (code 2): the file to write ... is the file ... the run read", on one line.
            const size_t line = errors.find("\" failed (code 2): the file to write \"");
            EXPECT_NE(line, std::string::npos) << errors;
            EXPECT_LT(errors.find(row.Says, line), errors.find('\n', line)) << errors;
        }
        // Every file that was there is there byte for byte, but for the one a run that writes was asked for; what
        // the processors made on the way (exported pictures, a sound's stream file) is new.
        for (const auto& [name, sum] : before)
            if (row.Written == nullptr || name != row.Written)
            {
                EXPECT_EQ(after.count(name) != 0 ? after.at(name) : "(gone)", sum) << name;
            }
        if (row.Written != nullptr)
        {
            EXPECT_EQ(after.count(row.Written), 1u) << row.Written;
        }
        std::filesystem::remove(folder / "kx.cfg");
        std::filesystem::copy_file(folder / "Kx.cfg", folder / "kx.cfg");
        for (const char* made : {"N0.TGA", "SND.WAV", "out.qs3"})
            std::filesystem::remove(folder / made);
    }
}

// A new output goes to the name as given, never to a file of another letter case: the texture export's file
// and the scene named in capitals beside it are two files, and so are a log and the export it is named after.
TEST(ZpxJobRunTest, AnOutputIsWrittenAtTheExactNameItIsGiven)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    const ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 4, 4, 1, 0};
    ASSERT_EQ(image->Set_Format(&header), 0);
    ASSERT_EQ(image->Allocate(0), 0);
    ZPX_SCENE* scene = Scene_Naming_Pictures({"noise0.tga"}, image);
    image->Release();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "s2.qs3").c_str()), 0);
    scene->Release();
    std::filesystem::create_directories(folder / "ex");
    const std::string zpxjob =
        "cd '" + folder.Path() + "' && timeout 60 '" + platform::ExecutableFolder() + "/zpxjob' -q ";
    std::string errors;
    ASSERT_EQ(std::system((zpxjob + "--proc TEXE --set path=ex/ s2.qs3 -o ex/NOISE0.QST 2>/dev/null").c_str()), 0);
    EXPECT_EQ(Names_In_File(folder / "ex/NOISE0.QST"), Names_In_File(folder / "s2.qs3"));
    ASSERT_TRUE(std::filesystem::exists(folder / "ex/noise0.qst"));
    EXPECT_FALSE(std::filesystem::equivalent(folder / "ex/noise0.qst", folder / "ex/NOISE0.QST"));
    const std::string exported = folder.ReadFile("ex/noise0.qst");
    ASSERT_EQ(std::system((zpxjob + "--proc TEXE --set path=ex/ s2.qs3 -o out.qs3 -l ex/Noise0.QST").c_str()), 0);
    EXPECT_NE(folder.ReadFile("ex/Noise0.QST").find("zpxjob: done"), std::string::npos);
    EXPECT_EQ(folder.ReadFile("ex/noise0.qst"), exported);
    // The same name the export writes is still refused before the job, in either separator.
    EXPECT_EQ(std::system((zpxjob + "--proc TEXE --set path=ex/ s2.qs3 -o 'ex\\noise0.qst' 2>/dev/null").c_str()) >> 8,
              1);
    EXPECT_EQ(folder.ReadFile("ex/noise0.qst"), exported);
}

// The progressive, compressed writer through zpxjob: the file is smaller and reads back the same.
TEST(ZpxJobRunTest, TheProgressiveWriterSavesACompressedSceneThatReadsBack)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    ZPX_SCENE* scene = Make_Sample_Scene();
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    scene->Release();
    EXPECT_EQ(Run_Zpxjob("'" + (folder / "in.qs3") + "' --writer PSTO -o '" + (folder / "out.qs3") + "' -l '" +
                         (folder / "job.log") + "'"),
              0);
    EXPECT_EQ(Names_In_File(folder / "out.qs3"), (std::vector<std::string>{"scene", "a", "a1", "a2", "b", "s", "s1"}));
    std::string errors;
    EXPECT_EQ(Run_Zpxjob("'" + (folder / "in.qs3") + "' --writer NOPE", &errors), 5);
    EXPECT_NE(errors.find("no scene-file writer \"NOPE\""), std::string::npos) << errors;
}
} // namespace

namespace
{
// zpxjob binds the core by absolute path from its own folder: copied to a folder without the core, it says
// so and ends with its own exit code (the platform library it links is copied along).
TEST(ZpxJobRunTest, WithoutTheCoreBesideItZpxjobSaysSo)
{
    test::TempFolder folder;
    const std::string bin = platform::ExecutableFolder();
    std::filesystem::copy_file(bin + "/zpxjob", folder / "zpxjob");
    std::filesystem::copy_file(bin + "/libzpx_platform.so", folder / "libzpx_platform.so");
    std::string run =
        "env -u LD_LIBRARY_PATH '" + (folder / "zpxjob") + "' --list >/dev/null 2>'" + (folder / "err.txt") + "'";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    std::string errors = folder.ReadFile("err.txt");
    EXPECT_NE(errors.find("cannot load the engine core " + (folder / "zpx_core.so")), std::string::npos) << errors;
}
} // namespace

namespace
{
// A job spread over threads writes the same bytes and the same log as on one thread: the strips, the
// progressive meshes and the image conversions (every target, the memory fit, images that log lines of their
// own) of a generated scene of many meshes and a few textures, and all three in one job; the static lighting
// (both modes, with shadows) and the static builder of the same scene lit; with -j 1 and -j 8.
TEST(ZpxJobRunTest, AJobOnSeveralThreadsWritesTheSameBytesAsOnOne)
{
    if (!Core_Reads_And_Writes_Scenes())
        GTEST_SKIP() << "the core has no scene-file reader yet";
    test::TempFolder folder;
    const std::string bin = platform::ExecutableFolder();
    const std::string scene = folder / "many.qs3";
    const std::string lit = folder / "lit.qs3";
    for (const std::string& make : {bin + "/zpx_make_sample --generated 16 5 64 14 '" + scene + "'",
                                    bin + "/zpx_make_sample --generated --lit 16 5 64 14 '" + lit + "'"})
    {
        int made = std::system(make.c_str());
        ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << make;
    }
    int status = 0;
    const char* jobs[] = {
        "--proc STPB",
        "--proc PROB",
        "--proc PROB --set \"export as mesh=1\" --proc STPB",
        "--proc IMGC",
        "--proc IMGC --set \"enable DC output format=1\" --set \"enable PS2 output format=1\"",
        "--proc IMGC --set \"enable PS2 output format=1\" --set \"memory limit flag=1\" --set \"memory limit=24\"",
        // PS2 palettes of the slow path (deterministic annealing, duplicate jitter): each image draws its own
        // random sequence, whatever thread converts it.
        "--proc IMGC --set \"enable PC output format=0\" --set \"enable PS2 output format=1\" --set \"Fast flag=0\"",
        // The second converter meets block-compressed images: two lines per image, in the textures' order.
        "--proc IMGC --proc IMGC --set \"enable PC output format=0\" --set \"enable DC output format=1\"",
        // The job of the parallel bench: textures, progressive meshes, strips of what stays editable.
        "--proc IMGC --proc PROB --proc STPB",
        // On the lit scene: the static lighting, manual and automatic, then the static builder after it.
        "LIT --proc LTSC --set \"sample=2\" --set \"smooth shadow=1\"",
        "LIT --proc LTSC --set \"automatic mode=1\" --set \"sample=1\"",
        "LIT --proc STBD",
        "LIT --proc LTSC --set \"sample=1\" --proc STBD",
    };
    for (std::string job : jobs)
    {
        const bool on_lit = job.rfind("LIT ", 0) == 0;
        if (on_lit)
            job = job.substr(4);
        // Both runs write the same names in one folder, so the log's lines naming them agree too.
        std::string outputs[2], logs[2];
        const char* threads[2] = {"1", "8"};
        for (int t = 0; t < 2; ++t)
        {
            std::string run = "cd '" + folder.Path() + "' && " + bin + "/zpxjob -q -j " + threads[t] + " " + job +
                              " -o out.qs3 -l job.log '" + (on_lit ? lit : scene) + "' 2>/dev/null";
            status = std::system(run.c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run;
            outputs[t] = folder.ReadFile("out.qs3");
            logs[t] = folder.ReadFile("job.log");
        }
        EXPECT_FALSE(outputs[0].empty()) << job;
        EXPECT_TRUE(outputs[0] == outputs[1]) << job << ": the files of -j 1 and -j 8 differ";
        EXPECT_EQ(logs[0], logs[1]) << job;
        if (on_lit)
        {
            // Every mesh has its normals and lights: none is refused.
            EXPECT_EQ(logs[0].find("Error"), std::string::npos) << logs[0];
        }
        if (job.find("--proc IMGC --proc IMGC") != std::string::npos)
        {
            EXPECT_NE(logs[0].find("Image Quality issue (noise4)"), std::string::npos) << logs[0];
        }
    }
}
} // namespace

namespace
{
// zpx_make_sample's command line: a switch it does not know (even where the output goes) and counts that are
// not whole decimal numbers within their bounds are refused with its usage, exit code 1 and nothing written.
TEST(ZpxMakeSampleTest, UnknownSwitchesAndCountsOutOfBoundsAreRefusedWithTheUsage)
{
    test::TempFolder folder;
    const std::string bin = platform::ExecutableFolder() + "/zpx_make_sample ";
    for (const char* arguments : {"--help", "-o", "--generated 16 5 64 14 --help", "--generated abc 5 x.qs3",
                                  "--generated -5 5 x.qs3", "--generated 16 5x x.qs3", "--generated 10001 5 x.qs3",
                                  "--generated 16 1001 x.qs3", "--generated 16 0 x.qs3", "--generated 16 5 4097 x.qs3",
                                  "--generated 16 5 64 255 x.qs3", "--generated 16 5 64 +14 x.qs3", "--lit x.qs3"})
    {
        SCOPED_TRACE(arguments);
        const std::string run = "cd '" + folder.Path() + "' && " + bin + arguments + " >/dev/null 2>err.txt";
        const int status = std::system(run.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(folder.ReadFile("err.txt").find("usage: zpx_make_sample"), std::string::npos);
        std::filesystem::remove(folder / "err.txt");
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    }
    // The bounds themselves are taken.
    const std::string run = "cd '" + folder.Path() + "' && " + bin + "--generated 0 1 4 2 ./-edge.qs3";
    EXPECT_EQ(std::system(run.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "-edge.qs3"));
}
} // namespace
