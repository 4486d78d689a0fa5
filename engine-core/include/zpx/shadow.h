// Shadow objects ('SHAD'): a node that draws the shadow of a caster subtree seen from its own position (the
// light's position, its world translation), in a square texture of the given width, tinted by its colour.
//
// What a scene's render reads and draws (ZPX_SCENE::Render, after the opaque draws of its walk and before the
// blended ones it keeps for last):
// - the shadow itself: drawn only when the walk reaches it (the node and those above it shown), and only by a
//   device that draws shadows (ZPX_GFX::Begin_Shadow; the null device and a record-only device draw none);
// - its caster (Set_Caster): the visible meshes of the caster's subtree as the walk has just posed them (prune
//   callbacks run first). A hidden caster, or one with no mesh, casts nothing. The caster's bounds (its meshes'
//   points) give the light's frustum: a square cone from the light that just holds them;
// - its world translation: where the light stands. A light at the caster's centre casts nothing; one inside the
//   caster's bounds sees it through a cone of at most about 80 degrees;
// - '!txw', the texture width: the silhouette is drawn into a square of that many texels (taken between
//   ZPX_SHADOW_MIN_WIDTH and ZPX_SHADOW_MAX_WIDTH, and at most the device's largest texture), sampled with
//   linear filtering, so a narrow texture gives a soft, blocky edge and a wide one a sharp edge;
// - '$col', the tint (each part clamped to 0 to 1): laid over the receiver as a filter at its alpha, each channel
//   of a covered pixel multiplied by 1 - alpha x (1 - colour). The new shadow's (0, 0, 0, 0.5) halves what it
//   covers; the game writes the world's colour x (1 - the shadow's fade) x 0.5 into all four parts when its
//   light moves, so a shadow in a bright place keeps more of the world's hue, and one whose light has faded out
//   (alpha 0) draws nothing. A tint that takes less than one 8-bit step draws nothing. Overlapping shadows
//   multiply;
// - node flag ZPX_NODE_RECEIVES_SHADOW (0x200) of each mesh: only the opaque meshes the walk drew with the flag
//   set receive shadows, and the meshes of static geometry ('STGM', the decor the level build makes) whatever
//   their flag: the flag word of a new node is 0 in this core and the level build's new meshes are saved so,
//   while the game, written for meshes that receive until told otherwise, only ever clears the flag (on its
//   characters, on objects that ask for none, on its overlays). A mesh of the caster's own subtree never
//   receives its own shadow. A receiver is darkened only where it lies beyond the caster's near side seen from the
//   light, inside the light's frustum, on its side that faces both the light and the camera, and where its drawn pixel
//   is still the nearest (blended meshes, drawn without depth, receive nothing).
// Nothing else of the node (its fields, its children) is read by the render.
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

/// Node flag: the mesh receives the shadows drawn over it.
constexpr uint32_t ZPX_NODE_RECEIVES_SHADOW = 0x200;
/// The texture widths a shadow is drawn with: a width outside is taken as the nearest of the two.
constexpr int32_t ZPX_SHADOW_MIN_WIDTH = 16;
constexpr int32_t ZPX_SHADOW_MAX_WIDTH = 4096;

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
