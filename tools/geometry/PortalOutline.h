// The outline of a portal mesh: the silhouette of its vertices seen from an eye point far out along the
// mesh's mean normal, found by gift wrapping, in world space; and the two planes that bound the mesh's
// thickness along that normal, one per direction through the opening.
#pragma once

#include "geometry/GeometryResult.h"
#include "zpx/geometry.h"
#include "zpx/math.h"

#include <vector>

namespace zpx_geometry
{

/// Largest number of outline points.
constexpr int PORTAL_MAX_POINTS = 30;
/// A vertex up to this far in front of a candidate edge's plane still lets the plane support the edge.
constexpr float PORTAL_SUPPORT_TOLERANCE = 0.01f;

/// Extra results of Compute_Portal_Outline.
enum PORTAL_RESULT : int
{
    PORTAL_NO_EDGE = 20,         // no supporting edge of non-zero length (every vertex in one place)
    PORTAL_OPEN = 21,            // the walk found no next vertex
    PORTAL_TOO_MANY_POINTS = 22, // the silhouette needs more than PORTAL_MAX_POINTS points
};

struct PORTAL_OUTLINE
{
    std::vector<ZPX_VECTOR> Points; // world space, in walk order (the first portal's order)
    std::vector<int> Vertices;      // the vertex number of each point
    ZPX_PLANE First_Plane;          // normal along the mean normal, through the farthest vertex
    ZPX_PLANE Second_Plane;         // the opposite normal, through the nearest vertex
};

/// Computes the outline of a mesh: vertex_count object-space positions, face_count faces, the geometry's
/// bounding sphere (object space) and the mesh's world matrix. Every face gets its three edge bytes set to 1.
/// GEOMETRY_OK; GEOMETRY_EMPTY without faces or vertices; GEOMETRY_BAD_INDEX when a face names a vertex
/// outside the positions; or a PORTAL_RESULT.
int Compute_Portal_Outline(const ZPX_VECTOR* positions, int vertex_count, ZPX_FACE* faces, int face_count,
                           const ZPX_SPHERE& sphere, const ZPX_MATRIX& world, PORTAL_OUTLINE& out);

} // namespace zpx_geometry
