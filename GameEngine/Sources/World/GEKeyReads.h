// Logged reads of keyword files for the world's file readers (controller files, sound packs): each read
// searches forward from the parser's cursor and logs the key that failed.
#pragma once

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// Largest count a world file may give; a count must also fit in the text it comes from.
constexpr int32_t GE_MAX_FILE_COUNT = 65536;

/// The integer after key; the parser's code, logged, when it is missing or bad.
inline int GEReadKeyInt(GEParser& parser, const char* key, int32_t& out)
{
    const int result = parser.GetInt(key, &out, false);
    if (result != 0)
        GELog("GEParser::GetInt failed for key %s", key);
    return result;
}

/// A count after key: 7, logged under reader's name, when it is negative, above GE_MAX_FILE_COUNT or larger
/// than the text itself.
inline int GEReadKeyCount(GEParser& parser, const char* key, int32_t& out, const char* reader)
{
    if (int result = GEReadKeyInt(parser, key, out))
        return result;
    if (out < 0 || out > GE_MAX_FILE_COUNT || static_cast<size_t>(out) > parser.GetLength())
    {
        GELog("%s : %s %d is not a possible count", reader, key, out);
        return 7;
    }
    return 0;
}

/// The word after key; the parser's code, logged, when it is missing.
inline int GEReadKeyWord(GEParser& parser, const char* key, std::string& out)
{
    const int result = parser.GetString(key, false, false);
    if (result != 0)
    {
        GELog("GEParser::GetString failed for key %s", key);
        return result;
    }
    out = parser.GetLastString() != nullptr ? parser.GetLastString() : "";
    return 0;
}
