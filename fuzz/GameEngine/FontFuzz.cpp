// Fuzz target: a font file, then every byte value's letter and a text of every byte through the width.
#include "Foundation/GECoreLoader.h"
#include "FuzzMemoryFile.h"
#include "Media/GEFont.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = ZpxLoadCore() == 0;
    if (!loaded)
        return 0;
    FuzzMemoryFile file(data, size);
    if (!file.IsOpen())
        return 0;
    GEFont font(true);
    if (font.Load(file.Path()) != 0)
    {
        if (font.GetLetterCount() != 0 || font.GetFileName() != nullptr)
            std::abort(); // a failed load must leave the font empty as it was
        return 0;
    }
    char all[256];
    for (int c = 1; c < 256; ++c)
    {
        all[c - 1] = static_cast<char>(c);
        GEFontLetter letter;
        if (font.CopyLetter(c, &letter) != (font.GetLetter(c) != nullptr))
            std::abort();
    }
    all[255] = 0;
    (void)font.GetStringWidth(all);
    return 0;
}
