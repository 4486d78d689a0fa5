// Materials ('MATL'): flags, colours, opacity and layer mode, all kept in the parameter block.
#include "zpx/material.h"

#include "kernel/CoreClasses.h"

#include <cstring>
#include <new>

namespace
{
const int32_t kMaterial_Zero = 0;
const float kMaterial_White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kMaterial_Black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kMaterial_One = 1.0f;

// Derives from ZPX_MATERIAL to reach its members. Specular and the layers are members of their
// own, outside m_Parameters, so copying the block alone does not carry them.
struct Material_Fields : ZPX_MATERIAL
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Material_Fields, m_Parameters.Flags), zpx_field::Material_Flags, "flags",
                &kMaterial_Zero};
        f[1] = {ZPX_FIELD_OFFSET(Material_Fields, m_Parameters.Mode), zpx_field::Material_Mode, "mode",
                &kMaterial_Zero};
        f[2] = {ZPX_FIELD_OFFSET(Material_Fields, m_Parameters.Diffuse), zpx_field::Material_Diffuse, "diffuse",
                kMaterial_White};
        f[3] = {ZPX_FIELD_OFFSET(Material_Fields, m_Parameters.Ambient), zpx_field::Material_Ambient, "ambient",
                kMaterial_Black};
        f[4] = {ZPX_FIELD_OFFSET(Material_Fields, m_Specular), zpx_field::Material_Specular, "specular",
                kMaterial_Black};
        f[5] = {ZPX_FIELD_OFFSET(Material_Fields, m_Parameters.Intensity), zpx_field::Material_Intensity, "intensity",
                &kMaterial_One};
        f[6] = {ZPX_FIELD_OFFSET(Material_Fields, m_Parameters.Opacity), zpx_field::Material_Opacity, "opacity",
                &kMaterial_One};
        f[7] = {ZPX_FIELD_OFFSET(Material_Fields, m_Layers), zpx_field::Material_Layers, "layers", &kMaterial_Zero};
    }
};
// The size must match the entries written by Fill.
ZPX_FIELD_INFO g_Material_Fields[8];
struct Material_Fields_Init
{
    Material_Fields_Init() { Material_Fields::Fill(g_Material_Fields); }
} g_Material_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_MATERIAL::Class_Info);
} // namespace

ZPX_MATERIAL::ZPX_MATERIAL()
{
    // The whole block is initialised first, so members without a table entry also get a known
    // value. After Reset_Fields this assignment would overwrite what the reset had written.
    m_Parameters = ZPX_MATERIAL_PARAMETERS{};
    Reset_Fields();
}

ZPX_CLASS(ZPX_MATERIAL, zpx_id::MATL, zpx_id::NAME, g_Material_Fields);

// Replaces the whole word; to change one bit, callers must combine it with the current flags.
int ZPX_MATERIAL::Set_Flags(uint32_t flags)
{
    m_Parameters.Flags = flags;
    return ZPX_OK;
}

// Stores the value as given, without a range check.
int ZPX_MATERIAL::Set_Layers(int layers)
{
    m_Layers = layers;
    return ZPX_OK;
}

// Only counts. The setters above leave the counter alone, so code comparing counts notices their
// changes after the next Commit, not before.
int ZPX_MATERIAL::Commit()
{
    ++m_Commit_Count;
    return ZPX_OK;
}
