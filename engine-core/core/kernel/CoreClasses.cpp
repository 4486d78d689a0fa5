#include "kernel/CoreClasses.h"

#include "kernel/Kernel.h"

#include <vector>

namespace zpx_core
{
namespace
{
std::vector<ZPX_CLASS_INFO*>& Core_Class_List()
{
    // Function-local so that it exists before any static registrar of any file runs.
    static std::vector<ZPX_CLASS_INFO*> list;
    return list;
}

Kernel* g_Kernel = nullptr;
} // namespace

void Add_Core_Class(ZPX_CLASS_INFO* info)
{
    Core_Class_List().push_back(info);
}

const std::vector<ZPX_CLASS_INFO*>& Core_Classes()
{
    return Core_Class_List();
}

ZPX_KERNEL* Get_Kernel()
{
    if (g_Kernel == nullptr)
        g_Kernel = new Kernel();
    return g_Kernel;
}

void Forget_Kernel(ZPX_KERNEL* kernel)
{
    if (g_Kernel == kernel)
        g_Kernel = nullptr;
}
} // namespace zpx_core
