// Field values as text: the one scanner the core's Scan_Field_Value and the command-line tools use.
// The whole text must be numbers of the field's type, separated by blanks (blanks around them allowed):
// a bool is 0 or 1, an int fits in 32 bits, a float is finite and within the float range, a transform's
// flag word fits in 32 unsigned bits. Anything else is refused, with the reason.
#pragma once

#include "zpx/records.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zpx_field_text
{
inline bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// Scans text into value (room for 68 bytes: 16 floats and a flag word at the most) for a field of the
/// given type byte; strings are not scanned here. True when it is a value; else false with a reason
/// ("not a whole number", "out of range" ...).
inline bool Scan(unsigned type, const char* text, uint8_t* value, const char*& why)
{
    why = "not a value of this field";
    if (text == nullptr)
        return false;
    const char* cursor = text;
    auto skip = [&]
    {
        while (Blank(*cursor))
            ++cursor;
    };
    auto whole_number = [&](long long low, long long high, long long& out)
    {
        skip();
        if (*cursor == '\0')
        {
            why = "a number is missing";
            return false;
        }
        char* end = nullptr;
        errno = 0;
        long long number = std::strtoll(cursor, &end, 10);
        if (end == cursor || (*end != '\0' && !Blank(*end)))
        {
            why = "not a whole number";
            return false;
        }
        if (errno == ERANGE || number < low || number > high)
        {
            why = "out of range";
            return false;
        }
        cursor = end;
        out = number;
        return true;
    };
    auto finite_float = [&](float& out)
    {
        skip();
        if (*cursor == '\0')
        {
            why = "a number is missing";
            return false;
        }
        char* end = nullptr;
        errno = 0;
        double number = std::strtod(cursor, &end);
        if (end == cursor || (*end != '\0' && !Blank(*end)))
        {
            why = "not a number";
            return false;
        }
        // Too small to hold (ERANGE towards zero) is taken as the nearest float; too large, nan and inf are not.
        if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max())
        {
            why = "not a finite number in the float range";
            return false;
        }
        cursor = end;
        out = static_cast<float>(number);
        return true;
    };
    switch (type)
    {
    case ZPX_FIELD_BOOL:
    case ZPX_FIELD_INT:
    {
        long long number = 0;
        bool boolean = type == ZPX_FIELD_BOOL;
        if (!whole_number(boolean ? 0 : INT32_MIN, boolean ? 1 : INT32_MAX, number))
        {
            if (boolean && std::strcmp(why, "out of range") == 0)
                why = "a yes/no value is 0 or 1";
            return false;
        }
        int32_t v = static_cast<int32_t>(number);
        std::memcpy(value, &v, 4);
        break;
    }
    case ZPX_FIELD_FLOAT:
    case ZPX_FIELD_COLOR:
    case ZPX_FIELD_SPHERE:
    case ZPX_FIELD_TRANSFORM:
    {
        int count = type == ZPX_FIELD_FLOAT ? 1 : type == ZPX_FIELD_COLOR ? 4 : type == ZPX_FIELD_SPHERE ? 5 : 16;
        for (int i = 0; i < count; ++i)
        {
            float f = 0;
            if (!finite_float(f))
                return false;
            std::memcpy(value + 4 * i, &f, 4);
        }
        if (type == ZPX_FIELD_TRANSFORM)
        {
            long long flags = 0;
            if (!whole_number(0, UINT32_MAX, flags))
                return false;
            uint32_t f = static_cast<uint32_t>(flags);
            std::memcpy(value + 64, &f, 4);
        }
        break;
    }
    default:
        why = "a field of unknown type";
        return false;
    }
    skip();
    if (*cursor != '\0')
    {
        why = "more numbers than the field holds";
        return false;
    }
    return true;
}
} // namespace zpx_field_text
