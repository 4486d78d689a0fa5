// Counts and sizes read from data text, bounded where they are read.
#include "Foundation/GEReadCount.h"

#include "Foundation/GELog.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
bool CountIsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void LogRefusedCount(const char* key, const char* what, const std::string& value, int low, int high)
{
    GELog("%s: %s %s%s%d to %d", key != nullptr ? key : "(no key)", what != nullptr ? what : "count", value.c_str(),
          kGECountOutOfBounds, low, high);
}
} // namespace

bool GEReadCount(const char* key, const char* what, const char* text, int low, int high, int* out, const char** end)
{
    const char* p = text != nullptr ? text : "";
    while (CountIsWhite(*p))
        ++p;
    const char* start = p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Past about 19 digits a long long would overflow: the magnitude stops growing once it is beyond any int,
    // and the digits are still walked so that end lands after them.
    constexpr long long kCountCeiling = 1LL << 40;
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (magnitude < kCountCeiling)
            magnitude = magnitude * 10 + (*p - '0');
    if (end != nullptr)
        *end = p;
    const long long value = negative ? -magnitude : magnitude;
    if (value < low || value > high)
    {
        LogRefusedCount(key, what, std::string(start, size_t(p - start)), low, high);
        return false;
    }
    if (out != nullptr)
        *out = static_cast<int>(value);
    return true;
}

bool GECheckCount(const char* key, const char* what, long long value, int low, int high)
{
    if (value >= low && value <= high)
        return true;
    LogRefusedCount(key, what, std::to_string(value), low, high);
    return false;
}

bool GEReadClampedInt(const char* text, int* out, const char** end)
{
    if (end != nullptr)
        *end = text;
    if (text == nullptr)
        return false;
    char* stop = nullptr;
    const long long value = std::strtoll(text, &stop, 10);
    if (stop == text)
        return false;
    if (end != nullptr)
        *end = stop;
    if (out != nullptr)
        *out = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
    return true;
}
