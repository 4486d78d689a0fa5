// The process's debugger output: one sink for every module of the process. The executable, the engine core
// and the tool library each carry their own copy of the code that writes diagnostics, but all of them hand
// their text to this one shared library, so a sink installed by any of them (a test, a host) sees the text
// of all of them.
#pragma once

#include <cstddef>

namespace platform
{
using DebugOutputSink = void (*)(const char* text, size_t length, void* context);

/// Installs the sink (null removes it) with its context; the previous one is replaced. The sink is called
/// under a lock, one text at a time, on the thread that wrote it; it must not write debugger output itself.
void SetDebugOutputSink(DebugOutputSink sink, void* context);
/// Hands the text to the sink, when one is installed. Empty or null texts are dropped.
void DebugOutput(const char* text, size_t length);
} // namespace platform
