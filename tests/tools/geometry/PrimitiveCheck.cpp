/*
 * Checks that a drawn primitive, or a multi geometry of primitives, shows the same triangles as
 * the source geometry it was built from. Each primitive's commands and index stream are first
 * expanded into plain triangles whose corners are source vertex numbers, found by position. Those
 * triangles are then matched to the source faces by corners and winding, and what remains on both
 * sides is paired as quads split along the other diagonal. Errors travel as strings: an empty one
 * means success, and the first problem found ends the check.
 */
#include "PrimitiveCheck.h"

#include "zpx/material.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace strip_test
{
namespace
{
// One triangle as the commands draw it, in winding order, with the material in force at that
// moment. Uv is filled only when Has_Uv is true, so test that before reading it.
struct TRIANGLE
{
    std::array<uint32_t, 3> Corner; // source vertex numbers
    float Uv[3][2];
    ZPX_MATERIAL* Material;
    bool Has_Uv;
};

// Rotates the corners so that the smallest comes first, which keeps the winding. Both (5, 2, 7)
// and (7, 5, 2) give (2, 7, 5), while the reversed triangle (2, 5, 7) keeps a key of its own.
std::array<uint32_t, 3> Primitive_Key(const uint32_t* c)
{
    int m = c[0] < c[1] ? (c[0] < c[2] ? 0 : 2) : (c[1] < c[2] ? 1 : 2);
    return {c[m], c[(m + 1) % 3], c[(m + 2) % 3]};
}

// Collects the directed edges of both triangles and drops each one whose reverse is also there,
// which removes a shared diagonal. (0,1,2) with (1,3,2) leaves 01, 13, 20, 32, and so does (0,1,3)
// with (0,3,2). The sort makes two outlines comparable with ==.
std::vector<std::pair<uint32_t, uint32_t>> Outline(const uint32_t* a, const uint32_t* b)
{
    std::vector<std::pair<uint32_t, uint32_t>> edges, kept;
    for (const uint32_t* t : {a, b})
        for (int k = 0; k < 3; ++k)
            edges.emplace_back(t[k], t[(k + 1) % 3]);
    for (auto e : edges)
        if (std::find(edges.begin(), edges.end(), std::make_pair(e.second, e.first)) == edges.end())
            kept.push_back(e);
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Replays the commands with a read position in the index stream and the current material and
// texture, which stay in force until another command replaces them. Triangles are appended to out,
// so after an error it may hold part of the primitive.
std::string Expand_Primitive(ZPX_PRIMITIVE* primitive, const std::map<std::array<float, 3>, uint32_t>& vertex_of,
                             const PS2_LIMITS& limits, std::vector<TRIANGLE>& out)
{
    const ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    const uint32_t* stream = primitive->Get_Indices();
    const size_t words = size_t(primitive->Index_Count());
    size_t read = 0;
    ZPX_MATERIAL* material = nullptr;
    ZPX_TEXTURE_UNIT* texture = nullptr;
    const bool has_uv = (data->Components & 0x100) != 0 && data->Uv[0].Items != nullptr;
    auto vertex = [&](uint32_t entry, uint32_t& source) -> bool
    {
        // An index word holds the vertex in its low 16 bits and the coordinate in its high 16
        // bits: 0x00030007 is vertex 7 with coordinate 3.
        uint32_t v = entry & 0xffff;
        if (int(v) >= data->Position_Count)
            return false;
        const ZPX_VECTOR& p = data->Positions[v];
        // The lookup compares floats exactly, so the primitive may reorder or repeat vertices but
        // must not change a position even by rounding.
        auto found = vertex_of.find({p.x, p.y, p.z});
        if (found == vertex_of.end())
            return false;
        source = found->second;
        return true;
    };
    auto batch_check = [&](const uint32_t* entries, size_t n) -> std::string
    {
        // Zero turns off the coordinate window checks below as well as the entry count.
        if (limits.Max_Entries == 0)
            return {};
        if (n > size_t(limits.Max_Entries))
            return "a batch of " + std::to_string(n) + " entries";
        if (texture == nullptr || !has_uv || n <= 4)
            return {};
        ZPX_IMAGE* image = texture->Get_Image();
        int w = 0, h = 0;
        if (image != nullptr)
            image->Get_Size(&w, &h);
        // Without an image size there is no window to compute, and the divisions by w and h below
        // need values above zero.
        if (w <= 0 || h <= 0)
            return {};
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (size_t i = 0; i < n; ++i)
        {
            uint32_t c = entries[i] >> 16;
            if (int(c) >= data->Uv[0].Count)
                return "an entry names coordinate " + std::to_string(c) + " outside the channel";
            const ZPX_UV& uv = data->Uv[0].Items[c];
            lo[0] = std::min(lo[0], uv.u), hi[0] = std::max(hi[0], uv.u);
            lo[1] = std::min(lo[1], uv.v), hi[1] = std::max(hi[1], uv.v);
        }
        const double x = limits.Max_Uv;
        // The widest span a batch may have in each direction, in texture repeats. With Max_Uv 1024
        // and an image 256 wide it is 2047 / 256 - 1, about 6.996.
        const double room[2] = {(2 * x - 1) / w - 1, (2 * x - 1) / h - 1};
        for (int a = 0; a < 2; ++a)
        {
            if (hi[a] - lo[a] > room[a] + 1e-4)
                return "a batch's coordinates do not fit the window";
            // A direction with address mode 3 is exempt from centring. In the others the middle
            // must lie within half a repeat of 0: coordinates 3.0 to 4.5 have their middle at 3.75
            // and fail, but moved by -4 they run from -1.0 to 0.5 and pass.
            bool clamped = (a == 0 ? texture->Get_Address_U() : texture->Get_Address_V()) == 3;
            if (!clamped && std::fabs((hi[a] + lo[a]) / 2) > 0.5 + 1e-4)
                return "a batch's coordinates are not centred";
        }
        return {};
    };
    auto add = [&](const uint32_t* e, bool swap) -> std::string
    {
        TRIANGLE t;
        t.Material = material;
        t.Has_Uv = has_uv && texture != nullptr;
        // Swapping the first two entries restores the winding of every second strip triangle: the
        // strip 0 1 2 3 gives (0,1,2) and then (2,1,3), not (1,2,3).
        int order[3] = {swap ? 1 : 0, swap ? 0 : 1, 2};
        for (int k = 0; k < 3; ++k)
        {
            if (!vertex(e[order[k]], t.Corner[size_t(k)]))
                return "an entry names a vertex that is not a source vertex";
            if (t.Has_Uv)
            {
                uint32_t c = e[order[k]] >> 16;
                if (int(c) >= data->Uv[0].Count)
                    return "an entry names a coordinate outside the channel";
                t.Uv[k][0] = data->Uv[0].Items[c].u;
                t.Uv[k][1] = data->Uv[0].Items[c].v;
            }
        }
        out.push_back(t);
        return {};
    };
    for (int i = 0; i < primitive->Command_Count(); ++i)
    {
        const ZPX_PRIMITIVE_COMMAND& command = primitive->Get_Commands()[i];
        switch (command.Op)
        {
        case ZPX_PRIM_MATERIAL:
            material = static_cast<ZPX_MATERIAL*>(command.Object);
            break;
        case ZPX_PRIM_TEXTURE:
            texture = static_cast<ZPX_TEXTURE_UNIT*>(command.Object);
            break;
        case ZPX_PRIM_TRIANGLES:
        {
            size_t n = size_t(command.Value);
            if (n % 3 != 0 || read + n > words)
                return "a triangle list reads past the stream";
            if (std::string e = batch_check(stream + read, n); !e.empty())
                return e;
            for (size_t t = 0; t < n; t += 3)
                if (std::string e = add(stream + read + t, false); !e.empty())
                    return e;
            read += n;
            break;
        }
        case ZPX_PRIM_STRIPS:
            for (intptr_t s = 0; s < command.Value; ++s)
            {
                if (read >= words)
                    return "a strip reads past the stream";
                // Each strip starts with its own entry count, which is not part of n. The words 4
                // a b c d take five places in the stream and draw two triangles.
                size_t n = stream[read++];
                if (read + n > words || n < 3)
                    return "a strip reads past the stream or is too short";
                if (std::string e = batch_check(stream + read, n); !e.empty())
                    return e;
                // Triangles with a repeated corner are kept too. They match no face later, so
                // strips joined by such triangles fail the check.
                for (size_t t = 0; t + 2 < n; ++t)
                    if (std::string e = add(stream + read + t, (t & 1) != 0); !e.empty())
                        return e;
                read += n;
            }
            break;
        default:
            break;
        }
    }
    // Leftover words mean that the commands and the stream disagree, even if the triangles read so
    // far were right.
    if (read != words)
        return "the index stream holds more than the commands read";
    return {};
}
} // namespace

// Returns an empty string when the result draws the source. Positions are the only link between
// the two vertex arrays, hence the demand that no two source vertices share one.
std::string Check_Result(ZPX_COMPLEX_GEOM* source, ZPX_GEOMETRY* result, const PS2_LIMITS& limits)
{
    if (result == nullptr)
        return "no result";
    const ZPX_VERTEX_DATA* data = source->Get_Vertex_Data();
    std::map<std::array<float, 3>, uint32_t> vertex_of;
    for (int v = 0; v < data->Position_Count; ++v)
        vertex_of.emplace(std::array<float, 3>{data->Positions[v].x, data->Positions[v].y, data->Positions[v].z},
                          uint32_t(v));
    // emplace ignores a position already present, so a map smaller than the array reveals a
    // duplicate.
    if (vertex_of.size() != size_t(data->Position_Count))
        return "the check needs distinct source positions";
    std::vector<TRIANGLE> drawn;
    std::vector<ZPX_PRIMITIVE*> parts;
    if (result->Is_Kind_Of(zpx_id::PRIM))
        parts.push_back(static_cast<ZPX_PRIMITIVE*>(result));
    else if (result->Is_Kind_Of(zpx_id::MTGM))
    {
        auto* multi = static_cast<ZPX_MULTI_GEOM*>(result);
        for (int i = 0; i < multi->Part_Count(); ++i)
        {
            if (!multi->Get_Part(i)->Is_Kind_Of(zpx_id::PRIM))
                return "a part is not a primitive";
            parts.push_back(static_cast<ZPX_PRIMITIVE*>(multi->Get_Part(i)));
        }
    }
    else
        return "the result is neither a primitive nor a multi geometry";
    // The parts share one list, so a face may be drawn in whichever part holds it.
    for (ZPX_PRIMITIVE* part : parts)
        if (std::string e = Expand_Primitive(part, vertex_of, limits, drawn); !e.empty())
            return e;

    // The faces to find: not degenerate, no later face with the same corners in the same cyclic order.
    const int faces = source->Face_Count();
    std::set<std::array<uint32_t, 3>> later;
    std::map<std::array<uint32_t, 3>, int> face_of;
    for (int f = faces - 1; f >= 0; --f)
    {
        const ZPX_FACE& face = source->Get_Faces()[f];
        uint32_t c[3] = {face.Corners[0], face.Corners[1], face.Corners[2]};
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            continue;
        // Walking from the last face down lets the highest number win. If face 0 is (0,1,2) and
        // face 3 is (1,2,0), only face 3 is expected, and its material and coordinates are the
        // ones compared.
        if (later.insert(Primitive_Key(c)).second)
            face_of[Primitive_Key(c)] = f;
    }
    auto whole = [](double d) { return std::fabs(d - std::round(d)) < 1e-3; };
    // Looks the corner up by vertex number because a drawn triangle may start at another corner
    // than the face does. Faces in face_of have distinct corners, so at most one fits.
    auto face_uv = [&](int f, uint32_t vertex, float uv[2])
    {
        const ZPX_FACE& face = source->Get_Faces()[f];
        for (int k = 0; k < 3; ++k)
            if (face.Corners[k] == vertex)
            {
                const ZPX_UV& c = data->Uv[0].Items[face.Uv[0][k]];
                uv[0] = c.u, uv[1] = c.v;
                return true;
            }
        return false;
    };
    std::vector<const TRIANGLE*> left;
    std::set<int> seen;
    for (const TRIANGLE& t : drawn)
    {
        auto found = face_of.find(Primitive_Key(t.Corner.data()));
        // A second drawing of a face already seen also goes to the leftovers, where it upsets the
        // count or has to find a partner.
        if (found == face_of.end() || seen.count(found->second))
        {
            left.push_back(&t);
            continue;
        }
        const int f = found->second;
        seen.insert(f);
        if (limits.Same_Materials && t.Material != source->Get_Faces()[f].Material)
            return "face " + std::to_string(f) + " is drawn with another material";
        if (t.Has_Uv)
            for (int k = 0; k < 3; ++k)
            {
                float uv[2] = {0, 0};
                face_uv(f, t.Corner[size_t(k)], uv);
                // A batch may shift its coordinates by whole repeats, which shows the same texels
                // on a repeating texture. A difference of 2.0 passes and one of 0.5 does not.
                if (!whole(t.Uv[k][0] - uv[0]) || !whole(t.Uv[k][1] - uv[1]))
                    return "face " + std::to_string(f) + " has coordinates moved by a non-whole amount";
            }
    }
    // What is left must be quads drawn along the other diagonal: two drawn triangles over the outline of two
    // faces not found yet.
    std::vector<int> missing;
    for (const auto& [key, f] : face_of)
        if (!seen.count(f))
            missing.push_back(f);
    // Each pairing below uses two triangles and two faces, so with equal counts, pairing every
    // triangle also proves that every face was drawn.
    if (left.size() != missing.size())
        return std::to_string(left.size()) + " triangles drawn for " + std::to_string(missing.size()) +
               " faces not found";
    // The pairs are taken greedily, the drawn triangles in order and for each the first faces in order that fit.
    // Two triangles with distinct corners have an outline of 4 edges only when one holds the reverse of an edge of
    // the other, and each gives 2 of those edges: the candidates are looked up by edge instead of trying every pair.
    using EDGE = std::pair<uint32_t, uint32_t>;
    auto edges_of = [](const uint32_t* c) -> std::array<EDGE, 3> {
        return {{{c[0], c[1]}, {c[1], c[2]}, {c[2], c[0]}}};
    };
    std::map<EDGE, std::vector<size_t>> left_with_edge, missing_with_edge;
    for (size_t i = 0; i < left.size(); ++i)
        for (const EDGE& e : edges_of(left[i]->Corner.data()))
            left_with_edge[e].push_back(i);
    auto corners_of = [&](size_t a)
    {
        const ZPX_FACE& face = source->Get_Faces()[missing[a]];
        return std::array<uint32_t, 3>{face.Corners[0], face.Corners[1], face.Corners[2]};
    };
    for (size_t a = 0; a < missing.size(); ++a)
        for (const EDGE& e : edges_of(corners_of(a).data()))
            missing_with_edge[e].push_back(a);
    auto with_any = [](const std::map<EDGE, std::vector<size_t>>& index, const std::vector<EDGE>& edges)
    {
        // The set removes repeats and keeps the numbers ascending, which gives the greedy search
        // its fixed order.
        std::set<size_t> found;
        for (const EDGE& e : edges)
            if (auto it = index.find(e); it != index.end())
                found.insert(it->second.begin(), it->second.end());
        return found;
    };
    std::vector<bool> used(missing.size(), false), paired(left.size(), false);
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (paired[i])
            continue;
        std::vector<EDGE> reversed;
        for (const EDGE& e : edges_of(left[i]->Corner.data()))
            reversed.emplace_back(e.second, e.first);
        bool done = false;
        for (size_t j : with_any(left_with_edge, reversed))
        {
            if (done)
                break;
            // Triangles before i are already paired, since an unpaired one would have ended the
            // check.
            if (j <= i || paired[j])
                continue;
            auto outline = Outline(left[i]->Corner.data(), left[j]->Corner.data());
            // Fewer than four edges remain when the two share more than one edge. A triangle and
            // its own reverse, for example, cancel to nothing.
            if (outline.size() != 4)
                continue;
            const std::set<size_t> candidates = with_any(missing_with_edge, outline);
            for (auto a = candidates.begin(); a != candidates.end() && !done; ++a)
                for (auto b = std::next(a); b != candidates.end() && !done; ++b)
                {
                    if (used[*a] || used[*b])
                        continue;
                    // The edges are directed, so a quad facing the other way does not match. Only
                    // the outline is compared here: material and coordinates are checked just for
                    // faces found directly.
                    if (Outline(corners_of(*a).data(), corners_of(*b).data()) == outline)
                        used[*a] = used[*b] = paired[i] = paired[j] = done = true;
                }
        }
        // Pairs taken earlier are not reopened, so this reports a triangle for which no fitting
        // pair is still free.
        if (!done)
            return "a drawn triangle matches no face";
    }
    return {};
}
} // namespace strip_test
