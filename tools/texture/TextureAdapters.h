// Thin adapters between the engine core's images (ZPX_IMAGE) and the texture encoders, which work on plain
// caller memory (PIXEL_IMAGE in, bytes out).
//
// Every adapter converts the source through the core (ZPX_IMAGE::Convert) to 32-bit pixels at the size the
// encoder needs ('RGB ', 'RGBP' or 'RGBA' by the source's alpha type, the whole mipmap chain unless the
// request asks for one level), runs the encoder, and wraps its bytes in a new core image:
//
// | result          | header                                   | storage                  | conversion record      |
// |-----------------|------------------------------------------|--------------------------|------------------------|
// | 'DXT1' 'DXT3' 'DXT5' (or the request's format, e.g. 'DXTC') | size, levels | the blocks of every level | none |
// | 'PAL8' 'PAL4'   | clamped size, levels, word = PS2 palette | indices of every level   | the palette, PS2 layout |
// | 'DCVQ' 'DCTW'   | square size, levels                       | codebook + indices, or texels | {type word, size} |
//
// Rows go in memory order (bottom row first), like every core image.
//
// Each adapter answers a new, unheld image, or null with the encoder's code in *code (when not null) and
// one log line naming what was refused.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/ImageFormatRequest.h"
#include "zpx/material.h"

#include <vector>

class PROGRESS_LOG;

namespace zpx_tools
{
/// The core's images as encoder input: a held 32-bit copy of an image at a size with its level chain.
class PIXEL_SOURCE
{
public:
    PIXEL_SOURCE() = default;
    PIXEL_SOURCE(const PIXEL_SOURCE&) = delete;
    PIXEL_SOURCE& operator=(const PIXEL_SOURCE&) = delete;
    ~PIXEL_SOURCE();

    /// Converts image to width x height in the 32-bit format of its alpha type, with the image's own level
    /// count when it has more than one level, else with levels levels (0: the whole chain down to 1 x 1). 0, or
    /// kEncoderBadSize (size refused), kEncoderBadFormat (the core cannot decode the image), kEncoderNoMemory.
    int Prepare(ZPX_IMAGE* image, int width, int height, int levels);
    /// The source of a square Dreamcast VQ texture: the image as it stands when it holds 32-bit pixels
    /// ('RGBA', 'RGBP', 'RGBU', 'RGB ') of side x side with exactly levels levels (its own mipmap levels), else
    /// its conversion to 'RGBA' at that size and level count. The alpha type is the image's own. Codes as
    /// Prepare.
    int Prepare_Square(ZPX_IMAGE* image, int side, int levels);
    const PIXEL_IMAGE& Get() const { return m_Image; }
    int Alpha_Type() const { return m_Image.m_AlphaType; }

private:
    int Take(ZPX_IMAGE* copy, int alpha, const char* name, int levels);

    ZPX_IMAGE* m_Copy = nullptr; // held
    std::vector<PIXEL_LEVEL> m_Levels;
    PIXEL_IMAGE m_Image = {};
};

/// Levels of the whole chain of a size: 1 + log2 of the larger side (1 for a 1 x 1 image).
int Full_Chain_Levels(int width, int height);

/// An encoder log reporting to a processor's progress log (null: the encoders' defaults).
ENCODER_LOG Make_Encoder_Log(PROGRESS_LOG* log);

/// DXT1, DXT3 or DXT5 blocks (block_format) of the image; the result's header names request.m_Format.
ZPX_IMAGE* Encode_DXT(ZPX_IMAGE* image, uint32_t block_format, const IMAGE_FORMAT_REQUEST& request,
                      const ENCODER_LOG* log, int* code);
/// A 'PAL8' or 'PAL4' image (request.m_Format) at the size the palette builders allow; error as Build_Palette.
ZPX_IMAGE* Encode_Palette(ZPX_IMAGE* image, const IMAGE_FORMAT_REQUEST& request, float* error, const ENCODER_LOG* log,
                          int* code);
/// A 'DCVQ' image (or 'DCTW' when the size is below what vector quantisation takes).
ZPX_IMAGE* Encode_DC_VQ(ZPX_IMAGE* image, const IMAGE_FORMAT_REQUEST& request, const ENCODER_LOG* log, int* code);
/// A 'DCTW' image of level 0 at the request's size. Its texel format follows the image's pixel format:
/// '4444', '555 ', '565 ' and '1555' as they are, 'RGB ' as '565 ', 'RGBP' as '1555', any other as '4444'
/// (DC_Twiddle_Format), the texels made by the core's conversion.
ZPX_IMAGE* Encode_DC_Twiddle(ZPX_IMAGE* image, const IMAGE_FORMAT_REQUEST& request, const ENCODER_LOG* log, int* code);

/// The 16-bit format a twiddled texture of a source pixel format takes.
uint32_t DC_Twiddle_Format(uint32_t source);

/// Codebook entries of a Dreamcast texture (type word's data layout, width): 256 for VQ layouts; 16, 32, 128
/// for small VQ by width 8/16, 32, 64; 16 or 64 for small VQ with mipmaps by width 16 or 32; else 0.
int DC_Codebook_Entries(uint32_t type_word, int width);
} // namespace zpx_tools
