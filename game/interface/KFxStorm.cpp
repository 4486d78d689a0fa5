// The storm: lightning, thunder, rain and wind.
#include "interface/KFxStorm.h"

#include "Foundation/GELog.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEEngineObjectWrapper.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GEAnimatedValue.h"
#include "World/GEEntity.h"
#include "app/KGameTrace.h"
#include "interface/KFxLevel.h"
#include "platform/crtrand.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int kStormGameFailure = 177;
constexpr uint32_t kStormMaterialFlags = 17;
constexpr uint32_t kBlendOne = 2;
constexpr float kFlashDepth = 31.0f;
constexpr float kSquare = 1200.0f; // side of the square the drops fall in
constexpr float kAhead = 1200.0f;  // from the camera towards the hero
constexpr float kFallSpeed = 1200.0f;
constexpr float kTail = 50.0f;

/// A sound of the storm, registered and not positional, heard from 1000 to 1500 units; null when it cannot
/// be loaded (logged: the storm goes on silent).
GESound* MakeSound(const char* file, float volume, bool loop)
{
    auto* sound = new GESound(true);
    sound->volume = volume;
    sound->startFade = 1000.0f;
    sound->endFade = 1500.0f;
    sound->is3D = 0;
    sound->loop = loop ? 1 : 0;
    if (sound->Load(file, nullptr) != 0)
    {
        GELog("KFxStorm::Initialize: sound %s could not be loaded", file);
        delete sound;
        return nullptr;
    }
    return sound;
}

/// The application's release deletes every registered sound; a sound it took is not deleted again.
bool StillRegistered(GESound* sound)
{
    const GENamedObject* member = sound;
    for (GEMultiListNode* node = GESoundRegistry.list.GetHead(); node != nullptr; node = node->next)
        if (node->data == member)
            return true;
    return false;
}

GECameraWrapper LevelCamera()
{
    GEScene* scene = KFxGetLevelScene();
    return GECameraWrapper(scene != nullptr ? scene->GetEngineCamera() : nullptr);
}

float Length(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
} // namespace

KFxStorm::KFxStorm()
{
    m_pWindAngle = new GESmoothedValue(true);
    m_pWindStrength = new GESmoothedValue(true);
    for (GESmoothedValue* value : {m_pWindAngle, m_pWindStrength})
    {
        value->SetFactor(40.0f);
        value->SetTarget(0.0f);
    }
}

KFxStorm::~KFxStorm()
{
    delete[] m_pDrops;
    delete m_pWindAngle;
    delete m_pWindStrength;
    for (GESound* sound : {m_pThunder, m_pRainSound})
        if (sound != nullptr && StillRegistered(sound))
            delete sound;
    // The rain (a member) and the flash (the base) go after this body.
}

int KFxStorm::Initialize()
{
    ZPX_TEXTURE_UNIT* white = GEGetWhiteTexture();
    ZPX_NODE* root = KFxGetLevelRoot();
    // 1. The flash: one quad with vertex colours.
    if (GEGfxPrimitive::Initialize(white, kStormMaterialFlags, kBlendOne, kBlendOne, false) != 0 ||
        CreateQuads(1, true) != 0)
    {
        GELog("GEGfxPrimitive::Initialize failed for white texture");
        return kStormGameFailure;
    }
    if (root != nullptr)
        AttachToNode(root);
    // 2, 3. Thunder, waiting; rain, playing.
    if (m_pThunder == nullptr && (m_pThunder = MakeSound(kFxThunderSound, 0.5f, false)) != nullptr)
        m_pThunder->Stop();
    if (m_pRainSound == nullptr && (m_pRainSound = MakeSound(kFxRainSound, 0.04f, true)) != nullptr)
        m_pRainSound->Play();
    // 4. The rain.
    if (m_Rain.Initialize(white, kStormMaterialFlags, kBlendOne, kBlendOne, false) != 0 ||
        m_Rain.Initialize(kDrops) != 0)
    {
        GELog("GEGfxPrimitive::Initialize failed for white texture");
        return kStormGameFailure;
    }
    if (root != nullptr)
        m_Rain.AttachToNode(root);
    delete[] m_pDrops;
    m_pDrops = new float[6 * kDrops]();
    m_fLightningCountdown = m_fWindCountdown = m_fFlashTime = 0.0f;
    m_Centre[0] = m_Centre[1] = m_Centre[2] = 0.0f;
    // 5.
    SetRain(true);
    return 0;
}

void KFxStorm::StartDrop(float* drop, float baseHeight)
{
    float* current = drop + 3;
    current[0] = m_Centre[0] - kSquare / 2 + KFxRnd(kSquare);
    current[1] = m_Centre[1] - kSquare / 2 + KFxRnd(kSquare);
    current[2] = baseHeight + KFxRnd(1000.0f);
    std::memcpy(drop, current, 3 * sizeof(float));
}

void KFxStorm::SetRain(bool on)
{
    m_bRainOn = on ? 1 : 0;
    KGameTrace::Event("storm rain %s", on ? "on" : "off");
    if (!on)
    {
        if (m_pRainSound != nullptr)
            m_pRainSound->Stop();
        return;
    }
    for (int i = 0; m_pDrops != nullptr && i < kDrops; ++i)
        StartDrop(m_pDrops + 6 * i, 1000.0f);
    m_Rain.Show(true);
    if (m_pRainSound != nullptr)
        m_pRainSound->Play();
}

int KFxStorm::Update(float frameTime)
{
    // 1, 2. The flash is hidden unless a lightning is on; empty countdowns are drawn again.
    Show(false);
    if (m_fLightningCountdown == 0.0f)
        m_fLightningCountdown = static_cast<float>(platform::CrtRand() % 10000 + 10000) * 0.001f;
    if (m_fWindCountdown == 0.0f)
        m_fWindCountdown = 2.0f + KFxRnd(5.0f);
    // 3. A lightning strikes.
    m_fLightningCountdown -= frameTime;
    if (m_fLightningCountdown < 0.0f)
    {
        m_fLightningCountdown = 0.0f;
        m_fFlashTime = static_cast<float>(platform::CrtRand() % 100) * 0.001f + 0.4f;
        KGameTrace::Event("storm lightning flash=%.3f", m_fFlashTime);
        if (m_pThunder != nullptr)
        {
            m_pThunder->Stop();
            m_pThunder->Play();
        }
    }
    // 4.
    if (m_fFlashTime > 0.0f)
        UpdateFlash(frameTime);
    // 5.
    UpdateRain(frameTime);
    return 0;
}

void KFxStorm::UpdateFlash(float frameTime)
{
    const GECameraWrapper camera = LevelCamera();
    static const float kCorners[4][2] = {{-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};
    for (int i = 0; i < 4; ++i)
    {
        const GEVector3 p = camera.ScreenToWorld(kCorners[i][0], kCorners[i][1], kFlashDepth);
        (void)SetVertex(i, p.x, p.y, p.z);
    }
    Show(true);
    const float c = static_cast<float>(platform::CrtRand() % 60 + 20) * 0.01f * std::sin(m_fFlashTime * 3.926991f);
    const float colour[4] = {c, c, c, 1.0f};
    for (int i = 0; i < 4; ++i)
        (void)SetVertexColor(i, colour);
    SetUpdateFlags(0, 0x1f);
    m_fFlashTime -= frameTime;
}

void KFxStorm::UpdateRain(float frameTime)
{
    if (m_pDrops == nullptr)
        return;
    // a. The camera's sideways unit vector, level.
    const GECameraWrapper camera = LevelCamera();
    const GEVector3 right = camera.ScreenToWorld(1.0f, 0.0f, 1000.0f);
    const GEVector3 left = camera.ScreenToWorld(-1.0f, 0.0f, 1000.0f);
    float side[3] = {(right.x - left.x) * 0.5f, (right.y - left.y) * 0.5f, 0.0f};
    if (const float length = Length(side); length > 0.0f)
        side[0] /= length, side[1] /= length;
    // b. The centre: ahead of the camera towards the hero (on the camera without a hero or camera).
    const GEVector3 eye = camera.GetWorldPosition();
    m_Centre[0] = eye.x, m_Centre[1] = eye.y, m_Centre[2] = eye.z;
    if (const GEEntity* hero = KFxGetHero())
    {
        const float toward[3] = {hero->m_Position[0] - eye.x, hero->m_Position[1] - eye.y, hero->m_Position[2] - eye.z};
        if (const float length = Length(toward); length > 0.0f)
            for (int c = 0; c < 3; ++c)
                m_Centre[c] += kAhead * toward[c] / length;
    }
    // c. New wind targets now and then.
    m_fWindCountdown -= frameTime;
    if (m_fWindCountdown < 0.0f)
    {
        m_pWindAngle->SetTarget(static_cast<float>(platform::CrtRand()) * 0.00019175345f);
        m_pWindStrength->SetTarget(static_cast<float>(platform::CrtRand()) * 0.0003051851f);
        m_fWindCountdown = 0.0f;
    }
    const float angle = m_pWindAngle->GetValue(), strength = m_pWindStrength->GetValue();
    const float pushX = strength * std::cos(angle) * frameTime * 25.0f;
    const float pushY = strength * std::sin(angle) * frameTime * 25.0f;
    bool anyAbove = false;
    for (int i = 0; i < kDrops; ++i)
    {
        // d. The fall.
        float* previous = m_pDrops + 6 * i;
        float* current = previous + 3;
        std::memcpy(previous, current, 3 * sizeof(float));
        current[0] += pushX;
        current[1] += pushY;
        current[2] -= frameTime * kFallSpeed;
        if (current[2] < 0.0f && m_bRainOn != 0)
            StartDrop(previous, 0.0f);
        // e. The streak. A drop that has not moved (just started, or no time passed) trails straight up: the unit
        // vector of no motion is 0/0, and its tail vertex would be NaN.
        float motion[3] = {current[0] - previous[0], current[1] - previous[1], current[2] - previous[2]};
        const float length = Length(motion);
        if (length > 0.0f)
            for (float& m : motion)
                m /= length;
        else
            motion[0] = 0.0f, motion[1] = 0.0f, motion[2] = -1.0f;
        const int v = 3 * i;
        (void)m_Rain.SetVertex(v, current[0] - kTail * motion[0], current[1] - kTail * motion[1],
                               current[2] - kTail * motion[2]);
        (void)m_Rain.SetVertex(v + 1, current[0] + side[0], current[1] + side[1], current[2] + side[2]);
        (void)m_Rain.SetVertex(v + 2, current[0] - side[0], current[1] - side[1], current[2] - side[2]);
        const bool below = current[2] < 0.0f;
        const uint8_t head = below ? 0 : 16;
        (void)m_Rain.SetVertexColor(v, 0, 0, 0, 255);
        (void)m_Rain.SetVertexColor(v + 1, head, head, head, 255);
        (void)m_Rain.SetVertexColor(v + 2, head, head, head, 255);
        anyAbove = anyAbove || current[2] > 0.0f;
    }
    // f.
    if (!anyAbove)
        m_Rain.Show(false);
    else
        m_Rain.SetUpdateFlags(0, 0x1f);
}
