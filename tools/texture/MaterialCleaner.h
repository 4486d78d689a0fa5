// MATERIAL_CLEANER ('MTCL', "Material Cleaner"): repairs the per-face materials of editable meshes.
//
// For every face of every mesh with editable geometry: a texture unit found in the material slot is taken
// out; a material blending per face (0x10) that is also alpha blended (0x08) loses 0x10, otherwise the
// face's stage-0 blend values outside 0 to 13 become 5 and 6 (source alpha, inverse source alpha); a
// material declaring another number of texture stages than the face's leading texture units is replaced,
// for that face, by a copy declaring that number; the geometry gets as many texture-coordinate channels as
// its faces' stages need (the new stages' indices point at entry 0). No fields, no progress.
#pragma once

#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

class ZPX_COMPLEX_GEOM;
struct ZPX_FACE;

class MATERIAL_CLEANER : public SCENE_PROCESSOR
{
public:
    MATERIAL_CLEANER();

    ZPX_SCENE* Process(ZPX_SCENE* scene) override;

    /// Cleans one face of the geometry.
    void Clean_Face(ZPX_COMPLEX_GEOM* geometry, ZPX_FACE& face);

    ZPX_LABEL_CLASS_RECORD;

protected:
    void Clean_Node(ZPX_NODE* node);
};
