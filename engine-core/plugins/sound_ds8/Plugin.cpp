// zpx_sound_ds8: the sound output drivers. Registers "sdl" ('SDSL') and "record" ('SDRC'), which the sound
// device's Open chooses between.
#include "Drivers.h"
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
    if ((*kernel)->Register_Class(zpx_sound_ds8::Record_Driver_Info()) != ZPX_OK ||
        (*kernel)->Register_Class(zpx_sound_ds8::Sdl_Driver_Info()) != ZPX_OK)
        return nullptr;
    return &g_Library;
}
