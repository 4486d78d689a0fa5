// Fire and smoke columns.
#include "interface/KFxFire.h"

#include "Foundation/GELog.h"
#include "Foundation/GEReadCount.h"
#include "interface/KFxLevel.h"
#include "interface/KFxTexture.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr int kFireGameFailure = 177;
constexpr float kTwoPi = 6.2831853f;
constexpr float kColumn = 60.0f;
constexpr float kMinimumRadius = 180.0f;

/// The particle set of one kind: made, filled, placed and hung under the level; its offsets array. Null (and
/// logged) when the set could not take its particles: nothing is sized by that count afterwards. A failed set
/// went on to allocate its offsets and be walked every frame for the count it had just refused.
GEGfxPrimitiveQuadParticle* MakeSet(bool additive, const char* texture, int count, const float position[3],
                                    float radius, float** offsets)
{
    auto* set = new GEGfxPrimitiveQuadParticle(additive);
    set->SetPosition(position[0], position[1], position[2]);
    if (set->Initialize(KFXTextureLoad(texture), count) != 0)
    {
        GELog("KFxFire::Initialize: %d particles could not be made", count);
        delete set;
        return nullptr;
    }
    *offsets = new (std::nothrow) float[3 * static_cast<size_t>(count)]();
    if (*offsets == nullptr)
    {
        GELog("KFxFire::Initialize: no memory for the offsets of %d particles", count);
        delete set;
        return nullptr;
    }
    if (ZPX_NODE* root = KFxGetLevelRoot())
        set->LinkTo(root);
    set->SetBoundingRadius(radius);
    return set;
}

/// Frees a set; a linked one leaves its node first, so a released fire draws no more.
void FreeSet(GEGfxPrimitiveQuadParticle*& set)
{
    if (set == nullptr)
        return;
    KFxUnlink(*set);
    delete set;
    set = nullptr;
}
} // namespace

void KFxRandomPlacement(float spread, float offset[3])
{
    const float a = KFxRnd(kTwoPi);
    offset[0] = KFxRnd(spread) * std::cos(a);
    offset[1] = KFxRnd(spread) * std::sin(a);
}

float KFxFireFade(float height)
{
    if (height < 0.0f || height > kColumn)
        return 0.0f;
    if (height < 30.0f)
        return height / 30.0f;
    return 1.0f - (height - 30.0f) / 30.0f;
}

int KFxFire::Initialize(const float position[3], int count, float spread, bool withFire)
{
    // A negative count (a damaged level) would size the offsets array from a huge unsigned number, and one past
    // the bound takes gigabytes and a long walk every frame: both refused.
    if (count < 0 || count > kMaxParticles)
    {
        GELog("KFxFire::Initialize: particle count %d%s%d to %d", count, kGECountOutOfBounds, 0, kMaxParticles);
        Release();
        return kFireGameFailure;
    }
    Release();
    m_nCount = static_cast<uint32_t>(count);
    m_fSpread = spread;
    const float radius = std::max(spread, kMinimumRadius);
    if (withFire)
        m_pFire = MakeSet(true, kFxFireTexture, count, position, radius, &m_pFireOffsets);
    m_pSmoke = MakeSet(false, kFxSmokeTexture, count, position, radius, &m_pSmokeOffsets);
    if ((withFire && m_pFire == nullptr) || m_pSmoke == nullptr)
    {
        Release();
        return kFireGameFailure;
    }
    for (float* offsets : {m_pFireOffsets, m_pSmokeOffsets})
        for (int i = 0; offsets != nullptr && i < count; ++i)
        {
            float* o = offsets + 3 * i;
            KFxRandomPlacement(spread, o);
            o[2] = -KFxRnd(kColumn);
        }
    Update(0.0f);
    return 0;
}

void KFxFire::Update(float frameTime)
{
    const int count = static_cast<int>(m_nCount);
    // Per kind: rise speed, the smoke's height doubling and lift, the fade's ceiling, the growth.
    struct Kind
    {
        GEGfxPrimitiveQuadParticle* set;
        float* offsets;
        float rise;
        bool smoke;
    };
    const Kind kinds[2] = {{m_pFire, m_pFireOffsets, 80.0f, false}, {m_pSmoke, m_pSmokeOffsets, 30.0f, true}};
    for (const Kind& kind : kinds)
    {
        if (kind.set == nullptr || kind.offsets == nullptr)
            continue;
        for (int i = 0; i < count; ++i)
        {
            float* o = kind.offsets + 3 * i;
            o[2] += frameTime * kind.rise;
            if (o[2] > kColumn)
            {
                if (!kind.smoke) // fire starts again somewhere else; smoke keeps its place
                    KFxRandomPlacement(m_fSpread, o);
                o[2] -= kColumn;
            }
            const float height = o[2];
            const float fade = KFxFireFade(height) * (kind.smoke ? 0.2f : 1.0f);
            float scale = 16.0f;
            if (height >= 0.0f && height <= kColumn)
                scale = height / kColumn * (kind.smoke ? 128.0f : m_fSize) + 16.0f;
            if (i >= count / 2)
                scale = -scale;
            // Scale first (it resets the matrix), then the turn; the position keeps both.
            (void)kind.set->SetParticleScale(i, scale, scale, scale);
            (void)kind.set->SetParticleRotation(i, static_cast<float>(i % 8 + 1) * scale * 0.001f);
            (void)kind.set->SetParticlePosition(i, o[0], o[1], kind.smoke ? height * 2.0f + 30.0f : height);
            (void)kind.set->SetParticleVisible(i, static_cast<uint8_t>(fade * 254.0f));
        }
    }
    if (m_pFire != nullptr)
        m_pFire->Update();
    if (m_pSmoke != nullptr)
        m_pSmoke->Update();
}

void KFxFire::Release()
{
    FreeSet(m_pFire);
    FreeSet(m_pSmoke);
    delete[] m_pFireOffsets;
    delete[] m_pSmokeOffsets;
    m_pFireOffsets = m_pSmokeOffsets = nullptr;
    m_nCount = 0;
}
