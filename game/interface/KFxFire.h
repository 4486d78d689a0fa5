// Fire with smoke (or smoke alone), placed by the level loader at its effect dummies: two quad particle sets
// whose particles rise through a 60-unit column and start again at its foot.
//
// Each particle keeps an offset from the base position: a random horizontal place within the spread, and a
// height that rises by 80 units a second (fire) or 30 (smoke) and drops by 60 above 60. A fire particle sits
// at base + (x, y, height), a smoke particle at base + (x, y, 2 height + 30). Both fade in over the first
// half of the column and out over the second (fire up to 254, smoke a fifth of it) and grow with height;
// the second half of the particles is drawn mirrored (a negative scale). Fire is additive, smoke not.
#pragma once

#include "Media/GEGfxPrimitiveQuadParticle.h"

#include <cstdint>

/// A new random place for a particle: a = rnd(2 pi), then (rnd(spread) cos a, rnd(spread) sin a) into
/// offset[0] and offset[1]. The height (offset[2]) is not touched.
void KFxRandomPlacement(float spread, float offset[3]);

/// The fade of a fire or smoke particle at a height: 0 outside 0 to 60, height / 30 below 30, then
/// 1 - (height - 30) / 30.
float KFxFireFade(float height);

class KFxFire
{
public:
    KFxFire() = default;
    ~KFxFire() { Release(); }
    KFxFire(const KFxFire&) = delete;
    KFxFire& operator=(const KFxFire&) = delete;

    /// The most particles a fire gives each of its sets: far above any hearth or torch (48 to a few hundred),
    /// and still a few hundred kilobytes and a short walk a frame.
    static constexpr int kMaxParticles = 4096;

    /// count particles of smoke (and of fire when withFire) at the position, placed at random within the
    /// spread at heights 0 to -60, hung under the level scene's root with a bounding radius of the spread
    /// (at least 180), then one update of no time. A second call releases the first sets. 0; 177 for a
    /// count outside 0 to kMaxParticles, or sets that could not be made: the fire is then released and
    /// holds nothing, and its updates do nothing.
    [[nodiscard]] int Initialize(const float position[3], int count, float spread, bool withFire);
    /// Moves, fades, scales and turns every particle, then commits both sets.
    void Update(float frameTime);
    /// Takes both sets out of the scene and frees them and the offsets.
    void Release();

    float* m_pFireOffsets = nullptr;  // 3 floats a particle: x, y, height
    float* m_pSmokeOffsets = nullptr; // 3 floats a particle
    GEGfxPrimitiveQuadParticle* m_pFire = nullptr;
    GEGfxPrimitiveQuadParticle* m_pSmoke = nullptr;
    uint32_t m_nCount = 0;
    float m_fSpread = 0.0f;
    float m_fSize = 64.0f; // the fire's growth over the column (the smoke's is 128)
};

inline constexpr const char* kFxFireTexture = "Datas\\Fx\\fire_00.qst";
inline constexpr const char* kFxSmokeTexture = "Datas\\Fx\\smoke_00.qst";
