// Checks of a camera's placement: its eye, and the direction its node looks in.
#pragma once

#include "World/GECamera.h"
#include "zpx/node.h"

#include <cmath>
#include <gtest/gtest.h>

#define EXPECT_VEC_NEAR(actual, ex, ey, ez, tolerance)                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        const GEVector3 v_ = (actual);                                                                                 \
        EXPECT_NEAR(v_.x, (ex), (tolerance));                                                                          \
        EXPECT_NEAR(v_.y, (ey), (tolerance));                                                                          \
        EXPECT_NEAR(v_.z, (ez), (tolerance));                                                                          \
    } while (0)

namespace camera_test
{
/// The camera's eye (its entity position).
inline GEVector3 Eye(const GECamera& camera)
{
    return GEVector3(camera.m_Position[0], camera.m_Position[1], camera.m_Position[2]);
}

/// The node's back axis (its matrix row 2: from the look point towards the eye).
inline GEVector3 Back(const GECamera& camera)
{
    const ZPX_MATRIX* m = camera.GetEngineCamera()->Get_Local_Matrix();
    return GEVector3(m->m[8], m->m[9], m->m[10]);
}

inline GEVector3 Unit(GEVector3 v)
{
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return GEVector3(v.x / n, v.y / n, v.z / n);
}

/// The camera's node sits at the eye and looks at the point.
inline void ExpectLooksAt(const GECamera& camera, const GEVector3& eye, const GEVector3& point)
{
    const GEVector3 back = Unit(GEVector3(eye.x - point.x, eye.y - point.y, eye.z - point.z));
    EXPECT_VEC_NEAR(Back(camera), back.x, back.y, back.z, 1e-4f);
    const ZPX_VECTOR t = camera.GetEngineCamera()->Get_Local_Matrix()->Get_Translation();
    EXPECT_VEC_NEAR(GEVector3(t.x, t.y, t.z), eye.x, eye.y, eye.z, 1e-3f);
}
} // namespace camera_test
