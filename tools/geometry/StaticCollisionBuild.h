// The static collision of one build as plain functions: collected triangles welded into vertices (within
// twice the weld threshold, through WELD_GRID) and planes (normals within the same distance whose plane
// passes within the threshold of all three corners), per-face boxes, and a face octree grown one split at a
// time (the fullest leaf of more than 16 faces first) within a memory budget.
#pragma once

#include "geometry/StaticTree.h"
#include "zpx/collision.h"

#include <vector>

namespace zpx_static
{
/// A collected collision triangle: its plane {normal, d} and its corners (w = 1).
struct COLLECTED_FACE
{
    ZPX_PLANE Plane;
    ZPX_VECTOR Corner[3];
};

/// The plane of three corners: the unit normal of (p1 - p0) x (p2 - p0) (zero for a degenerate triangle) and
/// d with n . p0 + d = 0.
COLLECTED_FACE Make_Face(const ZPX_VECTOR& p0, const ZPX_VECTOR& p1, const ZPX_VECTOR& p2);

struct COLLISION_SETTINGS
{
    float Weld_Threshold = 0.01f;
    bool Use_Memory_Limit = false;
    bool Force_Memory_Limit = false;
    int32_t Collision_Size = 500; // KB; raised to the estimate when below it (with the memory limit)
};

/// The members of a static collision, ready for ZPX_STATIC_COLLISION::Set_Static.
struct COLLISION_TABLES
{
    std::vector<ZPX_VECTOR> Vertices;
    std::vector<ZPX_PLANE> Planes;
    std::vector<ZPX_STATIC_COLLISION_FACE> Faces;
    std::vector<ZPX_STATIC_OCTREE_NODE> Nodes;
    std::vector<uint32_t> Node_Faces;
    ZPX_VECTOR Box[2];
    int32_t Estimate_Kb = 0; // the least budget the build needs
    int64_t Size = 0;        // the size estimate S reached, in bytes
};

/// Welds the faces and grows their octree. settings.Collision_Size may be raised (see above).
void Build_Collision_Tables(const std::vector<COLLECTED_FACE>& faces, COLLISION_SETTINGS& settings,
                            COLLISION_TABLES& out, CONTEXT& context);
} // namespace zpx_static
