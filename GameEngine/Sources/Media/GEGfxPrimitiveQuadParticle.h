// GEGfxPrimitiveQuadParticle: a core quad particle system ('FXQP') under a prune node ('PRUN', named
// "GEGfxPrimitiveQuadParticle"). Each particle is a textured quad placed by its own matrix: callers set its
// scale first (which resets the matrix), then its rotation about the view axis, and its position relative
// to the base position. The prune node stands at the base position, so a particle's matrix holds its offset
// from the base: it is drawn at base + offset in the world. The game's particle effects derive from it and override
// Update.
//
// Codes: 118 a particle index outside the system.
#pragma once

#include "zpx/math.h"

#include <cstdint>

class ZPX_PRUNE;
class ZPX_PARTICLE_SYSTEM;
class ZPX_MATERIAL;
class ZPX_TEXTURE_UNIT;
class ZPX_NODE;

class GEGfxPrimitiveQuadParticle
{
public:
    /// Prune node, particle system (stored in files), a material (flags 273, layers 3); blend 2/2 when
    /// additive, else 5/6 (source alpha, inverse source alpha); base position (0, 0, 0, 1).
    explicit GEGfxPrimitiveQuadParticle(bool additive);
    /// Releases the object's reference on the prune node: a linked one stays under its node.
    virtual ~GEGfxPrimitiveQuadParticle();
    GEGfxPrimitiveQuadParticle(const GEGfxPrimitiveQuadParticle&) = delete;
    GEGfxPrimitiveQuadParticle& operator=(const GEGfxPrimitiveQuadParticle&) = delete;

    /// count particles, all visible at the base position (offset 0), drawn with the texture. The core's result (8
    /// without a particle system).
    int Initialize(ZPX_TEXTURE_UNIT* texture, int count);
    /// The radius of the prune node's bounding sphere.
    void SetBoundingRadius(float radius);
    /// Base position := (x, y, z, 1); also the prune node's translation.
    void SetPosition(float x, float y, float z);
    /// Particle i's place := base + (dx, dy, dz) in the world (its matrix's translation is the offset).
    int SetParticlePosition(int i, float dx, float dy, float dz);
    /// Particle i's matrix := identity scaled by (sx, sy, sz), translation kept.
    int SetParticleScale(int i, float sx, float sy, float sz);
    /// Particle i's matrix := itself x rotation about Z, its translation unchanged.
    int SetParticleRotation(int i, float angle);
    /// Particle i's visibility byte: 0 hides it, 1 to 255 draw it (the effects write a fade there).
    int SetParticleVisible(int i, uint8_t value);
    /// Shows or hides every particle: the prune node's visibility.
    void Show(bool visible);
    /// Hangs the prune node under the node (which takes its own reference).
    void LinkTo(ZPX_NODE* node);
    /// Updates the particle system; effects override it to move their particles.
    virtual void Update();

    ZPX_PRUNE* GetPrune() const { return m_pPrune; }
    ZPX_PARTICLE_SYSTEM* GetParticleSystem() const { return m_pParticles; }
    const ZPX_VECTOR& GetBasePosition() const { return m_Base; }

private:
    ZPX_MATRIX* ParticleMatrix(int i) const;

    ZPX_PRUNE* m_pPrune = nullptr;
    ZPX_PARTICLE_SYSTEM* m_pParticles = nullptr;
    ZPX_VECTOR m_Base = ZPX_VECTOR(0.0f, 0.0f, 0.0f, 1.0f);
};
