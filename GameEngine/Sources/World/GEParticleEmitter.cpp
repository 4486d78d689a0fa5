// GEParticleEmitter: particles moved on the CPU and written into the core's particle object each update.
#include "World/GEParticleEmitter.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GEErrors.h"
#include "Foundation/GELog.h"
#include "Media/GEScene.h"
#include "platform/crtrand.h"
#include "zpx/fx.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

const GEClassInfo GEParticleEmitter::s_ClassInfo = {"GEParticleEmitter", &GEActor::s_ClassInfo};

namespace
{
/// +1 or -1 by the lowest bit of the next random number.
float RandomSign()
{
    return (platform::CrtRand() & 1) != 0 ? -1.0f : 1.0f;
}
} // namespace

void GERotateByAngles(const float in[3], float a1, float a2, float a3, float out[3])
{
    const float s1 = std::sin(a1), c1 = std::cos(a1), s2 = std::sin(a2), c2 = std::cos(a2), s3 = std::sin(a3),
                c3 = std::cos(a3);
    const float x = in[0], y = in[1], z = in[2];
    out[0] = (s1 * s2 * s3 + c3 * c2) * x + (s3 * c1) * y + (s1 * s3 * c2 - s2 * c3) * z;
    out[1] = (s1 * s2 * c3 - s3 * c2) * x + (c3 * c1) * y + (s2 * s3 + s1 * c3 * c2) * z;
    out[2] = (s2 * c1) * x - s1 * y + (c2 * c1) * z;
}

namespace
{
/// Quads the particle object sends per draw.
constexpr int kDrawBufferQuads = 4096;
} // namespace

GEParticleEmitter::GEParticleEmitter(GEScene* scene, bool additive, bool registered) : GEActor(registered)
{
    m_pOwner = scene;
    m_pParticles = GECreateEngineObject<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    m_pMaterial = GECreateEngineObject<ZPX_MATERIAL>(zpx_id::MATL);
    if (m_pParticles == nullptr || m_pMaterial == nullptr)
    {
        GELog("GEParticleEmitter: the particle object or its material could not be made");
        return;
    }
    m_pParticles->Add_Ref();
    m_pMaterial->Add_Ref();
    char name[256];
    std::snprintf(name, sizeof(name), "%s:%d", __FILE__, __LINE__);
    (void)m_pMaterial->Set_Name(name);
    (void)m_pMaterial->Set_Flags(273);
    (void)m_pMaterial->Set_Layers(3);
    (void)m_pParticles->Set_Material(m_pMaterial);
    (void)m_pParticles->Set_Source_Blend(additive ? 5 : 2);
    (void)m_pParticles->Set_Dest_Blend(additive ? 6 : 2);
    if (m_pParticles->Set_Count(m_nMaxParticles, 1, 0) != 0)
        GELog("GEParticleEmitter: %d particle slots could not be made", m_nMaxParticles);
    if (m_pParticles->Set_Buffer_Size(kDrawBufferQuads) != 0)
        GELog("GEParticleEmitter: the drawing buffer of %d quads was refused", kDrawBufferQuads);
    if (scene != nullptr && scene->GetEngineScene() != nullptr)
        (void)m_pParticles->Set_Parent(scene->GetEngineScene());
}

GEParticleEmitter::~GEParticleEmitter()
{
    while (m_pFirst != nullptr)
    {
        GEParticle* next = m_pFirst->m_pNext;
        delete m_pFirst;
        m_pFirst = next;
    }
    delete[] m_pPoints;
    if (m_pParticles != nullptr)
    {
        (void)m_pParticles->Detach(); // a detached node stays held by us until the release below
        m_pParticles->Release();
    }
    if (m_pMaterial != nullptr)
        m_pMaterial->Release();
    if (m_pTexture != nullptr)
        m_pTexture->Release();
}

int GEParticleEmitter::SetMaxParticles(int n)
{
    // A negative count sizes no buffer, and a maximum the particle object refused would let the update write
    // past the slots it has: either is refused with a code and the old maximum stays.
    if (n < 0)
        return GE_EMITTER_BAD_POINTS;
    if (m_pParticles != nullptr && m_pParticles->Set_Count(n, 1, 0) != 0)
    {
        GELog("GEParticleEmitter: %d particle slots could not be made", n);
        return GE_EMITTER_NO_OBJECT;
    }
    m_nMaxParticles = n;
    return 0;
}

int GEParticleEmitter::SetEmitter(int type, const float direction[3], int count, const float (*points)[3])
{
    m_nType = type;
    if (direction != nullptr)
        std::memcpy(m_Direction, direction, sizeof(m_Direction));
    delete[] m_pPoints;
    m_pPoints = nullptr;
    m_nPointCount = 0;
    m_bTypeLogged = false;
    if (type < GE_EMITTER_POINT || type > GE_EMITTER_TRIANGLE)
    {
        GELog("GEParticleEmitter: unknown emitter type %d", type);
        // The box is shown once for the emitter, here, and not again at each spawn: a box at every spawn would
        // stop the game at every frame for as long as the emitter lives.
        (void)GEExitMessageBox("unknown emitter type\n"); // an OK box: its answer says nothing
        m_bTypeLogged = true;
        return 0; // an emitter without points, which emits nothing
    }
    const int corners = type + 1; // point 1, segment 2, triangle 3
    // Fewer given points than the type's corners (or none) would be read past the caller's array: refused with a
    // code rather than read.
    if (points == nullptr || (type != GE_EMITTER_POINT && count < corners))
    {
        GELog("GEParticleEmitter: emitter type %d needs %d points, got %d", type, corners, points ? count : 0);
        return GE_EMITTER_BAD_POINTS;
    }
    const int total = type == GE_EMITTER_POINT ? 1 : count;
    m_pPoints = new float[3 * static_cast<size_t>(total)];
    for (int i = 0; i < corners; ++i)
        std::memcpy(m_pPoints + 3 * i, points[i], 3 * sizeof(float));
    const float* p0 = points[0];
    for (int i = corners; i < total; ++i)
    {
        float* out = m_pPoints + 3 * i;
        if (type == GE_EMITTER_SEGMENT)
        {
            const float k = static_cast<float>(platform::CrtRand() % 100) * 0.01f;
            for (int c = 0; c < 3; ++c)
                out[c] = p0[c] + k * (points[1][c] - p0[c]);
        }
        else
        {
            const int a = platform::CrtRand() % 100;
            int b = platform::CrtRand() % 100;
            if (b > 100 - a)
                b = 100 - a;
            for (int c = 0; c < 3; ++c)
                out[c] = p0[c] + static_cast<float>(a) * 0.01f * (points[1][c] - p0[c]) +
                         static_cast<float>(b) * 0.01f * (points[2][c] - p0[c]);
        }
    }
    m_nPointCount = total;
    return 0;
}

void GEParticleEmitter::SetTexture(ZPX_TEXTURE_UNIT* texture)
{
    if (texture != nullptr)
        texture->Add_Ref();
    if (m_pTexture != nullptr)
        m_pTexture->Release();
    m_pTexture = texture;
    if (m_pParticles != nullptr)
        (void)m_pParticles->Set_Texture(texture); // the object holds its own reference
}

void GEParticleEmitter::Spawn()
{
    const float* point = nullptr;
    if (m_nPointCount > 0 && m_pPoints != nullptr)
        point = m_nType == GE_EMITTER_POINT ? m_pPoints : m_pPoints + 3 * (platform::CrtRand() % m_nPointCount);
    if (point == nullptr)
    {
        if (!m_bTypeLogged)
        {
            GELog("GEParticleEmitter: unknown emitter type or no emission point; nothing is emitted");
            if (m_nType < GE_EMITTER_POINT || m_nType > GE_EMITTER_TRIANGLE)
                (void)GEExitMessageBox("unknown emitter type\n"); // once, as above
        }
        m_bTypeLogged = true;
        return;
    }
    auto* particle = new GEParticle();
    std::memcpy(particle->m_Position, point, sizeof(particle->m_Position));
    float life = m_Life.m_fBase;
    if (m_Life.m_nPercent != 0)
    {
        const float sign = RandomSign();
        life += sign * static_cast<float>(platform::CrtRand() % m_Life.m_nPercent) * m_Life.m_fBase * 0.01f;
    }
    // A spread of 100 percent or more could leave no life at all (and a division by it below).
    particle->m_fLife = std::max(life, 1.0f);
    float angles[3];
    for (float& angle : angles)
    {
        const float sign = RandomSign();
        angle = sign * static_cast<float>(platform::CrtRand() % 50) * m_fSpread * 0.01f;
    }
    GERotateByAngles(m_Direction, angles[0], angles[1], angles[2], particle->m_Velocity);
    for (float& v : particle->m_Velocity)
        v *= m_fSpeedScale;
    particle->m_fAge = 0.0f;
    particle->m_fAgeRate = m_Life.m_fMax / particle->m_fLife;
    particle->m_pNext = m_pFirst;
    m_pFirst = particle;
    ++m_nLiveParticles;
}

int GEParticleEmitter::Update()
{
    m_fStepScale = 1.0f;
    const float step = m_fStepScale;
    const int slots = m_pParticles != nullptr ? std::min(m_nMaxParticles, m_pParticles->Particle_Count()) : 0;
    int slot = 0;
    GEParticle** link = &m_pFirst;
    while (GEParticle* p = *link)
    {
        p->m_fLife -= step;
        if (p->m_fLife < 0.0f)
        {
            m_nLiveParticles = std::max(m_nLiveParticles - 1, 0);
            *link = p->m_pNext;
            delete p;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            p->m_Position[c] += p->m_Velocity[c] * step;
        if (m_fGravity != 0.0f)
            p->m_Velocity[2] += m_fGravity * step;
        p->m_fAge += p->m_fAgeRate * step;
        // The slot wraps at the number of slots (never one past the end).
        if (slot >= slots)
            slot = 0;
        if (slots > 0)
        {
            ZPX_PARTICLE* out = m_pParticles->Get_Particle(slot);
            out->Matrix = ZPX_MATRIX(m_fParticleSize);
            out->Matrix.Set_Translation(ZPX_VECTOR(p->m_Position[0], p->m_Position[1], p->m_Position[2]));
            out->Visible = p->m_fAge < m_Life.m_fMax
                               ? static_cast<uint8_t>(255 - static_cast<int>(255.0f * p->m_fAge / m_Life.m_fMax))
                               : 0;
            ++slot;
        }
        link = &p->m_pNext;
    }
    for (int i = slot; i < slots; ++i)
        m_pParticles->Get_Particle(i)->Visible = 0;

    if (m_nEmissionLimited != 0)
    {
        if (--m_nRemainingFrames < 0)
        {
            if (m_pFirst == nullptr)
                m_nState = 2;
            return 0;
        }
    }
    if (m_nLiveParticles >= m_nMaxParticles)
        return 0;
    const int count = static_cast<int>(static_cast<float>(m_nParticlesPerStep) * m_fStepScale);
    for (int i = 0; i < count; ++i)
        if (m_nLiveParticles < m_nMaxParticles)
            Spawn();
    return 0;
}
