#include "frame/ToolContext.h"

#include "platform/debugout.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zpx_tools
{
namespace
{
ZPX_KERNEL* g_Kernel = nullptr;
std::mutex g_Stderr_Lock;
} // namespace

ZPX_KERNEL* Get_Kernel()
{
    return g_Kernel;
}

void Attach_Kernel(ZPX_KERNEL* kernel)
{
    g_Kernel = kernel;
}

void Set_Debug_Output_Sink(DEBUG_OUTPUT_SINK sink, void* context)
{
    // The sink lives in the platform library, which every copy of this code shares: the library loaded by the
    // core and the frame code a test or a host links in write to the same sink.
    platform::SetDebugOutputSink(sink, context);
}

void Debug_Output(const char* text, size_t length)
{
    if (text == nullptr || length == 0)
        return;
    platform::DebugOutput(text, length);
    static const bool to_stderr = std::getenv("ZPX_LOG") != nullptr;
    if (to_stderr)
    {
        std::lock_guard<std::mutex> lock(g_Stderr_Lock);
        std::fwrite(text, 1, length, stderr);
        std::fflush(stderr);
    }
}

void Tool_Log(const char* format, ...)
{
    static constexpr char kPrefix[] = "zpx_tools: ";
    char line[1024];
    size_t prefix = sizeof kPrefix - 1;
    std::memcpy(line, kPrefix, prefix);
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    size_t size = prefix + std::min(size_t(length), sizeof line - prefix - 2);
    line[size++] = '\n';
    line[size] = '\0';
    Debug_Output(line, size);
}
} // namespace zpx_tools
