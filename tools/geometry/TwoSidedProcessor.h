// TWO_SIDED ('TWSD', "Two Sided"): makes two-sidedness explicit in the geometry.
//
// Every face of an editable mesh geometry whose material carries the two-sided flag (0x20) gets a twin
// facing the other way over its own vertices (normals negated); after a walk that went through, the flag is
// taken off every material of the scene and every material of a face the walk met. A geometry shared by several meshes
// is doubled once. Morphed meshes (a ' vtx' plug holding an interpolator of morph keys) extend their morph targets in
// step. A geometry whose doubling would need vertex numbers beyond 16 bits, or whose faces name missing vertices, is
// left as it was with an error line naming the mesh. No fields.
#pragma once

#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

class ZPX_COMPLEX_GEOM;
class ZPX_MATERIAL;

class TWO_SIDED : public SCENE_PROCESSOR
{
public:
    TWO_SIDED();

    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    int Process_Node(ZPX_NODE* node) override;

    ZPX_LABEL_CLASS_RECORD;

protected:
    ZPX_ARRAY<ZPX_COMPLEX_GEOM*> m_Handled;   // not held
    ZPX_ARRAY<ZPX_MATERIAL*> m_Met_Materials; // two-sided materials of the faces met (held by those faces)
};
