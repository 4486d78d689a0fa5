// The sandbox of the script engine's child process. The child runs nothing but the engine, talking to the
// host through one pipe. Neither engine gives a script a way to name a file, a socket or a process (a script
// sees the scene's fields only), so the sandbox refuses nothing a script can ask for: it stops what a fault
// of the engine itself would do (a crafted script corrupting the interpreter's memory, then reaching the
// system), and a runaway allocation that would take the machine's memory before anyone can press Cancel.
// At the system level:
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
    /// Processor time the script may use, in seconds (0: no limit, the default: Cancel stops a script).
    uint32_t Cpu_Seconds = 0;
    /// Address space the child may add to what it holds when it enters the sandbox: a script that allocates
    /// without end is stopped here, before the machine runs out of memory and its other processes are killed.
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
