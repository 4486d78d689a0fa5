// The small vector and quadric helpers the parts of PROGRESSIVE_MODEL share (ProgressiveModel*.cpp); not
// for use outside them.
#pragma once

#include "geometry/ProgressiveModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace progressive_math
{
using progressive::QUADRIC;

struct V3
{
    double x = 0, y = 0, z = 0;
};
inline V3 To_V3(const ZPX_VECTOR& v)
{
    return {v.x, v.y, v.z};
}
inline ZPX_VECTOR To_Vector(const V3& v, float w = 1.0f)
{
    return {float(v.x), float(v.y), float(v.z), w};
}
inline V3 operator-(const V3& a, const V3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator+(const V3& a, const V3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator*(const V3& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline double Dot(const V3& a, const V3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const V3& a)
{
    return std::sqrt(Dot(a, a));
}

// A plane quadric: w · (n·x + d)² as A = w n nᵀ, b = w d n, c = w d².
inline QUADRIC Plane_Quadric(const V3& n, double d, double w)
{
    QUADRIC q;
    const double v[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            q.A[i][j] = w * v[i] * v[j];
        q.B[i] = w * d * v[i];
    }
    q.C = w * d * d;
    return q;
}

inline double Segment_Distance(const ZPX_VECTOR& a, const ZPX_VECTOR& b, const ZPX_VECTOR& p)
{
    V3 ab = To_V3(b) - To_V3(a), ap = To_V3(p) - To_V3(a);
    double len = Dot(ab, ab);
    double t = len > 0 ? std::clamp(Dot(ap, ab) / len, 0.0, 1.0) : 0.0;
    return Length(ap - ab * t);
}
} // namespace progressive_math
