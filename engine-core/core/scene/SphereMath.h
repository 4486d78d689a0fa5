// Bounding-sphere helpers shared by prune nodes, geometry and sectors.
#pragma once

#include "zpx/node.h"

#include <cmath>
#include <cstddef>

namespace zpx_core
{
/// The sphere moved by a matrix; the radius grows by the largest scale of the matrix's axes.
inline ZPX_SPHERE Transform_Sphere(const ZPX_SPHERE& sphere, const ZPX_MATRIX& matrix)
{
    float scale = 0.0f;
    for (int row = 0; row < 3; ++row)
    {
        float x = matrix.m[row * 4], y = matrix.m[row * 4 + 1], z = matrix.m[row * 4 + 2];
        float length = std::sqrt(x * x + y * y + z * z);
        if (length > scale)
            scale = length;
    }
    ZPX_VECTOR centre = sphere.centre * matrix;
    return ZPX_SPHERE(centre, sphere.radius * scale);
}

/// A sphere around all the given spheres: centred on their mean centre.
inline ZPX_SPHERE Enclose_Spheres(const ZPX_SPHERE* spheres, size_t count)
{
    ZPX_SPHERE result;
    if (count == 0)
        return result;
    double x = 0, y = 0, z = 0;
    for (size_t i = 0; i < count; ++i)
    {
        x += spheres[i].centre.x;
        y += spheres[i].centre.y;
        z += spheres[i].centre.z;
    }
    result.centre = ZPX_VECTOR(float(x / double(count)), float(y / double(count)), float(z / double(count)), 1.0f);
    for (size_t i = 0; i < count; ++i)
    {
        float reach = (spheres[i].centre - result.centre).Norm() + spheres[i].radius;
        if (reach > result.radius)
            result.radius = reach;
    }
    return result;
}
} // namespace zpx_core
