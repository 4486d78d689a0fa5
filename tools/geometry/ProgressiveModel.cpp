// PROGRESSIVE_MODEL: intake, simplification, edge collapse with texture welding, and output.
#include "geometry/ProgressiveModel.h"

#include "frame/ToolContext.h"
#include "geometry/Complexify.h"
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

namespace
{
struct V3
{
    double x = 0, y = 0, z = 0;
};
V3 To_V3(const ZPX_VECTOR& v)
{
    return {v.x, v.y, v.z};
}
ZPX_VECTOR To_Vector(const V3& v, float w = 1.0f)
{
    return {float(v.x), float(v.y), float(v.z), w};
}
V3 operator-(const V3& a, const V3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(const V3& a, const V3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(const V3& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(const V3& a, const V3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const V3& a)
{
    return std::sqrt(Dot(a, a));
}

uint64_t Edge_Key(int a, int b)
{
    uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
    return uint64_t(lo) << 32 | hi;
}

// A plane quadric: w · (n·x + d)² as A = w n nᵀ, b = w d n, c = w d².
QUADRIC Plane_Quadric(const V3& n, double d, double w)
{
    QUADRIC q;
    const double v[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            q.A[i][j] = w * v[i] * v[j];
        q.B[i] = w * d * v[i];
    }
    q.C = w * d * d;
    return q;
}

double Segment_Distance(const ZPX_VECTOR& a, const ZPX_VECTOR& b, const ZPX_VECTOR& p)
{
    V3 ab = To_V3(b) - To_V3(a), ap = To_V3(p) - To_V3(a);
    double len = Dot(ab, ab);
    double t = len > 0 ? std::clamp(Dot(ap, ab) / len, 0.0, 1.0) : 0.0;
    return Length(ap - ab * t);
}
} // namespace

namespace progressive
{
TRIANGLE Make_Triangle(const ZPX_VECTOR& p0, const ZPX_VECTOR& p1, const ZPX_VECTOR& p2)
{
    TRIANGLE t;
    t.Corner[0] = p0;
    t.Corner[1] = p1;
    t.Corner[2] = p2;
    V3 c[3] = {To_V3(p0), To_V3(p1), To_V3(p2)};
    V3 n = Cross(c[1] - c[0], c[2] - c[0]);
    double len = Length(n);
    if (!(len > 0) || !std::isfinite(len))
        return t; // zero area: distances go to the sides
    n = n * (1.0 / len);
    t.Degenerate = false;
    t.Normal = To_Vector(n, 0.0f);
    t.Distance = float(-Dot(n, c[0]));
    for (int s = 0; s < 3; ++s)
    {
        V3 side = Cross(c[(s + 1) % 3] - c[s], n);
        double sl = Length(side);
        if (sl > 0)
            side = side * (1.0 / sl);
        t.Side_Normal[s] = To_Vector(side, 0.0f);
        t.Side_Distance[s] = float(-Dot(side, c[s]));
    }
    return t;
}

float Triangle_Distance(const TRIANGLE& t, const ZPX_VECTOR& p)
{
    if (t.Degenerate)
    {
        double best = Segment_Distance(t.Corner[0], t.Corner[1], p);
        best = std::min(best, Segment_Distance(t.Corner[1], t.Corner[2], p));
        return float(std::min(best, Segment_Distance(t.Corner[2], t.Corner[0], p)));
    }
    V3 n = To_V3(t.Normal), point = To_V3(p);
    double d = Dot(n, point) + t.Distance;
    V3 q = point - n * d;
    for (int s = 0; s < 3; ++s)
        if (Dot(To_V3(t.Side_Normal[s]), q) + t.Side_Distance[s] > 0)
            return float(Segment_Distance(t.Corner[s], t.Corner[(s + 1) % 3], p));
    return float(std::fabs(d));
}

uint32_t Color_Byte(float channel)
{
    // Read in as byte / 255.9 in single precision; the small bias brings k / 255.9 * 255.9 back to k.
    float scaled = std::floor(channel * 255.9f + 0.001f);
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}
} // namespace progressive

PROGRESSIVE_MODEL::PROGRESSIVE_MODEL() = default;

PROGRESSIVE_MODEL::~PROGRESSIVE_MODEL()
{
    Clear();
}

void PROGRESSIVE_MODEL::Error(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[640];
    std::snprintf(line, sizeof line, "Progressive_mesh error (%s) : %s", Node_Name ? Node_Name : "", text);
    zpx_tools::Tool_Log("%s", line);
    if (Report)
        Report(line);
}

void PROGRESSIVE_MODEL::Clear()
{
    for (ZPX_PROGRESSIVE_SPLIT* split : m_History)
    {
        Zpx_Free_Split_Arrays(*split);
        delete split;
    }
    m_History.clear();
    m_Vertices.clear();
    m_Source_Positions.clear();
    m_Faces.clear();
    m_Edges.clear();
    m_Edge_Targets.clear();
    m_Face_Quadrics.clear();
    m_Uvs.clear();
    m_Triangles.clear();
    m_Triangles_Stale = false;
    m_Intake_Triangles = false;
    m_Edge_Keys.clear();
    m_Edge_Index.clear();
    m_Nearest.clear();
    m_Nearest_Distance.clear();
    m_Followers.clear();
    m_Distance_Sum = 0;
    m_Distances_Known = false;
    m_Grid.Clear();
    m_Face_Cells.clear();
    m_Face_Stamp.clear();
    m_Grid_Entries = 0;
    m_Grid_Stale = 0;
    m_Grid_Made = false;
    m_Visit.clear();
    m_Visit_Stamp = 0;
    m_Fan_Stamp.clear();
    m_Prefix_Stamp.clear();
    m_Prefix_Index.clear();
    m_Prefixes.clear();
    m_Fan_Value.clear();
    m_Fan_Round = 0;
    for (int k = 0; k < 3; ++k)
    {
        m_Grid_Low[k] = 0;
        m_Grid_High[k] = -1;
    }
    m_Queue.clear();
    m_Queue_Place.clear();
    m_Dirty_Edges.clear();
    m_Dirty_Faces.clear();
    m_Remaining = 0;
    m_Alive_Faces = 0;
    m_Channels = 0;
}

int PROGRESSIVE_MODEL::Corner_Of(const FACE& face, int vertex)
{
    for (int c = 0; c < 3; ++c)
        if (face.Vertex[c] == vertex)
            return c;
    return -1;
}

size_t PROGRESSIVE_MODEL::Edge_Slot(uint64_t key) const
{
    const size_t mask = m_Edge_Keys.size() - 1;
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    size_t slot = size_t(h ^ (h >> 29)) & mask;
    while (m_Edge_Index[slot] >= 0 && m_Edge_Keys[slot] != key)
        slot = (slot + 1) & mask;
    return slot;
}

int PROGRESSIVE_MODEL::Find_Edge(int a, int b) const
{
    if (m_Edge_Keys.empty())
        return -1;
    return m_Edge_Index[Edge_Slot(Edge_Key(a, b))];
}

void PROGRESSIVE_MODEL::Add_Edge_Key(int a, int b, int edge)
{
    // Keeps the first edge of a pair: a later one is only added after Find_Edge found none.
    const size_t slot = Edge_Slot(Edge_Key(a, b));
    if (m_Edge_Index[slot] >= 0)
        return;
    m_Edge_Keys[slot] = Edge_Key(a, b);
    m_Edge_Index[slot] = edge;
}

void PROGRESSIVE_MODEL::Remove_From(std::vector<int32_t>& list, int value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// ---- intake ----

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
    m_Intake_Triangles = true;
    return 0;
}

int PROGRESSIVE_MODEL::Read_Skin(ZPX_GEOMETRY* geometry)
{
    auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(geometry);
    m_Skin = true;
    // Faces from the draw commands: the state commands give each face its material, texture and blend pair.
    std::vector<zpx_geometry::NEW_FACE> faces;
    std::vector<zpx_geometry::ADDRESS_CHANGE> addresses;
    const size_t stream_values = size_t(std::max(skin->Index_Count(), 0)) * 2;
    if (zpx_geometry::Collect_Primitive_Faces(skin->Get_Commands(), skin->Command_Count(), skin->Get_Index_Stream(),
                                              stream_values, faces, addresses) != zpx_geometry::GEOMETRY_OK)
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
    if (skin->Bone_Count() == 0)
    {
        Error("the skin has no bone record");
        return 5;
    }
    if (size_t(skin->Bone_Count()) > Bone_Matrices.size())
    {
        Error("the skin has %d bone records but its node %zu bone nodes", skin->Bone_Count(), Bone_Matrices.size());
        return 5;
    }
    for (int b = 0; b < skin->Bone_Count(); ++b)
    {
        const ZPX_BONE_RECORD& bone = *skin->Get_Bone(b);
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
        const ZPX_BONE_RECORD* from = skin->Get_Bone(b);
        if (from == nullptr)
        {
            Error("vertices follow bone %d beyond the skin's %d bone records", b, skin->Bone_Count());
            return 5;
        }
        ZPX_BONE_RECORD record = *from;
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
    m_Triangles.reserve(size_t(count));
    // Room for the collapses too: each adds one vertex and at most two edges, and there are at most half as many
    // collapses as faces (reserved space is not touched until used).
    m_Edges.reserve(size_t(count) * 3 + 16);
    m_Vertices.reserve(m_Vertices.size() + size_t(count) * 2 + 16);
    // Every face adds at most three edges: a table of at least twice that stays under half full.
    size_t slots = 64;
    while (slots < size_t(count) * 6 + 16)
        slots *= 2;
    m_Edge_Keys.assign(slots, 0);
    m_Edge_Index.assign(slots, -1);
    // The entries of channels after the first are only needed to weld the intake's later corners: each face's
    // three per channel live here until the intake ends.
    std::vector<int32_t> later_uvs(m_Channels > 1 ? size_t(count) * size_t(m_Channels - 1) * 3 : 0, 0);
    const int channels = m_Channels;
    auto later_uv = [channels](int face, int channel, int corner)
    { return (size_t(face) * size_t(channels - 1) + size_t(channel - 1)) * 3 + size_t(corner); };
    {
        // Each source vertex's face list is sized once (copies made below grow their own).
        std::vector<int32_t> uses(size_t(source_vertices), 0);
        for (int f = 0; f < count; ++f)
            for (int c = 0; c < 3; ++c)
                if (faces[f].Corners[c] < source_vertices)
                    ++uses[faces[f].Corners[c]];
        for (int v = 0; v < source_vertices; ++v)
            m_Vertices[size_t(v)].Faces.reserve(size_t(uses[size_t(v)]));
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
                Add_Edge_Key(a, b, int(m_Edges.size()));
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
        for (int end = 0; end < 2; ++end)
            m_Vertices[size_t(m_Edges[e].Vertex[end])].Edges.push_back(int(e));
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
    m_Face_Quadrics.assign(m_Faces.size(), QUADRIC{});
    for (size_t f = 0; f < m_Faces.size(); ++f)
        m_Dirty_Faces.push_back(int(f));
    for (size_t e = 0; e < m_Edges.size(); ++e)
        m_Dirty_Edges.push_back(int(e));
}

void PROGRESSIVE_MODEL::Freeze(const std::function<bool(const ZPX_VECTOR&)>& inside)
{
    for (VERTEX& v : m_Vertices)
        if (inside(v.Position))
            v.Frozen = true;
}

// ---- simplification ----

void PROGRESSIVE_MODEL::Mark_Face_Dirty(int face)
{
    FACE& f = m_Faces[size_t(face)];
    if (!f.Dirty)
    {
        f.Dirty = true;
        m_Dirty_Faces.push_back(face);
    }
}

void PROGRESSIVE_MODEL::Mark_Edge_Dirty(int edge)
{
    if (edge < 0)
        return;
    EDGE& e = m_Edges[size_t(edge)];
    if (!e.Dirty)
    {
        e.Dirty = true;
        m_Dirty_Edges.push_back(edge);
    }
}

namespace
{
// A cost's bits as an unsigned number that sorts as the cost does (no NaN; -0 counts as 0, as it compares).
uint32_t Sortable(float cost)
{
    if (cost == 0.0f)
        cost = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &cost, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}
} // namespace

void PROGRESSIVE_MODEL::Queue_Up(size_t at)
{
    const uint64_t key = m_Queue[at];
    while (at > 0)
    {
        const size_t parent = (at - 1) / 2;
        if (m_Queue[parent] <= key)
            break;
        m_Queue[at] = m_Queue[parent];
        m_Queue_Place[uint32_t(m_Queue[at])] = int32_t(at);
        at = parent;
    }
    m_Queue[at] = key;
    m_Queue_Place[uint32_t(key)] = int32_t(at);
}

void PROGRESSIVE_MODEL::Queue_Down(size_t at)
{
    const uint64_t key = m_Queue[at];
    const size_t n = m_Queue.size();
    while (true)
    {
        size_t child = at * 2 + 1;
        if (child >= n)
            break;
        if (child + 1 < n && m_Queue[child + 1] < m_Queue[child])
            ++child;
        if (key <= m_Queue[child])
            break;
        m_Queue[at] = m_Queue[child];
        m_Queue_Place[uint32_t(m_Queue[at])] = int32_t(at);
        at = child;
    }
    m_Queue[at] = key;
    m_Queue_Place[uint32_t(key)] = int32_t(at);
}

void PROGRESSIVE_MODEL::Queue_Set(int edge, float cost)
{
    if (m_Queue_Place.size() <= size_t(edge))
        m_Queue_Place.resize(std::max(m_Edges.capacity(), size_t(edge) + 1), -1);
    const uint64_t key = uint64_t(Sortable(cost)) << 32 | uint32_t(edge);
    int32_t& place = m_Queue_Place[size_t(edge)];
    if (place < 0)
    {
        m_Queue.push_back(key);
        Queue_Up(m_Queue.size() - 1);
        return;
    }
    const uint64_t old = m_Queue[size_t(place)];
    m_Queue[size_t(place)] = key;
    if (key < old)
        Queue_Up(size_t(place));
    else if (key > old)
        Queue_Down(size_t(place));
}

void PROGRESSIVE_MODEL::Queue_Remove(int edge)
{
    if (m_Queue_Place.size() <= size_t(edge) || m_Queue_Place[size_t(edge)] < 0)
        return;
    const size_t at = size_t(m_Queue_Place[size_t(edge)]);
    m_Queue_Place[size_t(edge)] = -1;
    const uint64_t last = m_Queue.back();
    m_Queue.pop_back();
    if (at == m_Queue.size())
        return;
    m_Queue[at] = last;
    m_Queue_Place[uint32_t(last)] = int32_t(at);
    Queue_Up(at);
    Queue_Down(size_t(m_Queue_Place[uint32_t(last)]));
}

void PROGRESSIVE_MODEL::Set_Cost(int edge, float cost)
{
    EDGE& e = m_Edges[size_t(edge)];
    bool was = e.Cost < kForbidden, now = cost < kForbidden;
    m_Remaining += int(now) - int(was);
    e.Cost = cost;
    if (now)
        Queue_Set(edge, cost);
    else
        Queue_Remove(edge);
}

const QUADRIC& PROGRESSIVE_MODEL::Face_Quadric(int face)
{
    return m_Face_Quadrics[size_t(face)];
}

void PROGRESSIVE_MODEL::Refresh_Faces()
{
    // A face's triangle serves the visual error and the texture welding (its shape before a collapse). Without
    // either it is left stale and made again when the visual error is first measured; the intake made every
    // face's triangle already, and nothing has moved before the first refresh.
    const bool triangles = (Measure_Error || m_Channels > 0 || m_Grid_Made) && !m_Intake_Triangles;
    if (!Measure_Error && m_Channels == 0 && !m_Grid_Made)
        m_Triangles_Stale = true;
    m_Intake_Triangles = false;
    for (int f : m_Dirty_Faces)
    {
        FACE& face = m_Faces[size_t(f)];
        if (!face.Dirty)
            continue;
        const ZPX_VECTOR& p0 = m_Vertices[size_t(face.Vertex[0])].Position;
        const ZPX_VECTOR& p1 = m_Vertices[size_t(face.Vertex[1])].Position;
        const ZPX_VECTOR& p2 = m_Vertices[size_t(face.Vertex[2])].Position;
        V3 n = Cross(To_V3(p1) - To_V3(p0), To_V3(p2) - To_V3(p0));
        double area2 = Length(n);
        if (area2 > 0 && std::isfinite(area2))
        {
            n = n * (1.0 / area2);
            m_Face_Quadrics[size_t(f)] = Plane_Quadric(n, -Dot(n, To_V3(p0)), area2);
        }
        else
            m_Face_Quadrics[size_t(f)] = QUADRIC{}; // zero area weighs nothing
        if (triangles)
            m_Triangles[size_t(f)] = Make_Triangle(p0, p1, p2);
        face.Dirty = false;
        if (m_Grid_Made)
        {
            Grid_Remove(f);
            if (face.Alive)
                Grid_Insert(f);
        }
    }
    m_Dirty_Faces.clear();
}

QUADRIC PROGRESSIVE_MODEL::Border_Quadric(int edge) const
{
    const EDGE& e = m_Edges[size_t(edge)];
    V3 pa = To_V3(m_Vertices[size_t(e.Vertex[0])].Position), pb = To_V3(m_Vertices[size_t(e.Vertex[1])].Position);
    const FACE& face = m_Faces[size_t(e.Face[0])];
    V3 c0 = To_V3(m_Vertices[size_t(face.Vertex[0])].Position);
    V3 n = Cross(To_V3(m_Vertices[size_t(face.Vertex[1])].Position) - c0,
                 To_V3(m_Vertices[size_t(face.Vertex[2])].Position) - c0);
    double nl = Length(n);
    if (nl > 0)
        n = n * (1.0 / nl);
    V3 d = pb - pa;
    V3 m = Cross(d, n);
    double ml = Length(m);
    if (ml > 0)
        m = m * (1.0 / ml);
    return Plane_Quadric(m, -Dot(m, pa), Dot(d, d));
}

bool PROGRESSIVE_MODEL::Is_One_Fan(int vertex) const
{
    const std::vector<int32_t>& faces = m_Vertices[size_t(vertex)].Faces;
    if (faces.empty())
        return true;
    // The faces not yet reached, in a buffer of their own: a small fan (the common case) needs no allocation.
    int32_t local[32];
    std::vector<int32_t> spill;
    int32_t* left_begin = local;
    if (faces.size() > std::size(local))
    {
        spill.assign(faces.begin(), faces.end());
        left_begin = spill.data();
    }
    else
        std::copy(faces.begin(), faces.end(), local);
    int32_t* left_end = left_begin + faces.size();
    const int first = faces[0];
    for (int offset : {0, 2})
    {
        int face = first;
        while (true)
        {
            int32_t* at = std::find(left_begin, left_end, face);
            if (at == left_end && face != first)
                break;
            if (at != left_end)
                left_end = std::copy(at + 1, left_end, at);
            const FACE& f = m_Faces[size_t(face)];
            int c = Corner_Of(f, vertex);
            int next = c < 0 ? -1 : f.Neighbour[(c + offset) % 3];
            if (next < 0 || next == first || left_end == left_begin)
                break;
            face = next;
        }
    }
    return left_end == left_begin;
}

// While the costs are brought up to date nothing moves, so each vertex's answer is worked out once for all the
// edges around it.
bool PROGRESSIVE_MODEL::One_Fan(int vertex) const
{
    if (!m_Fan_Cache_On)
        return Is_One_Fan(vertex);
    if (m_Fan_Stamp.size() < m_Vertices.size())
    {
        m_Fan_Stamp.resize(m_Vertices.size(), 0);
        m_Fan_Value.resize(m_Vertices.size(), 0);
    }
    if (m_Fan_Stamp[size_t(vertex)] != m_Fan_Round)
    {
        m_Fan_Stamp[size_t(vertex)] = m_Fan_Round;
        m_Fan_Value[size_t(vertex)] = Is_One_Fan(vertex) ? 1 : 0;
    }
    return m_Fan_Value[size_t(vertex)] != 0;
}

bool PROGRESSIVE_MODEL::Can_Collapse(int edge) const
{
    const EDGE& e = m_Edges[size_t(edge)];
    if (!e.Alive)
        return false;
    for (int k = 0; k < 2; ++k)
    {
        if (e.Face[k] < 0)
            continue;
        const int* n = m_Faces[size_t(e.Face[k])].Neighbour;
        if (n[0] == n[1] || n[1] == n[2] || n[0] == n[2])
            return false;
    }
    const VERTEX& a = m_Vertices[size_t(e.Vertex[0])];
    const VERTEX& b = m_Vertices[size_t(e.Vertex[1])];
    if (a.Frozen && b.Frozen)
        return false;
    if (e.Face[1] >= 0 && (a.Border || b.Border))
        return false;
    if (!One_Fan(e.Vertex[0]) || !One_Fan(e.Vertex[1]))
        return false;
    for (const VERTEX* v : {&a, &b})
        for (int other : v->Edges)
        {
            if (other == edge || !m_Edges[size_t(other)].Alive)
                continue;
            const EDGE& o = m_Edges[size_t(other)];
            if ((o.Vertex[0] == e.Vertex[0] && o.Vertex[1] == e.Vertex[1]) ||
                (o.Vertex[0] == e.Vertex[1] && o.Vertex[1] == e.Vertex[0]))
                return false;
        }
    return true;
}

void PROGRESSIVE_MODEL::Compute_Cost(int edge)
{
    EDGE& e = m_Edges[size_t(edge)];
    const int va = e.Vertex[0], vb = e.Vertex[1];
    const VERTEX& a = m_Vertices[size_t(va)];
    const VERTEX& b = m_Vertices[size_t(vb)];
    QUADRIC sum;
    auto add_vertex = [&](int vertex, bool skip_edge_faces)
    {
        for (int f : m_Vertices[size_t(vertex)].Faces)
        {
            if (skip_edge_faces && (f == e.Face[0] || f == e.Face[1]))
                continue;
            const FACE& face = m_Faces[size_t(f)];
            sum.Add(m_Face_Quadrics[size_t(f)]);
            int c = Corner_Of(face, vertex);
            for (int side : {c, (c + 2) % 3})
                if (face.Neighbour[side] < 0 && face.Edge[side] >= 0)
                    sum.Add(Border_Quadric(face.Edge[side]));
        }
    };
    // The sum over the first end's faces starts from zero and does not depend on the edge: while the costs are
    // brought up to date (nothing moves) it is worked out once per vertex and shared by its edges.
    if (m_Fan_Cache_On)
    {
        if (m_Prefix_Stamp.size() < m_Vertices.size())
        {
            m_Prefix_Stamp.resize(m_Vertices.size(), 0);
            m_Prefix_Index.resize(m_Vertices.size(), 0);
        }
        if (m_Prefix_Stamp[size_t(va)] == m_Fan_Round)
            sum = m_Prefixes[size_t(m_Prefix_Index[size_t(va)])];
        else
        {
            add_vertex(va, false);
            m_Prefix_Stamp[size_t(va)] = m_Fan_Round;
            m_Prefix_Index[size_t(va)] = int32_t(m_Prefixes.size());
            m_Prefixes.push_back(sum);
        }
    }
    else
        add_vertex(va, false);
    add_vertex(vb, true);
    V3 pa = To_V3(a.Position), pb = To_V3(b.Position);
    // Solve A x = -b on the 3 x 3 block; keep it when the inverse times A is close to the identity.
    const double(&m)[3][3] = sum.A;
    double inv[3][3] = {
        {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2],
         m[0][1] * m[1][2] - m[0][2] * m[1][1]},
        {m[1][2] * m[2][0] - m[1][0] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
         m[0][2] * m[1][0] - m[0][0] * m[1][2]},
        {m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1],
         m[0][0] * m[1][1] - m[0][1] * m[1][0]},
    };
    double det = m[0][0] * inv[0][0] + m[0][1] * inv[1][0] + m[0][2] * inv[2][0];
    V3 x = (pa + pb) * 0.5;
    if (det != 0 && std::isfinite(det))
    {
        for (auto& row : inv)
            for (double& value : row)
                value /= det;
        double off = 0;
        for (int i = 0; i < 3; ++i)
        {
            double r[3] = {0, 0, 0};
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r[j] += inv[i][k] * m[k][j];
            off += std::fabs(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) - 1.0);
        }
        if (off <= 0.01)
            x = {-(inv[0][0] * sum.B[0] + inv[0][1] * sum.B[1] + inv[0][2] * sum.B[2]),
                 -(inv[1][0] * sum.B[0] + inv[1][1] * sum.B[1] + inv[1][2] * sum.B[2]),
                 -(inv[2][0] * sum.B[0] + inv[2][1] * sum.B[1] + inv[2][2] * sum.B[2])};
    }
    V3 d = pb - pa;
    if (Dot(x - pa, d) < 0)
        x = pa;
    if (Dot(x - pb, d) > 0)
        x = pb;
    if (a.Frozen)
        x = pa;
    if (b.Frozen)
        x = pb;
    if (m_Edge_Targets.size() < m_Edges.size())
        m_Edge_Targets.resize(std::max(m_Edges.size(), m_Edge_Targets.size() + m_Edge_Targets.size() / 2));
    EDGE_TARGET& target = m_Edge_Targets[size_t(edge)];
    target.Target = To_Vector(x);
    const double xv[3] = {x.x, x.y, x.z};
    double cost = sum.C;
    for (int i = 0; i < 3; ++i)
    {
        cost += 2 * sum.B[i] * xv[i];
        for (int j = 0; j < 3; ++j)
            cost += xv[i] * sum.A[i][j] * xv[j];
    }
    double color_error = 0;
    if (m_Format & ZPX_VERTEX_COLORS)
    {
        for (int k = 0; k < 4; ++k)
        {
            target.Color[k] = (a.Color[k] + b.Color[k]) * 0.5f;
            target.Second[k] = (a.Second[k] + b.Second[k]) * 0.5f;
            double t1 = target.Color[k], t2 = target.Second[k];
            color_error += (t1 - a.Color[k]) * (t1 - a.Color[k]) + (t1 - b.Color[k]) * (t1 - b.Color[k]);
            double p = (t2 - a.Second[k]) * (t2 - b.Second[k]);
            double q = (t2 - b.Second[k]) * (t2 - b.Second[k]);
            color_error += p * p + q * q;
        }
    }
    cost += double(Color_Influence) * m_Color_Scale * color_error;
    float value = float(cost);
    if (!(value < kForbidden))
        value = kForbidden * 0.5f; // a finite cost keeps the edge collapsible
    Set_Cost(edge, value);
}

void PROGRESSIVE_MODEL::Update_Costs()
{
    // The list is swapped with a kept one so that neither loses its storage between collapses.
    std::vector<int32_t>& dirty = m_Updating_Edges;
    dirty.clear();
    dirty.swap(m_Dirty_Edges);
    std::sort(dirty.begin(), dirty.end());
    if (++m_Fan_Round == 0)
    {
        std::fill(m_Fan_Stamp.begin(), m_Fan_Stamp.end(), 0u);
        std::fill(m_Prefix_Stamp.begin(), m_Prefix_Stamp.end(), 0u);
        m_Fan_Round = 1;
    }
    m_Fan_Cache_On = true;
    m_Prefixes.clear();
    for (int e : dirty)
    {
        EDGE& edge = m_Edges[size_t(e)];
        if (!edge.Dirty)
            continue;
        edge.Dirty = false;
        if (Can_Collapse(e))
            Compute_Cost(e);
        else
            Set_Cost(e, kForbidden);
    }
    m_Fan_Cache_On = false;
}

void PROGRESSIVE_MODEL::Measure_Visual_Error()
{
    // Each source vertex keeps its nearest face; only vertices whose face changed shape or went are measured
    // again (a gone face means a search over every alive face, first smallest distance wins).
    if (m_Followers.size() < m_Faces.size())
        m_Followers.resize(m_Faces.size());
    if (m_Triangles_Stale)
    {
        for (size_t f = 0; f < m_Faces.size(); ++f)
            if (m_Faces[f].Alive)
            {
                const FACE& face = m_Faces[f];
                m_Triangles[f] = Make_Triangle(m_Vertices[size_t(face.Vertex[0])].Position,
                                               m_Vertices[size_t(face.Vertex[1])].Position,
                                               m_Vertices[size_t(face.Vertex[2])].Position);
            }
        m_Triangles_Stale = false;
    }
    if (!m_Grid_Made)
    {
        // Cells about twice the mean size of a source face.
        double area = 0;
        int alive = 0;
        for (size_t f = 0; f < m_Faces.size(); ++f)
            if (m_Faces[f].Alive && !m_Triangles[f].Degenerate)
            {
                const TRIANGLE& t = m_Triangles[f];
                area += Length(Cross(To_V3(t.Corner[1]) - To_V3(t.Corner[0]), To_V3(t.Corner[2]) - To_V3(t.Corner[0])));
                ++alive;
            }
        m_Cell = alive > 0 && area > 0 ? float(2.0 * std::sqrt(area / alive)) : 1.0f;
        for (size_t f = 0; f < m_Faces.size(); ++f)
            if (m_Faces[f].Alive)
                Grid_Insert(int(f));
        m_Grid_Made = true;
    }
    auto search = [&](int v) { return Nearest_Face(m_Source_Positions[size_t(v)]); };
    auto assign = [&](int v, int face, double distance)
    {
        m_Distance_Sum += distance - m_Nearest_Distance[size_t(v)];
        m_Nearest_Distance[size_t(v)] = distance;
        m_Nearest[size_t(v)] = face;
        if (face >= 0)
            m_Followers[size_t(face)].push_back(v);
    };
    if (!m_Distances_Known)
    {
        m_Distance_Sum = 0;
        for (int v = 0; v < m_Source_Vertex_Count; ++v)
        {
            auto [face, distance] = search(v);
            m_Nearest_Distance[size_t(v)] = 0;
            assign(v, face, std::fabs(distance));
        }
        m_Distances_Known = true;
    }
    else
    {
        // Faces touched by the latest collapse: its removed faces and every face around its new vertex.
        const ZPX_PROGRESSIVE_SPLIT& split = *m_History.back();
        std::vector<int32_t>& touched = m_Touched;
        touched.assign(m_Vertices[split.Vertex_New].Faces.begin(), m_Vertices[split.Vertex_New].Faces.end());
        touched.push_back(split.Face_0);
        if (split.Face_1 != ZPX_NO_FACE)
            touched.push_back(split.Face_1);
        for (int f : touched)
        {
            // The face's list is taken out (its storage handed the emptied buffer, so none is allocated anew).
            std::vector<int32_t>& followers = m_Taken_Followers;
            followers.clear();
            followers.swap(m_Followers[size_t(f)]);
            for (int v : followers)
            {
                if (m_Nearest[size_t(v)] != f)
                    continue; // moved on already
                if (m_Faces[size_t(f)].Alive)
                    assign(v, f, std::fabs(Triangle_Distance(m_Triangles[size_t(f)], m_Source_Positions[size_t(v)])));
                else
                {
                    auto [face, distance] = search(v);
                    assign(v, face, std::fabs(distance));
                }
            }
        }
    }
    if (!m_History.empty() && m_Source_Vertex_Count > 0)
        m_History.back()->Error = float(std::max(0.0, m_Distance_Sum) / m_Source_Vertex_Count);
}

namespace
{
uint64_t Cell_Key(int32_t x, int32_t y, int32_t z)
{
    return (uint64_t(uint32_t(x) & 0x1fffffu) << 42) | (uint64_t(uint32_t(y) & 0x1fffffu) << 21) |
           uint64_t(uint32_t(z) & 0x1fffffu);
}
} // namespace

size_t PROGRESSIVE_MODEL::CELL_MAP::Slot(uint64_t key) const
{
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 31)) & (m_Keys.size() - 1);
}

const std::vector<PROGRESSIVE_MODEL::GRID_ENTRY>* PROGRESSIVE_MODEL::CELL_MAP::Find(uint64_t key) const
{
    if (m_Keys.empty())
        return nullptr;
    for (size_t slot = Slot(key);; slot = (slot + 1) & (m_Keys.size() - 1))
    {
        if (m_Index[slot] < 0)
            return nullptr;
        if (m_Keys[slot] == key)
            return &m_Cells[size_t(m_Index[slot])];
    }
}

std::vector<PROGRESSIVE_MODEL::GRID_ENTRY>& PROGRESSIVE_MODEL::CELL_MAP::At(uint64_t key)
{
    if ((m_Cells.size() + 1) * 2 > m_Keys.size())
    {
        // Grow to keep the table at most half full, placing every cell again.
        size_t size = std::max<size_t>(64, m_Keys.size() * 2);
        m_Keys.assign(size, 0);
        m_Index.assign(size, -1);
        std::vector<uint64_t> keys;
        keys.swap(m_Cell_Keys);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            size_t slot = Slot(keys[i]);
            while (m_Index[slot] >= 0)
                slot = (slot + 1) & (size - 1);
            m_Keys[slot] = keys[i];
            m_Index[slot] = int32_t(i);
        }
        m_Cell_Keys.swap(keys);
    }
    size_t slot = Slot(key);
    while (m_Index[slot] >= 0)
    {
        if (m_Keys[slot] == key)
            return m_Cells[size_t(m_Index[slot])];
        slot = (slot + 1) & (m_Keys.size() - 1);
    }
    m_Keys[slot] = key;
    m_Index[slot] = int32_t(m_Cells.size());
    m_Cell_Keys.push_back(key);
    m_Cells.emplace_back();
    return m_Cells.back();
}

void PROGRESSIVE_MODEL::CELL_MAP::Clear()
{
    m_Keys.clear();
    m_Index.clear();
    m_Cells.clear();
    m_Cell_Keys.clear();
}

void PROGRESSIVE_MODEL::Grid_Insert(int face)
{
    if (m_Face_Cells.size() < m_Faces.size())
    {
        m_Face_Cells.resize(m_Faces.size());
        m_Face_Stamp.resize(m_Faces.size(), 0);
    }
    CELL_RANGE& range = m_Face_Cells[size_t(face)];
    const TRIANGLE& t = m_Triangles[size_t(face)];
    for (int k = 0; k < 3; ++k)
    {
        float lo = std::min({(&t.Corner[0].x)[k], (&t.Corner[1].x)[k], (&t.Corner[2].x)[k]});
        float hi = std::max({(&t.Corner[0].x)[k], (&t.Corner[1].x)[k], (&t.Corner[2].x)[k]});
        range.Box_Low[k] = lo;
        range.Box_High[k] = hi;
        range.Low[k] = int32_t(std::floor(lo / m_Cell));
        range.High[k] = int32_t(std::floor(hi / m_Cell));
        m_Grid_Low[k] = std::min(m_Grid_Low[k], range.Low[k]);
        m_Grid_High[k] = std::max(m_Grid_High[k], range.High[k]);
    }
    const uint32_t stamp = m_Face_Stamp[size_t(face)];
    for (int32_t x = range.Low[0]; x <= range.High[0]; ++x)
        for (int32_t y = range.Low[1]; y <= range.High[1]; ++y)
            for (int32_t z = range.Low[2]; z <= range.High[2]; ++z)
            {
                std::vector<GRID_ENTRY>& cell = m_Grid.At(Cell_Key(x, y, z));
                if (cell.size() == cell.capacity())
                {
                    // Full: drop the cell's stale entries before it grows.
                    const size_t before = cell.size();
                    cell.erase(std::remove_if(cell.begin(), cell.end(),
                                              [&](const GRID_ENTRY& entry)
                                              { return entry.Stamp != m_Face_Stamp[size_t(entry.Face)]; }),
                               cell.end());
                    m_Grid_Stale -= before - cell.size();
                    m_Grid_Entries -= before - cell.size();
                    if (cell.capacity() < 8)
                        cell.reserve(8);
                }
                cell.push_back({face,
                                stamp,
                                {range.Box_Low[0], range.Box_Low[1], range.Box_Low[2]},
                                {range.Box_High[0], range.Box_High[1], range.Box_High[2]}});
                ++m_Grid_Entries;
            }
}

void PROGRESSIVE_MODEL::Grid_Remove(int face)
{
    if (size_t(face) >= m_Face_Cells.size())
        return;
    CELL_RANGE& range = m_Face_Cells[size_t(face)];
    if (range.High[0] < range.Low[0] || range.High[1] < range.Low[1] || range.High[2] < range.Low[2])
        return; // not in the grid
    // The search looks at the faces of a cell whatever their order and skips entries of an older stamp.
    ++m_Face_Stamp[size_t(face)];
    m_Grid_Stale += size_t(range.High[0] - range.Low[0] + 1) * size_t(range.High[1] - range.Low[1] + 1) *
                    size_t(range.High[2] - range.Low[2] + 1);
    range = CELL_RANGE{};
    if (m_Grid_Stale > 4096 && m_Grid_Stale * 2 > m_Grid_Entries)
        Grid_Compact();
}

void PROGRESSIVE_MODEL::Grid_Compact()
{
    for (std::vector<GRID_ENTRY>& cell : m_Grid.Cells())
        cell.erase(std::remove_if(cell.begin(), cell.end(),
                                  [&](const GRID_ENTRY& entry)
                                  { return entry.Stamp != m_Face_Stamp[size_t(entry.Face)]; }),
                   cell.end());
    m_Grid_Entries -= m_Grid_Stale;
    m_Grid_Stale = 0;
}

std::pair<int, float> PROGRESSIVE_MODEL::Nearest_Face(const ZPX_VECTOR& point) const
{
    int best = -1;
    float best_distance = 0;
    const int32_t c[3] = {int32_t(std::floor(point.x / m_Cell)), int32_t(std::floor(point.y / m_Cell)),
                          int32_t(std::floor(point.z / m_Cell))};
    int32_t reach = 0; // rings needed to cover every occupied cell
    for (int k = 0; k < 3; ++k)
        reach = std::max({reach, std::abs(c[k] - m_Grid_Low[k]), std::abs(m_Grid_High[k] - c[k])});
    // A face met in several cells is measured once; the winner is the smallest (distance, face number) over the
    // faces seen, which does not depend on the order they are met in.
    if (m_Visit.size() < m_Faces.size())
        m_Visit.resize(m_Faces.size(), 0);
    if (++m_Visit_Stamp == 0)
    {
        std::fill(m_Visit.begin(), m_Visit.end(), 0u);
        m_Visit_Stamp = 1;
    }
    const double p[3] = {point.x, point.y, point.z};
    const double p_scale = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
    // Every face box lies inside the grid's cells: their farthest coordinate bounds the size of any box met, so
    // one margin for the rounding of the exact measure serves the whole search (wider than a box's own, which
    // only lets fewer faces be passed over).
    double scale = p_scale;
    for (int k = 0; k < 3; ++k)
        scale =
            std::max(scale, double(std::max(std::abs(int64_t(m_Grid_Low[k])), std::abs(int64_t(m_Grid_High[k])) + 1)) *
                                double(m_Cell) * 1.001);
    const double margin = 1e-4 * (1.0 + scale);
    double reach_squared = 0; // of the best so far, with the margin
    auto visit_cell = [&](int32_t x, int32_t y, int32_t z)
    {
        if (best >= 0)
        {
            // A face that could still win has a point within reach, and that point's cell holds the face too: a
            // cell wholly out of reach adds nothing (the cells within reach are searched or known to be too far).
            const int32_t at[3] = {x, y, z};
            double gap = 0;
            for (int k = 0; k < 3; ++k)
            {
                const double low = double(at[k]) * m_Cell, high = double(at[k] + 1) * m_Cell;
                const double out = std::max({low - p[k], p[k] - high, 0.0});
                gap += out * out;
            }
            if (gap > reach_squared)
                return;
        }
        const std::vector<GRID_ENTRY>* found = m_Grid.Find(Cell_Key(x, y, z));
        if (found == nullptr)
            return;
        for (const GRID_ENTRY& entry : *found)
        {
            if (best >= 0)
            {
                // The distance to the face's box is a lower bound of the distance to the face; a face whose
                // bound passes the best by more than the rounding of the exact measure cannot win or tie.
                double gap = 0;
                for (int k = 0; k < 3; ++k)
                {
                    double below = double(entry.Low[k]) - p[k], above = p[k] - double(entry.High[k]);
                    double out = std::max({below, above, 0.0});
                    gap += out * out;
                }
                if (gap > reach_squared)
                    continue;
            }
            const int f = entry.Face;
            if (entry.Stamp != m_Face_Stamp[size_t(f)])
                continue; // the face has moved or gone since
            if (m_Visit[size_t(f)] == m_Visit_Stamp)
                continue;
            m_Visit[size_t(f)] = m_Visit_Stamp;
            if (!m_Faces[size_t(f)].Alive)
                continue;
            float d = Triangle_Distance(m_Triangles[size_t(f)], point);
            if (best < 0 || d < best_distance || (d == best_distance && f < best))
            {
                best = f;
                best_distance = d;
                const double reach_of_best = double(best_distance) + margin;
                reach_squared = reach_of_best * reach_of_best;
            }
        }
    };
    for (int32_t ring = 0; ring <= reach; ++ring)
    {
        // Faces in cells not yet searched lie at least (ring - 1) cells away.
        if (best >= 0 && double(best_distance) < double(ring - 1) * m_Cell)
            break;
        // Closer still: they lie outside the box of the cells searched, at least as far as the box's nearest
        // side. Once that passes the best by more than the rounding of the measure, no face outside can win or
        // tie, so the search ends with the face a wider search would also keep.
        if (best >= 0 && ring > 0)
        {
            double outside = std::numeric_limits<double>::max();
            for (int k = 0; k < 3; ++k)
                outside =
                    std::min({outside, p[k] - double(c[k] - ring + 1) * m_Cell, double(c[k] + ring) * m_Cell - p[k]});
            if (double(best_distance) + 1e-4 * (1.0 + p_scale + double(best_distance)) < outside)
                break;
        }
        // The cells of the ring's shell: whole z columns on its x and y faces, the two z caps elsewhere.
        for (int32_t x = c[0] - ring; x <= c[0] + ring; ++x)
            for (int32_t y = c[1] - ring; y <= c[1] + ring; ++y)
            {
                if (std::abs(x - c[0]) == ring || std::abs(y - c[1]) == ring)
                    for (int32_t z = c[2] - ring; z <= c[2] + ring; ++z)
                        visit_cell(x, y, z);
                else
                {
                    visit_cell(x, y, c[2] - ring);
                    if (ring > 0)
                        visit_cell(x, y, c[2] + ring);
                }
            }
    }
    return {best, best_distance};
}

int PROGRESSIVE_MODEL::Simplify()
{
    Refresh_Faces();
    int initial = -1;
    while (true)
    {
        if (!m_History.empty() && Measure_Error)
            Measure_Visual_Error();
        Update_Costs();
        int best = -1;
        // The queue holds exactly the edges with a cost below kForbidden, none of them dirty once the costs
        // are up to date.
        while (!m_Queue.empty())
        {
            const int edge = int(uint32_t(m_Queue.front()));
            if (!m_Edges[size_t(edge)].Dirty)
            {
                best = edge;
                break;
            }
            Queue_Remove(edge);
        }
        if (initial < 0)
            initial = m_Remaining + 1;
        if (Progress)
        {
            int stop = Progress(1.0f - float(m_Remaining) / float(initial));
            if (stop != 0)
                return stop;
        }
        if (best < 0 || (Target_Faces > 0 && m_Alive_Faces <= Target_Faces))
            return 0;
        Queue_Remove(best);
        int result = Collapse(best);
        if (result != 0)
            return result;
        Refresh_Faces();
    }
}

// ---- collapse ----

int PROGRESSIVE_MODEL::Collapse(int edge)
{
    if (m_Vertices.size() >= 0xffff)
    {
        // Vertex numbers of the splits are 16-bit: no more collapses.
        Error("%zu vertices do not fit 16-bit vertex numbers", m_Vertices.size() + 1);
        return 5;
    }
    m_Intake_Triangles = false;
    auto* split = new ZPX_PROGRESSIVE_SPLIT(Zpx_New_Split());
    m_History.push_back(split);
    int neighbours[4] = {-1, -1, -1, -1};
    Merge_Vertices(edge, *split);
    Remove_Faces(edge, *split, neighbours);
    return Rewire(edge, *split, neighbours);
}

void PROGRESSIVE_MODEL::Merge_Vertices(int edge, ZPX_PROGRESSIVE_SPLIT& split)
{
    EDGE& e = m_Edges[size_t(edge)];
    const int va = e.Vertex[0], vb = e.Vertex[1], f0 = e.Face[0], f1 = e.Face[1];
    // An edge never costed (a collapse asked for directly) goes to the origin with no colour.
    const EDGE_TARGET target = size_t(edge) < m_Edge_Targets.size() ? m_Edge_Targets[size_t(edge)] : EDGE_TARGET{};
    split.Vertex_A = uint16_t(va);
    split.Vertex_B = uint16_t(vb);
    const int vn = int(m_Vertices.size());
    split.Vertex_New = uint16_t(vn);
    m_Vertices.emplace_back();
    VERTEX& v = m_Vertices.back();
    VERTEX& a = m_Vertices[size_t(va)];
    VERTEX& b = m_Vertices[size_t(vb)];
    split.Position_A = a.Position;
    split.Position_B = b.Position;
    const bool colors = (m_Format & ZPX_VERTEX_COLORS) != 0;
    if (colors)
    {
        std::memcpy(split.Color_A, a.Color, sizeof split.Color_A);
        std::memcpy(split.Color_B, b.Color, sizeof split.Color_B);
        std::memcpy(split.Second_A, a.Second, sizeof split.Second_A);
        std::memcpy(split.Second_B, b.Second, sizeof split.Second_B);
        std::memcpy(v.Color, target.Color, sizeof v.Color);
        std::memcpy(v.Second, target.Second, sizeof v.Second);
    }
    v.Position = target.Target;
    v.Frozen = a.Frozen || b.Frozen;
    v.Border = a.Border || b.Border;
    a.Alive = b.Alive = false;
    if (m_Skin)
    {
        double da = Length(To_V3(v.Position) - To_V3(a.Position)), db = Length(To_V3(v.Position) - To_V3(b.Position));
        // The nearer end weighs more; an edge of zero length shares the weight evenly.
        double fa = da + db > 0 ? db / (da + db) : 0.5, fb = da + db > 0 ? da / (da + db) : 0.5;
        int bones[4];
        double weights[4];
        int n = 0;
        auto add = [&](int bone, double w)
        {
            if (bone < 0)
                return;
            for (int i = 0; i < n; ++i)
                if (bones[i] == bone)
                {
                    weights[i] += w;
                    return;
                }
            bones[n] = bone;
            weights[n++] = w;
        };
        add(a.Bone[0], a.Weight[0] * fa);
        add(a.Bone[1], a.Weight[1] * fa);
        add(b.Bone[0], b.Weight[0] * fb);
        add(b.Bone[1], b.Weight[1] * fb);
        int keep[2] = {-1, -1};
        for (int i = 0; i < n; ++i)
        {
            if (keep[0] < 0 || weights[i] > weights[keep[0]])
            {
                keep[1] = keep[0];
                keep[0] = i;
            }
            else if (keep[1] < 0 || weights[i] > weights[keep[1]])
                keep[1] = i;
        }
        double total = (keep[0] >= 0 ? weights[keep[0]] : 0) + (keep[1] >= 0 ? weights[keep[1]] : 0);
        for (int k = 0; k < 2; ++k)
            if (keep[k] >= 0)
            {
                v.Bone[k] = bones[keep[k]];
                v.Weight[k] = total > 0 ? float(weights[keep[k]] / total) : (k == 0 ? 1.0f : 0.0f);
            }
    }
    // A's faces (as they are), then B's not met yet, without the two removed faces; edges the same way (marks
    // stand in for a search of the list).
    const uint32_t mark = Next_Mark();
    auto marked = [&](std::vector<uint32_t>& marks, int index)
    {
        if (marks.size() <= size_t(index))
            marks.resize(size_t(index) + 1 + marks.size() / 2, 0);
        if (marks[size_t(index)] == mark)
            return true;
        marks[size_t(index)] = mark;
        return false;
    };
    v.Faces.reserve(a.Faces.size() + b.Faces.size());
    for (int f : a.Faces)
    {
        marked(m_Face_Mark, f);
        if (f != f0 && f != f1)
            v.Faces.push_back(f);
    }
    for (int f : b.Faces)
        if (!marked(m_Face_Mark, f) && f != f0 && f != f1)
            v.Faces.push_back(f);
    v.Edges.reserve(a.Edges.size() + b.Edges.size());
    for (int x : a.Edges)
    {
        marked(m_Edge_Mark, x);
        v.Edges.push_back(x);
    }
    for (int x : b.Edges)
        if (!marked(m_Edge_Mark, x))
            v.Edges.push_back(x);
    for (int x : v.Edges)
        Mark_Edge_Dirty(x);
    Remove_From(v.Edges, edge);

    // Fan values, walks stopping at -1, at face 0 or at face 1.
    const int limit = int(m_Faces.size()) + 1;
    auto walk = [&](int start, int vertex, int offset, int& stop)
    {
        int steps = 0, face = start;
        do
        {
            const FACE& f = m_Faces[size_t(face)];
            int c = Corner_Of(f, vertex);
            face = c < 0 ? -1 : f.Neighbour[(c + offset) % 3];
            ++steps;
        } while (face >= 0 && face != f0 && face != f1 && steps < limit);
        stop = face;
        return steps;
    };
    int stop = -1;
    split.Fan_B_0 = int16_t(walk(f0, vb, 0, stop) - 1);
    if (stop == f1 || f1 < 0)
        split.Fan_B_1 = -1;
    else
        split.Fan_B_1 = int16_t(walk(f1, vb, 2, stop) - 1);
    walk(f0, va, 2, stop);
    if (stop == f1 || f1 < 0)
        split.Fan_A_Flag = 0;
    else
        split.Fan_A_Flag = walk(f1, va, 0, stop) - 1 > 0 ? 1 : 0;
}

void PROGRESSIVE_MODEL::Remove_Faces(int edge, ZPX_PROGRESSIVE_SPLIT& split, int neighbours[4])
{
    const EDGE e = m_Edges[size_t(edge)];
    const int f0 = e.Face[0], f1 = e.Face[1], vn = split.Vertex_New;
    split.Face_0 = uint16_t(f0);
    split.Face_1 = f1 < 0 ? ZPX_NO_FACE : uint16_t(f1);
    m_Faces[size_t(f0)].Alive = false;
    --m_Alive_Faces;
    if (f1 >= 0)
    {
        m_Faces[size_t(f1)].Alive = false;
        --m_Alive_Faces;
    }
    // Gone faces leave the nearest-face grid at once rather than being stepped over in every later search.
    if (m_Grid_Made)
    {
        Grid_Remove(f0);
        if (f1 >= 0)
            Grid_Remove(f1);
    }
    auto side_of = [&](const FACE& f)
    {
        for (int s = 0; s < 3; ++s)
            if (f.Edge[s] == edge)
                return s;
        return 0;
    };
    const FACE& face_0 = m_Faces[size_t(f0)];
    const int s = side_of(face_0);
    neighbours[0] = face_0.Neighbour[(s + 2) % 3];
    neighbours[1] = face_0.Neighbour[(s + 1) % 3];
    split.Fan_Start = uint16_t(neighbours[1] >= 0 ? neighbours[1] : neighbours[0]);
    int s1 = 0;
    if (f1 < 0)
        split.Fan_Start_2 = ZPX_NO_FACE;
    else
    {
        const FACE& face_1 = m_Faces[size_t(f1)];
        s1 = side_of(face_1);
        neighbours[2] = face_1.Neighbour[(s1 + 2) % 3];
        neighbours[3] = face_1.Neighbour[(s1 + 1) % 3];
        split.Fan_Start_2 = uint16_t(split.Fan_B_1 < 1 ? neighbours[3] : neighbours[2]);
    }
    m_Edges[size_t(edge)].Alive = false;
    auto kill_sides = [&](const FACE& f, int side)
    {
        for (int k : {(side + 2) % 3, (side + 1) % 3})
        {
            int x = f.Edge[k];
            if (x < 0)
                continue;
            EDGE& other = m_Edges[size_t(x)];
            other.Alive = false;
            Remove_From(m_Vertices[size_t(other.Vertex[0])].Edges, x);
            Remove_From(m_Vertices[size_t(other.Vertex[1])].Edges, x);
            Remove_From(m_Vertices[size_t(vn)].Edges, x);
        }
    };
    kill_sides(face_0, s);
    if (f1 >= 0)
        kill_sides(m_Faces[size_t(f1)], s1);
    // A new edge joins the new vertex and each removed face's third vertex, between that face's neighbours.
    auto stitch = [&](const FACE& f, int side, int na, int nb, int start_vertex, int end_vertex)
    {
        EDGE made;
        made.Vertex[0] = vn;
        made.Vertex[1] = f.Vertex[(side + 2) % 3];
        made.Face[0] = na;
        made.Face[1] = nb;
        made.Dirty = false;
        if (na < 0)
        {
            if (nb < 0)
                made.Alive = false;
            else
            {
                std::swap(made.Vertex[0], made.Vertex[1]);
                made.Face[0] = nb;
                made.Face[1] = -1;
            }
        }
        const int index = int(m_Edges.size());
        m_Edges.push_back(made);
        m_Vertices[size_t(made.Vertex[0])].Edges.push_back(index);
        m_Vertices[size_t(made.Vertex[1])].Edges.push_back(index);
        if (na >= 0)
        {
            FACE& n = m_Faces[size_t(na)];
            int c = Corner_Of(n, start_vertex);
            if (c >= 0)
            {
                n.Edge[c] = index;
                n.Neighbour[c] = nb;
            }
        }
        if (nb >= 0)
        {
            FACE& n = m_Faces[size_t(nb)];
            int c = Corner_Of(n, end_vertex);
            if (c >= 0)
            {
                n.Edge[(c + 2) % 3] = index;
                n.Neighbour[(c + 2) % 3] = na;
            }
        }
    };
    stitch(face_0, s, neighbours[0], neighbours[1], e.Vertex[0], e.Vertex[1]);
    if (f1 >= 0)
        stitch(m_Faces[size_t(f1)], s1, neighbours[2], neighbours[3], e.Vertex[1], e.Vertex[0]);
}

int PROGRESSIVE_MODEL::Rewire(int edge, ZPX_PROGRESSIVE_SPLIT& split, const int neighbours[4])
{
    const EDGE& e = m_Edges[size_t(edge)];
    const int va = e.Vertex[0], vb = e.Vertex[1], f0 = e.Face[0], f1 = e.Face[1], vn = split.Vertex_New;
    for (int x : m_Vertices[size_t(va)].Edges)
    {
        EDGE& other = m_Edges[size_t(x)];
        if (!other.Alive)
            continue;
        for (int k = 0; k < 2; ++k)
        {
            if (other.Vertex[k] == va)
                other.Vertex[k] = vn;
            if (other.Face[k] == f0)
                other.Face[k] = neighbours[1];
            else if (f1 >= 0 && other.Face[k] == f1)
                other.Face[k] = neighbours[2];
        }
    }
    for (int x : m_Vertices[size_t(vb)].Edges)
    {
        EDGE& other = m_Edges[size_t(x)];
        if (!other.Alive)
            continue;
        for (int k = 0; k < 2; ++k)
        {
            if (other.Vertex[k] == vb)
                other.Vertex[k] = vn;
            if (other.Face[k] == f0)
                other.Face[k] = neighbours[0];
            else if (f1 >= 0 && other.Face[k] == f1)
                other.Face[k] = neighbours[3];
        }
    }
    for (int end : {va, vb})
        for (int f : m_Vertices[size_t(end)].Faces)
        {
            FACE& face = m_Faces[size_t(f)];
            if (!face.Alive)
                continue;
            int c = Corner_Of(face, end);
            if (c >= 0)
                face.Vertex[c] = vn;
            Mark_Face_Dirty(f);
            for (int x : face.Edge)
                Mark_Edge_Dirty(x);
        }
    {
        const FACE& face_0 = m_Faces[size_t(f0)];
        int x = face_0.Vertex[(Corner_Of(face_0, vb) + 1) % 3];
        Remove_From(m_Vertices[size_t(x)].Faces, f0);
    }
    if (f1 >= 0)
    {
        const FACE& face_1 = m_Faces[size_t(f1)];
        int y = face_1.Vertex[(Corner_Of(face_1, va) + 1) % 3];
        Remove_From(m_Vertices[size_t(y)].Faces, f1);
    }
    if (m_Channels == 0)
        return 0;
    return Weld_Uvs(split, f0, f1, va, vb);
}

std::vector<int> PROGRESSIVE_MODEL::Gather_Fan(const ZPX_PROGRESSIVE_SPLIT& split, int new_vertex) const
{
    std::vector<int> fan;
    auto corner = [&](int face, int vertex)
    { return face < 0 || !m_Faces[size_t(face)].Alive ? -1 : Corner_Of(m_Faces[size_t(face)], vertex); };
    auto next = [&](int face, int side) { return int(m_Faces[size_t(face)].Neighbour[side]); };
    auto take = [&](int face, bool)
    {
        if (std::find(fan.begin(), fan.end(), face) != fan.end())
            return false;
        fan.push_back(face);
        return true;
    };
    int start = split.Fan_Start == ZPX_NO_FACE ? -1 : int(split.Fan_Start);
    int start_2 = split.Fan_Start_2 == ZPX_NO_FACE ? -1 : int(split.Fan_Start_2);
    Zpx_Walk_Split_Fan(split, new_vertex, start, start_2, int(m_Faces.size()), corner, next, take);
    return fan;
}

int PROGRESSIVE_MODEL::Weld_Uvs(ZPX_PROGRESSIVE_SPLIT& split, int f0, int f1, int va, int vb)
{
    Zpx_Record_Free(split.Old_Runs);
    Zpx_Record_Free(split.New_Runs);
    Zpx_Record_Free(split.Replaced);
    Zpx_Record_Free(split.Replaced_Uvs);
    int keys[2][2] = {{-1, -1}, {-1, -1}};
    for (int j = 0; j < 2; ++j)
    {
        int f = j == 0 ? f0 : f1;
        if (f < 0)
            continue;
        const FACE& face = m_Faces[size_t(f)];
        keys[j][0] = face.Uv[0][Corner_Of(face, va)];
        keys[j][1] = face.Uv[0][Corner_Of(face, vb)];
    }
    struct GROUP
    {
        std::vector<int> Members;
        int New_Index = -1;
        int Source = -1;
        double Sum_U = 0, Sum_V = 0;
    };
    std::vector<GROUP> groups(2);
    const int vn = split.Vertex_New;
    const V3 position = To_V3(m_Vertices[size_t(vn)].Position);
    auto add_run = [](ZPX_RECORD_ARRAY<uint16_t>& runs, int index)
    {
        if (runs.Count >= 2 && runs.Items[runs.Count - 1] == index)
            ++runs.Items[runs.Count - 2];
        else
        {
            Zpx_Record_Append(runs, uint16_t(1));
            Zpx_Record_Append(runs, uint16_t(index));
        }
    };
    for (int f : Gather_Fan(split, vn))
    {
        FACE& face = m_Faces[size_t(f)];
        if (!face.Alive)
            continue;
        const int corner = Corner_Of(face, vn);
        const int u = face.Uv[0][corner];
        int g = -1;
        if (u == keys[0][0] || u == keys[0][1])
            g = 0;
        else if (u == keys[1][0] || u == keys[1][1])
            g = 1;
        else
            for (size_t k = 2; k < groups.size(); ++k)
                if (groups[k].Source == u)
                {
                    g = int(k);
                    break;
                }
        if (g < 0)
        {
            if (groups.size() >= size_t(kMaxTextureGroups))
            {
                Error("UV_WELDING_LIMIT too low: more than %d texture groups around one vertex", kMaxTextureGroups);
                return 5;
            }
            groups.emplace_back();
            g = int(groups.size()) - 1;
            groups.back().Source = u;
        }
        GROUP& group = groups[size_t(g)];
        if (group.Members.empty())
        {
            group.New_Index = int(m_Uvs.size());
            m_Uvs.push_back({0, 0});
            group.Sum_U = group.Sum_V = 0;
        }
        group.Members.push_back(f);
        // The new vertex projected onto the face as it was before the collapse, in its corners' coordinates.
        const TRIANGLE& t = m_Triangles[size_t(f)];
        V3 c0 = To_V3(t.Corner[0]);
        V3 e1 = To_V3(t.Corner[1]) - c0, e2 = To_V3(t.Corner[2]) - c0;
        V3 w = position - c0;
        if (!t.Degenerate)
        {
            V3 n = To_V3(t.Normal);
            w = w - n * Dot(w, n);
        }
        double d11 = Dot(e1, e1), d12 = Dot(e1, e2), d22 = Dot(e2, e2);
        double den = d22 * d11 - d12 * d12;
        double tt = den != 0 ? (Dot(w, e2) * d11 - Dot(w, e1) * d12) / den : 0;
        double ss = d11 != 0 ? (Dot(w, e1) - d12 * tt) / d11 : 0;
        const ZPX_UV& uv0 = m_Uvs[size_t(face.Uv[0][0])];
        const ZPX_UV& uv1 = m_Uvs[size_t(face.Uv[0][1])];
        const ZPX_UV& uv2 = m_Uvs[size_t(face.Uv[0][2])];
        group.Sum_U += uv0.u + ss * (uv1.u - uv0.u) + tt * (uv2.u - uv0.u);
        group.Sum_V += uv0.v + ss * (uv1.v - uv0.v) + tt * (uv2.v - uv0.v);
        add_run(split.Old_Runs, u);
        add_run(split.New_Runs, group.New_Index);
    }
    for (GROUP& group : groups)
    {
        if (group.Members.empty())
            continue;
        double n = double(group.Members.size());
        m_Uvs[size_t(group.New_Index)] = {float(group.Sum_U / n), float(group.Sum_V / n)};
        for (int f : group.Members)
        {
            FACE& face = m_Faces[size_t(f)];
            int& index = face.Uv[0][Corner_Of(face, vn)];
            if (split.Replaced.Count == 0 || split.Replaced.Items[split.Replaced.Count - 1] != index)
            {
                Zpx_Record_Append(split.Replaced, uint16_t(index));
                Zpx_Record_Append(split.Replaced_Uvs, m_Uvs[size_t(index)]);
            }
            index = group.New_Index;
        }
    }
    for (int c = 0; c < 3; ++c)
    {
        split.Uv_Face_0[c] = uint16_t(m_Faces[size_t(f0)].Uv[0][c]);
        if (f1 >= 0)
            split.Uv_Face_1[c] = uint16_t(m_Faces[size_t(f1)].Uv[0][c]);
    }
    return 0;
}

// ---- output ----

ZPX_VECTOR PROGRESSIVE_MODEL::Vertex_Normal(int vertex) const
{
    V3 sum;
    const V3 p = To_V3(m_Vertices[size_t(vertex)].Position);
    for (int f : m_Vertices[size_t(vertex)].Faces)
    {
        const FACE& face = m_Faces[size_t(f)];
        int c = Corner_Of(face, vertex);
        if (c < 0)
            continue;
        V3 next = To_V3(m_Vertices[size_t(face.Vertex[(c + 1) % 3])].Position);
        V3 prev = To_V3(m_Vertices[size_t(face.Vertex[(c + 2) % 3])].Position);
        sum = sum + Cross(next - p, prev - p);
    }
    double len = Length(sum);
    if (len != 0)
        sum = sum * (1.0 / len);
    return To_Vector(sum, 1.0f);
}

ZPX_PROGRESSIVE_GEOM* PROGRESSIVE_MODEL::Write_Progressive(ZPX_KERNEL* kernel, int* code)
{
    int dummy = 0;
    if (code == nullptr)
        code = &dummy;
    *code = 0;
    if (m_Alive_Faces <= 0)
    {
        Error("no face to write");
        *code = 5;
        return nullptr;
    }
    // Only one material: every face (alive or not) must use face 0's.
    for (const FACE& face : m_Faces)
        if (face.Material != m_Faces[0].Material)
        {
            Error("only one material by object allowed");
            *code = 5;
            return nullptr;
        }
    const size_t vertex_count = m_Vertices.size(), face_count = m_Faces.size();
    std::vector<int32_t> vertex_order(vertex_count, -1), face_order(face_count, -1), uv_order(m_Uvs.size(), -1);
    int n = 0;
    for (auto it = m_History.rbegin(); it != m_History.rend(); ++it)
        if (m_Vertices[(*it)->Vertex_New].Alive)
            vertex_order[(*it)->Vertex_New] = n++;
    for (size_t v = 0; v < vertex_count; ++v)
        if (m_Vertices[v].Alive && vertex_order[v] < 0)
            vertex_order[v] = n++;
    const int alive_vertices = n;
    for (auto it = m_History.rbegin(); it != m_History.rend(); ++it)
    {
        vertex_order[(*it)->Vertex_A] = n++;
        vertex_order[(*it)->Vertex_B] = n++;
    }
    const int total_vertices = n;
    n = 0;
    for (size_t f = 0; f < face_count; ++f)
        if (m_Faces[f].Alive)
            face_order[f] = n++;
    const int alive_faces = n;
    for (auto it = m_History.rbegin(); it != m_History.rend(); ++it)
    {
        face_order[(*it)->Face_0] = n++;
        if ((*it)->Face_1 != ZPX_NO_FACE)
            face_order[(*it)->Face_1] = n++;
    }
    const int total_faces = n;
    int uv_count = 0;
    if (m_Channels > 0)
    {
        auto number = [&](int index)
        {
            if (index >= 0 && size_t(index) < uv_order.size() && uv_order[size_t(index)] < 0)
                uv_order[size_t(index)] = uv_count++;
        };
        for (const FACE& face : m_Faces)
            if (face.Alive)
                for (int c = 0; c < 3; ++c)
                    number(face.Uv[0][c]);
        for (auto it = m_History.rbegin(); it != m_History.rend(); ++it)
        {
            ZPX_PROGRESSIVE_SPLIT& split = **it;
            for (int32_t k = 1; k < split.Old_Runs.Count; k += 2)
                number(split.Old_Runs.Items[k]);
            for (int32_t k = 1; k < split.New_Runs.Count; k += 2)
                number(split.New_Runs.Items[k]);
            for (int j = 0; j < 2; ++j)
            {
                int f = j == 0 ? split.Face_0 : (split.Face_1 == ZPX_NO_FACE ? -1 : split.Face_1);
                if (f < 0)
                    continue;
                for (int c = 0; c < 3; ++c)
                {
                    int index = m_Faces[size_t(f)].Uv[0][c];
                    if (uv_order[size_t(index)] < 0)
                    {
                        Zpx_Record_Append(split.Replaced, uint16_t(index));
                        Zpx_Record_Append(split.Replaced_Uvs, m_Uvs[size_t(index)]);
                        number(index);
                    }
                }
            }
        }
    }
    if (total_vertices > 0x10000 || total_faces >= 0xffff || m_Uvs.size() > 0x10000)
    {
        Error("%d vertices, %d faces and %zu texture entries do not fit 16-bit numbers", total_vertices, total_faces,
              m_Uvs.size());
        *code = 5;
        return nullptr;
    }
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(m_Skin ? zpx_id::PSKM : zpx_id::PRGM) : nullptr;
    if (made == nullptr || !made->Is_Kind_Of(zpx_id::PRGM))
    {
        if (made != nullptr)
        {
            made->Add_Ref();
            made->Release();
        }
        *code = 4;
        return nullptr;
    }
    // The object stays unheld for the caller; a failure deletes it through one hold and release.
    auto* out = static_cast<ZPX_PROGRESSIVE_GEOM*>(made);
    auto fail = [&](int result) -> ZPX_PROGRESSIVE_GEOM*
    {
        out->Add_Ref();
        out->Release();
        *code = result;
        return nullptr;
    };
    int result = out->Set_Texture_Entry_Count(int(m_Uvs.size()));
    if (result == 0)
        result = out->Set_Vertex_Format(m_Format, alive_vertices);
    if (result != 0)
        return fail(result);
    ZPX_VERTEX_DATA* data = out->Get_Vertex_Data();
    *out->Get_Bounding_Sphere() = m_Source->Get_Vertex_Data()->Sphere;
    for (size_t v = 0; v < vertex_count; ++v)
    {
        if (!m_Vertices[v].Alive)
            continue;
        const int at = vertex_order[v];
        data->Positions[at] = m_Vertices[v].Position;
        if (data->Normals != nullptr)
            data->Normals[at] = Vertex_Normal(int(v));
        if (data->Colors != nullptr)
        {
            const VERTEX& x = m_Vertices[v];
            data->Colors[at].Color = Color_Byte(x.Color[3]) << 24 | Color_Byte(x.Color[0]) << 16 |
                                     Color_Byte(x.Color[1]) << 8 | Color_Byte(x.Color[2]);
            data->Colors[at].Second = Color_Byte(x.Second[3]) << 24 | Color_Byte(x.Second[0]) << 16 |
                                      Color_Byte(x.Second[1]) << 8 | Color_Byte(x.Second[2]);
        }
    }
    if (m_Skin)
    {
        result = Write_Skin_Bones(out, vertex_order);
        if (result != 0)
            return fail(result);
    }
    uint16_t* corners = out->Set_Corner_Count(3 * alive_faces);
    if (corners == nullptr)
        return fail(10);
    ZPX_PROGRESSIVE_LEVEL_STATE* level = out->Get_Level();
    const ZPX_FACE& first = m_Source_Faces[0];
    if (m_Channels > 0)
    {
        result = out->Set_Material(first.Material);
        if (result == 0)
            result = out->Set_Source_Blend(first.Blend_A[0]);
        if (result == 0)
            result = out->Set_Destination_Blend(first.Blend_B[0]);
        if (result == 0)
            result = out->Set_Texture(first.Textures[0]);
        int k = 0;
        for (const FACE& face : m_Faces)
            if (face.Alive)
                for (int c = 0; c < 3; ++c)
                    k = std::max(k, uv_order[size_t(face.Uv[0][c])] + 1);
        if (result == 0)
            result = out->Set_Vertex_Format(uint32_t(m_Channels) << ZPX_VERTEX_UV_SHIFT, k);
        if (result != 0)
            return fail(result);
        for (size_t i = 0; i < m_Uvs.size(); ++i)
            if (uv_order[i] >= 0 && uv_order[i] < k)
                data->Uv[0].Items[uv_order[i]] = m_Uvs[i];
    }
    else
    {
        ZPX_REFERENCE* material = kernel->Create_Object(zpx_id::MATL);
        if (material != nullptr)
        {
            material->Add_Ref();
            static_cast<ZPX_MATERIAL*>(material)->Set_Flags(1);
            result = out->Set_Material(static_cast<ZPX_MATERIAL*>(material));
            material->Release();
            if (result != 0)
                return fail(result);
        }
    }
    for (size_t f = 0; f < face_count; ++f)
    {
        const FACE& face = m_Faces[f];
        if (!face.Alive)
            continue;
        const int at = face_order[f];
        for (int c = 0; c < 3; ++c)
        {
            level->Faces[at * 6 + c * 2] = uint16_t(vertex_order[size_t(face.Vertex[c])]);
            if (m_Channels > 0)
                level->Faces[at * 6 + c * 2 + 1] = uint16_t(uv_order[size_t(face.Uv[0][c])]);
            int nb = face.Neighbour[c];
            level->Adjacency[at * 3 + c] = nb < 0 ? ZPX_NO_FACE : uint16_t(face_order[size_t(nb)]);
        }
    }
    // Splits: the history newest first, renumbered.
    result = out->Set_Split_Count(int(m_History.size()));
    if (result != 0)
        return fail(result);
    ZPX_PROGRESSIVE_SPLIT** splits = out->Get_Splits();
    const int history = int(m_History.size());
    auto map_face = [&](uint16_t f) -> uint16_t
    { return f == ZPX_NO_FACE || f >= face_count ? ZPX_NO_FACE : uint16_t(face_order[f]); };
    auto map_uv = [&](uint16_t index) -> uint16_t
    { return index < uv_order.size() && uv_order[index] >= 0 ? uint16_t(uv_order[index]) : uint16_t(0); };
    for (int i = 0; i < history; ++i)
    {
        const ZPX_PROGRESSIVE_SPLIT& from = *m_History[size_t(history - 1 - i)];
        ZPX_PROGRESSIVE_SPLIT& to = *splits[i];
        ZPX_RECORD_ARRAY<uint16_t> old_runs = to.Old_Runs, new_runs = to.New_Runs, replaced = to.Replaced;
        ZPX_RECORD_ARRAY<ZPX_UV> values = to.Replaced_Uvs;
        to = from;
        to.Old_Runs = old_runs;
        to.New_Runs = new_runs;
        to.Replaced = replaced;
        to.Replaced_Uvs = values;
        bool ok = true;
        for (int32_t k = 0; k < from.Old_Runs.Count; ++k)
            ok = ok && Zpx_Record_Append(to.Old_Runs, from.Old_Runs.Items[k]);
        for (int32_t k = 0; k < from.New_Runs.Count; ++k)
            ok = ok && Zpx_Record_Append(to.New_Runs, from.New_Runs.Items[k]);
        for (int32_t k = 0; k < from.Replaced.Count; ++k)
            ok = ok && Zpx_Record_Append(to.Replaced, from.Replaced.Items[k]);
        for (int32_t k = 0; k < from.Replaced_Uvs.Count; ++k)
            ok = ok && Zpx_Record_Append(to.Replaced_Uvs, from.Replaced_Uvs.Items[k]);
        if (!ok)
            return fail(10);
        if (m_Channels > 0)
        {
            for (int j = 0; j < 2; ++j)
            {
                const uint16_t f = j == 0 ? from.Face_0 : from.Face_1;
                if (f == ZPX_NO_FACE)
                    continue;
                const uint16_t* triple = j == 0 ? from.Uv_Face_0 : from.Uv_Face_1;
                uint16_t* target = j == 0 ? to.Uv_Face_0 : to.Uv_Face_1;
                int ca = Corner_Of(m_Faces[f], from.Vertex_A);
                for (int k = 0; k < 3; ++k)
                    target[k] = map_uv(triple[(ca + k) % 3]);
            }
            for (int32_t k = 1; k < to.Old_Runs.Count; k += 2)
                to.Old_Runs.Items[k] = map_uv(to.Old_Runs.Items[k]);
            for (int32_t k = 1; k < to.New_Runs.Count; k += 2)
                to.New_Runs.Items[k] = map_uv(to.New_Runs.Items[k]);
            for (int32_t k = 0; k < to.Replaced.Count; ++k)
                to.Replaced.Items[k] = map_uv(to.Replaced.Items[k]);
        }
        to.Vertex_New = uint16_t(vertex_order[from.Vertex_New]);
        to.Vertex_A = uint16_t(vertex_order[from.Vertex_A]);
        to.Vertex_B = uint16_t(vertex_order[from.Vertex_B]);
        to.Face_0 = map_face(from.Face_0);
        to.Face_1 = map_face(from.Face_1);
        to.Fan_Start = map_face(from.Fan_Start);
        if ((from.Fan_B_1 == 0 || from.Fan_B_1 == -1) && from.Fan_A_Flag == 0)
            to.Fan_Start_2 = 0;
        else
            to.Fan_Start_2 = map_face(from.Fan_Start_2);
    }
    return out;
}
