// The classes tools/texture builds and the library registers: the image converter, texture import and
// export, the progressive image tool, merge materials, merge textures, the material cleaner and the
// PlayStation 2 mipmap tuning. tools/library places their records in its class table.
#pragma once

#include "texture/ImageConverter.h"
#include "texture/MaterialCleaner.h"
#include "texture/MergeMaterials.h"
#include "texture/MergeTextures.h"
#include "texture/ProgressiveImageTool.h"
#include "texture/Ps2MipmapTune.h"
#include "texture/TextureFiles.h"
