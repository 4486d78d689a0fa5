/*
 * Gives faces with two-sided materials a reversed twin over separate vertices, so that the two
 * directions can carry opposite normals. Both doubling functions go through the same stages: mark
 * the faces and their corners, number the duplicates, check the vertex limit, grow the arrays,
 * then write vertices and last the twins. Steps that can fail come before the first write, because
 * growth can be undone by resizing while overwritten data cannot. The morph variant also keeps the
 * leading vertices in line with the targets. The material flag stays set here, so a second call
 * would double the faces again.
 */
#include "geometry/TwoSided.h"

#include "zpx/material.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace zpx_geometry
{
namespace
{

// Adds one reference to the material and to each texture the face names. A twin made by a byte
// copy holds the same pointers without having been counted, so it needs this before it can be
// released like other faces. Null entries are skipped.
void Hold_Face(ZPX_FACE& face)
{
    if (face.Material != nullptr)
        reinterpret_cast<ZPX_REFERENCE*>(face.Material)->Add_Ref();
    for (ZPX_TEXTURE_UNIT* texture : face.Textures)
        if (texture != nullptr)
            reinterpret_cast<ZPX_REFERENCE*>(texture)->Add_Ref();
}

// The two-sided faces among the first face_count, and the vertices they use (marks, one per vertex).
struct MARKING
{
    std::vector<int32_t> Faces;
    std::vector<uint8_t> Marked;
};

// Fills marking with the two-sided faces in ascending order and flags their corners. A vertex
// shared by several such faces is flagged once, so it gets one duplicate. One-sided faces are
// passed over without a look at their corners.
int Mark(ZPX_COMPLEX_GEOM* geometry, int32_t vertex_count, MARKING& marking)
{
    int face_count = geometry->Face_Count();
    const ZPX_FACE* faces = geometry->Get_Faces();
    marking.Marked.assign(size_t(vertex_count), 0);
    for (int f = 0; f < face_count; ++f)
    {
        if (!Is_Two_Sided(faces[f]))
            continue;
        // The three corners are checked before the first is used as an index, since Marked has
        // exactly vertex_count entries.
        for (uint16_t corner : faces[f].Corners)
            if (int32_t(corner) >= vertex_count)
                return GEOMETRY_BAD_INDEX;
        for (uint16_t corner : faces[f].Corners)
            marking.Marked[corner] = 1;
        marking.Faces.push_back(f);
    }
    return GEOMETRY_OK;
}

// Copies vertex `from` of source into slot `to` of target with its normal negated (w = 1).
void Copy_Negated(const ZPX_VERTEX_DATA& source, int32_t from, ZPX_VERTEX_DATA& target, int32_t to)
{
    if ((target.Components & ZPX_VERTEX_POSITIONS) != 0 && target.Positions != nullptr && source.Positions != nullptr)
        target.Positions[to] = source.Positions[from];
    if ((target.Components & ZPX_VERTEX_NORMALS) != 0 && target.Normals != nullptr && source.Normals != nullptr)
    {
        const ZPX_VECTOR& n = source.Normals[from];
        target.Normals[to] = ZPX_VECTOR(-n.x, -n.y, -n.z, 1.0f);
    }
    if ((target.Components & ZPX_VERTEX_COLORS) != 0 && target.Colors != nullptr && source.Colors != nullptr)
        target.Colors[to] = source.Colors[from];
}

// Moves vertex `from` to slot `to` within one geometry's arrays.
void Move_Vertex(ZPX_VERTEX_DATA& data, int32_t from, int32_t to)
{
    if ((data.Components & ZPX_VERTEX_POSITIONS) != 0 && data.Positions != nullptr)
        data.Positions[to] = data.Positions[from];
    if ((data.Components & ZPX_VERTEX_NORMALS) != 0 && data.Normals != nullptr)
        data.Normals[to] = data.Normals[from];
    if ((data.Components & ZPX_VERTEX_COLORS) != 0 && data.Colors != nullptr)
        data.Colors[to] = data.Colors[from];
}

// Grows the per-vertex arrays of a geometry to count (texture coordinates left as they are).
int Grow_Vertices(ZPX_GEOMETRY* geometry, int32_t count)
{
    // The components already present are passed back, so resizing brings in no new array. The
    // callers also use this with the old count to undo a growth. A geometry without per-vertex
    // data has nothing to resize and succeeds.
    uint32_t flags = geometry->Get_Vertex_Data()->Components & ZPX_VERTEX_PER_VERTEX;
    if (flags == 0)
        return GEOMETRY_OK;
    return geometry->Set_Vertex_Components(flags, count) == 0 ? GEOMETRY_OK : GEOMETRY_NO_MEMORY;
}

// Appends the twins of the marked faces: byte copies, reversed, corners mapped through duplicate_of, with
// their own references. The geometry already holds the zeroed slots from first_new on.
template <class MAP>
void Append_Twins(ZPX_COMPLEX_GEOM* geometry, const std::vector<int32_t>& sources, int first_new, MAP&& duplicate_of)
{
    // The face array is fetched here, after Add_Faces, because an earlier pointer may no longer be
    // valid. The sources lie below first_new, so no twin overwrites a face still to be copied.
    ZPX_FACE* faces = geometry->Get_Faces();
    for (size_t j = 0; j < sources.size(); ++j)
    {
        ZPX_FACE& twin = faces[size_t(first_new) + j];
        std::memcpy(static_cast<void*>(&twin), &faces[sources[j]], sizeof(ZPX_FACE));
        Reverse_Face(twin);
        for (uint16_t& corner : twin.Corners)
            corner = uint16_t(duplicate_of(corner));
        Hold_Face(twin);
    }
}

} // namespace

bool Is_Two_Sided(const ZPX_FACE& face)
{
    return face.Material != nullptr && (face.Material->Get_Flags() & MATERIAL_TWO_SIDED) != 0;
}

// Corner 1 stays in place while the outer two change places, which turns the winding round. A
// second call restores corners, coordinates and edges, but the group only if it was 0 or 1: group
// 5 becomes 0 and then 1.
void Reverse_Face(ZPX_FACE& face)
{
    std::swap(face.Corners[0], face.Corners[2]);
    for (auto& stage : face.Uv)
        std::swap(stage[0], stage[2]);
    std::swap(face.Edges[0], face.Edges[1]);
    face.Group = face.Group == 0 ? 1 : 0;
}

int Double_Faces(ZPX_COMPLEX_GEOM* geometry, int* added_vertices)
{
    if (added_vertices != nullptr)
        *added_vertices = 0;
    try
    {
        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        int32_t vertex_count = data->Position_Count;
        int face_count = geometry->Face_Count();
        MARKING marking;
        int result = Mark(geometry, vertex_count, marking);
        if (result != GEOMETRY_OK || marking.Faces.empty())
            return result;
        // Maps each original vertex to its duplicate, -1 for unmarked ones. With 4 vertices and
        // marks on 1 and 3 it becomes -1, 4, -1, 5 and added is 2.
        std::vector<int32_t> number(size_t(vertex_count), -1);
        int32_t added = 0;
        for (int32_t v = 0; v < vertex_count; ++v)
            if (marking.Marked[size_t(v)] != 0)
                number[size_t(v)] = vertex_count + added++;
        // Face corners are 16-bit, so the total is checked before anything grows; the 64-bit sum
        // cannot overflow.
        if (int64_t(vertex_count) + added > ZPX_MAX_FACE_VERTICES)
            return GEOMETRY_TOO_MANY_VERTICES;
        if (Grow_Vertices(geometry, vertex_count + added) != GEOMETRY_OK)
            return GEOMETRY_NO_MEMORY;
        // When the faces cannot be added, the vertex arrays go back to their old count, so that no
        // unused duplicates remain.
        if (geometry->Add_Faces(int(marking.Faces.size())) != 0)
        {
            Grow_Vertices(geometry, vertex_count);
            return GEOMETRY_NO_MEMORY;
        }
        // Fetched again because growing may have replaced the arrays. Sources lie below
        // vertex_count and duplicates from there on, so no copy disturbs a later source.
        data = geometry->Get_Vertex_Data();
        for (int32_t v = 0; v < vertex_count; ++v)
            if (number[size_t(v)] >= 0)
                Copy_Negated(*data, v, *data, number[size_t(v)]);
        Append_Twins(geometry, marking.Faces, face_count, [&](uint16_t c) { return number[c]; });
        if (added_vertices != nullptr)
            *added_vertices = added;
        return GEOMETRY_OK;
    }
    catch (const std::bad_alloc&)
    {
        return GEOMETRY_NO_MEMORY;
    }
}

int Double_Faces_Morph(ZPX_COMPLEX_GEOM* geometry, ZPX_GEOMETRY* const* targets, int target_count)
{
    if (target_count <= 0 || targets == nullptr)
        return Double_Faces(geometry);
    try
    {
        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        int32_t vertex_count = data->Position_Count;
        if (targets[0] == nullptr)
            return GEOMETRY_BAD_INDEX;
        int32_t morphed = targets[0]->Get_Vertex_Data()->Position_Count;
        // Targets may cover fewer vertices than the mesh, and the rest form the tail that does not
        // morph; more than the mesh has would leave targets without counterparts.
        if (morphed < 0 || morphed > vertex_count)
            return GEOMETRY_BAD_INDEX;
        for (int t = 0; t < target_count; ++t)
            if (targets[t] == nullptr || targets[t]->Get_Vertex_Data()->Position_Count != morphed)
                return GEOMETRY_BAD_INDEX;
        int face_count = geometry->Face_Count();
        MARKING marking;
        int result = Mark(geometry, vertex_count, marking);
        if (result != GEOMETRY_OK || marking.Faces.empty())
            return result;

        // Duplicates of morphed vertices take T + j; duplicates of tail vertices go after the moved tail.
        std::vector<int32_t> morphed_marks;
        std::vector<int32_t> tail_marks;
        for (int32_t v = 0; v < vertex_count; ++v)
            if (marking.Marked[size_t(v)] != 0)
                (v < morphed ? morphed_marks : tail_marks).push_back(v);
        int32_t m = int32_t(morphed_marks.size());
        int32_t q = int32_t(tail_marks.size());
        if (int64_t(vertex_count) + m + q > ZPX_MAX_FACE_VERTICES)
            return GEOMETRY_TOO_MANY_VERTICES;
        std::vector<int32_t> number(size_t(vertex_count), -1); // duplicate of each original vertex
        // With 6 vertices, 4 of them morphed, and marks on 1, 3 and 5, m is 2 and q is 1. Vertices
        // 1 and 3 get duplicates 4 and 5, the tail 4 and 5 moves to 6 and 7, and the duplicate of
        // 5 becomes 6 + 2 + 0 = 8.
        for (int32_t j = 0; j < m; ++j)
            number[size_t(morphed_marks[size_t(j)])] = morphed + j;
        for (int32_t j = 0; j < q; ++j)
            number[size_t(tail_marks[size_t(j)])] = vertex_count + m + j;

        // Grow everything first so that a failure leaves the geometry and the targets as they were.
        if (Grow_Vertices(geometry, vertex_count + m + q) != GEOMETRY_OK)
            return GEOMETRY_NO_MEMORY;
        // Counts the targets already enlarged, so that the undo below shrinks exactly those.
        int grown = 0;
        for (; grown < target_count; ++grown)
            if (Grow_Vertices(targets[grown], morphed + m) != GEOMETRY_OK)
                break;
        if (grown < target_count || geometry->Add_Faces(int(marking.Faces.size())) != 0)
        {
            for (int t = 0; t < grown; ++t)
                Grow_Vertices(targets[t], morphed);
            Grow_Vertices(geometry, vertex_count);
            return GEOMETRY_NO_MEMORY;
        }

        data = geometry->Get_Vertex_Data();
        // Runs from the top down because the old and new ranges overlap: with m = 1, going upwards
        // would overwrite vertex v + 1 before it was read.
        for (int32_t v = vertex_count - 1; v >= morphed; --v)
            Move_Vertex(*data, v, v + m);
        for (int32_t j = 0; j < m; ++j)
            Copy_Negated(*data, morphed_marks[size_t(j)], *data, morphed + j);
        // The tail has moved by now, so its sources are read m slots higher than they were marked.
        for (int32_t j = 0; j < q; ++j)
            Copy_Negated(*data, tail_marks[size_t(j)] + m, *data, vertex_count + m + j);
        ZPX_FACE* faces = geometry->Get_Faces();
        // Stops at the old face count; the new slots are still empty and get their corners from
        // Append_Twins.
        for (int f = 0; f < face_count; ++f)
            for (uint16_t& corner : faces[f].Corners)
                if (int32_t(corner) >= morphed)
                    corner = uint16_t(corner + m);
        for (int t = 0; t < target_count; ++t)
        {
            ZPX_VERTEX_DATA* target = targets[t]->Get_Vertex_Data();
            // Each duplicate is built from the target's own data, so it follows its original
            // through the morph.
            for (int32_t j = 0; j < m; ++j)
                Copy_Negated(*target, morphed_marks[size_t(j)], *target, morphed + j);
        }
        // The source faces' tail corners were moved up by m already.
        Append_Twins(geometry, marking.Faces, face_count,
                     [&](uint16_t c) { return int32_t(c) < morphed ? number[c] : number[size_t(c - m)]; });
        return GEOMETRY_OK;
    }
    catch (const std::bad_alloc&)
    {
        return GEOMETRY_NO_MEMORY;
    }
}

} // namespace zpx_geometry
