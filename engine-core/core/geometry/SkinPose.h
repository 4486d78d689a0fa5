// Skins posed by their bones for drawing: the vertices of a skinned primitive ('SKIM') or of a progressive skin
// ('PSKM') shown by a skinned mesh node ('MESK', 'PMSK'), placed in world space by the node's bone nodes as they
// stand now. The scene's draws and its shadow passes take these positions with no matrix of the node's.
#pragma once

#include "zpx/geometry.h"
#include "zpx/node.h"

#include <vector>

namespace zpx_core
{
/// A skin's vertex data with its positions and normals posed in world space.
struct Skin_Pose
{
    ZPX_VERTEX_DATA Data{}; // the geometry's vertex data, its positions and normals those below
    std::vector<ZPX_VECTOR> Positions;
    std::vector<ZPX_VECTOR> Normals;
};

/// Whether node poses geometry by its bones: a skinned mesh node showing a skinned primitive or a progressive
/// skin.
bool Poses_Skin(ZPX_NODE* node, ZPX_GEOMETRY* geometry);

/// Poses geometry by the bones of node (Poses_Skin must hold):
/// - a skinned primitive: the vertices of bone range r (Get_Bone_Range: its bone records, else its segments)
///   times the object matrix of bone node r; vertices of no range, or of a range without a bone node, times the
///   node's own object matrix (as an unposed mesh is drawn);
/// - a progressive skin: each vertex named by the weight list, the weighted mean over its entries of its
///   position times inverse(bind matrix of the entry's bone) times that bone's world matrix now (bone record b's
///   range of entries belongs to bone node b); a vertex no usable entry names stays where it is (world space).
/// Normals turn with their vertex's matrix (without its translation) and are made unit length again.
/// 5 (logged) when a range leaves the vertices or the weight list; 0 otherwise.
int Pose_Skin(ZPX_NODE* node, ZPX_GEOMETRY* geometry, Skin_Pose& pose);
} // namespace zpx_core
