// The classes tools/sound builds and the library registers: the sound export. tools/library places its record
// in its class table.
#pragma once

#include "sound/SoundExport.h"
