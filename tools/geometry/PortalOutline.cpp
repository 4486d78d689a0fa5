#include "geometry/PortalOutline.h"

#include <new>

namespace zpx_geometry
{
namespace
{
// Whether the plane through V_a with normal (V_b - V_a) x (Q - V_a) has no vertex more than the tolerance in
// front of it.
bool Supports(const ZPX_VECTOR* v, int count, int a, int b, const ZPX_VECTOR& eye)
{
    ZPX_VECTOR n = Zpx_Cross(v[b] - v[a], eye - v[a]);
    n.Normalize();
    ZPX_PLANE plane;
    plane.Set(n, v[a]);
    for (int k = 0; k < count; ++k)
        if (plane.Distance(v[k]) > PORTAL_SUPPORT_TOLERANCE)
            return false;
    return true;
}

float Length(const ZPX_VECTOR& a, const ZPX_VECTOR& b)
{
    return (b - a).Norm();
}
} // namespace

int Compute_Portal_Outline(const ZPX_VECTOR* positions, int vertex_count, ZPX_FACE* faces, int face_count,
                           const ZPX_SPHERE& sphere, const ZPX_MATRIX& world, PORTAL_OUTLINE& out)
{
    out = PORTAL_OUTLINE();
    if (vertex_count <= 0 || face_count <= 0 || positions == nullptr || faces == nullptr)
        return GEOMETRY_EMPTY;
    for (int f = 0; f < face_count; ++f)
        for (uint16_t corner : faces[f].Corners)
            if (corner >= vertex_count)
                return GEOMETRY_BAD_INDEX;
    const ZPX_VECTOR* v = positions;

    // Edge bytes and the mean of the faces' unit normals.
    ZPX_VECTOR normal(0.0f, 0.0f, 0.0f, 0.0f);
    for (int f = 0; f < face_count; ++f)
    {
        ZPX_FACE& face = faces[f];
        face.Edges[0] = face.Edges[1] = face.Edges[2] = 1;
        const ZPX_VECTOR& p0 = v[face.Corners[0]];
        ZPX_VECTOR n = Zpx_Cross(v[face.Corners[1]] - p0, v[face.Corners[2]] - p0);
        n.Normalize();
        normal.x += n.x;
        normal.y += n.y;
        normal.z += n.z;
    }
    normal.x /= float(face_count);
    normal.y /= float(face_count);
    normal.z /= float(face_count);
    normal.Normalize();
    const ZPX_VECTOR eye(sphere.centre.x + 2.0f * sphere.radius * normal.x,
                         sphere.centre.y + 2.0f * sphere.radius * normal.y,
                         sphere.centre.z + 2.0f * sphere.radius * normal.z, 1.0f);

    try
    {
        // First edge: the longest supported ordered pair, the first of equal ones. The support test (a pass
        // over every vertex) is only made for a pair longer than the best so far, which picks the same pair.
        int first = -1, second = -1;
        float best = 0.0f;
        for (int i = 0; i < vertex_count; ++i)
            for (int j = 0; j < vertex_count; ++j)
            {
                if (j == i)
                    continue;
                float length = Length(v[i], v[j]);
                if (length > best && Supports(v, vertex_count, i, j, eye))
                {
                    best = length;
                    first = i;
                    second = j;
                }
            }
        if (first < 0)
            return PORTAL_NO_EDGE;
        std::vector<int>& outline = out.Vertices;
        outline = {first, second};
        // Walk: from the last vertex, the farthest supported vertex, until the walk comes back to the start.
        for (;;)
        {
            int last = outline.back();
            int next = -1;
            float far = -1.0f;
            for (int k = 0; k < vertex_count; ++k)
            {
                if (k == last)
                    continue;
                float length = Length(v[last], v[k]);
                if (length > far && Supports(v, vertex_count, last, k, eye))
                {
                    far = length;
                    next = k;
                }
            }
            if (next < 0)
                return PORTAL_OPEN;
            if (next == outline.front())
                break;
            outline.push_back(next);
            if (int(outline.size()) > PORTAL_MAX_POINTS)
                return PORTAL_TOO_MANY_POINTS;
        }

        for (int index : outline)
            out.Points.push_back(v[index] * world);

        // The vertices farthest along and farthest against the normal, from the plane through the centre.
        const float d0 = -Zpx_Dot(normal, sphere.centre);
        int far_vertex = 0, near_vertex = 0;
        float far_distance = Zpx_Dot(normal, v[0]) + d0, near_distance = far_distance;
        for (int k = 1; k < vertex_count; ++k)
        {
            float s = Zpx_Dot(normal, v[k]) + d0;
            if (s > far_distance)
            {
                far_distance = s;
                far_vertex = k;
            }
            if (s < near_distance)
            {
                near_distance = s;
                near_vertex = k;
            }
        }
        const float* m = world.m;
        const ZPX_VECTOR world_normal(normal.x * m[0] + normal.y * m[4] + normal.z * m[8],
                                      normal.x * m[1] + normal.y * m[5] + normal.z * m[9],
                                      normal.x * m[2] + normal.y * m[6] + normal.z * m[10], 0.0f);
        out.First_Plane.Set(world_normal, v[far_vertex] * world);
        const ZPX_VECTOR opposite(-world_normal.x, -world_normal.y, -world_normal.z, 0.0f);
        out.Second_Plane.Set(opposite, v[near_vertex] * world);
    }
    catch (const std::bad_alloc&)
    {
        out = PORTAL_OUTLINE();
        return GEOMETRY_NO_MEMORY;
    }
    return GEOMETRY_OK;
}

} // namespace zpx_geometry
