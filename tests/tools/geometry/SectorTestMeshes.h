// Closed volumes and flat pieces for the sector builder's tests: boxes and an L-shaped prism whose faces
// turn their front outwards, quads and regular polygons as fans, and point sampling against them.
#pragma once

#include "GeometryTestSupport.h"

#include <cmath>
#include <random>

namespace sector_test
{
using geometry_test::TRIANGLE;

struct SHAPE
{
    std::vector<ZPX_VECTOR> Positions;
    std::vector<TRIANGLE> Faces;
};

struct BOX
{
    ZPX_VECTOR Min, Max;
    bool Holds(const ZPX_VECTOR& p) const
    {
        return p.x >= Min.x && p.x <= Max.x && p.y >= Min.y && p.y <= Max.y && p.z >= Min.z && p.z <= Max.z;
    }
    /// Whether p lies within margin of one of the box's face planes.
    bool Near_Face(const ZPX_VECTOR& p, float margin) const
    {
        const float v[3] = {p.x, p.y, p.z}, lo[3] = {Min.x, Min.y, Min.z}, hi[3] = {Max.x, Max.y, Max.z};
        for (int i = 0; i < 3; ++i)
            if (std::fabs(v[i] - lo[i]) < margin || std::fabs(v[i] - hi[i]) < margin)
                return true;
        return false;
    }
};

/// Twelve triangles over eight corners (corner k takes Max on axis i when bit i of k is set), each turned
/// so its normal (P1 - P0) x (P2 - P0) points away from the centre.
inline SHAPE Box_Shape(const BOX& box)
{
    SHAPE shape;
    for (int k = 0; k < 8; ++k)
        shape.Positions.push_back(
            ZPX_VECTOR(k & 1 ? box.Max.x : box.Min.x, k & 2 ? box.Max.y : box.Min.y, k & 4 ? box.Max.z : box.Min.z));
    const ZPX_VECTOR centre = (box.Min + box.Max) * 0.5f;
    const int quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    for (const auto& q : quads)
        for (const auto& t : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}})
        {
            const ZPX_VECTOR &a = shape.Positions[size_t(t[0])], &b = shape.Positions[size_t(t[1])],
                             &c = shape.Positions[size_t(t[2])];
            ZPX_VECTOR n = Zpx_Cross(b - a, c - a);
            bool outward = Zpx_Dot(n, a - centre) > 0.0f;
            shape.Faces.push_back(outward ? TRIANGLE{uint16_t(t[0]), uint16_t(t[1]), uint16_t(t[2])}
                                          : TRIANGLE{uint16_t(t[0]), uint16_t(t[2]), uint16_t(t[1])});
        }
    return shape;
}

/// The L of [0, 2] x [0, 1] and [0, 1] x [0, 2], from z = 0 to z = 1: 20 triangles, not convex.
inline SHAPE L_Prism()
{
    const float outline[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}; // counter-clockwise
    SHAPE shape;
    for (float z : {0.0f, 1.0f})
        for (const auto& p : outline)
            shape.Positions.push_back(ZPX_VECTOR(p[0], p[1], z));
    const uint16_t cap[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}};
    for (const auto& t : cap)
    {
        shape.Faces.push_back({t[0], t[2], t[1]});                                           // bottom, facing -z
        shape.Faces.push_back({uint16_t(t[0] + 6), uint16_t(t[1] + 6), uint16_t(t[2] + 6)}); // top, facing +z
    }
    for (uint16_t i = 0; i < 6; ++i)
    {
        uint16_t j = uint16_t((i + 1) % 6);
        shape.Faces.push_back({i, j, uint16_t(j + 6)});
        shape.Faces.push_back({i, uint16_t(j + 6), uint16_t(i + 6)});
    }
    return shape;
}

inline bool L_Holds(const ZPX_VECTOR& p)
{
    if (p.z < 0 || p.z > 1)
        return false;
    return (p.x >= 0 && p.x <= 2 && p.y >= 0 && p.y <= 1) || (p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 2);
}

/// A regular polygon of n corners around the origin in the z = 0 plane (radius 1), as a fan from corner 0;
/// with centre, a centre vertex is added last and the fan goes round it instead.
inline SHAPE Regular_Polygon(int n, bool centre = false)
{
    SHAPE shape;
    for (int i = 0; i < n; ++i)
    {
        float a = 2.0f * 3.14159265f * float(i) / float(n);
        shape.Positions.push_back(ZPX_VECTOR(std::cos(a), std::sin(a), 0));
    }
    if (centre)
    {
        shape.Positions.push_back(ZPX_VECTOR(0, 0, 0));
        for (int i = 0; i < n; ++i)
            shape.Faces.push_back({uint16_t(n), uint16_t(i), uint16_t((i + 1) % n)});
    }
    else
        for (int i = 1; i + 1 < n; ++i)
            shape.Faces.push_back({0, uint16_t(i), uint16_t(i + 1)});
    return shape;
}

/// Uniform points in [lo, hi] on each axis, the same for every run.
inline std::vector<ZPX_VECTOR> Sample_Points(int count, const ZPX_VECTOR& lo, const ZPX_VECTOR& hi, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<ZPX_VECTOR> points;
    for (int i = 0; i < count; ++i)
        points.push_back(ZPX_VECTOR(lo.x + (hi.x - lo.x) * unit(random), lo.y + (hi.y - lo.y) * unit(random),
                                    lo.z + (hi.z - lo.z) * unit(random)));
    return points;
}

inline ZPX_COMPLEX_GEOM* Make_Geometry(const SHAPE& shape)
{
    ZPX_COMPLEX_GEOM* geometry = geometry_test::Make_Complex(shape.Positions, shape.Faces);
    (void)geometry->Refresh(); // the bounding sphere
    return geometry;
}
} // namespace sector_test
