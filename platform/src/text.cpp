// Windows-1252 conversion. 0x00-0x7F and 0xA0-0xFF are the same as Unicode (ASCII and Latin-1); only
// 0x80-0x9F need a table. The five bytes 1252 leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1
// control code points of the same value, in both directions, as Windows' own conversion does.
#include "platform/text.h"

namespace platform
{
namespace
{
constexpr uint32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80-0x87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88-0x8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90-0x97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98-0x9F
};
} // namespace

uint32_t Cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kCp1252High[byte - 0x80];
    return byte;
}

unsigned char UnicodeToCp1252(uint32_t codePoint, unsigned char fallback)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    for (unsigned i = 0; i < 32; ++i)
        if (kCp1252High[i] == codePoint)
            return static_cast<unsigned char>(0x80 + i);
    return fallback;
}

std::string Utf16LeToCp1252(const uint8_t* data, size_t size, unsigned char fallback)
{
    std::string out;
    if (!data)
        return out;
    size_t units = size / 2; // an odd last byte is no unit
    out.reserve(units);
    for (size_t i = 0; i < units; ++i)
    {
        uint32_t unit = data[2 * i] | (static_cast<uint32_t>(data[2 * i + 1]) << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units)
        {
            uint32_t next = data[2 * i + 2] | (static_cast<uint32_t>(data[2 * i + 3]) << 8);
            if (next >= 0xDC00 && next <= 0xDFFF)
            {
                // A pair is one code point beyond U+FFFF, which 1252 never holds: one fallback byte.
                uint32_t codePoint = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                out += static_cast<char>(UnicodeToCp1252(codePoint, fallback));
                ++i;
                continue;
            }
        }
        // A lone surrogate is no character: it falls back like any code point 1252 lacks.
        out += static_cast<char>(UnicodeToCp1252(unit, fallback));
    }
    return out;
}
bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string Cp1252OrUtf8ToUtf8(std::string_view text)
{
    // Valid UTF-8 (which plain ASCII is) stays as it is; anything else is read as Windows-1252 bytes.
    bool utf8 = true;
    for (size_t i = 0; i < text.size() && utf8;)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = byte < 0x80         ? 1
                              : (byte >> 5) == 6  ? 2
                              : (byte >> 4) == 14 ? 3
                              : (byte >> 3) == 30 ? 4
                                                  : 0;
        utf8 = length != 0 && i + length <= text.size();
        for (size_t k = 1; k < length && utf8; ++k)
            utf8 = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        i += length != 0 ? length : 1;
    }
    if (utf8)
        return std::string(text);
    std::string drawn;
    for (char c : text)
    {
        const uint32_t code = Cp1252ToUnicode(static_cast<unsigned char>(c));
        if (code < 0x80)
            drawn += static_cast<char>(code);
        else if (code < 0x800)
        {
            drawn += static_cast<char>(0xC0 | (code >> 6));
            drawn += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            drawn += static_cast<char>(0xE0 | (code >> 12));
            drawn += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            drawn += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return drawn;
}
} // namespace platform
