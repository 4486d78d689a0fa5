// GEMeshPieceList: the level-of-detail mesh pieces ('MESP') of the actors, collected at each actor's start of
// play (not held), and their per-frame detail value: the piece's 'Avsq' times tan(fov / 2) times its
// distance to the camera, written into its 'Auve' field; a piece that looks very small is taken as if it were
// at the distance where it would cover 5 % of the view, and long frames multiply the value by 6.
#pragma once

#include "World/GEPtrArray.h"

class GEScene;
class ZPX_NODE;

/// The boolean field set on every collected piece (the bytes 0x01, 'u', 'q', 'c').
constexpr unsigned GE_MESH_PIECE_COLLECTED_FIELD = 0x63717501u;

class GEMeshPieceList
{
public:
    /// Appends every 'MESP' node of the tree (the node, then its children from the last to the first) that the
    /// list does not hold yet, and sets its collected field (also when the list cannot grow or holds it).
    void Collect(ZPX_NODE* node);
    /// Writes 'Auve' of every piece from the scene's camera and the frame time in seconds. Nothing without an
    /// engine camera; a piece at the camera's place, with a radius of 0 or a field of view of 0 keeps its
    /// distance unscaled instead of dividing by 0.
    void UpdateLevelOfDetail(GEScene* scene, float frameTime);
    int GetCount() const { return m_Pieces.count; }
    ZPX_NODE* Get(int index) const;
    /// Forgets the pieces.
    void Clear() { m_Pieces.Clear(); }

private:
    GEPtrArray m_Pieces;
};

/// The application's mesh-piece list.
extern GEMeshPieceList gMeshPieceList;
/// The engine's quick square root: half the float's bit pattern plus 0x1fc00000.
float GEFastSqrt(float value);
