// The classes tools/texture builds and the library registers: merge materials, merge textures, the material
// cleaner and the PlayStation 2 mipmap tuning. tools/library places their records in its class table.
#pragma once

#include "texture/MaterialCleaner.h"
#include "texture/MergeMaterials.h"
#include "texture/MergeTextures.h"
#include "texture/Ps2MipmapTune.h"
