// Validation shared by the texture encoders.
#include "texture/ImageFormatRequest.h"

#include "texture/EncoderLog.h"

namespace zpx_tools
{
// Checks a source image in three steps: pixel format, level table, then the shape of each level.
// The first fault ends the check with one log line, which names the caller through who, and an
// error code; pixel values are not read.
int Check_Pixel_Image(const PIXEL_IMAGE& image, const ENCODER_LOG* log, const char* who)
{
    // Sizes are bounded so that every product of width, height, pitch and level count fits comfortably.
    constexpr int32_t kMaxSide = 1 << 15;
    if (image.m_Format != kFormatRGB && image.m_Format != kFormatRGBA && image.m_Format != kFormatRGBP &&
        image.m_Format != kFormatRGBU)
    {
        Log_Line(log, "Error : %s: expected a 32-bit source (RGB , RGBA, RGBP, RGBU), found format 0x%08x", who,
                 static_cast<unsigned>(image.m_Format));
        return kEncoderBadFormat;
    }
    // Must come before the loop, which indexes m_pLevels. Sixteen levels cover a full halving
    // chain from the largest side: 32768, 16384, down to 1.
    if (image.m_pLevels == nullptr || image.m_LevelCount < 1 || image.m_LevelCount > 16)
    {
        Log_Line(log, "Error : %s: expected 1 to 16 levels, found %d", who,
                 image.m_pLevels == nullptr ? 0 : static_cast<int>(image.m_LevelCount));
        return kEncoderBadArgument;
    }
    for (int32_t l = 0; l < image.m_LevelCount; ++l)
    {
        const PIXEL_LEVEL& level = image.m_pLevels[l];
        // The width limit is tested before the multiplication, so width * 4 stays at or below
        // 131072. A 100-pixel row needs a pitch of at least 400; a negative pitch fails.
        if (level.m_pPixels == nullptr || level.m_Width < 1 || level.m_Height < 1 || level.m_Width > kMaxSide ||
            level.m_Height > kMaxSide || level.m_Pitch < level.m_Width * 4)
        {
            Log_Line(log, "Error : %s: level %d has no pixels or a bad shape (%d x %d, pitch %d)", who,
                     static_cast<int>(l), static_cast<int>(level.m_Width), static_cast<int>(level.m_Height),
                     static_cast<int>(level.m_Pitch));
            return kEncoderBadArgument;
        }
    }
    return kEncoderOk;
}
} // namespace zpx_tools
