// Skin collision meshes ('CLSK'): the faces are their own, the positions are the skin geometry's moved into
// the current pose of the bones, in the coordinates of the skinned mesh (its object matrix).
//
// Stored after the mesh's vertices and faces: the geometry slot 'geo ', the segments 'sksg' (u32 count, then
// 28 bytes each: sphere centre x y z w, radius, first vertex, vertex count), the object matrix 'skmx' (16
// floats) and the bone nodes 'skbn' (u32 count, then one reference each; 0 for an entry the object forgot).
// The positions stored are those of the pose at saving time: loading does not pose again, so the bones are
// read back whole (they may come later in the file) before anything moves.
#include "geometry/BoneRecordChunk.h"
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/ChunkIo.h"
#include "zpx/collision.h"
#include "zpx/skin.h"

#include <new>
#include <vector>

namespace
{
constexpr ZPX_ID kSkinCollisionGeometrySlot = ZPX_ID_OF("geo ");
constexpr ZPX_ID kSegmentChunk = ZPX_ID_OF("sksg");
constexpr ZPX_ID kMatrixChunk = ZPX_ID_OF("skmx");
constexpr ZPX_ID kBoneChunk = ZPX_ID_OF("skbn");
// Bounds that no real file reaches: counts above them are bad data rather than allocations.
constexpr uint32_t kMaxBones = 1u << 16;
// A segment count read from a chunk is held against this bound before it sizes a vector, so a
// damaged count ends as bad data instead of a huge allocation. Set_Segments applies the same
// bound.
constexpr uint32_t kMaxSegments = zpx_core::kMaxChunkSize / ZPX_STORED_SKIN_SEGMENT;

ZPX_REGISTER_CORE_CLASS(ZPX_SKIN_COLLISION::Class_Info);
} // namespace

// Kept apart from the mesh and made by the first call that has something to store, so a mesh
// without it reports no bones, no segments and an identity matrix. The rule for references runs
// through each method that touches the bones: an entry equal to the owner carries no reference,
// since the owner holds this object and a counted entry would close a cycle.
struct ZPX_SKIN_COLLISION::Skin_Data
{
    std::vector<ZPX_NODE*> bones; // held, except null entries and entries that are the owner
    // Segment r moves with bones[r], so the two lists pair by index. An empty list makes Pose take
    // its vertex ranges from the skin's bone records instead.
    std::vector<ZPX_SKIN_SEGMENT> segments;
    ZPX_MATRIX matrix = ZPX_MATRIX_IDENTITY;
    ZPX_NODE* owner = nullptr; // not held: it holds this object
};

namespace
{
// Creates the data on first use and returns null when memory runs out, so callers test the result
// before they touch any state.
ZPX_SKIN_COLLISION::Skin_Data* Data_Of(ZPX_SKIN_COLLISION::Skin_Data*& data)
{
    if (data == nullptr)
        data = new (std::nothrow) ZPX_SKIN_COLLISION::Skin_Data();
    return data;
}

// Releases the held entries of a bone list.
void Release_Bones(std::vector<ZPX_NODE*>& bones, ZPX_NODE* owner)
{
    // The list is emptied before the first Release, so code reached from a Release that looks at
    // the same list finds no entry that is already given back.
    std::vector<ZPX_NODE*> old;
    old.swap(bones);
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        if (*it != nullptr && *it != owner)
            (*it)->Release();
}
} // namespace

// The bones go first because the owner stored beside them tells which entries carry no reference;
// after the delete that knowledge is gone.
ZPX_SKIN_COLLISION::~ZPX_SKIN_COLLISION()
{
    if (m_Skin_Data != nullptr)
        Release_Bones(m_Skin_Data->bones, m_Skin_Data->owner);
    delete m_Skin_Data;
    zpx_core::Replace_Held(m_Skin, static_cast<ZPX_SKINNED_PRIMITIVE*>(nullptr));
}

ZPX_CLASS(ZPX_SKIN_COLLISION, zpx_id::CLSK, zpx_id::CLMH, ZPX_NO_FIELDS);

int ZPX_SKIN_COLLISION::Set_Geometry(ZPX_GEOMETRY* geometry)
{
    // The kind test is what makes the static_cast below valid, as a plain geometry has no bone
    // records for Pose to read.
    if (geometry != nullptr && !geometry->Is_Kind_Of(zpx_id::SKIM))
        return ZPX_ERROR_FAILED;
    if (geometry != nullptr)
    {
        // A refused geometry returns before the held skin is exchanged, so the previous skin stays
        // in use.
        int result = Take_Followed_Vertices(geometry, "ZPX_SKIN_COLLISION");
        if (result != ZPX_OK)
            return result;
    }
    zpx_core::Replace_Held(m_Skin, static_cast<ZPX_SKINNED_PRIMITIVE*>(geometry));
    (void)Pose(nullptr); // a pose not yet complete (no bones yet) keeps the skin's own positions
    return ZPX_OK;
}

// Replaces the whole bone list. The arguments are tested in full before anything changes, so a
// refused call leaves the old list in place, while a count of 0 empties it. Null entries are
// refused here, yet readers of the list must still expect them, because Forget and loading can
// leave some.
int ZPX_SKIN_COLLISION::Set_Bones(ZPX_NODE* const* bones, int count)
{
    if (count < 0 || uint32_t(count) > kMaxBones || (bones == nullptr && count > 0))
    {
        zpx_core::Core_Log("ZPX_SKIN_COLLISION: %d bone nodes refused", count);
        return ZPX_ERROR_BAD_DATA;
    }
    for (int i = 0; i < count; ++i)
        if (bones[i] == nullptr)
        {
            zpx_core::Core_Log("ZPX_SKIN_COLLISION: bone node %d of %d is null", i, count);
            return ZPX_ERROR_BAD_DATA;
        }
    Skin_Data* data = Data_Of(m_Skin_Data);
    if (data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    std::vector<ZPX_NODE*> list;
    try
    {
        list.assign(bones, bones + count);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    // The new bones are held before the old ones go, so a bone in both lists survives.
    for (ZPX_NODE* bone : list)
        if (bone != data->owner)
            bone->Add_Ref();
    // After the swap the local list holds the old bones, and these are the ones released on the
    // next line.
    list.swap(data->bones);
    Release_Bones(list, data->owner);
    (void)Pose(nullptr);
    return ZPX_OK;
}

int ZPX_SKIN_COLLISION::Bone_Count() const
{
    return m_Skin_Data != nullptr ? static_cast<int>(m_Skin_Data->bones.size()) : 0;
}

ZPX_NODE* ZPX_SKIN_COLLISION::Get_Bone(int index) const
{
    if (m_Skin_Data == nullptr || index < 0 || size_t(index) >= m_Skin_Data->bones.size())
        return nullptr;
    // The caller gets the bare pointer without an added reference, and it can be null for a
    // forgotten entry even when the index is in range.
    return m_Skin_Data->bones[size_t(index)];
}

// Ranges are tested against the current vertex count, so the faces must be in place first. With
// 100 vertices, a segment of first 90 and count 10 fits, while first 90 and count 20 would end at
// 110 and refuses the whole call. Having fewer bones than segments is no error here: the pose
// fails quietly and the last positions stay until enough bones are set.
int ZPX_SKIN_COLLISION::Set_Segments(const ZPX_SKIN_SEGMENT* segments, int count)
{
    if (count < 0 || uint32_t(count) > kMaxSegments || (segments == nullptr && count > 0))
    {
        zpx_core::Core_Log("ZPX_SKIN_COLLISION: %d segments refused", count);
        return ZPX_ERROR_BAD_DATA;
    }
    for (int i = 0; i < count; ++i)
        if (!zpx_core::Vertex_Range_Fits(segments[i].First_Vertex, segments[i].Vertex_Count, Vertex_Count()))
        {
            zpx_core::Core_Log("ZPX_SKIN_COLLISION: segment %d (first %d, count %d) outside %d vertices", i,
                               segments[i].First_Vertex, segments[i].Vertex_Count, Vertex_Count());
            return ZPX_ERROR_BAD_DATA;
        }
    Skin_Data* data = Data_Of(m_Skin_Data);
    if (data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    try
    {
        data->segments.assign(segments, segments + count);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    (void)Pose(nullptr);
    return ZPX_OK;
}

int ZPX_SKIN_COLLISION::Segment_Count() const
{
    return m_Skin_Data != nullptr ? static_cast<int>(m_Skin_Data->segments.size()) : 0;
}

const ZPX_SKIN_SEGMENT* ZPX_SKIN_COLLISION::Get_Segment(int index) const
{
    if (m_Skin_Data == nullptr || index < 0 || size_t(index) >= m_Skin_Data->segments.size())
        return nullptr;
    // Points into the vector, so the pointer holds only until the segments are next replaced.
    return &m_Skin_Data->segments[size_t(index)];
}

int ZPX_SKIN_COLLISION::Set_Matrix(const ZPX_MATRIX* matrix)
{
    Skin_Data* data = Data_Of(m_Skin_Data);
    if (data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    // Null resets the stored matrix to identity here, whereas a null matrix given to Collide or
    // Is_Point_Inside leaves the stored one in use.
    data->matrix = matrix != nullptr ? *matrix : ZPX_MATRIX_IDENTITY;
    (void)Pose(nullptr);
    return ZPX_OK;
}

const ZPX_MATRIX* ZPX_SKIN_COLLISION::Get_Matrix() const
{
    static const ZPX_MATRIX kIdentity = ZPX_MATRIX_IDENTITY;
    // Without data the answer is a shared constant. Once data exists it is the live matrix, which
    // later queries overwrite, so a caller that needs a fixed value must copy it.
    return m_Skin_Data != nullptr ? &m_Skin_Data->matrix : &kIdentity;
}

// Records the node that holds this object and returns how many bone entries are that node. Those
// entries were counted until now and are uncounted from here on, but their references are not
// released here; the caller learns their number from the result. With bones A, B, A, adopting A
// returns 2. Adopting the present owner again returns 0.
int ZPX_SKIN_COLLISION::Adopt(ZPX_NODE* owner)
{
    Skin_Data* data = Data_Of(m_Skin_Data);
    if (data == nullptr || data->owner == owner)
        return 0;
    // Entries of the former owner carry no reference. They must be cleared while it is still
    // recorded as owner, or a later release would give back references that were not taken.
    if (data->owner != nullptr)
        Forget(data->owner);
    data->owner = owner;
    int let_go = 0;
    if (owner != nullptr)
        for (ZPX_NODE* bone : data->bones)
            if (bone == owner)
                ++let_go;
    return let_go;
}

// Entries are set to null rather than erased, because erasing one would shift the later bones onto
// the wrong segments. While such an entry falls within the ranges in use, Pose fails and the last
// positions stay.
void ZPX_SKIN_COLLISION::Forget(ZPX_NODE* node)
{
    if (m_Skin_Data == nullptr || node == nullptr)
        return;
    for (ZPX_NODE*& bone : m_Skin_Data->bones)
        if (bone == node)
        {
            if (node != m_Skin_Data->owner)
                node->Release();
            bone = nullptr;
        }
    // Cleared only after the loop, which compares with the owner to decide whether an entry has a
    // reference to release.
    if (m_Skin_Data->owner == node)
        m_Skin_Data->owner = nullptr;
}

// Exchanges bones for their copies once the clonage knows them, which completes a Copy made before
// some bones were copied. Bones without a copy stay as they are.
void ZPX_SKIN_COLLISION::Map_Bones(ZPX_CLONAGE* clonage)
{
    if (m_Skin_Data == nullptr || clonage == nullptr)
        return;
    for (ZPX_NODE*& bone : m_Skin_Data->bones)
    {
        if (bone == nullptr)
            continue;
        ZPX_REFERENCE* copy = clonage->Find_Copy(bone);
        if (copy == nullptr || copy == bone || !copy->Is_Kind_Of(zpx_id::NODE))
            continue;
        auto* mapped = static_cast<ZPX_NODE*>(copy);
        // The owner test is made separately for the new and the old node, as either one may be the
        // owner and so go uncounted. The new reference is taken before the old one is released.
        if (mapped != m_Skin_Data->owner)
            mapped->Add_Ref();
        if (bone != m_Skin_Data->owner)
            bone->Release();
        bone = mapped;
    }
}

ZPX_NODE* ZPX_SKIN_COLLISION::Get_Owner() const
{
    return m_Skin_Data != nullptr ? m_Skin_Data->owner : nullptr;
}

// Builds the positions in a separate array and hands them over only when every range has
// succeeded, so a failure halfway leaves the mesh as it was. A null matrix means the stored one.
int ZPX_SKIN_COLLISION::Pose(const ZPX_MATRIX* matrix)
{
    if (m_Skin == nullptr || m_Skin_Data == nullptr)
        return ZPX_ERROR_BAD_DATA;
    const ZPX_VERTEX_DATA* source = m_Skin->Get_Vertex_Data();
    const int vertices = Vertex_Count();
    if (source->Positions == nullptr || source->Position_Count != vertices)
        return ZPX_ERROR_BAD_DATA;
    // The ranges: the segments, or the skin's bone records when there are none.
    const bool segments = !m_Skin_Data->segments.empty();
    const int ranges = segments ? Segment_Count() : m_Skin->Bone_Count();
    // Each range needs the bone of the same index. Surplus bones are allowed and unused: 3 ranges
    // with 5 bones read entries 0 to 2.
    if (ranges > Bone_Count())
        return ZPX_ERROR_BAD_DATA;
    std::vector<ZPX_VECTOR> posed;
    try
    {
        // Starting from a full copy lets vertices outside all ranges keep the skin's own
        // positions.
        posed.assign(source->Positions, source->Positions + vertices);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    const ZPX_MATRIX inverse = (matrix != nullptr ? *matrix : m_Skin_Data->matrix).Get_Inverse();
    for (int r = 0; r < ranges; ++r)
    {
        int32_t first = 0, count = 0;
        if (segments)
        {
            first = m_Skin_Data->segments[size_t(r)].First_Vertex;
            count = m_Skin_Data->segments[size_t(r)].Vertex_Count;
        }
        else
        {
            const ZPX_BONE_RECORD* record = m_Skin->Get_Bone(r);
            first = record->First;
            count = record->Count;
        }
        ZPX_NODE* bone = m_Skin_Data->bones[size_t(r)];
        // Bone records reach this point without an earlier range test in this class, so the test
        // here keeps the loop below inside both arrays.
        if (bone == nullptr || !zpx_core::Vertex_Range_Fits(first, count, vertices))
            return ZPX_ERROR_BAD_DATA;
        ZPX_MATRIX pose;
        // A position goes through the bone's world matrix and then back through the mesh's object
        // matrix. With pure translations, a bone at x = 5 and a mesh at x = 3 take a skin position
        // of x = 1 to 1 + 5 - 3 = 3.
        pose.Set_Mult(*bone->Get_World_Matrix(), inverse);
        // Reads from the source, not from the array being filled, so where ranges overlap the last
        // one wins and transforms do not pile up.
        for (int32_t v = first; v < first + count; ++v)
            posed[size_t(v)] = source->Positions[v] * pose;
    }
    return Replace_Positions(posed.data(), vertices);
}

int ZPX_SKIN_COLLISION::Collide(ZPX_COLLISION_QUERY* query, const ZPX_MATRIX* matrix)
{
    // Stored so that a later pose without a matrix, such as the one made by Set_Bones, uses the
    // latest placement of the mesh.
    if (matrix != nullptr && m_Skin_Data != nullptr)
        m_Skin_Data->matrix = *matrix; // the mesh's current object matrix
    (void)Pose(matrix);                // a pose that cannot be made keeps the last positions
    return ZPX_COLLISION_MESH::Collide(query, matrix);
}

int ZPX_SKIN_COLLISION::Is_Point_Inside(const ZPX_VECTOR* point, const ZPX_MATRIX* matrix)
{
    if (matrix != nullptr && m_Skin_Data != nullptr)
        m_Skin_Data->matrix = *matrix;
    (void)Pose(matrix);
    return ZPX_COLLISION_MESH::Is_Point_Inside(point, matrix);
}

int ZPX_SKIN_COLLISION::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_COLLISION_MESH::Save_Chunks(builder);
    if (result == ZPX_OK)
        result = zpx_core::Write_Slot(builder, kSkinCollisionGeometrySlot, m_Skin);
    // Without data the three remaining chunks are left out, and a load then finds nothing that
    // would create the data.
    if (result != ZPX_OK || m_Skin_Data == nullptr)
        return result;
    zpx_core::Chunk_Writer segments;
    zpx_core::Write_Skin_Segments(segments, m_Skin_Data->segments);
    result = segments.Write(builder, kSegmentChunk);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer matrix;
    matrix.Floats(m_Skin_Data->matrix.m, 16);
    result = matrix.Write(builder, kMatrixChunk);
    if (result != ZPX_OK)
        return result;
    return zpx_core::Write_Reference_Chunk(builder, kBoneChunk, m_Skin_Data->bones.data(), m_Skin_Data->bones.size());
}

// Each chunk is read into locals and takes effect only after its tests pass. The skin and the
// segments are measured against the vertex count, so the mesh's own vertices and faces have to be
// loaded before them.
int ZPX_SKIN_COLLISION::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (storage == nullptr)
        return ZPX_ERROR_FAILED;
    if (id == kSkinCollisionGeometrySlot && storage->List_Id() != 0)
    {
        ZPX_SKINNED_PRIMITIVE* skin = nullptr;
        int result = zpx_core::Read_Held_Slot(storage, kSkinCollisionGeometrySlot, zpx_id::SKIM, skin);
        // An empty slot passes this test and leaves the mesh without a skin.
        if (result == ZPX_OK && skin != nullptr && skin->Get_Vertex_Data()->Position_Count != Vertex_Count())
        {
            zpx_core::Core_Log("ZPX_SKIN_COLLISION: the stored skin has %d vertices, the faces %d",
                               skin->Get_Vertex_Data()->Position_Count, Vertex_Count());
            result = ZPX_ERROR_BAD_DATA;
        }
        if (result == ZPX_OK)
            zpx_core::Replace_Held(m_Skin, skin);
        // The read gave this local its own reference, which must be dropped on success and failure
        // alike; m_Skin holds a separate one.
        zpx_core::Replace_Held(skin, static_cast<ZPX_SKINNED_PRIMITIVE*>(nullptr));
        return result;
    }
    if (id != kSegmentChunk && id != kMatrixChunk && id != kBoneChunk)
        return ZPX_COLLISION_MESH::Load_Chunk(id, storage);
    Skin_Data* data = Data_Of(m_Skin_Data);
    if (data == nullptr)
        return ZPX_ERROR_NO_MEMORY;

    if (id == kBoneChunk)
    {
        std::vector<ZPX_NODE*> bones; // null: an entry that was forgotten
        int result = zpx_core::Read_Reference_Chunk(storage, id, "ZPX_SKIN_COLLISION", kMaxBones, zpx_id::NODE, bones);
        if (result != ZPX_OK)
            return result;
        // Each entry came with a reference; one that is the owner gives its reference back.
        for (ZPX_NODE*& bone : bones)
            if (bone != nullptr && bone == data->owner)
                bone->Release();
        bones.swap(data->bones);
        Release_Bones(bones, data->owner);
        return ZPX_OK;
    }

    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader in(bytes.data(), bytes.size());
    if (id == kMatrixChunk)
    {
        // 16 floats of 4 bytes make 64. The size is tested before reading, so a short chunk cannot
        // leave the matrix half overwritten.
        result = zpx_core::Check_Size("ZPX_SKIN_COLLISION", id, 64, bytes.size());
        if (result == ZPX_OK)
            in.Floats(data->matrix.m, 16);
        return result;
    }
    uint32_t count = 0;
    if (!in.U32(count) || count > kMaxSegments)
    {
        zpx_core::Core_Log("ZPX_SKIN_COLLISION: chunk 'sksg' of %zu bytes has no usable count", bytes.size());
        return ZPX_ERROR_BAD_DATA;
    }
    // The count must account for the exact chunk size: 3 segments of 28 bytes need 4 + 84 = 88.
    // The widening to 64 bits keeps the product from wrapping.
    result =
        zpx_core::Check_Size("ZPX_SKIN_COLLISION", id, 4 + uint64_t(count) * ZPX_STORED_SKIN_SEGMENT, bytes.size());
    if (result != ZPX_OK)
        return result;
    std::vector<ZPX_SKIN_SEGMENT> segments;
    try
    {
        segments.resize(count);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        ZPX_SKIN_SEGMENT& segment = segments[i];
        zpx_core::Read_Skin_Segment(in, segment);
        if (!zpx_core::Vertex_Range_Fits(segment.First_Vertex, segment.Vertex_Count, Vertex_Count()))
        {
            zpx_core::Core_Log("ZPX_SKIN_COLLISION: stored segment %u (first %d, count %d) outside %d vertices", i,
                               segment.First_Vertex, segment.Vertex_Count, Vertex_Count());
            return ZPX_ERROR_BAD_DATA;
        }
    }
    data->segments.swap(segments);
    return ZPX_OK;
}

// The skin is shared with the source, not duplicated, while each bone becomes its copy if the
// clonage already has one. A source without data leaves this object's own bones, segments and
// matrix alone.
int ZPX_SKIN_COLLISION::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_COLLISION_MESH::Copy(source, clonage);
    if (result != ZPX_OK || source == this || !source->Is_Kind_Of(zpx_id::CLSK))
        return result;
    auto* other = static_cast<ZPX_SKIN_COLLISION*>(source);
    zpx_core::Replace_Held(m_Skin, other->m_Skin);
    if (other->m_Skin_Data == nullptr)
        return ZPX_OK;
    Skin_Data* data = Data_Of(m_Skin_Data);
    if (data == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    std::vector<ZPX_NODE*> bones;
    try
    {
        data->segments = other->m_Skin_Data->segments;
        // Reserving here means push_back below cannot throw after references have been taken,
        // which would lose them.
        bones.reserve(other->m_Skin_Data->bones.size());
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    data->matrix = other->m_Skin_Data->matrix;
    for (ZPX_NODE* bone : other->m_Skin_Data->bones)
    {
        ZPX_NODE* mapped = bone;
        if (bone != nullptr && clonage != nullptr)
            if (ZPX_REFERENCE* copy = clonage->Find_Copy(bone); copy != nullptr && copy->Is_Kind_Of(zpx_id::NODE))
                mapped = static_cast<ZPX_NODE*>(copy);
        // The comparison is with this object's owner, not the source's. An entry the source left
        // uncounted because it was its owner is therefore counted here, unless it maps to this
        // object's owner.
        if (mapped != nullptr && mapped != data->owner)
            mapped->Add_Ref();
        bones.push_back(mapped);
    }
    bones.swap(data->bones);
    Release_Bones(bones, data->owner);
    return ZPX_OK;
}
