// Static geometry ('STGM'): six tables of draw records, materials, texture units, light sets, blend pairs and
// draw items. Stored as one data chunk 'stab' whose object slots are references (0 for null).
#include "kernel/CoreClasses.h"
#include "scene/SphereMath.h"
#include "storage/ChunkIo.h"
#include "zpx/geometry.h"
#include "zpx/light.h"
#include "zpx/material.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
constexpr ZPX_ID kTablesChunk = ZPX_ID_OF("stab");
constexpr ZPX_ID kTreeInfoChunk = ZPX_ID_OF("sinf");
// Limit per table, 4194304 entries. Six tables at this size add up to 25165824, so the sum of
// counts in Load_Chunk stays well inside int32_t.
constexpr int32_t kMaxEntries = 1 << 22;
// Largest block of a single item, 67108864 bytes, applied both when an item is added and when it
// is loaded.
constexpr uint32_t kMaxBlock = 64u << 20;

ZPX_REGISTER_CORE_CLASS(ZPX_STATIC_GEOM::Class_Info);

// Room for one more entry; false when the table is full or memory runs out.
template <class T> bool Reserve_One(ZPX_RECORD_ARRAY<T>& array)
{
    if (array.Count < array.Capacity)
        return true;
    if (array.Count >= kMaxEntries)
        return false;
    // Doubling keeps appends cheap: an empty table grows to 8, 16, 32 and so on. A table made by
    // Make_Entries has no spare room, so one with 9 entries goes to 18.
    int32_t grown = array.Capacity < 8 ? 8 : array.Capacity * 2;
    // A null Items makes this a plain allocation. The entries may move, so no pointer to a slot
    // may be kept across an append. On failure the old block is untouched and still belongs to the
    // table.
    void* block = std::realloc(static_cast<void*>(array.Items), sizeof(T) * size_t(grown));
    if (block == nullptr)
        return false;
    array.Items = static_cast<T*>(block);
    array.Capacity = grown;
    return true;
}

// Sizes an empty table to count zeroed entries at once (references read into it must not move).
template <class T> bool Make_Entries(ZPX_RECORD_ARRAY<T>& array, uint32_t count)
{
    if (count == 0)
        return true;
    void* block = std::calloc(count, sizeof(T));
    if (block == nullptr)
        return false;
    array.Items = static_cast<T*>(block);
    array.Count = array.Capacity = int32_t(count);
    return true;
}

template <class T> void Free_Array(ZPX_RECORD_ARRAY<T>& array)
{
    std::free(static_cast<void*>(array.Items));
    // Resetting the table makes a second call harmless and lets Reserve_One or Make_Entries start
    // over on it.
    array = ZPX_RECORD_ARRAY<T>{0, nullptr, 0};
}

// Gives back the one reference the table holds per slot, then frees the slots. Null slots are
// normal, both from null entries and from a load that stopped early. The cast does not adjust the
// pointer, so the ZPX_REFERENCE base must lie at the start of T.
template <class T> void Release_Entries(ZPX_RECORD_ARRAY<T*>& array)
{
    for (int32_t i = 0; i < array.Count; ++i)
        if (array.Items[i] != nullptr)
            reinterpret_cast<ZPX_REFERENCE*>(array.Items[i])->Release();
    Free_Array(array);
}

// Returns the index of the new entry, or -1 when there is no room. Room is made before the
// reference is taken, so a failure leaves the object's count alone. A null object is stored as a
// null slot and still uses up an index.
template <class T> int Hold_Append(ZPX_RECORD_ARRAY<T*>& array, T* object)
{
    if (!Reserve_One(array))
        return -1;
    if (object != nullptr)
        reinterpret_cast<ZPX_REFERENCE*>(object)->Add_Ref();
    array.Items[array.Count] = object;
    return array.Count++;
}

// Undoes an item in whatever state it is: null, without a geometry, or without a block. Load_Chunk
// puts items into the table before they are filled, so all of these occur after a failed load.
void Free_Item(ZPX_STATIC_ITEM* item)
{
    if (item == nullptr)
        return;
    if (item->Geometry != nullptr)
        item->Geometry->Release();
    delete[] item->Block;
    Free_Array(item->Spheres);
    delete item;
}

// Stops at the first error and returns it. Null slots are passed on too, so that the number of
// references matches the stored count.
int Write_References(ZPX_STORE_BUILDER* builder, void* const* objects, int32_t count)
{
    int result = ZPX_OK;
    for (int32_t i = 0; i < count && result == ZPX_OK; ++i)
        result = builder->Write_Reference(static_cast<ZPX_REFERENCE*>(objects[i]));
    return result;
}

// Stops at the first error. The slots after it stay null from Make_Entries, so Free_Tables can
// still release the table.
int Read_References(ZPX_STORAGE* storage, void** slots, int32_t count, ZPX_ID kind)
{
    int result = ZPX_OK;
    for (int32_t i = 0; i < count && result == ZPX_OK; ++i)
        result = storage->Read_Reference(reinterpret_cast<ZPX_REFERENCE**>(&slots[i]), kind);
    return result;
}
} // namespace

ZPX_STATIC_GEOM::ZPX_STATIC_GEOM()
{
    // All six tables start with no entries, a null block and no capacity, the state that
    // Reserve_One, Make_Entries and Free_Array build on.
    std::memset(&m_Tables, 0, sizeof m_Tables);
}

ZPX_STATIC_GEOM::~ZPX_STATIC_GEOM()
{
    Free_Tables();
}

// Releases everything the tables own and leaves them empty and ready for use, which Copy relies
// on. Draw records and blends are plain values; materials, textures and light sets each give back
// a reference; items own their block, their spheres and a reference to their geometry.
void ZPX_STATIC_GEOM::Free_Tables()
{
    Free_Array(m_Tables.Draw_Records);
    Release_Entries(m_Tables.Materials);
    Release_Entries(m_Tables.Textures);
    Release_Entries(m_Tables.Light_Sets);
    Free_Array(m_Tables.Blends);
    for (int32_t i = 0; i < m_Tables.Items.Count; ++i)
        Free_Item(m_Tables.Items.Items[i]);
    Free_Array(m_Tables.Items);
}

ZPX_CLASS(ZPX_STATIC_GEOM, zpx_id::STGM, zpx_id::GEOM, ZPX_NO_FIELDS);

ZPX_LIGHT_SET* ZPX_STATIC_GEOM::Get_Light_Set(int index) const
{
    if (index < 0 || index >= m_Tables.Light_Sets.Count)
        return nullptr;
    return m_Tables.Light_Sets.Items[index];
}

int ZPX_STATIC_GEOM::Add_Material(ZPX_MATERIAL* material)
{
    return Hold_Append(m_Tables.Materials, material);
}

int ZPX_STATIC_GEOM::Add_Texture(ZPX_TEXTURE_UNIT* texture)
{
    return Hold_Append(m_Tables.Textures, texture);
}

int ZPX_STATIC_GEOM::Add_Light_Set(ZPX_LIGHT_SET* light_set)
{
    // Unlike materials and textures, a null light set is refused here. Null slots can still come
    // from a stored file, which is why Copy goes around this method.
    if (light_set == nullptr)
        return -1;
    return Hold_Append(m_Tables.Light_Sets, light_set);
}

int ZPX_STATIC_GEOM::Add_Blend(uint32_t blend_a, uint32_t blend_b)
{
    if (!Reserve_One(m_Tables.Blends))
        return -1;
    // Packs both values into one word, the first in the low 16 bits, the second in the high 16: 5
    // and 6 give 0x00060005. Higher bits of either value are dropped.
    m_Tables.Blends.Items[m_Tables.Blends.Count] = (blend_a & 0xffffu) | (blend_b << 16);
    return m_Tables.Blends.Count++;
}

// Appends a record and returns its index. The index argument must fit the upper half of the
// command word, so anything above 65535 is refused.
int ZPX_STATIC_GEOM::Add_Draw_Record(uint32_t op, uint32_t index)
{
    if (index > 0xffffu)
        return -1;
    ZPX_RECORD_ARRAY<ZPX_STATIC_DRAW_RECORD>& records = m_Tables.Draw_Records;
    // Slot 0 of an empty table is filled with a blank record first, so the first record added this
    // way gets index 1 and never 0.
    while (records.Count < 1)
    {
        if (!Reserve_One(records))
            return -1;
        records.Items[records.Count++] = ZPX_STATIC_DRAW_RECORD{};
    }
    if (!Reserve_One(records))
        return -1;
    ZPX_STATIC_DRAW_RECORD record{};
    // The low two bits hold the operation and the high 16 bits the index: operation 2 with index 5
    // gives 0x00050002.
    record.Command = (op & 3u) | (index << 16);
    records.Items[records.Count] = record;
    return records.Count++;
}

// Copies the block, so the caller keeps its own, and takes a reference to the geometry. The block
// may be empty, but the geometry is required. Returns the item's index or -1.
int ZPX_STATIC_GEOM::Add_Item(ZPX_GEOMETRY* geometry, const void* block, uint32_t block_size)
{
    if (geometry == nullptr || block_size > kMaxBlock || (block == nullptr && block_size != 0))
        return -1;
    // Room in the table is made before anything is allocated; from here on only the two
    // allocations below can fail.
    if (!Reserve_One(m_Tables.Items))
        return -1;
    auto* item = new (std::nothrow) ZPX_STATIC_ITEM{};
    uint8_t* copy = block_size != 0 ? new (std::nothrow) uint8_t[block_size] : nullptr;
    // Either allocation may have failed. Deleting a null pointer does nothing, so both can be
    // given back without asking which one it was.
    if (item == nullptr || (block_size != 0 && copy == nullptr))
    {
        delete item;
        delete[] copy;
        return -1;
    }
    if (block_size != 0)
        std::memcpy(copy, block, block_size);
    item->Block_Size = block_size;
    item->Block = copy;
    item->Geometry = geometry;
    // Taken only once nothing can fail any more, so no error path has to release it.
    geometry->Add_Ref();
    m_Tables.Items.Items[m_Tables.Items.Count] = item;
    return m_Tables.Items.Count++;
}

// Replaces the draw records as a whole and takes them exactly as given, without the blank first
// record that Add_Draw_Record puts into an empty table. Bad arguments are refused before the old
// table is freed, but running out of memory leaves it empty.
int ZPX_STATIC_GEOM::Set_Group_Records(const ZPX_STATIC_DRAW_RECORD* records, int count)
{
    if (count < 0 || (records == nullptr && count != 0) || count > kMaxEntries)
        return ZPX_ERROR_FAILED;
    Free_Array(m_Tables.Draw_Records);
    if (!Make_Entries(m_Tables.Draw_Records, uint32_t(count)))
        return ZPX_ERROR_NO_MEMORY;
    if (count != 0)
        std::memcpy(m_Tables.Draw_Records.Items, records, sizeof(ZPX_STATIC_DRAW_RECORD) * size_t(count));
    return ZPX_OK;
}

// Replaces all blend words. They are expected already packed, first value in the low half, as
// Add_Blend builds them.
int ZPX_STATIC_GEOM::Set_Blends(const uint32_t* blends, int count)
{
    if (count < 0 || (blends == nullptr && count != 0) || count > kMaxEntries)
        return ZPX_ERROR_FAILED;
    Free_Array(m_Tables.Blends);
    if (!Make_Entries(m_Tables.Blends, uint32_t(count)))
        return ZPX_ERROR_NO_MEMORY;
    if (count != 0)
        std::memcpy(m_Tables.Blends.Items, blends, sizeof(uint32_t) * size_t(count));
    return ZPX_OK;
}

// Adds an item from the tree's vertices and records, then gives it the lit value and a copy of the
// spheres. All arguments are checked before the item is made, and the caller keeps ownership of
// the arrays it passes.
int ZPX_STATIC_GEOM::Add_Tree(const ZPX_STATIC_TREE_DATA* tree)
{
    if (tree == nullptr || tree->Vertices == nullptr || tree->Sphere_Count < 0 || tree->Sphere_Count > kMaxEntries ||
        (tree->Spheres == nullptr && tree->Sphere_Count != 0))
        return -1;
    int index = Add_Item(tree->Vertices, tree->Records, tree->Record_Bytes);
    if (index < 0)
        return -1;
    ZPX_STATIC_ITEM* item = m_Tables.Items.Items[index];
    item->Lit = tree->Lit;
    if (!Make_Entries(item->Spheres, uint32_t(tree->Sphere_Count)))
    {
        // The item was just appended and is the last one, so freeing it and lowering the count
        // takes it out again with no gap.
        Free_Item(item);
        --m_Tables.Items.Count;
        return -1;
    }
    if (tree->Sphere_Count != 0)
        std::memcpy(item->Spheres.Items, tree->Spheres, sizeof(ZPX_STATIC_SPHERE) * size_t(tree->Sphere_Count));
    return index;
}

// Sets the geometry's bounding sphere to one around the spheres of all item geometries. Adding
// items does not update it, so call this after the last one. With no item geometry the sphere
// stays as it was.
int ZPX_STATIC_GEOM::Finish()
{
    std::vector<ZPX_SPHERE> spheres;
    for (int32_t i = 0; i < m_Tables.Items.Count; ++i)
        if (ZPX_GEOMETRY* geometry = m_Tables.Items.Items[i]->Geometry)
            spheres.push_back(*geometry->Get_Bounding_Sphere());
    if (!spheres.empty())
        m_Vertex_Data.Sphere = zpx_core::Enclose_Spheres(spheres.data(), spheres.size());
    return ZPX_OK;
}

// Chunk 'stab': version header; six u32 counts; the draw records (20 bytes each); material, texture-unit and
// light-set references; the blend pairs; then per item {u32 block size, 4 core words, geometry reference,
// block bytes}.
int ZPX_STATIC_GEOM::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_GEOMETRY::Save_Chunks(builder);
    // With neither draw records nor items, neither of the two chunks is written, whatever the
    // other tables hold.
    if (result != ZPX_OK || m_Tables.Draw_Records.Count + m_Tables.Items.Count == 0)
        return result;
    // The counts and draw records are gathered in memory and written in one go. The rest goes
    // straight to the builder, as references can only be written through it.
    zpx_core::Chunk_Writer head;
    head.I32(m_Tables.Draw_Records.Count);
    head.I32(m_Tables.Materials.Count);
    head.I32(m_Tables.Textures.Count);
    head.I32(m_Tables.Light_Sets.Count);
    head.I32(m_Tables.Blends.Count);
    head.I32(m_Tables.Items.Count);
    for (int32_t i = 0; i < m_Tables.Draw_Records.Count; ++i)
    {
        const ZPX_STATIC_DRAW_RECORD& record = m_Tables.Draw_Records.Items[i];
        for (uint32_t word : record.Core_Words)
            head.U32(word);
        head.U32(record.Command);
    }
    builder->Begin_Chunk(kTablesChunk, 0);
    result = builder->Write(head.Data().data(), uint32_t(head.Data().size()));
    if (result == ZPX_OK)
        result = Write_References(builder, reinterpret_cast<void* const*>(m_Tables.Materials.Items),
                                  m_Tables.Materials.Count);
    if (result == ZPX_OK)
        result =
            Write_References(builder, reinterpret_cast<void* const*>(m_Tables.Textures.Items), m_Tables.Textures.Count);
    if (result == ZPX_OK)
        result = Write_References(builder, reinterpret_cast<void* const*>(m_Tables.Light_Sets.Items),
                                  m_Tables.Light_Sets.Count);
    // Blend words and item headers are put into byte buffers low byte first, so the stored form
    // does not depend on the machine.
    uint8_t word[4];
    for (int32_t i = 0; i < m_Tables.Blends.Count && result == ZPX_OK; ++i)
    {
        zpx_le::Put_U32(word, m_Tables.Blends.Items[i]);
        result = builder->Write(word, 4);
    }
    for (int32_t i = 0; i < m_Tables.Items.Count && result == ZPX_OK; ++i)
    {
        const ZPX_STATIC_ITEM& item = *m_Tables.Items.Items[i];
        uint8_t words[20];
        zpx_le::Put_U32(words, item.Block_Size);
        for (int k = 0; k < 4; ++k)
            zpx_le::Put_U32(words + 4 + 4 * k, item.Core_Words[k]);
        result = builder->Write(words, sizeof words);
        if (result == ZPX_OK)
            result = builder->Write_Reference(item.Geometry);
        if (result == ZPX_OK && item.Block_Size != 0)
            result = builder->Write(item.Block, item.Block_Size);
    }
    // The chunk is closed even when a write failed, as it was opened above. The first error is the
    // one reported; the result of closing counts only if all writes went well.
    int end = builder->End_Chunk();
    if (result == ZPX_OK)
        result = end;
    if (result != ZPX_OK)
        return result;
    // Chunk 'sinf': u32 largest element vertex count, u32 flags (bit 0: no alpha sort), u32 item count, then
    // per item u32 lit flag, u32 sphere count and the spheres (4 floats each).
    zpx_core::Chunk_Writer info;
    // Comes after the tables because Load_Tree_Info fills items that must already exist.
    info.U32(uint32_t(m_Max_Element_Vertices));
    info.U32(m_No_Alpha_Sort != 0 ? 1u : 0u);
    info.U32(uint32_t(m_Tables.Items.Count));
    for (int32_t i = 0; i < m_Tables.Items.Count; ++i)
    {
        const ZPX_STATIC_ITEM& item = *m_Tables.Items.Items[i];
        info.U32(item.Lit);
        info.U32(uint32_t(item.Spheres.Count));
        for (int32_t k = 0; k < item.Spheres.Count; ++k)
        {
            const ZPX_STATIC_SPHERE& sphere = item.Spheres.Items[k];
            info.F32(sphere.x);
            info.F32(sphere.y);
            info.F32(sphere.z);
            info.F32(sphere.radius);
        }
    }
    return info.Write(builder, kTreeInfoChunk);
}

// Adds the lit values and spheres to items that the table chunk has already created, so that chunk
// must be loaded first. The sizes have to add up exactly: one item with 2 spheres takes 12 + 8 +
// 32 = 52 bytes.
int ZPX_STATIC_GEOM::Load_Tree_Info(ZPX_STORAGE* storage)
{
    std::vector<uint8_t> bytes;
    int read = zpx_core::Read_Data_Chunk(storage, kTreeInfoChunk, bytes);
    if (read != ZPX_OK)
        return read;
    size_t size = bytes.size();
    if (size < 12)
    {
        zpx_core::Core_Log("ZPX_STATIC_GEOM: chunk 'sinf' of %zu bytes is cut short", size);
        return ZPX_ERROR_BAD_DATA;
    }
    uint32_t items = zpx_le::Get_U32(bytes.data() + 8);
    if (items != uint32_t(m_Tables.Items.Count))
    {
        zpx_core::Core_Log("ZPX_STATIC_GEOM: chunk 'sinf' describes %u items, the tables hold %d", items,
                           m_Tables.Items.Count);
        return ZPX_ERROR_BAD_DATA;
    }
    size_t at = 12;
    for (uint32_t i = 0; i < items; ++i)
    {
        // The offset never passes the size, so this unsigned subtraction cannot wrap. It holds
        // because each step forward is checked beforehand.
        if (size - at < 8)
            return ZPX_ERROR_BAD_DATA;
        ZPX_STATIC_ITEM* item = m_Tables.Items.Items[i];
        uint32_t lit = zpx_le::Get_U32(bytes.data() + at);
        uint32_t count = zpx_le::Get_U32(bytes.data() + at + 4);
        at += 8;
        // Dividing the remaining bytes by 16 avoids the overflow that count * 16 could have.
        // Spheres already present are refused too, since Make_Entries would lose their memory.
        if (count > (size - at) / 16 || item->Spheres.Count != 0)
        {
            zpx_core::Core_Log("ZPX_STATIC_GEOM: item %u claims %u spheres in chunk 'sinf'", i, count);
            return ZPX_ERROR_BAD_DATA;
        }
        if (!Make_Entries(item->Spheres, count))
            return ZPX_ERROR_NO_MEMORY;
        for (uint32_t k = 0; k < count; ++k, at += 16)
        {
            ZPX_STATIC_SPHERE& sphere = item->Spheres.Items[k];
            sphere.x = zpx_le::Get_F32(bytes.data() + at);
            sphere.y = zpx_le::Get_F32(bytes.data() + at + 4);
            sphere.z = zpx_le::Get_F32(bytes.data() + at + 8);
            sphere.radius = zpx_le::Get_F32(bytes.data() + at + 12);
        }
        item->Lit = lit;
    }
    // Leftover bytes mean the counts do not describe the chunk, so it is refused rather than
    // partly believed.
    if (at != size)
    {
        zpx_core::Core_Log("ZPX_STATIC_GEOM: %zu bytes left over in chunk 'sinf'", size - at);
        return ZPX_ERROR_BAD_DATA;
    }
    // The two header values are taken over only after the whole chunk has proved sound. Masking
    // the top bit keeps the vertex count from turning negative.
    m_Max_Element_Vertices = int32_t(zpx_le::Get_U32(bytes.data()) & 0x7fffffffu);
    m_No_Alpha_Sort = (zpx_le::Get_U32(bytes.data() + 4) & 1u) != 0 ? 1 : 0;
    return ZPX_OK;
}

int ZPX_STATIC_GEOM::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    // Only a chunk outside any list is taken here; with another list id it falls through to the
    // base class.
    if (id == kTreeInfoChunk && storage->List_Id() == 0)
        return Load_Tree_Info(storage);
    if (id != kTablesChunk)
        return ZPX_GEOMETRY::Load_Chunk(id, storage);
    // Read before the chunk header, so it still includes the header's 4 bytes, which the sum below
    // counts as well.
    uint32_t size = storage->Get_Size();
    int result = zpx_core::Read_Chunk_Header(storage, id);
    if (result != ZPX_OK)
        return result;
    // The tables must be empty: Make_Entries would otherwise overwrite blocks and references still
    // in use.
    if (m_Tables.Draw_Records.Count + m_Tables.Materials.Count + m_Tables.Textures.Count + m_Tables.Light_Sets.Count +
            m_Tables.Blends.Count + m_Tables.Items.Count !=
        0)
    {
        zpx_core::Core_Log("ZPX_STATIC_GEOM: a second 'stab' chunk");
        return ZPX_ERROR_BAD_DATA;
    }
    uint8_t counts_bytes[24];
    if (!zpx_core::Read_Exact(storage, counts_bytes, sizeof counts_bytes))
        return ZPX_ERROR_BAD_DATA;
    uint32_t counts[6];
    for (int k = 0; k < 6; ++k)
        counts[k] = zpx_le::Get_U32(counts_bytes + 4 * k);
    // Every entry takes at least 4 bytes (an item 24): counts the chunk cannot hold are refused before
    // anything is allocated.
    uint64_t least = 4 + 24 + uint64_t(counts[0]) * ZPX_STORED_STATIC_DRAW_RECORD +
                     4 * (uint64_t(counts[1]) + counts[2] + counts[3] + counts[4]) + 24 * uint64_t(counts[5]);
    for (uint32_t count : counts)
        if (count > uint32_t(kMaxEntries))
            least = UINT64_MAX;
    if (least > size)
    {
        zpx_core::Core_Log("ZPX_STATIC_GEOM: chunk 'stab' of %u bytes cannot hold its tables", size);
        return ZPX_ERROR_BAD_DATA;
    }
    // All tables get their final size before the first reference is read, so the slots handed to
    // the storage keep their addresses. If one allocation fails, those already made stay in the
    // tables for Free_Tables.
    if (!Make_Entries(m_Tables.Draw_Records, counts[0]) || !Make_Entries(m_Tables.Materials, counts[1]) ||
        !Make_Entries(m_Tables.Textures, counts[2]) || !Make_Entries(m_Tables.Light_Sets, counts[3]) ||
        !Make_Entries(m_Tables.Blends, counts[4]) || !Make_Entries(m_Tables.Items, counts[5]))
        return ZPX_ERROR_NO_MEMORY;
    uint8_t record[ZPX_STORED_STATIC_DRAW_RECORD];
    for (uint32_t i = 0; i < counts[0]; ++i)
    {
        if (!zpx_core::Read_Exact(storage, record, sizeof record))
            return ZPX_ERROR_BAD_DATA;
        ZPX_STATIC_DRAW_RECORD& out = m_Tables.Draw_Records.Items[i];
        for (int k = 0; k < 4; ++k)
            out.Core_Words[k] = zpx_le::Get_U32(record + 4 * k);
        out.Command = zpx_le::Get_U32(record + 16);
    }
    // From here the reads must follow the order in which Save_Chunks writes: materials, textures,
    // light sets, blends, then items.
    result =
        Read_References(storage, reinterpret_cast<void**>(m_Tables.Materials.Items), int32_t(counts[1]), zpx_id::MATL);
    if (result == ZPX_OK)
        result = Read_References(storage, reinterpret_cast<void**>(m_Tables.Textures.Items), int32_t(counts[2]),
                                 zpx_id::TEXU);
    if (result == ZPX_OK)
        result = Read_References(storage, reinterpret_cast<void**>(m_Tables.Light_Sets.Items), int32_t(counts[3]),
                                 zpx_id::LSET);
    if (result != ZPX_OK)
        return result;
    uint8_t word[4];
    for (uint32_t i = 0; i < counts[4]; ++i)
    {
        if (!zpx_core::Read_Exact(storage, word, 4))
            return ZPX_ERROR_BAD_DATA;
        m_Tables.Blends.Items[i] = zpx_le::Get_U32(word);
    }
    for (uint32_t i = 0; i < counts[5]; ++i)
    {
        uint8_t words[20];
        if (!zpx_core::Read_Exact(storage, words, sizeof words))
            return ZPX_ERROR_BAD_DATA;
        uint32_t block_size = zpx_le::Get_U32(words);
        // The minimum size above counted only the 24 fixed bytes of an item, so the block needs
        // its own test before memory is taken for it.
        if (block_size > kMaxBlock || block_size > size)
        {
            zpx_core::Core_Log("ZPX_STATIC_GEOM: item %u claims a block of %u bytes", i, block_size);
            return ZPX_ERROR_BAD_DATA;
        }
        auto* item = new (std::nothrow) ZPX_STATIC_ITEM{};
        if (item == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        // The item goes into its slot before it is filled, so Free_Tables finds it when one of the
        // returns below is taken.
        m_Tables.Items.Items[i] = item;
        for (int k = 0; k < 4; ++k)
            item->Core_Words[k] = zpx_le::Get_U32(words + 4 + 4 * k);
        result = storage->Read_Reference(reinterpret_cast<ZPX_REFERENCE**>(&item->Geometry), zpx_id::GEOM);
        if (result != ZPX_OK)
            return result;
        if (block_size != 0)
        {
            item->Block = new (std::nothrow) uint8_t[block_size];
            if (item->Block == nullptr)
                return ZPX_ERROR_NO_MEMORY;
            if (!zpx_core::Read_Exact(storage, item->Block, block_size))
                return ZPX_ERROR_BAD_DATA;
            // Set only after the bytes have arrived, so an item never claims more than it holds.
            item->Block_Size = block_size;
        }
    }
    return ZPX_OK;
}

// Draw records and blends are copied by value, while materials, textures and light sets are shared
// and gain a reference. Item geometries are cloned when a clonage is given and shared otherwise.
// An error midway leaves the tables partly filled but still fit for Free_Tables.
int ZPX_STATIC_GEOM::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_GEOMETRY::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::STGM) || source == this)
        return result;
    const ZPX_STATIC_TABLES& from = static_cast<ZPX_STATIC_GEOM*>(source)->m_Tables;
    // Must come after the test for copying onto itself, which would otherwise free the very tables
    // to be read.
    Free_Tables();
    bool ok = Make_Entries(m_Tables.Draw_Records, uint32_t(from.Draw_Records.Count)) &&
              Make_Entries(m_Tables.Blends, uint32_t(from.Blends.Count));
    if (!ok)
        return ZPX_ERROR_NO_MEMORY;
    if (from.Draw_Records.Count > 0)
        std::memcpy(m_Tables.Draw_Records.Items, from.Draw_Records.Items,
                    sizeof(ZPX_STATIC_DRAW_RECORD) * size_t(from.Draw_Records.Count));
    if (from.Blends.Count > 0)
        std::memcpy(m_Tables.Blends.Items, from.Blends.Items, sizeof(uint32_t) * size_t(from.Blends.Count));
    for (int32_t i = 0; i < from.Materials.Count; ++i)
        if (Add_Material(from.Materials.Items[i]) < 0)
            return ZPX_ERROR_NO_MEMORY;
    for (int32_t i = 0; i < from.Textures.Count; ++i)
        if (Add_Texture(from.Textures.Items[i]) < 0)
            return ZPX_ERROR_NO_MEMORY;
    // Appends directly because Add_Light_Set refuses null, and leaving out a null slot would shift
    // the indices of all light sets behind it.
    for (int32_t i = 0; i < from.Light_Sets.Count; ++i)
        if (Hold_Append(m_Tables.Light_Sets, from.Light_Sets.Items[i]) < 0)
            return ZPX_ERROR_NO_MEMORY;
    for (int32_t i = 0; i < from.Items.Count; ++i)
    {
        const ZPX_STATIC_ITEM& item = *from.Items.Items[i];
        ZPX_REFERENCE* geometry = item.Geometry;
        if (clonage != nullptr && geometry != nullptr)
            geometry = clonage->Clone(geometry);
        // The clone is checked before the cast, as Add_Item takes it as a geometry. An item
        // without a geometry also ends the copy here.
        if (geometry == nullptr || !geometry->Is_Kind_Of(zpx_id::GEOM))
            return ZPX_ERROR_FAILED;
        int index = Add_Item(static_cast<ZPX_GEOMETRY*>(geometry), item.Block, item.Block_Size);
        if (index < 0)
            return ZPX_ERROR_NO_MEMORY;
        ZPX_STATIC_ITEM* copy = m_Tables.Items.Items[index];
        // Add_Item fills in only the geometry and the block, so the core words, the lit value and
        // the spheres are carried over separately.
        std::memcpy(copy->Core_Words, item.Core_Words, sizeof item.Core_Words);
        copy->Lit = item.Lit;
        if (!Make_Entries(copy->Spheres, uint32_t(item.Spheres.Count)))
            return ZPX_ERROR_NO_MEMORY;
        if (item.Spheres.Count > 0)
            std::memcpy(copy->Spheres.Items, item.Spheres.Items,
                        sizeof(ZPX_STATIC_SPHERE) * size_t(item.Spheres.Count));
    }
    m_Max_Element_Vertices = static_cast<ZPX_STATIC_GEOM*>(source)->m_Max_Element_Vertices;
    m_No_Alpha_Sort = static_cast<ZPX_STATIC_GEOM*>(source)->m_No_Alpha_Sort;
    return ZPX_OK;
}

namespace
{
// Widest-angle cone over face normals: the axis is the normalised sum of the unit normals; w the smallest
// cosine between the axis and a normal.
void Cone_Of(ZPX_VECTOR* cone1, ZPX_VECTOR* cone2, const std::vector<ZPX_VECTOR>& normals, const ZPX_VECTOR* positions,
             int count)
{
    // The apex is the mean of all positions, with w = 1 as a point.
    ZPX_VECTOR apex(0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < count; ++i)
    {
        apex.x += positions[i].x;
        apex.y += positions[i].y;
        apex.z += positions[i].z;
    }
    if (count > 0)
    {
        apex.x /= float(count);
        apex.y /= float(count);
        apex.z /= float(count);
    }
    ZPX_VECTOR axis(0.0f, 0.0f, 0.0f, 0.0f);
    for (const ZPX_VECTOR& n : normals)
    {
        axis.x += n.x;
        axis.y += n.y;
        axis.z += n.z;
    }
    float length = axis.Norm();
    // Stays at -1, the lowest cosine there is, with a zero axis when there are no normals or they
    // cancel out, as two opposite ones do. No single direction stands for the surface then.
    float widest = -1.0f;
    if (!normals.empty() && length > 1e-6f)
    {
        axis = ZPX_VECTOR(axis.x / length, axis.y / length, axis.z / length, 0.0f);
        // Starts at the largest cosine and drops to the normal furthest from the axis. Normals
        // (1,0,0) and (0,1,0) give the axis (0.707, 0.707, 0) and the cosine 0.707.
        widest = 1.0f;
        for (const ZPX_VECTOR& n : normals)
            widest = std::min(widest, n.x * axis.x + n.y * axis.y + n.z * axis.z);
    }
    else
        axis = ZPX_VECTOR(0.0f, 0.0f, 0.0f, 0.0f);
    *cone1 = ZPX_VECTOR(axis.x, axis.y, axis.z, widest);
    *cone2 = apex;
}

// The normal is the cross product of the edges a to b and a to c, so the order of the corners
// decides its side: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
void Add_Normal(std::vector<ZPX_VECTOR>& normals, const ZPX_VECTOR& a, const ZPX_VECTOR& b, const ZPX_VECTOR& c)
{
    float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    ZPX_VECTOR n(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, 0.0f);
    float length = n.Norm();
    // Triangles with almost no area are left out. They have no usable direction, and strips often
    // contain them where a vertex is repeated.
    if (length > 1e-12f)
        normals.emplace_back(n.x / length, n.y / length, n.z / length, 0.0f);
}
} // namespace

void Zpx_Calculate_Triangle_List_Backface_Culling_Cone(ZPX_VECTOR* cone1, ZPX_VECTOR* cone2,
                                                       const ZPX_VECTOR* positions, int count)
{
    std::vector<ZPX_VECTOR> normals;
    // With a count of 0 no position is read, and the result is a zero axis with w = -1 and the
    // apex at the origin.
    if (positions == nullptr)
        count = 0;
    // Takes three positions per triangle. One or two left over at the end form no triangle and add
    // no normal.
    for (int i = 0; i + 2 < count; i += 3)
        Add_Normal(normals, positions[i], positions[i + 1], positions[i + 2]);
    Cone_Of(cone1, cone2, normals, positions, count);
}

void Zpx_Calculate_Strip_Backface_Culling_Cone(ZPX_VECTOR* cone1, ZPX_VECTOR* cone2, const ZPX_VECTOR* positions,
                                               int count)
{
    std::vector<ZPX_VECTOR> normals;
    if (positions == nullptr)
        count = 0;
    for (int i = 2; i < count; ++i)
        if ((i & 1) == 0)
            Add_Normal(normals, positions[i - 2], positions[i - 1], positions[i]);
        else
            Add_Normal(normals, positions[i - 1], positions[i - 2], positions[i]);
    Cone_Of(cone1, cone2, normals, positions, count);
}
