// The classes tools/lighting builds and the library registers: the static lighting and its light
// pre-processing.
#pragma once

#include "lighting/LightStatic.h"
#include "lighting/StaticBuilderLightPreprocessing.h"
