// Shadow objects ('SHAD'): a node that draws the shadow of a caster subtree seen from its own position (the
// light's position, its matrix translation), in a square texture of the given width, tinted by its colour.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/node.h"

namespace zpx_id
{
constexpr ZPX_ID SHAD = ZPX_ID_OF("SHAD");
} // namespace zpx_id

namespace zpx_field
{
constexpr ZPX_ID Shadow_Color = ZPX_MAKE_ID('$', 'c', 'o', 'l');         // SHAD: tint r, g, b, a
constexpr ZPX_ID Shadow_Texture_Width = ZPX_MAKE_ID('!', 't', 'x', 'w'); // SHAD: texture width in texels
} // namespace zpx_field

class ZPX_EXPORT ZPX_SHADOW : public ZPX_NODE
{
public:
    ZPX_SHADOW();
    ~ZPX_SHADOW() override;
    ZPX_CLASS_RECORD;
    /// Copies the node and its fields and shares the caster.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Holds the node whose subtree casts the shadow (the old one released; null lets go).
    [[nodiscard]] virtual int Set_Caster(ZPX_NODE* caster);
    virtual ZPX_NODE* Get_Caster() const { return m_Caster; }
    const ZPX_COLOR& Get_Color() const { return m_Color; }
    [[nodiscard]] int Get_Texture_Width() const { return m_Texture_Width; }

protected:
    ZPX_NODE* m_Caster = nullptr;
    ZPX_COLOR m_Color;
    int32_t m_Texture_Width = 128;
};
