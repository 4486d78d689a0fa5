// Fuzz target: a sound-pack file (an actor's [SONGS] file) read from memory into its packs and sounds.
#include "Foundation/GEParser.h"
#include "World/GEControllerSound.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    std::vector<GESoundPackEntry> packs;
    (void)GEReadSoundPackFile(parser, packs);
    // The pack controllers built from what was read, without a sound device.
    for (const GESoundPackEntry& entry : packs)
    {
        GEControllerSound pack(false);
        pack.m_nMaterial = entry.material;
        pack.m_bRandom = entry.random == 1;
        (void)pack.PickByWeight(static_cast<int>(entry.sounds.size() % 100));
        (void)pack.Handle();
    }
    return 0;
}
