// COLLISION_BUILDER ('COLB', "Collision Builder"): gives mesh nodes their own collision objects.
//
// The kind of object comes from a tag line in the node's user text ("COLLISION_STANDARD",
// "COLLISION_MORPH_SCALE", "COLLISION_MORPH", "COLLISION_SCALE", "COLLISION_NONE", "COLLISION_SKIN", matched
// in an upper-case copy of each line) or, without a tag, from the field '!cbt' "collision_type": 0 standard
// (a copy of the positions, 'CLST'), 1 morph (follows the geometry, 'CLMO'), 2 scale ('CLSC'), 3 morph and
// scale ('CLMS'), 4 none (the node's collision object is removed), 5 skin. A tag line is emptied when read;
// a text plug whose lines are then all empty is removed, so other processors' tags and other text stay.
// Standard, scale and both morph kinds are made from an editable geometry; a multi-geometry of editable
// parts gets one standard object over all its parts (kind 0 only). A skinned mesh node ('MESK') of kind 5
// gets a skin collision object ('CLSK') following its skin in the pose of its bones. A mesh whose transform
// scales without a scale kind, or that morphs without a morph kind, gets a warning in the log.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

class ZPX_COMPLEX_GEOM;
class ZPX_MULTI_GEOM;
class ZPX_COLLISION;
class ZPX_SKIN_MESH;

namespace zpx_tools_field
{
constexpr ZPX_ID Collision_Type = ZPX_MAKE_ID('!', 'c', 'b', 't'); // COLLISION_BUILDER
} // namespace zpx_tools_field

class COLLISION_BUILDER : public SCENE_PROCESSOR
{
public:
    /// Collision kinds ("collision_type" values).
    enum : int32_t
    {
        KIND_STANDARD = 0,
        KIND_MORPH = 1,
        KIND_SCALE = 2,
        KIND_MORPH_SCALE = 3,
        KIND_NONE = 4,
        KIND_SKIN = 5,
    };

    COLLISION_BUILDER();
    /// Shows the settings page with the field loaded; 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's value when save is set, then closes it; 1 when the exchange failed, else 0.
    int Close_Dialog(int save) override;
    /// The open settings page, or null.
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    /// The page (dialog 2015): group "Collision type" with the radio buttons 1080 "Standard", 1081 "Morph",
    /// 1082 "Scale", 1083 "Morph+Scale", 1084 "None (remove)" standing for "collision_type" 0 to 4. The skin
    /// kind has no button: with it the page shows none checked, and OK with none checked keeps the field.
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    /// Gives the node the collision object of its kind (see the header). 0 always.
    int Process_Node(ZPX_NODE* node) override;
    /// Process_Node on the node, then on each child in order, then on each member of a sector. No progress.
    virtual void Process_Tree(ZPX_NODE* node);
    /// New unheld objects made from an editable geometry: a copy of its positions and its faces; null when
    /// the object cannot be made or a face names a missing vertex (logged).
    virtual ZPX_COLLISION* Create_Standard(ZPX_COMPLEX_GEOM* geometry);
    /// One standard object over every part (parts from the last to the first); null when a part is not
    /// editable or the parts together have more than 65536 vertices (logged).
    virtual ZPX_COLLISION* Create_Standard_Multi(ZPX_MULTI_GEOM* geometry);
    virtual ZPX_COLLISION* Create_Morph(ZPX_COMPLEX_GEOM* geometry);
    virtual ZPX_COLLISION* Create_Scale(ZPX_COMPLEX_GEOM* geometry);
    virtual ZPX_COLLISION* Create_Morph_Scale(ZPX_COMPLEX_GEOM* geometry);
    /// A new unheld 'CLSK' for the skinned mesh: its skinned primitive, bone nodes, segments and object
    /// matrix, and the faces of the skin as complexify converts it in the current pose. Null (logged) when
    /// the mesh shows no skinned primitive or the skin cannot be converted (a range outside the vertices, a
    /// missing bone node).
    virtual ZPX_COLLISION* Create_Skin(ZPX_SKIN_MESH* mesh);

    /// The kind a node's tags give (reading empties the tag lines and removes plugs left empty), or fallback.
    int Read_Kind(ZPX_NODE* node, int fallback);

    static ZPX_FIELD_INFO Fields[1];
    ZPX_LABEL_CLASS_RECORD;

protected:
    ZPX_COLLISION* Create_Kind(ZPX_ID id, ZPX_COMPLEX_GEOM* geometry, bool follow);
    void Warn(const char* what, const char* name);

    FIELD_PAGE_HOLDER m_Page; // the open settings page
    int32_t m_Collision_Type = KIND_STANDARD;
};
