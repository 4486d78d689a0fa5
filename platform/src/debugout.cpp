/*
 * Passes debug text to one replaceable sink; the mutex is held during the call, so sink and
 * context stay paired and a sink must not call back into these functions.
 */
#include "platform/debugout.h"

#include <mutex>

namespace platform
{
namespace
{
std::mutex g_debug_lock;
DebugOutputSink g_debug_sink = nullptr;
void* g_debug_context = nullptr;
} // namespace

void SetDebugOutputSink(DebugOutputSink sink, void* context)
{
    std::lock_guard<std::mutex> lock(g_debug_lock);
    g_debug_sink = sink;
    g_debug_context = context;
}

void DebugOutput(const char* text, size_t length)
{
    if (text == nullptr || length == 0)
        return;
    std::lock_guard<std::mutex> lock(g_debug_lock);
    if (g_debug_sink != nullptr)
        g_debug_sink(text, length, g_debug_context);
}
} // namespace platform
