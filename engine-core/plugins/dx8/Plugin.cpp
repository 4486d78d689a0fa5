// zpx_dx8: the renderer device plug-in. Registers 'DX8G' (base 'GFX_') with the kernel that loads it.
#include "Dx8Device.h"
#include "zpx/kernel.h"

namespace
{
ZPX_KERNEL* g_Kernel = nullptr;
// The kernel's loader writes this library's name and module handle into its record.
ZPX_LIBRARY_INFO g_Library = {};
} // namespace

extern "C" ZPX_EXPORT ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel)
{
    if (kernel == nullptr || *kernel == nullptr)
        return nullptr;
    g_Kernel = *kernel;
    if (g_Kernel->Register_Class(zpx_dx8::Device_Class_Info()) != ZPX_OK)
        return nullptr;
    return &g_Library;
}
