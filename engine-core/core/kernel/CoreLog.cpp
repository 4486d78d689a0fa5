/*
 * Formats one line of at most 1023 characters, cutting longer ones, and passes it to the installed
 * sink and, if enabled, to stderr.
 */
#include "kernel/CoreLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zpx_core
{
namespace
{
std::mutex g_Log_Mutex;
Core_Log_Sink g_Sink = nullptr;
void* g_Sink_Context = nullptr;
} // namespace

void Core_Set_Log_Sink(Core_Log_Sink sink, void* context)
{
    std::lock_guard<std::mutex> lock(g_Log_Mutex);
    g_Sink = sink;
    g_Sink_Context = context;
}

void Core_Log(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);

    std::lock_guard<std::mutex> lock(g_Log_Mutex);
    // The sink runs with the lock held, so it must not call Core_Log or Core_Set_Log_Sink itself.
    if (g_Sink != nullptr)
        g_Sink(line, g_Sink_Context);
    static const bool to_stderr = std::getenv("ZPX_LOG") != nullptr;
    if (to_stderr)
        std::fprintf(stderr, "zpx_core: %s\n", line);
}
} // namespace zpx_core
