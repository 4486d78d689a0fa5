// Reading and writing the engine preferences.
#include "Foundation/GEEnginePrefs.h"

#include "Foundation/GERegistryManager.h"

// Moves one process-wide record of display and shadow settings between memory and the registry:
// reading puts fallbacks in the record and lets stored values replace them, while writing stores
// the record as it stands, so a write made before any read replaces the saved choices with the
// initial values.
GEEnginePrefs gEnginePrefs;

void GEReadEnginePrefs()
{
    GERegistryManager registry;
    registry.SetDirectory(GE_ENGINE_PREFS_KEY);
    // The fallbacks must go in before the reads, since a value that cannot be read leaves its
    // field alone: with no "[WIDTH]" stored, the width stays 640.
    gEnginePrefs.m_nPeripheralIndex = 0;
    gEnginePrefs.m_nWidth = 640;
    gEnginePrefs.m_nHeight = 480;
    gEnginePrefs.m_nQuality = 16;
    gEnginePrefs.m_nZBuffer = 16;
    gEnginePrefs.m_nFrequency = 75;
    registry.GetInt("[PERIPHERAL_INDEX]", &gEnginePrefs.m_nPeripheralIndex);
    registry.GetInt("[WIDTH]", &gEnginePrefs.m_nWidth);
    registry.GetInt("[HEIGHT]", &gEnginePrefs.m_nHeight);
    registry.GetInt("[QUALITY]", &gEnginePrefs.m_nQuality);
    registry.GetInt("[ZBUFFER]", &gEnginePrefs.m_nZBuffer);
    registry.GetInt("[FREQUENCY]", &gEnginePrefs.m_nFrequency);
    // The shadow pair gets no fallback above, so a failed read here keeps whatever the record held
    // before the call.
    registry.GetInt("[SHADOW_PRECISION]", &gEnginePrefs.m_nShadowPrecision);
    registry.GetBool("[SHADOW_ALLNPC]", &gEnginePrefs.m_bShadowAllNpc);
    // Compared unsigned, so a negative value is out of range too.
    if (static_cast<unsigned>(gEnginePrefs.m_nShadowPrecision) > 2)
        gEnginePrefs.m_nShadowPrecision = 0;
}

void GEWriteEnginePrefs()
{
    GERegistryManager registry;
    registry.SetDirectory(GE_ENGINE_PREFS_KEY);
    registry.SetInt("[PERIPHERAL_INDEX]", gEnginePrefs.m_nPeripheralIndex);
    registry.SetInt("[WIDTH]", gEnginePrefs.m_nWidth);
    registry.SetInt("[HEIGHT]", gEnginePrefs.m_nHeight);
    registry.SetInt("[QUALITY]", gEnginePrefs.m_nQuality);
    registry.SetInt("[ZBUFFER]", gEnginePrefs.m_nZBuffer);
    registry.SetInt("[FREQUENCY]", gEnginePrefs.m_nFrequency);
    // Written without a range check: a 3 stored here would come back as 0 at the next read.
    registry.SetInt("[SHADOW_PRECISION]", gEnginePrefs.m_nShadowPrecision);
    registry.SetBool("[SHADOW_ALLNPC]", gEnginePrefs.m_bShadowAllNpc);
}
