// KFX3DText: a line of text drawn in a 3D scene as one textured quad per character, cut from a bitmap font.
// Every menu text, inventory counter, loading title and help line is one.
//
// The text is laid out in text units from its origin along +x, the letters hanging below y = 0 by the
// font's letter heights times the font zoom and the text size. Characters the font lacks take the space's
// letter; a text longer than the capacity is cut there; quads past the text collapse to the origin.
#pragma once

#include "Media/GEGfxPrimitive.h"

#include <cstdint>

class GEFont;

class KFX3DText : public GEGfxPrimitiveQuad
{
public:
    KFX3DText() = default;
    ~KFX3DText() override = default;

    /// Keeps size, capacity and font; builds capacity quads with colours on the font's texture (material flags
    /// 273, blend 5 and 6, clamped), every vertex at texture (0, 0) and white, then shows the mesh. 177 with
    /// "GEGfxPrimitive::Initialize failed" without a font or texture or when the primitive cannot be made; the
    /// vertex write's code with "GEGfxPrimitive::SetVertexUV failed".
    int Initialize(unsigned capacity, GEFont* font, ZPX_TEXTURE_UNIT* texture, float size);
    /// Lays out the text (null: empty), at most the capacity's characters, stopping at a zero byte.
    void SetText(const char* text);
    void SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    /// The four vertices of character index; nothing outside the capacity.
    void SetColor(int index, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void SetAlpha(uint8_t a);

    unsigned GetCapacity() const { return m_nCapacity; }
    float GetWidth() const { return m_fWidth; }
    float GetHeight() const { return m_fHeight; }
    float GetSize() const { return m_fSize; }

    unsigned m_nCapacity = 0;
    GEFont* m_pFont = nullptr; // not owned
    float m_fSize = 1.0f;
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
};
