// zpx_sound: the sound plug-in. Registers the sound device 'SND_' with the kernel that loads it.
#include "SoundDevice.h"
#include "zpx/kernel.h"

namespace
{
// The kernel's loader writes this library's name and module handle into its record.
ZPX_LIBRARY_INFO g_Library = {};
} // namespace

extern "C" ZPX_EXPORT ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel)
{
    if (kernel == nullptr || *kernel == nullptr)
        return nullptr;
    zpx_sound::Sound_Device::Set_Kernel(*kernel);
    if ((*kernel)->Register_Class(&zpx_sound::Sound_Device::Class_Info) != ZPX_OK)
        return nullptr;
    return &g_Library;
}
