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

/// The block format whose 4 x 4 blocks a format's level 0 holds: 'DXT1' for 'DXT1' and the generic 'GNRC',
/// 'DXT5' for 'DXT5' and 'GNRA', 'DXT3' for 'DXT3'; 0 for any other format.
ZPX_ID Block_Format(ZPX_ID format);
/// Bytes of one block of a block format (8 for DXT1, 16 for DXT3 and DXT5), 0 for any other format.
int Block_Bytes(ZPX_ID format);
/// Decodes width x height pixels of blocks (block rows pitch bytes apart, size bytes readable at data) into out
/// as 0xAARRGGBB, memory row order; false when the format has no blocks or the data is too short for them.
bool Decode_Blocks(ZPX_ID format, const uint8_t* data, uint64_t size, uint64_t pitch, int width, int height,
                   uint32_t* out);
} // namespace zpx_core
