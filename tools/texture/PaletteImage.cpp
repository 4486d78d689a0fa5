// Shapes and index layout of palette images.
#include "texture/PaletteImage.h"

#include <algorithm>
#include <cstring>

namespace zpx_tools
{
// Defines the shape rules and the index layout that the palette builders share.
// Palette_Entry_Count doubles as the format test, since it gives 0 for anything but the two
// palette formats. Level_Bytes sizes one level, Palette_Level_Offset sums the levels before a
// given one, and Palette_Index_Size uses that same sum as the total. Begin_Palette_Image ties
// these together, running its checks before it writes to the result.
int Palette_Entry_Count(uint32_t format)
{
    if (format == kFormatPAL8)
    {
        return 256;
    }
    return format == kFormatPAL4 ? 16 : 0;
}

void Palette_Clamp_Size(uint32_t format, int32_t* width, int32_t* height)
{
    // Any format other than PAL8 gets the second set of limits, so the format has to be checked
    // before this call, as Begin_Palette_Image does.
    if (format == kFormatPAL8)
    {
        *width = std::clamp<int32_t>(*width, 16, 512);
        *height = std::clamp<int32_t>(*height, 16, 512);
    }
    else
    {
        *width = std::clamp<int32_t>(*width, 32, 1024);
        *height = std::clamp<int32_t>(*height, 16, 1024);
    }
}

namespace
{
size_t Level_Bytes(uint32_t format, const PIXEL_LEVEL& level)
{
    // PAL4 row positions are already rounded up to even, so halving them is exact: width 33 gives
    // 34 positions and 17 bytes a row.
    const size_t rows = static_cast<size_t>(level.m_Height);
    return format == kFormatPAL8 ? Palette_Row_Positions(format, level.m_Width) * rows
                                 : Palette_Row_Positions(format, level.m_Width) / 2 * rows;
}
} // namespace

size_t Palette_Index_Size(uint32_t format, const PIXEL_IMAGE& source, int32_t levels)
{
    if (Palette_Entry_Count(format) == 0 || source.m_pLevels == nullptr || levels < 1 || levels > source.m_LevelCount)
    {
        return 0;
    }
    // The level count serves as an exclusive end, so the offset just past the last wanted level is
    // the total size.
    return Palette_Level_Offset(format, source, levels);
}

size_t Palette_Level_Offset(uint32_t format, const PIXEL_IMAGE& source, int32_t level)
{
    size_t offset = 0;
    for (int32_t l = 0; l < level && l < source.m_LevelCount; ++l)
    {
        offset += Level_Bytes(format, source.m_pLevels[l]);
    }
    return offset;
}

int Begin_Palette_Image(const PIXEL_IMAGE& image, const IMAGE_FORMAT_REQUEST& request, PALETTE_IMAGE* result,
                        const ENCODER_LOG* log, const char* who)
{
    if (result == nullptr)
    {
        Log_Line(log, "Error : %s: no result palette image", who);
        return kEncoderBadArgument;
    }
    if (Palette_Entry_Count(request.m_Format) == 0)
    {
        Log_Line(log, "Error : %s: expected a PAL8 or PAL4 request, found format 0x%08x", who,
                 static_cast<unsigned>(request.m_Format));
        return kEncoderBadFormat;
    }
    if (int code = Check_Pixel_Image(image, log, who); code != kEncoderOk)
    {
        return code;
    }
    int32_t width = request.m_Width;
    int32_t height = request.m_Height;
    Palette_Clamp_Size(request.m_Format, &width, &height);
    if (image.m_pLevels[0].m_Width != width || image.m_pLevels[0].m_Height != height)
    {
        Log_Line(log, "Error : %s: expected a %d x %d source, found %d x %d", who, static_cast<int>(width),
                 static_cast<int>(height), static_cast<int>(image.m_pLevels[0].m_Width),
                 static_cast<int>(image.m_pLevels[0].m_Height));
        return kEncoderBadSize;
    }
    // A request of 1 drops the smaller levels; any other value, 0 included, takes the whole chain.
    const int32_t levels = request.m_Levels == 1 ? 1 : image.m_LevelCount;
    const size_t needed = Palette_Index_Size(request.m_Format, image, levels);
    if (result->m_pIndices == nullptr || result->m_IndexBytes < needed)
    {
        Log_Line(log, "Error : %s: expected %zu bytes for the indices, found %zu", who, needed,
                 result->m_pIndices == nullptr ? size_t{0} : result->m_IndexBytes);
        return kEncoderBadArgument;
    }
    // Nothing in the result is written before this point, so a failed call leaves it as it was.
    // The index bytes are not cleared here.
    result->m_Format = request.m_Format;
    result->m_Width = width;
    result->m_Height = height;
    result->m_LevelCount = levels;
    std::memset(result->m_Palette, 0, sizeof(result->m_Palette));
    return kEncoderOk;
}
} // namespace zpx_tools
