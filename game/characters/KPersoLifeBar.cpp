// KPersoLifeBar: the five quads, the inner bar's edge and the two colours.
#include "characters/KPersoLifeBar.h"

#include "Foundation/GEApplication.h"
#include "Media/GEScene.h"
#include "characters/KHeroModes.h"
#include "characters/KPersoParts.h"
#include "zpx/node.h"

#include <algorithm>

namespace
{
/// The quads in drawing order: left x, right x, bottom y, top y.
struct Quad
{
    float x0, x1, y0, y1;
};
constexpr Quad kQuads[5] = {
    {-37.0f, 37.0f, 2.0f, 4.0f},   // top strip
    {-37.0f, -35.0f, -2.0f, 2.0f}, // left end
    {-35.0f, 35.0f, -2.0f, 2.0f},  // inner bar
    {35.0f, 37.0f, -2.0f, 2.0f},   // right end
    {-37.0f, 37.0f, -4.0f, -2.0f}, // bottom strip
};
constexpr int kInner = 2, kRightEnd = 3;
/// Within a quad's six vertices, those on its right edge and those on its left edge.
constexpr int kRightEdge[3] = {2, 4, 5};
constexpr int kLeftEdge[3] = {0, 1, 3};

} // namespace

float KLifeFraction(float life, float full)
{
    if (!(full > 0.0f))
        return 0.0f;
    const float fraction = life / full;
    return fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
}

KPersoLifeBar::KPersoLifeBar() : m_Shown(true)
{
    m_Shown.SetFactor(5.0f);
}

KPersoLifeBar::~KPersoLifeBar()
{
    if (auto* prune = static_cast<ZPX_NODE*>(m_Prune.GetObject()))
    {
        (void)prune->Set_Parent(nullptr);
        prune->Release();
    }
}

int KPersoLifeBar::Init(ZPX_NODE* top, float full)
{
    if (top != nullptr && m_Prune.GetObject() == nullptr && m_Prune.Create() == 0)
    {
        (void)m_Prune.AddRef();
        auto* prune = static_cast<ZPX_NODE*>(m_Prune.GetObject());
        (void)m_Prune.SetDrawCallback(&KPersoLifeBar::DrawCallback, this);
        if (const ZPX_MATRIX* local = prune->Get_Local_Matrix())
        {
            ZPX_MATRIX placed = *local;
            placed.m[12] = 0.0f, placed.m[13] = 0.0f, placed.m[14] = 190.0f;
            (void)prune->Set_Local_Matrix(&placed);
        }
        (void)prune->Set_Parent(top);
        (void)m_Prune.SetBoundingSphere(GEVector3(0.0f, 0.0f, 0.0f), 1369.0f);
        (void)prune->Set_Flags(3072);
        m_Facing = *prune->Get_World_Matrix();
        m_Buffer.SetMatrix(&m_Facing);
    }
    (void)m_Buffer.Create(kTriangles); // without a core the vertices are still kept
    for (int q = 0; q < 5; ++q)
    {
        const Quad& k = kQuads[q];
        const float corners[6][2] = {{k.x0, k.y1}, {k.x0, k.y0}, {k.x1, k.y1},
                                     {k.x0, k.y0}, {k.x1, k.y1}, {k.x1, k.y0}};
        for (int v = 0; v < 6; ++v)
        {
            float* p = m_Vertices[6 * q + v];
            p[0] = corners[v][0], p[1] = corners[v][1], p[2] = 0.0f;
            m_Colors[6 * q + v] = 0;
        }
    }
    Write();
    m_fLastDrawn = 0.0f;
    m_fFull = full;
    m_Shown.SetFactor(5.0f);
    m_Shown.SetTarget(0.0f);
    return 0;
}

void KPersoLifeBar::Update(float /*frameTime*/, float life)
{
    if (m_bVisible)
        m_Shown.SetTarget(life);
}

void KPersoLifeBar::Draw()
{
    if (!m_bVisible)
        return;
    const float v = m_Shown.GetValue();
    if (v != m_fLastDrawn)
    {
        m_fLastDrawn = v;
        // A full value of zero (a file giving [LIFE] 0) shows an empty bar instead of dividing by zero.
        const float r = KLifeFraction(v, m_fFull);
        const float e = 70.0f * r - 35.0f;
        for (int i : kRightEdge)
            m_Vertices[6 * kInner + i][0] = e;
        for (int i : kLeftEdge)
            m_Vertices[6 * kRightEnd + i][0] = e;
        const uint32_t bright = KVertexColor(0.2f - 0.1f * r, 0.2f * r, 0.1f * r);
        const uint32_t dark = KVertexColor(0.02f * r, 0.04f * r, 0.04f - 0.02f * r);
        for (int i = 0; i < 3 * kTriangles; ++i)
            m_Colors[i] = (i / 6 == kInner) ? bright : dark;
        Write();
    }
    if (GEScene* main = KMainScene())
    {
        // The bar faces the camera from the node's place: a bar in the node's level x-y plane would be seen
        // edge on (see the header).
        auto* prune = static_cast<ZPX_NODE*>(m_Prune.GetObject());
        ZPX_CAMERA* camera = main->GetEngineCamera();
        if (prune != nullptr && camera != nullptr)
        {
            const ZPX_MATRIX* place = prune->Get_World_Matrix();
            const ZPX_MATRIX* view = camera->Get_World_Matrix();
            if (place != nullptr && view != nullptr)
            {
                m_Facing = *view;
                m_Facing.m[12] = place->m[12], m_Facing.m[13] = place->m[13], m_Facing.m[14] = place->m[14];
            }
        }
        (void)main->AddOverlay(&m_Buffer);
    }
}

int KPersoLifeBar::DrawCallback(void* data)
{
    static_cast<KPersoLifeBar*>(data)->Draw();
    return 0;
}

void KPersoLifeBar::Write()
{
    float* positions = nullptr;
    uint32_t* colors = nullptr;
    float* uvs = nullptr;
    int positionStride = 0, colorStride = 0, uvStride = 0;
    if (!m_Buffer.Lock(&positions, &positionStride, &colors, &colorStride, &uvs, &uvStride))
        return;
    for (int v = 0; v < 3 * kTriangles; ++v)
    {
        auto* p = reinterpret_cast<float*>(reinterpret_cast<char*>(positions) + v * positionStride);
        std::copy(m_Vertices[v], m_Vertices[v] + 3, p);
        *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(colors) + v * colorStride) = m_Colors[v];
        auto* uv = reinterpret_cast<float*>(reinterpret_cast<char*>(uvs) + v * uvStride);
        uv[0] = uv[1] = 0.0f;
    }
    m_Buffer.Unlock();
    m_Buffer.SetTriangleCount(kTriangles);
}
