// Exact tests of one shape against one triangle, in double precision: the segment crossing (Moller and
// Trumbore's ray-triangle test, taken on both sides), the closest point of a triangle to a point (Ericson,
// Real-Time Collision Detection, 5.1.5), the distance between a segment and a triangle, and the first
// contact of a moving sphere with a triangle (face, then the three edges as cylinders, then the three
// corners as spheres, as in Ericson 5.5).
//
// Header-only so the collision mesh and its benchmark's brute-force peer compute with the same code.
#pragma once

#include <algorithm>
#include <cmath>

namespace zpx_collision
{
struct Vec3
{
    double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(const Vec3& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline double Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length2(const Vec3& a)
{
    return Dot(a, a);
}
/// a / |a|; a zero vector stays zero.
inline Vec3 Unit(const Vec3& a)
{
    double n = std::sqrt(Dot(a, a));
    return n > 0.0 ? a * (1.0 / n) : a;
}

/// Which part of a triangle a contact lies on.
enum Feature : int
{
    kFace = 1,
    kEdge = 2,
    kVertex = 3,
};

/// The feature of barycentric weights (u, v, w summing to 1): a weight at 0 puts the point on an edge, two
/// on a corner. Weights within eps of 0 count as 0.
inline int Feature_Of(double u, double v, double w, double eps = 1e-9)
{
    int zeros = (u <= eps) + (v <= eps) + (w <= eps);
    return zeros == 0 ? kFace : (zeros == 1 ? kEdge : kVertex);
}

/// The point of triangle abc closest to p, and the feature it lies on.
inline Vec3 Closest_Point_On_Triangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c, int& feature)
{
    Vec3 ab = b - a, ac = c - a, ap = p - a;
    double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
    {
        feature = kVertex;
        return a;
    }
    Vec3 bp = p - b;
    double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
    {
        feature = kVertex;
        return b;
    }
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
    {
        double v = d1 / (d1 - d3);
        feature = kEdge;
        return a + ab * v;
    }
    Vec3 cp = p - c;
    double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
    {
        feature = kVertex;
        return c;
    }
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
    {
        double w = d2 / (d2 - d6);
        feature = kEdge;
        return a + ac * w;
    }
    double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
    {
        double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        feature = kEdge;
        return b + (c - b) * w;
    }
    double denom = va + vb + vc;
    if (!(denom > 0.0)) // degenerate triangle: the nearest of its three edges
    {
        feature = kEdge;
        Vec3 best = a;
        double best_d = Length2(p - a);
        const Vec3* ends[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
        for (auto& e : ends)
        {
            Vec3 d = *e[1] - *e[0];
            double len2 = Length2(d);
            double t = len2 > 0.0 ? std::clamp(Dot(p - *e[0], d) / len2, 0.0, 1.0) : 0.0;
            Vec3 q = *e[0] + d * t;
            double dq = Length2(p - q);
            if (dq < best_d)
            {
                best_d = dq;
                best = q;
            }
        }
        return best;
    }
    double v = vb / denom, w = vc / denom;
    feature = kFace;
    return a + ab * v + ac * w;
}

/// The segment p + t d (t in [0, 1]) against triangle abc from either side (Moller-Trumbore). On a hit:
/// t, and the feature from the barycentric weights.
inline bool Segment_Triangle(const Vec3& p, const Vec3& d, const Vec3& a, const Vec3& b, const Vec3& c, double& t,
                             int& feature)
{
    Vec3 e1 = b - a, e2 = c - a;
    Vec3 h = Cross(d, e2);
    double det = Dot(e1, h);
    // A segment parallel to the plane (or a degenerate triangle) does not cross it.
    double scale = std::sqrt(Length2(e1) * Length2(e2) * Length2(d));
    if (!(std::fabs(det) > 1e-14 * scale))
        return false;
    double inv = 1.0 / det;
    Vec3 s = p - a;
    double u = Dot(s, h) * inv;
    if (u < 0.0 || u > 1.0)
        return false;
    Vec3 q = Cross(s, e1);
    double v = Dot(d, q) * inv;
    if (v < 0.0 || u + v > 1.0)
        return false;
    double tt = Dot(e2, q) * inv;
    if (tt < 0.0 || tt > 1.0)
        return false;
    t = tt;
    feature = Feature_Of(1.0 - u - v, u, v);
    return true;
}

/// Closest points of segments p1 q1 and p2 q2 (Ericson 5.1.9): parameters s and t; returns the squared
/// distance.
inline double Segment_Segment(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2, double& s, double& t)
{
    Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    double a = Length2(d1), e = Length2(d2), f = Dot(d2, r);
    if (a <= 1e-300 && e <= 1e-300)
    {
        s = t = 0.0;
        return Length2(r);
    }
    if (a <= 1e-300)
    {
        s = 0.0;
        t = std::clamp(f / e, 0.0, 1.0);
    }
    else
    {
        double c = Dot(d1, r);
        if (e <= 1e-300)
        {
            t = 0.0;
            s = std::clamp(-c / a, 0.0, 1.0);
        }
        else
        {
            double b = Dot(d1, d2);
            double denom = a * e - b * b;
            s = denom > 0.0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0)
            {
                t = 0.0;
                s = std::clamp(-c / a, 0.0, 1.0);
            }
            else if (t > 1.0)
            {
                t = 1.0;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    return Length2((p1 + d1 * s) - (p2 + d2 * t));
}

/// Nearest points between segment p q and triangle abc: on_segment, on_triangle, the triangle feature;
/// returns the squared distance (0 when the segment crosses the triangle).
inline double Segment_Triangle_Distance(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c,
                                        Vec3& on_segment, Vec3& on_triangle, int& feature)
{
    double t = 0.0;
    if (Segment_Triangle(p, q - p, a, b, c, t, feature))
    {
        on_segment = on_triangle = p + (q - p) * t;
        return 0.0;
    }
    int f = 0;
    on_triangle = Closest_Point_On_Triangle(p, a, b, c, feature);
    on_segment = p;
    double best = Length2(p - on_triangle);
    Vec3 cq = Closest_Point_On_Triangle(q, a, b, c, f);
    double dq = Length2(q - cq);
    if (dq < best)
    {
        best = dq;
        on_triangle = cq;
        on_segment = q;
        feature = f;
    }
    const Vec3* ends[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (auto& e : ends)
    {
        double s = 0.0, u = 0.0;
        double d = Segment_Segment(p, q, *e[0], *e[1], s, u);
        if (d < best)
        {
            best = d;
            on_segment = p + (q - p) * s;
            on_triangle = *e[0] + (*e[1] - *e[0]) * u;
            feature = (u <= 1e-9 || u >= 1.0 - 1e-9) ? kVertex : kEdge;
        }
    }
    return best;
}

/// First contact of the sphere of radius r whose centre moves from c0 to c0 + v (t in [0, t_max]) with
/// triangle abc. On contact: t, the contact point on the triangle and the feature. A sphere that already
/// touches at c0 gives t = 0 and the closest point.
inline bool Sweep_Sphere_Triangle(const Vec3& c0, const Vec3& v, double r, const Vec3& a, const Vec3& b, const Vec3& c,
                                  double t_max, double& t_hit, Vec3& point, int& feature)
{
    int f = 0;
    Vec3 closest = Closest_Point_On_Triangle(c0, a, b, c, f);
    if (Length2(c0 - closest) <= r * r)
    {
        t_hit = 0.0;
        point = closest;
        feature = f;
        return true;
    }
    bool found = false;
    double best = t_max;
    double vv = Length2(v);
    if (!(vv > 0.0))
        return false;

    // The face: the time at which the sphere's distance to the plane becomes r, if the touching point then
    // lies inside the triangle.
    Vec3 n = Cross(b - a, c - a);
    double nn = Length2(n);
    if (nn > 0.0)
    {
        n = n * (1.0 / std::sqrt(nn));
        double dist0 = Dot(n, c0 - a);
        double nv = Dot(n, v);
        double side = dist0 >= 0.0 ? 1.0 : -1.0;
        if (std::fabs(dist0) > r && nv * side < 0.0)
        {
            double t = (side * r - dist0) / nv;
            if (t >= 0.0 && t <= best)
            {
                Vec3 centre = c0 + v * t;
                Vec3 p = centre - n * (side * r);
                // Barycentric weights of p.
                Vec3 v0 = b - a, v1 = c - a, v2 = p - a;
                double d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1), d20 = Dot(v2, v0), d21 = Dot(v2, v1);
                double den = d00 * d11 - d01 * d01;
                double bv = (d11 * d20 - d01 * d21) / den, bw = (d00 * d21 - d01 * d20) / den;
                double bu = 1.0 - bv - bw;
                if (bu >= 0.0 && bv >= 0.0 && bw >= 0.0)
                {
                    best = t;
                    point = p;
                    feature = kFace;
                    found = true;
                }
            }
        }
    }
    // The edges as cylinders of radius r.
    const Vec3* ends[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (auto& e : ends)
    {
        Vec3 ed = *e[1] - *e[0];
        Vec3 m = c0 - *e[0];
        double ee = Length2(ed);
        if (!(ee > 0.0))
            continue;
        double ev = Dot(ed, v), em = Dot(ed, m);
        double qa = ee * vv - ev * ev;
        if (!(qa > 1e-12 * ee * vv)) // moving along the edge: the corners meet the sphere first
            continue;
        double qb = ee * Dot(v, m) - ev * em;
        double qc = ee * (Length2(m) - r * r) - em * em;
        double disc = qb * qb - qa * qc;
        if (disc < 0.0)
            continue;
        double t = (-qb - std::sqrt(disc)) / qa;
        if (t < 0.0 || t > best)
            continue;
        double s = (em + t * ev) / ee;
        if (s < 0.0 || s > 1.0)
            continue;
        best = t;
        point = *e[0] + ed * s;
        feature = kEdge;
        found = true;
    }
    // The corners as spheres of radius r.
    for (const Vec3* corner : {&a, &b, &c})
    {
        Vec3 m = c0 - *corner;
        double qb = Dot(v, m);
        double qc = Length2(m) - r * r;
        double disc = qb * qb - vv * qc;
        if (disc < 0.0)
            continue;
        double t = (-qb - std::sqrt(disc)) / vv;
        if (t < 0.0 || t > best)
            continue;
        best = t;
        point = *corner;
        feature = kVertex;
        found = true;
    }
    if (found)
        t_hit = best;
    return found;
}
} // namespace zpx_collision
