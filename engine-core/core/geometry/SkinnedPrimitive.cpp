// Skinned primitives ('SKIM'): primitives whose vertices follow bones, with their segments and bone records.
#include "geometry/BoneRecordChunk.h"
#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/skin.h"

#include <cstring>
#include <new>

namespace
{
constexpr ZPX_ID kSegmentChunk = ZPX_ID_OF("segm");
constexpr ZPX_ID kSkinnedBoneChunk = ZPX_ID_OF("bone");
// Stored records are 28 bytes: a file of at most kMaxChunkSize bytes cannot hold more.
constexpr uint32_t kMaxRecords = zpx_core::kMaxChunkSize / 28;
// Get_Bone_Range copies a segment's bytes into a bone record, which needs both types to be the
// same size.
static_assert(sizeof(ZPX_SKIN_SEGMENT) == sizeof(ZPX_BONE_RECORD));

ZPX_REGISTER_CORE_CLASS(ZPX_SKINNED_PRIMITIVE::Class_Info);
} // namespace

ZPX_CLASS(ZPX_SKINNED_PRIMITIVE, zpx_id::SKIM, zpx_id::PRIM, ZPX_NO_FIELDS);

// The pointer leads into the vector itself, so it goes stale once Set_Segments, Load_Chunk or Copy
// replaces the segments.
ZPX_SKIN_SEGMENT* ZPX_SKINNED_PRIMITIVE::Get_Segment(int index)
{
    return index < 0 || size_t(index) >= m_Segments.size() ? nullptr : &m_Segments[size_t(index)];
}

// Replaces the whole list. The ranges are not compared with the vertices here; that waits for
// Check_Ranges, so segments may be set before the vertex data. A refused call leaves the old list
// as it was.
int ZPX_SKINNED_PRIMITIVE::Set_Segments(const ZPX_SKIN_SEGMENT* segments, int count)
{
    if (count < 0 || uint32_t(count) > kMaxRecords || (segments == nullptr && count > 0))
    {
        zpx_core::Core_Log("ZPX_SKINNED_PRIMITIVE: %d segments refused", count);
        return ZPX_ERROR_BAD_DATA;
    }
    try
    {
        m_Segments.assign(segments, segments + count);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

ZPX_BONE_RECORD* ZPX_SKINNED_PRIMITIVE::Get_Bone(int index)
{
    return index < 0 || size_t(index) >= m_Bones.size() ? nullptr : &m_Bones[size_t(index)];
}

// Appends to the records already there, unlike Set_Segments. The limit applies to the old and new
// records together, and growth can move the storage, so pointers from an earlier Get_Bone may go
// stale.
int ZPX_SKINNED_PRIMITIVE::Add_Bones(const ZPX_BONE_RECORD* records, int count)
{
    if (count < 0 || (records == nullptr && count > 0) || m_Bones.size() + size_t(count) > kMaxRecords)
    {
        zpx_core::Core_Log("ZPX_SKINNED_PRIMITIVE: %d bone records refused", count);
        return ZPX_ERROR_BAD_DATA;
    }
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

// Bone records hide the segments completely as soon as there is one. With 3 segments and 2 bone
// records the count is 2, and Get_Bone_Range makes the same choice, so the two must change
// together.
int ZPX_SKINNED_PRIMITIVE::Bone_Range_Count() const
{
    return static_cast<int>(m_Bones.empty() ? m_Segments.size() : m_Bones.size());
}

bool ZPX_SKINNED_PRIMITIVE::Get_Bone_Range(int index, ZPX_BONE_RECORD* record) const
{
    if (record == nullptr || index < 0 || index >= Bone_Range_Count())
        return false;
    if (!m_Bones.empty())
        *record = m_Bones[size_t(index)];
    else
        std::memcpy(record, &m_Segments[size_t(index)], sizeof *record); // the same stored layout
    return true;
}

// Checks both lists, even though Get_Bone_Range draws on one of them: a bad segment fails the call
// also when bone records hide it. Without positions the vertex count is taken as 0.
int ZPX_SKINNED_PRIMITIVE::Check_Ranges() const
{
    const int32_t vertices = m_Vertex_Data.Positions != nullptr ? m_Vertex_Data.Position_Count : 0;
    for (size_t i = 0; i < m_Segments.size(); ++i)
        if (!zpx_core::Vertex_Range_Fits(m_Segments[i].First_Vertex, m_Segments[i].Vertex_Count, vertices))
        {
            zpx_core::Core_Log("ZPX_SKINNED_PRIMITIVE: segment %zu (first %d, count %d) outside %d vertices", i,
                               m_Segments[i].First_Vertex, m_Segments[i].Vertex_Count, vertices);
            return ZPX_ERROR_BAD_DATA;
        }
    for (size_t i = 0; i < m_Bones.size(); ++i)
        if (!zpx_core::Vertex_Range_Fits(m_Bones[i].First, m_Bones[i].Count, vertices))
        {
            zpx_core::Core_Log("ZPX_SKINNED_PRIMITIVE: bone %zu (first %d, count %d) outside %d vertices", i,
                               m_Bones[i].First, m_Bones[i].Count, vertices);
            return ZPX_ERROR_BAD_DATA;
        }
    return ZPX_OK;
}

// Records where the bones stand now, in world space, as the bind pose. It asks for at least one
// bone node per segment, but does not compare the number of bone records. Everything is validated
// before m_Bind is touched, so a refused call keeps the earlier bind matrices.
int ZPX_SKINNED_PRIMITIVE::Bind(ZPX_SKIN_MESH* node, ZPX_NODE* const* bones, int bone_count)
{
    if (node == nullptr)
        return ZPX_ERROR_FAILED;
    if (bone_count < 0 || (bones == nullptr && bone_count > 0) || size_t(bone_count) < m_Segments.size())
    {
        zpx_core::Core_Log("ZPX_SKINNED_PRIMITIVE: %zu segments cannot bind to %d bone nodes", m_Segments.size(),
                           bone_count);
        return ZPX_ERROR_BAD_DATA;
    }
    int result = Check_Ranges();
    if (result != ZPX_OK)
        return result;
    try
    {
        // Also clears matrices from an earlier Bind; the entry of a null bone node keeps this
        // initial value.
        m_Bind.assign(size_t(bone_count), ZPX_MATRIX{});
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    for (int i = 0; i < bone_count; ++i)
        if (bones[i] != nullptr)
            m_Bind[size_t(i)] = *bones[i]->Get_World_Matrix();
    return ZPX_OK;
}

int ZPX_SKINNED_PRIMITIVE::Bind(ZPX_SKIN_MESH* node, ZPX_NODE* const* bones)
{
    // A null node gives a count of 0 here and is then turned down by the other overload with
    // ZPX_ERROR_FAILED.
    return Bind(node, bones, node != nullptr ? node->Bone_Count() : 0);
}

const ZPX_MATRIX* ZPX_SKINNED_PRIMITIVE::Get_Bind_Matrix(int index) const
{
    // Before the first Bind the list is empty, so each index gives null.
    return index < 0 || size_t(index) >= m_Bind.size() ? nullptr : &m_Bind[size_t(index)];
}

// The base class writes its chunks first, then come the segments and the bone records. The bind
// matrices in m_Bind are not written here.
int ZPX_SKINNED_PRIMITIVE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_PRIMITIVE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer segments;
    zpx_core::Write_Skin_Segments(segments, m_Segments);
    result = segments.Write(builder, kSegmentChunk);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer bones;
    zpx_core::Write_Bone_Records(bones, m_Bones);
    return bones.Write(builder, kSkinnedBoneChunk);
}

// Takes the two chunks in either order, as each fills only its own list. Any other id goes to the
// base class.
int ZPX_SKINNED_PRIMITIVE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kSegmentChunk && id != kSkinnedBoneChunk)
        return ZPX_PRIMITIVE::Load_Chunk(id, storage);
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader in(bytes.data(), bytes.size());
    uint32_t count = 0;
    // Bounding the count first keeps a damaged one from asking for a huge vector further down.
    if (!in.U32(count) || count > kMaxRecords)
    {
        zpx_core::Core_Log("ZPX_SKINNED_PRIMITIVE: chunk '%.4s' of %zu bytes has no usable count",
                           reinterpret_cast<const char*>(&id), bytes.size());
        return ZPX_ERROR_BAD_DATA;
    }
    // A count word and 28 bytes per record: 3 records make 4 + 84 = 88 bytes. The sum is done in
    // 64 bits so it cannot wrap.
    result = zpx_core::Check_Size("ZPX_SKINNED_PRIMITIVE", id, 4 + uint64_t(count) * 28, bytes.size());
    if (result != ZPX_OK)
        return result;
    try
    {
        if (id == kSegmentChunk)
        {
            // The list is built aside and swapped in when complete, so running out of memory
            // leaves the old segments in place.
            std::vector<ZPX_SKIN_SEGMENT> segments(count);
            for (ZPX_SKIN_SEGMENT& segment : segments)
                zpx_core::Read_Skin_Segment(in, segment);
            m_Segments.swap(segments);
        }
        else
        {
            std::vector<ZPX_BONE_RECORD> bones(count);
            zpx_core::Read_Bone_Records(in, bones);
            m_Bones.swap(bones);
        }
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}

int ZPX_SKINNED_PRIMITIVE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_PRIMITIVE::Copy(source, clonage);
    // A source of another kind has only the base part to give, and copying an object onto itself
    // needs no more either.
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::SKIM) || source == this)
        return result;
    auto* other = static_cast<ZPX_SKINNED_PRIMITIVE*>(source);
    try
    {
        m_Segments = other->m_Segments;
        m_Bones = other->m_Bones;
        // The bind matrices go along, so the copy has the same bind pose without a Bind of its
        // own.
        m_Bind = other->m_Bind;
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    return ZPX_OK;
}
