// Fuzz target: a gameplay tuning file ("Reglages.ini") read by KLoadReglages.
#include "Foundation/GEParser.h"
#include "characters/KReglages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    (void)KLoadReglages(parser);
    gReglages = KReglages();
    return 0;
}
