// DDX_Heap_String: data exchange between an edit control and a heap-string field (type 0x40) of a core
// object. Heap strings are malloc'd copies, the allocator the core uses for string fields too.
#pragma once

#include "platform/dialog.h"

/// Loading: the control shows the field's text (empty for null). Saving: the field's old string is freed
/// and the field gets a copy of the control's text, or null when the text is empty. False when the
/// exchange failed (the field is then unchanged).
bool DDX_Heap_String(platform::DataExchange& exchange, int control, char** field);
