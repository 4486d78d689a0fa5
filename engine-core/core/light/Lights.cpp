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

template <class Light> ZPX_REFERENCE* Create_Light()
{
    return new (std::nothrow) Light();
}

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

ZPX_CLASS_INFO g_Light_Info = {zpx_id::LIGH, nullptr, Create_Light<ZPX_LIGHT>, "ZPX_LIGHT", 2, g_Light_Fields, nullptr,
                               zpx_id::NODE, 0};
ZPX_CLASS_INFO g_Omni_Info = {
    zpx_id::LOMN, nullptr, Create_Light<ZPX_OMNI_LIGHT>, "ZPX_OMNI_LIGHT", 2, g_Omni_Fields, nullptr, zpx_id::LIGH, 0};
ZPX_CLASS_INFO g_Spot_Info = {
    zpx_id::LSPO, nullptr, Create_Light<ZPX_SPOT_LIGHT>, "ZPX_SPOT_LIGHT", 1, g_Spot_Fields, nullptr, zpx_id::LOMN, 0};
ZPX_CLASS_INFO g_Ambient_Info = {
    zpx_id::LAMB, nullptr, Create_Light<ZPX_AMBIENT_LIGHT>, "ZPX_AMBIENT_LIGHT", 0, nullptr, nullptr, zpx_id::LIGH, 0};
ZPX_CLASS_INFO g_Directional_Info = {
    zpx_id::LDIR, nullptr, Create_Light<ZPX_DIRECTIONAL_LIGHT>, "ZPX_DIRECTIONAL_LIGHT", 0, nullptr, nullptr,
    zpx_id::LIGH, 0};
ZPX_REGISTER_CORE_CLASS(g_Light_Info);
ZPX_REGISTER_CORE_CLASS(g_Omni_Info);
ZPX_REGISTER_CORE_CLASS(g_Spot_Info);
ZPX_REGISTER_CORE_CLASS(g_Ambient_Info);
ZPX_REGISTER_CORE_CLASS(g_Directional_Info);
} // namespace

// Every kind keeps every parameter, so a kind's fields are set to their defaults whatever the kind; the
// field tables decide what is saved.
ZPX_LIGHT::ZPX_LIGHT()
    : m_Color(1.0f, 1.0f, 1.0f, 1.0f), m_Multiplier(kOne), m_Fade_Start(kFadeStart), m_Fade_End(kFadeEnd), m_Cone(kCone)
{
    Reset_Fields();
}

const ZPX_CLASS_INFO* ZPX_LIGHT::Get_Class_Info() const
{
    return &g_Light_Info;
}

const ZPX_CLASS_INFO* ZPX_OMNI_LIGHT::Get_Class_Info() const
{
    return &g_Omni_Info;
}

const ZPX_CLASS_INFO* ZPX_SPOT_LIGHT::Get_Class_Info() const
{
    return &g_Spot_Info;
}

const ZPX_CLASS_INFO* ZPX_AMBIENT_LIGHT::Get_Class_Info() const
{
    return &g_Ambient_Info;
}

const ZPX_CLASS_INFO* ZPX_DIRECTIONAL_LIGHT::Get_Class_Info() const
{
    return &g_Directional_Info;
}
