// The 5-6-5 copy of a decoded picture into a caller's surface: rows land at even pitches, as 16-bit rows do.
#include "Media/MovieCodec.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using namespace movie;

TEST(MovieConvertPitch, TheCopyOfSixteenBitRowsTakesBothPitchesAsEvenNumbers)
{
    // Two rows of 16 pixels, each pixel its own value.
    std::vector<uint16_t> picture(32);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint16_t>(0x1000 + i);
    struct
    {
        int destPitch, sourcePitch, destRowAt;
    } cases[] = {{32, 32, 32}, {33, 32, 32}, {40, 33, 40}, {41, 33, 40}};
    for (const auto& c : cases)
    {
        std::vector<uint8_t> surface(128, 0xAB);
        ConvertPixels(surface.data(), c.destPitch, reinterpret_cast<const uint8_t*>(picture.data()), c.sourcePitch, 16,
                      2, 2);
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 16; ++x)
            {
                const size_t at = static_cast<size_t>(row * c.destRowAt + 2 * x);
                const uint16_t pixel = static_cast<uint16_t>(surface[at] | surface[at + 1] << 8);
                EXPECT_EQ(pixel, picture[static_cast<size_t>(row * 16 + x)])
                    << c.destPitch << " " << c.sourcePitch << " row " << row << " x " << x;
            }
        // Nothing is written between the rows or after the last one.
        for (size_t at = 32; at < static_cast<size_t>(c.destRowAt); ++at)
            EXPECT_EQ(surface[at], 0xAB) << c.destPitch << " at " << at;
        for (size_t at = static_cast<size_t>(c.destRowAt) + 32; at < surface.size(); ++at)
            EXPECT_EQ(surface[at], 0xAB) << c.destPitch << " at " << at;
    }
}
