// Meshes made in code for the progressive mesh tests: a tessellated sphere with a texture seam and a
// character-like figure (an open torso, two open arms and a closed head, coloured and textured).
#pragma once

#include "GeometryTestSupport.h"

#include <algorithm>
#include <cmath>

namespace progressive_test
{
struct MESH_FACE
{
    uint16_t Vertex[3];
    uint16_t Uv[3];
};

struct MESH
{
    std::vector<ZPX_VECTOR> Positions;
    std::vector<ZPX_VERTEX_COLOR> Colors;
    std::vector<ZPX_UV> Uvs;
    std::vector<MESH_FACE> Faces;
};

/// A held material whose flags give one texture channel.
inline ZPX_MATERIAL* Textured_Material()
{
    auto* material = geometry_test::Create<ZPX_MATERIAL>(zpx_id::MATL);
    EXPECT_EQ(material->Set_Flags(0x100), 0);
    return material;
}

/// A held editable geometry of the mesh, every face on the material.
inline ZPX_COMPLEX_GEOM* Make_Geometry(const MESH& mesh, ZPX_MATERIAL* material)
{
    auto* geometry = geometry_test::Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    const int n = int(mesh.Positions.size());
    EXPECT_EQ(geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS, n), 0);
    if (!mesh.Colors.empty())
    {
        EXPECT_EQ(geometry->Set_Vertex_Components(0x40, n), 0);
    }
    if (!mesh.Uvs.empty())
    {
        EXPECT_EQ(geometry->Set_Vertex_Components(0x100, int(mesh.Uvs.size())), 0);
    }
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    for (int i = 0; i < n; ++i)
    {
        data->Positions[i] = mesh.Positions[size_t(i)];
        if (!mesh.Colors.empty())
            data->Colors[i] = mesh.Colors[size_t(i)];
    }
    for (size_t i = 0; i < mesh.Uvs.size(); ++i)
        data->Uv[0].Items[i] = mesh.Uvs[i];
    EXPECT_EQ(geometry->Refresh(), 0);
    EXPECT_EQ(geometry->Add_Faces(int(mesh.Faces.size())), 0);
    for (size_t f = 0; f < mesh.Faces.size(); ++f)
    {
        ZPX_FACE* face = geometry->Get_Face(int(f));
        for (int c = 0; c < 3; ++c)
        {
            face->Corners[c] = mesh.Faces[f].Vertex[c];
            face->Uv[0][c] = mesh.Faces[f].Uv[c];
        }
        face->Material = material;
        if (material != nullptr)
            material->Add_Ref();
    }
    return geometry;
}

/// A latitude-longitude sphere around centre: rings x segments, one vertex per pole. The texture wraps once
/// around, so the first column of vertices carries u = 0 on one side and u = 1 on the other (a seam).
inline void Add_Sphere(MESH& mesh, ZPX_VECTOR centre, float radius, int rings, int segments)
{
    const uint16_t first = uint16_t(mesh.Positions.size());
    const uint16_t first_uv = uint16_t(mesh.Uvs.size());
    const float pi = 3.14159265f;
    mesh.Positions.push_back({centre.x, centre.y, centre.z + radius, 1});
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            float theta = pi * float(r) / float(rings), phi = 2 * pi * float(s) / float(segments);
            mesh.Positions.push_back({centre.x + radius * std::sin(theta) * std::cos(phi),
                                      centre.y + radius * std::sin(theta) * std::sin(phi),
                                      centre.z + radius * std::cos(theta), 1});
        }
    mesh.Positions.push_back({centre.x, centre.y, centre.z - radius, 1});
    const uint16_t south = uint16_t(mesh.Positions.size() - 1);
    // Texture entries: (segments + 1) per ring row, rows 0 .. rings.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s)
            mesh.Uvs.push_back({float(s) / float(segments), float(r) / float(rings)});
    auto vertex = [&](int r, int s) -> uint16_t
    {
        if (r == 0)
            return first;
        if (r == rings)
            return south;
        return uint16_t(first + 1 + (r - 1) * segments + (s % segments));
    };
    auto uv = [&](int r, int s) { return uint16_t(first_uv + r * (segments + 1) + s); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            if (r != 0)
                mesh.Faces.push_back(
                    {{vertex(r, s), vertex(r + 1, s), vertex(r, s + 1)}, {uv(r, s), uv(r + 1, s), uv(r, s + 1)}});
            if (r != rings - 1)
                mesh.Faces.push_back({{vertex(r, s + 1), vertex(r + 1, s), vertex(r + 1, s + 1)},
                                      {uv(r, s + 1), uv(r + 1, s), uv(r + 1, s + 1)}});
        }
}

/// An open tube along z from z0 to z1 around (x, y): open at both ends (borders), texture seam along it.
inline void Add_Tube(MESH& mesh, float x, float y, float z0, float z1, float radius, int rings, int segments)
{
    const uint16_t first = uint16_t(mesh.Positions.size());
    const uint16_t first_uv = uint16_t(mesh.Uvs.size());
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            float phi = 2 * 3.14159265f * float(s) / float(segments);
            float wobble = 1.0f + 0.15f * std::sin(float(r) * 0.9f + float(s));
            mesh.Positions.push_back({x + radius * wobble * std::cos(phi), y + radius * wobble * std::sin(phi),
                                      z0 + (z1 - z0) * float(r) / float(rings), 1});
        }
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s)
            mesh.Uvs.push_back({float(s) / float(segments), float(r) / float(rings)});
    auto vertex = [&](int r, int s) { return uint16_t(first + r * segments + (s % segments)); };
    auto uv = [&](int r, int s) { return uint16_t(first_uv + r * (segments + 1) + s); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            mesh.Faces.push_back(
                {{vertex(r, s), vertex(r, s + 1), vertex(r + 1, s)}, {uv(r, s), uv(r, s + 1), uv(r + 1, s)}});
            mesh.Faces.push_back({{vertex(r, s + 1), vertex(r + 1, s + 1), vertex(r + 1, s)},
                                  {uv(r, s + 1), uv(r + 1, s + 1), uv(r + 1, s)}});
        }
}

inline MESH Sphere(int rings = 16, int segments = 24)
{
    MESH mesh;
    Add_Sphere(mesh, {0, 0, 0, 1}, 10.0f, rings, segments);
    return mesh;
}

/// Torso, two arms and a head, with vertex colours that vary over the body.
inline MESH Character()
{
    MESH mesh;
    Add_Tube(mesh, 0, 0, 0, 12, 3.0f, 10, 16);
    Add_Tube(mesh, -4.5f, 0, 4, 11, 1.0f, 8, 8);
    Add_Tube(mesh, 4.5f, 0, 4, 11, 1.0f, 8, 8);
    Add_Sphere(mesh, {0, 0, 15, 1}, 2.5f, 8, 12);
    for (const ZPX_VECTOR& p : mesh.Positions)
    {
        uint32_t red = uint32_t(std::clamp(128.0f + p.x * 20.0f, 0.0f, 255.0f));
        uint32_t green = uint32_t(std::clamp(p.z * 15.0f, 0.0f, 255.0f));
        mesh.Colors.push_back({0xff000000u | red << 16 | green << 8 | 0x40u, 0});
    }
    return mesh;
}

/// A face as its three corners (position, texture value), rotated to start at the smallest corner, so two
/// lists of faces compare whatever corner each face starts at.
using CORNER = std::array<float, 5>;
using FACE_KEY = std::array<CORNER, 3>;
inline FACE_KEY Face_Key(const CORNER (&corners)[3])
{
    int start = 0;
    for (int c = 1; c < 3; ++c)
        if (corners[c] < corners[start])
            start = c;
    return {corners[start], corners[(start + 1) % 3], corners[(start + 2) % 3]};
}

inline std::vector<FACE_KEY> Source_Faces(const MESH& mesh)
{
    std::vector<FACE_KEY> keys;
    for (const MESH_FACE& face : mesh.Faces)
    {
        CORNER corners[3];
        for (int c = 0; c < 3; ++c)
        {
            const ZPX_VECTOR& p = mesh.Positions[face.Vertex[c]];
            const ZPX_UV& uv = mesh.Uvs[face.Uv[c]];
            corners[c] = {p.x, p.y, p.z, uv.u, uv.v};
        }
        keys.push_back(Face_Key(corners));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}
} // namespace progressive_test
