// Fuzz target: a world colour octree file read by GEColor, then looked up at a few points.
#include "World/GEBufferStream.h"
#include "World/GEColor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    GEBufferStream stream(data, static_cast<uint32_t>(size));
    GEColor color;
    if (color.Load(&stream))
    {
        float rgba[4];
        const float points[][3] = {{0, 0, 0}, {1, 2, 3}, {-5, 40, 1e6f}, {50, 50, 50}, {0.5f, 99.9f, 12}};
        for (const float* p : points)
            color.GetColor(p[0], p[1], p[2], rgba);
    }
    return 0;
}
