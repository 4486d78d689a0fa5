/*
 * Shrinks the vertex and texture-coordinate arrays of a geometry by giving near-equal elements one
 * number and rewriting the faces to match. Both welds take the same path: check the face indices,
 * let Find_Unique build remap and first, drop what no face names with Compact_Used, copy the
 * survivors aside, resize the arrays, then pass the face indices through remap and renumber. The
 * vertex weld also removes collapsed faces before it counts what is used. Both expect limits
 * already squared, or turned into a cosine, by Derive_Weld_Limits. Nothing is kept between calls.
 */
#include "geometry/ObjectWeld.h"

#include "geometry/CellHash.h"
#include "geometry/FaceEdit.h"

#include <cmath>
#include <cstring>
#include <new>

namespace zpx_geometry
{
namespace
{

// Sum over the four bytes of the squared byte differences of two colours.
inline float Color_Distance_Squared(uint32_t a, uint32_t b)
{
    float sum = 0.0f;
    for (int shift = 0; shift < 32; shift += 8)
    {
        // Both bytes become int before the subtraction, because an unsigned difference would wrap
        // to a huge value whenever b's byte is the larger.
        float d = float(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
        sum += d * d;
    }
    return sum;
}

// The matching rule as a callable, shared by the hashed and the quadratic search so that both
// decide alike. Limits is a reference, so the WELD_LIMITS passed in must outlive the test.
struct VERTEX_TEST
{
    const ZPX_VECTOR* Positions;
    const ZPX_VECTOR* Normals;
    const ZPX_VERTEX_COLOR* Colors;
    const WELD_LIMITS& Limits;

    // Whether vertex i may join the unique vertex started by vertex j.
    bool operator()(int32_t j, int32_t i) const
    {
        const ZPX_VECTOR& a = Positions[j];
        const ZPX_VECTOR& b = Positions[i];
        float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        // Written as a negated "within" test so that a NaN coordinate counts as no match. The
        // normal and colour tests below use the same form.
        if (!(dx * dx + dy * dy + dz * dz <= Limits.Position_Squared))
            return false;
        if (Normals != nullptr)
        {
            const ZPX_VECTOR& n = Normals[j];
            const ZPX_VECTOR& m = Normals[i];
            // The dot product is the cosine of the angle only for normals of unit length, and
            // nothing here normalizes them.
            if (!(n.x * m.x + n.y * m.y + n.z * m.z >= Limits.Normal_Cosine))
                return false;
        }
        if (Colors != nullptr)
        {
            // Each of the two colours has the whole limit to itself. With a limit of 16, one byte
            // that differs by 4 still matches (16), while two bytes that differ by 3 each do not
            // (18).
            if (!(Color_Distance_Squared(Colors[j].Color, Colors[i].Color) <= Limits.Color_Squared))
                return false;
            if (!(Color_Distance_Squared(Colors[j].Second, Colors[i].Second) <= Limits.Color_Squared))
                return false;
        }
        return true;
    }
};

// The hashed search of the matching rule over count elements of the given dimensions: point(i) gives the
// coordinates, test(j, i) whether element i may join the unique element started by element j.
template <class POINT, class TEST>
int32_t Find_Unique(int32_t count, float reach, int dimensions, POINT&& point, TEST&& test, std::vector<int32_t>& remap,
                    std::vector<int32_t>& first)
{
    // A negative count is treated as zero: remap and first come back empty and the result is 0.
    remap.assign(size_t(count > 0 ? count : 0), -1);
    first.clear();
    CELL_HASH hash(reach);
    for (int32_t i = 0; i < count; ++i)
    {
        float coordinates[3] = {0, 0, 0};
        point(i, coordinates);
        int32_t best = -1;
        hash.Visit_Around(coordinates, dimensions,
                          [&](int32_t unique)
                          {
                              // The lowest-numbered match must win, so the search goes on after a
                              // hit and the result does not depend on the order in which the hash
                              // hands out candidates. Comparing numbers first spares the costlier
                              // test for candidates that could not win.
                              if ((best < 0 || unique < best) && test(first[size_t(unique)], i))
                                  best = unique;
                              return true;
                          });
        // Only the element that starts a unique one enters the hash, so later elements are
        // compared with it and never with those that joined it. With a reach of 0.01 and x at 0,
        // 0.008 and 0.016, the second joins the first, but the third starts a new unique element
        // although it is only 0.008 from the second.
        if (best < 0)
        {
            best = int32_t(first.size());
            first.push_back(i);
            hash.Add(coordinates, dimensions, best);
        }
        remap[size_t(i)] = best;
    }
    return int32_t(first.size());
}

// Renumbers the used unique elements in order: used[u] != 0 marks a used one; on return renumber[u] is its
// new number (or -1) and kept lists the used uniques in order.
int32_t Compact_Used(const std::vector<uint8_t>& used, std::vector<int32_t>& renumber, std::vector<int32_t>& kept)
{
    // For used = {1, 0, 1} this gives renumber = {0, -1, 1} and kept = {0, 2}. The order is
    // preserved, so a new number is never larger than the old one.
    renumber.assign(used.size(), -1);
    kept.clear();
    for (size_t u = 0; u < used.size(); ++u)
        if (used[u] != 0)
        {
            renumber[u] = int32_t(kept.size());
            kept.push_back(int32_t(u));
        }
    return int32_t(kept.size());
}

} // namespace

// Squaring and the cosine both drop the sign, so a negative threshold acts like its positive
// value. The defaults of 0.01, 1 degree and 4 give 0.0001, about 0.99985 and 16.
WELD_LIMITS Derive_Weld_Limits(float vertex, float normal_degrees, float color, float mapping)
{
    const float pi = 3.14159265358979f;
    const float degree = 1.0f / 180.0f;
    WELD_LIMITS limits;
    limits.Position_Squared = vertex * vertex;
    limits.Normal_Cosine = std::cos(normal_degrees * pi * degree);
    limits.Color_Squared = color * color;
    limits.Mapping_Squared = mapping * mapping;
    return limits;
}

int32_t Find_Unique_Vertices(const ZPX_VECTOR* positions, const ZPX_VECTOR* normals, const ZPX_VERTEX_COLOR* colors,
                             int32_t count, const WELD_LIMITS& limits, std::vector<int32_t>& remap,
                             std::vector<int32_t>& first)
{
    VERTEX_TEST test{positions, normals, colors, limits};
    // The search radius is a plain distance, hence the root. A negative or NaN limit gives 0
    // instead of reaching sqrt, and the test then rejects every pair anyway.
    float reach = limits.Position_Squared >= 0.0f ? std::sqrt(limits.Position_Squared) : 0.0f;
    // Only positions steer the hash lookup; normals and colours are compared in the test alone.
    return Find_Unique(
        count, reach, 3,
        [&](int32_t i, float* out)
        {
            out[0] = positions[i].x;
            out[1] = positions[i].y;
            out[2] = positions[i].z;
        },
        test, remap, first);
}

int32_t Find_Unique_Uvs(const ZPX_UV* uvs, int32_t count, float mapping_squared, std::vector<int32_t>& remap,
                        std::vector<int32_t>& first)
{
    float reach = mapping_squared >= 0.0f ? std::sqrt(mapping_squared) : 0.0f;
    return Find_Unique(
        count, reach, 2,
        [&](int32_t i, float* out)
        {
            out[0] = uvs[i].u;
            out[1] = uvs[i].v;
        },
        [&](int32_t j, int32_t i)
        {
            float du = uvs[i].u - uvs[j].u;
            float dv = uvs[i].v - uvs[j].v;
            // Each axis is checked by itself, so the accepted region is a square and not a circle.
            // With a threshold of 0.01, a pair that is 0.009 apart in both u and v still merges,
            // though its distance is about 0.0127.
            return du * du <= mapping_squared && dv * dv <= mapping_squared;
        },
        remap, first);
}

int32_t Find_Unique_Vertices_Quadratic(const ZPX_VECTOR* positions, const ZPX_VECTOR* normals,
                                       const ZPX_VERTEX_COLOR* colors, int32_t count, const WELD_LIMITS& limits,
                                       std::vector<int32_t>& remap, std::vector<int32_t>& first)
{
    VERTEX_TEST test{positions, normals, colors, limits};
    remap.assign(size_t(count > 0 ? count : 0), -1);
    first.clear();
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t found = -1;
        // The uniques are walked in ascending order, so the first hit is also the lowest number,
        // the same choice Find_Unique makes.
        for (size_t u = 0; u < first.size() && found < 0; ++u)
            if (test(first[u], i))
                found = int32_t(u);
        if (found < 0)
        {
            found = int32_t(first.size());
            first.push_back(i);
        }
        remap[size_t(i)] = found;
    }
    return int32_t(first.size());
}

// Example: vertex 1 equals vertex 0 among five, so remap is {0, 0, 1, 2, 3}. Face (0, 1, 2)
// collapses and goes, which leaves unique 1 without a user. renumber becomes {0, -1, 1, 2} and
// face (0, 3, 4) ends as (0, 1, 2).
int Weld_Vertices(ZPX_COMPLEX_GEOM* geometry, const WELD_LIMITS& limits)
{
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    int32_t count = data->Position_Count;
    if (count <= 0 || (data->Components & ZPX_VERTEX_POSITIONS) == 0 || data->Positions == nullptr)
        return GEOMETRY_EMPTY;
    bool has_normals = (data->Components & ZPX_VERTEX_NORMALS) != 0 && data->Normals != nullptr;
    bool has_colors = (data->Components & ZPX_VERTEX_COLORS) != 0 && data->Colors != nullptr;
    // The search reads normals and colours at every vertex index, so arrays shorter than the
    // position count are refused.
    if ((has_normals && data->Normal_Count < count) || (has_colors && data->Color_Count < count))
        return GEOMETRY_BAD_INDEX;
    // Must come before the weld, because the corners index remap below without a further check.
    if (Check_Face_Corners(geometry, count) != 0)
        return GEOMETRY_BAD_INDEX;
    try
    {
        std::vector<int32_t> remap;
        std::vector<int32_t> first;
        int32_t unique_count = Find_Unique_Vertices(data->Positions, has_normals ? data->Normals : nullptr,
                                                    has_colors ? data->Colors : nullptr, count, limits, remap, first);

        // Faces whose corners fall on fewer than three unique vertices go, the others keep their order.
        Remove_Faces_If(geometry,
                        [&](const ZPX_FACE& face)
                        {
                            int32_t a = remap[face.Corners[0]], b = remap[face.Corners[1]], c = remap[face.Corners[2]];
                            return a == b || b == c || a == c;
                        });

        // Usage is counted after the removal, so vertices that only collapsed faces named are
        // dropped too.
        std::vector<uint8_t> used(size_t(unique_count), 0);
        int face_count = geometry->Face_Count();
        ZPX_FACE* faces = geometry->Get_Faces();
        for (int f = 0; f < face_count; ++f)
            for (uint16_t corner : faces[f].Corners)
                used[size_t(remap[corner])] = 1;
        std::vector<int32_t> renumber;
        std::vector<int32_t> kept;
        int32_t new_count = Compact_Used(used, renumber, kept);

        std::vector<ZPX_VECTOR> positions(static_cast<size_t>(new_count));
        std::vector<ZPX_VECTOR> normals(has_normals ? size_t(new_count) : 0);
        std::vector<ZPX_VERTEX_COLOR> colors(has_colors ? size_t(new_count) : 0);
        for (int32_t v = 0; v < new_count; ++v)
        {
            // Two steps lead back to the source: kept gives the old unique number, first the
            // vertex that started it. The survivor takes that vertex's values unchanged; nothing
            // is averaged.
            int32_t source = first[size_t(kept[size_t(v)])];
            positions[size_t(v)] = data->Positions[source];
            if (has_normals)
                normals[size_t(v)] = data->Normals[source];
            if (has_colors)
                colors[size_t(v)] = data->Colors[source];
        }
        uint32_t color_flags = data->Components & ZPX_VERTEX_COLORS;
        // The survivors were copied out beforehand because resizing may replace the arrays they
        // came from. The data pointer is fetched again afterwards for the same reason.
        int result = geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, new_count);
        if (result == 0 && has_normals)
            result = geometry->Set_Vertex_Components(ZPX_VERTEX_NORMALS, new_count);
        if (result == 0 && has_colors)
            result = geometry->Set_Vertex_Components(color_flags, new_count);
        if (result != 0)
            return GEOMETRY_NO_MEMORY;
        data = geometry->Get_Vertex_Data();
        if (new_count > 0)
        {
            std::memcpy(static_cast<void*>(data->Positions), positions.data(), sizeof(ZPX_VECTOR) * size_t(new_count));
            if (has_normals)
                std::memcpy(static_cast<void*>(data->Normals), normals.data(), sizeof(ZPX_VECTOR) * size_t(new_count));
            if (has_colors)
                std::memcpy(static_cast<void*>(data->Colors), colors.data(),
                            sizeof(ZPX_VERTEX_COLOR) * size_t(new_count));
        }
        faces = geometry->Get_Faces();
        // The corners still hold the original vertex numbers, hence the double lookup. It cannot
        // yield -1, since every corner of a remaining face was marked as used, and it fits 16
        // bits, since the new number never exceeds the old one.
        for (int f = 0; f < face_count; ++f)
            for (uint16_t& corner : faces[f].Corners)
                corner = uint16_t(renumber[size_t(remap[corner])]);
        return face_count > 0 && new_count > 0 ? GEOMETRY_OK : GEOMETRY_EMPTY;
    }
    catch (const std::bad_alloc&)
    {
        return GEOMETRY_NO_MEMORY;
    }
}

int Weld_Mapping(ZPX_COMPLEX_GEOM* geometry, const WELD_LIMITS& limits)
{
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    ZPX_UV_CHANNEL& channel = data->Uv[0];
    if (channel.Count <= 0 || channel.Items == nullptr || (data->Components & ZPX_VERTEX_UV_MASK) == 0)
        return GEOMETRY_OK;
    int32_t count = channel.Count;
    int face_count = geometry->Face_Count();
    ZPX_FACE* faces = geometry->Get_Faces();
    // All indices are checked before anything changes, as they index remap below.
    for (int f = 0; f < face_count; ++f)
        for (uint16_t index : faces[f].Uv[0])
            if (int32_t(index) >= count)
                return GEOMETRY_BAD_INDEX;
    try
    {
        std::vector<int32_t> remap;
        std::vector<int32_t> first;
        int32_t unique_count = Find_Unique_Uvs(channel.Items, count, limits.Mapping_Squared, remap, first);
        std::vector<uint8_t> used(size_t(unique_count), 0);
        for (int f = 0; f < face_count; ++f)
            for (uint16_t index : faces[f].Uv[0])
                used[size_t(remap[index])] = 1;
        std::vector<int32_t> renumber;
        std::vector<int32_t> kept;
        int32_t new_count = Compact_Used(used, renumber, kept);
        std::vector<ZPX_UV> uvs(static_cast<size_t>(new_count));
        // Read through channel before the resize, since the reference and its Items may be out of
        // date afterwards.
        for (int32_t t = 0; t < new_count; ++t)
            uvs[size_t(t)] = channel.Items[first[size_t(kept[size_t(t)])]];
        if (geometry->Set_Vertex_Components(0x100, new_count) != 0)
            return GEOMETRY_NO_MEMORY;
        data = geometry->Get_Vertex_Data();
        if (new_count > 0)
            std::memcpy(static_cast<void*>(data->Uv[0].Items), uvs.data(), sizeof(ZPX_UV) * size_t(new_count));
        faces = geometry->Get_Faces();
        for (int f = 0; f < face_count; ++f)
            for (uint16_t& index : faces[f].Uv[0])
                index = uint16_t(renumber[size_t(remap[index])]);
        // Without faces no coordinate is marked as used, so the channel shrinks to zero entries
        // and the result is GEOMETRY_EMPTY.
        return face_count > 0 && new_count > 0 ? GEOMETRY_OK : GEOMETRY_EMPTY;
    }
    catch (const std::bad_alloc&)
    {
        return GEOMETRY_NO_MEMORY;
    }
}

} // namespace zpx_geometry
