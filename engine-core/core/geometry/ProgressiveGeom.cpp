// Progressive geometry ('PRGM') and progressive skin geometry ('PSKM'): a coarse mesh, vertex splits in
// refinement order, and the level state that Set_Error_Level moves by applying and taking back splits.
#include "geometry/BoneRecordChunk.h"
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/material.h"
#include "zpx/progressive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Holds a triangle mesh whose detail can be raised and lowered in place. A split turns one vertex
// into an edge A-B and adds one or two faces; undoing it folds them back. Complete checks the
// numbering of the splits and makes room for all of them, then Set_Applied_Splits moves the level
// one split at a time, undoing in reverse order. Setters that change the mesh layout clear
// m_Complete so the check runs again. The skin class adds bones and weights, and the mesh node at
// the end picks the level from its error field.
constexpr ZPX_ID kLevelChunk = ZPX_ID_OF("levl");
constexpr ZPX_ID kSplitChunk = ZPX_ID_OF("splt");
constexpr ZPX_ID kBoneChunk = ZPX_ID_OF("bone");
constexpr ZPX_ID kWeightChunk = ZPX_ID_OF("wght");
constexpr ZPX_ID kMaterialSlot = ZPX_ID_OF("mat ");
constexpr ZPX_ID kTextureSlot = ZPX_ID_OF("tex ");
constexpr uint32_t kMaxFaces = 0xffff;  // face numbers are u16 and 0xFFFF means none
constexpr uint32_t kMaxSplits = 0x8000; // two vertex numbers per split fit u16
constexpr uint32_t kMaxArray = 1u << 20;

ZPX_REGISTER_CORE_CLASS(ZPX_PROGRESSIVE_GEOM::Class_Info);

ZPX_REGISTER_CORE_CLASS(ZPX_PROGRESSIVE_SKIN_GEOM::Class_Info);

// Turns a channel back into its byte. 128 is held as 128 / 255.9 = 0.5002 and returns as
// floor(128.001) = 128; a channel of 1.0 gives 255.901 and so 255. Values past either end are
// clamped.
uint32_t Color_Byte(float channel)
{
    // Channels are byte / 255.9; the small bias brings an unchanged channel back to its byte.
    float scaled = std::floor(channel * 255.9f + 0.001f);
    // The negated test also catches NaN, which must not reach the cast to an integer.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

uint32_t Pack_Color(const float* rgba)
{
    // Alpha goes into the top byte, then red, green and blue, though the floats come with alpha
    // last. Opaque red, {1, 0, 0, 1}, packs to 0xFFFF0000.
    return Color_Byte(rgba[3]) << 24 | Color_Byte(rgba[0]) << 16 | Color_Byte(rgba[1]) << 8 | Color_Byte(rgba[2]);
}

template <class T> bool Copy_Array(ZPX_RECORD_ARRAY<T>& to, const ZPX_RECORD_ARRAY<T>& from)
{
    // The old contents of the target are dropped without being freed, so the caller passes an
    // array that is empty or owns nothing. On false the target keeps the items appended so far,
    // and its owner still has to free them.
    to = {0, nullptr, 0};
    for (int32_t i = 0; i < from.Count; ++i)
        if (!Zpx_Record_Append(to, from.Items[i]))
            return false;
    return true;
}

void Write_U16_Array(zpx_core::Chunk_Writer& out, const ZPX_RECORD_ARRAY<uint16_t>& array)
{
    out.U32(static_cast<uint32_t>(array.Count));
    for (int32_t i = 0; i < array.Count; ++i)
        out.U16(array.Items[i]);
}

bool Read_U16_Array(zpx_core::Byte_Reader& in, ZPX_RECORD_ARRAY<uint16_t>& array)
{
    uint32_t count = 0;
    // The count is held against the bytes left before anything is appended: 10 values need 20
    // bytes.
    if (!in.U32(count) || count > kMaxArray || count * 2ull > in.Remaining())
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint16_t value = 0;
        if (!in.U16(value) || !Zpx_Record_Append(array, value))
            return false;
    }
    return true;
}
} // namespace

ZPX_PROGRESSIVE_GEOM::ZPX_PROGRESSIVE_GEOM()
{
    Refresh_Level();
}

ZPX_PROGRESSIVE_GEOM::~ZPX_PROGRESSIVE_GEOM()
{
    Free_Splits();
    zpx_core::Replace_Held(m_Material, static_cast<ZPX_MATERIAL*>(nullptr));
    zpx_core::Replace_Held(m_Texture, static_cast<ZPX_TEXTURE_UNIT*>(nullptr));
}

ZPX_CLASS(ZPX_PROGRESSIVE_GEOM, zpx_id::PRGM, zpx_id::GEOM, ZPX_NO_FIELDS);

void ZPX_PROGRESSIVE_GEOM::Free_Splits()
{
    for (ZPX_PROGRESSIVE_SPLIT* split : m_Splits)
    {
        Zpx_Free_Split_Arrays(*split);
        delete split;
    }
    m_Splits.clear();
}

void ZPX_PROGRESSIVE_GEOM::Refresh_Level()
{
    // m_Level hands out raw pointers into the two vectors, so this must follow any resize,
    // assignment or copy of them. An empty vector is shown as null.
    m_Level.Faces = m_Faces.empty() ? nullptr : m_Faces.data();
    m_Level.Adjacency = m_Adjacency.empty() ? nullptr : m_Adjacency.data();
}

int ZPX_PROGRESSIVE_GEOM::Set_Texture_Entry_Count(int count)
{
    // Entry numbers are 16-bit, so 0x10000 entries, numbered 0 to 0xFFFF, are the most a face can
    // name.
    if (count < 0 || count > 0x10000)
        return ZPX_ERROR_FAILED;
    m_Texture_Entries = count;
    m_Complete = false;
    return ZPX_OK;
}

// Starts a new coarse mesh and returns its corner table for the caller to fill. A corner takes two
// u16, the vertex and the texture entry: 36 corners make 12 faces, 72 u16 and 36 adjacency slots.
// A refused count leaves the old mesh in place. Null also comes back for a count of 0 and when
// memory runs out. Complete may move the table, so the pointer should not be kept past it.
uint16_t* ZPX_PROGRESSIVE_GEOM::Set_Corner_Count(int count)
{
    if (count < 0 || count % 3 != 0 || uint32_t(count / 3) > kMaxFaces)
    {
        zpx_core::Core_Log("ZPX_PROGRESSIVE_GEOM::Set_Corner_Count: refused %d corners", count);
        return nullptr;
    }
    try
    {
        m_Faces.assign(size_t(count) * 2, 0);
        m_Adjacency.assign(size_t(count), ZPX_NO_FACE);
    }
    catch (const std::bad_alloc&)
    {
        m_Faces.clear();
        m_Adjacency.clear();
        count = 0;
    }
    m_Level.Face_Count = count / 3;
    m_Level.Applied_Splits = 0;
    // With -1 the next Complete takes the coarse vertex count from the position array.
    m_Base_Vertices = -1;
    m_Complete = false;
    Refresh_Level();
    return m_Faces.empty() ? nullptr : m_Faces.data();
}

int ZPX_PROGRESSIVE_GEOM::Set_Split_Count(int count)
{
    if (count < 0 || uint32_t(count) > kMaxSplits)
        return ZPX_ERROR_FAILED;
    // Undo_Split needs the split records to know what to fold back, so the level returns to the
    // coarse mesh before they are freed.
    if (m_Level.Applied_Splits != 0)
    {
        int result = Set_Applied_Splits(0);
        if (result != ZPX_OK)
            return result;
    }
    Free_Splits();
    try
    {
        // Reserving first means push_back does not have to allocate, so a freshly made split
        // cannot be lost between new and the list.
        m_Splits.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            m_Splits.push_back(new ZPX_PROGRESSIVE_SPLIT(Zpx_New_Split()));
    }
    catch (const std::bad_alloc&)
    {
        Free_Splits();
        return ZPX_ERROR_NO_MEMORY;
    }
    m_Complete = false;
    return ZPX_OK;
}

int ZPX_PROGRESSIVE_GEOM::Set_Material(ZPX_MATERIAL* material)
{
    zpx_core::Replace_Held(m_Material, material);
    return ZPX_OK;
}

int ZPX_PROGRESSIVE_GEOM::Set_Texture(ZPX_TEXTURE_UNIT* texture)
{
    zpx_core::Replace_Held(m_Texture, texture);
    return ZPX_OK;
}

int ZPX_PROGRESSIVE_GEOM::Set_Source_Blend(uint32_t blend)
{
    m_Blend_A = blend;
    return ZPX_OK;
}

int ZPX_PROGRESSIVE_GEOM::Set_Destination_Blend(uint32_t blend)
{
    m_Blend_B = blend;
    return ZPX_OK;
}

// Brings the arrays to their final size, so that moving the level later rewrites faces and
// adjacency without touching vertex data. It runs when the level has to move and returns at once
// until a setter or a load clears m_Complete.
int ZPX_PROGRESSIVE_GEOM::Complete()
{
    if (m_Complete)
        return ZPX_OK;
    const size_t applied = size_t(m_Level.Applied_Splits);
    // Splits apply in list order, so applied is also the number of leading entries of m_Splits in
    // use. With some applied, the positions already include their vertices, so the base count must
    // be known on its own.
    if (applied > m_Splits.size() || (applied != 0 && m_Base_Vertices < 0))
    {
        zpx_core::Core_Log("ZPX_PROGRESSIVE_GEOM: %zu splits applied of %zu", applied, m_Splits.size());
        return ZPX_ERROR_BAD_DATA;
    }
    ZPX_VERTEX_DATA& data = m_Vertex_Data;
    int base = data.Positions != nullptr ? data.Position_Count : 0;
    // Once the arrays have been enlarged, Position_Count no longer tells the coarse count, so the
    // remembered one wins.
    if (m_Base_Vertices >= 0)
        base = m_Base_Vertices;
    uint64_t total_vertices = uint64_t(base) + 2ull * m_Splits.size();
    // The coarse mesh's face count: the level's less the faces of the splits already applied.
    int64_t base_faces = m_Level.Face_Count;
    // Example: 14 faces with two splits applied, one that added two faces and one that added a
    // single face, leave 14 - 3 = 11 coarse faces.
    for (size_t i = 0; i < applied; ++i)
        base_faces -= m_Splits[i]->Face_1 == ZPX_NO_FACE ? 1 : 2;
    if (base_faces < 0)
        return ZPX_ERROR_BAD_DATA;
    uint64_t total_faces = uint64_t(base_faces);
    for (size_t i = 0; i < m_Splits.size(); ++i)
    {
        // Example with 8 coarse vertices and 12 coarse faces: split 0 brings vertices 8 and 9 and
        // faces 12 and 13, split 1 brings vertices 10 and 11 and face 14. Vertex_New must be older
        // than the pair, so it is a coarse vertex or one brought by an earlier split.
        const ZPX_PROGRESSIVE_SPLIT& split = *m_Splits[i];
        // Splits append their numbers: split i brings vertices base + 2i and base + 2i + 1 and the next faces.
        bool ok = split.Vertex_A == base + 2 * i && split.Vertex_B == split.Vertex_A + 1u &&
                  split.Vertex_New < split.Vertex_A && split.Face_0 == total_faces &&
                  (split.Face_1 == ZPX_NO_FACE || split.Face_1 == total_faces + 1);
        if (!ok)
        {
            zpx_core::Core_Log(
                "ZPX_PROGRESSIVE_GEOM: split %zu names vertices %u, %u, %u and faces %u, %u out of order", i,
                split.Vertex_A, split.Vertex_B, split.Vertex_New, split.Face_0, split.Face_1);
            return ZPX_ERROR_BAD_DATA;
        }
        total_faces += split.Face_1 == ZPX_NO_FACE ? 1 : 2;
    }
    // Vertex numbers may use all of 0 to 0xFFFF, while 0xFFFF as a face number means none, so the
    // face limit is one lower.
    if (total_vertices > 0x10000 || total_faces > kMaxFaces)
    {
        zpx_core::Core_Log("ZPX_PROGRESSIVE_GEOM: %llu vertices and %llu faces do not fit 16-bit numbers",
                           static_cast<unsigned long long>(total_vertices),
                           static_cast<unsigned long long>(total_faces));
        return ZPX_ERROR_BAD_DATA;
    }
    // The per-vertex arrays in use get one entry per vertex, coarse and split alike. If there are
    // none, positions are asked for, because the loop below writes them.
    uint32_t per_vertex = data.Components & (ZPX_VERTEX_POSITIONS | ZPX_VERTEX_NORMALS | ZPX_VERTEX_COLORS);
    if (per_vertex == 0)
        per_vertex = ZPX_VERTEX_POSITIONS;
    int result = Set_Vertex_Components(per_vertex, static_cast<int>(total_vertices));
    uint32_t channels = (data.Components & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT;
    // Texture entries have a numbering of their own, named by corners and not by vertices, so that
    // array is sized by m_Texture_Entries and is left alone when it is long enough.
    if (result == ZPX_OK && channels > 0 && data.Uv[0].Count < m_Texture_Entries)
        result = Set_Vertex_Components(1u << ZPX_VERTEX_UV_SHIFT, m_Texture_Entries);
    if (result != ZPX_OK)
        return result;
    try
    {
        // Slots for faces not yet in the level start with zero corners and no neighbours;
        // Apply_Split fills them when the level reaches them. Existing entries keep their values.
        m_Faces.resize(size_t(total_faces) * 6, 0);
        m_Adjacency.resize(size_t(total_faces) * 3, ZPX_NO_FACE);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    Refresh_Level();
    // List order matters here: Vertex_New may have come from an earlier split, and its normal has
    // to be in place before it is passed on to A and B.
    for (const ZPX_PROGRESSIVE_SPLIT* split : m_Splits)
    {
        int a = split->Vertex_A, b = split->Vertex_B, v = split->Vertex_New;
        data.Positions[a] = split->Position_A;
        data.Positions[b] = split->Position_B;
        if (data.Normals != nullptr && data.Normal_Count == int(total_vertices))
            data.Normals[a] = data.Normals[b] = data.Normals[v];
        if (data.Colors != nullptr && data.Color_Count == int(total_vertices))
        {
            data.Colors[a] = {Pack_Color(split->Color_A), Pack_Color(split->Second_A)};
            data.Colors[b] = {Pack_Color(split->Color_B), Pack_Color(split->Second_B)};
        }
        // Replaced lists texture entries to overwrite and Replaced_Uvs their values, pair by pair.
        // The shorter list sets the end, and an entry outside the array is skipped.
        if (channels > 0)
            for (int32_t k = 0; k < split->Replaced.Count && k < split->Replaced_Uvs.Count; ++k)
                if (split->Replaced.Items[k] < data.Uv[0].Count)
                    data.Uv[0].Items[split->Replaced.Items[k]] = split->Replaced_Uvs.Items[k];
    }
    m_Base_Vertices = base;
    m_Complete = true;
    return ZPX_OK;
}

int ZPX_PROGRESSIVE_GEOM::Corner_Of(int face, int vertex) const
{
    if (face < 0 || face >= m_Level.Face_Count)
        return -1;
    // A face has three pairs of vertex and texture entry, six u16 in all, so corner c of face f
    // sits at 6f + 2c: corner 2 of face 4 is at 28. The range test above keeps faces of unapplied
    // splits out of a search.
    const uint16_t* corners = &m_Faces[size_t(face) * 6];
    for (int c = 0; c < 3; ++c)
        if (corners[2 * c] == vertex)
            return c;
    return -1;
}

// Replaces Vertex_New by the edge A-B. It collects the faces around the vertex, hands them to A or
// B, and fits one or two new faces into the gap. Neighbours are looked up before corners are
// renamed, since the search goes by the old vertex number. Splits must be applied in list order,
// after Complete has sized the arrays.
int ZPX_PROGRESSIVE_GEOM::Apply_Split(int index)
{
    const ZPX_PROGRESSIVE_SPLIT& split = *m_Splits[size_t(index)];
    const int face_count = m_Level.Face_Count;
    const int v = split.Vertex_New;
    auto next = [&](int face, int side) -> int
    {
        uint16_t n = m_Adjacency[size_t(face) * 3 + size_t(side)];
        // A number at or past face_count lies outside the current level and counts as no
        // neighbour.
        return n == ZPX_NO_FACE || n >= face_count ? -1 : int(n);
    };
    auto corner = [&](int face, int vertex) { return Corner_Of(face, vertex); };
    std::vector<std::pair<int, bool>> fan;
    auto take = [&](int face, bool to_b)
    {
        // Refusing a face already taken keeps it from being listed twice. The order of the fan
        // matters, because the texture runs below are dealt out along it.
        for (const auto& item : fan)
            if (item.first == face)
                return false;
        fan.emplace_back(face, to_b);
        return true;
    };
    int start = split.Fan_Start == ZPX_NO_FACE ? -1 : int(split.Fan_Start);
    int start_2 = split.Fan_Start_2 == ZPX_NO_FACE ? -1 : int(split.Fan_Start_2);
    Zpx_Walk_Split_Fan(split, v, start, start_2, face_count, corner, next, take);

    // Face 0 runs (A, B, x): x and the faces across its two other sides come from the first faces around B
    // (walk 1) or, without them, around A; face 1 runs (A, y, B) on the other side of the edge.
    int first_b = -1, last_b = -1, first_a = -1, last_a = -1;
    for (const auto& [face, to_b] : fan)
    {
        int& first = to_b ? first_b : first_a;
        int& last = to_b ? last_b : last_a;
        if (first < 0)
            first = face;
        last = face;
    }
    auto vertex_at = [&](int face, int c) { return int(m_Faces[size_t(face) * 6 + size_t(c % 3) * 2]); };
    int n0 = -1, n1 = -1, x = -1;
    if (first_b >= 0)
    {
        // Side c of a face runs from corner c to corner c + 1. In n1 the vertex is at c, so x is
        // the corner before it, c + 2 modulo 3, and the side from x back to the vertex leads to
        // n0.
        int c = Corner_Of(first_b, v);
        n1 = first_b;
        x = vertex_at(n1, c + 2);
        n0 = next(n1, (c + 2) % 3);
    }
    else if (first_a >= 0)
    {
        // With no face on B's side, x is the corner after the vertex in the first A face, and n1
        // stays -1, leaving an open side there.
        int c = Corner_Of(first_a, v);
        n0 = first_a;
        x = vertex_at(n0, c + 1);
    }
    const bool two = split.Face_1 != ZPX_NO_FACE;
    int n2 = -1, n3 = -1, y = -1;
    if (two)
    {
        if (last_b >= 0)
        {
            // The far end of the fan mirrors the near one: y is the corner after the vertex in the
            // last B face, and the side between them, side c, leads to n3.
            int c = Corner_Of(last_b, v);
            n2 = last_b;
            y = vertex_at(n2, c + 1);
            n3 = next(n2, c);
        }
        else if (last_a >= 0)
        {
            int c = Corner_Of(last_a, v);
            n3 = last_a;
            y = vertex_at(n3, c + 2);
        }
    }
    // Nothing has been written up to here, so a split refused for lack of faces leaves the level
    // unchanged.
    if (x < 0 || (two && y < 0))
    {
        zpx_core::Core_Log("ZPX_PROGRESSIVE_GEOM: split %d finds no face around vertex %d", index, v);
        return ZPX_ERROR_BAD_DATA;
    }

    // Texture entries at the new vertex's corner go back to those before the collapse, run by run.
    const uint32_t channels = (m_Vertex_Data.Components & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT;
    if (channels > 0)
    {
        size_t k = 0;
        // Old_Runs holds pairs of length and texture entry: 2, 7, 1, 9 gives entry 7 to the first
        // two fan faces and 9 to the third. This comes before the renaming because Corner_Of still
        // looks for the old vertex.
        for (int32_t r = 0; r + 1 < split.Old_Runs.Count; r += 2)
            for (uint16_t n = 0; n < split.Old_Runs.Items[r] && k < fan.size(); ++n, ++k)
            {
                int face = fan[k].first;
                m_Faces[size_t(face) * 6 + size_t(Corner_Of(face, v)) * 2 + 1] = split.Old_Runs.Items[r + 1];
            }
    }
    for (const auto& [face, to_b] : fan)
        m_Faces[size_t(face) * 6 + size_t(Corner_Of(face, v)) * 2] = to_b ? split.Vertex_B : split.Vertex_A;

    auto set_next = [&](int face, int vertex, int offset, int value)
    {
        // Offset counts sides from the corner that holds the given vertex. The corners are renamed
        // by now, so callers pass A or B; a face that lacks the vertex is left alone.
        int c = Corner_Of(face, vertex);
        if (face >= 0 && c >= 0)
            m_Adjacency[size_t(face) * 3 + size_t((c + offset) % 3)] = uint16_t(value);
    };
    const int f0 = split.Face_0;
    const int f1 = two ? int(split.Face_1) : -1;
    uint16_t* corners = &m_Faces[size_t(f0) * 6];
    const int face_0_vertices[3] = {split.Vertex_A, split.Vertex_B, x};
    for (int c = 0; c < 3; ++c)
    {
        corners[2 * c] = uint16_t(face_0_vertices[c]);
        corners[2 * c + 1] = split.Uv_Face_0[c];
    }
    uint16_t* adjacency = &m_Adjacency[size_t(f0) * 3];
    // Sides follow the corners A, B, x: side 0 is the new edge shared with face 1, side 1 is B-x
    // towards n1 and side 2 is x-A towards n0. The neighbours are then pointed back at the new
    // face.
    adjacency[0] = uint16_t(f1 < 0 ? ZPX_NO_FACE : f1);
    adjacency[1] = uint16_t(n1 < 0 ? ZPX_NO_FACE : n1);
    adjacency[2] = uint16_t(n0 < 0 ? ZPX_NO_FACE : n0);
    if (n1 >= 0)
        set_next(n1, split.Vertex_B, 2, f0);
    if (n0 >= 0)
        set_next(n0, split.Vertex_A, 0, f0);
    if (two)
    {
        corners = &m_Faces[size_t(f1) * 6];
        const int face_1_vertices[3] = {split.Vertex_A, y, split.Vertex_B};
        for (int c = 0; c < 3; ++c)
        {
            corners[2 * c] = uint16_t(face_1_vertices[c]);
            corners[2 * c + 1] = split.Uv_Face_1[c];
        }
        adjacency = &m_Adjacency[size_t(f1) * 3];
        // For the corners A, y, B the sides are A-y towards n3, y-B towards n2, and B-A shared
        // with face 0.
        adjacency[0] = uint16_t(n3 < 0 ? ZPX_NO_FACE : n3);
        adjacency[1] = uint16_t(n2 < 0 ? ZPX_NO_FACE : n2);
        adjacency[2] = uint16_t(f0);
        if (n2 >= 0)
            set_next(n2, split.Vertex_B, 0, f1);
        if (n3 >= 0)
            set_next(n3, split.Vertex_A, 2, f1);
    }
    m_Level.Face_Count = face_count + (two ? 2 : 1);
    m_Level.Applied_Splits = index + 1;
    return ZPX_OK;
}

// Folds the edge A-B back into Vertex_New and drops the faces the split added. The vertex data of
// A and B stays in place for the next Apply_Split; the level just stops referring to it.
int ZPX_PROGRESSIVE_GEOM::Undo_Split(int index)
{
    const ZPX_PROGRESSIVE_SPLIT& split = *m_Splits[size_t(index)];
    const int f0 = split.Face_0;
    const bool two = split.Face_1 != ZPX_NO_FACE;
    const int f1 = two ? f0 + 1 : -1;
    // The split must be the last one applied, with its faces at the end of the list: a Face_0 of
    // 12 with two faces needs a count of 14, which then falls to 12.
    if (f0 + (two ? 2 : 1) != m_Level.Face_Count)
        return ZPX_ERROR_BAD_DATA;
    auto neighbour = [&](int face, int side) -> int
    {
        uint16_t n = m_Adjacency[size_t(face) * 3 + size_t(side)];
        return n == ZPX_NO_FACE || n >= f0 ? -1 : int(n);
    };
    auto restitch = [&](int face, int removed, int other)
    {
        if (face < 0)
            return;
        for (int s = 0; s < 3; ++s)
            if (m_Adjacency[size_t(face) * 3 + size_t(s)] == removed)
                m_Adjacency[size_t(face) * 3 + size_t(s)] = uint16_t(other < 0 ? ZPX_NO_FACE : other);
    };
    // Once A and B are one vertex, the sides x-A and x-B coincide, so n0 and n1 become direct
    // neighbours. If one of them is missing, the other gets an open side.
    int n0 = neighbour(f0, 2), n1 = neighbour(f0, 1);
    restitch(n0, f0, n1);
    restitch(n1, f0, n0);
    if (two)
    {
        int n2 = neighbour(f1, 1), n3 = neighbour(f1, 0);
        restitch(n2, f1, n3);
        restitch(n3, f1, n2);
    }
    // Lowered before the fan walk below, so Corner_Of no longer finds the removed faces.
    m_Level.Face_Count = f0;
    m_Level.Applied_Splits = index;
    // Scans all remaining faces and not just the fan, so the cost of one undo grows with the size
    // of the level.
    for (int face = 0; face < f0; ++face)
        for (int c = 0; c < 3; ++c)
        {
            uint16_t& vertex = m_Faces[size_t(face) * 6 + size_t(c) * 2];
            if (vertex == split.Vertex_A || vertex == split.Vertex_B)
                vertex = split.Vertex_New;
        }
    const uint32_t channels = (m_Vertex_Data.Components & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT;
    // New_Runs gives the texture entries for the folded vertex, as the same pairs of length and
    // entry that Old_Runs uses. The walk has to come after the renaming, because it looks for
    // Vertex_New, and it stays within the faces below f0.
    if (channels > 0 && split.New_Runs.Count > 0)
    {
        auto next = [&](int face, int side) { return neighbour(face, side); };
        auto corner = [&](int face, int vertex) { return Corner_Of(face, vertex); };
        std::vector<int> fan;
        auto take = [&](int face, bool)
        {
            if (std::find(fan.begin(), fan.end(), face) != fan.end())
                return false;
            fan.push_back(face);
            return true;
        };
        int start = split.Fan_Start == ZPX_NO_FACE ? -1 : int(split.Fan_Start);
        int start_2 = split.Fan_Start_2 == ZPX_NO_FACE ? -1 : int(split.Fan_Start_2);
        Zpx_Walk_Split_Fan(split, split.Vertex_New, start, start_2, f0, corner, next, take);
        size_t k = 0;
        for (int32_t r = 0; r + 1 < split.New_Runs.Count; r += 2)
            for (uint16_t n = 0; n < split.New_Runs.Items[r] && k < fan.size(); ++n, ++k)
                m_Faces[size_t(fan[k]) * 6 + size_t(Corner_Of(fan[k], split.Vertex_New)) * 2 + 1] =
                    split.New_Runs.Items[r + 1];
    }
    return ZPX_OK;
}

int ZPX_PROGRESSIVE_GEOM::Set_Applied_Splits(int count)
{
    if (count < 0 || size_t(count) > m_Splits.size())
        return ZPX_ERROR_FAILED;
    // An unchanged count returns before Complete, so a mesh that stays at its present level is not
    // enlarged.
    if (count == m_Level.Applied_Splits)
        return ZPX_OK;
    int result = Complete();
    if (result != ZPX_OK)
        return result;
    // A split builds on the ones before it, so they come off from the last: going from 5 to 2
    // undoes numbers 4, 3 and 2. A failure stops at the split reached, and Applied_Splits still
    // tells the level actually shown.
    while (m_Level.Applied_Splits > count)
    {
        result = Undo_Split(m_Level.Applied_Splits - 1);
        if (result != ZPX_OK)
            break;
    }
    while (result == ZPX_OK && m_Level.Applied_Splits < count)
        result = Apply_Split(m_Level.Applied_Splits);
    if (result != ZPX_OK)
        zpx_core::Core_Log("ZPX_PROGRESSIVE_GEOM: the level stops at %d of %zu splits", m_Level.Applied_Splits,
                           m_Splits.size());
    return result;
}

int ZPX_PROGRESSIVE_GEOM::Set_Error_Level(ZPX_PROGRESSIVE_LEVEL_STATE* level, float error)
{
    // The splits describe this object's faces, so no other level state is accepted.
    if (level != &m_Level)
        return ZPX_ERROR_FAILED;
    size_t count = m_Splits.size();
    // Counts leading splits while their Error is above the limit and stops at the first that is
    // not. Errors of 9, 4 and 1 with a limit of 2 give two splits, and with a limit of 4 just one.
    // A limit of zero or below asks for full detail.
    if (error > 0.0f)
    {
        count = 0;
        while (count < m_Splits.size() && m_Splits[count]->Error > error)
            ++count;
    }
    return Set_Applied_Splits(static_cast<int>(count));
}

int ZPX_PROGRESSIVE_GEOM::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_GEOMETRY::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer level;
    level.I32(m_Texture_Entries);
    level.U32(m_Blend_A);
    level.U32(m_Blend_B);
    level.I32(m_Complete ? m_Base_Vertices : -1);
    level.I32(m_Level.Applied_Splits);
    level.I32(m_Level.Face_Count);
    // After Complete the vectors also hold room for splits not yet applied, so these loops are
    // bounded by Face_Count and not by the vector sizes.
    for (int i = 0; i < m_Level.Face_Count * 6; ++i)
        level.U16(m_Faces[size_t(i)]);
    for (int i = 0; i < m_Level.Face_Count * 3; ++i)
        level.U16(m_Adjacency[size_t(i)]);
    result = level.Write(builder, kLevelChunk);
    if (result == ZPX_OK && !m_Splits.empty())
    {
        zpx_core::Chunk_Writer splits;
        splits.U32(static_cast<uint32_t>(m_Splits.size()));
        for (const ZPX_PROGRESSIVE_SPLIT* split : m_Splits)
        {
            splits.U16(split->Vertex_A);
            splits.U16(split->Vertex_B);
            splits.U16(split->Vertex_New);
            splits.U16(split->Face_0);
            splits.U16(split->Face_1);
            // Signed values go out as their 16-bit pattern and are cast back to int16_t on
            // loading, so negative ones survive.
            splits.U16(static_cast<uint16_t>(split->Fan_B_0));
            splits.U16(static_cast<uint16_t>(split->Fan_B_1));
            splits.U16(split->Fan_Start);
            splits.U8(split->Fan_A_Flag);
            splits.U8(0);
            splits.U16(split->Fan_Start_2);
            splits.F32(split->Error);
            splits.Floats(&split->Position_A.x, 4);
            splits.Floats(&split->Position_B.x, 4);
            splits.Floats(split->Color_A, 4);
            splits.Floats(split->Color_B, 4);
            splits.Floats(split->Second_A, 4);
            splits.Floats(split->Second_B, 4);
            for (uint16_t uv : split->Uv_Face_0)
                splits.U16(uv);
            for (uint16_t uv : split->Uv_Face_1)
                splits.U16(uv);
            Write_U16_Array(splits, split->Old_Runs);
            Write_U16_Array(splits, split->New_Runs);
            Write_U16_Array(splits, split->Replaced);
            splits.U32(static_cast<uint32_t>(split->Replaced_Uvs.Count));
            for (int32_t k = 0; k < split->Replaced_Uvs.Count; ++k)
                splits.Floats(&split->Replaced_Uvs.Items[k].u, 2);
        }
        result = splits.Write(builder, kSplitChunk);
    }
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kMaterialSlot, reinterpret_cast<ZPX_REFERENCE*>(m_Material));
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kTextureSlot, reinterpret_cast<ZPX_REFERENCE*>(m_Texture));
    return result;
}

int ZPX_PROGRESSIVE_GEOM::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kMaterialSlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::MATL, m_Material);
    if (id == kTextureSlot)
        return zpx_core::Read_Held_Slot(storage, id, zpx_id::TEXU, m_Texture);
    if (id != kLevelChunk && id != kSplitChunk)
        return ZPX_GEOMETRY::Load_Chunk(id, storage);
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader in(bytes.data(), bytes.size());
    // Level and split chunks may come in either order: each is checked by itself here, and whether
    // they fit together is left to Complete.
    if (id == kLevelChunk)
    {
        int32_t entries = 0, base = 0, applied = 0, faces = 0;
        uint32_t blend_a = 0, blend_b = 0;
        bool ok =
            in.I32(entries) && in.U32(blend_a) && in.U32(blend_b) && in.I32(base) && in.I32(applied) && in.I32(faces);
        if (!ok || entries < 0 || entries > 0x10000 || base < -1 || base > 0x10000 || applied < 0 || faces < 0 ||
            uint32_t(faces) > kMaxFaces || (base < 0 && applied != 0))
        {
            zpx_core::Core_Log("ZPX_PROGRESSIVE_GEOM: chunk 'levl' holds a bad header");
            return ZPX_ERROR_BAD_DATA;
        }
        // Six 4-byte fields make 24 bytes, and a face takes nine u16, six for its corners and
        // three for its neighbours: 10 faces need 24 + 180 = 204 bytes. The exact match lets the
        // reads below go untested.
        result = zpx_core::Check_Size("ZPX_PROGRESSIVE_GEOM", id, 24 + uint64_t(faces) * 18, bytes.size());
        if (result != ZPX_OK)
            return result;
        m_Faces.assign(size_t(faces) * 6, 0);
        m_Adjacency.assign(size_t(faces) * 3, ZPX_NO_FACE);
        for (uint16_t& value : m_Faces)
            in.U16(value);
        for (uint16_t& value : m_Adjacency)
            in.U16(value);
        m_Texture_Entries = entries;
        m_Blend_A = blend_a;
        m_Blend_B = blend_b;
        m_Base_Vertices = base;
        m_Level.Face_Count = faces;
        m_Level.Applied_Splits = applied;
        // A level saved with splits applied is taken as a coarse mesh with their data already in place;
        // the splits are checked against it once they are read.
        m_Complete = false;
        Refresh_Level();
        return ZPX_OK;
    }
    uint32_t count = 0;
    // This is a rough screen that refuses an absurd count before any split is allocated; the reads
    // below find the exact point where a record runs short.
    if (!in.U32(count) || count > kMaxSplits || count * uint64_t(ZPX_STORED_PROGRESSIVE_SPLIT / 2) > bytes.size())
    {
        zpx_core::Core_Log("ZPX_PROGRESSIVE_GEOM: chunk 'splt' of %zu bytes cannot hold its splits", bytes.size());
        return ZPX_ERROR_BAD_DATA;
    }
    Free_Splits();
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* split = new (std::nothrow) ZPX_PROGRESSIVE_SPLIT(Zpx_New_Split());
        if (split == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        // Listed before it is read, so Free_Splits also frees the arrays of a split that turns out
        // truncated.
        m_Splits.push_back(split);
        uint16_t b0 = 0, b1 = 0;
        uint8_t unused = 0;
        bool ok = in.U16(split->Vertex_A) && in.U16(split->Vertex_B) && in.U16(split->Vertex_New) &&
                  in.U16(split->Face_0) && in.U16(split->Face_1) && in.U16(b0) && in.U16(b1) &&
                  in.U16(split->Fan_Start) && in.U8(split->Fan_A_Flag) && in.U8(unused) && in.U16(split->Fan_Start_2) &&
                  in.F32(split->Error) && in.Floats(&split->Position_A.x, 4) && in.Floats(&split->Position_B.x, 4) &&
                  in.Floats(split->Color_A, 4) && in.Floats(split->Color_B, 4) && in.Floats(split->Second_A, 4) &&
                  in.Floats(split->Second_B, 4);
        for (uint16_t& uv : split->Uv_Face_0)
            ok = ok && in.U16(uv);
        for (uint16_t& uv : split->Uv_Face_1)
            ok = ok && in.U16(uv);
        ok = ok && Read_U16_Array(in, split->Old_Runs) && Read_U16_Array(in, split->New_Runs) &&
             Read_U16_Array(in, split->Replaced);
        uint32_t values = 0;
        ok = ok && in.U32(values) && values <= kMaxArray && values * 8ull <= in.Remaining();
        for (uint32_t k = 0; ok && k < values; ++k)
        {
            ZPX_UV uv{};
            ok = in.F32(uv.u) && in.F32(uv.v) && Zpx_Record_Append(split->Replaced_Uvs, uv);
        }
        split->Fan_B_0 = static_cast<int16_t>(b0);
        split->Fan_B_1 = static_cast<int16_t>(b1);
        if (!ok)
        {
            zpx_core::Core_Log("ZPX_PROGRESSIVE_GEOM: split %u of %u is truncated", i, count);
            Free_Splits();
            return ZPX_ERROR_BAD_DATA;
        }
    }
    // Bytes left after the last split mean that the count and the data disagree; Check_Size gets
    // the size used and the size present.
    if (in.Remaining() != 0)
        return zpx_core::Check_Size("ZPX_PROGRESSIVE_GEOM", id, bytes.size() - in.Remaining(), bytes.size());
    m_Complete = false;
    return ZPX_OK;
}

int ZPX_PROGRESSIVE_GEOM::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_GEOMETRY::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::PRGM) || source == this)
        return result;
    auto* other = static_cast<ZPX_PROGRESSIVE_GEOM*>(source);
    Free_Splits();
    try
    {
        m_Faces = other->m_Faces;
        m_Adjacency = other->m_Adjacency;
        for (const ZPX_PROGRESSIVE_SPLIT* from : other->m_Splits)
        {
            // The plain copy duplicates the array pointers too. They are cleared before the split
            // is listed, so a failure part-way cannot make two splits free the same arrays;
            // Copy_Array then fills them with copies.
            auto* split = new ZPX_PROGRESSIVE_SPLIT(*from);
            split->Old_Runs = split->New_Runs = split->Replaced = {0, nullptr, 0};
            split->Replaced_Uvs = {0, nullptr, 0};
            m_Splits.push_back(split);
            bool ok = Copy_Array(split->Old_Runs, from->Old_Runs) && Copy_Array(split->New_Runs, from->New_Runs) &&
                      Copy_Array(split->Replaced, from->Replaced) &&
                      Copy_Array(split->Replaced_Uvs, from->Replaced_Uvs);
            if (!ok)
                throw std::bad_alloc();
        }
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    // This takes over the source's face pointers as well, and Refresh_Level below points the level
    // at this object's own vectors.
    m_Level = other->m_Level;
    m_Texture_Entries = other->m_Texture_Entries;
    m_Base_Vertices = other->m_Base_Vertices;
    m_Complete = other->m_Complete;
    m_Blend_A = other->m_Blend_A;
    m_Blend_B = other->m_Blend_B;
    Refresh_Level();
    result = Set_Material(other->m_Material);
    return result == ZPX_OK ? Set_Texture(other->m_Texture) : result;
}

// ---- progressive skin ----

ZPX_PROGRESSIVE_SKIN_GEOM::~ZPX_PROGRESSIVE_SKIN_GEOM()
{
    Zpx_Record_Free(m_Weights);
}

ZPX_CLASS(ZPX_PROGRESSIVE_SKIN_GEOM, zpx_id::PSKM, zpx_id::PRGM, ZPX_NO_FIELDS);

// Appends to the list, so bones added earlier keep their index, but the vector may move and
// pointers from Get_Bone may go stale. The limit covers the total, and null is accepted with a
// count of 0.
int ZPX_PROGRESSIVE_SKIN_GEOM::Add_Bones(const ZPX_BONE_RECORD* records, int count)
{
    if (count < 0 || (records == nullptr && count > 0) || m_Bones.size() + size_t(count) > kMaxArray)
        return ZPX_ERROR_FAILED;
    try
    {
        m_Bones.insert(m_Bones.end(), records, records + count);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

ZPX_BONE_RECORD* ZPX_PROGRESSIVE_SKIN_GEOM::Get_Bone(int index)
{
    return index < 0 || size_t(index) >= m_Bones.size() ? nullptr : &m_Bones[size_t(index)];
}

int ZPX_PROGRESSIVE_SKIN_GEOM::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_PROGRESSIVE_GEOM::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer bones;
    zpx_core::Write_Bone_Records(bones, m_Bones);
    result = bones.Write(builder, kBoneChunk);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer weights;
    weights.U32(static_cast<uint32_t>(m_Weights.Count));
    for (int32_t i = 0; i < m_Weights.Count; ++i)
    {
        weights.U32(m_Weights.Items[i].Vertex);
        weights.F32(m_Weights.Items[i].Weight);
    }
    return weights.Write(builder, kWeightChunk);
}

int ZPX_PROGRESSIVE_SKIN_GEOM::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kBoneChunk && id != kWeightChunk)
        return ZPX_PROGRESSIVE_GEOM::Load_Chunk(id, storage);
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader in(bytes.data(), bytes.size());
    uint32_t count = 0;
    // Stored bytes per item: 28 for a bone record, 8 for a weight, which is a 4-byte vertex number
    // and a 4-byte float. Three weights need 4 + 3 * 8 = 28 bytes.
    const uint32_t item = id == kBoneChunk ? 28 : 8;
    if (!in.U32(count) || count > kMaxArray)
        return ZPX_ERROR_BAD_DATA;
    result = zpx_core::Check_Size("ZPX_PROGRESSIVE_SKIN_GEOM", id, 4 + uint64_t(count) * item, bytes.size());
    if (result != ZPX_OK)
        return result;
    if (id == kBoneChunk)
    {
        // The count has been taken from the chunk already and is not passed on, so the size of the
        // vector carries it.
        m_Bones.assign(count, ZPX_BONE_RECORD{});
        zpx_core::Read_Bone_Records(in, m_Bones);
        return ZPX_OK;
    }
    Zpx_Record_Free(m_Weights);
    for (uint32_t i = 0; i < count; ++i)
    {
        ZPX_SKIN_WEIGHT weight{};
        // The exact size check above covers these reads, so their results are not tested.
        in.U32(weight.Vertex);
        in.F32(weight.Weight);
        if (!Zpx_Record_Append(m_Weights, weight))
            return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

int ZPX_PROGRESSIVE_SKIN_GEOM::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_PROGRESSIVE_GEOM::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::PSKM) || source == this)
        return result;
    auto* other = static_cast<ZPX_PROGRESSIVE_SKIN_GEOM*>(source);
    // Copy_Array drops old contents without freeing them, so the weights have to be freed first.
    Zpx_Record_Free(m_Weights);
    try
    {
        m_Bones = other->m_Bones;
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return Copy_Array(m_Weights, other->m_Weights) ? ZPX_OK : ZPX_ERROR_NO_MEMORY;
}

// ---- progressive mesh node ----

namespace
{
const float kFloat_0 = 0.0f;
const int32_t kInt_0 = 0;

struct Progressive_Mesh_Fields : ZPX_PROGRESSIVE_MESH
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Progressive_Mesh_Fields, m_Fov), zpx_field::Piece_Fov, "fov", &kFloat_0};
        f[1] = {ZPX_FIELD_OFFSET(Progressive_Mesh_Fields, m_Visual_Error), zpx_field::Visual_Error_Square,
                "visual_error", &kFloat_0};
        f[2] = {ZPX_FIELD_OFFSET(Progressive_Mesh_Fields, m_Uve), zpx_field::Piece_Uve, "uve", &kFloat_0};
        f[3] = {ZPX_FIELD_OFFSET(Progressive_Mesh_Fields, m_Collected), zpx_field::Piece_Collected, "collected",
                &kInt_0};
    }
};
ZPX_FIELD_INFO g_Progressive_Mesh_Fields[4];
struct Progressive_Mesh_Fields_Init
{
    // Runs during static initialisation. Objects in one source file are initialised from top to
    // bottom, so the table is filled before those declared after it.
    Progressive_Mesh_Fields_Init() { Progressive_Mesh_Fields::Fill(g_Progressive_Mesh_Fields); }
} g_Progressive_Mesh_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_PROGRESSIVE_MESH::Class_Info);
} // namespace

ZPX_PROGRESSIVE_MESH::ZPX_PROGRESSIVE_MESH()
{
    Reset_Fields();
}

ZPX_CLASS(ZPX_PROGRESSIVE_MESH, zpx_id::MESP, zpx_id::MESH, g_Progressive_Mesh_Fields);

// Moves the geometry to the level that m_Uve asks for; at the field's default of 0 all splits are
// applied. A node without progressive geometry has nothing to do and reports success. A 'PSKM'
// geometry is also of kind 'PRGM', so it needs a test of its own.
int ZPX_PROGRESSIVE_MESH::Show_Detail()
{
    // Skins ('PSKM') are left at their level: a progressive skin mesh node ('PMSK') chooses theirs, and a plain
    // progressive node does not pose their bones.
    if (m_Geometry == nullptr || !m_Geometry->Is_Kind_Of(zpx_id::PRGM) || m_Geometry->Is_Kind_Of(zpx_id::PSKM))
        return ZPX_OK;
    auto* geometry = static_cast<ZPX_PROGRESSIVE_GEOM*>(m_Geometry);
    return geometry->Set_Error_Level(geometry->Get_Level(), m_Uve);
}
