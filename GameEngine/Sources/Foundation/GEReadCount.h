// Counts and sizes read from data text (a level's keys, names with numbers in them), bounded where they are
// read: a number that would size an allocation or a loop is refused with one log line naming the key, the value
// as written and the bound, never read past the int limits.
#pragma once

/// The words of the refusal line, "<key>: <what> <value> is out of bounds, it must be from <low> to <high>":
/// the level checker knows a refused count by them.
inline constexpr const char* kGECountOutOfBounds = " is out of bounds, it must be from ";

/// The decimal number at text as atoi reads it (white space, a sign, the digits up to the first other
/// character; no digit reads 0), without overflow: a value past the int limits is only out of bounds. Within
/// low..high: *out takes it, true. Otherwise *out is untouched, the line above is logged (what: what the number
/// counts, such as "particle count"), false. end, when given, receives where the number stops.
bool GEReadCount(const char* key, const char* what, const char* text, int low, int high, int* out,
                 const char** end = nullptr);

/// A count already read as a number (GEParser::GetInt stops at the int limits): within low..high, true;
/// otherwise the same line, false.
bool GECheckCount(const char* key, const char* what, long long value, int low, int high);

/// Numbers that size nothing (a colour, an angle, a frame group of a name), read without the undefined overflow
/// of atoi and sscanf's %d: the number at text as strtol reads it (white space, a sign, the digits), a value past
/// the int limits stopping at the limit. False, with *out untouched, when no digit follows; end, when given,
/// receives where the number stops (text itself when there is none).
bool GEReadClampedInt(const char* text, int* out, const char** end = nullptr);
