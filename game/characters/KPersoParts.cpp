#include "characters/KPersoParts.h"

const float kVisionFieldDefaultColor[4] = {0.04f, 0.06f, 0.04f, 1.0f};
const float kVisionFieldAlertColor[4] = {0.04f, 0.02f, 0.02f, 1.0f};

float KVisionAngleAt(float d2, float range, float angle)
{
    if (!(range > 0.0f))
        return 0.0f;
    const float left = 1.0f - d2 / (range * range);
    return left > 0.0f ? left * angle : 0.0f;
}

float KLifeFraction(float life, float full)
{
    if (!(full > 0.0f))
        return 0.0f;
    const float fraction = life / full;
    return fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
}

int KPersoVisionField::Init(GEScene* scene)
{
    m_pScene = scene;
    return 0;
}

void KPersoVisionField::SetColor(const float color[4])
{
    for (int k = 0; k < 4; ++k)
        m_Color[k] = color[k];
}

void KPersoVisionField::Build(const float origin[3], float headAngle, float angle, float distance)
{
    for (int k = 0; k < 3; ++k)
        m_Origin[k] = origin[k];
    m_fHeadAngle = headAngle;
    m_fAngle = angle;
    m_fDistance = distance;
    ++m_nBuilds;
}

int KPersoLifeBar::Init(ZPX_NODE* top, float full)
{
    m_pTop = top;
    m_fFull = full;
    m_fLastDrawn = full;
    m_fFraction = KLifeFraction(full, full);
    return 0;
}

void KPersoLifeBar::Update(float /*frameTime*/, float life)
{
    m_fLastDrawn = life;
    m_fFraction = KLifeFraction(life, m_fFull);
}

int KPersoTrails::Init(ZPX_NODE* top)
{
    m_pTop = top;
    return 0;
}

void KPersoTrails::Update(float /*frameTime*/)
{
    ++m_nUpdates;
}

void KPersoTrails::SetActive(int key, bool on)
{
    if (key < 0 || key >= 32)
        return;
    if (on)
        m_ActiveKeys |= 1u << key;
    else
        m_ActiveKeys &= ~(1u << key);
}

int KPersoIA::Init()
{
    m_bInitialised = 1;
    return 0;
}
