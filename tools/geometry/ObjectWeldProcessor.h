// OBJECT_WELD ('OBWL', "Object Weld"): merges duplicate vertices inside each mesh's editable geometry.
//
// Per mesh, in the mesh's own coordinates: vertices that share position, normal direction and colours within
// the thresholds become one, faces that collapse go, unused vertices are dropped, and the texture coordinates
// of channel 0 are merged the same way. Meshes with a vertex animation (' vtx' plug holding an object) keep
// their vertex order. Fields (float): 'Aow0' "vertex weld threshold" (0.01), 'Aow1' "normal weld threshold"
// in degrees (1.0), 'Aow2' "color weld threshold" in byte steps (4.0), 'Aow3' "mapping weld threshold"
// (0.01). A geometry left without a face or vertex is named in a warning line; a geometry whose faces name
// vertices or coordinates outside its arrays is left as it was, with an error line.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "geometry/ObjectWeld.h"
#include "zpx/classdecl.h"

namespace zpx_tools_field
{
constexpr ZPX_ID Vertex_Weld = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'o', 'w', '0');  // OBJECT_WELD
constexpr ZPX_ID Normal_Weld = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'o', 'w', '1');  // OBJECT_WELD
constexpr ZPX_ID Color_Weld = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'o', 'w', '2');   // OBJECT_WELD
constexpr ZPX_ID Mapping_Weld = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'o', 'w', '3'); // OBJECT_WELD
} // namespace zpx_tools_field

class OBJECT_WELD : public SCENE_PROCESSOR
{
public:
    OBJECT_WELD();
    /// Shows the settings page with the fields loaded; 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, then closes it; 1 when a value was refused, else 0.
    int Close_Dialog(int save) override;
    /// The open settings page, or null.
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    /// The page's layout: its dialog and the field each control stands for.
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    /// Welds the editable geometry of a mesh, or each editable part of its multi-geometry. 0 always.
    int Process_Node(ZPX_NODE* node) override;

    /// Weld_Vertices, then Weld_Mapping when that succeeded: a GEOMETRY_RESULT code.
    int Weld_Geometry(ZPX_COMPLEX_GEOM* geometry);
    int Weld_Vertices(ZPX_COMPLEX_GEOM* geometry);
    int Weld_Mapping(ZPX_COMPLEX_GEOM* geometry);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[4];

protected:
    /// Warning or error line for a geometry of the named mesh that did not weld.
    void Report(const char* name, int result);

    float m_Vertex_Threshold = 0.01f;
    float m_Normal_Threshold = 1.0f;
    float m_Color_Threshold = 4.0f;
    float m_Mapping_Threshold = 0.01f;
    zpx_geometry::WELD_LIMITS m_Limits; // derived from the fields at the start of each Process_Node
    FIELD_PAGE_HOLDER m_Page;           // the open settings page
};
