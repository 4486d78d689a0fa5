// zpx_sound: The sound plug-in (mixer, listener, voices). Its classes come with the sound work; for now the library
// only binds to the kernel.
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
    return &g_Library;
}
