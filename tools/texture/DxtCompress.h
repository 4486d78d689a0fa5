// DXT1, DXT3 and DXT5 block compression (S3TC block layouts) of a 32-bit image chain into caller memory.
//
// Endpoint choice: a bounded brute-force search around the block's colour bounds, driven in turn by blue, green and
// red: the driving channel picks the indices over every candidate endpoint pair within +-64 of the block's minimum
// and maximum (5-6-5 steps), and the two other channels are then fitted to those indices. Fast mode collapses every
// range to the masked bounds. Alpha (DXT5) is searched the same way in steps of 8, in both the eight-value and the
// six-value block modes.
//
// Inputs: the source image at the request's size (level 0 is request width x height; the caller has converted it);
// `request.m_Levels` 1 compresses level 0 only, any other value every level of the source; the fast byte of the
// options. DXT1 allows three-colour blocks with transparent black only when the source's alpha type is not 0.
// Levels smaller than 4 x 4 get one block per started tile, the missing pixels repeating the level's last row and
// column.
//
// Output: the blocks of level 0, then of each further level; tiles left to right, rows of tiles top to bottom.
// DXT1 stores one 8-byte colour block per tile; DXT3 and DXT5 an 8-byte alpha block followed by the colour block.
// Size: Dxt_Image_Size (at most 16 bytes per started tile of every level).
//
// Codes: 0; kEncoderBadSize (request below 4 x 4, or source level 0 not at the request's size); kEncoderBadArgument
// (bad source, output too small); kEncoderCancelled (the log's
// "Broken" flag; nothing usable is left in the output).
#pragma once

#include "texture/EncoderLog.h"
#include "texture/ImageFormatRequest.h"

#include <cstddef>
#include <cstdint>

namespace zpx_tools
{
// Bytes the compressed chain takes: 8 (DXT1) or 16 (DXT3, DXT5) per started 4 x 4 tile of every level compressed
// (level 0 only when `request_levels` is 1). 0 for another format or a bad image.
size_t Dxt_Image_Size(uint32_t format, const PIXEL_IMAGE& image, int32_t request_levels);

[[nodiscard]] int Compress_DXT1(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out,
                                size_t out_size, const ENCODER_LOG* log);
[[nodiscard]] int Compress_DXT3(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out,
                                size_t out_size, const ENCODER_LOG* log);
[[nodiscard]] int Compress_DXT5(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, uint8_t* out,
                                size_t out_size, const ENCODER_LOG* log);

// Block coders over 16 pixels (64 bytes, blue, green, red, alpha, pixel i at column i mod 4 and row i div 4),
// each writing one 8-byte block.
// A transparent colour block is a three-colour block whose index 3 marks pixels with alpha below 128.
void Fit_Color_Block(const uint8_t* pixels, uint8_t* out, bool transparent, bool fast);
void Pack_Explicit_Alpha(const uint8_t* pixels, uint8_t* out);
void Fit_Alpha_Block(const uint8_t* pixels, uint8_t* out, bool fast);

// The colour search scores many candidate endpoint pairs at once with the widest integer kernel the processor runs
// (chosen at start-up). Every kernel gives the same blocks; this picks one (a kernel the processor lacks, or -1,
// means the widest it has) and returns the one now in use.
enum : int
{
    kDxtKernelScalar = 0,
    kDxtKernelSse2 = 1,
    kDxtKernelAvx2 = 2,
};
int Dxt_Select_Pair_Kernel(int kernel);
} // namespace zpx_tools
