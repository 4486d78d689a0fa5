// MERGE_MATERIALS ('MTLM', "Merge Materials"), the least the geometry processors need of it: after Process every
// face and primitive whose material equals another's refers to one shared material object, so that later steps
// may compare materials by identity.
//
// Equality: same flag word and mode word, neither material animated (no plugs), the same diffuse colour when the
// material has no texture layers, the same opacity when it blends per face. References are visited from the
// scene down (a mesh's geometry: editable faces, primitive material commands, the parts of a multi geometry;
// then the children, then a sector's members) and each one is pointed at the first equal material met. With
// "create_null" (default 1) faces without material get one shared material named "NULL material", which joins
// the scene's material list. The fields "rebuild_list" and "merge_unnamed" are kept and stored; this merger
// neither renames materials nor edits the scene's material list otherwise.
#pragma once

#include "frame/SceneProcessor.h"

#include <vector>

class ZPX_GEOMETRY;
class ZPX_MATERIAL;

class MERGE_MATERIALS : public SCENE_PROCESSOR
{
public:
    MERGE_MATERIALS();
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
    /// Merges the scene's materials; the scene, or null for a null scene.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;

    static ZPX_LABEL_CLASS_INFO Class_Info;
    static ZPX_FIELD_INFO Fields[3];

    int32_t m_Create_Null = 1;
    int32_t m_Rebuild_List = 0;
    int32_t m_Merge_Unnamed = 0;

protected:
    void Visit_Node(ZPX_NODE* node);
    void Visit_Geometry(ZPX_GEOMETRY* geometry, int depth);
    /// The material this reference must name: the first equal one met, or the NULL material for an empty one.
    ZPX_MATERIAL* Kept(ZPX_MATERIAL* material);

    std::vector<ZPX_MATERIAL*> m_Kept; // first of each kind, not held (the references hold them)
    ZPX_MATERIAL* m_Null = nullptr;    // held during a run
};
