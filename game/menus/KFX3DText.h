// KFX3DText: a line of text drawn in a 3D scene as one textured quad per character, cut from a bitmap font.
//
// Minimal version: what the menus and the loading screen need of the game's text primitive (the HUD's own
// version, with the contextual help beside it, replaces this file under the same interface).
//
// Quad i of a text lies in the text's local XY plane (x right, y up) with its lower edge on y = 0; letters
// advance by their width plus the font's spacing and one image pixel, all scaled by zoom x size.
#pragma once

#include "Media/GEGfxPrimitive.h"

#include <cstdint>

class GEFont;

class KFX3DText : public GEGfxPrimitiveQuad
{
public:
    KFX3DText() = default;
    ~KFX3DText() override = default;

    /// Keeps capacity, font and size and builds capacity quads with colours on the font texture (material
    /// flags 273, blend 5 and 6, clamped): every vertex white, texture (0, 0). 177 when the primitive cannot
    /// be built, the vertex code otherwise.
    int Initialize(unsigned capacity, GEFont* font, ZPX_TEXTURE_UNIT* texture, float size);
    /// Lays out the first min(length, capacity) characters (stopping at a zero byte); a character the font
    /// lacks takes the space's letter; the remaining quads collapse to the origin.
    void SetText(const char* text);
    /// Colour of every character.
    void SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    /// Colour of one character (nothing outside the capacity).
    void SetCharColor(unsigned index, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    /// Alpha of every character.
    void SetAlpha(uint8_t a);

    unsigned GetCapacity() const { return m_Capacity; }
    float GetWidth() const { return m_Width; }
    float GetHeight() const { return m_Height; }
    float GetSize() const { return m_Size; }

private:
    unsigned m_Capacity = 0;
    GEFont* m_pFont = nullptr;
    float m_Size = 1.0f;
    float m_Width = 0.0f;
    float m_Height = 0.0f;
};
