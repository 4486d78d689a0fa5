// The user text of a node: the lines of the text keys held by the interpolators of its '@txt' plugs.
// Processors look for their tags in an upper-case copy of each line.
#pragma once

#include "zpx/keys.h"

#include <cctype>
#include <string>

namespace zpx_geometry
{
/// True when the line, upper-cased, contains keyword (an upper-case tag). A null line contains nothing.
inline bool Upper_Line_Contains(const char* line, const char* keyword)
{
    if (line == nullptr || keyword == nullptr)
        return false;
    std::string copy(line);
    for (char& c : copy)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return copy.find(keyword) != std::string::npos;
}

/// True when every line of the text is empty.
inline bool All_Lines_Empty(ZPX_TEXT_KEYS* text)
{
    for (int i = 0; i < text->Line_Count(); ++i)
    {
        const ZPX_TEXT_KEY* key = text->Get_Line(i);
        if (key != nullptr && key->Line != nullptr && key->Line[0] != 0)
            return false;
    }
    return true;
}
} // namespace zpx_geometry
