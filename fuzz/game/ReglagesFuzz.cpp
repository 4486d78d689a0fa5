// Fuzz target: a gameplay tuning file ("Reglages.ini") read by KLoadReglages.
#include "Foundation/GEParser.h"
#include "app/KGameWiring.h"
#include "characters/KReglages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The start of the game program, at the first input: the engine wired, then the application made.
    static const bool started = (KStartGameLayer(), true);
    (void)started;
    if (size > (1u << 16))
        return 0;
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    (void)KLoadReglages(parser);
    gReglages = KReglages();
    return 0;
}
