// PS2_MIPMAP_TUNE ('PSMT', "Ps2 mipmapping tune"): gives every texture of the scene's graphics device its
// mipmap coefficient for the PlayStation 2 target.
//
// The coefficient is log2(640 / r), r the average ratio of world-space to texture-space edge length over
// every triangle edge drawn with the texture (texture-space lengths in UV units: each coordinate divided by the
// image's width or height). Every kind of mesh geometry
// is read through the scene complexifier's conversions; textures of particle systems are never tuned (they
// keep the coefficient they had). A
// pass that meets a texture whose edges are all shorter than the texture-space threshold repeats with the
// threshold halved, up to 20 passes; textures still uncounted are named in a warning. Field: '\x01uto' "tune
// unprocessed textures only" (0): textures whose coefficient is set keep it. Textures that nothing draws
// get the unset value back. Faces whose corners or coordinates lie outside their arrays are skipped.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"

#include <vector>

class ZPX_COMPLEX_GEOM;
class ZPX_GEOMETRY;
class ZPX_GFX;
class ZPX_TEXTURE_UNIT;

namespace zpx_tools_field
{
constexpr ZPX_ID Tune_Unprocessed_Only = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'u', 't', 'o'); // PS2_MIPMAP_TUNE
} // namespace zpx_tools_field

class PS2_MIPMAP_TUNE : public SCENE_PROCESSOR
{
public:
    PS2_MIPMAP_TUNE();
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

    void Tune_Geometry(ZPX_NODE* node, ZPX_GEOMETRY* geometry);
    void Tune_Faces(ZPX_NODE* node, ZPX_COMPLEX_GEOM* geometry);
    /// The index of the texture in the device's list, or -1.
    int Find_Texture(ZPX_TEXTURE_UNIT* texture) const;

    /// The coefficient's "not set" value.
    static constexpr float kUnset = -4294967296.0f;

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[1];

protected:
    int32_t m_Unprocessed_Only = 0;
    std::vector<ZPX_GEOMETRY*> m_Processed; // not held; emptied after every pass
    std::vector<int32_t> m_Counts;          // per device texture; -1: done or excluded
    std::vector<uint8_t> m_Seen;            // per device texture: a face of this pass used it
    std::vector<uint8_t> m_Ever_Seen;       // per device texture: a face or particle system of any pass
    std::vector<float> m_Original;          // per device texture: its coefficient before the run
    float m_Uv_Threshold = 0.000001f;
    ZPX_GFX* m_Device = nullptr;
    SCENE_PROCESSOR* m_Complexify = nullptr; // the scene complexifier of the current call (held)
    FIELD_PAGE_HOLDER m_Page;                // the open settings page
};
