/*
 * Lists the scene's editable meshes, snaps and smooths them as one set and reports those that were
 * refused. The base class's Process comes first, and its walk fills m_Entries through
 * Process_Node; Process then passes the entries to a SNAP_SMOOTH run, which does the geometry work
 * and calls back with its stage and fraction. The four fields are the settings of that run and
 * also what the settings page edits. Results are matched to node names by entry number, so both
 * lists must keep the same order.
 */
#include "geometry/GlobalSnapSmooth.h"

#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "zpx/kernel.h"

#include <new>
#include <ostream>

namespace
{
constexpr float kThreshold_Default = 0.01f;
// An int32_t, the type of the three switch members, because the field table takes its address as
// their default.
constexpr int32_t kTrue = 1;

} // namespace

ZPX_FIELD_INFO GLOBAL_SNAP_SMOOTH::Fields[4] = {
    {ZPX_FIELD_OFFSET(GLOBAL_SNAP_SMOOTH, m_Threshold), zpx_tools_field::Weld_Threshold, "weld_threshold",
     &kThreshold_Default},
    {ZPX_FIELD_OFFSET(GLOBAL_SNAP_SMOOTH, m_Snap), zpx_tools_field::Snap_Points, "snap_points", &kTrue},
    {ZPX_FIELD_OFFSET(GLOBAL_SNAP_SMOOTH, m_Smooth), zpx_tools_field::Smooth_Normals, "smooth_normals", &kTrue},
    {ZPX_FIELD_OFFSET(GLOBAL_SNAP_SMOOTH, m_Separate), zpx_tools_field::Separate_Groups, "separate_groups", &kTrue},
};

ZPX_LABEL_CLASS(GLOBAL_SNAP_SMOOTH, zpx_tools_id::SNAP, zpx_tools_id::SCEP, Fields, "Global Snap & Smooth");

GLOBAL_SNAP_SMOOTH::GLOBAL_SNAP_SMOOTH()
{
    Reset_Fields();
}

int GLOBAL_SNAP_SMOOTH::Process_Node(ZPX_NODE* node)
{
    // Nodes that are not meshes, and meshes whose geometry is not of the CXGM kind, are passed
    // over; the result is 0 on every path.
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return 0;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::CXGM))
        return 0;
    node->Set_Flags(1);
    ENTRY entry;
    entry.Geometry = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
    const ZPX_MATRIX* matrix = node->Get_Object_Matrix();
    // The matrix is copied into the entry. A node without one gets the identity, so its vertices
    // count as world positions as they stand.
    entry.Matrix = matrix != nullptr ? *matrix : ZPX_MATRIX_IDENTITY;
    entry.Node = node;
    try
    {
        m_Entries.push_back(entry);
    }
    catch (const std::bad_alloc&)
    {
        // a mesh that cannot be listed is left out of the run
    }
    return 0;
}

ZPX_SCENE* GLOBAL_SNAP_SMOOTH::Process(ZPX_SCENE* scene)
{
    ZPX_SCENE* result = SCENE_PROCESSOR::Process(scene);
    if (result == nullptr)
        return nullptr;
    if (m_Snap && m_Separate)
    {
        // A first pass snaps the whole scene without regard to groups.
        ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
        ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::SNAP) : nullptr;
        if (object != nullptr && object->Is_Kind_Of(zpx_tools_id::SNAP))
        {
            object->Add_Ref();
            auto* first = static_cast<GLOBAL_SNAP_SMOOTH*>(object);
            first->Set_Log(Get_Log());
            const int32_t one = 1, zero = 0;
            first->Set_Field_Value(zpx_tools_field::Weld_Threshold, &m_Threshold);
            first->Set_Field_Value(zpx_tools_field::Snap_Points, &one);
            first->Set_Field_Value(zpx_tools_field::Smooth_Normals, &zero);
            // With separate groups at 0 the condition above is false in the nested run, so it does
            // not start a further pass of its own.
            first->Set_Field_Value(zpx_tools_field::Separate_Groups, &zero);
            (void)first->Process(scene);
            object->Release();
        }
        else if (object != nullptr)
        {
            // An object of another class cannot be run here; taking and dropping one reference
            // disposes of it.
            object->Add_Ref();
            object->Release();
        }
    }

    zpx_geometry::SNAP_SETTINGS settings;
    settings.Threshold = m_Threshold;
    settings.Snap_Points = m_Snap != 0;
    settings.Smooth_Normals = m_Smooth != 0;
    settings.Separate_Groups = m_Separate != 0;
    zpx_geometry::SNAP_SMOOTH run(settings);
    for (size_t i = 0; i < m_Entries.size(); ++i)
        run.Add_Entry(m_Entries[i].Geometry, m_Entries[i].Matrix);
    PROGRESS_LOG* log = Get_Log();
    int stage = -1;
    // Because stage starts at -1, the first call prints a caption and later ones only when the
    // stage changes: stages 0, 0, 1 give two captions. The stage must lie in 0 to 2 to index the
    // table. What Set_Progress returns is handed back as the cancel code; without a log that is 0.
    int cancel = run.Run(
        [&](int now, float fraction)
        {
            if (log == nullptr)
                return 0;
            if (now != stage)
            {
                stage = now;
                static const char* const captions[3] = {"Welding scene...", "Smoothing normals...",
                                                        "Fixing vertices and faces..."};
                log->Set_Status(nullptr);
                log->Printf("%s", captions[now]);
            }
            return log->Set_Progress(fraction);
        });
    // Comes before the cancel test, so meshes refused in a cancelled run are still reported.
    for (int i = 0; i < int(m_Entries.size()) && i < run.Entry_Count(); ++i)
        if (run.Entry_Result(i) != zpx_geometry::GEOMETRY_OK && log != nullptr)
        {
            const char* name = m_Entries[size_t(i)].Node->Get_Name();
            log->Get_Stream() << "Error : the mesh \"" << (name != nullptr ? name : "")
                              << "\" is not snapped: " << zpx_geometry::Geometry_Result_Text(run.Entry_Result(i))
                              << "\r\n"
                              << std::flush;
        }
    if (cancel != 0)
    {
        m_Stop_Code = cancel;
        return nullptr;
    }
    return result;
}

// Settings page, dialog 102: the snap threshold and the three switches.
const FIELD_PAGE::LAYOUT& GLOBAL_SNAP_SMOOTH::Page_Layout()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {-1, platform::ControlKind::Static, "Snap threshold :"},
            {1012, platform::ControlKind::Edit, ""},
            {1018, platform::ControlKind::CheckBox, "Snap points"},
            {1019, platform::ControlKind::CheckBox, "Smooth normals"},
            {1020, platform::ControlKind::CheckBox, "Separate Group IDs"},
        },
    };
    // Control numbers must match those of the dialog above; the label has -1 and stands for no
    // field.
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {
            {1012, zpx_tools_field::Weld_Threshold, FIELD_PAGE::VALUE::Float},
            {1018, zpx_tools_field::Snap_Points, FIELD_PAGE::VALUE::Check},
            {1019, zpx_tools_field::Smooth_Normals, FIELD_PAGE::VALUE::Check},
            {1020, zpx_tools_field::Separate_Groups, FIELD_PAGE::VALUE::Check},
        },
        0,
        {},
    };
    return layout;
}

int GLOBAL_SNAP_SMOOTH::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "GLOBAL_SNAP_SMOOTH::Create_Dialog");
}

int GLOBAL_SNAP_SMOOTH::Close_Dialog(int save)
{
    return m_Page.Close(save);
}
