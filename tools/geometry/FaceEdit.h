// Face-array edits shared by the geometry processors.
#pragma once

#include "zpx/geometry.h"

#include <cstring>
#include <vector>

namespace zpx_geometry
{

/// 0 when every corner of every face names a vertex below vertex_count; otherwise the number of the first
/// face that does not, plus one.
inline int Check_Face_Corners(ZPX_COMPLEX_GEOM* geometry, int32_t vertex_count)
{
    int face_count = geometry->Face_Count();
    const ZPX_FACE* faces = geometry->Get_Faces();
    for (int f = 0; f < face_count; ++f)
        for (uint16_t corner : faces[f].Corners)
            if (int32_t(corner) >= vertex_count)
                return f + 1;
    return 0;
}

/// Removes the faces for which remove(face) holds, in one pass: the others keep their order, what the
/// removed ones held is released. Returns the number removed.
template <class PREDICATE> int Remove_Faces_If(ZPX_COMPLEX_GEOM* geometry, PREDICATE&& remove)
{
    int face_count = geometry->Face_Count();
    ZPX_FACE* faces = geometry->Get_Faces();
    std::vector<ZPX_FACE> removed;
    int kept = 0;
    for (int f = 0; f < face_count; ++f)
    {
        if (remove(faces[f]))
            removed.push_back(faces[f]);
        else
        {
            if (kept != f)
                std::memcpy(static_cast<void*>(&faces[kept]), &faces[f], sizeof(ZPX_FACE));
            ++kept;
        }
    }
    if (removed.empty())
        return 0;
    // The removed records go after the kept ones, so that shrinking the array releases what they hold.
    std::memcpy(static_cast<void*>(&faces[kept]), removed.data(), sizeof(ZPX_FACE) * removed.size());
    geometry->Set_Face_Count(kept);
    return int(removed.size());
}

} // namespace zpx_geometry
