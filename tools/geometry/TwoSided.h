// Doubling of two-sided faces: every face whose material carries the two-sided flag gets a reversed twin
// over duplicated vertices whose normals point the other way.
#pragma once

#include "geometry/GeometryResult.h"
#include "zpx/geometry.h"

#include <cstdint>

class ZPX_COMPLEX_GEOM;
class ZPX_GEOMETRY;

namespace zpx_geometry
{

/// The two-sided flag of a material's flags.
constexpr uint32_t MATERIAL_TWO_SIDED = 0x20;

/// Whether the face is two-sided: it has a material and the material's flags hold MATERIAL_TWO_SIDED.
bool Is_Two_Sided(const ZPX_FACE& face);

/// Reverses a face in place: corners (c0, c1, c2) become (c2, c1, c0), each stage's texture-coordinate
/// triple is reversed, the edge bytes of edges 0 and 1 are swapped, the group becomes 1 when it was 0, else
/// 0. References are not touched.
void Reverse_Face(ZPX_FACE& face);

/// Doubles the two-sided faces of a geometry. The marked vertices (corners of two-sided faces) are
/// duplicated after the existing ones in increasing vertex order with negated normals (w = 1); each
/// two-sided face among the existing ones gets a reversed twin, appended in face order, over the
/// duplicates. GEOMETRY_OK (also when nothing is two-sided), GEOMETRY_BAD_INDEX, GEOMETRY_NO_MEMORY or
/// GEOMETRY_TOO_MANY_VERTICES; nothing changes unless GEOMETRY_OK. added_vertices (optional) receives the
/// number of vertices added.
int Double_Faces(ZPX_COMPLEX_GEOM* geometry, int* added_vertices = nullptr);

/// The same for a morphed geometry whose first T vertices follow the morph targets (T = the vertex count of
/// target 0; every target has T vertices): duplicates of morphed vertices are inserted after vertex T - 1
/// (the unmorphed tail moves up), every target gains the same duplicates, and duplicates of tail vertices go
/// to the end. Without targets it is Double_Faces. GEOMETRY_BAD_INDEX also when the targets do not all
/// have T vertices or T exceeds the geometry's vertex count.
int Double_Faces_Morph(ZPX_COMPLEX_GEOM* geometry, ZPX_GEOMETRY* const* targets, int target_count);

} // namespace zpx_geometry
