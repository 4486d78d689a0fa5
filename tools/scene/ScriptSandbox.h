// The sandbox of the script engine's child process. The child runs nothing but the engine, talking to the
// host through one pipe; the sandbox makes sure it can do nothing else at the system level:
// - its processor time is limited (at the limit it ends with SIGXCPU, a second later with SIGKILL), its
//   address space may grow only a set amount beyond what it holds when it starts, and it writes no files
//   and no core dumps;
// - a seccomp filter lets through only what the engine needs: memory (anonymous mappings, brk), reads and
//   writes on its pipe (and writes to the standard error, for fatal diagnostics), the clocks, signals to
//   itself and exit. Any other system call (opening a file, a socket, starting a process ...) ends the
//   process at once with an exit code saying what it tried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zpx_script
{
struct SANDBOX_LIMITS
{
    /// Processor time the script may use, in seconds (0: no limit).
    uint32_t Cpu_Seconds = 180;
    /// Address space the child may add to what it holds when it enters the sandbox.
    size_t Address_Space_Growth = size_t(1) << 30;
};

/// In the child process, before the script runs: sets the limits and installs the filter. False with *why
/// filled when either could not be set up; the script must not run then.
bool Enter_Script_Sandbox(int pipe_fd, const SANDBOX_LIMITS& limits, std::string* why);

/// Ends the sandboxed process with the code, through the system call itself: the C library's and the
/// sanitizers' exit work (a leak check, for one) makes calls the filter refuses.
[[noreturn]] void Leave_Script_Sandbox(int code);

/// What the way the child ended (a waitpid status) says about the sandbox: a line for the log ("the script
/// tried to open a file ..."), or empty when the end was not the sandbox's doing.
std::string Describe_Sandbox_End(int status, const SANDBOX_LIMITS& limits);
} // namespace zpx_script
