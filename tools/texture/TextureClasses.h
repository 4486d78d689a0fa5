// The classes tools/texture builds, for the library's class table.
#pragma once

#include "texture/ImageConverter.h"
#include "texture/ProgressiveImageTool.h"
#include "texture/TextureFiles.h"
