// Twiddled (Morton-order) layout of Dreamcast textures.
#include "texture/Twiddle.h"

#include <new>
#include <vector>

namespace zpx_tools
{
// Converts square power-of-two images into 16-bit texels stored in interleaved order, row bits on
// the even index positions and column bits on the odd ones. Twiddle_Image derives a 16-bit format
// from the image's own, packs level 0 row by row into a temporary buffer and hands that to
// Twiddle_Texels. Twiddle_Texels walks the output indexes upwards and uses Untwiddle_Index to find
// the source texel of each. Row 1, column 2 gives index 1 + 8 = 9.
uint32_t Twiddle_Index(uint32_t row, uint32_t column)
{
    uint32_t index = 0;
    for (uint32_t bit = 0; bit < 16; ++bit)
    {
        index |= ((row >> bit) & 1u) << (2 * bit);
        index |= ((column >> bit) & 1u) << (2 * bit + 1);
    }
    return index;
}

void Untwiddle_Index(uint32_t index, uint32_t* row, uint32_t* column)
{
    uint32_t r = 0;
    uint32_t c = 0;
    // Exact inverse of Twiddle_Index for coordinates below 65536: index 9 (binary 1001) puts bit 0
    // into row bit 0 and bit 3 into column bit 1, giving row 1, column 2.
    for (uint32_t bit = 0; bit < 16; ++bit)
    {
        r |= ((index >> (2 * bit)) & 1u) << bit;
        c |= ((index >> (2 * bit + 1)) & 1u) << bit;
    }
    *row = r;
    *column = c;
}

bool Is_Twiddle_Shape(int32_t width, int32_t height)
{
    // ANDing with width - 1 clears the lowest set bit, so 8 leaves 0 and passes while 12 leaves 8
    // and is refused. The cap of 32768 keeps a twiddled index within 30 bits.
    return width >= 1 && width == height && width <= (1 << 15) && (width & (width - 1)) == 0;
}

namespace
{
// A channel of 8 bits to `bits` bits, rounded to the nearest step as the core's image conversion does.
unsigned Twiddle_Quantize(unsigned value, unsigned bits)
{
    const unsigned top = (1u << bits) - 1u;
    // Adding 127 before the division rounds to the nearest step: 130 at 5 bits is (4030 + 127) /
    // 255 = 16, where plain division would give 15.
    return (value * top + 127u) / 255u;
}
} // namespace

uint16_t Pack_Texel_16(const uint8_t* pixel, uint32_t format16)
{
    // Rounded, not truncated: truncation darkens every channel by up to one step, and the texels would differ
    // from the ones the core's conversion makes of the same pixels.
    const unsigned b = pixel[0];
    const unsigned g = pixel[1];
    const unsigned r = pixel[2];
    const unsigned a = pixel[3];
    if (format16 == kFormat565)
    {
        return static_cast<uint16_t>(Twiddle_Quantize(r, 5) << 11 | Twiddle_Quantize(g, 6) << 5 |
                                     Twiddle_Quantize(b, 5));
    }
    if (format16 == kFormat555)
    {
        return static_cast<uint16_t>(Twiddle_Quantize(r, 5) << 10 | Twiddle_Quantize(g, 5) << 5 |
                                     Twiddle_Quantize(b, 5));
    }
    if (format16 == kFormat1555)
    {
        return static_cast<uint16_t>((a >= 128 ? 0x8000u : 0u) | Twiddle_Quantize(r, 5) << 10 |
                                     Twiddle_Quantize(g, 5) << 5 | Twiddle_Quantize(b, 5));
    }
    // Any format other than the three tested above is packed as 4444; the value is not validated
    // here.
    return static_cast<uint16_t>(Twiddle_Quantize(a, 4) << 12 | Twiddle_Quantize(r, 4) << 8 |
                                 Twiddle_Quantize(g, 4) << 4 | Twiddle_Quantize(b, 4));
}

int Twiddle_Texels(const uint16_t* texels, int32_t width, int32_t height, uint32_t format16, uint8_t* out,
                   size_t out_size, DC_TEXTURE_RECORD* record, const ENCODER_LOG* log)
{
    uint32_t type_word;
    if (format16 == kFormat4444)
    {
        type_word = 0x102;
    }
    else if (format16 == kFormat555)
    {
        type_word = 0x105;
    }
    else if (format16 == kFormat565)
    {
        type_word = 0x101;
    }
    else if (format16 == kFormat1555)
    {
        type_word = 0x100;
    }
    else
    {
        Log_Line(log, "Error : Twiddle: expected a 16-bit format (565 , 555 , 1555, 4444), found 0x%08x",
                 static_cast<unsigned>(format16));
        return kEncoderBadFormat;
    }
    // Has to hold before the loop below: in a non-square or non-power-of-two grid, an untwiddled
    // row or column could lie outside the source.
    if (!Is_Twiddle_Shape(width, height))
    {
        Log_Line(log, "Error : Twiddle: expected a square power-of-two image, found %d x %d", static_cast<int>(width),
                 static_cast<int>(height));
        return kEncoderBadSize;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Two bytes per texel, so an 8 x 8 image needs at least 128 bytes of output.
    if (texels == nullptr || out == nullptr || record == nullptr || out_size < count * 2)
    {
        Log_Line(log, "Error : Twiddle: expected %zu output bytes and a record", count * 2);
        return kEncoderBadArgument;
    }
    // Going through the destination in order writes each output texel once. A 2 x 2 image is read
    // as (0,0), (1,0), (0,1), (1,1) in (row, column), that is, down the first column and then down
    // the second.
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t r;
        uint32_t c;
        Untwiddle_Index(static_cast<uint32_t>(i), &r, &c);
        const uint16_t texel = texels[static_cast<size_t>(r) * static_cast<size_t>(width) + c];
        // Splitting the texel by hand stores the low byte first whatever the byte order of the
        // host.
        out[i * 2] = static_cast<uint8_t>(texel & 0xFF);
        out[i * 2 + 1] = static_cast<uint8_t>(texel >> 8);
    }
    // The record is filled in last, so a refused call leaves it untouched.
    record->m_TypeWord = type_word;
    record->m_DataSize = static_cast<uint32_t>(count * 2);
    return kEncoderOk;
}

int Twiddle_Image(const PIXEL_IMAGE& image, uint8_t* out, size_t out_size, DC_TEXTURE_RECORD* record,
                  const ENCODER_LOG* log)
{
    // Must come first, because the caption and level 0 are read from the image straight
    // afterwards.
    if (int code = Check_Pixel_Image(image, log, "Twiddle_Image"); code != kEncoderOk)
    {
        return code;
    }
    Log_Printf(log, "Twiddle conversion...%s", image.m_pName != nullptr ? image.m_pName : "");
    const PIXEL_LEVEL& level = image.m_pLevels[0];
    // Twiddle_Texels tests the shape again, but testing it here refuses a bad size before the
    // texel buffer is allocated and filled.
    if (!Is_Twiddle_Shape(level.m_Width, level.m_Height))
    {
        Log_Line(log, "Error : Twiddle: expected a square power-of-two image, found %d x %d",
                 static_cast<int>(level.m_Width), static_cast<int>(level.m_Height));
        return kEncoderBadSize;
    }
    const uint32_t format16 = image.m_Format == kFormatRGB    ? kFormat565
                              : image.m_Format == kFormatRGBP ? kFormat1555
                                                              : kFormat4444;
    std::vector<uint16_t> texels;
    try
    {
        texels.resize(static_cast<size_t>(level.m_Width) * static_cast<size_t>(level.m_Height));
    }
    catch (const std::bad_alloc&)
    {
        Log_Line(log, "Error : Twiddle: no memory for %d x %d texels", static_cast<int>(level.m_Width),
                 static_cast<int>(level.m_Height));
        return kEncoderNoMemory;
    }
    // The buffer is in plain row order, which is what Twiddle_Texels expects as its source.
    for (int32_t y = 0; y < level.m_Height; ++y)
    {
        for (int32_t x = 0; x < level.m_Width; ++x)
        {
            texels[static_cast<size_t>(y) * static_cast<size_t>(level.m_Width) + static_cast<size_t>(x)] =
                Pack_Texel_16(Pixel_At(level, x, y), format16);
        }
    }
    return Twiddle_Texels(texels.data(), level.m_Width, level.m_Height, format16, out, out_size, record, log);
}
} // namespace zpx_tools
