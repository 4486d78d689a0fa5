// The scene-graph types the frame walks: ZPX_NODE (children), ZPX_SECTOR (sector members) and ZPX_SCENE,
// from the core's interface.
#pragma once

#include "zpx/node.h"
#include "zpx/scene.h"
