// The geometry base ('GEOM'): vertex data with its bounding sphere; vertex-only geometry ('VRTX').
#include "zpx/geometry.h"

#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/ChunkIo.h"

#include <cstring>
#include <new>

namespace
{
// The vertex chunk and the sphere chunk load independently: reading one never touches the fields
// of the other, so their order in the store does not matter to this class.
constexpr ZPX_ID kVertexChunk = ZPX_ID_OF("vrtx");
constexpr ZPX_ID kSphereChunk = ZPX_ID_OF("bsph");
// Counts beyond this are taken as bad data or a bad request rather than allocated.
constexpr int32_t kGeometryMaxVertices = 1 << 24;

ZPX_REGISTER_CORE_CLASS(ZPX_GEOMETRY::Class_Info);
ZPX_REGISTER_CORE_CLASS(ZPX_VERTEX_GEOM::Class_Info);

// Vertex arrays come from the global operator new, like the arrays tools hand over, and go back to
// operator delete.
void* Allocate_Array(size_t bytes)
{
    // The nothrow form reports exhaustion as null, but zero bytes give null too. A caller
    // therefore has to look at its count to tell a failed allocation from an empty array.
    return bytes == 0 ? nullptr : ::operator new(bytes, std::nothrow);
}

void Free_Array(void* items)
{
    if (items != nullptr)
        ::operator delete(items);
}

// A new array of count entries keeping the first entries of the old one; the rest is filled. Sets failed
// when memory runs out.
template <class T> T* Resized_Copy(const T* old, int old_count, int count, const T& fill, bool& failed)
{
    // Resizing to nothing is a valid result, not a failure: null comes back and failed stays as it
    // was.
    if (count == 0)
        return nullptr;
    T* items = static_cast<T*>(Allocate_Array(sizeof(T) * size_t(count)));
    if (items == nullptr)
    {
        // The flag is only ever set here, never cleared, so a caller can pass one flag through a
        // series of calls and test it once at the end.
        failed = true;
        return nullptr;
    }
    // Going from 10 entries to 4 keeps 4; going from 4 to 10 keeps 4 and fills 6. A null old array
    // keeps none, whatever old_count says.
    int keep = old != nullptr ? (old_count < count ? old_count : count) : 0;
    if (keep > 0)
        std::memcpy(items, old, sizeof(T) * size_t(keep));
    for (int i = keep; i < count; ++i)
        items[i] = fill;
    return items;
}

// Pending replacements of vertex arrays, applied together once every allocation has succeeded.
struct Array_Change
{
    // Slot and Count point into the geometry's own vertex data; the void** form lets one loop
    // commit arrays of different element types. Items belongs to the change until it is stored
    // through Slot, and is null when New_Count is 0.
    void** Slot;
    int32_t* Count;
    void* Items;
    int32_t New_Count;
};

// New positions get w = 1, unlike new normals, whose four components are all 0.
const ZPX_VECTOR kNewPosition(0.0f, 0.0f, 0.0f, 1.0f);
const ZPX_VECTOR kNewNormal(0.0f, 0.0f, 0.0f, 0.0f);
const ZPX_VERTEX_COLOR kNewColor = {0, 0};
const ZPX_UV kNewUv = {0.0f, 0.0f};
} // namespace

ZPX_GEOMETRY::ZPX_GEOMETRY()
{
    // The arrays must start null with zero counts, because the destructor and every later
    // replacement free whatever the slots hold.
    m_Vertex_Data = ZPX_VERTEX_DATA{};
}

ZPX_GEOMETRY::~ZPX_GEOMETRY()
{
    Free_Vertex_Data();
}

// Releases the arrays and resets their pointers and counts, so a second call finds nothing to
// free. Components, the update flags, the two extra words and the sphere are left alone;
// Load_Chunk and Copy overwrite what they need right after calling this.
void ZPX_GEOMETRY::Free_Vertex_Data()
{
    Free_Array(m_Vertex_Data.Positions);
    Free_Array(m_Vertex_Data.Normals);
    Free_Array(m_Vertex_Data.Colors);
    for (ZPX_UV_CHANNEL& channel : m_Vertex_Data.Uv)
        Free_Array(channel.Items);
    m_Vertex_Data.Positions = nullptr;
    m_Vertex_Data.Normals = nullptr;
    m_Vertex_Data.Colors = nullptr;
    m_Vertex_Data.Position_Count = m_Vertex_Data.Normal_Count = m_Vertex_Data.Color_Count = 0;
    for (ZPX_UV_CHANNEL& channel : m_Vertex_Data.Uv)
        channel = {nullptr, 0};
}

ZPX_ABSTRACT_CLASS(ZPX_GEOMETRY, zpx_id::GEOM, zpx_id::NAME, ZPX_NO_FIELDS);

ZPX_CLASS(ZPX_VERTEX_GEOM, zpx_id::VRTX, zpx_id::GEOM, ZPX_NO_FIELDS);

// Works in two phases: every replacement array is built first, then all are swapped in. A refusal
// or a lack of memory thus leaves the geometry exactly as it was. Arrays that flags does not name
// are not touched, and pointers taken earlier to a replaced array are dead after success.
int ZPX_GEOMETRY::Set_Vertex_Components(uint32_t flags, int count)
{
    // The UV part of flags is a channel number, not one bit per channel; 0 leaves the UV channels
    // as they are.
    uint32_t channels = (flags & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT;
    if (count < 0 || count > kGeometryMaxVertices || channels > uint32_t(ZPX_VERTEX_MAX_UV_CHANNELS))
    {
        zpx_core::Core_Log("ZPX_GEOMETRY::Set_Vertex_Components: refused flags 0x%x, count %d", flags, count);
        return ZPX_ERROR_FAILED;
    }
    ZPX_VERTEX_DATA& data = m_Vertex_Data;
    Array_Change changes[3 + ZPX_VERTEX_MAX_UV_CHANNELS];
    int change_count = 0;
    bool failed = false;
    if (flags & ZPX_VERTEX_POSITIONS)
        changes[change_count++] = {reinterpret_cast<void**>(&data.Positions), &data.Position_Count,
                                   Resized_Copy(data.Positions, data.Position_Count, count, kNewPosition, failed),
                                   count};
    if (flags & ZPX_VERTEX_NORMALS)
        changes[change_count++] = {reinterpret_cast<void**>(&data.Normals), &data.Normal_Count,
                                   Resized_Copy(data.Normals, data.Normal_Count, count, kNewNormal, failed), count};
    if (flags & ZPX_VERTEX_COLORS)
        changes[change_count++] = {reinterpret_cast<void**>(&data.Colors), &data.Color_Count,
                                   Resized_Copy(data.Colors, data.Color_Count, count, kNewColor, failed), count};
    // Components can come straight from a loaded chunk, so the channel count in it is capped here.
    // Otherwise target, which is written back below, could name more channels than the Uv array
    // has.
    uint32_t existing = (data.Components & ZPX_VERTEX_UV_MASK) >> ZPX_VERTEX_UV_SHIFT;
    if (existing > uint32_t(ZPX_VERTEX_MAX_UV_CHANNELS))
        existing = uint32_t(ZPX_VERTEX_MAX_UV_CHANNELS);
    uint32_t target = existing;
    if (channels > 0)
    {
        // Channel n - 1 and every channel added hold count entries; the others keep theirs.
        target = channels > existing ? channels : existing;
        // With 2 channels present and 1 requested, only channel 0 is resized and target stays 2.
        // With 1 present and 3 requested, channels 1 and 2 are made and channel 0 keeps its own
        // entry count.
        for (uint32_t k = 0; k < target; ++k)
            if (k == channels - 1 || k >= existing)
            {
                ZPX_UV_CHANNEL& channel = data.Uv[k];
                changes[change_count++] = {reinterpret_cast<void**>(&channel.Items), &channel.Count,
                                           Resized_Copy(channel.Items, channel.Count, count, kNewUv, failed), count};
            }
    }
    if (failed)
    {
        // Only the new arrays are dropped; the slots still point to the old ones. Changes whose
        // allocation failed hold null, which Free_Array accepts.
        for (int i = 0; i < change_count; ++i)
            Free_Array(changes[i].Items);
        zpx_core::Core_Log("ZPX_GEOMETRY::Set_Vertex_Components: out of memory for %d vertices", count);
        return ZPX_ERROR_NO_MEMORY;
    }
    // Nothing in this loop can fail, so the arrays are never left half replaced.
    for (int i = 0; i < change_count; ++i)
    {
        Free_Array(*changes[i].Slot);
        *changes[i].Slot = changes[i].Items;
        *changes[i].Count = changes[i].New_Count;
    }
    auto set_bits = [&](uint32_t bits, bool on)
    { data.Components = on ? (data.Components | bits) : (data.Components & ~bits); };
    // A count of 0 removed the array, so its bit is cleared as well and Components keeps matching
    // what is held.
    if (flags & ZPX_VERTEX_POSITIONS)
        set_bits(ZPX_VERTEX_POSITIONS, count > 0);
    if (flags & ZPX_VERTEX_NORMALS)
        set_bits(ZPX_VERTEX_NORMALS, count > 0);
    if (flags & ZPX_VERTEX_COLORS)
    {
        // The colour flag is a mask: the whole group is cleared first, so that only the bits of
        // this request remain and none from an earlier one.
        set_bits(ZPX_VERTEX_COLORS, false);
        if (count > 0)
            set_bits(flags & ZPX_VERTEX_COLORS, true);
    }
    // Since target is never below the existing channel number, this call can add channels but not
    // lower their number, even with a count of 0.
    if (channels > 0)
        data.Components = (data.Components & ~uint32_t(ZPX_VERTEX_UV_MASK)) | (target << ZPX_VERTEX_UV_SHIFT);
    return ZPX_OK;
}

// Recomputes the bounding sphere from the positions. Set_Vertex_Components and Load_Chunk do not
// call it, so a change of positions leaves the old sphere until this runs. Without positions the
// sphere is kept and the call still succeeds.
int ZPX_GEOMETRY::Refresh()
{
    if (m_Vertex_Data.Positions != nullptr && m_Vertex_Data.Position_Count > 0)
        m_Vertex_Data.Sphere.Set_Bounding(m_Vertex_Data.Positions, m_Vertex_Data.Position_Count);
    return ZPX_OK;
}

int ZPX_GEOMETRY::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    const ZPX_VERTEX_DATA& data = m_Vertex_Data;
    zpx_core::Chunk_Writer vertices;
    vertices.U32(data.Components);
    vertices.U32(data.Update_Flags);
    vertices.U32(data.Core_Word);
    vertices.U32(data.Last_Word);
    // A count whose array is null is written as 0, because the loops below write no entries for it
    // and Load_Chunk demands that counts and bytes agree exactly.
    vertices.I32(data.Positions ? data.Position_Count : 0);
    vertices.I32(data.Normals ? data.Normal_Count : 0);
    vertices.I32(data.Colors ? data.Color_Count : 0);
    for (const ZPX_UV_CHANNEL& channel : data.Uv)
        vertices.I32(channel.Items ? channel.Count : 0);
    for (int i = 0; data.Positions && i < data.Position_Count; ++i)
        vertices.Floats(&data.Positions[i].x, 4);
    for (int i = 0; data.Normals && i < data.Normal_Count; ++i)
        vertices.Floats(&data.Normals[i].x, 4);
    for (int i = 0; data.Colors && i < data.Color_Count; ++i)
    {
        vertices.U32(data.Colors[i].Color);
        vertices.U32(data.Colors[i].Second);
    }
    // What is written depends on each channel's array, not on the channel number in Components.
    for (const ZPX_UV_CHANNEL& channel : data.Uv)
        for (int i = 0; channel.Items && i < channel.Count; ++i)
        {
            vertices.F32(channel.Items[i].u);
            vertices.F32(channel.Items[i].v);
        }
    result = vertices.Write(builder, kVertexChunk);
    if (result != ZPX_OK)
        return result;
    zpx_core::Chunk_Writer sphere;
    sphere.Floats(&data.Sphere.centre.x, 4);
    sphere.F32(data.Sphere.radius);
    return sphere.Write(builder, kSphereChunk);
}

int ZPX_GEOMETRY::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kSphereChunk)
    {
        zpx_core::Chunk_Bytes bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
        ZPX_SPHERE sphere;
        // A non-zero result is the error to return. The 20 bytes are the five floats Save_Chunks
        // writes, and the sphere is read into a local, so a bad chunk leaves the current one in
        // place.
        if (int size = zpx_core::Check_Size("ZPX_GEOMETRY: chunk", id, 20, bytes.size()))
            return size;
        reader.Floats(&sphere.centre.x, 4);
        reader.F32(sphere.radius);
        m_Vertex_Data.Sphere = sphere;
        return ZPX_OK;
    }
    if (id != kVertexChunk)
        return ZPXC_NAMABLE::Load_Chunk(id, storage);

    zpx_core::Chunk_Bytes bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    uint32_t words[4];
    // Same order as in Save_Chunks: positions, normals, colours, then one count per UV channel.
    int32_t counts[3 + ZPX_VERTEX_MAX_UV_CHANNELS];
    bool ok = reader.U32(words[0]) && reader.U32(words[1]) && reader.U32(words[2]) && reader.U32(words[3]);
    uint64_t expected = 0;
    for (int i = 0; ok && i < 3 + ZPX_VERTEX_MAX_UV_CHANNELS; ++i)
    {
        // Positions and normals take 16 bytes an entry, colours and UVs 8. So 100 positions, 100
        // normals and 100 UVs in one channel need 1600 + 1600 + 800 = 4000 bytes. The upper limit
        // also keeps the 4 * count passed to Floats below within an int.
        ok = reader.I32(counts[i]) && counts[i] >= 0 && counts[i] <= kGeometryMaxVertices;
        if (ok)
            expected += uint64_t(counts[i]) * (i < 2 ? 16 : 8);
    }
    // Every count is checked against the bytes the chunk holds before anything is allocated.
    if (!ok || expected != reader.Remaining())
    {
        zpx_core::Core_Log("ZPX_GEOMETRY: chunk 'vrtx' counts need %llu bytes, the chunk holds %zu",
                           static_cast<unsigned long long>(expected), reader.Remaining());
        return ZPX_ERROR_BAD_DATA;
    }
    bool failed = false;
    auto* positions = static_cast<ZPX_VECTOR*>(Allocate_Array(sizeof(ZPX_VECTOR) * size_t(counts[0])));
    auto* normals = static_cast<ZPX_VECTOR*>(Allocate_Array(sizeof(ZPX_VECTOR) * size_t(counts[1])));
    auto* colors = static_cast<ZPX_VERTEX_COLOR*>(Allocate_Array(sizeof(ZPX_VERTEX_COLOR) * size_t(counts[2])));
    ZPX_UV* uv[ZPX_VERTEX_MAX_UV_CHANNELS];
    failed = (counts[0] && !positions) || (counts[1] && !normals) || (counts[2] && !colors);
    for (int k = 0; k < ZPX_VERTEX_MAX_UV_CHANNELS; ++k)
    {
        // The loop goes on after a failure so that every uv pointer is set; the cleanup below
        // frees them all.
        uv[k] = static_cast<ZPX_UV*>(Allocate_Array(sizeof(ZPX_UV) * size_t(counts[3 + k])));
        failed = failed || (counts[3 + k] && !uv[k]);
    }
    if (failed)
    {
        Free_Array(positions);
        Free_Array(normals);
        Free_Array(colors);
        for (ZPX_UV* items : uv)
            Free_Array(items);
        return ZPX_ERROR_NO_MEMORY;
    }
    static_assert(sizeof(ZPX_VECTOR) == 4 * sizeof(float), "a vector is four floats one after the other");
    if (counts[0] > 0)
        reader.Floats(&positions[0].x, 4 * counts[0]);
    if (counts[1] > 0)
        reader.Floats(&normals[0].x, 4 * counts[1]);
    // The reads go unchecked because the counts were already matched to the remaining bytes.
    for (int i = 0; i < counts[2]; ++i)
        reader.U32(colors[i].Color), reader.U32(colors[i].Second);
    for (int k = 0; k < ZPX_VERTEX_MAX_UV_CHANNELS; ++k)
        for (int i = 0; i < counts[3 + k]; ++i)
            reader.F32(uv[k][i].u), reader.F32(uv[k][i].v);
    // The old arrays go only now, when nothing can fail any more; every error return above leaves
    // the present vertex data intact.
    Free_Vertex_Data();
    ZPX_VERTEX_DATA& data = m_Vertex_Data;
    data.Components = words[0];
    data.Update_Flags = words[1];
    data.Core_Word = words[2];
    data.Last_Word = words[3];
    data.Positions = positions;
    data.Position_Count = counts[0];
    data.Normals = normals;
    data.Normal_Count = counts[1];
    data.Colors = colors;
    data.Color_Count = counts[2];
    for (int k = 0; k < ZPX_VERTEX_MAX_UV_CHANNELS; ++k)
        data.Uv[k] = {uv[k], counts[3 + k]};
    return ZPX_OK;
}

int ZPX_GEOMETRY::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    // A source that is not a geometry gives only its base part, and that counts as success.
    // Copying onto itself stops here as well.
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::GEOM) || source == this)
        return result;
    const ZPX_VERTEX_DATA& from = static_cast<ZPX_GEOMETRY*>(source)->m_Vertex_Data;
    bool failed = false;
    // This takes the source's pointers along for a moment. Each one is replaced below by a new
    // array or null, even when memory runs out, so the cleanup never frees an array of the source.
    ZPX_VERTEX_DATA copy = from;
    copy.Positions = Resized_Copy(from.Positions, from.Position_Count, from.Positions ? from.Position_Count : 0,
                                  kNewPosition, failed);
    copy.Normals =
        Resized_Copy(from.Normals, from.Normal_Count, from.Normals ? from.Normal_Count : 0, kNewNormal, failed);
    copy.Colors = Resized_Copy(from.Colors, from.Color_Count, from.Colors ? from.Color_Count : 0, kNewColor, failed);
    for (int k = 0; k < ZPX_VERTEX_MAX_UV_CHANNELS; ++k)
        copy.Uv[k].Items =
            Resized_Copy(from.Uv[k].Items, from.Uv[k].Count, from.Uv[k].Items ? from.Uv[k].Count : 0, kNewUv, failed);
    if (failed)
    {
        Free_Array(copy.Positions);
        Free_Array(copy.Normals);
        Free_Array(copy.Colors);
        for (ZPX_UV_CHANNEL& channel : copy.Uv)
            Free_Array(channel.Items);
        return ZPX_ERROR_NO_MEMORY;
    }
    // A count without an array (a record written by hand) is copied as empty.
    copy.Position_Count = copy.Positions ? copy.Position_Count : 0;
    copy.Normal_Count = copy.Normals ? copy.Normal_Count : 0;
    copy.Color_Count = copy.Colors ? copy.Color_Count : 0;
    for (ZPX_UV_CHANNEL& channel : copy.Uv)
        channel.Count = channel.Items ? channel.Count : 0;
    // The new arrays pass to this object together with the source's component bits and sphere. The
    // plain assignment would lose the old arrays if they were not freed first.
    Free_Vertex_Data();
    m_Vertex_Data = copy;
    return ZPX_OK;
}
