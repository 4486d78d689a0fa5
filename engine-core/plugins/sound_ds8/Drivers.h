// Class records of the sound output drivers.
#pragma once

#include "zpx/sound.h"

namespace zpx_sound_ds8
{
ZPX_CLASS_INFO* Record_Driver_Info();
ZPX_CLASS_INFO* Sdl_Driver_Info();
} // namespace zpx_sound_ds8
