// Vertex and texture-coordinate welding of one editable geometry.
//
// The matching rule: element i joins the first unique element kept so far (in the order they were kept) that
// lies within every threshold (inclusive), otherwise it starts a new unique element. The unique elements
// that can match lie within the position (or mapping) threshold, so they are looked up in a spatial hash of
// cells at least that wide instead of being compared one by one: the result is the one of the element-by-
// element comparison, in near-linear time.
#pragma once

#include "geometry/GeometryResult.h"
#include "zpx/geometry.h"

#include <cstdint>
#include <vector>

class ZPX_COMPLEX_GEOM;

namespace zpx_geometry
{

/// Thresholds of the vertex weld, already derived from the processor's fields.
struct WELD_LIMITS
{
    float Position_Squared = 0.0001f; // largest squared distance between merged positions
    float Normal_Cosine = 1.0f;       // smallest dot product between merged normals
    float Color_Squared = 16.0f;      // largest squared byte distance of each colour of a pair
    float Mapping_Squared = 0.0001f;  // largest squared difference per texture coordinate
};

/// Limits derived from the fields: squared distances and the cosine of the angle in degrees (pi and 1/180 as
/// single-precision constants).
WELD_LIMITS Derive_Weld_Limits(float vertex, float normal_degrees, float color, float mapping);

/// Groups vertices by the matching rule. normals and colors may be null (not compared). remap receives, per
/// vertex, the number of its unique vertex; first receives, per unique vertex, the vertex that started it.
/// Returns the unique count.
int32_t Find_Unique_Vertices(const ZPX_VECTOR* positions, const ZPX_VECTOR* normals, const ZPX_VERTEX_COLOR* colors,
                             int32_t count, const WELD_LIMITS& limits, std::vector<int32_t>& remap,
                             std::vector<int32_t>& first);

/// The same for texture coordinates: (u, v) joins the first kept pair with each squared difference at most
/// mapping_squared.
int32_t Find_Unique_Uvs(const ZPX_UV* uvs, int32_t count, float mapping_squared, std::vector<int32_t>& remap,
                        std::vector<int32_t>& first);

/// The element-by-element comparison of the matching rule (quadratic): the reference that the hashed search
/// is checked against.
int32_t Find_Unique_Vertices_Quadratic(const ZPX_VECTOR* positions, const ZPX_VECTOR* normals,
                                       const ZPX_VERTEX_COLOR* colors, int32_t count, const WELD_LIMITS& limits,
                                       std::vector<int32_t>& remap, std::vector<int32_t>& first);

/// Merges the vertices of the geometry: faces whose corners fall on fewer than three unique vertices are
/// removed, unused unique vertices dropped, the arrays rebuilt and the corners renumbered. A GEOMETRY_RESULT:
/// GEOMETRY_EMPTY when there is no vertex or no positions (nothing changed) or no face or vertex is left.
int Weld_Vertices(ZPX_COMPLEX_GEOM* geometry, const WELD_LIMITS& limits);

/// Merges the texture coordinates of channel 0 and renumbers the faces' stage-0 indices; no face is removed.
/// GEOMETRY_OK without change when channel 0 is empty or the geometry names no texture channel.
int Weld_Mapping(ZPX_COMPLEX_GEOM* geometry, const WELD_LIMITS& limits);

} // namespace zpx_geometry
