// Placeholders: classes of the tool library that are registered but not built yet. Every place of the
// registration order holds a built class now; one example record outside the order stays for the tests of
// what a class not built yet does.
//
// Their records are real (identifier, parent, class name, label, field table with defaults), so the core
// knows every class of the library, objects of them can be made, configured through their fields, stored,
// loaded and cloned, and a job can hold them. Their work is not there: a pending processor's Process and
// Process_Node stop with ZPX_TOOLS_NOT_BUILT and a line in the log.
//
// The fields of a pending object live in a row of slots wide enough for any of their types (bool, int,
// float, string); each record's field table points into the slots.
//
// Once a processor folder builds one of these classes, its line in the class table takes the place and the
// placeholder's line (and its field table) is deleted: the class's own record is the only one.
#pragma once

#include "zpx/records.h"

namespace zpx_tools
{
/// The record of the pending class with that identifier, null when the class is not a pending one.
ZPX_CLASS_INFO* Pending_Class_Record(ZPX_ID id);
/// The record of the pending class at that place of the registration order, null when none is there.
ZPX_CLASS_INFO* Pending_Class_At(int order);
} // namespace zpx_tools
