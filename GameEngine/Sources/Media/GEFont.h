// GEFont: a bitmap font. A font file names the font's image and lists each character's rectangle in it;
// texts are drawn one character per byte, the byte value (0..255, Windows-1252) being the character code.
//
// Font file (keyword file): "[IMAGE]" image file, "[IMAGE_WIDTH]" and "[IMAGE_HEIGHT]" in pixels,
// "[ZOOM_FACTOR]", "[SPACE_BETWEEN_CHAR]", "[CHARSET]" (kept, not interpreted), "[NB_CHAR]" n, all searched
// from the start; then n "[CHAR]" lines read forward, each "code x0 y0 x1 y1" in image pixels. A letter keeps
// left = x0 / width, top = 1 - y0 / height, right = x1 / width, bottom = 1 - y1 / height, and the code's low
// 16 bits.
//
// Codes: the parser's (4 file, 13 key missing, ...); 177 for a "[CHAR]" line without five integers or an
// image size of 0. A failed load leaves the font as it was.
#pragma once

#include "Foundation/GEMultiList.h"

#include <cstdint>
#include <vector>

/// Every registered font, the newest first.
extern GEMultiList GEFontList;

struct GEFontLetter
{
    int16_t code;
    float left;
    float top;
    float right;
    float bottom;
};

class GEFont
{
public:
    /// All fields empty; a registered font is put at the front of GEFontList.
    explicit GEFont(bool registered);
    /// A registered font leaves the list.
    ~GEFont();
    GEFont(const GEFont&) = delete;
    GEFont& operator=(const GEFont&) = delete;

    int Load(const char* file);
    /// The first letter whose code equals the code's low 16 bits; null when absent.
    const GEFontLetter* GetLetter(int code) const;
    /// Copies the letter record; false when absent.
    bool CopyLetter(int code, GEFontLetter* out) const;
    /// Sum over the characters the font has of (right - left + spacing) x zoom; others count 0. The bytes are
    /// read unsigned. Null or empty: 0.
    float GetStringWidth(const char* text) const;

    const char* GetFileName() const { return m_pFileName; }
    const char* GetImageFileName() const { return m_pImageFileName; }
    unsigned GetImageWidth() const { return m_ImageWidth; }
    unsigned GetImageHeight() const { return m_ImageHeight; }
    const char* GetCharset() const { return m_pCharset; }
    int GetLetterCount() const { return static_cast<int>(m_Letters.size()); }
    float GetZoom() const { return m_Zoom; }
    float GetSpacing() const { return m_Spacing; }

private:
    uint8_t m_bRegistered = 0;
    char* m_pFileName = nullptr;
    char* m_pImageFileName = nullptr;
    unsigned m_ImageWidth = 0;
    unsigned m_ImageHeight = 0;
    char* m_pCharset = nullptr;
    std::vector<GEFontLetter> m_Letters;
    float m_Zoom = 0.0f;
    float m_Spacing = 0.0f;
};
