// The sub-objects a character builds at its first load: the vision cone, the life bar, the weapon trails
// and the fight brain, each in its own header; this one gathers them.
#pragma once

#include "characters/KPersoBrains.h"
#include "characters/KPersoIA.h"
#include "characters/KPersoLifeBar.h"
#include "characters/KPersoTrails.h"
#include "characters/KPersoVisionField.h"

#include <cstdint>

/// The vertex colour of a sub-object's mesh: blue, green, red bytes of each component x 255 (clamped to 0..1);
/// the fourth byte stays 0.
uint32_t KVertexColor(float red, float green, float blue);

/// The vision angle left at squared distance d2 within a range: (1 - d2 / range²) x angle, narrowing to
/// nothing at the range. A range of zero or less sees nothing (0): a character file may give 0.
float KVisionAngleAt(float d2, float range, float angle);
