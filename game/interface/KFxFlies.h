// A swarm of sixteen flies circling a point: each fly follows its own figure (three random amplitudes up to
// 60 units and three random frequencies) around the base position, all turning faster as a shared phase
// runs. When the hero comes within 100 units the swarm widens slowly (an excitement value growing by the
// frame time); when he leaves it jumps to twice its size and settles back over two seconds.
#pragma once

#include "Media/GEGfxPrimitiveQuadParticle.h"

#include <cstdint>

class KFxFlies : public GEGfxPrimitiveQuadParticle
{
public:
    static constexpr int kFlies = 16;

    KFxFlies();
    /// Takes the swarm out of the scene.
    ~KFxFlies() override;

    /// Texture "Datas\Fx\mouche.qst", 16 flies at the position with random figures, one update of no time,
    /// hung under the level scene's root with a bounding radius of 100. 0.
    [[nodiscard]] int Initialize(const float position[3]);
    /// Places every fly, commits the particles, advances the phase by 3 a second and follows the hero.
    void Update(float frameTime);
    using GEGfxPrimitiveQuadParticle::Update;

    float m_Amplitude[kFlies][3] = {};
    float m_Frequency[kFlies][3] = {};
    float m_fPhase = 0.0f;
    float m_fExcitement = 0.0f; // at most 2
    uint8_t m_bNear = 0;
};

inline constexpr const char* kFxFliesTexture = "Datas\\Fx\\mouche.qst";
