// The ground every class of the tool library stands on: the kernel it was handed at entry, and its
// diagnostics output.
//
// The library's entry (tools/library) binds the kernel here; every processor folder reaches the core
// through Get_Kernel and writes its diagnostics through Tool_Log. Nothing here knows which classes exist.
#pragma once

#include "zpx/kernel.h"

#include <cstddef>

namespace zpx_tools
{
/// The kernel handed over at entry; null before the library was entered or attached.
ZPX_KERNEL* Get_Kernel();

/// Binds this copy of the library's code to a kernel without registering anything: the entry does it
/// first, and hosts and tests that link the library's code themselves do it to work with objects of the
/// loaded library.
void Attach_Kernel(ZPX_KERNEL* kernel);

/// The process's debugger output: text of logs that have no window, and the library's diagnostics.
/// Written to stderr when the environment variable ZPX_LOG is set, and to the sink when one is installed.
void Debug_Output(const char* text, size_t length);
/// One diagnostics line (a line end is added).
void Tool_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
using DEBUG_OUTPUT_SINK = void (*)(const char* text, size_t length, void* context);
/// Installs (or with null removes) the one sink of the process: it takes the debugger output of every copy of
/// this code, so a test sees the lines of a processor it made itself and of one the kernel made (whose code is
/// the loaded library's) alike.
void Set_Debug_Output_Sink(DEBUG_OUTPUT_SINK sink, void* context);
} // namespace zpx_tools
