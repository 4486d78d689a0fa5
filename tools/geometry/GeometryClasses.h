// The classes tools/geometry builds and the library registers: object weld, two sided, scene complexify,
// global snap and smooth, the strip builder, the skin builder, the keyframe optimizer, reset xform, the
// helper mesh, the bounding sphere builder and the scene helper. tools/library places
// their records in its class table.
#pragma once

#include "geometry/BoundingSphereBuilder.h"
#include "geometry/CollisionBuilder.h"
#include "geometry/GlobalSnapSmooth.h"
#include "geometry/HelperMesh.h"
#include "geometry/KeyframeOptimizer.h"
#include "geometry/ObjectWeldProcessor.h"
#include "geometry/ProgressiveBuilder.h"
#include "geometry/ResetXform.h"
#include "geometry/SceneComplexify.h"
#include "geometry/SectorBuilder.h"
#include "geometry/SkinBuilder.h"
#include "geometry/StaticBuilder.h"
#include "geometry/StripBuilder.h"
#include "geometry/TwoSidedProcessor.h"
