// Lights: ambient, omni, spot and directional. They are nodes holding their parameters in fields, so they
// load, save and clone as fields do; the renderer reads them when it lights a mesh's vertices.
#include "kernel/CoreClasses.h"
#include "zpx/light.h"

#include <new>

namespace
{
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kOne = 1.0f;
const float kFadeStart = 0.0f;
const float kFadeEnd = 1000.0f;
const float kCone = 0.7853982f; // 45 degrees

struct Light_Fields : ZPX_LIGHT
{
    static void Fill(ZPX_FIELD_INFO* base, ZPX_FIELD_INFO* omni, ZPX_FIELD_INFO* spot)
    {
        base[0] = {ZPX_FIELD_OFFSET(Light_Fields, m_Color), zpx_field::Light_Color, "color", kWhite};
        base[1] = {ZPX_FIELD_OFFSET(Light_Fields, m_Multiplier), zpx_field::Light_Multiplier, "multiplier", &kOne};
        omni[0] = {ZPX_FIELD_OFFSET(Light_Fields, m_Fade_Start), zpx_field::Light_Fade_Start, "fade start",
                   &kFadeStart};
        omni[1] = {ZPX_FIELD_OFFSET(Light_Fields, m_Fade_End), zpx_field::Light_Fade_End, "fade end", &kFadeEnd};
        spot[0] = {ZPX_FIELD_OFFSET(Light_Fields, m_Cone), zpx_field::Light_Cone, "cone", &kCone};
    }
};
ZPX_FIELD_INFO g_Light_Fields[2];
ZPX_FIELD_INFO g_Omni_Fields[2];
ZPX_FIELD_INFO g_Spot_Fields[1];
struct Light_Fields_Init
{
    Light_Fields_Init() { Light_Fields::Fill(g_Light_Fields, g_Omni_Fields, g_Spot_Fields); }
} g_Light_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_LIGHT::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_OMNI_LIGHT::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_SPOT_LIGHT::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_AMBIENT_LIGHT::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_DIRECTIONAL_LIGHT::Class_Info);
} // namespace

// Every kind keeps every parameter, so a kind's fields are set to their defaults whatever the kind; the
// field tables decide what is saved.
ZPX_LIGHT::ZPX_LIGHT()
    : m_Color(1.0f, 1.0f, 1.0f, 1.0f), m_Multiplier(kOne), m_Fade_Start(kFadeStart), m_Fade_End(kFadeEnd), m_Cone(kCone)
{
    Reset_Fields();
}

ZPX_CLASS(ZPX_LIGHT, zpx_id::LIGH, zpx_id::NODE, g_Light_Fields);

ZPX_CLASS(ZPX_OMNI_LIGHT, zpx_id::LOMN, zpx_id::LIGH, g_Omni_Fields);

ZPX_CLASS(ZPX_SPOT_LIGHT, zpx_id::LSPO, zpx_id::LOMN, g_Spot_Fields);

ZPX_CLASS(ZPX_AMBIENT_LIGHT, zpx_id::LAMB, zpx_id::LIGH, ZPX_NO_FIELDS);

ZPX_CLASS(ZPX_DIRECTIONAL_LIGHT, zpx_id::LDIR, zpx_id::LIGH, ZPX_NO_FIELDS);
