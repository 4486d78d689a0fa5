// Blood, sparks and dust: the emitter set up from one row of values per effect.
#include "interface/KFxEmitters.h"

#include "Foundation/GELog.h"
#include "interface/KFxTexture.h"

namespace
{
constexpr int kGameFailure = 177;
// The header gives m_fCountdown the same 7.0 as a literal of its own, so a new period has to be
// changed in both places or the first cycle differs from the later ones.
constexpr float kDustPeriod = 7.0f;
// Sizes the point array in Start and is also the particle maximum Update sets again, so it has to
// agree with the 30 in kDust.
constexpr int kDustPoints = 30;

/// One effect's emitter values.
struct EmitterSettings
{
    int maxParticles;
    float speedFactor;
    int emissionFrames;
    float spread;
    float gravity;
    float lifetime;
    int perFrame;
    float size; // 0: the emitter's own
};

constexpr EmitterSettings kBlood = {2, 5.0f, 7, 1.0f, -0.5f, 7.0f, 5, 32.0f};
constexpr EmitterSettings kSpark = {15, 10.0f, 10, 10.0f, -1.9f, 10.0f, 5, 0.0f};
constexpr EmitterSettings kDust = {30, 10.0f, 20, 0.0f, -0.09f, 100.0f, 1, 40.0f};

// A refused particle count is only logged: the remaining values are still written and the caller
// goes on to set its shape and texture.
void Apply(GEParticleEmitter& emitter, const EmitterSettings& s)
{
    if (emitter.SetMaxParticles(s.maxParticles) != 0)
        GELog("the effect's %d particle slots could not be made", s.maxParticles);
    emitter.m_fSpeedScale = s.speedFactor;
    emitter.SetEmissionLimit(1, s.emissionFrames);
    emitter.m_fSpread = s.spread;
    emitter.m_fGravity = s.gravity;
    emitter.m_Life.Set(s.lifetime);
    emitter.m_nParticlesPerStep = s.perFrame;
    // The spark's row holds 0 here, which leaves the size the emitter already has.
    if (s.size > 0.0f)
        emitter.m_fParticleSize = s.size;
}

void StartAtPoint(GEParticleEmitter& emitter, const EmitterSettings& s, const float position[3],
                  const float direction[3], const char* texture)
{
    Apply(emitter, s);
    // SetEmitter takes rows of three floats, so the single position is wrapped as an array of one.
    const float points[1][3] = {{position[0], position[1], position[2]}};
    if (emitter.SetEmitter(GE_EMITTER_POINT, direction, 1, points) != 0)
        GELog("the effect's emission point was refused");
    emitter.SetTexture(KFXTextureLoad(texture));
}
} // namespace

KFxBlood::KFxBlood(GEScene* scene, bool registered) : GEParticleEmitter(scene, false, registered) {}

void KFxBlood::Start(const float position[3], const float direction[3])
{
    StartAtPoint(*this, kBlood, position, direction, kFxBloodTexture);
}

KFxSpark::KFxSpark(GEScene* scene, bool registered) : GEParticleEmitter(scene, false, registered) {}

void KFxSpark::Start(const float position[3], const float direction[3])
{
    StartAtPoint(*this, kSpark, position, direction, kFxSparkTexture);
}

KFxDust::KFxDust(GEScene* scene, bool registered) : GEParticleEmitter(scene, true, registered) {}

int KFxDust::Start(const float position[3], int textureIndex)
{
    // An index outside 0 to 3 (a level's effect dummy giving another) would read a texture name past the four
    // the dust has: refused before anything is set.
    if (textureIndex < 0 || textureIndex > 3)
    {
        GELog("KFxDust::Start: texture index %d outside 0 to 3", textureIndex);
        return kGameFailure;
    }
    for (int c = 0; c < 3; ++c)
        m_Origin[c] = position[c];
    Apply(*this, kDust);
    const float x = position[0], y = position[1], z = position[2];
    // Only the three corners are written, with legs of 50 meeting at (x + 50, y); the other 27
    // rows start as zeros.
    float points[kDustPoints][3] = {{x + 50.0f, y + 50.0f, z}, {x + 50.0f, y, z}, {x, y, z}};
    const float down[3] = {0.0f, 0.0f, -1.0f};
    if (SetEmitter(GE_EMITTER_TRIANGLE, down, kDustPoints, points) != 0)
        GELog("KFxDust::Start: the emission points were refused");
    SetTexture(KFXTextureLoad(kFxDustTextures[textureIndex]));
    return 0;
}

void KFxDust::Update(float frameTime)
{
    (void)GEParticleEmitter::Update(); // always 0
    // Frame time drives only this countdown; the base update above is not given it and runs once
    // per call.
    m_fCountdown -= frameTime;
    if (m_fCountdown < 0.0f)
    {
        // Set rather than added to, so the overshoot is dropped: 0.01 left and a frame of 0.05
        // give -0.04, then 7.0, not 6.96. A very long frame therefore restarts the dust once.
        m_fCountdown = kDustPeriod;
        // Repeats the emission values Apply took from kDust; a change to that row's 20 frames is
        // needed here too.
        SetEmissionLimit(1, 20);
        if (SetMaxParticles(kDustPoints) != 0)
            GELog("KFxDust::Update: %d particle slots could not be made", kDustPoints);
    }
}
