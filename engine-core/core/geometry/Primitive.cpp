// Primitives ('PRIM'): vertex data, draw commands and an index stream.
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/ChunkIo.h"
#include "zpx/geometry.h"
#include "zpx/material.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Records a drawing as two parallel streams: commands, and index words that belong to the draw
// commands in order. m_Open_Command names the draw command that Add_Indices extends; a state
// setter or Finish sets it to -1, and the next Add_Indices then opens a new command of m_Type.
// Texture and material commands hold a reference, released by Release_Commands. Saving writes
// commands and indices as separate chunks, and loading checks a chunk's size before it fills the
// matching array.
constexpr ZPX_ID kCommandChunk = ZPX_ID_OF("cmds");
constexpr ZPX_ID kIndexChunk = ZPX_ID_OF("indx");
constexpr uint32_t kMaxCommands = 1u << 22;
constexpr uint32_t kMaxIndexWords = 1u << 26;

ZPX_REGISTER_CORE_CLASS(ZPX_PRIMITIVE::Class_Info);

bool Holds_Object(int32_t op)
{
    // The upper half of op carries the texture stage, so the lower half alone tells the kind.
    // Example: a texture command for stage 2 is ZPX_PRIM_TEXTURE | 0x20000 and still counts as
    // holding an object.
    int32_t low = op & 0xffff;
    return low == ZPX_PRIM_TEXTURE || low == ZPX_PRIM_MATERIAL;
}

bool Is_Draw(int32_t op)
{
    return op == ZPX_PRIM_TRIANGLES || op == ZPX_PRIM_STRIPS || op == ZPX_PRIM_QUADS;
}
} // namespace

ZPX_PRIMITIVE::~ZPX_PRIMITIVE()
{
    Release_Commands();
    std::free(m_Commands);
    std::free(m_Indices);
}

ZPX_CLASS(ZPX_PRIMITIVE, zpx_id::PRIM, zpx_id::GEOM, ZPX_NO_FIELDS);

void ZPX_PRIMITIVE::Release_Commands()
{
    for (uint32_t i = 0; i < m_Command_Count; ++i)
        if (Holds_Object(m_Commands[i].Op) && m_Commands[i].Object != nullptr)
        {
            // The slot is emptied before Release, so code that runs while the object goes away
            // cannot find the old pointer here.
            ZPX_REFERENCE* object = m_Commands[i].Object;
            m_Commands[i].Object = nullptr;
            object->Release();
        }
    m_Command_Count = 0;
    m_Open_Command = -1;
}

int ZPX_PRIMITIVE::Append_Command(int32_t op, intptr_t value, ZPX_REFERENCE* object)
{
    if (m_Command_Count == m_Command_Capacity)
    {
        // Capacity grows 8, 16, 32 and so on, which keeps appending cheap. A failed realloc leaves
        // the old block valid, so the list survives. Growth may move the array, which is why the
        // open command is remembered by index and not by pointer.
        if (m_Command_Capacity >= kMaxCommands)
            return ZPX_ERROR_FAILED;
        uint32_t grown = m_Command_Capacity < 8 ? 8 : m_Command_Capacity * 2;
        void* block = std::realloc(m_Commands, sizeof(ZPX_PRIMITIVE_COMMAND) * grown);
        if (block == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        m_Commands = static_cast<ZPX_PRIMITIVE_COMMAND*>(block);
        m_Command_Capacity = grown;
    }
    ZPX_PRIMITIVE_COMMAND& command = m_Commands[m_Command_Count++];
    command.Op = op;
    command.Pad = 0;
    if (Holds_Object(op))
    {
        // The list owns a reference of its own. Null is stored too, as a state command that names
        // no object.
        command.Object = object;
        if (object != nullptr)
            object->Add_Ref();
    }
    else
        command.Value = value;
    return ZPX_OK;
}

int ZPX_PRIMITIVE::Reserve_Indices(uint64_t count)
{
    if (count <= m_Index_Capacity)
        return ZPX_OK;
    if (count > kMaxIndexWords)
        return ZPX_ERROR_FAILED;
    // Doubling is worked out in 64 bits, and a larger request wins: with room for 64 words, asking
    // for 65 gives 128 and asking for 500 gives 500. The capacity here is below count, hence below
    // kMaxIndexWords, so the result fits 32 bits.
    uint64_t grown = m_Index_Capacity < 64 ? 64 : uint64_t(m_Index_Capacity) * 2;
    if (grown < count)
        grown = count;
    void* block = std::realloc(m_Indices, sizeof(uint32_t) * grown);
    if (block == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    m_Indices = static_cast<uint32_t*>(block);
    m_Index_Capacity = static_cast<uint32_t>(grown);
    return ZPX_OK;
}

int ZPX_PRIMITIVE::Begin_Command(int op)
{
    if (!Is_Draw(op))
    {
        zpx_core::Core_Log("ZPX_PRIMITIVE::Begin_Command: %d is not a draw command", op);
        return ZPX_ERROR_FAILED;
    }
    int result = Append_Command(op, 0, nullptr);
    if (result == ZPX_OK)
        m_Open_Command = static_cast<int32_t>(m_Command_Count - 1);
    return result;
}

// Makes room for count more entries in the open draw command and returns them zeroed for the
// caller to fill. The pointer goes stale when a later call makes the table grow. In a strip
// command one call is one strip.
uint32_t* ZPX_PRIMITIVE::Add_Indices(int count)
{
    if (count < 0)
        return nullptr;
    if (m_Open_Command < 0 && Begin_Command(m_Type) != ZPX_OK)
        return nullptr;
    ZPX_PRIMITIVE_COMMAND& command = m_Commands[m_Open_Command];
    bool strips = command.Op == ZPX_PRIM_STRIPS;
    uint64_t words = uint64_t(m_Index_Count) + uint64_t(count) + (strips ? 1 : 0);
    if (Reserve_Indices(words) != ZPX_OK)
    {
        zpx_core::Core_Log("ZPX_PRIMITIVE::Add_Indices: no room for %d more entries", count);
        return nullptr;
    }
    if (strips)
    {
        // A strip is stored as its length followed by its entries, and Value counts strips; for
        // the other draw ops Value counts entries. Strips of 5 and 4 give the words 5, five
        // entries, 4, four entries: 11 words and a Value of 2. Triangle calls of 6 and 3 give 9
        // words and a Value of 9.
        m_Indices[m_Index_Count++] = static_cast<uint32_t>(count);
        command.Value += 1;
    }
    else
        command.Value += count;
    uint32_t* entries = m_Indices + m_Index_Count;
    if (count > 0) // with no entries the table may not exist yet (m_Indices null)
        std::memset(entries, 0, sizeof(uint32_t) * size_t(count));
    m_Index_Count += static_cast<uint32_t>(count);
    return entries;
}

uint32_t* ZPX_PRIMITIVE::Alloc_Indices(int count)
{
    if (count < 0)
        return nullptr;
    // Draw commands go; state commands (and the references they hold) stay in their order.
    uint32_t kept = 0;
    // Compacts in place; kept cannot pass i, so no command is overwritten before it is read. The
    // dropped draw commands hold no references. Example: material, draw, texture, draw becomes
    // material, texture, and then the fresh draw command opened below.
    for (uint32_t i = 0; i < m_Command_Count; ++i)
        if (!Is_Draw(m_Commands[i].Op))
            m_Commands[kept++] = m_Commands[i];
    m_Command_Count = kept;
    m_Index_Count = 0;
    m_Open_Command = -1;
    if (Begin_Command(m_Type) != ZPX_OK)
        return nullptr;
    return Add_Indices(count);
}

int ZPX_PRIMITIVE::Clear_Commands()
{
    m_Command_Count = 0;
    m_Open_Command = -1;
    return ZPX_OK;
}

int ZPX_PRIMITIVE::Clear_Indices()
{
    m_Index_Count = 0;
    return ZPX_OK;
}

int ZPX_PRIMITIVE::Set_Type(int op)
{
    if (!Is_Draw(op))
        return ZPX_ERROR_FAILED;
    // Takes effect for draw commands opened later; those already in the list keep their op.
    m_Type = op;
    return ZPX_OK;
}

// A state command ends the open draw command: entries added after it belong to a new draw command, so the
// stream stays in command order.
int ZPX_PRIMITIVE::Set_Material(ZPX_MATERIAL* material)
{
    m_Open_Command = -1;
    return Append_Command(ZPX_PRIM_MATERIAL, 0, material);
}

int ZPX_PRIMITIVE::Set_Texture(ZPX_TEXTURE_UNIT* texture, int stage)
{
    if (stage < 0 || stage > 7)
        return ZPX_ERROR_FAILED;
    m_Open_Command = -1;
    return Append_Command(ZPX_PRIM_TEXTURE | (stage << 16), 0, texture);
}

int ZPX_PRIMITIVE::Set_Blend(uint32_t blend_a, uint32_t blend_b, int layer)
{
    if (layer < 0 || layer > 7)
        return ZPX_ERROR_FAILED;
    m_Open_Command = -1;
    // Both values are cut to 16 bits and packed into one word: 5 and 6 become 0x00060005. The
    // result fits the 4 bytes that Save_Chunks writes for a value.
    return Append_Command(ZPX_PRIM_BLEND | (layer << 16), intptr_t((blend_a & 0xffff) | (blend_b & 0xffff) << 16),
                          nullptr);
}

int ZPX_PRIMITIVE::Set_Layer_Param_A(uint32_t value, int layer)
{
    if (layer < 0 || layer > 7)
        return ZPX_ERROR_FAILED;
    m_Open_Command = -1;
    return Append_Command(ZPX_PRIM_ADDRESS_U | (layer << 16), intptr_t(value), nullptr);
}

int ZPX_PRIMITIVE::Set_Layer_Param_B(uint32_t value, int layer)
{
    if (layer < 0 || layer > 7)
        return ZPX_ERROR_FAILED;
    m_Open_Command = -1;
    return Append_Command(ZPX_PRIM_ADDRESS_V | (layer << 16), intptr_t(value), nullptr);
}

int ZPX_PRIMITIVE::Finish()
{
    m_Open_Command = -1;
    return Refresh();
}

int ZPX_PRIMITIVE::Commit()
{
    ++m_Commit_Count;
    return ZPX_OK;
}

int ZPX_PRIMITIVE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPX_GEOMETRY::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    uint8_t word[4];
    uint8_t header[12];
    zpx_le::Put_U16(header, zpx_core::kChunkVersion);
    zpx_le::Put_U16(header + 2, 0);
    zpx_le::Put_U32(header + 4, static_cast<uint32_t>(m_Type));
    // Twelve header bytes hold the version, a zero half-word, the draw type and the command count.
    // A command then takes 8 bytes, its op and either a reference or a value. Load_Chunk relies on
    // these sizes, so both methods must change together.
    zpx_le::Put_U32(header + 8, m_Command_Count);
    builder->Begin_Chunk(kCommandChunk, 0);
    result = builder->Write(header, 12);
    for (uint32_t i = 0; i < m_Command_Count && result == ZPX_OK; ++i)
    {
        const ZPX_PRIMITIVE_COMMAND& command = m_Commands[i];
        zpx_le::Put_U32(word, static_cast<uint32_t>(command.Op));
        result = builder->Write(word, 4);
        if (result != ZPX_OK)
            break;
        if (Holds_Object(command.Op))
            result = builder->Write_Reference(command.Object);
        else
        {
            zpx_le::Put_U32(word, static_cast<uint32_t>(command.Value));
            result = builder->Write(word, 4);
        }
    }
    // End_Chunk runs after a failed write as well, so the chunk is closed; the write error then
    // takes precedence over that of closing.
    int end = builder->End_Chunk();
    if (result != ZPX_OK || end != ZPX_OK)
        return result != ZPX_OK ? result : end;
    zpx_core::Chunk_Writer indices;
    indices.U32(m_Index_Count);
    for (uint32_t i = 0; i < m_Index_Count; ++i)
        indices.U32(m_Indices[i]);
    return indices.Write(builder, kIndexChunk);
}

int ZPX_PRIMITIVE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kIndexChunk)
    {
        zpx_core::Chunk_Bytes bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
        uint32_t count = 0;
        // The count must explain the remaining bytes exactly: 3 words need 4 + 12 = 16 bytes. This
        // test also bounds the allocation before it is made.
        if (!reader.U32(count) || count > kMaxIndexWords || uint64_t(count) * 4 != reader.Remaining())
        {
            zpx_core::Core_Log("ZPX_PRIMITIVE: chunk 'indx' of %zu bytes cannot hold %u words", bytes.size(), count);
            return ZPX_ERROR_BAD_DATA;
        }
        m_Index_Count = 0;
        if (Reserve_Indices(count) != ZPX_OK)
            return ZPX_ERROR_NO_MEMORY;
        reader.U32s(m_Indices, count);
        m_Index_Count = count;
        return ZPX_OK;
    }
    if (id != kCommandChunk)
        return ZPX_GEOMETRY::Load_Chunk(id, storage);

    uint32_t size = storage->Get_Size();
    int result = zpx_core::Read_Chunk_Header(storage, id);
    if (result != ZPX_OK)
        return result;
    uint8_t head[8];
    if (!zpx_core::Read_Exact(storage, head, 8))
        return ZPX_ERROR_BAD_DATA;
    int32_t type = static_cast<int32_t>(zpx_le::Get_U32(head));
    uint32_t count = zpx_le::Get_U32(head + 4);
    // Five commands need 5 * 8 + 12 = 52 bytes. Checking this first keeps a wrong count from
    // sizing the array.
    if (count > kMaxCommands || uint64_t(count) * 8 + 12 != size || !Is_Draw(type))
    {
        zpx_core::Core_Log("ZPX_PRIMITIVE: chunk 'cmds' of %u bytes cannot hold %u commands of type %d", size, count,
                           type);
        return ZPX_ERROR_BAD_DATA;
    }
    // References may be patched after this chunk, so the command array is made once at its final size.
    if (m_Command_Count != 0)
    {
        zpx_core::Core_Log("ZPX_PRIMITIVE: a second 'cmds' chunk");
        return ZPX_ERROR_BAD_DATA;
    }
    if (count > m_Command_Capacity)
    {
        void* block = std::realloc(m_Commands, sizeof(ZPX_PRIMITIVE_COMMAND) * count);
        if (block == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        m_Commands = static_cast<ZPX_PRIMITIVE_COMMAND*>(block);
        m_Command_Capacity = count;
    }
    m_Type = type;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t word[4];
        if (!zpx_core::Read_Exact(storage, word, 4))
            return ZPX_ERROR_BAD_DATA;
        ZPX_PRIMITIVE_COMMAND& command = m_Commands[m_Command_Count];
        command.Op = static_cast<int32_t>(zpx_le::Get_U32(word));
        command.Pad = 0;
        command.Value = 0;
        ++m_Command_Count; // counted before the reference is read, so the destructor releases it
        if (Holds_Object(command.Op))
            result = storage->Read_Reference(&command.Object,
                                             (command.Op & 0xffff) == ZPX_PRIM_MATERIAL ? zpx_id::MATL : zpx_id::TEXU);
        else if (zpx_core::Read_Exact(storage, word, 4))
            command.Value = intptr_t(zpx_le::Get_U32(word));
        else
            result = ZPX_ERROR_BAD_DATA;
        if (result != ZPX_OK)
        {
            zpx_core::Core_Log("ZPX_PRIMITIVE: command %u of %u is unreadable", i, count);
            return result;
        }
    }
    return ZPX_OK;
}

int ZPX_PRIMITIVE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_GEOMETRY::Copy(source, clonage);
    if (result != ZPX_OK || !source->Is_Kind_Of(zpx_id::PRIM) || source == this)
        return result;
    auto* other = static_cast<ZPX_PRIMITIVE*>(source);
    Release_Commands();
    m_Index_Count = 0;
    if (Reserve_Indices(other->m_Index_Count) != ZPX_OK)
        return ZPX_ERROR_NO_MEMORY;
    for (uint32_t i = 0; i < other->m_Command_Count; ++i)
    {
        const ZPX_PRIMITIVE_COMMAND& command = other->m_Commands[i];
        // Append_Command takes a new reference for a held object, so both primitives share
        // materials and textures; clonage is not used for them.
        result = Append_Command(command.Op, command.Value, Holds_Object(command.Op) ? command.Object : nullptr);
        if (result != ZPX_OK)
            return result;
    }
    // With no indices either table may still be null, and memcpy must not be given a null pointer.
    if (other->m_Index_Count != 0)
        std::memcpy(m_Indices, other->m_Indices, sizeof(uint32_t) * other->m_Index_Count);
    m_Index_Count = other->m_Index_Count;
    m_Type = other->m_Type;
    m_Open_Command = -1;
    return ZPX_OK;
}
