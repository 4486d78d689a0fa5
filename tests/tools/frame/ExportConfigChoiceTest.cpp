// The export configuration file that a scene chooses when it is stored under another letter case (it is the
// one loaded, shown in the editing dialog and saved back to, no second file written), in process and through
// "zpxjob dialog edit"; and the viewer program, started from the engine core's folder only.
#include "ToolsTestSupport.h"
#include "frame/ExportConfig.h"
#include "frame/ExportConfigDialog.h"
#include "frame/ToolIds.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace export_config_choice_test
{
using namespace tools_test;
namespace fs = std::filesystem;

EXPORT_MULTI_CONFIG* New_Configs()
{
    return Create<EXPORT_MULTI_CONFIG>(zpx_tools_id::EMCF);
}

// Writes configurations "Standard" and "Mine" (active) to path.
void Write_User_File(const std::string& path)
{
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    ASSERT_NE(configs, nullptr);
    configs->Get_Active();
    ASSERT_EQ(configs->Add_Copy("Mine", nullptr), 1);
    ASSERT_EQ(configs->Set_Active_Index(1), 0);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(configs->Save(path.c_str()), 0);
    configs->Release();
}

std::set<std::string> Names_In(const std::string& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ExportConfigChoiceTest, AFileStoredUnderAnotherLetterCaseIsTheOneChosenLoadedAndSavedBackTo)
{
    struct Case
    {
        const char* Name;
        const char* Stored; // relative to the test's folder
        const char* Chosen; // the candidate that must name it
    } cases[] = {
        {"local", "maps/town-zephrane3d_max.cfg", "local"},
        {"folder", "maps/zephrane3d_max.cfg", "folder"},
        {"global", "cfg/ZEPHRANE3D_MAX.CFG", "global"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        test::TempFolder folder;
        fs::create_directories(folder / "maps");
        fs::create_directories(folder / "cfg");
        Write_User_File(folder / test.Stored);
        EXPORT_MULTI_CONFIG* configs = New_Configs();
        configs->Set_Paths((folder / "maps/Town.max").c_str(), (folder / "cfg").c_str());
        ASSERT_EQ(configs->Load(nullptr), 0);
        const std::string& candidate = std::string(test.Chosen) == "local"    ? configs->Local_File()
                                       : std::string(test.Chosen) == "folder" ? configs->Folder_File()
                                                                              : configs->Global_File();
        EXPECT_EQ(candidate, folder / test.Stored);
        EXPECT_STREQ(configs->Get_Chosen_File(), (folder / test.Stored).c_str());
        ASSERT_EQ(configs->Count(), 2);
        EXPECT_STREQ(configs->Get_Active()->Get_Name(), "Mine");
        // Saved back to the same file; nothing written beside it.
        ASSERT_EQ(configs->Add_Copy("Added", nullptr), 2);
        ASSERT_EQ(configs->Save(nullptr), 0);
        const std::set<std::string> maps = Names_In(folder / "maps"), cfg = Names_In(folder / "cfg");
        EXPECT_EQ(maps.size() + cfg.size(), 1u);
        EXPORT_MULTI_CONFIG* again = New_Configs();
        // A path given in another letter case names the same file too.
        std::string upper = folder / test.Stored;
        for (size_t i = upper.size() - 10; i < upper.size(); ++i)
            upper[i] = char(std::toupper(static_cast<unsigned char>(upper[i])));
        ASSERT_EQ(again->Load(upper.c_str()), 0);
        EXPECT_STREQ(again->Get_Chosen_File(), (folder / test.Stored).c_str());
        EXPECT_EQ(again->Count(), 3);
        again->Release();
        configs->Release();
    }
}

// The scene named in a folder of another letter case: the configuration beside it is found as Load opens it,
// every component resolved, and saved back to it.
TEST(ExportConfigChoiceTest, TheSceneFoldersFileIsChosenWhenTheSceneIsNamedInAnotherCase)
{
    test::TempFolder folder;
    fs::create_directories(folder / "maps");
    fs::create_directories(folder / "cfg");
    Write_User_File(folder / "maps/zephrane3d_max.cfg");
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    configs->Set_Paths((folder / "MAPS/Town.max").c_str(), (folder / "cfg").c_str());
    ASSERT_EQ(configs->Load(nullptr), 0);
    EXPECT_EQ(configs->Get_Chosen_File(), configs->Folder_File());
    EXPECT_STREQ(configs->Get_Active()->Get_Name(), "Mine");
    ASSERT_EQ(configs->Save(nullptr), 0);
    EXPECT_EQ(Names_In(folder / "maps"), (std::set<std::string>{"zephrane3d_max.cfg"}));
    EXPECT_TRUE(Names_In(folder / "cfg").empty());
    configs->Release();
}

TEST(ExportConfigChoiceTest, TheEditingDialogShowsTheUsersConfigurationsFromAFileInAnotherCase)
{
    using platform::DialogAction;
    test::TempFolder folder;
    Write_User_File(folder / "maps/zephrane3d_max.cfg");
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    configs->Set_Paths((folder / "maps/Town.max").c_str(), nullptr);
    ASSERT_EQ(configs->Load(nullptr), 0);
    platform::ClearDialogScripts();
    platform::QueueDialogScript({
        DialogAction::Inspect(
            [&](platform::Dialog& host)
            {
                EXPECT_EQ(host.ListTexts(EXPORT_MULTI_CONFIG_DIALOG::kCombo),
                          (std::vector<std::string>{"Standard", "Mine"}));
                EXPECT_EQ(host.ListGetSelection(EXPORT_MULTI_CONFIG_DIALOG::kCombo), 1);
                EXPECT_EQ(host.GetCaption(), folder / "maps/zephrane3d_max.cfg");
            }),
        DialogAction::Click(EXPORT_MULTI_CONFIG_DIALOG::kOk),
    });
    EXPECT_EQ(configs->Edit(nullptr), 0);
    EXPECT_EQ(Names_In(folder / "maps"), std::set<std::string>{"zephrane3d_max.cfg"});
    configs->Release();
}

struct Zpxjob_Run
{
    int Code = -1;
    std::string Output;
};

// zpxjob with its arguments in folder, without a display (its dialogs take their defaults and OK).
Zpxjob_Run Run_Zpxjob(const std::string& arguments, const std::string& folder)
{
    const std::string command = "cd '" + folder + "' && ZPX_REGISTRY_FILE='" + folder +
                                "/registry.ini' DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER=dummy timeout 120 '" +
                                platform::ExecutableFolder() + "/zpxjob' " + arguments + " 2>&1";
    Zpxjob_Run run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 512> buffer;
    size_t read;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Output.append(buffer.data(), read);
    const int status = pclose(pipe);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ExportConfigChoiceTest, ZpxjobEditsTheScenesFileStoredInLowerCaseAndWritesNoSecondFile)
{
    test::TempFolder folder;
    Write_User_File(folder / "maps/zephrane3d_max.cfg");
    Zpxjob_Run run = Run_Zpxjob("dialog edit --scene maps/Town.max", folder.Path());
    ASSERT_EQ(run.Code, 0) << run.Output;
    EXPECT_EQ(Names_In(folder / "maps"), std::set<std::string>{"zephrane3d_max.cfg"}) << run.Output;
    run = Run_Zpxjob("config show maps/zephrane3d_max.cfg", folder.Path());
    ASSERT_EQ(run.Code, 0) << run.Output;
    EXPECT_NE(run.Output.find("\"Mine\""), std::string::npos) << run.Output;
}

// The engine core's folder, where the viewer programs lie.
std::string Core_Folder()
{
    ZPX_LIBRARY_INFO* core = Kernel()->Find_Library("zpx_core");
    if (core == nullptr)
        return std::string();
    return fs::path(platform::ModulePathOf(platform::FindLibrarySymbol(core->Module, ZPX_INIT_LIBRARY_NAME)))
        .parent_path()
        .string();
}

// A viewer script in the core's folder for the time of a test: it writes its arguments, one a line between
// brackets, into "args" of its working folder.
class Core_Viewer
{
public:
    Core_Viewer() : m_Name("zpx_viewer_test_" + std::to_string(getpid()) + ".sh"), m_Path(Core_Folder() + "/" + m_Name)
    {
        std::ofstream(m_Path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$PWD/args.tmp\"\n"
                                 "mv \"$PWD/args.tmp\" \"$PWD/args\"\n";
        chmod(m_Path.c_str(), 0755);
    }
    ~Core_Viewer()
    {
        std::error_code error;
        fs::remove(m_Path, error);
    }
    const std::string& Name() const { return m_Name; }

private:
    std::string m_Name;
    std::string m_Path;
};

// The arguments the viewer wrote, once it has (a minute at most: a loaded machine may be slow to start it).
std::string Wait_For_Args(const test::TempFolder& folder)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(folder / "args") && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(folder / "args")) << "the viewer did not write its arguments within a minute";
    return folder.ReadFile("args");
}

// The processes this one started that are still there: running, or ended and not yet collected.
int Viewer_Children()
{
    int children = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error))
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid ...": the name may hold blanks and brackets, the last ')' ends it.
        const size_t end = stat.rfind(')');
        char state = 0;
        long parent = 0;
        if (end != std::string::npos && std::sscanf(stat.c_str() + end + 1, " %c %ld", &state, &parent) == 2 &&
            parent == long(getpid()))
            ++children;
    }
    return children;
}

TEST(ExportConfigViewerTest, OnlyAProgramOfTheCoresFolderRunsWithItsArgumentsInTheDirectory)
{
    ASSERT_FALSE(Core_Folder().empty());
    Core_Viewer viewer;
    test::TempFolder folder;
    EXPORT_MULTI_CONFIG* configs = New_Configs();
    EXPORT_CONFIG* config = configs->Get_Active();
    char** settings = &config->Get_Settings()->ViewerExe;

    // Named in another letter case, from the core's folder; the directory's variables expanded; no shell.
    std::string name = viewer.Name();
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::free(*settings);
    *settings = strdup(name.c_str());
    setenv("ZPX_VIEWER_TEST_DIR", folder.Path().c_str(), 1);
    EXPECT_EQ(config->Run_Viewer("-config \"a b\" ;rm $HOME", "%ZPX_VIEWER_TEST_DIR%"), 0);
    unsetenv("ZPX_VIEWER_TEST_DIR");
    EXPECT_EQ(Wait_For_Args(folder), "[-config]\n[a b]\n[;rm]\n[$HOME]\n");

    // The viewer's end collected (Run_Viewer waits for it on a thread of its own): no process of this one is left.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Viewer_Children() != 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Viewer_Children(), 0) << "the viewer's end was not collected within a minute";

    // A name with a folder part, or one that is missing, starts nothing and still answers 0.
    const std::string script = folder / "elsewhere.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch \"$PWD/ran\"\n";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    testing::internal::CaptureStderr(); // the boxes telling the user
    for (const std::string& refused :
         {script, std::string("../../") + script, std::string("sub/") + viewer.Name(), std::string("no_such_viewer")})
    {
        std::free(*settings);
        *settings = strdup(refused.c_str());
        EXPECT_EQ(config->Run_Viewer("-config", folder.Path().c_str()), 0) << refused;
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("The viewer program could not be started"), std::string::npos) << told;
    // Run_Viewer returns once a program is started: one started would be a process of this one now, or, its end
    // already collected, would have run to its end and left "ran".
    EXPECT_EQ(Viewer_Children(), 0);
    EXPECT_FALSE(fs::exists(folder / "ran"));
    configs->Release();
}
} // namespace export_config_choice_test
