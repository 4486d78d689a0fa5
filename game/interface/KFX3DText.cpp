#include "interface/KFX3DText.h"

#include "Foundation/GELog.h"
#include "Media/GEFont.h"

#include <cstring>

namespace
{
constexpr uint32_t kMaterialFlags = 273;
constexpr uint32_t kBlendSource = 5;
constexpr uint32_t kBlendDest = 6;
constexpr int kFailure = 177;
} // namespace

int KFX3DText::Initialize(unsigned capacity, GEFont* font, ZPX_TEXTURE_UNIT* texture, float size)
{
    m_fSize = size;
    m_nCapacity = capacity;
    m_pFont = font;
    // Refused as a failed primitive, before anything is made: without a font or a texture the text has no
    // letters to cut and SetText would read through a null font; past 16383 quads the vertex count
    // (4 x capacity) leaves the primitive's vertex limit and, further on, overflows the int counting the
    // vertices.
    if (font == nullptr || texture == nullptr || capacity > 16383 ||
        GEGfxPrimitive::Initialize(texture, kMaterialFlags, kBlendSource, kBlendDest, true) != 0 ||
        CreateQuads(static_cast<int>(capacity), true) != 0)
    {
        GELog("GEGfxPrimitive::Initialize failed");
        m_nCapacity = 0;
        return kFailure;
    }
    for (int i = 0; i < static_cast<int>(capacity) * 4; ++i)
    {
        if (int result = SetVertexUV(i, 0.0f, 0.0f))
        {
            GELog("GEGfxPrimitive::SetVertexUV failed");
            return result;
        }
        (void)SetVertexColor(i, 255, 255, 255, 255); // the index was just checked by SetVertexUV
    }
    Refresh();
    ApplyMeshFlags(0);
    Show(true);
    return 0;
}

void KFX3DText::SetText(const char* text)
{
    m_fWidth = 0.0f;
    m_fHeight = 0.0f;
    if (m_pFont == nullptr || GetMesh() == nullptr)
        return;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const unsigned n = length < m_nCapacity ? static_cast<unsigned>(length) : m_nCapacity;
    const float s = m_pFont->GetZoom() * m_fSize;
    const float imageWidth = m_pFont->GetImageWidth() != 0 ? static_cast<float>(m_pFont->GetImageWidth()) : 1.0f;
    float pen = 0.0f;
    for (unsigned i = 0; i < n; ++i)
    {
        GEFontLetter letter = {};
        if (!m_pFont->CopyLetter(static_cast<uint8_t>(text[i]), &letter))
            (void)m_pFont->CopyLetter(' ', &letter); // no space either: an empty letter
        const float ua = letter.left, va = letter.top, ub = letter.right, vb = letter.bottom;
        const float w = s * (ub - ua);
        const float h = -s * (vb - va);
        const int v = static_cast<int>(4 * i);
        (void)SetVertex(v, pen, h, 0.0f); // indices below 4 x capacity always exist
        (void)SetVertexUV(v, ua, va);
        (void)SetVertex(v + 1, pen, 0.0f, 0.0f);
        (void)SetVertexUV(v + 1, ua, vb);
        (void)SetVertex(v + 2, pen + w, h, 0.0f);
        (void)SetVertexUV(v + 2, ub, va);
        (void)SetVertex(v + 3, pen + w, 0.0f, 0.0f);
        (void)SetVertexUV(v + 3, ub, vb);
        const float advance = w + s * m_pFont->GetSpacing() + s / imageWidth;
        m_fWidth += advance;
        m_fHeight += h;
        pen += advance;
    }
    for (int v = static_cast<int>(4 * n); v < static_cast<int>(4 * m_nCapacity); ++v)
        (void)SetVertex(v, 0.0f, 0.0f, 0.0f);
    SetUpdateFlags(0, 0x110);
}

void KFX3DText::SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    for (int v = 0; v < static_cast<int>(4 * m_nCapacity); ++v)
        (void)SetVertexColor(v, r, g, b, a);
    SetUpdateFlags(0, 0x1f);
}

void KFX3DText::SetColor(int index, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (index < 0 || static_cast<unsigned>(index) >= m_nCapacity)
        return;
    for (int k = 0; k < 4; ++k)
        (void)SetVertexColor(4 * index + k, r, g, b, a);
    SetUpdateFlags(0, 0x1f);
}

void KFX3DText::SetAlpha(uint8_t a)
{
    for (int v = 0; v < static_cast<int>(4 * m_nCapacity); ++v)
        (void)SetVertexAlpha(v, a);
    SetUpdateFlags(0, 0x1f);
}
