// Meshes made for the strip tests, and the checker that expands strips back into triangles.
#pragma once

#include "geometry/Stripify.h"

#include <cstdint>
#include <string>
#include <vector>

namespace strip_test
{
/// An indexed mesh with one texture-coordinate channel indexed per corner.
struct MESH
{
    std::vector<float> Positions; // x, y, z
    std::vector<uint32_t> Indices;
    std::vector<float> Uv;            // u, v
    std::vector<uint32_t> Uv_Indices; // 3 per face
    std::vector<uint32_t> Face_Class; // empty: one class
    std::vector<uint8_t> Face_Flags;  // empty: none
    size_t Vertex_Count() const { return Positions.size() / 3; }
    size_t Face_Count() const { return Indices.size() / 3; }
    /// A source over this mesh; channel is filled when the mesh has coordinates.
    zpx_geometry::STRIP_SOURCE Source(zpx_geometry::STRIP_UV_CHANNEL& channel) const;
};

/// A flat grid of columns x rows quads (two triangles each), coordinates = grid position / scale.
MESH Grid(int columns, int rows, float uv_scale = 1.0f);
/// A closed cube: 8 shared corners, each side's coordinates its own square.
MESH Cube();
/// A closed cylinder ring of segments quads whose u runs 0..1 around and wraps at the seam (the last column's
/// u goes from (segments - 1) / segments to 1 while the first column's starts at 0, through separate coordinate
/// indices on the shared seam vertices).
MESH Cylinder(int segments, int rows);
/// An irregular mesh: a grid whose points are jittered and whose quads are cut along random diagonals.
MESH Irregular(int columns, int rows, uint32_t seed);

/// The triangles of the output's strips, each with its source face; a failure text when the strips are not a
/// proper strip list (empty when all is well).
struct EXPANDED
{
    uint32_t Face;
    uint32_t Corner[3];
    float Uv[3][2];
};
std::string Expand(const zpx_geometry::STRIP_OUTPUT& output, std::vector<EXPANDED>& triangles);
/// Checks that the output holds every face of the mesh except degenerate and duplicate ones (the later of two
/// duplicates kept) exactly once, with its winding; and that each triangle's coordinates equal the face's up to
/// one whole-number offset per axis. Empty on success, else what is wrong.
std::string Check_Cover(const MESH& mesh, const zpx_geometry::STRIP_OUTPUT& output);
} // namespace strip_test
