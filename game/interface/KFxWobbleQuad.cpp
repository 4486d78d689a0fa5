// KFxWobbleQuad: the swaying full-screen quad.
#include "interface/KFxWobbleQuad.h"

#include "Media/GECameraWrapper.h"
#include "Media/GEScene.h"
#include "interface/KFxLevel.h"

#include <cmath>

namespace
{
constexpr int kWobbleVertexCount = 4;
constexpr int kWobbleIndexOutOfRange = 118;
} // namespace

float KFxWobbleQuad::SwayAcross(float t)
{
    return std::cos(t) * std::sin(3.0f * t) * kSwayAcross;
}

float KFxWobbleQuad::SwayUp(float t)
{
    return std::sin(t) * std::cos(2.0f * t) * kSwayUp;
}

int KFxWobbleQuad::Update(float frameTime, float offsetU, float offsetV)
{
    m_fClock += frameTime * kClockRate;
    if (GetVertexCount() < kWobbleVertexCount)
        return kWobbleIndexOutOfRange;
    GEScene* scene = KFxGetLevelScene();
    const GECameraWrapper camera(scene != nullptr ? scene->GetEngineCamera() : nullptr);
    const float du = SwayAcross(m_fClock), dv = SwayUp(m_fClock);
    const float u0 = offsetU + du, v0 = offsetV + dv, u1 = kFarCoordinate + du, v1 = kFarCoordinate + dv;
    // The corners in the quads' order: top left, bottom left, top right, bottom right; the picture's near
    // coordinates at the bottom left, as the menus' full-screen quads lay it.
    const struct
    {
        float x, y, u, v;
    } corners[kWobbleVertexCount] = {
        {-1.0f, 1.0f, u0, v1}, {-1.0f, -1.0f, u0, v0}, {1.0f, 1.0f, u1, v1}, {1.0f, -1.0f, u1, v0}};
    for (int i = 0; i < kWobbleVertexCount; ++i)
    {
        const GEVector3 p = camera.ScreenToWorld(corners[i].x, corners[i].y, kDepth);
        if (int result = SetVertex(i, p.x, p.y, p.z))
            return result;
        if (int result = SetVertexUV(i, corners[i].u, corners[i].v))
            return result;
    }
    Refresh();
    return 0;
}
