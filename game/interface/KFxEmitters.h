// The game's emitter effects: blood splashes and weapon sparks that the characters start where a blow lands,
// and rock-fall dust placed by the level loader. Each is a particle emitter of the engine world that moves,
// ages and draws its particles itself; Start only sets it up. Their textures come from the effect texture
// cache: "datas\fx\blood.qst", "datas\fx\Spark.qst" and "Datas\Fx\poussieres0.qst" to "poussieres3.qst".
//
// Values given to the emitter (frames are emitter updates):
//   effect  max  speed  emission  spread  gravity  lifetime  per frame  shape                            size
//   blood     2    5.0  7 frames     1.0    -0.5        7.0          5  the position, the direction      32.0
//   spark    15   10.0  10 frames   10.0    -1.9       10.0          5  the position, the direction  (own) 4.0
//   dust     30   10.0  20 frames      0   -0.09      100.0          1  30 points in a triangle, down    40.0
//
// Codes: 177 a dust texture index outside 0 to 3.
#pragma once

#include "World/GEParticleEmitter.h"

class GEScene;

class KFxBlood : public GEParticleEmitter
{
public:
    KFxBlood(GEScene* scene, bool registered);
    ~KFxBlood() override = default;
    /// Emits from the position along the direction (its length is the speed before the factor).
    void Start(const float position[3], const float direction[3]);
};

class KFxSpark : public GEParticleEmitter
{
public:
    KFxSpark(GEScene* scene, bool registered);
    ~KFxSpark() override = default;
    void Start(const float position[3], const float direction[3]);
};

/// Additive dust that falls from a 50 x 50 triangle whose right angle is at (x + 50, y, z) of the origin, and
/// starts again every 7 seconds of frame time.
class KFxDust : public GEParticleEmitter
{
public:
    KFxDust(GEScene* scene, bool registered);
    ~KFxDust() override = default;
    /// The origin and its 30 emission points (the 27 inside drawn at random), the texture poussieres<index>.
    /// 0; 177 for an index outside 0 to 3 (nothing changed).
    [[nodiscard]] int Start(const float position[3], int textureIndex);
    /// The emitter's update, then the countdown: below 0 it returns to 7.0 and the emission starts again
    /// (20 frames, 30 particles at most).
    void Update(float frameTime);
    using GEParticleEmitter::Update;

    float m_Origin[3] = {};
    float m_fCountdown = 7.0f;
};

/// Texture file names of the emitter effects.
inline constexpr const char* kFxBloodTexture = "datas\\fx\\blood.qst";
inline constexpr const char* kFxSparkTexture = "datas\\fx\\Spark.qst";
inline constexpr const char* kFxDustTextures[4] = {"Datas\\Fx\\poussieres0.qst", "Datas\\Fx\\poussieres1.qst",
                                                   "Datas\\Fx\\poussieres2.qst", "Datas\\Fx\\poussieres3.qst"};
