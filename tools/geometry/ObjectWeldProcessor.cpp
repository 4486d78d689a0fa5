/*
 * Applies the weld to one mesh node at a time and reports each geometry that did not come out
 * well. Process_Node turns the four threshold fields into m_Limits, then sends the editable
 * geometry, or each editable part, through Weld_Geometry and passes any result but GEOMETRY_OK to
 * Report. m_Limits is the state that links these steps, so it must be derived before a weld method
 * runs. The settings page edits the same fields through their ids.
 */
#include "geometry/ObjectWeldProcessor.h"

#include "frame/Log.h"
#include "frame/ProgressLog.h"
#include "frame/ToolIds.h"
#include "zpx/kernel.h"

#include <new>
#include <ostream>

namespace
{
// The field table points to these constants by address. The member initializers in the header
// repeat the values, so change both together.
constexpr float kVertex_Default = 0.01f;
constexpr float kNormal_Default = 1.0f;
constexpr float kColor_Default = 4.0f;
constexpr float kMapping_Default = 0.01f;
constexpr ZPX_ID kVertex_Animation_Plug = ZPX_ID_OF(" vtx");

} // namespace

ZPX_FIELD_INFO OBJECT_WELD::Fields[4] = {
    {ZPX_FIELD_OFFSET(OBJECT_WELD, m_Vertex_Threshold), zpx_tools_field::Vertex_Weld, "vertex weld threshold",
     &kVertex_Default},
    {ZPX_FIELD_OFFSET(OBJECT_WELD, m_Normal_Threshold), zpx_tools_field::Normal_Weld, "normal weld threshold",
     &kNormal_Default},
    {ZPX_FIELD_OFFSET(OBJECT_WELD, m_Color_Threshold), zpx_tools_field::Color_Weld, "color weld threshold",
     &kColor_Default},
    {ZPX_FIELD_OFFSET(OBJECT_WELD, m_Mapping_Threshold), zpx_tools_field::Mapping_Weld, "mapping weld threshold",
     &kMapping_Default},
};

ZPX_LABEL_CLASS(OBJECT_WELD, zpx_tools_id::OBWL, zpx_tools_id::SCEP, Fields, "Object Weld");

OBJECT_WELD::OBJECT_WELD()
{
    Reset_Fields();
}

int OBJECT_WELD::Weld_Vertices(ZPX_COMPLEX_GEOM* geometry)
{
    // Uses m_Limits as it stands: the limits of the last Process_Node that reached a mesh, or the
    // WELD_LIMITS defaults before that. Changing a threshold field alone has no effect here.
    return zpx_geometry::Weld_Vertices(geometry, m_Limits);
}

int OBJECT_WELD::Weld_Mapping(ZPX_COMPLEX_GEOM* geometry)
{
    return zpx_geometry::Weld_Mapping(geometry, m_Limits);
}

int OBJECT_WELD::Weld_Geometry(ZPX_COMPLEX_GEOM* geometry)
{
    int result = Weld_Vertices(geometry);
    // GEOMETRY_EMPTY stops here as well, so the mapping of a geometry without faces or vertices is
    // not touched.
    if (result == zpx_geometry::GEOMETRY_OK)
        result = Weld_Mapping(geometry);
    return result;
}

void OBJECT_WELD::Report(const char* name, int result)
{
    // A mesh left unwelded is a failure of the weld: the job is told (it once ended as done).
    if (result != zpx_geometry::GEOMETRY_OK && result != zpx_geometry::GEOMETRY_EMPTY)
        Note_Logged_Failure(ZPX_ERROR_FAILED);
    // The failure is noted before the log is looked up, so it counts even when there is no log to
    // write to.
    LOG* log = Get_Log();
    if (log == nullptr)
        return;
    std::ostream& out = log->Get_Stream();
    // An empty mesh without a name gets no line, whereas the errors below are written with an
    // empty name. The last branch takes every remaining code, so GEOMETRY_OK must not be passed
    // in.
    if (result == zpx_geometry::GEOMETRY_EMPTY)
    {
        if (name != nullptr)
            out << "Warning, the mesh \"" << name << "\" has no face or no vertex !!!\r\n" << std::flush;
    }
    else if (result == zpx_geometry::GEOMETRY_BAD_INDEX)
        out << "Error : the mesh \"" << (name != nullptr ? name : "") << "\" has faces naming missing vertices;"
            << " it is left unwelded\r\n"
            << std::flush;
    else
        out << "Error : out of memory welding the mesh \"" << (name != nullptr ? name : "") << "\"\r\n" << std::flush;
}

int OBJECT_WELD::Process_Node(ZPX_NODE* node)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return 0;
    // Derived again for every mesh, so a threshold changed between two nodes takes effect at the
    // next one.
    m_Limits = zpx_geometry::Derive_Weld_Limits(m_Vertex_Threshold, m_Normal_Threshold, m_Color_Threshold,
                                                m_Mapping_Threshold);
    ZPX_PLUG* plug = node->Find_Plug(kVertex_Animation_Plug);
    // A plug that holds no object does not keep the mesh from being welded.
    if (plug != nullptr && plug->Object != nullptr)
        return 0;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    if (geometry == nullptr)
        return 0;
    if (geometry->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(geometry);
        for (int i = 0; i < multi->Part_Count(); ++i)
        {
            ZPX_GEOMETRY* part = multi->Get_Part(i);
            if (part == nullptr || !part->Is_Kind_Of(zpx_id::CXGM))
                continue;
            // Parts are welded separately, so vertices of different parts never merge. A part that
            // fails gets its own line under the mesh's name and the loop goes on with the next.
            int result = Weld_Geometry(static_cast<ZPX_COMPLEX_GEOM*>(part));
            if (result != zpx_geometry::GEOMETRY_OK)
                Report(node->Get_Name(), result);
        }
    }
    else if (geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        int result = Weld_Geometry(static_cast<ZPX_COMPLEX_GEOM*>(geometry));
        if (result != zpx_geometry::GEOMETRY_OK)
            Report(node->Get_Name(), result);
    }
    return 0;
}

// Settings page, dialog 2003: the vertex threshold always; the three other thresholds and their labels only
// while "Expert mode" (not stored, cleared on opening) is checked.
const FIELD_PAGE::LAYOUT& OBJECT_WELD::Page_Layout()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {-1, platform::ControlKind::Static, "Vertices weld threshold"},
            {1033, platform::ControlKind::Edit, ""},
            {1154, platform::ControlKind::CheckBox, "Expert mode"},
            {1155, platform::ControlKind::Static, "Normals weld threshold"},
            {1035, platform::ControlKind::Edit, ""},
            {1156, platform::ControlKind::Static, "Colors weld threshold"},
            {1036, platform::ControlKind::Edit, ""},
            {1157, platform::ControlKind::Static, "Mapping weld threshold"},
            {1034, platform::ControlKind::Edit, ""},
        },
    };
    // The control numbers must match those in the template, and they do not follow its order: 1034
    // is the mapping threshold, the last one shown. A new expert threshold needs its controls in
    // the template, a row in this table and its numbers in the final list beside the check box
    // 1154. Both objects are static because the layout keeps a pointer to the template and is
    // returned by reference.
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {
            {1033, zpx_tools_field::Vertex_Weld, FIELD_PAGE::VALUE::Float},
            {1035, zpx_tools_field::Normal_Weld, FIELD_PAGE::VALUE::Float},
            {1036, zpx_tools_field::Color_Weld, FIELD_PAGE::VALUE::Float},
            {1034, zpx_tools_field::Mapping_Weld, FIELD_PAGE::VALUE::Float},
        },
        1154,
        {1155, 1035, 1156, 1036, 1157, 1034},
    };
    return layout;
}

int OBJECT_WELD::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "OBJECT_WELD::Create_Dialog");
}

int OBJECT_WELD::Close_Dialog(int save)
{
    return m_Page.Close(save);
}
