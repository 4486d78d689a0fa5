// Explicit little-endian reading and writing of file fields, whatever the host.
#pragma once

#include <cstdint>
#include <cstring>

namespace zpx_le
{
inline void Put_U16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}
inline void Put_U32(uint8_t* out, uint32_t value)
{
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void Put_F32(uint8_t* out, float value)
{
    uint32_t bits;
    // Copies the bit pattern, since reading the float through a cast pointer would break the
    // aliasing rules.
    std::memcpy(&bits, &value, 4);
    Put_U32(out, bits);
}
inline uint16_t Get_U16(const uint8_t* in)
{
    return static_cast<uint16_t>(in[0] | in[1] << 8);
}
inline uint32_t Get_U32(const uint8_t* in)
{
    // Each byte is widened before its shift: as int, a top byte of 128 or more would reach the
    // sign bit.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
inline float Get_F32(const uint8_t* in)
{
    uint32_t bits = Get_U32(in);
    float value;
    // Keeps the bits rather than converting the number: 0x3F800000 becomes 1.0f.
    std::memcpy(&value, &bits, 4);
    return value;
}
} // namespace zpx_le
