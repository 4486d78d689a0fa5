// The 'bone' chunk's records, shared by skinned primitives and progressive skins: after the u32 count,
// 28 bytes a record (five data words, the first vertex and the vertex count). The skin segment records of
// skinned primitives and skin collisions, 28 bytes each as well (sphere centre x y z w, radius, first vertex,
// vertex count). Also the range check of the vertex runs that bone records and skin segments name.
#pragma once

#include "storage/ChunkIo.h"
#include "zpx/geometry.h"
#include "zpx/progressive.h"

#include <vector>

namespace zpx_core
{
/// True when the run of count vertices from first lies within vertices (neither negative, no overflow).
inline bool Vertex_Range_Fits(int32_t first, int32_t count, int32_t vertices)
{
    return first >= 0 && count >= 0 && int64_t(first) + int64_t(count) <= int64_t(vertices);
}

inline void Write_Bone_Records(Chunk_Writer& out, const std::vector<ZPX_BONE_RECORD>& bones)
{
    out.U32(static_cast<uint32_t>(bones.size()));
    for (const ZPX_BONE_RECORD& bone : bones)
    {
        for (uint32_t word : bone.Data)
            out.U32(word);
        out.I32(bone.First);
        out.I32(bone.Count);
    }
}

/// Fills bones (already sized to the count the chunk gave, which its size was checked against).
inline void Read_Bone_Records(Byte_Reader& in, std::vector<ZPX_BONE_RECORD>& bones)
{
    for (ZPX_BONE_RECORD& bone : bones)
    {
        for (uint32_t& word : bone.Data)
            in.U32(word);
        in.I32(bone.First);
        in.I32(bone.Count);
    }
}

/// The u32 count, then each segment's record.
inline void Write_Skin_Segments(Chunk_Writer& out, const std::vector<ZPX_SKIN_SEGMENT>& segments)
{
    out.U32(static_cast<uint32_t>(segments.size()));
    for (const ZPX_SKIN_SEGMENT& segment : segments)
    {
        out.F32(segment.Sphere.centre.x);
        out.F32(segment.Sphere.centre.y);
        out.F32(segment.Sphere.centre.z);
        out.F32(segment.Sphere.centre.w);
        out.F32(segment.Sphere.radius);
        out.I32(segment.First_Vertex);
        out.I32(segment.Vertex_Count);
    }
}

/// Reads one segment's record (the chunk's size was checked against its count).
inline void Read_Skin_Segment(Byte_Reader& in, ZPX_SKIN_SEGMENT& segment)
{
    in.F32(segment.Sphere.centre.x);
    in.F32(segment.Sphere.centre.y);
    in.F32(segment.Sphere.centre.z);
    in.F32(segment.Sphere.centre.w);
    in.F32(segment.Sphere.radius);
    in.I32(segment.First_Vertex);
    in.I32(segment.Vertex_Count);
}
} // namespace zpx_core
