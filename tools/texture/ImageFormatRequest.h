// Shared vocabulary of the texture encoders: the 32-bit source image as plain caller memory, the format request
// the image converter hands to every compressor and palette builder, four-character format codes and the result
// codes.
//
// Inputs: a PIXEL_IMAGE is a chain of levels of 32-bit pixels, bytes in memory order blue, green, red, alpha, rows
// `m_Pitch` bytes apart (pitch >= 4 x width). Level 0 is the full size. The alpha type is the one the engine core
// reports for the image (0 opaque, 1 one-bit alpha, 2 smooth alpha); the encoders only read it.
//
// Codes: every encoder returns 0 on success or one of the codes below, and writes one line to its log saying what
// it expected and what it found. Nothing is written to the caller's outputs beyond the documented sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zpx_tools
{
struct ENCODER_LOG;

// Four characters as a 32-bit value whose bytes in memory are the characters in order ('DXT1' -> "DXT1").
constexpr uint32_t Make_Four_CC(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

constexpr uint32_t kFormatRGB = Make_Four_CC("RGB ");
constexpr uint32_t kFormatRGBA = Make_Four_CC("RGBA");
constexpr uint32_t kFormatRGBP = Make_Four_CC("RGBP");
constexpr uint32_t kFormatRGBU = Make_Four_CC("RGBU");
constexpr uint32_t kFormatDXT1 = Make_Four_CC("DXT1");
constexpr uint32_t kFormatDXT3 = Make_Four_CC("DXT3");
constexpr uint32_t kFormatDXT5 = Make_Four_CC("DXT5");
constexpr uint32_t kFormatPAL4 = Make_Four_CC("PAL4");
constexpr uint32_t kFormatPAL8 = Make_Four_CC("PAL8");
constexpr uint32_t kFormatDCVQ = Make_Four_CC("DCVQ");
constexpr uint32_t kFormatDCTW = Make_Four_CC("DCTW");
constexpr uint32_t kFormat565 = Make_Four_CC("565 ");
constexpr uint32_t kFormat555 = Make_Four_CC("555 ");
constexpr uint32_t kFormat1555 = Make_Four_CC("1555");
constexpr uint32_t kFormat4444 = Make_Four_CC("4444");

// Result codes shared by the encoders.
constexpr int kEncoderOk = 0;
constexpr int kEncoderBadSize = 1;     // image or request outside the format's shape (also the VQ trainer's refusal)
constexpr int kEncoderBadArgument = 2; // null pointer, inconsistent level chain or output buffer too small
constexpr int kEncoderBadFormat = 3;   // format or alpha type the encoder does not handle
constexpr int kEncoderNoMemory = 4;    // a working allocation failed
constexpr int kEncoderCancelled = 9;   // the log's "Broken" flag was set

// Alpha types as the engine core reports them.
constexpr int kAlphaOpaque = 0;
constexpr int kAlphaOneBit = 1;
constexpr int kAlphaSmooth = 2;

// One level of 32-bit pixels (blue, green, red, alpha).
struct PIXEL_LEVEL
{
    const uint8_t* m_pPixels;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Pitch; // bytes from one row to the next, at least 4 x width
};

// A source image: its 32-bit format ('RGB ', 'RGBA', 'RGBP' or 'RGBU'), its levels (level 0 first), the alpha type
// and the name shown in progress captions (may be null).
struct PIXEL_IMAGE
{
    uint32_t m_Format;
    const PIXEL_LEVEL* m_pLevels;
    int32_t m_LevelCount;
    int32_t m_AlphaType;
    const char* m_pName;
};

// What the image converter asks of a compressor or a palette builder. `m_Levels` 1 asks for the top level only;
// any other value asks for the whole chain the source holds. `m_Options`: for DXT and Dreamcast targets byte 0 is
// the fast flag and byte 1 the YUV flag (Dreamcast only); for palette targets the whole word is the palette method.
struct IMAGE_FORMAT_REQUEST
{
    uint32_t m_Format;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Levels;
    uint32_t m_Options;
    uint8_t m_Optimise;
    uint8_t m_Dither;
};

// Checks that an image is usable at all: a 32-bit format, levels present, each with pixels, a size of at least 1 x 1
// and a pitch of at least 4 x width. `who` names the caller in the log line. Returns 0, kEncoderBadFormat or
// kEncoderBadArgument.
[[nodiscard]] int Check_Pixel_Image(const PIXEL_IMAGE& image, const ENCODER_LOG* log, const char* who);

// Pixel (x, y) of a level; the caller keeps x and y inside the level.
inline const uint8_t* Pixel_At(const PIXEL_LEVEL& level, int32_t x, int32_t y)
{
    return level.m_pPixels + static_cast<ptrdiff_t>(y) * level.m_Pitch + static_cast<ptrdiff_t>(x) * 4;
}

inline bool Request_Fast(const IMAGE_FORMAT_REQUEST& request)
{
    return (request.m_Options & 0xFFu) != 0;
}

inline bool Request_YUV(const IMAGE_FORMAT_REQUEST& request)
{
    return ((request.m_Options >> 8) & 0xFFu) != 0;
}
} // namespace zpx_tools
