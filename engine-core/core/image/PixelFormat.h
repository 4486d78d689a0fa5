// Pixel formats of the core's images: sizes, and the decoding and encoding of single pixels to and from
// 0xAARRGGBB.
#pragma once

#include "zpx/ids.h"

#include <cstdint>

namespace zpx_core
{
/// The most bytes one image's pixel storage (and any picture decoded into one) may take: 512 MiB. A level,
/// a level chain or a decoded frame above it is refused before anything that large is allocated.
constexpr uint32_t kImageStorageBudget = 512u << 20;

/// True for the formats Convert reads and writes directly: '565 ' '555 ' '1555' '4444' 'PS16' 'RGB ' 'RGBA'
/// 'RGBP' 'RGBU'.
bool Is_Plain_Format(ZPX_ID format);
/// True for 'PAL8' and 'PAL4'.
bool Is_Palette_Format(ZPX_ID format);
/// Bytes a pixel of a plain format takes (2 or 4), 0 otherwise.
int Pixel_Bytes(ZPX_ID format);
/// Bits of alpha a format keeps (0 when it has none).
int Alpha_Bits(ZPX_ID format);
/// Bits of the narrowest colour channel of a plain format.
int Color_Bits(ZPX_ID format);

/// The pixel at p as 0xAARRGGBB (formats without alpha give 255).
uint32_t Decode_Pixel(ZPX_ID format, const uint8_t* p);
/// Writes 0xAARRGGBB in the format, each channel rounded to the nearest value the format holds.
void Encode_Pixel(ZPX_ID format, uint32_t argb, uint8_t* p);
} // namespace zpx_core
