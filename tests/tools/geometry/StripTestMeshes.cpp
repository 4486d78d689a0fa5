/*
 * Builds small indexed meshes and checks strip output against them. The builders fill flat
 * position, coordinate and index arrays, three indices per triangle, which Source hands to the
 * strip function as pointers. On the way back, Check_Cover has Expand turn the strips into single
 * triangles, then matches each one with the source face it names by corners, winding and
 * coordinates. Both checkers return text for the first problem found and an empty string when
 * there is none.
 */
#include "StripTestMeshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace strip_test
{
using namespace zpx_geometry;

// The result points into this mesh's vectors and at channel, so both must outlive it and the
// vectors must not be resized while it is in use.
STRIP_SOURCE MESH::Source(STRIP_UV_CHANNEL& channel) const
{
    STRIP_SOURCE source;
    source.Positions = Positions.data();
    source.Vertex_Count = Vertex_Count();
    source.Indices = Indices.data();
    source.Face_Count = Face_Count();
    // data() of an empty vector need not be null, so absence is passed as an explicit null.
    source.Face_Class = Face_Class.empty() ? nullptr : Face_Class.data();
    source.Face_Flags = Face_Flags.empty() ? nullptr : Face_Flags.data();
    if (!Uv_Indices.empty())
    {
        channel.Uv = Uv.data();
        // Uv holds two floats per coordinate, so the count is in pairs, not floats.
        channel.Count = Uv.size() / 2;
        channel.Corner_Index = Uv_Indices.data();
        source.Channels = &channel;
        source.Channel_Count = 1;
    }
    return source;
}

// Vertices are laid out row by row, one more per axis than there are quads: a 2 x 1 grid has 6
// vertices and 4 triangles. A larger uv_scale shrinks the coordinates, so x = 4 at scale 8 gives u
// = 0.5.
MESH Grid(int columns, int rows, float uv_scale)
{
    MESH mesh;
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x)
        {
            mesh.Positions.insert(mesh.Positions.end(), {float(x), float(y), 0.0f});
            mesh.Uv.insert(mesh.Uv.end(), {float(x) / uv_scale, float(y) / uv_scale});
        }
    auto at = [&](int x, int y) { return uint32_t(y * (columns + 1) + x); };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
        {
            uint32_t a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            // Both triangles share the diagonal a-c and wind counter-clockwise seen from +z.
            mesh.Indices.insert(mesh.Indices.end(), {a, b, c, a, c, d});
        }
    // Coordinates were added in vertex order, one per vertex, so the same indices serve both
    // arrays.
    mesh.Uv_Indices = mesh.Indices;
    return mesh;
}

MESH Cube()
{
    MESH mesh;
    // The bits of i are x, y and z: corner 5 (binary 101) lies at (1, 0, 1).
    for (int i = 0; i < 8; ++i)
        mesh.Positions.insert(mesh.Positions.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    // Six sides, counter-clockwise seen from outside.
    const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // All sides index these four coordinates, so a shared corner differs from side to side: vertex
    // 1 has (0, 1) on the first side and (1, 0) on the third.
    mesh.Uv = {0, 0, 1, 0, 1, 1, 0, 1};
    for (const auto& s : sides)
    {
        mesh.Indices.insert(mesh.Indices.end(), {s[0], s[1], s[2], s[0], s[2], s[3]});
        mesh.Uv_Indices.insert(mesh.Uv_Indices.end(), {0, 1, 2, 0, 2, 3});
    }
    return mesh;
}

// Only the wall is built, without caps. rows must be above zero because v is divided by it, and a
// single segment would make each triangle repeat a vertex.
MESH Cylinder(int segments, int rows)
{
    MESH mesh;
    const float pi = 3.14159265f;
    for (int y = 0; y <= rows; ++y)
        for (int s = 0; s < segments; ++s)
        {
            float angle = 2.0f * pi * float(s) / float(segments);
            mesh.Positions.insert(mesh.Positions.end(), {std::cos(angle), std::sin(angle), float(y)});
        }
    // Coordinates: one column more than the vertices, the last column at u = 1 for the seam.
    for (int y = 0; y <= rows; ++y)
        for (int s = 0; s <= segments; ++s)
            mesh.Uv.insert(mesh.Uv.end(), {float(s) / float(segments), float(y) / float(rows)});
    // The modulo closes the ring, while coord below does not wrap: with 9 segments, vertex(9, 0)
    // is 0 but coord(9, 0) is 9, which gives the last quad u = 1 instead of 0.
    auto vertex = [&](int s, int y) { return uint32_t(y * segments + s % segments); };
    auto coord = [&](int s, int y) { return uint32_t(y * (segments + 1) + s); };
    for (int y = 0; y < rows; ++y)
        for (int s = 0; s < segments; ++s)
        {
            mesh.Indices.insert(mesh.Indices.end(), {vertex(s, y), vertex(s + 1, y), vertex(s + 1, y + 1), vertex(s, y),
                                                     vertex(s + 1, y + 1), vertex(s, y + 1)});
            mesh.Uv_Indices.insert(mesh.Uv_Indices.end(), {coord(s, y), coord(s + 1, y), coord(s + 1, y + 1),
                                                           coord(s, y), coord(s + 1, y + 1), coord(s, y + 1)});
        }
    return mesh;
}

// The exact points depend on the standard library, since it chooses how uniform_real_distribution
// turns random bits into floats. Compare results within one run rather than against stored values.
MESH Irregular(int columns, int rows, uint32_t seed)
{
    std::mt19937 random(seed);
    // A jitter below 0.5 keeps neighbours in order: the point at x = 1 reaches at most 1.3 and the
    // next one starts at 1.7.
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    MESH mesh;
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x)
        {
            float px = float(x) + jitter(random), py = float(y) + jitter(random);
            mesh.Positions.insert(mesh.Positions.end(), {px, py, 0.2f * jitter(random)});
            mesh.Uv.insert(mesh.Uv.end(), {px / 8.0f, py / 8.0f});
        }
    auto at = [&](int x, int y) { return uint32_t(y * (columns + 1) + x); };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
        {
            uint32_t a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            // The diagonal comes from the same generator as the jitter, so any extra draw above
            // changes the cuts too. Both cuts keep the same winding.
            if (random() & 1)
                mesh.Indices.insert(mesh.Indices.end(), {a, b, c, a, c, d});
            else
                mesh.Indices.insert(mesh.Indices.end(), {a, b, d, b, c, d});
        }
    mesh.Uv_Indices = mesh.Indices;
    return mesh;
}

// On failure, triangles may already hold those of the strips before the bad one.
std::string Expand(const STRIP_OUTPUT& output, std::vector<EXPANDED>& triangles)
{
    triangles.clear();
    std::ostringstream error;
    uint32_t expected_first = 0;
    // Comparing with the remaining length avoids overflow in First_Strip + Strip_Count, and the
    // first test keeps that subtraction from wrapping.
    for (const STRIP_GROUP_RANGE& group : output.Groups)
        if (group.First_Strip > output.Strips.size() || group.Strip_Count > output.Strips.size() - group.First_Strip)
            return "a group's strips are outside the strip list";
    for (size_t s = 0; s < output.Strips.size(); ++s)
    {
        const STRIP_RANGE& strip = output.Strips[s];
        // The minimum of three also keeps Entry_Count - 2 below from wrapping.
        if (strip.Entry_Count < 3 || strip.First_Entry + strip.Entry_Count > output.Entries.size())
            return "strip " + std::to_string(s) + " has a bad entry range";
        // A strip of n entries draws n - 2 faces, and strips must take faces without gaps: strips
        // of 5 and 4 entries start at faces 0 and 3 and use 5 in all.
        if (strip.First_Face != expected_first)
            return "strip " + std::to_string(s) + " does not continue the face list";
        expected_first += strip.Entry_Count - 2;
        if (expected_first > output.Faces.size())
            return "the face list is too short";
        for (uint32_t j = 0; j + 2 < strip.Entry_Count; ++j)
        {
            const STRIP_ENTRY* e = &output.Entries[strip.First_Entry + j];
            EXPANDED t;
            t.Face = output.Faces[strip.First_Face + j];
            int order[3] = {0, 1, 2};
            // Every second triangle of a strip winds the other way, so its first two corners are
            // swapped: entries 0 1 2 3 give (0, 1, 2) and (2, 1, 3).
            if (j & 1)
                std::swap(order[0], order[1]);
            for (int k = 0; k < 3; ++k)
            {
                t.Corner[k] = e[order[k]].Vertex;
                t.Uv[k][0] = e[order[k]].U;
                t.Uv[k][1] = e[order[k]].V;
            }
            triangles.push_back(t);
        }
    }
    if (expected_first != output.Faces.size())
        return "the face list is longer than the strips";
    return error.str();
}

std::string Check_Cover(const MESH& mesh, const STRIP_OUTPUT& output)
{
    std::vector<EXPANDED> triangles;
    std::string error = Expand(output, triangles);
    if (!error.empty())
        return error;
    // Expected faces: not degenerate, and no later face with the same corners in the same cyclic order.
    const size_t faces = mesh.Face_Count();
    // Rotates the smallest corner to the front, which keeps the winding: (5, 2, 9) and (9, 5, 2)
    // both become (2, 9, 5), but the reversed (9, 2, 5) becomes (2, 5, 9).
    auto key = [&](const uint32_t* c)
    {
        int m = c[0] < c[1] ? (c[0] < c[2] ? 0 : 2) : (c[1] < c[2] ? 1 : 2);
        return std::array<uint32_t, 3>{c[m], c[(m + 1) % 3], c[(m + 2) % 3]};
    };
    std::set<std::array<uint32_t, 3>> later;
    std::vector<bool> expected(faces, false);
    // Walking backwards makes the last of several duplicates the one whose insert succeeds.
    for (size_t f = faces; f-- > 0;)
    {
        const uint32_t* c = &mesh.Indices[3 * f];
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            continue;
        if (later.insert(key(c)).second)
            expected[f] = true;
    }
    std::vector<int> seen(faces, 0);
    std::vector<size_t> flipped; // triangles drawn over other corners of their face: halves of a flipped quad
    // Drawn coordinates equal the source's up to whole numbers; source_uv gives the source coordinate of a
    // vertex in a face (false when the face does not hold it).
    auto source_uv = [&](uint32_t face, uint32_t vertex, double uv[2])
    {
        for (int k = 0; k < 3; ++k)
            if (mesh.Indices[3 * face + k] == vertex)
            {
                if (mesh.Uv_Indices.empty())
                    uv[0] = uv[1] = 0;
                else
                    for (int axis = 0; axis < 2; ++axis)
                        uv[axis] = mesh.Uv[2 * mesh.Uv_Indices[3 * face + k] + axis];
                return true;
            }
        return false;
    };
    auto whole = [](double d) { return std::fabs(d - std::round(d)) < 1e-4; };
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const EXPANDED& t = triangles[i];
        // Must come before seen and expected are indexed with the face number.
        if (t.Face >= faces)
            return "a triangle names face " + std::to_string(t.Face) + ", outside the mesh";
        if (++seen[t.Face] > 1)
            return "face " + std::to_string(t.Face) + " is drawn twice";
        if (!expected[t.Face])
            return "face " + std::to_string(t.Face) + " is degenerate or a duplicate but was drawn";
        // A mismatch is not yet an error: the triangle may be half of a quad cut along its other
        // diagonal, which can only be judged once its partner is known.
        if (key(&mesh.Indices[3 * t.Face]) != key(t.Corner))
        {
            flipped.push_back(i);
            continue;
        }
        // The first corner's shift is the reference for the other two: u shifts of 1, 1, 1 pass,
        // while 1, 1, 2 fail although each is whole.
        double first_shift[2] = {0, 0};
        for (int k = 0; k < 3; ++k)
        {
            double uv[2] = {0, 0};
            source_uv(t.Face, t.Corner[k], uv);
            for (int axis = 0; axis < 2; ++axis)
            {
                double d = t.Uv[k][axis] - uv[axis];
                if (k == 0)
                    first_shift[axis] = d;
                if (!whole(d) || std::fabs(d - first_shift[axis]) > 1e-4)
                    return "face " + std::to_string(t.Face) + " has coordinates moved by a non-whole amount";
            }
        }
    }
    // A flipped quad: two drawn triangles whose outline (directed edges not shared inside) is the outline of
    // their two source faces, so the same surface is drawn with the same winding along the other diagonal.
    auto outline = [](const uint32_t a[3], const uint32_t b[3])
    {
        std::vector<std::pair<uint32_t, uint32_t>> edges;
        for (const uint32_t* t : {a, b})
            for (int k = 0; k < 3; ++k)
                edges.emplace_back(t[k], t[(k + 1) % 3]);
        std::vector<std::pair<uint32_t, uint32_t>> kept;
        // An edge also present in reverse is the inner diagonal and drops out. (a, b, c) with (a,
        // c, d) and (a, b, d) with (b, c, d) both leave ab, bc, cd, da.
        for (auto e : edges)
            if (std::find(edges.begin(), edges.end(), std::make_pair(e.second, e.first)) == edges.end())
                kept.push_back(e);
        // Sorted so that outlines compare equal whatever order the triangles came in.
        std::sort(kept.begin(), kept.end());
        return kept;
    };
    std::vector<bool> paired(flipped.size(), false);
    for (size_t i = 0; i < flipped.size(); ++i)
    {
        if (paired[i])
            continue;
        const EXPANDED& a = triangles[flipped[i]];
        bool found = false;
        // Earlier entries need no second look: each was paired, or the function has returned.
        for (size_t j = i + 1; j < flipped.size() && !found; ++j)
        {
            const EXPANDED& b = triangles[flipped[j]];
            // Four edges mean exactly one shared diagonal; two triangles without one would leave
            // six.
            if (paired[j] ||
                outline(a.Corner, b.Corner) != outline(&mesh.Indices[3 * a.Face], &mesh.Indices[3 * b.Face]) ||
                outline(a.Corner, b.Corner).size() != 4)
                continue;
            for (const EXPANDED* t : {&a, &b})
                for (int k = 0; k < 3; ++k)
                {
                    double uv[2] = {0, 0};
                    // A corner may belong to only one of the two source faces, so the second is
                    // asked when the first lacks it.
                    if (!source_uv(a.Face, t->Corner[k], uv))
                        source_uv(b.Face, t->Corner[k], uv);
                    if (!whole(t->Uv[k][0] - uv[0]) || !whole(t->Uv[k][1] - uv[1]))
                        return "face " + std::to_string(t->Face) + " has coordinates moved by a non-whole amount";
                }
            paired[i] = paired[j] = true;
            found = true;
        }
        if (!found)
            return "face " + std::to_string(a.Face) + " is drawn with other corners or another winding";
    }
    // Skipped degenerate faces and earlier duplicates are not expected, so they do not count as
    // missing.
    for (size_t f = 0; f < faces; ++f)
        if (expected[f] && seen[f] == 0)
            return "face " + std::to_string(f) + " is missing";
    return {};
}
} // namespace strip_test
