// STORE_BUILDER: the chunk tree in memory, objects and their indices, references, the deferred list, and the
// file written through a temporary file once the root list ends.
#include "frame/StoreBuilder.h"

#include "frame/FilePaths.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zpx/endian.h"
#include "zpx/kernel.h"
#include "zpx/scenefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace scene_file = zpx_scene_file;

const char* Text_Of(const ZPX_ID& id)
{
    return reinterpret_cast<const char*>(&id);
}

// Materials and texture units always carry an index, referenced or not, so that a viewer can share them.
bool Always_Indexed(ZPX_ID list_type)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    const ZPX_CLASS_INFO* info = kernel != nullptr ? kernel->Find_Class_Info(list_type) : nullptr;
    return Zpx_Class_Derives(info, zpx_id::TEXU) || Zpx_Class_Derives(info, zpx_id::MATL);
}

} // namespace

// Where the serialised file goes: a descriptor through a buffer, or a byte vector.
class STORE_BUILDER::CHUNK_OUTPUT
{
public:
    explicit CHUNK_OUTPUT(int descriptor) : m_Descriptor(descriptor) { m_Buffer.reserve(kBuffer_Size); }
    explicit CHUNK_OUTPUT(std::vector<uint8_t>* memory) : m_Memory(memory) {}

    void Put(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (m_Memory != nullptr)
        {
            m_Memory->insert(m_Memory->end(), bytes, bytes + size);
            return;
        }
        if (m_Buffer.size() + size > kBuffer_Size)
            Drain();
        if (size >= kBuffer_Size)
            Write_Out(bytes, size); // large ranges go out directly
        else
            m_Buffer.insert(m_Buffer.end(), bytes, bytes + size);
    }
    void Put_U32(uint32_t value)
    {
        uint8_t word[4];
        zpx_le::Put_U32(word, value);
        Put(word, 4);
    }
    // Everything written and nothing failed.
    bool Finish()
    {
        Drain();
        return m_Error == 0;
    }
    // The system's code of the failed write, 0 when none.
    int Error() const { return m_Error; }

private:
    static constexpr size_t kBuffer_Size = size_t(1) << 20;

    void Drain()
    {
        Write_Out(m_Buffer.data(), m_Buffer.size());
        m_Buffer.clear();
    }
    void Write_Out(const uint8_t* data, size_t size)
    {
        while (size > 0 && m_Error == 0)
        {
            ssize_t written = ::write(m_Descriptor, data, size);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                m_Error = errno != 0 ? errno : EIO;
                return;
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
    }

    int m_Descriptor = -1;
    std::vector<uint8_t>* m_Memory = nullptr;
    std::vector<uint8_t> m_Buffer;
    int m_Error = 0;
};

namespace
{
constexpr int32_t kStore_False = 0;
} // namespace

ZPX_FIELD_INFO STORE_BUILDER::Fields[1] = {
    {ZPX_FIELD_OFFSET(STORE_BUILDER, m_Fast), zpx_tools_field::Fast, "fast", &kStore_False},
};

ZPX_CLASS(STORE_BUILDER, zpx_tools_id::STOB, zpx_id::NAME, Fields);

STORE_BUILDER::STORE_BUILDER()
{
    Reset_Fields();
}

STORE_BUILDER::~STORE_BUILDER()
{
    Drop_File();
    platform::RemoveScratch(m_Finished_Path);
    m_Records.Free();
}

ZPX_ID STORE_BUILDER::List_Type_Of(ZPX_REFERENCE* object)
{
    return Zpx_List_Type_Of(object != nullptr ? object->Get_Class_Info() : nullptr);
}

int STORE_BUILDER::Fail(int code)
{
    if (m_Error == 0)
        m_Error = code;
    return code;
}

// ---------------------------------------------------------------------------------------------------------
// Files

int STORE_BUILDER::Open(const char* path)
{
    m_Failure_Text.clear();
    if (path == nullptr || path[0] == '\0')
    {
        zpx_tools::Tool_Log("STORE_BUILDER::Open: no path");
        errno = ENOENT;
        return ZPX_ERROR_FILE;
    }
    // Resolved as the core resolves the paths of its own saves: the file's own name as written.
    std::string real;
    if (!zpx_tools::Resolve_Tool_Output(path, real))
    {
        zpx_tools::Tool_Log("STORE_BUILDER::Open: \"%s\" leaves the data root", path);
        m_Failure_Text = "the name leaves the data root";
        errno = EACCES;
        return ZPX_ERROR_FILE;
    }
    struct stat status;
    if (::stat(real.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    {
        zpx_tools::Tool_Log("STORE_BUILDER::Open: \"%s\" is a folder", real.c_str());
        m_Failure_Text = platform::DescribeReplaceFailure(real, EISDIR);
        errno = EISDIR;
        return ZPX_ERROR_FILE;
    }
    // The temporary file is made now, so that a destination that cannot be written fails here, where the
    // caller can offer to retry, and not after the whole scene was written.
    std::string temp;
    int descriptor = platform::CreateScratch(real, temp);
    if (descriptor < 0)
    {
        int error = errno;
        m_Failure_Text = platform::DescribeReplaceFailure(real, error);
        zpx_tools::Tool_Log("STORE_BUILDER::Open: cannot write \"%s\": %s", real.c_str(), m_Failure_Text.c_str());
        errno = error;
        return ZPX_ERROR_FILE;
    }

    Close(); // a previous file still open is finished (or dropped) first
    Drop_File();
    // One builder may write many files: every file starts with an empty object table and index 1.
    m_Records.Count = 0;
    m_Next_Index = 1;
    m_Open = true;
    m_Path = real;
    m_Temp_Path = temp;
    m_Descriptor = descriptor;
    if (Get_Name() == nullptr)
        Set_Name(path);
    return ZPX_OK;
}

void STORE_BUILDER::Close()
{
    if (m_Descriptor >= 0)
    {
        zpx_tools::Tool_Log("STORE_BUILDER: \"%s\" was not completed; the old file is left as it was", m_Path.c_str());
        ::close(m_Descriptor);
        m_Descriptor = -1;
        platform::RemoveScratch(m_Temp_Path);
    }
    Drop_File();
}

// Frees the chunk tree and everything of the file. The object table outlives the file without its nodes.
void STORE_BUILDER::Drop_File()
{
    if (m_Descriptor >= 0)
    {
        ::close(m_Descriptor);
        m_Descriptor = -1;
        platform::RemoveScratch(m_Temp_Path);
    }
    for (int32_t i = 0; i < m_Records.Count; ++i)
        m_Records[i].List = m_Records[i].Index_Chunk = nullptr;
    m_Record_Of.clear();
    m_Pending.clear();
    std::vector<ZPX_REFERENCE*>().swap(m_Pending_Order);
    m_Pending_Cursor = 0;
    std::deque<CHUNK_NODE>().swap(m_Nodes);
    std::vector<std::unique_ptr<uint8_t[]>>().swap(m_Blocks);
    m_Block_Next = nullptr;
    m_Block_Left = 0;
    m_Main = FILE_CONTEXT();
    m_Active = &m_Main;
    m_Version = nullptr;
    m_Error = 0;
    m_Open = false;
    m_Path.clear();
    m_Temp_Path.clear();
}

int STORE_BUILDER::Write_File()
{
    if (m_Descriptor < 0)
    {
        zpx_tools::Tool_Log("STORE_BUILDER: the root list ended but no file is open");
        return Fail(ZPX_ERROR_FILE);
    }
    int error = 0; // the system's code of the first step that failed
    try
    {
        CHUNK_OUTPUT out(m_Descriptor);
        Serialize(m_Main.Root, out);
        if (!out.Finish())
            error = out.Error();
        else if (::fsync(m_Descriptor) != 0)
            error = errno;
    }
    catch (const std::bad_alloc&)
    {
        error = ENOMEM;
    }
    if (::close(m_Descriptor) != 0 && error == 0)
        error = errno;
    m_Descriptor = -1;
    if (error == 0 && m_Keep_Finished)
    {
        // Complete: kept for the later pass, which puts it (or what it makes of it) in place.
        platform::RemoveScratch(m_Finished_Path);
        m_Finished_Path.swap(m_Temp_Path);
        m_Temp_Path.clear();
        return ZPX_OK;
    }
    if (error == 0)
    {
        if (platform::CommitScratch(m_Temp_Path, m_Path))
            return ZPX_OK;
        error = errno;
    }
    m_Failure_Text = platform::DescribeReplaceFailure(m_Path, error);
    zpx_tools::Tool_Log("STORE_BUILDER: cannot write \"%s\": %s; the old file is left as it was", m_Path.c_str(),
                        m_Failure_Text.c_str());
    platform::RemoveScratch(m_Temp_Path);
    return Fail(ZPX_ERROR_FILE);
}

// Open nodes (only while a file is unfinished) show the size they began with and no pad byte, as an
// unfinished file on the disk would.
void STORE_BUILDER::Serialize(const CHUNK_NODE* node, CHUNK_OUTPUT& out) const
{
    uint64_t size = node->Closed ? node->Size : (node->List ? 4 : 0);
    out.Put_U32(node->Id);
    out.Put_U32(static_cast<uint32_t>(size));
    if (node->List)
        out.Put_U32(node->Type);
    for (const CHUNK_PART& part : node->Parts)
    {
        if (part.Child != nullptr)
            Serialize(part.Child, out);
        else
            out.Put(part.Bytes, part.Length);
    }
    if (node->Closed && (size & 1) != 0)
    {
        const uint8_t pad = 0;
        out.Put(&pad, 1);
    }
}

int STORE_BUILDER::Peek_Bytes(std::vector<uint8_t>& out) const
{
    out.clear();
    if (m_Main.Root == nullptr)
        return ZPX_ERROR_FAILED;
    try
    {
        CHUNK_OUTPUT memory(&out);
        Serialize(m_Main.Root, memory);
        return ZPX_OK;
    }
    catch (const std::bad_alloc&)
    {
        out.clear();
        return ZPX_ERROR_NO_MEMORY;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Chunks

STORE_BUILDER::CHUNK_NODE* STORE_BUILDER::New_Node(ZPX_ID id, ZPX_ID container)
{
    try
    {
        CHUNK_NODE& node = m_Nodes.emplace_back();
        node.List = container != 0;
        node.Id = node.List ? container : id;
        node.Type = node.List ? id : 0;
        node.Size = node.List ? 4 : 0;
        return &node;
    }
    catch (const std::bad_alloc&)
    {
        Fail(ZPX_ERROR_NO_MEMORY);
        return nullptr;
    }
}

int STORE_BUILDER::Append_Child(CHUNK_NODE* parent, CHUNK_NODE* child)
{
    try
    {
        parent->Parts.push_back({child, nullptr, 0});
        child->Parent = parent;
        return ZPX_OK;
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
}

uint8_t* STORE_BUILDER::Arena_Room(uint32_t size)
{
    constexpr size_t kBlock_Size = size_t(1) << 20;
    if (size > m_Block_Left)
    {
        size_t block = std::max<size_t>(kBlock_Size, size);
        m_Blocks.emplace_back(new uint8_t[block]);
        m_Block_Next = m_Blocks.back().get();
        m_Block_Left = block;
    }
    uint8_t* room = m_Block_Next;
    m_Block_Next += size;
    m_Block_Left -= size;
    return room;
}

int STORE_BUILDER::Append_Bytes(CHUNK_NODE* node, const void* data, uint32_t size, uint8_t** placed)
{
    try
    {
        uint8_t* room = Arena_Room(size);
        std::memcpy(room, data, size);
        if (placed != nullptr)
            *placed = room;
        // Bytes that follow the node's last bytes in the same block extend that piece.
        if (!node->Parts.empty())
        {
            CHUNK_PART& last = node->Parts.back();
            if (last.Child == nullptr && last.Bytes + last.Length == room && uint64_t(last.Length) + size <= UINT32_MAX)
            {
                last.Length += size;
                return ZPX_OK;
            }
        }
        node->Parts.push_back({nullptr, room, size});
        return ZPX_OK;
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
}

int STORE_BUILDER::Close_Node(CHUNK_NODE* node)
{
    uint64_t size = node->List ? 4 : 0;
    for (const CHUNK_PART& part : node->Parts)
        size += part.Child != nullptr ? 8 + part.Child->Size + (part.Child->Size & 1) : part.Length;
    node->Size = size;
    node->Closed = true;
    if (size > UINT32_MAX)
    {
        zpx_tools::Tool_Log("STORE_BUILDER: chunk '%.4s' holds more than 4 GiB",
                            Text_Of(node->List ? node->Type : node->Id));
        return Fail(ZPX_ERROR_FAILED);
    }
    return ZPX_OK;
}

void STORE_BUILDER::Begin_Chunk(ZPX_ID id, ZPX_ID container)
{
    if (m_Error != 0)
        return;
    if (!m_Open)
    {
        zpx_tools::Tool_Log("STORE_BUILDER::Begin_Chunk: no file is open");
        Fail(ZPX_ERROR_FILE);
        return;
    }
    FILE_CONTEXT& context = *m_Active;
    if (context.Current == nullptr && context.Root != nullptr)
    {
        // A file holds exactly one outermost list; anything begun after it ended would be lost.
        zpx_tools::Tool_Log("STORE_BUILDER::Begin_Chunk: '%.4s' begun after the file's root list ended", Text_Of(id));
        Fail(ZPX_ERROR_FAILED);
        return;
    }
    CHUNK_NODE* node = New_Node(id, container);
    if (node == nullptr)
        return;
    if (context.Current == nullptr)
        context.Root = node;
    else if (Append_Child(context.Current, node) != ZPX_OK)
        return;
    context.Current = node;
}

int STORE_BUILDER::Write(const void* data, uint32_t size)
{
    if (m_Error != 0)
        return m_Error;
    CHUNK_NODE* node = m_Active->Current;
    if (node == nullptr)
    {
        zpx_tools::Tool_Log("STORE_BUILDER::Write: %s", m_Open ? "no chunk is begun" : "no file is open");
        return ZPX_ERROR_FILE;
    }
    if (size == 0)
        return ZPX_OK;
    if (data == nullptr)
        return ZPX_ERROR_FILE;
    return Append_Bytes(node, data, size);
}

int STORE_BUILDER::End_Chunk()
{
    if (m_Error != 0)
        return m_Error;
    CHUNK_NODE* node = m_Active->Current;
    if (node == nullptr)
    {
        zpx_tools::Tool_Log("STORE_BUILDER::End_Chunk: no chunk is begun");
        return ZPX_ERROR_FAILED;
    }
    bool root = Current_Is_Main_Root();
    if (root && Has_Pending())
    {
        if (int result = Place_Deferred())
            return Fail(result);
    }
    if (int result = Close_Node(node))
        return result;
    m_Active->Current = node->Parent;
    return root ? Write_File() : ZPX_OK;
}

int STORE_BUILDER::Write_Chunk(ZPX_ID id, const void* data, uint32_t size)
{
    Begin_Chunk(id, 0);
    int result = Write(data, size);
    int ended = End_Chunk();
    return result != ZPX_OK ? result : ended;
}

int STORE_BUILDER::End_List()
{
    return End_Chunk();
}

// ---------------------------------------------------------------------------------------------------------
// Objects

int STORE_BUILDER::Give_Definition(int32_t record_number)
{
    OBJECT_RECORD& record = m_Records[record_number];
    if (record.Index != 0)
    {
        // A 'def~' becomes a 'def!' in place: same index, same size, no byte moves.
        if (record.Index_Chunk != nullptr && record.Index_Chunk->Id == scene_file::Define_Fast)
            record.Index_Chunk->Id = scene_file::Define;
        return ZPX_OK;
    }
    CHUNK_NODE* list = record.List;
    if (list == nullptr)
        return ZPX_OK; // its file is closed: nothing can be placed any more
    CHUNK_NODE* chunk = New_Node(scene_file::Define, 0);
    if (chunk == nullptr)
        return m_Error;
    uint8_t index[4];
    zpx_le::Put_U32(index, m_Next_Index);
    if (int result = Append_Bytes(chunk, index, 4))
        return result;
    chunk->Size = 4;
    chunk->Closed = true;
    chunk->Parent = list;
    try
    {
        // The index chunk goes right after the list's header, whatever was written since.
        list->Parts.insert(list->Parts.begin(), CHUNK_PART{chunk, nullptr, 0});
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
    record.Index = m_Next_Index++;
    record.Index_Chunk = chunk;
    // Closed lists around it grow by the 12 bytes; open ones count it when they end.
    for (CHUNK_NODE* node = list; node != nullptr && node->Closed; node = node->Parent)
    {
        node->Size += scene_file::kIndex_Chunk_Size;
        if (node->Size > UINT32_MAX)
        {
            zpx_tools::Tool_Log("STORE_BUILDER: list '%.4s' holds more than 4 GiB", Text_Of(node->Type));
            return Fail(ZPX_ERROR_FAILED);
        }
    }
    return ZPX_OK;
}

int STORE_BUILDER::Begin_List(ZPX_ID type, ZPX_REFERENCE* object)
{
    Begin_Chunk(type, m_Version == nullptr ? scene_file::RIFF : scene_file::LIST);
    if (m_Error != 0)
        return m_Error;
    CHUNK_NODE* list = m_Active->Current;
    if (m_Version == nullptr)
    {
        uint8_t version[scene_file::kVersion_Size];
        scene_file::Put_Version_Data(version);
        Begin_Chunk(scene_file::Version, 0);
        m_Version = m_Active->Current;
        if (int result = Write(version, scene_file::kVersion_Size))
            return result;
        if (int result = End_Chunk())
            return result;
    }
    if (object == nullptr)
        return ZPX_OK; // a list without object: 'cust', 'def!', 'pro!', slot lists

    int32_t number = m_Records.Count;
    if (m_Records.Push({object, 0, list, nullptr}) != ZPX_OK)
        return Fail(ZPX_ERROR_NO_MEMORY);
    list->Record = number;
    std::vector<uint8_t*> waiting;
    try
    {
        m_Record_Of[object] = number;
        auto pending = m_Pending.find(object);
        if (pending != m_Pending.end())
        {
            waiting.swap(pending->second);
            m_Pending.erase(pending);
        }
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
    if (!waiting.empty())
    {
        // Referenced before its list began: it gets its 'def!' now and every placeholder its index.
        if (int result = Give_Definition(number))
            return result;
        for (uint8_t* at : waiting)
            zpx_le::Put_U32(at, m_Records[number].Index);
        return ZPX_OK;
    }
    if (Always_Indexed(type))
        return Give_Definition(number);
    if (m_Fast != 0)
    {
        // Fast mode indexes every object at once, so a later reference only renames the chunk.
        uint32_t index = m_Next_Index++;
        m_Records[number].Index = index;
        uint8_t word[4];
        zpx_le::Put_U32(word, index);
        Begin_Chunk(scene_file::Define_Fast, 0);
        CHUNK_NODE* chunk = m_Active->Current;
        int result = Write(word, 4);
        int ended = End_Chunk();
        if (result == ZPX_OK && ended == ZPX_OK)
            m_Records[number].Index_Chunk = chunk;
        return result != ZPX_OK ? result : ended;
    }
    return ZPX_OK;
}

int STORE_BUILDER::Write_Reference(ZPX_REFERENCE* object)
{
    if (m_Error != 0)
        return m_Error;
    uint8_t word[4] = {0, 0, 0, 0};
    if (object == nullptr)
        return Write(word, 4);
    auto record = m_Record_Of.find(object);
    if (record != m_Record_Of.end())
    {
        int32_t number = record->second;
        if (int result = Give_Definition(number))
            return result;
        zpx_le::Put_U32(word, m_Records[number].Index);
        return Write(word, 4);
    }
    // Not stored yet: a placeholder, patched when its list begins or in the deferred list.
    if (m_Active->Current == nullptr)
        return Write(word, 4); // answers why nothing can be written
    uint8_t* at = nullptr;
    if (int result = Append_Bytes(m_Active->Current, word, 4, &at))
        return result;
    try
    {
        m_Pending[object].push_back(at);
        m_Pending_Order.push_back(object);
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
    return ZPX_OK;
}

int STORE_BUILDER::Store_Object(ZPX_REFERENCE* object)
{
    if (object == nullptr)
        return ZPX_OK;
    if (m_Error != 0)
        return m_Error;
    ZPX_ID type = List_Type_Of(object);
    if (type == 0)
    {
        zpx_tools::Tool_Log("STORE_BUILDER::Store_Object: an object without a class record");
        return ZPX_ERROR_FAILED;
    }
    if (m_Record_Of.count(object) != 0)
    {
        // Stored already: a reference chunk named after its list type.
        Begin_Chunk(type, 0);
        int result = Write_Reference(object);
        int ended = End_Chunk();
        return result != ZPX_OK ? result : ended;
    }
    if (int result = Begin_List(type, object))
        return result;
    if (m_Callback != nullptr)
    {
        // A stop (Cancel in the progress window) leaves the list open: the file is never completed.
        if (int result = m_Callback(type, object, this, m_Callback_Context))
            return result;
    }
    if (int result = object->Save_Chunks(this))
        return result;
    if (int result = Zpx_Store_Custom(this, object))
        return result;
    return End_List();
}

int STORE_BUILDER::Place_Deferred()
{
    CHUNK_NODE* root = m_Main.Root;
    size_t after = 0;
    for (size_t i = 0; i < root->Parts.size() && after == 0; ++i)
        if (root->Parts[i].Child != nullptr && root->Parts[i].Child == m_Version)
            after = i + 1;
    if (after == 0)
    {
        zpx_tools::Tool_Log("STORE_BUILDER: objects were referenced and never stored, but the file has no root "
                            "list with a version chunk to place them after");
        return ZPX_ERROR_FAILED;
    }
    CHUNK_NODE* deferred = New_Node(scene_file::Define, scene_file::LIST);
    if (deferred == nullptr)
        return m_Error;
    deferred->Parent = root;
    try
    {
        root->Parts.insert(root->Parts.begin() + static_cast<std::ptrdiff_t>(after), CHUNK_PART{deferred, nullptr, 0});
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
    m_Main.Current = deferred;
    // Storing an object resolves every reference to it; it may reference further objects, which join the
    // end of the order and are stored in the same list.
    while (m_Pending_Cursor < m_Pending_Order.size())
    {
        ZPX_REFERENCE* object = m_Pending_Order[m_Pending_Cursor];
        if (m_Pending.count(object) == 0)
        {
            ++m_Pending_Cursor;
            continue;
        }
        if (int result = Store_Object(object))
            return result;
    }
    if (int result = End_List())
        return result;
    m_Main.Current = root;
    return ZPX_OK;
}

void STORE_BUILDER::Begin_Progressive() {}

void STORE_BUILDER::End_Progressive() {}

void STORE_BUILDER::Set_Callback(ZPX_STORE_CALLBACK callback, void* context)
{
    m_Callback = callback;
    m_Callback_Context = context;
}
