// Engine preferences: the launch dialog's choices, kept in the registry under the game's key, subkey
// "GameEnginePrefs", as decimal strings.
//
// GEReadEnginePrefs fills the process-wide values (defaults first, then whatever the registry holds);
// the launch dialog changes them; Start writes them back once the renderer device is open. The character
// loader reads the two shadow values.
#pragma once

/// The game's registry key and the preferences' subkey (under HKEY_LOCAL_MACHINE).
constexpr const char* GE_GAME_REGISTRY_KEY = "Software\\Belmora Edition\\Kestrane";
constexpr const char* GE_ENGINE_PREFS_KEY = "Software\\Belmora Edition\\Kestrane\\GameEnginePrefs";

struct GEEnginePrefs
{
    int m_nPeripheralIndex = 0;   // "[PERIPHERAL_INDEX]": kept and written back unchanged
    int m_nWidth = 640;           // "[WIDTH]"
    int m_nHeight = 480;          // "[HEIGHT]"
    int m_nQuality = 16;          // "[QUALITY]": colour depth in bits per pixel
    int m_nZBuffer = 16;          // "[ZBUFFER]": z-buffer depth in bits
    int m_nFrequency = 75;        // "[FREQUENCY]": refresh rate in Hz
    int m_nShadowPrecision = 0;   // "[SHADOW_PRECISION]": 0 low, 1 medium, 2 high
    bool m_bShadowAllNpc = false; // "[SHADOW_ALLNPC]": shadows on every non-player character too
};

/// The preferences of the process.
extern GEEnginePrefs gEnginePrefs;

/// Sets the six display defaults (the shadow values keep what they had), then reads the eight values in
/// order; a value that cannot be read keeps what it had, and a shadow precision outside 0..2 becomes 0.
/// Failures are logged, not returned.
void GEReadEnginePrefs();
/// Writes the eight values in the same order; a failed write is logged and the others go on.
void GEWriteEnginePrefs();
