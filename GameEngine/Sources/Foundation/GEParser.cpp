// GEParser: loading, key search and the typed getters.
#include "Foundation/GEParser.h"

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "platform/text.h"
#include "zpx/storage.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace
{
// memmem for the parser's short keys: memchr jumps to each occurrence of the key's first byte (keys start
// with '[', which is rare in the text around them), then the rest is compared. Unlike memmem it has no
// per-call set-up, which dominated when the next key is a few bytes away.
const char* FindBytes(const char* text, size_t length, const char* key, size_t keyLength)
{
    if (keyLength == 0 || keyLength > length)
        return nullptr;
    const char* end = text + length - keyLength + 1; // the last place the key can start, plus one
    for (const char* p = text; p < end;)
    {
        const char* hit = static_cast<const char*>(std::memchr(p, key[0], size_t(end - p)));
        if (hit == nullptr)
            return nullptr;
        if (std::memcmp(hit + 1, key + 1, keyLength - 1) == 0)
            return hit;
        p = hit + 1;
    }
    return nullptr;
}

// The number at p as strtof reads it, and where it ends. Plain decimal numbers, which level files hold, go
// through from_chars (correctly rounded, as strtof is, and much faster) and stop at limit; a '+' sign, a
// hexadecimal number, a NaN (strtof keeps the payload of "nan(...)") or anything from_chars refuses goes to
// strtof.
float ReadFloat(const char* p, const char* limit, const char** end)
{
    const char* q = p;
    while (q < limit && (*q == ' ' || (*q >= '\t' && *q <= '\r')))
        ++q;
    if (q < limit && *q != '+')
    {
        float value = 0.0f;
        auto [next, error] = std::from_chars(q, limit, value);
        if (error == std::errc() && !std::isnan(value) && (next == limit || (*next != 'x' && *next != 'X')))
        {
            *end = next;
            return value;
        }
    }
    char* stop = nullptr;
    float value = std::strtof(p, &stop);
    *end = stop;
    return value;
}

constexpr int kFileNotFound = 4;
constexpr int kKeyWithoutValue = 6;
constexpr int kBadValue = 7;
constexpr int kKeyNotFound = 13;
constexpr int kBufferTooSmall = 99;

// Padding after the text, so that a reader looking one or two characters ahead always meets zeros.
constexpr size_t kAnsiPadding = 16;
constexpr size_t kUnicodePadding = 32;
// Token limits of the key search: 1023 bytes, or 511 UTF-16 characters, as in a 1024-byte work buffer.
constexpr size_t kMaxAnsiToken = 1023;
constexpr size_t kMaxUnicodeToken = 511;
// Word limits of GetString: "%255s" in ANSI, a 256-byte work buffer (127 characters) in UTF-16.
constexpr size_t kMaxAnsiWord = 255;
constexpr size_t kMaxUnicodeWord = 127;
// Work buffer of the numeric getters.
constexpr size_t kNumberBuffer = 256;

// Separators of the key search: space and line ends, not tabs.
bool IsKeySeparator(unsigned c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

// White space of values, as isspace in the "C" locale.
bool IsWhite(unsigned c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsTrueWord(const char* word, size_t length)
{
    static const char* const kTrue[] = {"oui", "true", "yes", "on"};
    for (const char* candidate : kTrue)
        if (std::strlen(candidate) == length && strncasecmp(word, candidate, length) == 0)
            return true;
    return false;
}

// atoi without its undefined overflow: out-of-range values stop at the int limits.
int ToInt(const char* text)
{
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
} // namespace

GEParser::~GEParser()
{
    delete[] m_pBuffer;
    delete[] m_pLastString;
    delete[] m_pLastLine;
}

void GEParser::Replace(char*& slot, char* value)
{
    delete[] slot;
    slot = value;
}

int GEParser::Load(const char* path)
{
    int why = 0;
    ZPX_STREAM* stream = gBigFileManager.Open(path, &why);
    if (stream == nullptr)
    {
        // The code stays "file not found" whatever the cause; the line says what stood in the file's place.
        GELog("GEParser::Load : GEBigFileManager::Open failed for file %s (%s)", path != nullptr ? path : "(null)",
              gBigFileManager.DescribeOpenFailure(path, why).c_str());
        return kFileNotFound;
    }
    // The file is read straight into the text buffer (sized once, never cleared first): Adopt works in place.
    const uint32_t size = gBigFileManager.GetSize(stream);
    char* buffer = new (std::nothrow) char[size_t(size) + kUnicodePadding];
    uint32_t got = 0;
    if (buffer != nullptr)
    {
        while (got < size)
        {
            uint32_t step = stream->Read(buffer + got, size - got);
            if (step == 0)
                break;
            got += step;
        }
    }
    gBigFileManager.Close(stream);
    if (buffer == nullptr || got != size)
    {
        GELog("GEParser::Load : file %s expected %u bytes, read %u (%s)", path, size, got,
              buffer == nullptr ? "no memory for it" : "the file ends early");
        delete[] buffer;
        return kFileNotFound;
    }
    Adopt(buffer, size);
    return 0;
}

int GEParser::LoadFromMemory(const void* data, size_t size)
{
    if (data == nullptr)
        size = 0;
    if (size > SIZE_MAX - kUnicodePadding)
        return kFileNotFound;
    char* buffer = new (std::nothrow) char[size + kUnicodePadding];
    if (buffer == nullptr)
    {
        GELog("GEParser::Load : no memory for %zu bytes", size);
        return kFileNotFound;
    }
    if (size != 0)
        std::memcpy(buffer, data, size);
    Adopt(buffer, size);
    return 0;
}

void GEParser::Adopt(char* buffer, size_t size)
{
    static_assert(kUnicodePadding >= kAnsiPadding);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
    const bool unicode = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const size_t length = unicode ? size - 2 : size;
    const size_t padding = unicode ? kUnicodePadding : kAnsiPadding;

    size_t chars = 0;
    if (unicode)
    {
        std::memmove(buffer, buffer + 2, length);
        // The text ends at its first zero character (an odd last byte is no character).
        chars = length / 2;
        for (size_t i = 0; i < chars; ++i)
            if (buffer[2 * i] == 0 && buffer[2 * i + 1] == 0)
            {
                chars = i;
                break;
            }
        std::memset(buffer + 2 * chars, 0, length + padding - 2 * chars);
    }
    else
    {
        // The line feed that ends every text goes at its first zero byte: a stray zero byte in a text is a
        // line end, and the text after it is read on. Every later zero byte is a line feed too: left a zero,
        // it would end the key search there (the search stands still on an empty token), so the keys after
        // it would be missing. A line feed also follows the text, so its last line always ends.
        for (char* zero = static_cast<char*>(std::memchr(buffer, 0, length)); zero != nullptr;
             zero = static_cast<char*>(std::memchr(zero, 0, length - static_cast<size_t>(zero - buffer))))
            *zero = '\n';
        buffer[length] = '\n';
        std::memset(buffer + length + 1, 0, padding - 1);
        chars = length + 1;
    }

    // Starts of the tokens too long for the key search (ANSI; the UTF-16 search walks its tokens anyway).
    // A token is long when no separator stands among its first kMaxAnsiToken + 1 characters. From each
    // token start the walk looks back from the end of that window for a separator and jumps past it, so
    // ordinary text costs a few looks per window and only a long token is walked to its end.
    std::vector<size_t> longTokens;
    if (!unicode)
    {
        const auto* text = reinterpret_cast<const unsigned char*>(buffer);
        size_t start = 0; // a token start: the text's start, or just after a separator
        while (start < chars && chars - start > kMaxAnsiToken)
        {
            size_t j = start + kMaxAnsiToken;
            while (j > start && !IsKeySeparator(text[j]))
                --j;
            if (IsKeySeparator(text[j]))
            {
                start = j + 1;
                continue;
            }
            longTokens.push_back(start);
            size_t end = start + kMaxAnsiToken + 1;
            while (end < chars && !IsKeySeparator(text[end]))
                ++end;
            start = end + 1;
        }
    }

    delete[] m_pBuffer;
    m_pBuffer = buffer;
    m_LongTokens = std::move(longTokens);
    m_Unicode = unicode;
    m_Chars = chars;
    m_Length = unicode ? 2 * chars : chars;
    m_Cursor = 0;
    m_PreviousCursor = 0;
}

unsigned GEParser::Char(size_t index) const
{
    if (index >= m_Chars)
        return 0;
    if (!m_Unicode)
        return static_cast<unsigned char>(m_pBuffer[index]);
    const auto* p = reinterpret_cast<const unsigned char*>(m_pBuffer) + 2 * index;
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

const char* GEParser::PointerAt(size_t index) const
{
    return m_pBuffer + (m_Unicode ? 2 * index : index);
}

int GEParser::Found(const char* key, size_t pos, size_t& index)
{
    // Line ends after the key are skipped; what stands then tells whether the key has a value.
    while (pos < m_Chars && (Char(pos) == '\r' || Char(pos) == '\n'))
        ++pos;
    const unsigned next = Char(pos);
    if ((pos >= m_Chars || next == 0 || next == '/' || next == '[') && std::strncmp(key, "[END", 4) != 0)
        return kKeyWithoutValue;
    m_Cursor = pos;
    index = pos;
    return 0;
}

int GEParser::FindAnsi(const char* key, size_t keyLength, size_t pos, size_t& index)
{
    // The same answers as the token walk, found with memmem: a hit counts when it is a whole token, and a
    // token longer than the limit between the start and the hit ends the search as the walk would.
    size_t from = pos;
    while (from < m_Chars)
    {
        const char* hit = FindBytes(m_pBuffer + from, m_Chars - from, key, keyLength);
        if (hit == nullptr)
            return kKeyNotFound;
        const size_t start = static_cast<size_t>(hit - m_pBuffer);
        const size_t end = start + keyLength;
        const bool startsToken = start == pos || IsKeySeparator(static_cast<unsigned char>(m_pBuffer[start - 1]));
        const bool endsToken = end >= m_Chars || IsKeySeparator(static_cast<unsigned char>(m_pBuffer[end]));
        if (startsToken && endsToken)
        {
            auto longToken = std::lower_bound(m_LongTokens.begin(), m_LongTokens.end(), pos);
            if (longToken != m_LongTokens.end() && *longToken < start)
                return kKeyNotFound;
            return Found(key, end, index);
        }
        from = start + 1;
    }
    return kKeyNotFound;
}

int GEParser::Find(const char* key, bool fromStart, size_t& index)
{
    m_PreviousCursor = m_Cursor;
    if (m_pBuffer == nullptr || key == nullptr)
        return kKeyNotFound;
    const size_t keyLength = std::strlen(key);
    const size_t maxToken = m_Unicode ? kMaxUnicodeToken : kMaxAnsiToken;
    size_t pos = fromStart ? 0 : m_Cursor;
    // A key that cannot be one token is never found.
    if (keyLength == 0 || keyLength > maxToken || std::strpbrk(key, " \r\n") != nullptr)
        return kKeyNotFound;
    if (!m_Unicode)
        return FindAnsi(key, keyLength, pos, index);
    for (;;)
    {
        while (pos < m_Chars && IsKeySeparator(Char(pos)))
            ++pos;
        if (pos >= m_Chars)
            return kKeyNotFound;
        // The text holds no zero character before m_Chars, so a token is never empty here.
        const size_t start = pos;
        while (pos < m_Chars && !IsKeySeparator(Char(pos)))
            ++pos;
        const size_t length = pos - start;
        if (length > maxToken)
            return kKeyNotFound;
        bool equal = length == keyLength;
        for (size_t i = 0; equal && i < length; ++i)
            equal = platform::UnicodeToCp1252(Char(start + i)) == static_cast<unsigned char>(key[i]);
        if (equal)
            return Found(key, pos, index);
        while (pos < m_Chars && (Char(pos) == '\r' || Char(pos) == '\n'))
            ++pos;
        if (pos >= m_Chars)
            return kKeyNotFound;
    }
}

int GEParser::FindKey(const char* key, const char** outPosition, bool fromStart)
{
    size_t index = 0;
    int result = Find(key, fromStart, index);
    if (result == 0 && outPosition != nullptr)
        *outPosition = PointerAt(index);
    return result;
}

size_t GEParser::Convert(size_t first, size_t last, char* out, size_t maxBytes) const
{
    if (!m_Unicode)
    {
        // ANSI text is already Windows-1252: one copy.
        size_t n = 0;
        if (maxBytes > 0)
        {
            n = first < last ? std::min(last - first, maxBytes - 1) : 0;
            if (n != 0)
                std::memcpy(out, m_pBuffer + first, n);
            out[n] = '\0';
        }
        return n;
    }
    size_t n = 0;
    for (size_t i = first; i < last && n + 1 < maxBytes; ++i)
        out[n++] = m_Unicode ? static_cast<char>(platform::UnicodeToCp1252(Char(i))) : m_pBuffer[i];
    if (maxBytes > 0)
        out[n] = '\0';
    return n;
}

char* GEParser::Extract(size_t first, size_t last, bool keepUnicode) const
{
    const size_t count = last - first;
    if (m_Unicode && keepUnicode)
    {
        char* block = new (std::nothrow) char[2 * count + 2]();
        if (block != nullptr)
            std::memcpy(block, PointerAt(first), 2 * count);
        return block;
    }
    char* block = new (std::nothrow) char[count + 1];
    if (block != nullptr)
        Convert(first, last, block, count + 1);
    return block;
}

bool GEParser::ScanWord(size_t index, size_t& first, size_t& last) const
{
    if (!m_Unicode)
    {
        const auto* text = reinterpret_cast<const unsigned char*>(m_pBuffer);
        while (index < m_Chars && IsWhite(text[index]))
            ++index;
        first = index;
        const size_t limit = std::min(m_Chars, first + kMaxAnsiWord);
        while (index < limit && !IsWhite(text[index]))
            ++index;
        last = index;
        return last > first;
    }
    while (index < m_Chars && IsWhite(Char(index)))
        ++index;
    first = index;
    while (index < m_Chars && index - first < kMaxAnsiWord && !IsWhite(Char(index)))
        ++index;
    last = index;
    return last > first;
}

int GEParser::InitGet(const char* key, char* buffer, size_t bufferSize, bool fromStart)
{
    size_t pos = 0;
    int result = Find(key, fromStart, pos);
    if (result != 0)
        return result;
    // In UTF-16 the white-space test looks at the low byte of each character, as the original reader did.
    while (pos < m_Chars && IsWhite(Char(pos) & 0xFF))
        ++pos;
    const size_t first = pos;
    while (pos < m_Chars && !IsWhite(Char(pos) & 0xFF))
        ++pos;
    const size_t count = pos - first;
    const size_t unit = m_Unicode ? 2 : 1;
    if (buffer == nullptr || bufferSize < unit || count > (bufferSize - unit) / unit)
    {
        GELog("GEParser::InitGet : Given buffer too small to receive string");
        return kBufferTooSmall;
    }
    std::memcpy(buffer, PointerAt(first), count * unit);
    std::memset(buffer + count * unit, 0, unit);
    return 0;
}

int GEParser::GetNumberText(const char* key, bool fromStart, char* value, size_t size, const char* failure)
{
    int result = InitGet(key, value, size, fromStart); // ends with a zero character on success
    if (result != 0)
    {
        // A missing key is an answer, not a failure: readers ask for optional keys.
        if (result != kKeyNotFound)
            GELog("%s", failure);
        return result;
    }
    if (m_Unicode)
    {
        // In place: each 16-bit character becomes one byte, so the write never overtakes the read.
        const auto* units = reinterpret_cast<const unsigned char*>(value);
        size_t n = 0;
        for (; units[2 * n] != 0 || units[2 * n + 1] != 0; ++n)
            value[n] =
                static_cast<char>(platform::UnicodeToCp1252(unsigned(units[2 * n]) | unsigned(units[2 * n + 1]) << 8));
        value[n] = '\0';
    }
    return 0;
}

int GEParser::GetInt(const char* key, int* out, bool fromStart)
{
    char value[kNumberBuffer];
    int result = GetNumberText(key, fromStart, value, sizeof(value), "GEParser::GetInt failed");
    if (result == 0 && out != nullptr)
        *out = ToInt(value);
    return result;
}

int GEParser::GetUnsignedInt(const char* key, unsigned* out, bool fromStart)
{
    char value[kNumberBuffer];
    int result = GetNumberText(key, fromStart, value, sizeof(value), "GEParser::GetUnsignedInt failed");
    if (result == 0 && out != nullptr)
        *out = static_cast<unsigned>(ToInt(value));
    return result;
}

int GEParser::GetFloat(const char* key, float* out, bool fromStart)
{
    char value[kNumberBuffer];
    int result = GetNumberText(key, fromStart, value, sizeof(value), "GEParser::GetFloat failed");
    if (result == 0 && out != nullptr)
        *out = static_cast<float>(std::strtod(value, nullptr)); // atof without its undefined overflow
    return result;
}

int GEParser::GetVector(const char* key, GEVector3* out, bool fromStart)
{
    size_t pos = 0;
    int result = Find(key, fromStart, pos);
    if (result != 0)
        return result;
    // The numbers may stand on several lines, and are read from at most the next 255 characters.
    char text[kNumberBuffer];
    const size_t last = pos + sizeof(text) - 1 < m_Chars ? pos + sizeof(text) - 1 : m_Chars;
    float values[3] = {0, 0, 0};
    // limit: the end of the window; a number running into it is read up to it, as from the bounded copy.
    auto parse = [&values](const char* p, const char* limit)
    {
        int count = 0;
        for (; count < 3; ++count)
        {
            const char* end = nullptr;
            values[count] = ReadFloat(p, limit, &end);
            if (end == p)
                break;
            p = end;
        }
        return std::make_pair(count, p);
    };
    // ANSI text is parsed where it stands (the text ends with a line feed and zeros, so strtof stops);
    // only when the numbers run past the 255-character window is the bounded copy read instead.
    int count = 0;
    bool parsed = false;
    if (!m_Unicode)
    {
        auto [n, end] = parse(m_pBuffer + pos, m_pBuffer + last);
        if (end <= m_pBuffer + last && (n == 3 || end < m_pBuffer + last))
        {
            count = n;
            parsed = true;
        }
    }
    if (!parsed)
    {
        const size_t length = Convert(pos, last, text, sizeof(text));
        values[0] = values[1] = values[2] = 0;
        count = parse(text, text + length).first;
    }
    if (count < 3)
        return kBadValue;
    if (out != nullptr)
    {
        out->x = values[0];
        out->y = values[1];
        out->z = values[2];
    }
    return 0;
}

int GEParser::GetString(const char* key, char** out, bool fromStart, bool keepUnicode)
{
    size_t pos = 0;
    int result = Find(key, fromStart, pos);
    if (result != 0)
        return result;
    while (pos < m_Chars && Char(pos) == ' ')
        ++pos;

    char* value = nullptr;
    if (!m_Unicode)
    {
        size_t first = 0;
        size_t last = 0;
        if (!ScanWord(pos, first, last))
        {
            GELog("nbitem invalide");
            return kBadValue;
        }
        value = Extract(first, last, false);
    }
    else
    {
        size_t last = pos;
        while (last < m_Chars && last - pos < kMaxUnicodeWord && !IsKeySeparator(Char(last)))
            ++last;
        if (keepUnicode)
        {
            value = Extract(pos, last, true); // an empty value is accepted
        }
        else
        {
            // Converted, then read as one word: tabs and other white space end it.
            char text[kMaxUnicodeWord + 1];
            size_t n = Convert(pos, last, text, sizeof(text));
            size_t first = 0;
            while (first < n && IsWhite(static_cast<unsigned char>(text[first])))
                ++first;
            size_t end = first;
            while (end < n && !IsWhite(static_cast<unsigned char>(text[end])))
                ++end;
            if (end == first)
            {
                GELog("nbitem invalide");
                return kBadValue;
            }
            value = new (std::nothrow) char[end - first + 1];
            if (value != nullptr)
            {
                std::memcpy(value, text + first, end - first);
                value[end - first] = '\0';
            }
        }
    }
    if (value == nullptr)
        return kBadValue;
    if (out != nullptr)
        *out = value;
    else
        Replace(m_pLastString, value);
    return 0;
}

int GEParser::GetString(const char* key, bool fromStart, bool keepUnicode)
{
    return GetString(key, nullptr, fromStart, keepUnicode);
}

int GEParser::GetWord(const char* key, char* buffer, size_t bufferSize, bool fromStart)
{
    size_t pos = 0;
    int result = Find(key, fromStart, pos);
    if (result != 0)
        return result;
    // Mend: the word was taken from the position itself, which for "[KEY] value" is the space after the key,
    // so every value on its key's line read as empty (7). Spaces and tabs before the word are skipped.
    while (pos < m_Chars && (Char(pos) == ' ' || Char(pos) == '\t'))
        ++pos;
    size_t last = pos;
    while (last < m_Chars && !IsWhite(Char(last)))
        ++last;
    if (last == pos)
        return kBadValue;
    // Mend: the word was copied into the caller's buffer whatever its length, so a long word in a data file
    // overran the buffer; the caller gives its size and a word that does not fit fails with 99.
    if (buffer == nullptr || last - pos >= bufferSize)
    {
        GELog("GEParser::GetWord : word of %zu characters for a buffer of %zu bytes", last - pos, bufferSize);
        return kBufferTooSmall;
    }
    Convert(pos, last, buffer, bufferSize);
    return 0;
}

int GEParser::GetLine(const char* key, char** out, bool fromStart, bool keepUnicode)
{
    size_t pos = 0;
    int result = Find(key, fromStart, pos);
    if (result != 0)
        return result;
    size_t last = pos;
    if (!m_Unicode)
    {
        while (last < m_Chars && Char(last) != '\n')
            ++last;
        // The carriage return of a CR-LF pair is not part of the line. Mend: the byte before the line feed was
        // dropped whatever it was, so in a file with bare line feeds every line lost its last character; only
        // a carriage return is dropped.
        if (last > pos && Char(last - 1) == '\r')
            --last;
    }
    else
    {
        while (last < m_Chars && Char(last) != '\r' && Char(last) != '\n')
            ++last;
    }
    char* value = Extract(pos, last, keepUnicode);
    if (value == nullptr)
        return kBadValue;
    if (out != nullptr)
        *out = value;
    else
        Replace(m_pLastLine, value);
    return 0;
}

int GEParser::GetLine(const char* key, bool fromStart, bool keepUnicode)
{
    return GetLine(key, nullptr, fromStart, keepUnicode);
}

int GEParser::KeyExists(const char* key, bool fromStart)
{
    size_t pos = 0;
    int result = Find(key, fromStart, pos);
    return result == 0 || result == kKeyWithoutValue ? 0 : kKeyNotFound;
}

int GEParser::GetBool(const char* key, uint8_t* out, bool fromStart)
{
    size_t pos = 0;
    int result = Find(key, fromStart, pos);
    if (result != 0)
        return result;
    // The first word after the key, in both encodings. Mend: a UTF-16 file's value was the whole rest of the
    // line, which holds the space after the key (and any comment), so "[KEY] true" read as false there while
    // its ANSI twin read true; the word is read as in ANSI files.
    size_t first = 0;
    size_t last = 0;
    bool value = false;
    if (ScanWord(pos, first, last))
    {
        char word[kMaxAnsiWord + 1];
        size_t n = Convert(first, last, word, sizeof(word));
        value = IsTrueWord(word, n);
    }
    if (out != nullptr)
        *out = value ? 1 : 0;
    return 0;
}
