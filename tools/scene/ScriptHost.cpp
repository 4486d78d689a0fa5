// The script host: JScript run on Duktape (VBScript on VbsInterpreter.cpp) in a child process, and the record in which
// the child sends back what the script wrote (ScriptBindings.cpp holds the child's side of the engine, ScriptObject.cpp
// the fields as script properties, ScriptText.cpp the script texts).
#include "scene/ScriptHost.h"

#include "frame/ToolContext.h"
#include "scene/ScriptHostParts.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <duktape.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zpx_script
{
std::atomic<int> detail::g_Live_Instances{0};

// ---------------------------------------------------------------------------------------------------------
// The record the child sends back, and the child's run of the script.

namespace detail
{
CHILD_STATE* g_Child = nullptr; // set only in the child process

// --- The record ---

void Put_U32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

void Put_Double(std::string& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Put_U32(out, uint32_t(bits));
    Put_U32(out, uint32_t(bits >> 32));
}

void Put_Text(std::string& out, const std::string& text)
{
    Put_U32(out, uint32_t(text.size()));
    out += text;
}

struct RECORD_READER
{
    const std::string& Data;
    size_t At = 0;
    bool Ok = true;

    bool Need(size_t count)
    {
        Ok = Ok && Data.size() - At >= count && At <= Data.size();
        return Ok;
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(static_cast<unsigned char>(Data[At + size_t(i)])) << (8 * i);
        At += 4;
        return value;
    }
    uint8_t U8()
    {
        if (!Need(1))
            return 0;
        return static_cast<uint8_t>(Data[At++]);
    }
    double Double()
    {
        uint64_t low = U32();
        uint64_t high = U32();
        uint64_t bits = low | (high << 32);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string Text()
    {
        uint32_t size = U32();
        if (!Need(size))
            return {};
        std::string text = Data.substr(At, size);
        At += size;
        return text;
    }
};

void Put_Value(std::string& out, const SCRIPT_VALUE& value)
{
    out += char(value.Kind);
    switch (value.Kind)
    {
    case SCRIPT_VALUE::KIND::Bool:
        // With the number and the text it stands for in the script's language (VBScript's True: -1, "True").
        out += char(value.Bool ? 1 : 0);
        Put_Double(out, value.Number);
        Put_Text(out, value.Text);
        break;
    case SCRIPT_VALUE::KIND::Int:
        Put_U32(out, uint32_t(value.Int));
        break;
    case SCRIPT_VALUE::KIND::Float:
    case SCRIPT_VALUE::KIND::Number:
        Put_Double(out, value.Number);
        Put_Text(out, value.Text); // the script language's own text of the number
        break;
    case SCRIPT_VALUE::KIND::String:
        Put_Text(out, value.Text);
        break;
    case SCRIPT_VALUE::KIND::Numbers:
        Put_U32(out, uint32_t(value.Numbers.size()));
        for (double number : value.Numbers)
            Put_Double(out, number);
        break;
    default:
        break;
    }
}

bool Read_Value(RECORD_READER& in, SCRIPT_VALUE& value)
{
    uint8_t kind = in.U8();
    if (kind > uint8_t(SCRIPT_VALUE::KIND::Numbers))
        return false;
    value.Kind = SCRIPT_VALUE::KIND(kind);
    switch (value.Kind)
    {
    case SCRIPT_VALUE::KIND::Bool:
        value.Bool = in.U8() != 0;
        value.Number = in.Double();
        value.Text = in.Text();
        break;
    case SCRIPT_VALUE::KIND::Int:
        value.Int = int32_t(in.U32());
        break;
    case SCRIPT_VALUE::KIND::Float:
    case SCRIPT_VALUE::KIND::Number:
        value.Number = in.Double();
        value.Text = in.Text();
        break;
    case SCRIPT_VALUE::KIND::String:
        value.Text = in.Text();
        break;
    case SCRIPT_VALUE::KIND::Numbers:
    {
        uint32_t count = in.U32();
        if (!in.Need(size_t(count) * 8))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            value.Numbers.push_back(in.Double());
        break;
    }
    default:
        break;
    }
    return in.Ok;
}

bool Write_All(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size())
    {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void Send_Record(uint8_t status, const std::string& message, int line)
{
    std::string out;
    out += char(status);
    Put_U32(out, uint32_t(line));
    Put_Text(out, message);
    Put_U32(out, status == kRecord_Done ? uint32_t(g_Child->Written.size()) : 0u);
    if (status == kRecord_Done)
        for (const auto& [member, value] : g_Child->Written)
        {
            Put_U32(out, uint32_t(member));
            Put_Value(out, value);
        }
    (void)Write_All(g_Child->Pipe, out);
}

[[noreturn]] void Child_Main(int pipe_fd, pid_t parent, ZPX_SCRIPT_OBJECT* scene, const std::string& text,
                             const char* file_name, const SANDBOX_LIMITS& limits, bool vbscript)
{
    // The child dies with its parent (also when the parent ended before the request was made), and never
    // runs the parent's handlers for the termination signals.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(5);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal_number, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);

    static CHILD_STATE state;
    state.Scene = scene;
    state.Pipe = pipe_fd;
    g_Child = &state;

    // From here on the process can reach nothing but its memory and the pipe.
    std::string closed;
    if (!Enter_Script_Sandbox(pipe_fd, limits, &closed))
    {
        Send_Record(kRecord_Failed, closed, 0);
        Leave_Script_Sandbox(3);
    }

    if (vbscript)
    {
        std::string message;
        int line = 0;
        bool parse_failed = false;
        if (Run_Vbs_Script(text, scene, &state.Written, message, line, &parse_failed))
            Send_Record(kRecord_Done, "", 0);
        else
            Send_Record(parse_failed ? kRecord_Parse_Error : kRecord_Script_Error, message, line);
        Leave_Script_Sandbox(0);
    }

    duk_context* ctx = duk_create_heap(Engine_Alloc, Engine_Realloc, Engine_Free, nullptr, Engine_Fatal);
    if (ctx == nullptr)
    {
        Send_Record(kRecord_Failed, "the script engine could not start", 0);
        Leave_Script_Sandbox(3);
    }
    if (duk_safe_call(ctx, Set_Up_Globals, nullptr, 0, 1) != DUK_EXEC_SUCCESS)
    {
        Send_Record(kRecord_Failed,
                    std::string("the script engine could not be set up: ") + duk_safe_to_string(ctx, -1), 0);
        Leave_Script_Sandbox(3);
    }
    duk_pop(ctx);
    duk_push_lstring(ctx, text.data(), text.size());
    duk_push_string(ctx, file_name != nullptr ? file_name : "script");
    const bool parse_failed = duk_pcompile(ctx, 0) != 0;
    if (parse_failed || duk_pcall(ctx, 0) != 0)
    {
        std::string message;
        int line = 0;
        Describe_Error(ctx, message, line);
        Send_Record(parse_failed ? kRecord_Parse_Error : kRecord_Script_Error, message, line);
    }
    else
        Send_Record(kRecord_Done, "", 0);
    // The engine is not torn down: the process ends here, and finalisers of the script must not run.
    Leave_Script_Sandbox(0);
}
} // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------------------------------------
// ZPX_SCRIPT_HOST

// The host's diagnostics go to the debugger output (Tool_Log), in the script host's own words.
ZPX_SCRIPT_HOST::ZPX_SCRIPT_HOST()
{
    zpx_tools::Tool_Log("CZpx_Script_Host");
    ++g_Live_Instances;
}

ZPX_SCRIPT_HOST::~ZPX_SCRIPT_HOST()
{
    Close();
    zpx_tools::Tool_Log("~CZpx_Script_Host");
    --g_Live_Instances;
}

int32_t ZPX_SCRIPT_HOST::Initialize_Scripted_Frame(const char* extension)
{
    zpx_tools::Tool_Log("CZpx_Script_Host::InitializeScriptedFrame");
    m_Vbscript = Equal_No_Case(extension, ".vbs");
    m_Ready = m_Vbscript || Equal_No_Case(extension, ".js");
    if (!m_Ready)
    {
        zpx_tools::Tool_Log("Failed to create scripting engine.");
        return kNo_Engine;
    }
    zpx_tools::Tool_Log("CZpx_Script_Host::OnStateChange");
    zpx_tools::Tool_Log("State: Initialized.");
    return kOk;
}

void ZPX_SCRIPT_HOST::Close()
{
    if (m_Ready)
    {
        zpx_tools::Tool_Log("CZpx_Script_Host::OnStateChange");
        zpx_tools::Tool_Log("State: Closed.");
    }
    m_Ready = false;
}

int32_t ZPX_SCRIPT_HOST::Run_Script(const std::string& text, const char* file_name, SCRIPT_ERROR* error,
                                    const SCRIPT_KEEP_GOING& keep_going)
{
    zpx_tools::Tool_Log("CZpx_Script_Host::RunScript");
    auto fail = [&](int32_t code, std::string message, int line = 0)
    {
        if (error != nullptr)
        {
            error->Message = std::move(message);
            error->Line = line;
        }
        return code;
    };
    if (!m_Ready)
        return fail(kNo_Engine, "no script engine was chosen");
    // The debugger output follows the engine's steps: a text that does not parse ends the run there, with
    // "Error calling ParseScriptText"; a text that parsed is started ("State: Connected.") and may then
    // stop on an error of its own. The script runs in a child process, so the lines come once its record
    // says which step it reached (a run that ends otherwise had started).
    bool said_connected = false;
    auto connected = [&]
    {
        if (!said_connected)
        {
            zpx_tools::Tool_Log("CZpx_Script_Host::OnStateChange");
            zpx_tools::Tool_Log("State: Connected.");
            said_connected = true;
        }
    };
    auto started = [&](int32_t code, std::string message, int line = 0)
    {
        connected();
        return fail(code, std::move(message), line);
    };
    ZPX_SCRIPT_OBJECT empty(nullptr);
    ZPX_SCRIPT_OBJECT* scene = m_Scene != nullptr ? m_Scene : &empty;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return started(kNot_Started, std::string("no pipe to the script engine: ") + std::strerror(errno));
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child < 0)
    {
        int saved = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return started(kNot_Started,
                       std::string("the script engine's process could not start: ") + std::strerror(saved));
    }
    if (child == 0)
    {
        ::close(fds[0]);
        Child_Main(fds[1], parent, scene, text, file_name, m_Limits, m_Vbscript);
    }
    ::close(fds[1]);

    // The record, read while the script runs; the caller is asked between waits.
    constexpr size_t kRecord_Limit = size_t(256) << 20;
    std::string data;
    bool cancelled = false, too_big = false;
    for (;;)
    {
        pollfd poll_fd = {fds[0], POLLIN, 0};
        int ready = ::poll(&poll_fd, 1, 20);
        if (ready > 0)
        {
            char buffer[65536];
            ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                break;
            if (n > 0)
                data.append(buffer, size_t(n));
            if (data.size() > kRecord_Limit)
            {
                too_big = true;
                break;
            }
        }
        else if (ready < 0 && errno != EINTR)
            break;
        if (keep_going && !keep_going())
        {
            cancelled = true;
            break;
        }
    }
    ::close(fds[0]);
    if (cancelled || too_big)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (cancelled)
        return started(kCancelled, "the script was cancelled");
    if (too_big)
        return started(kFailed, "the script wrote more than the host takes back");
    if (std::string stopped = Describe_Sandbox_End(status, m_Limits); !stopped.empty())
        return started(kFailed, stopped);

    RECORD_READER in{data};
    uint8_t kind = in.U8();
    int line = int(in.U32());
    std::string message = in.Text();
    uint32_t count = in.U32();
    if (!in.Ok)
    {
        if (WIFSIGNALED(status))
            return started(kFailed, "the script engine stopped with signal " + std::to_string(WTERMSIG(status)));
        return started(kFailed, "the script engine stopped without a result");
    }
    if (kind == kRecord_Parse_Error)
    {
        zpx_tools::Tool_Log("CZpx_Script_Host::OnScriptError");
        zpx_tools::Tool_Log("Error calling ParseScriptText");
        return fail(kScript_Error, message, line);
    }
    connected();
    if (kind == kRecord_Script_Error)
    {
        zpx_tools::Tool_Log("CZpx_Script_Host::OnScriptError");
        return fail(kScript_Error, message, line);
    }
    if (kind != kRecord_Done)
        return started(kFailed, message);

    // Every value was taken once already, in the child, by the same conversions.
    std::vector<std::pair<int32_t, SCRIPT_VALUE>> written;
    for (uint32_t i = 0; i < count && in.Ok; ++i)
    {
        int32_t member = int32_t(in.U32());
        SCRIPT_VALUE value;
        if (!Read_Value(in, value))
            break;
        written.emplace_back(member, std::move(value));
    }
    if (!in.Ok || written.size() != count)
        return started(kFailed, "the script engine's result is damaged");
    for (const auto& [member, value] : written)
    {
        std::string why;
        int32_t result = scene->Put_Property(member, value, &why);
        if (result != kOk)
            return started(kFailed, "a value the script set could not be stored: " + why);
    }
    return kOk;
}
int Live_Script_Instances()
{
    return g_Live_Instances.load();
}
} // namespace zpx_script
