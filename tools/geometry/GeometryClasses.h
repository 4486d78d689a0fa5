// The classes tools/geometry builds and the library registers: object weld, two sided, scene complexify,
// global snap and smooth, and the strip builder. tools/library places
// their records in its class table.
#pragma once

#include "geometry/CollisionBuilder.h"
#include "geometry/GlobalSnapSmooth.h"
#include "geometry/ObjectWeldProcessor.h"
#include "geometry/ProgressiveBuilder.h"
#include "geometry/SceneComplexify.h"
#include "geometry/SectorBuilder.h"
#include "geometry/StaticBuilder.h"
#include "geometry/StripBuilder.h"
#include "geometry/TwoSidedProcessor.h"
