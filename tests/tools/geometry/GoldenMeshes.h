// Meshes for the golden-hash tests, made with an integer random source and no library distributions or
// trigonometry, so that they are the same on every machine; and the hash the tests fold their outputs into.
#pragma once

#include "zpx/math.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace golden_test
{
struct RANDOM
{
    uint64_t State;
    uint64_t Next()
    {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    float Unit() { return float(Next() >> 40) * (1.0f / 16777216.0f); } // [0, 1)
};

struct HASH
{
    uint64_t Value = 1469598103934665603ull;
    void Add(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
        {
            Value ^= bytes[i];
            Value *= 1099511628211ull;
        }
    }
    void Add(uint64_t v) { Add(&v, sizeof v); }
    void Add(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        Add(uint64_t(bits));
    }
};

struct TRIANGLES
{
    std::vector<ZPX_VECTOR> Positions; // w = 1
    std::vector<uint32_t> Corners;     // three per triangle
};

/// A rough surface of 2 x columns x rows triangles: jittered points over a bumpy height, each quad cut along a
/// random diagonal, spacing apart.
inline TRIANGLES Rough_Field(int columns, int rows, uint64_t seed, float spacing)
{
    RANDOM random{seed};
    TRIANGLES mesh;
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x)
        {
            const float fx = float(x % 17) / 17.0f, fy = float(y % 13) / 13.0f;
            mesh.Positions.emplace_back((float(x) + 0.6f * (random.Unit() - 0.5f)) * spacing,
                                        (float(y) + 0.6f * (random.Unit() - 0.5f)) * spacing,
                                        (3.0f * fx * (1.0f - fx) * fy + 0.3f * random.Unit()) * spacing, 1.0f);
        }
    auto at = [&](int x, int y) { return uint32_t(y * (columns + 1) + x); };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
        {
            const uint32_t a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            if (random.Unit() < 0.5f)
                mesh.Corners.insert(mesh.Corners.end(), {a, b, d, b, c, d});
            else
                mesh.Corners.insert(mesh.Corners.end(), {a, b, c, a, c, d});
        }
    return mesh;
}

/// Random triangles of random sizes inside a cube of the given side: many overlap and span octants.
inline TRIANGLES Soup(int faces, uint64_t seed, float side)
{
    RANDOM random{seed};
    TRIANGLES mesh;
    for (int f = 0; f < faces; ++f)
    {
        const float cx = random.Unit() * side, cy = random.Unit() * side, cz = random.Unit() * side;
        const float reach = side * (random.Unit() < 0.1f ? 0.5f : 0.03f);
        for (int k = 0; k < 3; ++k)
        {
            mesh.Positions.emplace_back(cx + reach * (random.Unit() - 0.5f), cy + reach * (random.Unit() - 0.5f),
                                        cz + reach * (random.Unit() - 0.5f), 1.0f);
            mesh.Corners.push_back(uint32_t(mesh.Corners.size()));
        }
    }
    return mesh;
}

/// A closed box whose six sides are each cut into cells x cells quads (two triangles each), fronts outwards:
/// many coplanar faces.
inline TRIANGLES Cut_Box(int cells, float side)
{
    TRIANGLES mesh;
    for (int axis = 0; axis < 3; ++axis)
        for (int high = 0; high < 2; ++high)
        {
            const int u_axis = (axis + 1) % 3, v_axis = (axis + 2) % 3;
            const uint32_t base = uint32_t(mesh.Positions.size());
            for (int j = 0; j <= cells; ++j)
                for (int i = 0; i <= cells; ++i)
                {
                    float p[3];
                    p[axis] = high ? side : 0.0f;
                    p[u_axis] = side * float(i) / float(cells);
                    p[v_axis] = side * float(j) / float(cells);
                    mesh.Positions.emplace_back(p[0], p[1], p[2], 1.0f);
                }
            auto at = [&](int i, int j) { return base + uint32_t(j * (cells + 1) + i); };
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i)
                {
                    const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                    // u x v is +axis: counter-clockwise in (u, v) faces +axis, so the low side turns it over.
                    if (high)
                        mesh.Corners.insert(mesh.Corners.end(), {a, b, c, a, c, d});
                    else
                        mesh.Corners.insert(mesh.Corners.end(), {a, c, b, a, d, c});
                }
        }
    return mesh;
}
} // namespace golden_test
