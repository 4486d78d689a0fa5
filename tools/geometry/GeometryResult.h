// Result codes of the geometry algorithms (0 on success; 5 and 10 as in the engine core).
#pragma once

namespace zpx_geometry
{

enum GEOMETRY_RESULT : int
{
    GEOMETRY_OK = 0,
    GEOMETRY_EMPTY = 1,              // no vertex or no positions, or no face or vertex left
    GEOMETRY_BAD_INDEX = 5,          // a face names a vertex or coordinate outside the arrays: nothing changed
    GEOMETRY_NO_MEMORY = 10,         // nothing changed
    GEOMETRY_TOO_MANY_VERTICES = 12, // the result would need vertex numbers beyond 16 bits: nothing changed
};

/// Short text of a result for log lines.
inline const char* Geometry_Result_Text(int result)
{
    switch (result)
    {
    case GEOMETRY_OK:
        return "done";
    case GEOMETRY_EMPTY:
        return "no face or no vertex";
    case GEOMETRY_BAD_INDEX:
        return "faces name vertices or coordinates outside the arrays";
    case GEOMETRY_NO_MEMORY:
        return "out of memory";
    case GEOMETRY_TOO_MANY_VERTICES:
        return "more than 65536 vertices would be needed";
    default:
        return "failed";
    }
}

} // namespace zpx_geometry
