// A plague cloud over a disease damage dummy: particles placed at random within the spread rise slowly (8
// units a second) through a 60-unit column, fading in over the first 10 units and out over the remaining 50,
// growing as they rise.
#pragma once

#include "Media/GEGfxPrimitiveQuadParticle.h"

#include <cstdint>

class KFxPlague : public GEGfxPrimitiveQuadParticle
{
public:
    KFxPlague();
    /// Frees the offsets and takes the cloud out of the scene.
    ~KFxPlague() override;

    /// Texture "Datas\Fx\peste_bob.qst", count particles at the position placed as the fire's, one update of
    /// no time, hung under the level scene's root with a bounding radius of the spread. 0; 177 for a negative
    /// count or particles that could not be made (the cloud then holds no offsets and its updates do nothing).
    [[nodiscard]] int Initialize(const float position[3], int count, float spread);
    void Update(float frameTime);
    using GEGfxPrimitiveQuadParticle::Update;

    float* m_pOffsets = nullptr; // 3 floats a particle: x, y, height
    uint32_t m_nCount = 0;
    float m_fSpread = 0.0f;
};

/// The fade of a plague particle at a height: 0 outside 0 to 60, height x 0.1 below 10, then
/// 1 - (height - 10) x 0.02.
float KFxPlagueFade(float height);

inline constexpr const char* kFxPlagueTexture = "Datas\\Fx\\peste_bob.qst";
