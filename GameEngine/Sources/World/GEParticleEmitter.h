// GEParticleEmitter: CPU particles drawn by the core's quad particle object ('FXQP').
//
// The emitter keeps its own list of particles (newest first), moves and ages them one step per Update, and
// writes each live particle's matrix (its position, scaled by the particle size) and transparency into the
// particle object's slots; slots without a particle get alpha 0. New particles leave from a point, from
// random points on a segment or from random points in a triangle, along the direction turned by random
// angles within the spread. All motion is per update, not per second. Random numbers come from
// platform::CrtRand.
#pragma once

#include "World/GEActor.h"

#include <cstdint>

class ZPX_PARTICLE_SYSTEM;
class ZPX_MATERIAL;
class ZPX_TEXTURE_UNIT;
class GEScene;

/// Codes of the emitter.
constexpr int GE_EMITTER_BAD_POINTS = 1; // no points given, or too few for the shape
constexpr int GE_EMITTER_NO_OBJECT = 10; // the particle object could not be made or sized

enum GEEmitterType : int32_t
{
    GE_EMITTER_POINT = 0,
    GE_EMITTER_SEGMENT = 1,
    GE_EMITTER_TRIANGLE = 2,
};

/// A value with a random spread: max = base + base * percent / 100.
struct GEParticleValue
{
    float m_fBase = 0.0f;
    int32_t m_nPercent = 0;
    float m_fMax = 0.0f;
    void Set(float v)
    {
        m_fBase = v;
        m_fMax = v + v * static_cast<float>(m_nPercent) * 0.01f;
    }
};

struct GEParticle
{
    float m_Position[3] = {};
    float m_Velocity[3] = {};
    float m_fLife = 0.0f; // steps left
    float m_fAge = 0.0f;
    float m_fAgeRate = 0.0f;
    GEParticle* m_pNext = nullptr;
};

/// Turns (x, y, z) by the three angles a1, a2, a3 (radians).
void GERotateByAngles(const float in[3], float a1, float a2, float a3, float out[3]);

class GEParticleEmitter : public GEActor
{
public:
    static const GEClassInfo s_ClassInfo;

    /// Makes the particle object (blend 5/6 when additive, else 2/2; maximum-particle slots) with its
    /// material, hung under the scene's engine scene.
    GEParticleEmitter(GEScene* scene, bool additive, bool registered);
    /// Frees the particles, detaches and releases the particle object, releases the material and texture.
    ~GEParticleEmitter() override;
    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }

    /// maximum := n and the particle object's slots := n. 1 for a negative n, 10 when the slots cannot be
    /// made (nothing changed then).
    int SetMaxParticles(int n);
    /// Shape of the emission: type, direction (its length is the speed), and the points: type 0 takes the
    /// first point; type 1 the two ends then count - 2 random points between; type 2 the three corners then
    /// count - 3 random points inside. 1 when points are missing (null, or fewer than the shape needs); 0
    /// otherwise, an unknown type too (its box shown and logged; the emitter then spawns nothing).
    int SetEmitter(int type, const float direction[3], int count, const float (*points)[3]);
    void SetEmissionLimit(int limited, int frames)
    {
        m_nEmissionLimited = limited;
        m_nRemainingFrames = frames;
    }
    /// Holds the texture (releasing the previous one) and gives it to the particle object.
    void SetTexture(ZPX_TEXTURE_UNIT* texture);
    /// One step: ages and moves every particle, writes the slots, then emits. 0.
    int Update();

    ZPX_PARTICLE_SYSTEM* GetParticleObject() const { return m_pParticles; }
    const GEParticle* GetParticles() const { return m_pFirst; }
    const float* GetPoint(int index) const { return m_pPoints + 3 * index; }

    int32_t m_nMaxParticles = 1000;
    int32_t m_nType = GE_EMITTER_POINT;
    int32_t m_nState = 0; // 2 once a limited emission has ended and no particle is left
    int32_t m_nEmissionLimited = 0;
    int32_t m_nRemainingFrames = 0;
    int32_t m_nLiveParticles = 0;
    float m_fGravity = 0.0f;
    int32_t m_nParticlesPerStep = 10;
    float m_fStepScale = 1.0f;
    GEParticleValue m_Life{100.0f, 10, 110.0f};
    float m_fParticleSize = 4.0f;
    float m_fSpread = 0.0f;
    float m_fSpeedScale = 1.0f;
    float m_Direction[3] = {};
    int32_t m_nPointCount = 0;

private:
    void Spawn();

    float* m_pPoints = nullptr; // 3 floats a point
    ZPX_PARTICLE_SYSTEM* m_pParticles = nullptr;
    ZPX_MATERIAL* m_pMaterial = nullptr;
    ZPX_TEXTURE_UNIT* m_pTexture = nullptr;
    GEParticle* m_pFirst = nullptr;
    bool m_bTypeLogged = false;
};
