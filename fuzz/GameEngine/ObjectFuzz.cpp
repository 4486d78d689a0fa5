// Fuzz target: an object file (".obj") loaded by GEObject into a scene through the geometry cache, then a
// second object of the same file (a clone), then the first loaded again (a restart). The geometry it may
// name is in FuzzLevel.h.
#include "Foundation/GEApplication.h"
#include "Foundation/GEParser.h"
#include "FuzzLevel.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GEGeometryCache.h"
#include "World/GEObject.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16) || !fuzz_level::Ready())
        return 0;
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    {
        GEScene scene(false);
        GEObject first(true);
        if (first.Load(&parser, &scene, 1) == 0)
        {
            GEObject second(true);
            (void)second.Load(&parser, &scene, 1);
            GEFullReload = 0; // a restart that keeps the loaded objects
            (void)first.Load(&parser, &scene, 1);
            GEFullReload = 1;
        }
    }
    GEGeometryCache::Clear();
    GEReleaseAutomates();
    return 0;
}
