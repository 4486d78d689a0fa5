// The library's class table: every record it registers, each with its place in the registration order.
#pragma once

#include "zpx/records.h"

namespace zpx_tools
{
struct CLASS_TABLE_ENTRY
{
    int Order;              ///< place in the registration order (parents before children), 0..43
    ZPX_ID Id;              ///< the class identifier
    ZPX_CLASS_INFO* Record; ///< the record of the class; null only when the table has a fault
};

/// Number of classes the library registers.
constexpr int kClass_Count = 44;

/// The entry at place order of the registration order: the class there (null out of range; an entry with
/// a null record when the table has a fault, see Class_Table_Complete).
const CLASS_TABLE_ENTRY* Class_Table_Entry(int order);

/// False when a place has no record, or a class's line does not match its record (each fault logged
/// once).
bool Class_Table_Complete();
} // namespace zpx_tools
