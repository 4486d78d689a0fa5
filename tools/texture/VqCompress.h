// Dreamcast vector-quantised textures ('DCVQ'): a codebook of 2 x 2-texel entries (8 bytes each) followed by one
// index byte per 2 x 2 block in twiddled order, optionally with the whole mipmap chain.
//
// Inputs: the source at size x size, size = the smaller of the request's width and height, a power of two (the
// caller converts first); with mipmaps (request levels other than 1) its first log2(size) levels, each half the size
// of the one before (size down to 2 x 2). The pixel format follows the source's alpha type: 0 RGB565 (YUV422 when
// the request's YUV byte is set), 1 ARGB1555, 2 ARGB4444. The fast byte selects the median split and one
// refinement pass; otherwise the threshold split and up to 32 passes.
// Sizes below 16 are not vector-quantised: the result is the twiddled image (Twiddle_Image) of the source.
//
// Output: `out` holds the codebook bytes then the index bytes; `record` the texture type word and the data size
// (codes x 8 + index count); VQ_Compress_Size gives the size for a request.
//
// Codes: 0; kEncoderBadSize (not square, not a power of two, a level of the wrong size or missing);
// kEncoderBadFormat (alpha type outside 0..2); kEncoderBadArgument; kEncoderNoMemory; kEncoderCancelled.
// Progress: "VQ compression...%s [%d - %d (%d/%d)]" with the trainer's numbers.
#pragma once

#include "texture/EncoderLog.h"
#include "texture/ImageFormatRequest.h"
#include "texture/Twiddle.h"

#include <cstddef>
#include <cstdint>

namespace zpx_tools
{
// Bytes VQ_Compress writes for an image of width x height: the twiddled size below 16, else codebook + indices.
// 0 when the shape is refused.
size_t VQ_Compress_Size(int32_t width, int32_t height, int32_t request_levels);

[[nodiscard]] int VQ_Compress(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out,
                              size_t out_size, DC_TEXTURE_RECORD* record, const ENCODER_LOG* log);
} // namespace zpx_tools
