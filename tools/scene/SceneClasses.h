// The classes tools/scene builds and the library registers: the processors that work on a scene as a whole
// (include a scene file, run a scene script, import a panorama) and the progressive file output.
// tools/library places their records in its class table; nothing here knows that table.
#pragma once

#include "scene/ImportVr.h"
#include "scene/IncludeScene.h"
#include "scene/ProgressiveOutput.h"
#include "scene/RunScript.h"
