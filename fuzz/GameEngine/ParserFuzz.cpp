// Fuzz target: a keyword text (ANSI or UTF-16) through every getter, from the start and from the cursor;
// and for an ANSI text, the same key searches on its UTF-16 twin must give the same answers (the ANSI
// search takes a faster road than the token walk of UTF-16 texts).
#include "Foundation/GEParser.h"
#include "Foundation/GEVector3.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
bool IsSeparator(uint8_t c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

void CompareWithUtf16Twin(const uint8_t* data, size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        return;
    // The whole text, each zero byte a line feed as the ANSI reading makes it; ASCII only, tokens short enough
    // for both searches.
    std::vector<uint8_t> twin = {0xFF, 0xFE};
    std::vector<std::string> keys = {"[K]", "[NAME]", "[END_WAY]"};
    std::string token;
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t c = data[i] != 0 ? data[i] : uint8_t('\n');
        if (c >= 0x80)
            return;
        twin.push_back(c);
        twin.push_back(0);
        if (IsSeparator(c))
        {
            if (!token.empty() && keys.size() < 10)
                keys.push_back(token);
            token.clear();
        }
        else if ((token += char(c)).size() > 511)
            return;
    }
    if (!token.empty())
        keys.push_back(token);
    GEParser ansi;
    GEParser wide;
    if (ansi.LoadFromMemory(data, size) != 0 || wide.LoadFromMemory(twin.data(), twin.size()) != 0)
        return;
    for (int pass = 0; pass < 3; ++pass)
        for (const std::string& key : keys)
        {
            const bool fromStart = pass == 0;
            int a = ansi.FindKey(key.c_str(), nullptr, fromStart);
            int w = wide.FindKey(key.c_str(), nullptr, fromStart);
            if (a != w)
                std::abort();
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CompareWithUtf16Twin(data, size);
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    static const char* const kKeys[] = {"[NB_PERSO]", "[NAME]", "[POS]", "[FLAG]", "[LINE]", "[END_WAY]", "[K]"};
    for (bool fromStart : {true, false, false})
        for (const char* key : kKeys)
        {
            int i = 0;
            unsigned u = 0;
            float f = 0;
            GEVector3 v;
            uint8_t b = 0;
            char small[8];
            char* text = nullptr;
            (void)parser.GetInt(key, &i, fromStart);
            (void)parser.GetUnsignedInt(key, &u, fromStart);
            (void)parser.GetFloat(key, &f, fromStart);
            (void)parser.GetVector(key, &v, fromStart);
            (void)parser.GetBool(key, &b, fromStart);
            (void)parser.InitGet(key, small, sizeof(small), fromStart);
            (void)parser.GetWord(key, small, sizeof(small), fromStart);
            if (parser.GetString(key, &text, fromStart, true) == 0)
                delete[] text;
            (void)parser.GetString(key, fromStart, false);
            (void)parser.GetLine(key, fromStart, true);
            (void)parser.GetLine(key, fromStart, false);
            (void)parser.KeyExists(key, fromStart);
        }
    return 0;
}
