// The swarm of flies.
#include "interface/KFxFlies.h"

#include "World/GEEntity.h"
#include "interface/KFxLevel.h"
#include "interface/KFxTexture.h"

#include <algorithm>
#include <cmath>

namespace
{
// Squared so that Update can compare it with a sum of squares without a square root; a distance of
// exactly 100 does not count as near.
constexpr float kNearSquared = 10000.0f; // 100 units
constexpr float kMaxExcitement = 2.0f;
} // namespace

KFxFlies::KFxFlies() : GEGfxPrimitiveQuadParticle(false) {}

KFxFlies::~KFxFlies()
{
    KFxUnlink(*this);
}

int KFxFlies::Initialize(const float position[3])
{
    SetPosition(position[0], position[1], position[2]);
    (void)GEGfxPrimitiveQuadParticle::Initialize(KFXTextureLoad(kFxFliesTexture), kFlies); // unchecked, as a
    // fly without its texture still flies
    for (int i = 0; i < kFlies; ++i)
    {
        for (float& a : m_Amplitude[i])
            a = KFxRnd(60.0f);
        m_Frequency[i][0] = KFxRnd(2.3f);
        m_Frequency[i][1] = KFxRnd(1.1f);
        m_Frequency[i][2] = KFxRnd(3.4f);
    }
    // Needs the position and figures set above, and places the flies before the swarm is linked
    // into the scene.
    Update(0.0f);
    if (ZPX_NODE* root = KFxGetLevelRoot())
        LinkTo(root);
    SetBoundingRadius(100.0f);
    return 0;
}

void KFxFlies::Update(float frameTime)
{
    // Rest and excitement join smoothly: 0 gives 1, 0.5 gives 1.5, and the maximum of 2 gives
    // three times the amplitudes.
    const float widen = m_fExcitement > 0.0f ? m_fExcitement + 1.0f : 1.0f;
    for (int i = 0; i < kFlies; ++i)
    {
        // Neighbouring flies sit half a unit apart on the shared phase, so fly 15 is 7.5 ahead of
        // fly 0.
        const float p = m_fPhase + 0.5f * static_cast<float>(i);
        const float* a = m_Amplitude[i];
        const float* f = m_Frequency[i];
        (void)SetParticleScale(i, 4.0f, 4.0f, 4.0f);
        (void)SetParticleRotation(i, 3.1415927f);
        (void)SetParticlePosition(i, a[0] * std::cos(p * f[0]) * widen, a[1] * std::sin(p * f[1]) * widen,
                                  a[2] * std::cos(p * f[2]) * widen);
        (void)SetParticleVisible(i, 255);
    }
    GEGfxPrimitiveQuadParticle::Update();
    m_fPhase += frameTime * 3.0f;

    bool near = false;
    if (const GEEntity* hero = KFxGetHero())
    {
        const ZPX_VECTOR& base = GetBasePosition();
        const float dx = hero->m_Position[0] - base.x, dy = hero->m_Position[1] - base.y,
                    dz = hero->m_Position[2] - base.z;
        near = dx * dx + dy * dy + dz * dz < kNearSquared;
    }
    // m_bNear still holds the previous update's answer, which tells arriving from staying and
    // leaving from being away. With frames of 0.5 the excitement is 0 on arrival, then 0.5 and 1,
    // jumps to 2 on leaving, then falls to 1.5.
    if (near)
        m_fExcitement = m_bNear != 0 ? m_fExcitement + frameTime : 0.0f;
    else
        // Below 0 the swarm is at rest whatever the value: keep it at 0 rather than let it run down forever.
        m_fExcitement = m_bNear != 0 ? kMaxExcitement : std::max(m_fExcitement - frameTime, 0.0f);
    m_fExcitement = std::min(m_fExcitement, kMaxExcitement);
    m_bNear = near ? 1 : 0;
}
