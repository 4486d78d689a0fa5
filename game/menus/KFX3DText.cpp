// The menus' text primitive: one quad per character.
#include "menus/KFX3DText.h"

#include "Foundation/GELog.h"
#include "Media/GEFont.h"

// Builds a fixed pool of capacity quads once, then rewrites their vertices in place as the text or
// colour changes. Quad i owns vertices 4i to 4i + 3, the numbering that layout and colouring
// share. Initialize comes first, since SetText reads the capacity and font it stores. SetText
// leaves colours alone, so they belong to the slot, not the letter.
int KFX3DText::Initialize(unsigned capacity, GEFont* font, ZPX_TEXTURE_UNIT* texture, float size)
{
    m_Size = size;
    m_Capacity = capacity;
    m_pFont = font;
    if (GEGfxPrimitive::Initialize(texture, 273, 5, 6, true) != 0)
    {
        GELog("GEGfxPrimitive::Initialize failed");
        return 177;
    }
    if (const int code = CreateQuads(static_cast<int>(capacity), true); code != 0)
        return code;
    for (int i = 0; i < GetVertexCount(); ++i)
    {
        if (const int code = SetVertexUV(i, 0.0f, 0.0f); code != 0)
        {
            GELog("GEGfxPrimitive::SetVertexUV failed");
            return code;
        }
        (void)SetVertexColor(i, 255, 255, 255, 255);
    }
    Refresh();
    ApplyMeshFlags(0);
    Show(true);
    return 0;
}

void KFX3DText::SetText(const char* text)
{
    m_Width = 0.0f;
    m_Height = 0.0f;
    unsigned n = 0;
    if (text != nullptr && m_pFont != nullptr)
    {
        const float s = m_pFont->GetZoom() * m_Size;
        // One image pixel in text units: s = 20 on a 256-wide image gives about 0.078; a zero
        // width gives 0 instead of dividing by zero.
        const float pixel = m_pFont->GetImageWidth() != 0 ? s / static_cast<float>(m_pFont->GetImageWidth()) : 0.0f;
        float pen = 0.0f;
        for (; n < m_Capacity && text[n] != '\0'; ++n)
        {
            GEFontLetter letter{};
            if (!m_pFont->CopyLetter(static_cast<unsigned char>(text[n]), &letter))
                (void)m_pFont->CopyLetter(32, &letter); // unknown: the space's letter (or nothing)
            const float w = s * (letter.right - letter.left);
            // Positive only while top exceeds bottom: s = 20, top 0.9, bottom 0.8 give 2.
            const float h = -s * (letter.bottom - letter.top);
            const int v = static_cast<int>(4 * n);
            (void)SetVertex(v, pen, h, 0.0f);
            (void)SetVertexUV(v, letter.left, letter.top);
            (void)SetVertex(v + 1, pen, 0.0f, 0.0f);
            (void)SetVertexUV(v + 1, letter.left, letter.bottom);
            (void)SetVertex(v + 2, pen + w, h, 0.0f);
            (void)SetVertexUV(v + 2, letter.right, letter.top);
            (void)SetVertex(v + 3, pen + w, 0.0f, 0.0f);
            (void)SetVertexUV(v + 3, letter.right, letter.bottom);
            const float advance = w + s * m_pFont->GetSpacing() + pixel;
            // Trailing spacing and pixel count too, so the width ends at the next pen position.
            m_Width += advance;
            m_Height += h;
            pen += advance;
        }
    }
    // Slots filled by a longer earlier text would otherwise still show; a null text or font leaves
    // n at 0 and collapses every quad.
    for (unsigned i = n; i < m_Capacity; ++i)
        for (int k = 0; k < 4; ++k)
            (void)SetVertex(static_cast<int>(4 * i) + k, 0.0f, 0.0f, 0.0f);
    SetUpdateFlags(0, 0x110);
}

void KFX3DText::SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Covers unused slots too, so a longer text set later has the colour.
    for (int i = 0; i < GetVertexCount(); ++i)
        (void)SetVertexColor(i, r, g, b, a);
    SetUpdateFlags(0, 0x1f);
}

void KFX3DText::SetCharColor(unsigned index, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (index >= m_Capacity)
        return;
    // Index 2 writes vertices 8 to 11.
    for (int k = 0; k < 4; ++k)
        (void)SetVertexColor(static_cast<int>(4 * index) + k, r, g, b, a);
    SetUpdateFlags(0, 0x1f);
}

void KFX3DText::SetAlpha(uint8_t a)
{
    for (int i = 0; i < GetVertexCount(); ++i)
        (void)SetVertexAlpha(i, a);
    SetUpdateFlags(0, 0x1f);
}
