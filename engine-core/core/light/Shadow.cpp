// Shadow objects: a node with a caster (held), a tint and a texture width, the last two as fields.
#include "zpx/shadow.h"

#include "kernel/CoreClasses.h"

#include <new>

namespace
{
const float kShadowColor[4] = {0.0f, 0.0f, 0.0f, 0.5f};
const int32_t kTextureWidth = 128;

// Derives from ZPX_SHADOW so that Fill can name its members when it takes their offsets.
struct Shadow_Fields : ZPX_SHADOW
{
    static void Fill(ZPX_FIELD_INFO* fields)
    {
        fields[0] = {ZPX_FIELD_OFFSET(Shadow_Fields, m_Color), zpx_field::Shadow_Color, "color", kShadowColor};
        fields[1] = {ZPX_FIELD_OFFSET(Shadow_Fields, m_Texture_Width), zpx_field::Shadow_Texture_Width, "texture width",
                     &kTextureWidth};
    }
};
ZPX_FIELD_INFO g_Shadow_Fields[2];
// The constructor of this one static object fills g_Shadow_Fields during static initialisation, so
// the table has no usable entries before that.
struct Shadow_Fields_Init
{
    Shadow_Fields_Init() { Shadow_Fields::Fill(g_Shadow_Fields); }
} g_Shadow_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_SHADOW::Class_Info);
} // namespace

ZPX_SHADOW::ZPX_SHADOW() : m_Color(0.0f, 0.0f, 0.0f, 0.5f)
{
    Reset_Fields();
}

ZPX_SHADOW::~ZPX_SHADOW()
{
    if (m_Caster != nullptr)
        m_Caster->Release();
}

ZPX_CLASS(ZPX_SHADOW, zpx_id::SHAD, zpx_id::NODE, g_Shadow_Fields);

// The copy shares the source's caster instead of cloning it, and holds a reference of its own
// through Set_Caster. A source without a caster leaves the copy without one too.
int ZPX_SHADOW::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    if (const int code = ZPX_NODE::Copy(source, clonage); code != ZPX_OK)
        return code;
    if (source != nullptr && source->Is_Kind_Of(zpx_id::SHAD))
        return Set_Caster(static_cast<ZPX_SHADOW*>(source)->m_Caster);
    return ZPX_OK;
}

int ZPX_SHADOW::Set_Caster(ZPX_NODE* caster)
{
    // The new caster is referenced before the old one is released, because both may be the same
    // node: with this shadow as its last holder the count goes 1, 2, 1, where the reverse order
    // would reach 0 and lose it.
    if (caster != nullptr)
        caster->Add_Ref();
    if (m_Caster != nullptr)
        m_Caster->Release();
    m_Caster = caster;
    return ZPX_OK;
}
