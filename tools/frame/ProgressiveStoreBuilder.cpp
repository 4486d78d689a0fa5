// PROGRESSIVE_STORE_BUILDER: progressive levels kept aside and appended round-robin, and the compression
// pass that rewrites a finished file with its top-level lists deflated.
#include "frame/ProgressiveStoreBuilder.h"

#include "frame/RefPtr.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "frame/ZipSave.h"
#include "platform/files.h"
#include "zpx/endian.h"
#include "zpx/kernel.h"
#include "zpx/scenefile.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace
{
namespace scene_file = zpx_scene_file;

constexpr int32_t kTrue = 1;

// A new object of the class made through the kernel (so a redirection of the class is followed), held by
// the holder; null when the kernel makes none of that kind.
ZPX_REFERENCE* Make_Held(ZPX_ID id, ZPX_REF_PTR<ZPX_REFERENCE>& holder)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    holder.Assign(kernel != nullptr ? kernel->Create_Object(id) : nullptr);
    if (!holder || !holder->Is_Kind_Of(id))
    {
        zpx_tools::Tool_Log("PROGRESSIVE_STORE_BUILDER: the kernel makes no '%.4s'",
                            reinterpret_cast<const char*>(&id));
        holder.Assign(nullptr);
        return nullptr;
    }
    return holder.Get();
}

// Copies the finished file read by storage into writer, every list directly inside the root turned into a
// 'zip!' chunk compressed by zip, the other chunks as they are. 0, or the code that stopped the copy.
int Copy_Compressed(ZPX_STORAGE* storage, ZPX_STORE_BUILDER* writer, ZIP_SAVE* zip)
{
    ZPX_ID root_type = storage->Object_Class_Id();
    ZPX_ID container = storage->List_Id();
    if (container == 0)
    {
        zpx_tools::Tool_Log("PROGRESSIVE_STORE_BUILDER: the file to compress has no root list");
        return ZPX_ERROR_BAD_DATA;
    }
    // Begin_Chunk, not Begin_List: the version chunk comes over with the other chunks.
    writer->Begin_Chunk(root_type, container);
    int walk = storage->Enter_List();
    if (walk != ZPX_OK && walk != ZPX_ERROR_NOT_FOUND)
        return walk;
    std::vector<uint8_t> data;
    for (; walk == ZPX_OK; walk = storage->Next_Chunk())
    {
        ZPX_ID id = storage->Object_Class_Id();
        bool list = storage->List_Id() != 0;
        uint32_t size = storage->Get_Size();
        uint32_t length = list ? size - 4 : size; // a list's data as the storage reads it: after its type
        try
        {
            data.resize(length);
        }
        catch (const std::bad_alloc&)
        {
            return ZPX_ERROR_NO_MEMORY;
        }
        if (storage->Read(data.data(), length) != length)
        {
            zpx_tools::Tool_Log("PROGRESSIVE_STORE_BUILDER: chunk '%.4s' of %u bytes could not be read back",
                                reinterpret_cast<const char*>(&id), length);
            return ZPX_ERROR_BAD_DATA;
        }
        if (!list)
        {
            if (int result = writer->Write_Chunk(id, data.data(), length))
                return result;
            continue;
        }
        writer->Begin_Chunk(scene_file::Zip, 0);
        uint8_t head[scene_file::kChunk_Header_Size];
        scene_file::Put_Chunk_Header(head, id, size);
        if (int result = writer->Write(head, sizeof head))
            return result;
        // A list that cannot be compressed stops the pass and the file is saved uncompressed: going on would
        // write a 'zip!' chunk without its data, a file whose lists no reader can inflate.
        if (int result = zip->Compress(data.data(), length))
        {
            zpx_tools::Tool_Log("PROGRESSIVE_STORE_BUILDER: list '%.4s' of %u bytes cannot be compressed (zlib %d)",
                                reinterpret_cast<const char*>(&id), size, result);
            return result == Z_MEM_ERROR || result == Z_BUF_ERROR ? ZPX_ERROR_NO_MEMORY : ZPX_ERROR_FAILED;
        }
        if (int result = zip->Flush(writer))
            return result;
        if (int result = writer->End_Chunk())
            return result;
    }
    if (walk != ZPX_ERROR_NOT_FOUND)
        return walk;
    storage->Leave_List();
    return writer->End_Chunk(); // the root: the compressed file replaces the uncompressed one now
}
} // namespace

ZPX_FIELD_INFO PROGRESSIVE_STORE_BUILDER::Fields[2] = {
    {ZPX_FIELD_OFFSET(PROGRESSIVE_STORE_BUILDER, m_Prog), zpx_tools_field::Prog, "prog", &kTrue},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_STORE_BUILDER, m_Zip), zpx_tools_field::Zip, "zip", &kTrue},
};

ZPX_CLASS(PROGRESSIVE_STORE_BUILDER, zpx_tools_id::PSTO, zpx_tools_id::STOB, Fields);

PROGRESSIVE_STORE_BUILDER::PROGRESSIVE_STORE_BUILDER()
{
    Reset_Fields();
}

PROGRESSIVE_STORE_BUILDER::~PROGRESSIVE_STORE_BUILDER()
{
    Close();
}

int PROGRESSIVE_STORE_BUILDER::Open(const char* path)
{
    m_Close_Result = 0;
    int result = STORE_BUILDER::Open(path);
    if (result == ZPX_OK)
    {
        Drop_Progressive();
        m_Compression_Pending = 0;
        m_Compression_Result = 0;
    }
    return result;
}

void PROGRESSIVE_STORE_BUILDER::Drop_Progressive()
{
    m_Side = FILE_CONTEXT();
    m_Progressive.clear();
    m_Active = &m_Main;
}

void PROGRESSIVE_STORE_BUILDER::Close()
{
    bool compress = m_Compression_Pending != 0;
    m_Compression_Pending = 0;
    m_Keep_Finished = false;
    // The complete uncompressed file waits in its temporary file: the destination is replaced once, by
    // the compressed file (or by the uncompressed one when compressing fails).
    std::string finished = Take_Finished();
    std::string path;
    try
    {
        if (!finished.empty())
            path = Destination();
    }
    catch (const std::bad_alloc&)
    {
        platform::RemoveScratch(finished);
        finished.clear();
        m_Compression_Result = ZPX_ERROR_NO_MEMORY;
        m_Close_Result = ZPX_ERROR_NO_MEMORY;
        zpx_tools::Tool_Log("PROGRESSIVE_STORE_BUILDER: no memory to finish the file; the old file is left as it was");
    }
    Drop_Progressive();
    STORE_BUILDER::Close();
    if (finished.empty())
        return;
    if (compress)
    {
        m_Compression_Result = Compress_File(finished, path);
        if (m_Compression_Result == ZPX_OK)
        {
            platform::RemoveScratch(finished);
            return;
        }
        zpx_tools::Tool_Log("PROGRESSIVE_STORE_BUILDER: \"%s\" could not be compressed (%d); it is saved uncompressed",
                            path.c_str(), m_Compression_Result);
    }
    if (!platform::CommitScratch(finished, path))
    {
        // The file never reached its place: the close says so (Get_Close_Result), where the job once reported
        // the save as done (a FIFO no program read from, "saved without compression", exit code 0, nothing
        // written).
        Set_Failure_Text(platform::DescribeReplaceFailure(path, errno));
        zpx_tools::Tool_Log("PROGRESSIVE_STORE_BUILDER: cannot write \"%s\": %s; the old file is left as it was",
                            path.c_str(), Get_Failure_Text().c_str());
        m_Error = ZPX_ERROR_FILE;
        m_Close_Result = ZPX_ERROR_FILE;
        if (m_Compression_Result == ZPX_OK)
            m_Compression_Result = ZPX_ERROR_FILE;
    }
}

int PROGRESSIVE_STORE_BUILDER::End_Chunk()
{
    if (m_Error != 0 || !Current_Is_Main_Root())
        return STORE_BUILDER::End_Chunk();
    if (Has_Pending())
    {
        if (int result = Place_Deferred())
            return Fail(result);
    }
    if (m_Prog != 0)
    {
        if (int result = Append_Progressive())
            return Fail(result);
    }
    // With zip on, the complete file is kept aside for the compression pass; only a file that was written
    // completely is compressed.
    m_Keep_Finished = m_Zip != 0;
    int result = STORE_BUILDER::End_Chunk();
    if (result == ZPX_OK && m_Zip != 0)
        m_Compression_Pending = 1;
    else
        m_Keep_Finished = false;
    return result;
}

void PROGRESSIVE_STORE_BUILDER::Begin_Progressive()
{
    if (m_Prog == 0 || m_Error != 0 || m_Active != &m_Main)
        return;
    CHUNK_NODE* list = m_Main.Current;
    if (list == nullptr || list->Record < 0)
        return; // only an object's own list can carry progressive data
    // The levels are kept aside in memory rather than in a side file beside the output: a side file that cannot
    // be made would lose the levels (or break the main file), and one left by an interrupted job would lie
    // beside the scene. The section appended is the same.
    if (m_Side.Root == nullptr)
    {
        CHUNK_NODE* root = New_Node(scene_file::Progressive, scene_file::LIST);
        if (root == nullptr)
            return;
        m_Side.Root = m_Side.Current = root;
    }
    // The levels name their object by index.
    if (Give_Definition(list->Record) != ZPX_OK)
        return;
    m_Active = &m_Side;
    if (Begin_List(scene_file::Progressive, nullptr) != ZPX_OK)
    {
        m_Active = &m_Main;
        return;
    }
    try
    {
        m_Progressive.push_back({m_Side.Current, list->Record, 0});
    }
    catch (const std::bad_alloc&)
    {
        Fail(ZPX_ERROR_NO_MEMORY);
        m_Active = &m_Main;
    }
}

void PROGRESSIVE_STORE_BUILDER::End_Progressive()
{
    if (m_Prog == 0 || m_Active != &m_Side)
        return;
    End_List();
    m_Active = &m_Main;
}

int PROGRESSIVE_STORE_BUILDER::Append_Progressive()
{
    if (m_Side.Root == nullptr)
        return ZPX_OK;
    // Whatever the objects left open aside is ended with the side tree's root.
    for (CHUNK_NODE* node = m_Side.Current; node != nullptr; node = node->Parent)
        if (int result = Close_Node(node))
            return result;
    m_Side.Current = nullptr;
    m_Active = &m_Main;

    std::vector<std::vector<CHUNK_NODE*>> levels;
    std::vector<size_t> round;
    try
    {
        levels.resize(m_Progressive.size());
        for (size_t i = 0; i < m_Progressive.size(); ++i)
        {
            for (const CHUNK_PART& part : m_Progressive[i].List->Parts)
                if (part.Child != nullptr)
                    levels[i].push_back(part.Child);
            round.push_back(i);
        }
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }

    // One pass gives every object that still has a level its next one, in the order the objects began.
    std::vector<size_t> next;
    while (!round.empty())
    {
        next.clear();
        for (size_t i : round)
        {
            PROGRESSIVE_RECORD& record = m_Progressive[i];
            if (size_t(record.Level) >= levels[i].size())
                continue; // no level (left): an empty bracket writes nothing
            CHUNK_NODE* level = levels[i][size_t(record.Level++)];
            uint8_t index[4];
            zpx_le::Put_U32(index, m_Records[record.Record].Index);
            Begin_List(scene_file::Progressive, nullptr);
            Write_Chunk(scene_file::Progressive, index, 4);
            // The level becomes one plain chunk: a list level keeps its type as the first four data bytes.
            Begin_Chunk(level->List ? level->Type : level->Id, 0);
            CHUNK_NODE* chunk = m_Main.Current;
            if (m_Error != 0)
                return m_Error;
            if (level->List)
            {
                uint8_t type[4];
                zpx_le::Put_U32(type, level->Type);
                Write(type, 4);
            }
            try
            {
                for (const CHUNK_PART& part : level->Parts)
                {
                    chunk->Parts.push_back(part);
                    if (part.Child != nullptr)
                        part.Child->Parent = chunk;
                }
                level->Parts.clear();
                if (size_t(record.Level) < levels[i].size())
                    next.push_back(i);
            }
            catch (const std::bad_alloc&)
            {
                return Fail(ZPX_ERROR_NO_MEMORY);
            }
            End_Chunk();
            End_List();
            if (m_Error != 0)
                return m_Error;
        }
        round.swap(next);
    }
    return ZPX_OK;
}

int PROGRESSIVE_STORE_BUILDER::Compress_File(const std::string& source, const std::string& path)
{
    ZPX_REF_PTR<ZPX_REFERENCE> storage_holder;
    ZPX_REF_PTR<ZPX_REFERENCE> writer_holder;
    ZPX_REF_PTR<ZPX_REFERENCE> zip_holder;
    auto* storage = static_cast<ZPX_STORAGE*>(Make_Held(zpx_id::STOR, storage_holder));
    auto* writer = static_cast<ZPX_STORE_BUILDER*>(Make_Held(zpx_tools_id::STOB, writer_holder));
    auto* zip = static_cast<ZIP_SAVE*>(Make_Held(zpx_tools_id::ZIPW, zip_holder));
    if (storage == nullptr || writer == nullptr || zip == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    if (writer->Is_Kind_Of(zpx_tools_id::PSTO))
    {
        // 'STOB' redirected to a progressive writer: this copy must not start a pass of its own.
        const int32_t off = 0;
        writer->Set_Field_Value(zpx_tools_field::Prog, &off);
        writer->Set_Field_Value(zpx_tools_field::Zip, &off);
    }
    if (int result = storage->Open_File(source.c_str()))
        return result;
    // The writer keeps the new file in a temporary file and puts it in place only once it is complete.
    if (int result = writer->Open(path.c_str()))
        return result;
    int result = Copy_Compressed(storage, writer, zip);
    writer->Close(); // drops the temporary file when the copy stopped
    return result;
}
