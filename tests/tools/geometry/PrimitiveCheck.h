// Checks of what the strip builder wrote: primitives expanded back into triangles and compared with the editable
// geometry they came from, and the PlayStation 2 limits of their commands.
#pragma once

#include "zpx/geometry.h"

#include <string>

namespace strip_test
{
struct PS2_LIMITS
{
    int Max_Entries = 0; // 0: not checked
    float Max_Uv = 2048.0f;
    bool Same_Materials = true; // each triangle drawn with its face's material object
};

/// Expands every draw command of the result (a 'PRIM' or the 'PRIM' parts of a 'MTGM') and compares the triangles
/// with the faces of source: every face that is neither degenerate nor a duplicate (the later of two kept) drawn
/// once with its winding (a pair of faces forming a quad may be drawn along the other diagonal), vertices copied,
/// coordinates the face's own up to whole numbers, each triangle drawn with its face's material. With limits, no
/// command holds more than Max_Entries entries and every batch of more than 4 entries has coordinates whose extent
/// fits the window of its texture and whose centre lies within half a unit of 0. Empty when all holds.
std::string Check_Result(ZPX_COMPLEX_GEOM* source, ZPX_GEOMETRY* result, const PS2_LIMITS& limits = {});
} // namespace strip_test
