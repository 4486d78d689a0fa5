// The partition tree of a sector volume: a BSP of the volume's triangles in world space, each node split by
// the plane of the polygon that leaves its list best balanced (the fewest difference between polygons wholly
// in front and wholly behind). Leaves are front leaves (outside a closed volume whose faces turn their front
// outwards) or back leaves (inside).
#pragma once

#include "geometry/GeometryResult.h"
#include "zpx/geometry.h"
#include "zpx/math.h"

#include <cstdint>
#include <vector>

namespace zpx_geometry
{

/// Every side test of the tree lies within this distance of a plane: such points are on the plane.
constexpr float BSP_EPSILON = 0.01f;

/// A working polygon: its plane, its points (w = 1), whether it served as a splitter, the next in its list.
struct BSP_POLYGON
{
    ZPX_PLANE Plane;
    std::vector<ZPX_VECTOR> Points;
    uint32_t Used = 0;
    BSP_POLYGON* Next = nullptr;
};

/// Side answers of Bsp_Side.
enum BSP_SIDE : int
{
    BSP_IN_FRONT = 0,
    BSP_BEHIND = 1,
    BSP_NEITHER = 2, // spans the plane, lies in it, or has no point
};

/// Side of a polygon against a plane: a front point (distance above BSP_EPSILON) after a back point (below
/// -BSP_EPSILON), or the reverse, answers BSP_NEITHER at once; otherwise any front point answers
/// BSP_IN_FRONT, else any back point BSP_BEHIND, else BSP_NEITHER.
int Bsp_Side(const BSP_POLYGON& polygon, const ZPX_PLANE& plane);

/// Splits a polygon by a plane into a front and a back piece (either may come back null; a polygon lying in
/// the plane is the back piece). The polygon is reused as the piece when it lies wholly on one side, else
/// deleted. Crossing points lie on their edge (the edge parameter is kept within 0 and 1).
void Bsp_Split(BSP_POLYGON* polygon, const ZPX_PLANE& plane, BSP_POLYGON*& front, BSP_POLYGON*& back);

/// Builds the tree of a volume given by vertex_count object-space positions, face_count faces (corners only
/// are read) and the world matrix. Every vertex is moved into world space once. out receives the root (made
/// with new; delete frees the tree) or null. GEOMETRY_OK, GEOMETRY_BAD_INDEX when a face names a vertex
/// outside the positions, GEOMETRY_NO_MEMORY. The working arrays are kept on the calling thread for its next
/// build (up to 64 MB; more, or a failed build, gives them back).
int Build_Sector_Bsp(const ZPX_VECTOR* positions, int vertex_count, const ZPX_FACE* faces, int face_count,
                     const ZPX_MATRIX& world, ZPX_BSP_NODE*& out);

/// The same from world-space triangles (three corner indices each into world-space positions), for callers
/// that hold plain arrays.
int Build_Bsp_From_Triangles(const std::vector<ZPX_VECTOR>& world_positions, const std::vector<uint32_t>& corners,
                             ZPX_BSP_NODE*& out);

/// What a build did, for measuring it: added to by the build (start from a zeroed record).
struct BSP_BUILD_STATS
{
    int64_t Split_Nodes = 0;     // nodes that got a splitter
    int64_t Listed_Polygons = 0; // the lists of those nodes, summed (used polygons too): the partition's work
    int64_t Planes_Counted = 0;  // planes whose sides were counted by the splitter choice
    int64_t Side_Tests = 0;      // polygon side tests of those counts (polygons settled by a box not included)
    double Choice_Seconds = 0;   // time spent choosing splitters
    double Total_Seconds = 0;    // time of the whole build
};

/// The same, adding to stats (when not null) what the build did.
int Build_Bsp_From_Triangles(const std::vector<ZPX_VECTOR>& world_positions, const std::vector<uint32_t>& corners,
                             ZPX_BSP_NODE*& out, BSP_BUILD_STATS* stats);

} // namespace zpx_geometry
