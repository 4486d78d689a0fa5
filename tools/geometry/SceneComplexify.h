// SCENE_COMPLEXIFY ('SCCY', "Scene complexify"): turns render-ready geometry back into editable geometry.
//
// The walk files every mesh by the exact class of its geometry: primitives ('PRIM'), skinned primitives
// ('SKIM'), static geometry ('STGM'), progressive geometry ('PRGM'), progressive skins ('PSKM') and
// multi-geometry ('MTGM'); editable geometry is left alone. Then each list is converted in turn and the mesh
// gets the new complex geometry ('CXGM'), or a new multi-geometry of complex parts. Progressive and skinned
// meshes are replaced by a plain mesh ('MESH') showing the complex geometry: a skinned primitive's vertices
// are first put into the pose of their bones, a progressive geometry is taken at full detail. Fields (bool, 1 unless
// said): '\x01sta' "complexify_static", '\x01pri' "complexify_primitive", '\x01pis' "complexify_primitive_skin",
// '\x01pgv' "complexify_progressive", '\x01pos' "complexify_progressive_skin", '\x01swi' "show_wireframe" (0: when set,
// every face made gets the wire colour (0, 0, 1, 1) and the wire flag).
//
// A part of a multi-geometry whose conversion is switched off stays in the rebuilt multi-geometry as it
// was; a part of a kind nobody converts stays too, with a log line. Geometry whose draw data points outside
// its arrays is left as it was, with an error line naming the mesh.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "geometry/Complexify.h"
#include "zpx/classdecl.h"
#include "zpx/skin.h"

class ZPX_LIGHT_SET;

namespace zpx_tools_field
{
constexpr ZPX_ID Complexify_Static = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 't', 'a');
constexpr ZPX_ID Complexify_Primitive = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'p', 'r', 'i');
constexpr ZPX_ID Complexify_Primitive_Skin = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'p', 'i', 's');
constexpr ZPX_ID Complexify_Progressive = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'p', 'g', 'v');
constexpr ZPX_ID Complexify_Progressive_Skin = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'p', 'o', 's');
constexpr ZPX_ID Show_Wireframe = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'w', 'i');
} // namespace zpx_tools_field

class SCENE_COMPLEXIFY : public SCENE_PROCESSOR
{
public:
    SCENE_COMPLEXIFY();
    /// Shows the settings page with the fields loaded; 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, then closes it; 1 when a value was refused, else 0.
    int Close_Dialog(int save) override;
    /// The open settings page, or null.
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    /// The page's layout: its dialog and the field each control stands for.
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    /// The base walk (which files the meshes), then the conversions, also after a cancelled walk. The walk's
    /// result.
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// Files a mesh by the exact class of its geometry. 0 always.
    int Process_Node(ZPX_NODE* node) override;

    /// New complex geometry from a primitive (unheld), or null when its draw data is damaged (code in
    /// Last_Result).
    virtual ZPX_COMPLEX_GEOM* Convert_Primitive(ZPX_PRIMITIVE* primitive);
    /// New complex geometry from a skinned primitive shown by a skinned mesh node (unheld): the faces as for a
    /// primitive, each segment's positions (each bone record's when it has no segments) moved into the pose
    /// of its bone node relative to the node (bone world x inverse of the node's world). Null with
    /// GEOMETRY_BAD_INDEX (logged) when a range leaves the vertices or a bone node is missing.
    virtual ZPX_COMPLEX_GEOM* Convert_Primitive_Skin(ZPX_SKINNED_PRIMITIVE* skin, ZPX_NODE* node);
    /// New complex geometry of a progressive geometry at full detail (unheld), with its material, texture
    /// unit and blend pair; null when its level cannot be brought to full detail or names vertices outside
    /// the vertex data.
    virtual ZPX_COMPLEX_GEOM* Convert_Progressive(ZPX_PROGRESSIVE_GEOM* progressive);
    /// The same for a progressive skin (its positions are already posed); the node is not used.
    virtual ZPX_COMPLEX_GEOM* Convert_Progressive_Skin(ZPX_PROGRESSIVE_SKIN_GEOM* skin, ZPX_NODE* node);
    /// New multi-geometry of one complex part per draw item (unheld); light_set receives the light set of
    /// the lights its lit items use, held for the caller (who releases it), or null when they use none. Null
    /// when the tables are damaged.
    virtual ZPX_MULTI_GEOM* Convert_Static(ZPX_STATIC_GEOM* statics, ZPX_LIGHT_SET** light_set);
    /// New multi-geometry holding the converted parts in reverse order, or null when no part was added.
    virtual ZPX_MULTI_GEOM* Convert_Multi(ZPX_MULTI_GEOM* multi);
    /// One draw item of a static geometry with the current state: a new complex geometry, or null.
    ZPX_COMPLEX_GEOM* Convert_Static_Item(ZPX_STATIC_GEOM* statics, ZPX_LIGHT_SET* light_set,
                                          const ZPX_STATIC_ITEM* item, ZPX_MATERIAL* material,
                                          ZPX_TEXTURE_UNIT* texture, uint32_t blend_a, uint32_t blend_b);

    /// The code of the last conversion that returned null (a GEOMETRY_RESULT).
    int Last_Result() const { return m_Last_Result; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[6];

protected:
    void Log_Line(const char* text);
    /// Puts a plain mesh showing geometry in the node's place (visibility, parent, children in order, light
    /// set, material, name, local, offset and extra matrices) and takes the old node out of the tree.
    void Replace_With_Mesh(ZPX_NODE* node, ZPX_GEOMETRY* geometry);
    ZPX_COMPLEX_GEOM* Progressive_Faces(ZPX_PROGRESSIVE_GEOM* progressive, bool refresh);
    /// A new complex geometry with a copy of the source's vertex data and the faces; null on failure.
    ZPX_COMPLEX_GEOM* Make_Complex(const ZPX_VERTEX_DATA& source, bool sphere_words,
                                   const std::vector<zpx_geometry::NEW_FACE>& faces);

    int32_t m_Static = 1;
    int32_t m_Primitive = 1;
    int32_t m_Primitive_Skin = 1;
    int32_t m_Progressive = 1;
    int32_t m_Progressive_Skin = 1;
    int32_t m_Wireframe = 0;
    ZPX_ARRAY<ZPX_NODE*> m_Primitive_Meshes;
    ZPX_ARRAY<ZPX_NODE*> m_Primitive_Skin_Meshes;
    ZPX_ARRAY<ZPX_NODE*> m_Static_Meshes;
    ZPX_ARRAY<ZPX_NODE*> m_Progressive_Meshes;
    ZPX_ARRAY<ZPX_NODE*> m_Progressive_Skin_Meshes;
    ZPX_ARRAY<ZPX_NODE*> m_Multi_Meshes;
    int m_Last_Result = 0;
    FIELD_PAGE_HOLDER m_Page; // the open settings page
};
