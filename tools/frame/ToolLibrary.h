// The tool library's entry, its library-wide state and the registration of its classes.
//
// zpx_tools is a plug-in of the engine core: the core loads it by name and calls Zpx_Init_Library with the
// address of its kernel pointer. The library keeps that kernel for everything it asks of the core, and
// registers its 44 class records, parents before children, under its own library record. From then on
// the core knows the library only through those records.
#pragma once

#include "frame/ClassLabel.h"
#include "zpx/kernel.h"

#include <cstddef>

namespace zpx_tools
{
/// The kernel handed over at entry; null before Init_Library.
ZPX_KERNEL* Get_Kernel();
/// The library's own record (136 bytes, zero in the library; the core's loader fills name and module).
ZPX_LIBRARY_INFO* Get_Library_Record();

/// The body of Zpx_Init_Library: keeps the kernel, makes the library record current, registers the
/// classes, clears the current library whatever happened. The library record, or null when a
/// registration failed (or no kernel was given).
ZPX_LIBRARY_INFO* Init_Library(ZPX_KERNEL** kernel);

/// Binds this copy of the library's code to a kernel without registering anything: for hosts and tests
/// that link the frame's code themselves and work with objects of the loaded library.
void Attach_Kernel(ZPX_KERNEL* kernel);

/// Registers the 44 records in table order, one Register_Class call each; stops at the first refusal and
/// returns its code (the records before it stay registered). 0 when all were registered.
int Register_Classes();

/// Number of records in the registration table and the record at index (null out of range).
int Class_Table_Count();
ZPX_CLASS_INFO* Class_Table_At(int index);

/// The process's debugger output: text of logs that have no window, and the library's diagnostics.
/// Written to stderr when the environment variable ZPX_LOG is set, and to the sink when one is installed.
void Debug_Output(const char* text, size_t length);
/// One diagnostics line (a line end is added).
void Tool_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
using DEBUG_OUTPUT_SINK = void (*)(const char* text, size_t length, void* context);
void Set_Debug_Output_Sink(DEBUG_OUTPUT_SINK sink, void* context);
} // namespace zpx_tools
