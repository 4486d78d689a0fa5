// The storm of some outdoor levels: lightning flashes with thunder, and rain with its sound.
//
// The storm itself is a screen quad (the flash, additive white). Every 10 to 20 seconds a lightning strikes:
// the thunder plays again and for 0.4 to 0.5 s the quad covers the screen at a grey that follows a falling
// sine envelope and flickers between 20 and 79 percent of it from frame to frame. The rain is 200 separate
// additive triangles, one per drop, falling at 1200 units a second within a 1200-unit square centred 1200
// units from the camera towards the hero, pushed by a wind whose angle and strength drift (smoothed values,
// factor 40, updated with the frame's animated values) to new random targets every 2 to 7 seconds. A drop
// is drawn as a streak: its tail 50 units behind along its motion, its head as wide as the camera's
// sideways unit vector. With the rain off, drops that fall below the ground are not replaced.
//
// Random numbers: r is the next MSVC-compatible rand() (0 to 32767), rnd(a) is r x a / 32767.
// Codes: 177 a primitive that cannot be made.
#pragma once

#include "Media/GEGfxPrimitive.h"

#include <cstdint>

class GESound;
class GESmoothedValue;

class KFxStorm : public GEGfxPrimitiveQuad
{
public:
    static constexpr int kDrops = 200;

    KFxStorm();
    /// Frees the drops and the wind values, the sounds (unless the application's release of all sounds
    /// already took them), then the rain and the flash primitives.
    ~KFxStorm() override;

    /// The flash quad and the rain triangles on the renderer's white texture (material flags 17, blend 2/2)
    /// under the level scene's root, the thunder ("datas\sounds\InGame\Thunder.wav", 0.5, stopped) and the
    /// rain sound ("datas\sounds\InGame\Rain2.wav", 0.04, looping, played), then the rain switched on. A sound
    /// that cannot be loaded is logged and the storm goes on without it. 0; 177 with "GEGfxPrimitive::
    /// Initialize failed for white texture" when a primitive cannot be made.
    [[nodiscard]] int Initialize();
    /// One frame: the lightning and its flash, the wind, the drops and their triangles. 0.
    [[nodiscard]] int Update(float frameTime);
    /// Off: the rain sound stops at once, falling drops finish their fall. On: every drop starts again 1000
    /// to 2000 units high in the square, the rain is shown and its sound played.
    void SetRain(bool on);

    GEGfxPrimitiveTriangles m_Rain;
    float m_fLightningCountdown = 0.0f;
    float m_fWindCountdown = 0.0f;
    float m_fFlashTime = 0.0f;
    GESound* m_pThunder = nullptr;
    GESound* m_pRainSound = nullptr;
    float* m_pDrops = nullptr; // kDrops x {previous x, y, z, current x, y, z}
    float m_Centre[3] = {};
    GESmoothedValue* m_pWindAngle = nullptr;
    GESmoothedValue* m_pWindStrength = nullptr;
    uint8_t m_bRainOn = 0;

private:
    void StartDrop(float* drop, float baseHeight);
    void UpdateFlash(float frameTime);
    void UpdateRain(float frameTime);
};

inline constexpr const char* kFxThunderSound = "datas\\sounds\\InGame\\Thunder.wav";
inline constexpr const char* kFxRainSound = "datas\\sounds\\InGame\\Rain2.wav";
