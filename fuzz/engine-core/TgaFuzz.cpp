// Fuzz target of the TGA reader: any bytes decode or are refused, never read outside the input, and a
// decoded picture has exactly the pixels its size says.
#include "image/TgaReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zpx_core::Tga_Picture picture;
    if (zpx_core::Read_Tga(data, size, picture) == 0)
    {
        size_t bytes = picture.Format == ZPX_ID_OF("1555") ? 2 : 4;
        if (picture.Width <= 0 || picture.Height <= 0 ||
            picture.Pixels.size() != size_t(picture.Width) * size_t(picture.Height) * bytes)
            std::abort();
    }
    return 0;
}
