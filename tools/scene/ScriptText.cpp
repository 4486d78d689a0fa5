// The script host's texts: a script file's bytes (UTF-8, UTF-16 with a mark, Windows-1252) as the engine
// takes them, and the engine's UTF-8 to and from the code page of the fields.
#include "platform/text.h"
#include "scene/ScriptHost.h"
#include "scene/ScriptHostParts.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace zpx_script
{
// ---------------------------------------------------------------------------------------------------------
// Texts

namespace detail
{
void Append_Utf8(std::string& out, uint32_t code)
{
    if (code < 0x80)
        out += char(code);
    else if (code < 0x800)
    {
        out += char(0xc0 | (code >> 6));
        out += char(0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        out += char(0xe0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
    else
    {
        out += char(0xf0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3f));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
}

// Decodes one UTF-8 (or CESU-8) sequence at text[at]; false for a malformed one.
bool Next_Utf8(const std::string& text, size_t& at, uint32_t& code)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char first = byte(at);
    int extra = first < 0x80             ? 0
                : (first & 0xe0) == 0xc0 ? 1
                : (first & 0xf0) == 0xe0 ? 2
                : (first & 0xf8) == 0xf0 ? 3
                                         : -1;
    if (extra < 0 || text.size() - at <= size_t(extra))
        return false;
    code = extra == 0 ? first : first & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i)
    {
        unsigned char next = byte(at + size_t(i));
        if ((next & 0xc0) != 0x80)
            return false;
        code = (code << 6) | (next & 0x3f);
    }
    static constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10ffff)
        return false;
    at += size_t(extra) + 1;
    return true;
}

bool Is_Utf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();)
    {
        uint32_t code = 0;
        if (!Next_Utf8(text, at, code))
            return false;
    }
    return true;
}

std::string Cp1252_To_Utf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        Append_Utf8(out, platform::Cp1252ToUnicode(c));
    return out;
}

// The engine's text in Windows-1252; false (with the character in *bad) when one has no place there. The
// callers refuse such a text with the reason: the code page's conversion would put '?' in the character's place
// and the field would keep a text the script never wrote (lost data).
bool Utf8_To_Cp1252(const std::string& text, std::string& out, uint32_t* bad)
{
    out.clear();
    for (size_t at = 0; at < text.size();)
    {
        uint32_t code = 0;
        if (!Next_Utf8(text, at, code))
        {
            *bad = 0xfffd;
            return false;
        }
        unsigned char byte = platform::UnicodeToCp1252(code, 0);
        if (byte == 0 && code != 0)
        {
            *bad = code;
            return false;
        }
        out += char(byte);
    }
    return true;
}

std::string Utf16_To_Utf8(const std::string& bytes, size_t start, bool big_endian)
{
    std::string out;
    for (size_t at = start; at + 1 < bytes.size(); at += 2)
    {
        auto unit = [&](size_t i)
        {
            auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            return big_endian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
        };
        uint32_t code = unit(at);
        if (code >= 0xd800 && code < 0xdc00 && at + 3 < bytes.size())
        {
            uint32_t low = unit(at + 2);
            if (low >= 0xdc00 && low < 0xe000)
            {
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                at += 2;
            }
        }
        if (code >= 0xd800 && code < 0xe000)
            code = 0xfffd;
        Append_Utf8(out, code);
    }
    return out;
}
} // namespace detail

using namespace detail;

// A file with a byte-order mark is taken in that encoding, and a file whose bytes are all well-formed UTF-8 as
// UTF-8; only the rest is read in the code page. Read in the code page whatever it holds, a script saved in UTF-8
// (what editors write today) would set each accented letter of its texts as two or three other characters, and
// the fields would store them (a plainly wrong value); one saved in UTF-16 would not run at all.
std::string Script_Text_To_Utf8(const std::string& bytes)
{
    auto starts = [&](std::initializer_list<unsigned char> mark)
    {
        if (bytes.size() < mark.size())
            return false;
        size_t i = 0;
        for (unsigned char c : mark)
            if (static_cast<unsigned char>(bytes[i++]) != c)
                return false;
        return true;
    };
    if (starts({0xef, 0xbb, 0xbf}))
        return Script_Text_To_Utf8(bytes.substr(3));
    if (starts({0xff, 0xfe}))
        return Utf16_To_Utf8(bytes, 2, false);
    if (starts({0xfe, 0xff}))
        return Utf16_To_Utf8(bytes, 2, true);
    return Is_Utf8(bytes) ? bytes : Cp1252_To_Utf8(bytes);
}

} // namespace zpx_script
