// PROGRESSIVE_MODEL, intake: a geometry (and its skin) read into faces, vertices and topology.
#include "frame/ToolContext.h"
#include "geometry/Complexify.h"
#include "geometry/ProgressiveModel.h"
#include "geometry/ProgressiveModelMath.h"
#include "zpx/kernel.h"
#include "zpx/skin.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

using namespace progressive;
using namespace progressive_math;

int PROGRESSIVE_MODEL::Read_Geometry(ZPX_GEOMETRY* geometry)
{
    Clear();
    m_Source = geometry;
    m_Skin = false;
    m_Skin_Faces.clear();
    if (geometry == nullptr || (!geometry->Is_Kind_Of(zpx_id::CXGM) && !geometry->Is_Kind_Of(zpx_id::SKIM)))
        return 8;
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    m_Format = (data->Components & ZPX_VERTEX_COLORS) + 0x32;
    m_Color_Scale = data->Sphere.radius * data->Sphere.radius;
    int count = data->Positions != nullptr ? data->Position_Count : 0;
    m_Source_Vertex_Count = count;
    const bool colors = (m_Format & ZPX_VERTEX_COLORS) != 0 && data->Colors != nullptr && data->Color_Count >= count;
    // Room for the split copies and the collapses' vertices at once (as Build_Faces reserves it), so that the
    // vertices are not moved to a bigger array once read.
    if (geometry->Is_Kind_Of(zpx_id::CXGM))
    {
        const int faces = static_cast<ZPX_COMPLEX_GEOM*>(geometry)->Face_Count();
        if (faces > 0 && faces < 0xffff)
            m_Vertices.reserve(size_t(count) + size_t(faces) * 2 + 16);
    }
    m_Vertices.resize(size_t(count));
    m_Source_Positions.resize(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        VERTEX& v = m_Vertices[size_t(i)];
        v.Source = i;
        v.Position = data->Positions[i];
        m_Source_Positions[size_t(i)] = v.Position;
        if (colors)
        {
            const uint32_t first = data->Colors[i].Color, second = data->Colors[i].Second;
            const int shift[4] = {16, 8, 0, 24}; // red, green, blue, alpha
            for (int k = 0; k < 4; ++k)
            {
                v.Color[k] = float((first >> shift[k]) & 255u) * (1.0f / 255.9f);
                v.Second[k] = float((second >> shift[k]) & 255u) * (1.0f / 255.9f);
            }
        }
    }
    if (geometry->Is_Kind_Of(zpx_id::SKIM))
    {
        int skin = Read_Skin(geometry);
        if (skin != 0)
            return skin;
    }
    else
    {
        auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(geometry);
        m_Source_Faces = complex->Get_Faces();
        m_Source_Face_Count = complex->Face_Count();
    }
    if (m_Source_Face_Count >= 0xffff)
    {
        // Face numbers of the splits are 16-bit, 0xFFFF meaning none.
        Error("%d faces do not fit 16-bit face numbers", m_Source_Face_Count);
        return 5;
    }
    m_Alive_Faces = m_Source_Face_Count;
    // The channel count comes from the first face's material; without a face or a material there is none.
    m_Channels = 0;
    if (m_Source_Face_Count > 0 && m_Source_Faces[0].Material != nullptr)
        m_Channels = int((m_Source_Faces[0].Material->Get_Flags() >> 8) & (data->Components >> 8) & 15u);
    m_Channels = std::min(m_Channels, ZPX_VERTEX_MAX_UV_CHANNELS);
    int result = Build_Faces(data, m_Source_Faces, m_Source_Face_Count);
    if (result != 0)
        return result;
    Link_Topology();
    m_Intake_Triangles = !m_Triangles_Stale;
    return 0;
}

int PROGRESSIVE_MODEL::Read_Skin(ZPX_GEOMETRY* geometry)
{
    auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(geometry);
    m_Skin = true;
    // Faces from the draw commands: the state commands give each face its material, texture and blend pair. Only
    // stage 0's: matched on their low 16 bits, a later stage's texture command replaced the face's own texture.
    std::vector<zpx_geometry::NEW_FACE> faces;
    std::vector<zpx_geometry::ADDRESS_CHANGE> addresses;
    const size_t stream_values = size_t(std::max(skin->Index_Count(), 0)) * 2;
    if (zpx_geometry::Collect_Primitive_Faces(skin->Get_Commands(), skin->Command_Count(), skin->Get_Index_Stream(),
                                              stream_values, faces, addresses, /*last_corner_first=*/true,
                                              /*stage0_only=*/true) != zpx_geometry::GEOMETRY_OK)
    {
        Error("the skin's draw commands run past its index stream");
        return 5;
    }
    m_Skin_Faces.assign(faces.size(), ZPX_FACE{});
    for (size_t f = 0; f < faces.size(); ++f)
    {
        ZPX_FACE& face = m_Skin_Faces[f];
        face.Material = faces[f].State.Material;
        face.Textures[0] = faces[f].State.Texture;
        face.Blend_A[0] = faces[f].State.Blend & 0xffffu;
        face.Blend_B[0] = faces[f].State.Blend >> 16;
        for (int c = 0; c < 3; ++c)
        {
            face.Corners[c] = faces[f].Vertices[c];
            face.Uv[0][c] = faces[f].Uvs[c];
        }
    }
    m_Source_Faces = m_Skin_Faces.data();
    m_Source_Face_Count = int(m_Skin_Faces.size());
    // Bones: every vertex of a bone's range follows that bone alone and moves into world space.
    if (skin->Check_Ranges() != 0)
    {
        Error("the skin's bone ranges leave its %d vertices", m_Source_Vertex_Count);
        return 5;
    }
    // A skin made by the skin builder carries segments and no bone record: its segments are its bone ranges (the
    // same records; reading bone records alone refused every skin the skin builder makes).
    const int bones = skin->Bone_Range_Count();
    if (bones == 0)
    {
        Error("the skin has no bone record");
        return 5;
    }
    if (size_t(bones) > Bone_Matrices.size())
    {
        Error("the skin has %d bone records but its node %zu bone nodes", bones, Bone_Matrices.size());
        return 5;
    }
    for (int b = 0; b < bones; ++b)
    {
        ZPX_BONE_RECORD bone{};
        (void)skin->Get_Bone_Range(b, &bone); // b is below the count
        const ZPX_MATRIX& world = Bone_Matrices[size_t(b)];
        for (int32_t v = bone.First; v < bone.First + bone.Count && v < m_Source_Vertex_Count; ++v)
        {
            VERTEX& vertex = m_Vertices[size_t(v)];
            vertex.Bone[0] = b;
            vertex.Weight[0] = 1.0f;
            vertex.Bone[1] = -1;
            vertex.Weight[1] = 0.0f;
            vertex.Position = vertex.Position * world;
            m_Source_Positions[size_t(v)] = vertex.Position;
        }
    }
    return 0;
}

int PROGRESSIVE_MODEL::Write_Skin_Bones(ZPX_PROGRESSIVE_GEOM* out, const std::vector<int32_t>& vertex_order)
{
    if (!out->Is_Kind_Of(zpx_id::PSKM) || m_Source == nullptr || !m_Source->Is_Kind_Of(zpx_id::SKIM))
        return 4;
    auto* target = static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(out);
    auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(m_Source);
    // (bone 0, output index) of every working vertex, sorted by bone then index.
    std::vector<std::pair<int32_t, int32_t>> entries;
    entries.reserve(m_Vertices.size());
    for (size_t v = 0; v < m_Vertices.size(); ++v)
        if (vertex_order[v] >= 0)
            entries.emplace_back(m_Vertices[v].Bone[0], vertex_order[v]);
    std::sort(entries.begin(), entries.end());
    size_t at = 0;
    for (int b = 0; at < entries.size(); ++b)
    {
        const size_t start = at;
        while (at < entries.size() && entries[at].first <= b)
            ++at;
        ZPX_BONE_RECORD record{};
        if (!skin->Get_Bone_Range(b, &record))
        {
            Error("vertices follow bone %d beyond the skin's %d bone records", b, skin->Bone_Range_Count());
            return 5;
        }
        record.First = int32_t(start);
        record.Count = int32_t(at - start);
        int result = target->Add_Bones(&record, 1);
        if (result != 0)
            return result;
    }
    ZPX_RECORD_ARRAY<ZPX_SKIN_WEIGHT>* weights = target->Get_Weights();
    for (const auto& entry : entries)
        if (!Zpx_Record_Append(*weights, ZPX_SKIN_WEIGHT{uint32_t(entry.second), 1.0f}))
            return 10;
    return 0;
}

int PROGRESSIVE_MODEL::Build_Faces(ZPX_VERTEX_DATA* data, ZPX_FACE* faces, int count)
{
    const int source_vertices = m_Source_Vertex_Count;
    m_Faces.reserve(size_t(count));
    // A face's triangle serves the visual error and the texture welding only: without either the triangles are
    // made when first needed (the collapse loop alone never needs them).
    const bool triangles = Measure_Error || m_Channels > 0;
    m_Triangles_Stale = !triangles;
    if (triangles)
        m_Triangles.reserve(size_t(count));
    // Room for the collapses too: each adds one vertex and at most two edges, and there are at most half as many
    // collapses as faces (reserved space is not touched until used).
    m_Edges.reserve(size_t(count) * 3 + 16);
    m_Vertices.reserve(m_Vertices.size() + size_t(count) * 2 + 16);
    // The entries of channels after the first are only needed to weld the intake's later corners: each face's
    // three per channel live here until the intake ends.
    std::vector<int32_t> later_uvs(m_Channels > 1 ? size_t(count) * size_t(m_Channels - 1) * 3 : 0, 0);
    const int channels = m_Channels;
    auto later_uv = [channels](int face, int channel, int corner)
    { return (size_t(face) * size_t(channels - 1) + size_t(channel - 1)) * 3 + size_t(corner); };
    {
        // Each source vertex's face and edge lists are sized once, side by side in memory and in vertex order
        // (a fan of n faces has n edges, one more at a border; copies made below grow their own lists): no list
        // is moved as it fills, and a vertex's two lists share cache lines during the collapses.
        std::vector<int32_t> uses(size_t(source_vertices), 0);
        for (int f = 0; f < count; ++f)
            for (int c = 0; c < 3; ++c)
                if (faces[f].Corners[c] < source_vertices)
                    ++uses[faces[f].Corners[c]];
        for (int v = 0; v < source_vertices; ++v)
        {
            m_Vertices[size_t(v)].Faces.reserve(size_t(uses[size_t(v)]));
            m_Vertices[size_t(v)].Edges.reserve(size_t(uses[size_t(v)]) + 1);
        }
    }
    for (int f = 0; f < count; ++f)
    {
        const ZPX_FACE& record = faces[f];
        for (int c = 0; c < 3; ++c)
        {
            if (record.Corners[c] >= source_vertices)
            {
                Error("face %d names vertex %u of %d", f, record.Corners[c], source_vertices);
                return 5;
            }
            for (int k = 0; k < m_Channels; ++k)
                if (data->Uv[k].Items == nullptr || record.Uv[k][c] >= data->Uv[k].Count)
                {
                    Error("face %d names texture entry %u of %d in channel %d", f, record.Uv[k][c],
                          data->Uv[k].Items ? data->Uv[k].Count : 0, k);
                    return 5;
                }
        }
        FACE face;
        face.Index = f;
        for (int c = 0; c < 3; ++c)
            face.Vertex[c] = record.Corners[c];
        face.Material = record.Material;
        if (triangles)
            m_Triangles.push_back(Make_Triangle(m_Vertices[size_t(face.Vertex[0])].Position,
                                                m_Vertices[size_t(face.Vertex[1])].Position,
                                                m_Vertices[size_t(face.Vertex[2])].Position));
        // A side already used by a face on the same side, or by two faces, gets its own vertex copies.
        bool marked[3] = {false, false, false};
        for (int s = 0; s < 3; ++s)
        {
            int a = face.Vertex[s], b = face.Vertex[(s + 1) % 3];
            int e = Find_Edge(a, b);
            if (e >= 0 && (m_Edges[size_t(e)].Face[1] != -1 || m_Edges[size_t(e)].Vertex[0] == a))
                marked[s] = marked[(s + 1) % 3] = true;
        }
        for (int c = 0; c < 3; ++c)
            if (marked[c])
            {
                const VERTEX& from = m_Vertices[size_t(face.Vertex[c])];
                VERTEX copy;
                copy.Position = from.Position;
                std::memcpy(copy.Color, from.Color, sizeof copy.Color);
                std::memcpy(copy.Second, from.Second, sizeof copy.Second);
                copy.Bone[0] = from.Bone[0];
                copy.Weight[0] = from.Weight[0];
                m_Vertices.push_back(std::move(copy));
                face.Vertex[c] = int(m_Vertices.size()) - 1;
            }
        // Texture coordinates: a corner shares the entry of a face already on its vertex when they are closer
        // than the threshold (the last such face wins), else gets a new entry.
        const float threshold = Uv_Threshold * Uv_Threshold;
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < m_Channels; ++k)
            {
                ZPX_UV uv = data->Uv[k].Items[record.Uv[k][c]];
                int entry = -1;
                for (int g : m_Vertices[size_t(face.Vertex[c])].Faces)
                {
                    const FACE& other = m_Faces[size_t(g)];
                    const int corner = Corner_Of(other, face.Vertex[c]);
                    int index = k == 0 ? other.Uv[0][corner] : later_uvs[later_uv(g, k, corner)];
                    float du = m_Uvs[size_t(index)].u - uv.u, dv = m_Uvs[size_t(index)].v - uv.v;
                    if (du * du + dv * dv < threshold)
                        entry = index;
                }
                if (entry < 0)
                {
                    entry = int(m_Uvs.size());
                    m_Uvs.push_back(uv);
                }
                if (k == 0)
                    face.Uv[0][c] = entry;
                else
                    later_uvs[later_uv(f, k, c)] = entry;
            }
        for (int c = 0; c < 3; ++c)
            m_Vertices[size_t(face.Vertex[c])].Faces.push_back(f);
        for (int s = 0; s < 3; ++s)
        {
            int a = face.Vertex[s], b = face.Vertex[(s + 1) % 3];
            int e = Find_Edge(a, b);
            if (e >= 0)
                m_Edges[size_t(e)].Face[1] = f;
            else
            {
                EDGE edge;
                edge.Vertex[0] = a;
                edge.Vertex[1] = b;
                edge.Face[0] = f;
                // Each end lists its edges as they are made, in edge order (Find_Edge reads the list).
                m_Vertices[size_t(a)].Edges.push_back(int(m_Edges.size()));
                m_Vertices[size_t(b)].Edges.push_back(int(m_Edges.size()));
                m_Edges.push_back(edge);
            }
        }
        m_Faces.push_back(face);
    }
    return 0;
}

void PROGRESSIVE_MODEL::Link_Topology()
{
    for (size_t e = 0; e < m_Edges.size(); ++e)
    {
        const EDGE& edge = m_Edges[e];
        for (int k = 0; k < 2; ++k)
        {
            if (edge.Face[k] < 0)
                continue;
            FACE& face = m_Faces[size_t(edge.Face[k])];
            int ia = Corner_Of(face, edge.Vertex[0]), ib = Corner_Of(face, edge.Vertex[1]);
            int side = (4 - ia - ib) % 3;
            face.Edge[side] = int(e);
            face.Neighbour[side] = edge.Face[1 - k];
        }
    }
    m_Nearest.assign(size_t(m_Source_Vertex_Count), -1);
    m_Nearest_Distance.assign(size_t(m_Source_Vertex_Count), 0.0);
    for (VERTEX& v : m_Vertices)
    {
        int index = int(&v - m_Vertices.data());
        for (int f : v.Faces)
        {
            const FACE& face = m_Faces[size_t(f)];
            int c = Corner_Of(face, index);
            if (face.Neighbour[c] < 0 || face.Neighbour[(c + 2) % 3] < 0)
                v.Border = true;
        }
    }
    m_Face_Planes.assign(m_Faces.size(), FACE_PLANE{});
    m_Edge_Ends.reserve(m_Edges.capacity());
    m_Edge_Ends.resize(m_Edges.size());
    for (size_t e = 0; e < m_Edges.size(); ++e)
        Set_Edge_Ends(int(e));
    for (size_t f = 0; f < m_Faces.size(); ++f)
        for (int c = 0; c < 3; ++c)
        {
            m_Face_Planes[f].Vertex[c] = m_Faces[f].Vertex[c];
            m_Face_Planes[f].Neighbour[c] = m_Faces[f].Neighbour[c];
        }
    for (size_t f = 0; f < m_Faces.size(); ++f)
        m_Dirty_Faces.push_back(int(f));
    for (size_t e = 0; e < m_Edges.size(); ++e)
        m_Dirty_Edges.push_back(int(e));
    for (size_t v = 0; v < m_Vertices.size(); ++v)
        Copy_Vertex_Flags(int(v));
}

void PROGRESSIVE_MODEL::Freeze(const std::function<bool(const ZPX_VECTOR&)>& inside)
{
    for (VERTEX& v : m_Vertices)
        if (inside(v.Position))
        {
            v.Frozen = true;
            Copy_Vertex_Flags(int(&v - m_Vertices.data()));
        }
}
