// Fuzz target: a character file (".prs") loaded by GEPerso into a scene, twice (the second load is the
// re-initialisation that only re-reads the keys), with the shadow switch on. The geometry it may name is in
// FuzzLevel.h.
#include "Foundation/GEApplication.h"
#include "Foundation/GEEnginePrefs.h"
#include "Foundation/GEParser.h"
#include "FuzzLevel.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GECharacter.h"
#include "World/GEGeometryCache.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16) || !fuzz_level::Ready())
        return 0;
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    gEnginePrefs.m_bShadowAllNpc = true;
    {
        GEScene scene(false);
        GEPerso perso(true);
        perso.m_bShadowSwitch = 1;
        if (perso.Load(&parser, &scene, 0) == 0)
        {
            GEFullReload = 0; // a re-initialisation that keeps the loaded objects
            (void)perso.Load(&parser, &scene, 0);
            GEFullReload = 1;
            (void)perso.GetHeadAngle(true);
            (void)perso.GetHeadAngle(false);
        }
    }
    GEGeometryCache::Clear();
    GEReleaseAutomates();
    return 0;
}
