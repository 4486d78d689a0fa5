// Registration of the core's own classes.
//
// Each class of the core adds its static record with ZPX_REGISTER_CORE_CLASS in its .cpp. When the kernel
// is made it registers every such record, parents before children, under the core's own library.
#pragma once

#include "zpx/kernel.h"
#include "zpx/records.h"

#include <vector>

namespace zpx_core
{
/// Adds a record to the core's class list (called from static initialisers).
void Add_Core_Class(ZPX_CLASS_INFO* info);

struct Core_Class_Registrar
{
    explicit Core_Class_Registrar(ZPX_CLASS_INFO* info) { Add_Core_Class(info); }
};

/// Every record added so far, in the order added.
const std::vector<ZPX_CLASS_INFO*>& Core_Classes();

/// The core's one kernel (made on first use; made again after the last reference on it went).
ZPX_KERNEL* Get_Kernel();
/// Called by the kernel's destructor.
void Forget_Kernel(ZPX_KERNEL* kernel);

/// The objects with fields (ZPXC_DYNAMIC) and the images (ZPX_IMAGE) alive now.
int Live_Dynamic_Count();
int Live_Image_Count();
} // namespace zpx_core

#define ZPX_CORE_CONCAT2(a, b) a##b
#define ZPX_CORE_CONCAT(a, b) ZPX_CORE_CONCAT2(a, b)
#define ZPX_REGISTER_CORE_CLASS(info)                                                                                  \
    static zpx_core::Core_Class_Registrar ZPX_CORE_CONCAT(zpx_core_class_, __COUNTER__)(&(info))
