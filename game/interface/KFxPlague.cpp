// The plague cloud.
#include "interface/KFxPlague.h"

#include "Foundation/GELog.h"
#include "interface/KFxFire.h"
#include "interface/KFxLevel.h"
#include "interface/KFxTexture.h"

#include <new>

namespace
{
constexpr int kPlagueGameFailure = 177;
constexpr float kPlagueColumn = 60.0f;
} // namespace

// The two slopes meet at 1 at height 10: 5 gives 0.5, 35 gives 0.5 and 60 gives 0. Staying within
// 0 to 1 keeps Update's product with 254 inside a byte.
float KFxPlagueFade(float height)
{
    if (height < 0.0f || height > kPlagueColumn)
        return 0.0f;
    if (height < 10.0f)
        return height * 0.1f;
    return 1.0f - (height - 10.0f) * 0.02f;
}

KFxPlague::KFxPlague() : GEGfxPrimitiveQuadParticle(false) {}

KFxPlague::~KFxPlague()
{
    KFxUnlink(*this);
    delete[] m_pOffsets;
}

int KFxPlague::Initialize(const float position[3], int count, float spread)
{
    // A negative count (a damaged level) would size the offsets array from a huge unsigned number: refused.
    if (count < 0)
    {
        GELog("KFxPlague::Initialize: negative particle count %d", count);
        return kPlagueGameFailure;
    }
    SetPosition(position[0], position[1], position[2]);
    // The old offsets and count go first, so that a failure further down leaves a count of 0 and
    // Update walks no particles.
    delete[] m_pOffsets;
    m_pOffsets = nullptr;
    m_nCount = 0;
    // Particles the engine could not make end the cloud's work: its offsets were still sized by the count and
    // walked every frame for particles that were not there.
    if (GEGfxPrimitiveQuadParticle::Initialize(KFXTextureLoad(kFxPlagueTexture), count) != 0)
    {
        GELog("KFxPlague::Initialize: %d particles could not be made", count);
        return kPlagueGameFailure;
    }
    m_pOffsets = new (std::nothrow) float[3 * static_cast<size_t>(count)]();
    if (m_pOffsets == nullptr)
    {
        GELog("KFxPlague::Initialize: no memory for the offsets of %d particles", count);
        return kPlagueGameFailure;
    }
    m_nCount = static_cast<uint32_t>(count);
    m_fSpread = spread;
    for (int i = 0; i < count; ++i)
    {
        float* o = m_pOffsets + 3 * i;
        KFxRandomPlacement(spread, o);
        // Starting below the column staggers the particles: one at -40 stays invisible for 5
        // seconds, at 8 units a second, before it enters at the foot.
        o[2] = -KFxRnd(kPlagueColumn);
    }
    Update(0.0f);
    if (ZPX_NODE* root = KFxGetLevelRoot())
        LinkTo(root);
    SetBoundingRadius(spread);
    return 0;
}

void KFxPlague::Update(float frameTime)
{
    for (int i = 0; i < static_cast<int>(m_nCount); ++i)
    {
        float* o = m_pOffsets + 3 * i;
        o[2] += frameTime * 8.0f;
        // Subtracting keeps the overshoot, so 60.5 becomes 0.5 and the spacing between particles
        // survives. The x and y stay, so a particle climbs at the same place again.
        if (o[2] > kPlagueColumn)
            o[2] -= kPlagueColumn;
        const float height = o[2];
        // Height 0 gives 16, 30 gives 80 and 60 gives 144. The rotation follows the scale: at 80
        // it runs from 0.08 to 0.64 over eight successive particles.
        const float scale = height < 0.0f || height > kPlagueColumn ? 16.0f : height / kPlagueColumn * 128.0f + 16.0f;
        (void)SetParticleScale(i, scale, scale, scale);
        (void)SetParticleRotation(i, static_cast<float>(i % 8 + 1) * scale * 0.001f);
        (void)SetParticlePosition(i, o[0], o[1], height);
        (void)SetParticleVisible(i, static_cast<uint8_t>(KFxPlagueFade(height) * 254.0f));
    }
    GEGfxPrimitiveQuadParticle::Update();
}
