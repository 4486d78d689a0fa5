// 'ZSTB': the fallback scene-file writer. The chunk tree is built in memory and written when the root
// list ends.
#include "storage/StoreBuilder.h"

#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "platform/files.h"
#include "storage/StorageFiles.h"
#include "storage/StorageHold.h"
#include "storage/StorageImage.h"
#include "zpx/endian.h"

#include <cstring>
#include <new>
#include <unistd.h>

namespace zpx_core
{
// Builds a chunk file as a tree of nodes in memory and writes it in one go when the root chunk
// ends. Open must come first, because it makes the temporary file the result goes into.
// Store_Object begins a list, lets the object write its chunks back through the same builder and
// ends the list, while m_Current marks the node that receives data. References go in as zero
// placeholders with fixups, which Serialize replaces with the final indices. An error kept in
// m_Error stops further building until Close clears it.
ZPX_CLASS_WITH(Store_Builder, "ZPX_STORE_BUILDER", zpx_id::ZSTB, zpx_id::NAME, ZPX_NO_FIELDS, &Store_Builder::Create);
ZPX_REGISTER_CORE_CLASS(Store_Builder::Class_Info);

namespace
{
// Materials and texture units always carry an index, referenced or not, so a viewer can share them.
bool Always_Indexed(ZPX_ID list_type)
{
    const ZPX_CLASS_INFO* info = Get_Kernel()->Find_Class_Info(list_type);
    return Zpx_Class_Derives(info, zpx_id::TEXU) || Zpx_Class_Derives(info, zpx_id::MATL);
}

void Put_Chunk_Header(std::vector<uint8_t>& out, ZPX_ID id, uint32_t size)
{
    uint8_t header[zpx_scene_file::kChunk_Header_Size];
    zpx_scene_file::Put_Chunk_Header(header, id, size);
    out.insert(out.end(), header, header + sizeof header);
}
} // namespace

ZPX_REFERENCE* Store_Builder::Create()
{
    return new (std::nothrow) Store_Builder();
}

Store_Builder::~Store_Builder()
{
    Close();
}

ZPX_ID Store_Builder::List_Type_Of(ZPX_REFERENCE* object)
{
    return Zpx_List_Type_Of(object != nullptr ? object->Get_Class_Info() : nullptr);
}

// Keeps the first failure but returns the code it was given: with m_Error already 2, Fail(10)
// returns 10 and m_Error stays 2.
int Store_Builder::Fail(int code)
{
    if (m_Error == 0)
        m_Error = code;
    return code;
}

// Takes one reference per object however often it is met, to match the one release in
// Drop_Objects. Add_Ref comes last, so running out of memory in either container leaves no
// reference without its entry in m_Held.
void Store_Builder::Hold(ZPX_REFERENCE* object)
{
    if (m_Held_Set.insert(object).second)
    {
        m_Held.push_back(object);
        object->Add_Ref();
    }
}

void Store_Builder::Drop_Objects()
{
    // The containers are emptied before the first release, so a destructor run by Release cannot
    // meet pointers to objects already let go.
    std::vector<ZPX_REFERENCE*> held;
    held.swap(m_Held);
    m_Held_Set.clear();
    m_Records.clear();
    m_Pending.clear();
    m_Pending_Set.clear();
    ZPX_REFERENCE* root = m_Root_Object;
    m_Root_Object = nullptr;
    for (ZPX_REFERENCE* object : held)
    {
        if (object == root)
            Drop_Hold(object);
        else
            object->Release();
    }
}

int Store_Builder::Open(const char* path)
{
    // Drops the earlier save together with its error and indices, so one builder can write several
    // files in turn.
    Close();
    std::string real;
    if (!Resolve_Tool_Output_Path(path, real))
    {
        Core_Log("ZSTB::Open: refused path '%s'", path ? path : "(null)");
        return ZPX_ERROR_FILE;
    }
    std::string temp;
    int descriptor = Create_Temp_Beside(real, temp);
    if (descriptor < 0)
        return ZPX_ERROR_FILE;
    // The members are set only once the path is resolved and the temporary file exists; a failed
    // Open leaves the builder closed.
    m_Path = real;
    m_Temp_Path = temp;
    m_Descriptor = descriptor;
    // The writer is named after its file only for display; without memory for the name it stays unnamed,
    // which changes nothing of the save.
    if (Get_Name() == nullptr)
        (void)Set_Name(path);
    return ZPX_OK;
}

// Resets all that a save built up. The callback is not cleared and so serves the next save too.
void Store_Builder::Close()
{
    // The descriptor is still open only when Write_File did not get as far as closing it, so the
    // temporary file is a leftover. After a completed write it is -1 and this part is skipped.
    if (m_Descriptor >= 0)
    {
        ::close(m_Descriptor);
        m_Descriptor = -1;
        if (!m_Ended)
            Core_Log("ZSTB: %s was not completed; the old file is left as it was", m_Path.c_str());
        platform::RemoveScratch(m_Temp_Path);
    }
    m_Root.reset();
    m_Current = nullptr;
    m_Version = nullptr;
    m_Ended = false;
    m_Error = 0;
    // Numbering starts at 1 because 0 means "no index" in records and nodes, and is what a null
    // reference writes.
    m_Next_Index = 1;
    m_Path.clear();
    m_Temp_Path.clear();
    Drop_Objects();
}

void Store_Builder::Set_Callback(ZPX_STORE_CALLBACK callback, void* context)
{
    m_Callback = callback;
    m_Callback_Context = context;
}

// ---------------------------------------------------------------------------------------------------------
// Chunks

Store_Builder::Node* Store_Builder::Add_Node(ZPX_ID id, ZPX_ID container)
{
    // Makes a node under m_Current and steps into it. A non-zero container makes it a list:
    // Add_Node(type, LIST) gives Id LIST and Type type, while a container of 0 gives a plain chunk
    // with Id type. Null means that m_Error is set.
    if (m_Error != 0)
        return nullptr;
    // No current node although a root exists means the root has ended; a file has just one root.
    if (m_Current == nullptr && m_Root != nullptr)
    {
        Core_Log("ZSTB: a chunk '%.4s' begun after the root list ended", reinterpret_cast<const char*>(&id));
        Fail(ZPX_ERROR_FAILED);
        return nullptr;
    }
    try
    {
        auto node = std::make_unique<Node>();
        node->List = container != 0;
        node->Id = node->List ? container : id;
        node->Type = node->List ? id : 0;
        node->Parent = m_Current;
        Node* added = node.get();
        if (m_Current == nullptr)
            m_Root = std::move(node);
        else
        {
            // The parent owns the child through a unique_ptr, so the node stays at its address
            // when Items grows. m_Current, m_Version and the records rely on that.
            m_Current->Items.emplace_back();
            m_Current->Items.back().Child = std::move(node);
        }
        m_Current = added;
        return added;
    }
    catch (const std::bad_alloc&)
    {
        Fail(ZPX_ERROR_NO_MEMORY);
        return nullptr;
    }
}

void Store_Builder::Begin_Chunk(ZPX_ID id, ZPX_ID container)
{
    // A failure cannot be returned from here; it stays in m_Error and comes out of the next Write
    // or End_Chunk.
    Add_Node(id, container);
}

Store_Builder::Item& Store_Builder::Byte_Item()
{
    // Needs a current chunk. Successive writes extend one byte item, but a child closes it, which
    // keeps the order: 4 bytes, a child and 2 bytes become three items.
    if (m_Current->Items.empty() || m_Current->Items.back().Child != nullptr)
        m_Current->Items.emplace_back();
    return m_Current->Items.back();
}

int Store_Builder::Write(const void* data, uint32_t size)
{
    if (m_Error != 0)
        return m_Error;
    if (m_Current == nullptr)
    {
        Core_Log("ZSTB::Write: no chunk is begun");
        return ZPX_ERROR_FAILED;
    }
    // An empty write succeeds even with a null pointer. Null with a size is refused without
    // setting m_Error, so the caller may carry on.
    if (size == 0)
        return ZPX_OK;
    if (data == nullptr)
        return ZPX_ERROR_FAILED;
    try
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        Item& item = Byte_Item();
        item.Bytes.insert(item.Bytes.end(), bytes, bytes + size);
        return ZPX_OK;
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
}

int Store_Builder::End_Chunk()
{
    if (m_Error != 0)
        return m_Error;
    if (m_Current == nullptr)
    {
        Core_Log("ZSTB::End_Chunk: no chunk is begun");
        return ZPX_ERROR_FAILED;
    }
    // Ending an inner chunk only steps back to its parent; nothing reaches the disk yet.
    if (m_Current != m_Root.get())
    {
        m_Current = m_Current->Parent;
        return ZPX_OK;
    }
    // Must run while the root is still current, since it adds a list to the root and stores
    // objects through the normal calls.
    int result = Place_Deferred();
    if (result != ZPX_OK)
        return result;
    m_Current = nullptr;
    m_Ended = true;
    return Write_File();
}

int Store_Builder::Write_Chunk(ZPX_ID id, const void* data, uint32_t size)
{
    Begin_Chunk(id, 0);
    int result = Write(data, size);
    // The chunk is ended even when the write failed, or later chunks would land inside it. The
    // write's error is the one reported.
    int ended = End_Chunk();
    return result != ZPX_OK ? result : ended;
}

// ---------------------------------------------------------------------------------------------------------
// Objects

void Store_Builder::Give_Index(Record& record)
{
    // An object keeps its first index. The copy in the list node makes Serialize write the 'def!'
    // chunk that defines it.
    if (record.Index != 0)
        return;
    record.Index = m_Next_Index++;
    record.List->Index = record.Index;
}

int Store_Builder::Begin_List(ZPX_ID type, ZPX_REFERENCE* object)
{
    // The first list becomes the "RIFF" root and gets the version chunk; m_Version being set marks
    // later ones as "LIST".
    Node* list = Add_Node(type, m_Version == nullptr ? chunk_id::RIFF : chunk_id::LIST);
    if (list == nullptr)
        return m_Error;
    if (m_Version == nullptr)
    {
        uint8_t version[zpx_scene_file::kVersion_Size];
        zpx_scene_file::Put_Version_Data(version);
        Begin_Chunk(chunk_id::Version, 0);
        // Remembered so that Place_Deferred can insert its list right behind this chunk.
        m_Version = m_Current;
        int result = Write(version, zpx_scene_file::kVersion_Size);
        if (result == ZPX_OK)
            result = End_Chunk();
        if (result != ZPX_OK)
            return result;
    }
    // Only the first list begun for an object is recorded, and that is the one references point
    // to.
    if (object == nullptr || m_Records.count(object) != 0)
        return ZPX_OK;
    try
    {
        Hold(object);
        if (m_Root_Object == nullptr)
            m_Root_Object = object;
        // The record is made before the object saves its contents, so an object that refers back
        // to itself is found as already stored.
        Record& record = m_Records[object] = {0, list};
        // An object that was referenced earlier needs its index now. Its entry in m_Pending
        // remains and is skipped later because the set no longer has it.
        if (m_Pending_Set.erase(object) != 0 || Always_Indexed(type))
            Give_Index(record);
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
    return ZPX_OK;
}

int Store_Builder::Write_Reference(ZPX_REFERENCE* object)
{
    uint8_t placeholder[4] = {0, 0, 0, 0};
    if (object == nullptr)
        return Write(placeholder, 4);
    if (m_Error != 0)
        return m_Error;
    if (m_Current == nullptr)
        return ZPX_ERROR_FAILED;
    try
    {
        // A recorded object gets its index at once. One not met yet waits in m_Pending and gets it
        // when its list begins.
        auto record = m_Records.find(object);
        if (record != m_Records.end())
            Give_Index(record->second);
        else if (m_Pending_Set.insert(object).second)
        {
            Hold(object);
            m_Pending.push_back(object);
        }
        // Every index is written when the file is, once all of them are known.
        Item& item = Byte_Item();
        // The offset counts from the start of the item, not of the chunk or file. After 6 bytes it
        // is 6; if the item then lands at byte 100 of the output, bytes 106 to 109 are filled in.
        item.Fixups.push_back({item.Bytes.size(), object});
        item.Bytes.insert(item.Bytes.end(), placeholder, placeholder + 4);
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
    return ZPX_OK;
}

int Store_Builder::Store_Object(ZPX_REFERENCE* object)
{
    if (object == nullptr)
        return ZPX_OK; // nothing to store
    if (m_Error != 0)
        return m_Error;
    ZPX_ID type = List_Type_Of(object);
    if (type == 0)
        return ZPX_ERROR_FAILED;
    // This also ends cycles: an object met again while its own list is open gets a reference chunk
    // instead of being saved forever.
    if (m_Records.count(object) != 0)
    {
        // Stored already: a reference chunk named after its list type.
        Begin_Chunk(type, 0);
        int result = Write_Reference(object);
        int ended = End_Chunk();
        return result != ZPX_OK ? result : ended;
    }
    int result = Begin_List(type, object);
    if (result != ZPX_OK)
        return result;
    // The callback runs with the list open and before Save_Chunks, so what it writes precedes the
    // object's own chunks.
    if (m_Callback != nullptr)
    {
        result = m_Callback(type, object, this, m_Callback_Context);
        if (result != ZPX_OK)
            return result; // the list stays open: the file is abandoned at Close
    }
    result = object->Save_Chunks(this);
    if (result == ZPX_OK)
        result = Zpx_Store_Custom(this, object);
    if (result != ZPX_OK)
        return result;
    return End_List();
}

// Objects referenced but never stored go into a 'def!' list right after the version chunk. Storing them
// may reference further objects, which join the same list.
int Store_Builder::Place_Deferred()
{
    // m_Pending keeps objects that were stored after all, so only those still in the set count.
    // Without any, no empty list is written.
    bool any = false;
    for (ZPX_REFERENCE* object : m_Pending)
        any = any || m_Pending_Set.count(object) != 0;
    if (!any)
        return ZPX_OK;
    Node* root = m_Root.get();
    if (!root->List)
    {
        Core_Log("ZSTB: objects were referenced but the file's root is a plain chunk");
        return Fail(ZPX_ERROR_FAILED);
    }
    try
    {
        auto deferred = std::make_unique<Node>();
        deferred->List = true;
        deferred->Id = chunk_id::LIST;
        deferred->Type = chunk_id::Define;
        deferred->Parent = root;
        Node* list = deferred.get();
        // With the version chunk at item 0, the new list goes in at 1 and the later items move up.
        size_t at = 0;
        for (size_t i = 0; i < root->Items.size(); ++i)
            if (root->Items[i].Child.get() == m_Version)
                at = i + 1;
        root->Items.insert(root->Items.begin() + static_cast<std::ptrdiff_t>(at), Item());
        root->Items[at].Child = std::move(deferred);
        // Makes Store_Object add its lists under the deferred list instead of the root.
        m_Current = list;
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ZPX_ERROR_NO_MEMORY);
    }
    // Counts by index because Store_Object may append to m_Pending, which would invalidate
    // iterators; the added objects are reached in the same loop.
    for (size_t i = 0; i < m_Pending.size(); ++i)
    {
        ZPX_REFERENCE* object = m_Pending[i];
        if (m_Pending_Set.count(object) == 0)
            continue;
        int result = Store_Object(object);
        if (result != ZPX_OK)
            return result;
    }
    m_Current = root;
    return ZPX_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Writing the file

int Store_Builder::Serialize(const Node& node, std::vector<uint8_t>& out) const
{
    size_t start = out.size();
    // The size is not known until the contents are written, so 0 is put here and replaced below.
    Put_Chunk_Header(out, node.Id, 0);
    if (node.List)
    {
        uint8_t type[4];
        zpx_le::Put_U32(type, node.Type);
        out.insert(out.end(), type, type + 4);
        if (node.Index != 0)
        {
            Put_Chunk_Header(out, chunk_id::Define, 4);
            zpx_le::Put_U32(type, node.Index);
            out.insert(out.end(), type, type + 4);
        }
    }
    for (const Item& item : node.Items)
    {
        if (item.Child != nullptr)
        {
            int result = Serialize(*item.Child, out);
            if (result != ZPX_OK)
                return result;
            continue;
        }
        size_t at = out.size();
        out.insert(out.end(), item.Bytes.begin(), item.Bytes.end());
        for (const Fixup& fixup : item.Fixups)
        {
            auto record = m_Records.find(fixup.Object);
            // Writing the file with the placeholder left in would turn this into a null reference,
            // so the save fails instead.
            if (record == m_Records.end() || record->second.Index == 0)
            {
                Core_Log("ZSTB: a referenced object was never stored");
                return ZPX_ERROR_FAILED;
            }
            zpx_le::Put_U32(&out[at + fixup.Offset], record->second.Index);
        }
    }
    // Counts all after the 8-byte header. A list with an index and one 5-byte chunk holds 4 for
    // the type, 12 for 'def!' and 8 + 5 + 1 for the chunk, so 30.
    uint64_t size = out.size() - start - 8;
    if (size > UINT32_MAX)
    {
        Core_Log("ZSTB: chunk '%.4s' is larger than 4 GiB", reinterpret_cast<const char*>(&node.Id));
        return ZPX_ERROR_FAILED;
    }
    zpx_le::Put_U32(&out[start + 4], static_cast<uint32_t>(size));
    // The pad byte is left out of this chunk's own size but counts in its parent's, which measures
    // the whole output.
    if (size & 1)
        out.push_back(0);
    return ZPX_OK;
}

int Store_Builder::Write_File()
{
    std::vector<uint8_t> bytes;
    int result;
    try
    {
        // All bytes are built before the descriptor is touched, so an error here leaves the
        // temporary file for Close to remove.
        result = Serialize(*m_Root, bytes);
    }
    catch (const std::bad_alloc&)
    {
        result = ZPX_ERROR_NO_MEMORY;
    }
    if (result != ZPX_OK)
        return Fail(result);
    if (m_Descriptor < 0)
    {
        Core_Log("ZSTB: no file is open");
        return Fail(ZPX_ERROR_FILE);
    }
    bool written = Write_All(m_Descriptor, bytes.data(), bytes.size());
    ::close(m_Descriptor);
    // Tells Close that the descriptor is gone and that the temporary file is no longer its
    // concern.
    m_Descriptor = -1;
    if (!written)
    {
        Core_Log("ZSTB: cannot write %s", m_Temp_Path.c_str());
        platform::RemoveScratch(m_Temp_Path);
        return Fail(ZPX_ERROR_FILE);
    }
    if (!Replace_With(m_Temp_Path, m_Path))
        return Fail(ZPX_ERROR_FILE);
    return ZPX_OK;
}
} // namespace zpx_core
