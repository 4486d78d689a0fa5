// Text conversion. Fonts index Windows-1252 bytes; UTF-16LE files (with a byte-order mark) are converted
// to them. wchar_t is 32-bit on Linux, so UTF-16 is handled as explicit 16-bit units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform
{
/// The Windows-1252 byte of a Unicode code point, or fallback when it has none.
unsigned char UnicodeToCp1252(uint32_t codePoint, unsigned char fallback = '?');
/// The Unicode code point of a Windows-1252 byte (undefined bytes map to themselves).
uint32_t Cp1252ToUnicode(unsigned char byte);
/// Converts size bytes of UTF-16LE (an odd last byte is ignored; a leading BOM is not skipped) to
/// Windows-1252.
std::string Utf16LeToCp1252(const uint8_t* data, size_t size, unsigned char fallback = '?');
/// UTF-8 of a text that is either UTF-8 already (kept as it is; plain ASCII is) or Windows-1252 bytes (any
/// text that is not valid UTF-8), e.g. for drawing with a UTF-8 font renderer.
std::string Cp1252OrUtf8ToUtf8(std::string_view text);
/// True when the two texts are equal ignoring the case of ASCII letters (key paths, value names, class
/// and item names compare this way, as on the original platform).
bool EqualIgnoringCase(std::string_view a, std::string_view b);
} // namespace platform
