// The classes tools/geometry builds and the library registers. tools/library places their records in its
// class table; nothing here knows that table.
#pragma once

#include "geometry/MergeMaterials.h"
#include "geometry/StripBuilder.h"
