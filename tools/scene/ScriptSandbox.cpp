// The script child's sandbox: resource limits and a seccomp filter (libseccomp).
#include "scene/ScriptSandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <seccomp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zpx_script
{
namespace
{
// Exit codes of a child that tried a system call it may not make: the base plus what it tried.
constexpr int kExit_Tried_Base = 120;
enum TRIED : int
{
    kTried_File = 1,
    kTried_Socket = 2,
    kTried_Process = 3,
    kTried_Other = 4,
};

int What_Was_Tried(int call)
{
    // Files and folders, by name or by descriptor.
    static const int kFile[] = {SCMP_SYS(open),
                                SCMP_SYS(openat),
                                SCMP_SYS(openat2),
                                SCMP_SYS(creat),
                                SCMP_SYS(open_by_handle_at),
                                SCMP_SYS(stat),
                                SCMP_SYS(lstat),
                                SCMP_SYS(newfstatat),
                                SCMP_SYS(statx),
                                SCMP_SYS(access),
                                SCMP_SYS(faccessat),
                                SCMP_SYS(faccessat2),
                                SCMP_SYS(readlink),
                                SCMP_SYS(readlinkat),
                                SCMP_SYS(unlink),
                                SCMP_SYS(unlinkat),
                                SCMP_SYS(rename),
                                SCMP_SYS(renameat),
                                SCMP_SYS(renameat2),
                                SCMP_SYS(mkdir),
                                SCMP_SYS(mkdirat),
                                SCMP_SYS(rmdir),
                                SCMP_SYS(chmod),
                                SCMP_SYS(fchmod),
                                SCMP_SYS(fchmodat),
                                SCMP_SYS(truncate),
                                SCMP_SYS(ftruncate),
                                SCMP_SYS(link),
                                SCMP_SYS(linkat),
                                SCMP_SYS(symlink),
                                SCMP_SYS(symlinkat),
                                SCMP_SYS(getdents64),
                                SCMP_SYS(chdir),
                                SCMP_SYS(fchdir),
                                SCMP_SYS(pread64),
                                SCMP_SYS(pwrite64),
                                SCMP_SYS(lseek),
                                SCMP_SYS(fstat),
                                SCMP_SYS(mknod),
                                SCMP_SYS(mknodat)};
    static const int kSocket[] = {SCMP_SYS(socket),  SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
                                  SCMP_SYS(listen),  SCMP_SYS(accept),     SCMP_SYS(accept4), SCMP_SYS(sendto),
                                  SCMP_SYS(sendmsg), SCMP_SYS(recvfrom),   SCMP_SYS(recvmsg), SCMP_SYS(shutdown)};
    static const int kProcess[] = {SCMP_SYS(fork),   SCMP_SYS(vfork),    SCMP_SYS(clone),  SCMP_SYS(clone3),
                                   SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(kill),   SCMP_SYS(tkill),
                                   SCMP_SYS(ptrace), SCMP_SYS(setsid),   SCMP_SYS(setpgid)};
    for (int c : kFile)
        if (c == call)
            return kTried_File;
    for (int c : kSocket)
        if (c == call)
            return kTried_Socket;
    for (int c : kProcess)
        if (c == call)
            return kTried_Process;
    return kTried_Other;
}

// SIGSYS from the filter: the process ends at once, its exit code saying what it tried. Only
// async-signal-safe work here.
void On_Refused_Call(int, siginfo_t* info, void*)
{
    Leave_Script_Sandbox(kExit_Tried_Base + What_Was_Tried(info != nullptr ? info->si_syscall : -1));
}

bool Fail(std::string* why, const std::string& text, int error)
{
    if (why != nullptr)
        *why = text + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    return false;
}

// Bytes of address space the process holds now (the first number of /proc/self/statm is in pages).
bool Address_Space_Now(size_t& bytes)
{
    int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[128] = {};
    const ssize_t got = ::read(file, text, sizeof text - 1);
    ::close(file);
    unsigned long long pages = 0;
    if (got <= 0 || std::sscanf(text, "%llu", &pages) != 1)
        return false;
    bytes = size_t(pages) * size_t(::sysconf(_SC_PAGESIZE));
    return true;
}

bool Set_Limit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit limit = {soft, hard};
    return ::setrlimit(resource, &limit) == 0;
}
} // namespace

void Leave_Script_Sandbox(int code)
{
    for (;;)
        ::syscall(SYS_exit_group, code);
}

bool Enter_Script_Sandbox(int pipe_fd, const SANDBOX_LIMITS& limits, std::string* why)
{
    // What must be read from the system before the filter closes it: the local time zone (the engine's
    // dates use it) and the address space held now. With TZ unset the C library reads the zone file again
    // on every conversion; named once, it reads it here only.
    if (std::getenv("TZ") == nullptr)
        (void)::setenv("TZ", ":/etc/localtime", 1);
    ::tzset();
    size_t held = 0;
    if (!Address_Space_Now(held))
        return Fail(why, "the script engine's address space could not be read", errno);

    if (limits.Cpu_Seconds != 0 && !Set_Limit(RLIMIT_CPU, limits.Cpu_Seconds, rlim_t(limits.Cpu_Seconds) + 1))
        return Fail(why, "the script engine's processor time could not be limited", errno);
    const rlim_t space =
        held > SIZE_MAX - limits.Address_Space_Growth ? RLIM_INFINITY : rlim_t(held + limits.Address_Space_Growth);
    if (!Set_Limit(RLIMIT_AS, space, space) || !Set_Limit(RLIMIT_CORE, 0, 0) || !Set_Limit(RLIMIT_FSIZE, 0, 0))
        return Fail(why, "the script engine's memory could not be limited", errno);

    // The end of the processor time must end the process, whatever the parent did with the signal.
    std::signal(SIGXCPU, SIG_DFL);
    struct sigaction action = {};
    action.sa_sigaction = On_Refused_Call;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSYS, &action, nullptr) != 0)
        return Fail(why, "the script engine's sandbox could not be set up", errno);

    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_TRAP);
    if (filter == nullptr)
        return Fail(why, "the script engine's sandbox could not be set up", ENOMEM);
    int result = 0;
    auto allow = [&](int call, unsigned count = 0, const scmp_arg_cmp* rule = nullptr)
    {
        if (result == 0)
            result = count == 0 ? ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0)
                                : ::seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, count, rule);
    };
    const scmp_datum_t pipe = scmp_datum_t(pipe_fd);
    const scmp_datum_t self = scmp_datum_t(::getpid());
    // The pipe, and the standard error for diagnostics of a fatal fault.
    const scmp_arg_cmp on_pipe[] = {SCMP_A0(SCMP_CMP_EQ, pipe)};
    const scmp_arg_cmp on_error[] = {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(STDERR_FILENO))};
    allow(SCMP_SYS(write), 1, on_pipe);
    allow(SCMP_SYS(write), 1, on_error);
    allow(SCMP_SYS(read), 1, on_pipe);
    // Memory: anonymous mappings only (descriptor -1), so no inherited file is mapped.
    const scmp_arg_cmp anonymous[] = {SCMP_A4(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, 0xFFFFFFFFu)};
    allow(SCMP_SYS(mmap), 1, anonymous);
    allow(SCMP_SYS(munmap));
    allow(SCMP_SYS(mremap));
    allow(SCMP_SYS(mprotect));
    allow(SCMP_SYS(madvise));
    allow(SCMP_SYS(brk));
    // Clocks, waiting on its own locks, signals to itself (abort), and the end.
    allow(SCMP_SYS(clock_gettime));
    allow(SCMP_SYS(clock_getres));
    allow(SCMP_SYS(gettimeofday));
    allow(SCMP_SYS(time));
    allow(SCMP_SYS(futex));
    allow(SCMP_SYS(sched_yield));
    allow(SCMP_SYS(getrandom));
    allow(SCMP_SYS(getpid));
    allow(SCMP_SYS(gettid));
    const scmp_arg_cmp to_self[] = {SCMP_A0(SCMP_CMP_EQ, self)};
    allow(SCMP_SYS(tgkill), 1, to_self);
    allow(SCMP_SYS(rt_sigprocmask));
    allow(SCMP_SYS(rt_sigaction));
    allow(SCMP_SYS(rt_sigreturn));
    // Asking (never setting) which signal stack is in use: the address sanitizer asks before every call
    // that does not return.
    const scmp_arg_cmp query_only[] = {SCMP_A0(SCMP_CMP_EQ, 0)};
    allow(SCMP_SYS(sigaltstack), 1, query_only);
    allow(SCMP_SYS(exit));
    allow(SCMP_SYS(exit_group));
    if (result == 0)
        result = ::seccomp_load(filter);
    ::seccomp_release(filter);
    if (result != 0)
        return Fail(why, "the script engine's sandbox could not be set up", -result);
    return true;
}

std::string Describe_Sandbox_End(int status, const SANDBOX_LIMITS& limits)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) > kExit_Tried_Base &&
        WEXITSTATUS(status) <= kExit_Tried_Base + kTried_Other)
    {
        switch (WEXITSTATUS(status) - kExit_Tried_Base)
        {
        case kTried_File:
            return "the script tried to use a file or a folder, which scripts may not do; it was stopped";
        case kTried_Socket:
            return "the script tried to open a socket (a network or local connection), which scripts may not do; "
                   "it was stopped";
        case kTried_Process:
            return "the script tried to start or signal a process, which scripts may not do; it was stopped";
        default:
            return "the script tried a system call scripts may not make; it was stopped";
        }
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return "the script used more than its " + std::to_string(limits.Cpu_Seconds) +
               " seconds of processor time; it was stopped";
    return {};
}
} // namespace zpx_script
