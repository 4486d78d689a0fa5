// Bitmap fonts read from keyword files.
#include "Media/GEFont.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GEReadCount.h"

#include <cstdio>
#include <cstring>
#include <new>

// Reads a bitmap font from a keyword file and answers letter and text-width queries on it. Load
// gathers everything in locals and replaces the font's fields only after the last step that can
// fail, so a font already loaded survives a bad file. GetLetter is the one lookup; CopyLetter and
// GetStringWidth both go through it. Registered fonts share this list from construction to
// destruction.
GEMultiList GEFontList;

namespace
{
constexpr int kFontMemoryAllocationFailed = 26;
constexpr int kUserError = 177;

// The copy belongs to the caller, who frees it with delete[]. Null comes back both for null text
// and for failed memory, so Load treats a null file name as a memory failure.
char* CopyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = std::strlen(text);
    char* copy = new (std::nothrow) char[n + 1];
    if (copy != nullptr)
        std::memcpy(copy, text, n + 1);
    return copy;
}
} // namespace

GEFont::GEFont(bool registered)
{
    if (registered)
    {
        m_bRegistered = 1;
        GEFontList.AddStart(this);
    }
}

GEFont::~GEFont()
{
    // An unregistered font was never put in the list, so only a registered one is taken out.
    if (m_bRegistered != 0)
        GEFontList.Remove(this);
    delete[] m_pFileName;
    delete[] m_pImageFileName;
    delete[] m_pCharset;
}

int GEFont::Load(const char* file)
{
    GEParser parser;
    int result = parser.Load(file);
    if (result != 0)
    {
        GELog("GEParser::Load failed with filename %s", file != nullptr ? file : "(null)");
        return result;
    }
    char* image = nullptr;
    char* charset = nullptr;
    unsigned width = 0, height = 0, count = 0;
    float zoom = 0.0f, spacing = 0.0f;
    // Each early return after this point goes through here, because the image and charset strings
    // belong to Load until the fields take them over. Deleting one still null does nothing.
    auto fail = [&](int code)
    {
        delete[] image;
        delete[] charset;
        return code;
    };
    if ((result = parser.GetString("[IMAGE]", &image, true, false)) != 0)
    {
        GELog("GEParser::GetString failed with key [IMAGE]");
        return fail(result);
    }
    if ((result = parser.GetUnsignedInt("[IMAGE_WIDTH]", &width, true)) != 0 ||
        (result = parser.GetUnsignedInt("[IMAGE_HEIGHT]", &height, true)) != 0)
    {
        GELog("GEParser::GetUnsignedInt failed with key [IMAGE_WIDTH] or [IMAGE_HEIGHT]");
        return fail(result);
    }
    if ((result = parser.GetFloat("[ZOOM_FACTOR]", &zoom, true)) != 0 ||
        (result = parser.GetFloat("[SPACE_BETWEEN_CHAR]", &spacing, true)) != 0)
    {
        GELog("GEParser::GetFloat failed with key [ZOOM_FACTOR] or [SPACE_BETWEEN_CHAR]");
        return fail(result);
    }
    if ((result = parser.GetString("[CHARSET]", &charset, true, false)) != 0)
    {
        GELog("GEParser::GetString failed with key [CHARSET]");
        return fail(result);
    }
    if ((result = parser.GetUnsignedInt("[NB_CHAR]", &count, true)) != 0)
    {
        GELog("GEParser::GetUnsignedInt failed with key [NB_CHAR]");
        return fail(result);
    }
    // The letters' coordinates are divided by the image size: a size of 0 has no coordinates.
    if (width == 0 || height == 0)
    {
        GELog("GEFont::Load : image size %ux%u in %s, both must be positive", width, height, file);
        return fail(kUserError);
    }
    // Letters are taken line by line, so a count larger than the lines present costs nothing before the
    // first missing "[CHAR]" ends the load.
    std::vector<GEFontLetter> letters;
    for (unsigned i = 0; i < count; ++i)
    {
        // The search goes on from the current place instead of the start, so each pass takes the
        // next letter line.
        if ((result = parser.GetLine("[CHAR]", false, false)) != 0)
        {
            GELog("GEParser::GetLine failed with key [CHAR] (%u of %u)", i, count);
            return fail(result);
        }
        // Five numbers as %d reads them, a value past the int limits stopping there.
        int numbers[5] = {};
        const char* at = parser.GetLastLine();
        bool five = at != nullptr;
        // Each read moves the text position past the number it took, and the first failure ends
        // the loop.
        for (int k = 0; k < 5 && five; ++k)
            five = GEReadClampedInt(at, &numbers[k], &at);
        const auto [code, x0, y0, x1, y1] = numbers;
        if (!five)
        {
            GELog("GEFont::Load : [CHAR] line %u of %s does not hold five integers", i, file);
            return fail(kUserError);
        }
        GEFontLetter letter;
        // Codes above 32767 turn negative here: 65535 is stored as -1. GetLetter compares as
        // unsigned, so it still finds them.
        letter.code = static_cast<int16_t>(static_cast<uint16_t>(code & 0xffff));
        letter.left = static_cast<float>(x0) / static_cast<float>(width);
        // The image counts rows downwards and the texture coordinate upwards, hence the
        // subtraction. With a height of 128, y0 = 32 gives 1 - 0.25 = 0.75.
        letter.top = 1.0f - static_cast<float>(y0) / static_cast<float>(height);
        letter.right = static_cast<float>(x1) / static_cast<float>(width);
        letter.bottom = 1.0f - static_cast<float>(y1) / static_cast<float>(height);
        letters.push_back(letter);
    }
    char* fileName = CopyText(file);
    if (fileName == nullptr)
        return fail(kFontMemoryAllocationFailed);
    // Nothing from here on can fail, so the old strings can go and the fields take ownership of
    // the new ones.
    delete[] m_pFileName;
    delete[] m_pImageFileName;
    delete[] m_pCharset;
    m_pFileName = fileName;
    m_pImageFileName = image;
    m_pCharset = charset;
    m_ImageWidth = width;
    m_ImageHeight = height;
    m_Zoom = zoom;
    m_Spacing = spacing;
    m_Letters = std::move(letters);
    return 0;
}

// Linear search in file order, so the first of two letters with the same code wins.
const GEFontLetter* GEFont::GetLetter(int code) const
{
    uint16_t wanted = static_cast<uint16_t>(code & 0xffff);
    for (const GEFontLetter& letter : m_Letters)
        if (static_cast<uint16_t>(letter.code) == wanted)
            return &letter;
    return nullptr;
}

bool GEFont::CopyLetter(int code, GEFontLetter* out) const
{
    const GEFontLetter* letter = GetLetter(code);
    if (letter == nullptr || out == nullptr)
        return false;
    *out = *letter;
    return true;
}

float GEFont::GetStringWidth(const char* text) const
{
    if (text == nullptr)
        return 0.0f;
    float width = 0.0f;
    // A letter with left 0.25 and right 0.375, spacing 0.025 and zoom 2 adds (0.125 + 0.025) x 2 =
    // 0.3. Spacing is also added after the last letter.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c)
        if (const GEFontLetter* letter = GetLetter(*c))
            width += (letter->right - letter->left + m_Spacing) * m_Zoom;
    return width;
}
