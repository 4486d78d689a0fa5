// The script engine's sandbox: a child under the filter reaches its memory and its pipe only (a file, a
// socket or a process ends it with a line saying what it tried), its address space and processor time are
// limited; and Run Script's lines for script paths that are no script file.
#include "scene/ScriptSandbox.h"

#include "SceneProcessorsTestSupport.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/temp_folder.h"
#include "scene/RunScript.h"
#include "zpx/scene.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace tools_test;
using frame_test::DATA_ROOT;

enum class ATTEMPT
{
    Nothing,
    Open_File,
    Open_Socket,
    Start_Process,
    Map_Too_Much,
};

// Runs the attempt in a sandboxed child; the waitpid status. The child writes "ok" to its pipe first, and
// "mapped" when a mapping beyond its address space worked.
int Attempt_In_Sandbox(ATTEMPT attempt, std::string& said, const zpx_script::SANDBOX_LIMITS& limits = {})
{
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(fds[0]);
        std::string why;
        if (!zpx_script::Enter_Script_Sandbox(fds[1], limits, &why))
            ::_exit(90);
        (void)::write(fds[1], "ok", 2);
        switch (attempt)
        {
        case ATTEMPT::Nothing:
        {
            void* memory =
                ::mmap(nullptr, size_t(64) << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            zpx_script::Leave_Script_Sandbox(memory == MAP_FAILED ? 91 : 0);
        }
        case ATTEMPT::Open_File:
            (void)::open("/proc/self/status", O_RDONLY);
            break;
        case ATTEMPT::Open_Socket:
            (void)::socket(AF_INET, SOCK_STREAM, 0);
            break;
        case ATTEMPT::Start_Process:
            (void)::fork();
            break;
        case ATTEMPT::Map_Too_Much:
        {
            void* memory = ::mmap(nullptr, limits.Address_Space_Growth + (size_t(64) << 20), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (memory != MAP_FAILED)
                (void)::write(fds[1], "mapped", 6);
            zpx_script::Leave_Script_Sandbox(0);
        }
        }
        zpx_script::Leave_Script_Sandbox(92); // the attempt was let through
    }
    ::close(fds[1]);
    said.clear();
    char buffer[64];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return status;
}

RUN_SCRIPT* Make_Run(const char* path, int32_t cpu_seconds = 0)
{
    auto* run = Create<RUN_SCRIPT>(zpx_tools_id::RSCR);
    EXPECT_EQ(run->Set_Field_Value(zpx_tools_field::Frame_File_Path, &path), 0);
    EXPECT_EQ(run->Set_Field_Value(zpx_tools_field::Script_Cpu_Seconds, &cpu_seconds), 0);
    return run;
}

struct OUTCOME
{
    bool Returned;
    int Stop_Code;
    std::string Log;
};

OUTCOME Run_Sandboxed(ZPX_SCENE* scene, const char* path, int32_t cpu_seconds = 0)
{
    RUN_SCRIPT* run = Make_Run(path, cpu_seconds);
    PROGRESS_LOG* log = Make_Open_Log();
    run->Set_Log(log);
    ZPX_SCENE* result = run->Process(scene);
    OUTCOME outcome = {result == scene, run->Get_Stop_Code(), frame_test::Log_Text(log)};
    run->Set_Log(nullptr);
    run->Release();
    log->Release();
    return outcome;
}
} // namespace

TEST(ScriptSandboxTest, TheChildReachesItsMemoryAndPipeOnly)
{
    struct ROW
    {
        ATTEMPT Attempt;
        const char* Says; // null: a normal end
    };
    const ROW rows[] = {
        {ATTEMPT::Nothing, nullptr},
        {ATTEMPT::Open_File, "the script tried to use a file or a folder, which scripts may not do"},
        {ATTEMPT::Open_Socket, "the script tried to open a socket"},
        {ATTEMPT::Start_Process, "the script tried to start or signal a process"},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Says != nullptr ? row.Says : "nothing");
        std::string said;
        const int status = Attempt_In_Sandbox(row.Attempt, said);
        EXPECT_EQ(said, "ok");
        const std::string line = zpx_script::Describe_Sandbox_End(status, {});
        if (row.Says == nullptr)
        {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(line, "");
        }
        else
            EXPECT_EQ(line.rfind(row.Says, 0), 0u) << line << " (status " << status << ")";
    }
    // The address space grows only so far.
    zpx_script::SANDBOX_LIMITS small;
    small.Address_Space_Growth = size_t(256) << 20;
    std::string said;
    const int status = Attempt_In_Sandbox(ATTEMPT::Map_Too_Much, said, small);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "ok");
}

TEST(ScriptSandboxTest, ScriptsRunInTheSandboxAndStopAtTheirProcessorTime)
{
    test::TempFolder folder;
    DATA_ROOT root(folder.Path());
    // Dates in local time, random numbers, strings and a few megabytes of arrays: all the engine's own.
    folder.WriteFile("busy.js", "var a = [];\nfor (var i = 0; i < 200000; ++i) a.push('x' + i + Math.random());\n"
                                "scene.name = new Date(0).getFullYear() > 1960 ? 'dated ' + a.length : 'no';\n");
    folder.WriteFile("loop.js", "while (true) {}\n");
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    OUTCOME busy = Run_Sandboxed(scene, "busy.js");
    EXPECT_TRUE(busy.Returned) << busy.Log;
    EXPECT_STREQ(scene->Get_Name(), "dated 200000");

    OUTCOME loop = Run_Sandboxed(scene, "loop.js", 1);
    EXPECT_TRUE(loop.Returned); // the job goes on without the script's changes
    EXPECT_EQ(loop.Stop_Code, 0);
    EXPECT_NE(loop.Log.find("\"loop.js\" could not be run: the script used more than its 1 seconds of processor time"),
              std::string::npos)
        << loop.Log;
    scene->Release();
}

// What is no script file says what it is; a script reached through a link, wherever it leads, runs.
TEST(ScriptSandboxTest, ScriptPathsThatAreNoScriptFileSayWhatTheyAre)
{
    test::TempFolder outside;
    outside.WriteFile("secret.js", "scene.clear = 1;\n");
    test::TempFolder folder;
    DATA_ROOT root(folder.Path());
    ASSERT_EQ(::mkdir((folder / "folder.js").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo.js").c_str(), 0644), 0); // no writer: reading it would wait forever
    ASSERT_EQ(::symlink((outside / "secret.js").c_str(), (folder / "link.js").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), (folder / "away").c_str()), 0);
    struct ROW
    {
        const char* Path;
        const char* Line; // null: the script runs
    };
    const ROW rows[] = {
        {"folder.js", "the script file \"folder.js\" cannot be read: it is a folder, not a file"},
        {"fifo.js", "the script file \"fifo.js\" cannot be read: it is a FIFO, not a file"},
        {"link.js", nullptr},
        {"away/secret.js", nullptr},
        {"missing.js", "no script file \"missing.js\""},
    };
    for (const ROW& row : rows)
    {
        SCOPED_TRACE(row.Path);
        ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        OUTCOME outcome = Run_Sandboxed(scene, row.Path);
        EXPECT_TRUE(outcome.Returned); // not run, the job goes on
        EXPECT_EQ(outcome.Stop_Code, 0);
        if (row.Line != nullptr)
        {
            EXPECT_NE(outcome.Log.find(row.Line), std::string::npos) << outcome.Log;
        }
        EXPECT_EQ(scene->Get_Clear_Flags(), row.Line != nullptr ? 3u : 1u) << outcome.Log;
        scene->Release();
    }
}
