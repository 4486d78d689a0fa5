// KPersoVisionField: the cone's opening, its fan clipped against the level's walls, and its colour.
#include "characters/KPersoVisionField.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GEVector3.h"
#include "Media/GENodeWalk.h"
#include "Media/GEScene.h"
#include "World/GECollider.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>

const float kVisionFieldDefaultColor[4] = {0.04f, 0.06f, 0.04f, 1.0f};
const float kVisionFieldAlertColor[4] = {0.04f, 0.02f, 0.02f, 1.0f};

namespace
{
constexpr float kPi = 3.14159265358979f;

// The first entry of GESceneList is taken as the main scene; an empty list gives null, which Build
// and Draw both check for.
GEScene* VisionMainScene()
{
    GEMultiListNode* head = GESceneList.GetHead();
    return head != nullptr ? static_cast<GEScene*>(head->data) : nullptr;
}

// Packs red, green and blue as 0xRRGGBB and drops alpha, leaving the top byte 0. Channels are
// clamped and then truncated: the default colour's 0.04, 0.06, 0.04 become 10, 15, 10, that is
// 0x0A0F0A.
uint32_t VisionColorBytes(const float color[4])
{
    auto byte = [](float c) { return static_cast<uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f) & 0xFFu; };
    return (byte(color[0]) << 16) | (byte(color[1]) << 8) | byte(color[2]);
}
} // namespace

KPersoVisionField::KPersoVisionField()
{
    m_Color.m_fDuration = 10.0f;
}

KPersoVisionField::~KPersoVisionField()
{
    // The prune's callback data is this object, so the node leaves the scene tree before its
    // reference is dropped.
    if (auto* prune = static_cast<ZPX_NODE*>(m_Prune.GetObject()))
    {
        (void)prune->Set_Parent(nullptr);
        prune->Release();
    }
}

int KPersoVisionField::Init(GEScene* scene)
{
    m_pScene = scene;
    // A second Init drops the prune of the previous scene first, so the field has one node at a
    // time.
    if (auto* old = static_cast<ZPX_NODE*>(m_Prune.GetObject()))
    {
        (void)old->Set_Parent(nullptr);
        old->Release();
        m_Prune.SetObject(nullptr);
    }
    ZPX_NODE* root = scene != nullptr ? reinterpret_cast<ZPX_NODE*>(scene->GetEngineScene()) : nullptr;
    if (root != nullptr && m_Prune.Create() == 0)
    {
        (void)m_Prune.AddRef();
        (void)m_Prune.SetDrawCallback(&KPersoVisionField::DrawCallback, this);
        (void)static_cast<ZPX_NODE*>(m_Prune.GetObject())->Set_Parent(root);
    }
    KPerso* hero = gKestraneApp->m_pHero;
    if (hero != nullptr && hero->GetTopNode() != nullptr)
        m_HeadNode.SetObject(hero->FindNode("#P_Bip_Head"));
    m_Colliders.AddStatic(root);
    (void)m_Buffer.Create(kMaxSegments); // without a core there is no buffer: the fan is still computed
    m_bClipping = 1;
    return 0;
}

void KPersoVisionField::SetColor(const float color[4])
{
    // Only the target changes here; Build moves the current colour toward it, so a hidden cone
    // keeps its old colour until it is shown again.
    std::copy(color, color + 4, m_Color.m_Target);
}

void KPersoVisionField::Build(const float origin[3], float headAngle, float angle, float distance)
{
    KPerso* hero = gKestraneApp->m_pHero;
    if (!m_bShown || hero == nullptr)
        return;
    // Init may run before the hero has a top node, so the lookup is tried again until it succeeds;
    // Draw shows nothing without it.
    if (m_HeadNode.GetObject() == nullptr && hero->GetTopNode() != nullptr)
        m_HeadNode.SetObject(hero->FindNode("#P_Bip_Head"));

    const GEVector3 from(origin[0], origin[1], origin[2]);
    const GEVector3 heroAt(hero->m_Position[0], hero->m_Position[1], hero->m_Position[2]);
    m_fHeroDistance2 = GESquareDistance(from, heroAt);
    // A range of zero leaves the narrowest cone rather than dividing by zero.
    float s = distance > 0.0f ? (1.0f - m_fHeroDistance2 / (distance * distance)) * angle : 0.0f;
    if (hero->mAgainstWall)
        s *= 0.5f;
    // A hero beyond the range makes the opening negative, and this raises it to the minimum. With
    // an angle of 1.571, a range of 1000 and the hero at 500, the opening is 0.75 * 1.571 = 1.178,
    // or 0.589 when he is against a wall.
    if (s < kMinAngle)
        s = kMinAngle;
    // This cap comes after the minimum, so a vision angle below kMinAngle wins over it.
    if (s > angle)
        s = angle;
    m_fAngle = s;
    // The fan runs from this angle downward by s, which puts its middle at pi - headAngle. With
    // sine on x and cosine on y, a head angle of 0 looks along -y.
    m_fStartAngle = s * 0.5f + kPi - headAngle;

    // The sphere is fitted to the origin, the two outer edges and the middle ray, all at full
    // range, since walls are only taken into account in Draw.
    GEVector3 points[4] = {from};
    for (int i = 0; i < 3; ++i)
    {
        const float theta = m_fStartAngle - 0.5f * s * static_cast<float>(i);
        points[i + 1].Set(distance * std::sin(theta) + from.x, distance * std::cos(theta) + from.y, from.z);
    }
    GEVector3 centre;
    float radius = 0.0f;
    GEComputeBoundingSphere(4, points, &centre, &radius);
    GEScene* main = VisionMainScene();
    ZPX_SCENE* engine = main != nullptr ? main->GetEngineScene() : nullptr;
    ZPX_VECTOR at = GEPointFromVector(centre);
    ZPX_SECTOR* sector = engine != nullptr ? engine->Find_Sector(&at) : nullptr;
    // In a sector directly under the scene the sphere is centred on the origin with the whole
    // range as radius, which covers the cone whichever way it faces; elsewhere the tighter fitted
    // sphere is used.
    if (sector != nullptr && sector->Get_Parent() == reinterpret_cast<ZPX_NODE*>(engine))
        (void)m_Prune.SetBoundingSphere(from, distance);
    else
        (void)m_Prune.SetBoundingSphere(centre, radius);

    m_Color.Update(GEFrameTime);
    std::copy(origin, origin + 3, m_Origin);
    m_fDistance = distance;
}

int KPersoVisionField::Draw()
{
    KPerso* hero = gKestraneApp->m_pHero;
    if (!m_bShown || hero == nullptr || m_HeadNode.GetObject() == nullptr)
        return 0;
    const float c = m_fDistance;
    // One segment per 0.03 radians, plus one: the minimum opening of 0.3927 gives 14, and from
    // about 1.17 the limit of 40 holds, so wider cones get wider segments.
    int n = 1 + static_cast<int>(m_fAngle * 33.333336f);
    n = std::clamp(n, 1, kMaxSegments);
    // The margin is added to the squared range, not to the range: with a range of 1000, rays are
    // cast while the hero is within about 1118.
    const bool clip = m_bClipping && m_fHeroDistance2 <= c * c + 250000.0f;
    const float step = m_fAngle / static_cast<float>(n);
    const GEVector3 origin(m_Origin[0], m_Origin[1], m_Origin[2]);

    auto edge = [&](float theta, float out[3])
    {
        GEVector3 point(c * std::sin(theta) + origin.x, c * std::cos(theta) + origin.y, origin.z);
        GEVector3 hit;
        if (clip && GECollider::RayCast(&m_Colliders, origin, point, &hit, true))
            point = hit;
        out[0] = point.x, out[1] = point.y, out[2] = point.z;
    };
    float theta = m_fStartAngle;
    for (int i = 0; i < n; ++i)
    {
        float* v0 = m_Vertices[3 * i];
        v0[0] = origin.x, v0[1] = origin.y, v0[2] = origin.z;
        edge(theta, m_Vertices[3 * i + 1]);
        // This edge has the same angle as the next triangle's first edge, so neighbours meet
        // without a gap. Inner edges are therefore cast twice, 2 * n rays in all.
        edge(theta - step, m_Vertices[3 * i + 2]);
        theta -= step;
    }
    // Set before the lock, so GetVertex and the count describe this fan even when the buffer can't
    // be locked.
    m_nTriangles = n;

    float* positions = nullptr;
    uint32_t* colors = nullptr;
    float* uvs = nullptr;
    int positionStride = 0, colorStride = 0, uvStride = 0;
    if (m_Buffer.Lock(&positions, &positionStride, &colors, &colorStride, &uvs, &uvStride))
    {
        const uint32_t color = VisionColorBytes(m_Color.m_Current);
        for (int v = 0; v < 3 * n; ++v)
        {
            // Strides are in bytes, hence the step through char pointers.
            auto* p = reinterpret_cast<float*>(reinterpret_cast<char*>(positions) + v * positionStride);
            std::copy(m_Vertices[v], m_Vertices[v] + 3, p);
            *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(colors) + v * colorStride) = color;
            auto* uv = reinterpret_cast<float*>(reinterpret_cast<char*>(uvs) + v * uvStride);
            uv[0] = uv[1] = 0.0f;
        }
        m_Buffer.Unlock();
        m_Buffer.SetTriangleCount(n);
        if (GEScene* main = VisionMainScene())
            (void)main->AddOverlay(&m_Buffer);
    }
    return n;
}

int KPersoVisionField::DrawCallback(void* data)
{
    (void)static_cast<KPersoVisionField*>(data)->Draw();
    return 0;
}
