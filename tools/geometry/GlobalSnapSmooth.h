// GLOBAL_SNAP_SMOOTH ('SNAP', "Global Snap & Smooth"): closes cracks between separate meshes and gives them
// continuous shading.
//
// The walk collects every mesh with editable geometry and its object matrix (setting node flag 1); then the
// vertices of all of them are welded in world space, face corners are moved onto their weld position
// ("snap") and given the normal averaged over every face that shares the welded vertex ("smooth"),
// optionally keeping face groups apart. With both snap and separate groups set, a first pass snaps the whole
// scene without regard to groups. Fields: 'Athr' "weld_threshold" (0.01), '\x01sna' "snap_points" (1),
// '\x01smo' "smooth_normals" (1), '\x01grp' "separate_groups" (1). Cancel at any progress step returns null.
// A geometry whose faces name missing vertices, or whose group split would need vertex numbers beyond 16
// bits, is left out with an error line.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "geometry/SnapSmooth.h"
#include "zpx/classdecl.h"

#include <vector>

namespace zpx_tools_field
{
constexpr ZPX_ID Weld_Threshold = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 't', 'h', 'r');
constexpr ZPX_ID Snap_Points = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'n', 'a');
constexpr ZPX_ID Smooth_Normals = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 's', 'm', 'o');
constexpr ZPX_ID Separate_Groups = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'g', 'r', 'p');
} // namespace zpx_tools_field

class GLOBAL_SNAP_SMOOTH : public SCENE_PROCESSOR
{
public:
    GLOBAL_SNAP_SMOOTH();
    /// Shows the settings page with the fields loaded; 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set, then closes it; 1 when a value was refused, else 0.
    int Close_Dialog(int save) override;
    /// The open settings page, or null.
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    /// The page's layout: its dialog and the field each control stands for.
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    int Process_Node(ZPX_NODE* node) override;

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[4];

protected:
    struct ENTRY
    {
        ZPX_COMPLEX_GEOM* Geometry; // not held
        ZPX_MATRIX Matrix;
        ZPX_NODE* Node; // for messages
    };

    float m_Threshold = 0.01f;
    int32_t m_Snap = 1;
    int32_t m_Smooth = 1;
    int32_t m_Separate = 1;
    std::vector<ENTRY> m_Entries;
    FIELD_PAGE_HOLDER m_Page; // the open settings page
};
