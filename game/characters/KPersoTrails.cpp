// KPersoTrails: the weapon trails' table, their sampling, the ring of quads and the fade.
#include "characters/KPersoTrails.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Media/GENodeWrapper.h"
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "characters/KHeroModes.h"
#include "characters/KPersoParts.h"

#include <algorithm>

namespace
{
// Turns a constant table of blade points into trails and draws each active one as a strip of
// coloured quads. Activate takes a first sample of the blade; from then on Update fades what is
// there, samples again and joins the old and new blade edges with two triangles. Positions and
// colours live in the object's own arrays, which Write copies whole into the primitive buffer. The
// write position and the count are both in triangles, three vertices each.
struct TrailRow
{
    const char* node;
    int key;
    float point1[3], point2[3];
};
constexpr TrailRow kWeaponTrails[] = {
    {"Dague01", 1, {0.0f, 20.0f, 0.0f}, {0.0f, -20.0f, 0.0f}},
    {"Dague02", 2, {0.0f, 20.0f, 0.0f}, {0.0f, -20.0f, 0.0f}},
    {"Epee", 3, {5.0f, 40.0f, 0.0f}, {0.0f, -28.0f, 0.0f}},
    {"Hache", 4, {5.0f, 40.0f, 0.0f}, {0.0f, -28.0f, 0.0f}},
};
constexpr float kColor1[4] = {0.1f, 0.1f, 0.12f, 1.0f};
constexpr float kColor2[4] = {0.0f, 0.0f, 0.1f, 1.0f};

// Leaves the fourth component alone and stops at 0, so a colour does reach the fully dark state
// that Update tests for.
void Fade(float color[4], float d)
{
    for (int k = 0; k < 3; ++k)
        color[k] = std::max(0.0f, color[k] - d);
}
} // namespace

int KPersoTrails::Initialize(ZPX_NODE* top)
{
    (void)Create(kTriangles); // without a core the ring is still kept
    for (const TrailRow& row : kWeaponTrails)
    {
        // The first row that fails ends the setup: with "Epee" absent, keys 1 and 2 exist and
        // "Hache" is not tried.
        if (!AddTrail(top, row.node, row.key, row.point1, row.point2))
        {
            GELog("KPersoTrails::Initialize Impossible de trouver le node %s", row.node);
            return GE_PATH_NODE_NOT_FOUND;
        }
    }
    return 0;
}

bool KPersoTrails::AddTrail(ZPX_NODE* top, const char* nodeName, int key, const float point1[3], const float point2[3])
{
    if (Find(key) != nullptr)
        return false;
    ZPX_NODE* node = GENodeWrapper(top).FindChild(nodeName);
    if (node == nullptr)
        return false;
    Trail trail;
    trail.key = key;
    trail.node = node;
    std::copy(point1, point1 + 3, trail.point1);
    std::copy(point2, point2 + 3, trail.point2);
    std::copy(kColor1, kColor1 + 4, trail.color1);
    std::copy(kColor2, kColor2 + 4, trail.color2);
    // Growing the vector may move its elements, so a pointer from Find or FindTrail must not be
    // kept across this call.
    m_Trails.push_back(trail);
    return true;
}

KPersoTrails::Trail* KPersoTrails::Find(int key)
{
    for (Trail& trail : m_Trails)
        if (trail.key == key)
            return &trail;
    return nullptr;
}

const KPersoTrails::Trail* KPersoTrails::FindTrail(int key) const
{
    for (const Trail& trail : m_Trails)
        if (trail.key == key)
            return &trail;
    return nullptr;
}

// Shifts the last sample into previous before taking the new one in world space, so each call
// yields the two edges of one quad. It must run once per frame for an active trail.
void KPersoTrails::Sample(Trail& trail)
{
    std::copy(trail.current1, trail.current1 + 3, trail.previous1);
    std::copy(trail.current2, trail.current2 + 3, trail.previous2);
    GENodeWrapper node(trail.node);
    GEVector3 out;
    node.LocalToWorld(GEVector3(trail.point1[0], trail.point1[1], trail.point1[2]), &out);
    trail.current1[0] = out.x, trail.current1[1] = out.y, trail.current1[2] = out.z;
    node.LocalToWorld(GEVector3(trail.point2[0], trail.point2[1], trail.point2[2]), &out);
    trail.current2[0] = out.x, trail.current2[1] = out.y, trail.current2[2] = out.z;
}

void KPersoTrails::Activate(int key, bool on)
{
    Trail* trail = Find(key);
    if (trail == nullptr)
    {
        GELog("KPersoTrails::Activate can't find the wanted trail");
        return;
    }
    if (trail->active == on)
        GELog("KPersoTrails::Activate on an invalid state");
    trail->active = on;
    if (on)
    {
        // Fills current with the blade's present place, which the next Update shifts into
        // previous. Without it the first quad would stretch from wherever the trail was last
        // sampled.
        Sample(*trail);
        std::copy(trail->color1, trail->color1 + 4, trail->currentColor1);
        std::copy(trail->color2, trail->color2 + 4, trail->currentColor2);
    }
    // Recomputed over all trails, because another may still be on when this one goes off.
    m_bAnyActive = std::any_of(m_Trails.begin(), m_Trails.end(), [](const Trail& t) { return t.active; });
}

void KPersoTrails::Update(float frameTime)
{
    bool changed = false;
    if (m_bHasVertices)
    {
        // At 0.5 per second, the strongest starting component, 0.12, is dark after 0.24 seconds.
        const float d = 0.5f * frameTime;
        bool lit = false;
        // The vertices in use are the first 3 * m_nTriangles, because the ring fills from index 0
        // and is emptied by resetting both counters together.
        for (int v = 0; v < 3 * m_nTriangles; ++v)
        {
            Fade(m_Colors[v], d);
            lit = lit || m_Colors[v][0] > 0.0f || m_Colors[v][1] > 0.0f || m_Colors[v][2] > 0.0f;
        }
        if (!lit)
        {
            m_bHasVertices = false;
            m_nWrite = 0;
            m_nTriangles = 0;
        }
        // The edge colours fade by the same step as the stored vertices, so the next quad starts
        // in the colour the last one now shows on their common edge.
        for (Trail& trail : m_Trails)
            if (trail.active)
            {
                Fade(trail.currentColor1, d);
                Fade(trail.currentColor2, d);
            }
        changed = true;
    }
    if (m_bAnyActive)
    {
        for (Trail& trail : m_Trails)
        {
            if (!trail.active)
                continue;
            Sample(trail);
            // Two triangles share the diagonal from previous1 to current2; the colours below
            // follow the same vertex order.
            const float* points[6] = {trail.previous1, trail.previous2, trail.current2,
                                      trail.current2,  trail.current1,  trail.previous1};
            const float* colors[6] = {trail.currentColor1, trail.currentColor2, trail.color2,
                                      trail.color2,        trail.color1,        trail.currentColor1};
            float written[6][4];
            for (int i = 0; i < 6; ++i)
                std::copy(colors[i], colors[i] + 4, written[i]); // the current colours change below
            for (int i = 0; i < 6; ++i)
            {
                // With m_nWrite at 62 the quad takes vertices 186 to 191 and the position wraps to
                // 0. Steps of 2 in a ring of 64 keep a quad from straddling the end.
                const int v = 3 * m_nWrite + i;
                std::copy(points[i], points[i] + 3, m_Positions[v]);
                std::copy(written[i], written[i] + 4, m_Colors[v]);
            }
            std::copy(trail.color1, trail.color1 + 4, trail.currentColor1);
            std::copy(trail.color2, trail.color2 + 4, trail.currentColor2);
            m_nTriangles = std::min(m_nTriangles + 2, kTriangles);
            m_nWrite = (m_nWrite + 2) % kTriangles;
            m_bHasVertices = true;
        }
        changed = true;
    }
    // Also runs in the frame the ring empties, to bring the buffer's triangle count down to 0.
    if (changed)
        Write();
    if (m_bHasVertices)
        if (GEScene* main = KMainScene())
            (void)main->AddOverlay(this);
}

void KPersoTrails::Write()
{
    float* positions = nullptr;
    uint32_t* colors = nullptr;
    float* uvs = nullptr;
    int positionStride = 0, colorStride = 0, uvStride = 0;
    // A failed lock loses nothing: the arrays keep the state, and the next change copies them all
    // again.
    if (!Lock(&positions, &positionStride, &colors, &colorStride, &uvs, &uvStride))
        return;
    for (int v = 0; v < kVertices; ++v)
    {
        // Strides are in bytes, hence the steps through char pointers.
        auto* p = reinterpret_cast<float*>(reinterpret_cast<char*>(positions) + v * positionStride);
        std::copy(m_Positions[v], m_Positions[v] + 3, p);
        *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(colors) + v * colorStride) =
            KVertexColor(m_Colors[v][0], m_Colors[v][1], m_Colors[v][2]);
        auto* uv = reinterpret_cast<float*>(reinterpret_cast<char*>(uvs) + v * uvStride);
        uv[0] = uv[1] = 0.0f;
    }
    Unlock();
    SetTriangleCount(m_nTriangles);
}
