// The tool library's entry and the registration of its classes.
//
// zpx_tools is a plug-in of the engine core: the core loads it by name and calls Zpx_Init_Library with the
// address of its kernel pointer. The library keeps that kernel (frame/ToolContext.h) for everything it asks
// of the core, and registers its 44 class records, parents before children, under its own library record.
// From then on the core knows the library only through those records.
//
// tools/library is the only folder that knows every processor folder: the class table (ClassTable.cpp)
// names each record with its place in the registration order.
#pragma once

#include "zpx/kernel.h"

namespace zpx_tools
{
/// The library's own record (136 bytes, zero in the library; the core's loader fills name and module).
ZPX_LIBRARY_INFO* Get_Library_Record();

/// The body of Zpx_Init_Library: keeps the kernel, makes the library record current, registers the
/// classes, clears the current library whatever happened. The library record, or null when a
/// registration failed (or no kernel was given).
ZPX_LIBRARY_INFO* Init_Library(ZPX_KERNEL** kernel);

/// Registers the 44 records in table order, one Register_Class call each; stops at the first refusal and
/// returns its code (the records before it stay registered). 0 when all were registered.
int Register_Classes();

/// Number of records in the registration table and the record at index in registration order (null out
/// of range).
int Class_Table_Count();
ZPX_CLASS_INFO* Class_Table_At(int index);
} // namespace zpx_tools
