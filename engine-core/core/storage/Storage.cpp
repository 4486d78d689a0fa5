// 'STOR': navigation over the prepared image, object reading, index and reference resolution.
#include "storage/Storage.h"

#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "storage/FileStream.h"
#include "storage/StorageFiles.h"
#include "storage/StorageHold.h"
#include "zpx/endian.h"
#include "zpx/stream.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

namespace zpx_core
{
ZPX_CLASS_WITH(Storage, "ZPX_STORAGE", zpx_id::STOR, zpx_id::SELF, ZPX_NO_FIELDS, &Storage::Create);
ZPX_REGISTER_CORE_CLASS(Storage::Class_Info);

namespace
{
const char* Text(const ZPX_ID& id)
{
    return reinterpret_cast<const char*>(&id);
}

constexpr size_t kNoOffset = ~size_t(0);
} // namespace

ZPX_REFERENCE* Storage::Create()
{
    return new (std::nothrow) Storage();
}

Storage::~Storage()
{
    Reset();
}

void Storage::Reset()
{
    // Objects the file defined stay alive as long as someone else holds them; the rest go now, once the
    // reader is back to its empty state. The table itself carries them there: a list of its own would be
    // fresh memory, page by page, on every load of a large file.
    std::vector<Entry> held;
    held.swap(m_Entries);
    m_Entry_Hint = 0;
    if (m_Image.Inflated)
        Keep_Inflate_Buffer(std::move(m_Image.Bytes.Buffer()));
    else if (!m_Image.Bytes.Mapped())
        Keep_File_Buffer(std::move(m_Image.Bytes.Buffer()));
    Keep_Spare_Tables(m_Image);
    m_Image = Storage_Image();
    m_Cursor = Cursor();
    m_Skipped = 0;
    for (const Entry& entry : held)
        if (entry.Object != nullptr)
            entry.Object->Release();
}

// ---------------------------------------------------------------------------------------------------------
// Opening

int Storage::Open(ZPX_STREAM* stream)
{
    if (m_Read_Depth > 0)
        return ZPX_ERROR_IN_USE; // not while an object of the current file is being read
    Reset();
    return Open_Stream(stream, 0);
}

int Storage::Open_Stream(ZPX_STREAM* stream, uint64_t known_size)
{
    if (stream == nullptr)
        return ZPX_ERROR_FAILED;
    std::vector<uint8_t> bytes;
    // The tree is checked as the blocks of the file arrive (only a whole file's check is used).
    std::unique_ptr<Early_Tree_Check> early(new (std::nothrow) Early_Tree_Check());
    std::function<void(size_t)> progress;
    if (early != nullptr)
        progress = [&](size_t available) { early->Advance(bytes, available); };
    int result = Read_Outer_List([stream](void* out, uint32_t size) { return stream->Read(out, size); }, bytes,
                                 known_size, progress);
    if (result != ZPX_OK)
        return result;
    return Open_Bytes(std::move(bytes), early.get());
}

int Storage::Open_File(const char* path)
{
    if (m_Read_Depth > 0)
        return ZPX_ERROR_IN_USE;
    Reset();
    // The file stream resolves the path: absolute as it stands, anything else inside the data root.
    ZPX_FILE_STREAM* file = Zpx_Create_File_Stream(Get_Kernel());
    if (file == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    file->Add_Ref();
    int result = file->Open(path);
    if (result != ZPX_OK)
        Core_Log("STOR: cannot open '%s' (%d)", path ? path : "(null)", result);
    else if (int mapped = Open_Mapped(file); mapped != ZPX_NOT_HANDLED)
    {
        result = mapped;
        if (result != ZPX_OK)
            Core_Log("STOR: '%s' is not a readable scene file (%d)", path, result);
    }
    else
    {
        result = Open_Stream(file, file->Get_Size());
        if (result != ZPX_OK)
            Core_Log("STOR: '%s' is not a readable scene file (%d)", path, result);
    }
    file->Release();
    return result;
}

// A large file is mapped rather than read into memory, with the checks Read_Outer_List makes: the outermost
// list's header, the whole list there, nothing after it but its pad byte. ZPX_NOT_HANDLED when the file is
// small or cannot be mapped: it is read then.
int Storage::Open_Mapped(ZPX_FILE_STREAM* file)
{
    constexpr uint32_t kMap_From = uint32_t(1) << 20;
    const uint32_t size = file->Get_Size();
    if (size < kMap_From || file->Get_Class_Info() != &ZPXC_FILE_STREAM::Class_Info)
        return ZPX_NOT_HANDLED;
    Image_Bytes bytes;
    if (!bytes.Map(static_cast<ZPXC_FILE_STREAM*>(file)->Descriptor(), size))
        return ZPX_NOT_HANDLED;
    const uint64_t total = 8 + uint64_t(zpx_le::Get_U32(bytes.data() + 4));
    if (total > size)
    {
        Core_Log("STOR: expected a file of %llu bytes, found %u", static_cast<unsigned long long>(total), size);
        return ZPX_ERROR_BAD_DATA;
    }
    if (size > total + (total & 1))
    {
        Core_Log("STOR: trailing bytes after the outermost list of %llu bytes", static_cast<unsigned long long>(total));
        return ZPX_ERROR_BAD_DATA;
    }
    bytes.Shrink(size_t(total));
    return Open_Image(std::move(bytes), nullptr);
}

int Storage::Open_Bytes(std::vector<uint8_t>&& bytes, Early_Tree_Check* early)
{
    return Open_Image(Image_Bytes(std::move(bytes)), early);
}

int Storage::Open_Image(Image_Bytes&& bytes, Early_Tree_Check* early)
{
    if (m_Read_Depth > 0)
        return ZPX_ERROR_IN_USE;
    Reset();
    int result = Prepare_Image(std::move(bytes), m_Image, early);
    if (result != ZPX_OK)
    {
        Reset();
        return result;
    }
    try
    {
        m_Entries.assign(m_Image.Indexed.size(), Entry());
    }
    catch (const std::bad_alloc&)
    {
        Reset();
        return ZPX_ERROR_NO_MEMORY;
    }
    Image_Chunk root;
    if (!Chunk_At(0, m_Image.Bytes.size(), root))
    {
        Reset();
        return ZPX_ERROR_BAD_DATA;
    }
    Set_Current(root);
    return ZPX_OK;
}

// ---------------------------------------------------------------------------------------------------------
// The current chunk as a stream

uint32_t Storage::Read(void* buffer, uint32_t size)
{
    if (!m_Cursor.Has_Current || buffer == nullptr)
        return 0;
    const Image_Chunk& chunk = m_Cursor.Current;
    size_t available = chunk.End - chunk.Data() - m_Cursor.Read;
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(size, available));
    if (count > 0)
        std::memcpy(buffer, m_Image.Bytes.data() + chunk.Data() + m_Cursor.Read, count);
    m_Cursor.Read += count;
    return count;
}

bool Storage::Read_In_Place(uint32_t size, const uint8_t*& data)
{
    if (!m_Cursor.Has_Current)
        return false;
    const Image_Chunk& chunk = m_Cursor.Current;
    if (size > chunk.End - chunk.Data() - m_Cursor.Read)
        return false;
    data = m_Image.Bytes.data() + chunk.Data() + m_Cursor.Read;
    m_Cursor.Read += size;
    return true;
}

uint32_t Storage::Tell()
{
    return m_Cursor.Has_Current ? m_Cursor.Read : 0;
}

int Storage::Seek(int64_t offset, int origin)
{
    if (!m_Cursor.Has_Current)
        return ZPX_ERROR_FAILED;
    int64_t length = static_cast<int64_t>(m_Cursor.Current.End - m_Cursor.Current.Data());
    int64_t base = origin == ZPX_SEEK_SET ? 0 : origin == ZPX_SEEK_CUR ? m_Cursor.Read : length;
    if (origin != ZPX_SEEK_SET && origin != ZPX_SEEK_CUR && origin != ZPX_SEEK_END)
        return ZPX_ERROR_FAILED;
    if (offset < -length || offset > length) // also keeps base + offset from overflowing
        return ZPX_ERROR_FAILED;
    int64_t target = base + offset;
    if (target < 0 || target > length)
        return ZPX_ERROR_FAILED;
    m_Cursor.Read = static_cast<uint32_t>(target);
    return ZPX_OK;
}

uint32_t Storage::Get_Size()
{
    return m_Cursor.Has_Current ? m_Cursor.Current.Size : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Navigation

bool Storage::Chunk_At(size_t offset, size_t limit, Image_Chunk& chunk) const
{
    return Parse_Chunk(m_Image.Bytes, offset, limit, chunk);
}

void Storage::Set_Current(const Image_Chunk& chunk)
{
    m_Cursor.Has_Current = true;
    m_Cursor.Current = chunk;
    m_Cursor.Read = 0;
}

void Storage::Push(const Image_Chunk& list)
{
    m_Cursor.Lists.push_back({list});
}

ZPX_ID Storage::Object_Class_Id()
{
    return m_Cursor.Has_Current ? m_Cursor.Current.Name() : 0;
}

ZPX_ID Storage::List_Id()
{
    return m_Cursor.Has_Current && m_Cursor.Current.List ? m_Cursor.Current.Id : 0;
}

bool Storage::Is_Object_Of(ZPX_ID id)
{
    if (!m_Cursor.Has_Current)
        return false;
    const Image_Chunk& chunk = m_Cursor.Current;
    if (!chunk.List && chunk.Size != 4)
        return false; // neither an object list nor a reference chunk
    return Zpx_Class_Derives(Get_Kernel()->Find_Class_Info(chunk.Name()), id);
}

int Storage::Enter_List()
{
    if (!m_Cursor.Has_Current || !m_Cursor.Current.List)
    {
        Core_Log("STOR::Enter_List: expected a list, found '%.4s'", Text(m_Cursor.Current.Id));
        return ZPX_ERROR_BAD_DATA;
    }
    if (m_Cursor.Lists.size() >= size_t(kMaxListDepth))
    {
        Core_Log("STOR::Enter_List: lists nest deeper than %d levels", kMaxListDepth);
        return ZPX_ERROR_BAD_DATA;
    }
    Image_Chunk list = m_Cursor.Current;
    try
    {
        Push(list);
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    Image_Chunk first;
    if (list.Data() >= list.End || !Chunk_At(list.Data(), list.End, first))
    {
        m_Cursor.Has_Current = false;
        return ZPX_ERROR_NOT_FOUND;
    }
    Set_Current(first);
    return ZPX_OK;
}

int Storage::Next_Chunk()
{
    if (m_Cursor.Lists.empty() || !m_Cursor.Has_Current)
        return ZPX_ERROR_NOT_FOUND;
    const Image_Chunk& list = m_Cursor.Lists.back().List;
    Image_Chunk next;
    if (m_Cursor.Current.Next >= list.End || !Chunk_At(m_Cursor.Current.Next, list.End, next))
    {
        m_Cursor.Has_Current = false;
        return ZPX_ERROR_NOT_FOUND;
    }
    Set_Current(next);
    return ZPX_OK;
}

int Storage::Leave_List()
{
    if (m_Cursor.Lists.empty())
        return ZPX_ERROR_NOT_FOUND;
    Image_Chunk list = m_Cursor.Lists.back().List;
    m_Cursor.Lists.pop_back();
    Set_Current(list);
    return ZPX_OK;
}

int Storage::Get_Level()
{
    // Object lists count: those whose type is a registered class.
    int level = 0;
    ZPX_KERNEL* kernel = Get_Kernel();
    for (const Frame& frame : m_Cursor.Lists)
        level += kernel->Find_Class_Info(frame.List.Type) != nullptr ? 1 : 0;
    return level;
}

const ZPX_STREAM_STATE* Storage::Get_Stream_State(int level)
{
    if (level < 0 || size_t(level) > m_Cursor.Lists.size())
        return nullptr;
    const Image_Chunk* chunk;
    size_t position;
    if (size_t(level) < m_Cursor.Lists.size())
    {
        chunk = &m_Cursor.Lists[size_t(level)].List;
        // How far the reading has come inside this list: up to the chunk one level deeper.
        size_t inner = size_t(level) + 1 < m_Cursor.Lists.size() ? m_Cursor.Lists[size_t(level) + 1].List.Offset
                       : m_Cursor.Has_Current                    ? m_Cursor.Current.Offset
                                                                 : chunk->End;
        position = inner - chunk->Body;
    }
    else
    {
        if (!m_Cursor.Has_Current)
            return nullptr;
        chunk = &m_Cursor.Current;
        position = (chunk->List ? 4 : 0) + m_Cursor.Read;
    }
    m_State.Position = static_cast<uint32_t>(position);
    m_State.Size = static_cast<int32_t>(chunk->Size);
    m_State.Id = chunk->Name();
    m_State.Container = chunk->List ? chunk->Id : 0;
    return &m_State;
}

// Rebuilds the cursor so that the list at offset is current, its ancestors entered: the reader jumps there
// to read an object referenced before its list was reached.
int Storage::Navigate_To(size_t offset)
{
    std::vector<size_t> path;
    for (size_t at = offset; at != 0;)
    {
        size_t parent = 0;
        if (!Find_Parent(m_Image, at, parent) || path.size() > size_t(kMaxListDepth))
            return ZPX_ERROR_BAD_DATA;
        path.push_back(at);
        at = parent;
    }
    m_Cursor.Lists.clear();
    m_Cursor.Has_Current = false;
    m_Cursor.Read = 0;
    Image_Chunk chunk;
    if (!Chunk_At(0, m_Image.Bytes.size(), chunk))
        return ZPX_ERROR_BAD_DATA;
    for (auto at = path.rbegin(); at != path.rend(); ++at)
    {
        Push(chunk);
        Image_Chunk inner;
        if (!Chunk_At(*at, chunk.End, inner))
            return ZPX_ERROR_BAD_DATA;
        chunk = inner;
    }
    Set_Current(chunk);
    return ZPX_OK;
}

Storage::Entry* Storage::Entry_Of_List(const Image_Chunk& list)
{
    // The first indexed list at or after the offset. The walk mostly goes in file order, so the search
    // starts where the previous one ended and usually stops there or one further.
    const std::vector<Indexed_List>& indexed = m_Image.Indexed;
    const size_t count = indexed.size();
    const size_t offset = list.Offset;
    auto starts_at = [&](size_t at)
    {
        return at <= count && (at == 0 || indexed[at - 1].Offset < offset) &&
               (at == count || indexed[at].Offset >= offset);
    };
    size_t at = m_Entry_Hint;
    if (!starts_at(at))
    {
        if (starts_at(at + 1))
            ++at;
        else
            at = size_t(std::lower_bound(indexed.begin(), indexed.end(), offset,
                                         [](const Indexed_List& item, size_t key) { return item.Offset < key; }) -
                        indexed.begin());
    }
    m_Entry_Hint = at;
    return at < count && indexed[at].Offset == offset && indexed[at].Index != 0 ? &m_Entries[at] : nullptr;
}

Storage::Mark Storage::Mark_Cursor() const
{
    Mark mark;
    mark.Depth = m_Cursor.Lists.size();
    mark.Top = mark.Depth > 0 ? m_Cursor.Lists.back().List.Offset : 0;
    mark.Has_Current = m_Cursor.Has_Current;
    mark.Current = m_Cursor.Current;
    mark.Read = m_Cursor.Read;
    return mark;
}

// Brings the entered lists back to the path that ended with the list at top, depth lists deep. When the
// list at that depth is still top, the path above it is the same (a list has one parent), so cutting the
// deeper lists is enough; otherwise the path is rebuilt from the tree.
void Storage::Restore_Lists(size_t depth, size_t top)
{
    std::vector<Frame>& lists = m_Cursor.Lists;
    if (depth == 0)
    {
        lists.clear();
        return;
    }
    if (lists.size() >= depth && lists[depth - 1].List.Offset == top)
    {
        lists.resize(depth);
        return;
    }
    try
    {
        if (Navigate_To(top) == ZPX_OK && m_Cursor.Lists.size() + 1 == depth)
        {
            Push(m_Cursor.Current);
            return;
        }
    }
    catch (const std::bad_alloc&)
    {
    }
    lists.clear(); // cannot happen for a list the reader entered; leaves nothing to walk rather than a wrong path
}

void Storage::Restore_Cursor(const Mark& mark)
{
    Restore_Lists(mark.Depth, mark.Top);
    m_Cursor.Has_Current = mark.Has_Current;
    m_Cursor.Current = mark.Current;
    m_Cursor.Read = mark.Read;
}

void Storage::Skip(const Image_Chunk& chunk, const char* why)
{
    ++m_Skipped;
    Core_Log("STOR: skipped chunk '%.4s' at offset %zu (%s)", Text(chunk.Name() ? chunk.Name() : chunk.Id),
             chunk.Offset, why);
}

// ---------------------------------------------------------------------------------------------------------
// Objects

void Storage::Set_Callback(ZPX_STORAGE_CALLBACK callback, void* context)
{
    m_Callback = callback;
    m_Callback_Context = context;
}

int Storage::Read_Object(ZPX_REFERENCE* object)
{
    if (object == nullptr)
        return ZPX_ERROR_FAILED;
    if (!m_Cursor.Has_Current || !m_Cursor.Current.List)
    {
        Core_Log("STOR::Read_Object: expected an object list, found '%.4s'",
                 Text(m_Cursor.Has_Current ? m_Cursor.Current.Id : 0));
        return ZPX_ERROR_BAD_DATA;
    }
    const Entry* entry = Entry_Of_List(m_Cursor.Current);
    if (entry != nullptr && entry->State != Entry_State::Unread)
    {
        Core_Log("STOR::Read_Object: list '%.4s' at offset %zu was read already", Text(m_Cursor.Current.Type),
                 m_Cursor.Current.Offset);
        return ZPX_ERROR_BAD_DATA;
    }
    return Read_Body(object);
}

int Storage::Read_New_Object(ZPX_REFERENCE** out)
{
    if (out == nullptr)
        return ZPX_ERROR_FAILED;
    *out = nullptr;
    ZPX_REFERENCE* object = nullptr;
    int result = Take_Object(false, object);
    if (result == ZPX_OK)
        *out = object;
    return result;
}

int Storage::Load_Object(ZPX_REFERENCE** slot)
{
    if (slot == nullptr)
        return ZPX_ERROR_FAILED;
    ZPX_REFERENCE* object = nullptr;
    int result = Take_Object(true, object);
    if (result == ZPX_OK)
        *slot = object;
    return result;
}

// The object of the current object list (created and read, unless the list was read already) or of the
// current reference chunk. With hand_over the caller receives one reference.
int Storage::Take_Object(bool hand_over, ZPX_REFERENCE*& object)
{
    object = nullptr;
    if (!m_Cursor.Has_Current)
    {
        Core_Log("STOR: expected an object list or a reference chunk, found the end of a list");
        return ZPX_ERROR_BAD_DATA;
    }
    const Image_Chunk chunk = m_Cursor.Current;
    if (!chunk.List)
    {
        if (chunk.Size != 4)
        {
            Core_Log("STOR: expected an object list or a 4-byte reference chunk, found '%.4s' of %u bytes",
                     Text(chunk.Id), chunk.Size);
            return ZPX_ERROR_BAD_DATA;
        }
        if (Get_Kernel()->Find_Class_Info(chunk.Id) == nullptr)
        {
            Core_Log("STOR: reference chunk '%.4s' at offset %zu: no class '%.4s' is registered", Text(chunk.Id),
                     chunk.Offset, Text(chunk.Id));
            return ZPX_ERROR_NOT_FOUND;
        }
        uint32_t index = zpx_le::Get_U32(m_Image.Bytes.data() + chunk.Body);
        if (index == 0)
        {
            Core_Log("STOR: reference chunk '%.4s' at offset %zu refers to no object", Text(chunk.Id), chunk.Offset);
            return ZPX_ERROR_BAD_DATA;
        }
        int result = Resolve(index, chunk.Id, object);
        if (result != ZPX_OK)
            return result;
        if (hand_over)
            object->Add_Ref();
        return ZPX_OK;
    }

    Entry* entry = Entry_Of_List(chunk);
    if (entry != nullptr && entry->State != Entry_State::Unread)
    {
        // Read already, because something referred to it before the walk came here.
        if (entry->State == Entry_State::Failed || entry->Object == nullptr)
            return ZPX_ERROR_BAD_DATA;
        object = entry->Object;
        if (hand_over)
            object->Add_Ref();
        return ZPX_OK;
    }
    ZPX_REFERENCE* created = Get_Kernel()->Create_Object(chunk.Type);
    if (created == nullptr)
    {
        Core_Log("STOR: list '%.4s' at offset %zu: no class '%.4s' is registered", Text(chunk.Type), chunk.Offset,
                 Text(chunk.Type));
        return ZPX_ERROR_NOT_FOUND;
    }
    created->Add_Ref();
    int result = Read_Body(created);
    if (result != ZPX_OK)
    {
        created->Release();
        return result;
    }
    if (!hand_over)
        Drop_Hold(created);
    object = created;
    return ZPX_OK;
}

int Storage::Read_Reference(ZPX_REFERENCE** slot, ZPX_ID kind)
{
    if (slot == nullptr)
        return ZPX_ERROR_FAILED;
    if (!m_Cursor.Has_Current)
        return ZPX_ERROR_BAD_DATA;
    const Image_Chunk& chunk = m_Cursor.Current;
    size_t available = chunk.End - chunk.Data() - m_Cursor.Read;
    if (available < 4)
    {
        Core_Log("STOR: chunk '%.4s': expected a 4-byte reference, found %zu bytes", Text(chunk.Name()), available);
        return ZPX_ERROR_BAD_DATA;
    }
    uint32_t index = zpx_le::Get_U32(m_Image.Bytes.data() + chunk.Data() + m_Cursor.Read);
    m_Cursor.Read += 4;
    ZPX_REFERENCE* object = nullptr;
    int result = Resolve(index, kind, object);
    if (result != ZPX_OK)
        return result;
    if (object != nullptr)
        object->Add_Ref();
    *slot = object;
    return ZPX_OK;
}

// The object under index, reading its list first when the walk has not reached it yet.
int Storage::Resolve(uint32_t index, ZPX_ID kind, ZPX_REFERENCE*& object)
{
    object = nullptr;
    if (index == 0)
        return ZPX_OK;
    size_t position = 0;
    if (!Find_Index(m_Image, index, position))
    {
        Core_Log("STOR: a reference to index %u, which no list of the file carries", index);
        return ZPX_ERROR_BAD_DATA;
    }
    Entry& entry = m_Entries[position];
    if (entry.State == Entry_State::Unread)
    {
        Cursor saved = m_Cursor;
        int result = Navigate_To(m_Image.Indexed[position].Offset);
        ZPX_REFERENCE* created = nullptr;
        if (result == ZPX_OK)
        {
            created = Get_Kernel()->Create_Object(m_Cursor.Current.Type);
            if (created == nullptr)
            {
                Core_Log("STOR: index %u: no class '%.4s' is registered", index, Text(m_Cursor.Current.Type));
                entry.State = Entry_State::Failed;
                result = ZPX_ERROR_BAD_DATA;
            }
        }
        if (result == ZPX_OK)
        {
            created->Add_Ref();
            result = Read_Body(created);
            if (result == ZPX_OK)
                Drop_Hold(created); // the index keeps it
            else
                created->Release();
        }
        m_Cursor = std::move(saved);
        if (result != ZPX_OK)
            return result;
    }
    if (entry.State == Entry_State::Failed || entry.Object == nullptr)
    {
        Core_Log("STOR: a reference to index %u, whose object could not be read", index);
        return ZPX_ERROR_BAD_DATA;
    }
    if (kind != 0 && !entry.Object->Is_Kind_Of(kind))
    {
        const ZPX_CLASS_INFO* info = entry.Object->Get_Class_Info();
        ZPX_ID found_id = info != nullptr ? info->Id : 0;
        Core_Log("STOR: a reference to index %u expects a '%.4s', found a '%.4s'", index, Text(kind), Text(found_id));
        return ZPX_ERROR_BAD_DATA;
    }
    object = entry.Object;
    return ZPX_OK;
}

// Reads the current object list into object. On return, successful or not, the cursor is where it was.
int Storage::Read_Body(ZPX_REFERENCE* object)
{
    if (m_Read_Depth >= kMaxReadDepth)
    {
        Core_Log("STOR: objects nest deeper than %d levels", kMaxReadDepth);
        return ZPX_ERROR_BAD_DATA;
    }
    const Mark saved = Mark_Cursor();
    const Image_Chunk list = m_Cursor.Current;
    Image_Chunk index_chunk;
    Entry* entry = nullptr;
    size_t index_offset = kNoOffset;
    if (Find_Index_Chunk(m_Image.Bytes, list, index_chunk))
    {
        entry = Entry_Of_List(list);
        if (entry == nullptr || entry->State != Entry_State::Unread)
        {
            Core_Log("STOR: list '%.4s' at offset %zu was read already", Text(list.Type), list.Offset);
            return ZPX_ERROR_BAD_DATA;
        }
        // Remember the object first, so that references inside its own body find it.
        entry->Object = object;
        entry->State = Entry_State::Reading;
        object->Add_Ref();
        index_offset = index_chunk.Offset;
    }

    object->Add_Ref(); // nothing the file makes the object do can destroy it while it is read
    ++m_Read_Depth;
    int result = ZPX_OK;
    try
    {
        result = Read_Contents(object, list, index_offset);
    }
    catch (const std::bad_alloc&)
    {
        result = ZPX_ERROR_NO_MEMORY;
    }
    --m_Read_Depth;
    if (entry != nullptr)
        entry->State = result == ZPX_OK ? Entry_State::Read : Entry_State::Failed;
    Restore_Cursor(saved);
    Drop_Hold(object);
    return result;
}

int Storage::Read_Contents(ZPX_REFERENCE* object, const Image_Chunk& list, size_t index_offset)
{
    const bool root = list.Offset == 0;
    if (m_Callback != nullptr)
    {
        int answer = m_Callback(list.Type, object, this, m_Callback_Context);
        if (answer != ZPX_NOT_HANDLED)
            return answer == ZPX_OK ? ZPX_ERROR_CANCELLED : answer;
        Navigate_To(list.Offset); // whatever the callback did, the reading goes on from the list
    }

    Push(list);
    const size_t depth = m_Cursor.Lists.size();
    std::vector<size_t> levels;
    for (size_t pos = list.Data(); pos < list.End;)
    {
        Image_Chunk chunk;
        if (!Chunk_At(pos, list.End, chunk))
            return ZPX_ERROR_BAD_DATA;
        pos = chunk.Next;
        // The object may have walked anywhere while reading its previous chunk: come back to this list.
        Restore_Lists(depth, list.Offset);
        Set_Current(chunk);

        int result = ZPX_OK;
        if (chunk.Offset == index_offset || (root && !chunk.List && chunk.Id == chunk_id::Version))
            continue;
        if (Is_Index_Chunk(chunk))
            Skip(chunk, "a second index chunk");
        else if (root && chunk.List && chunk.Type == chunk_id::Define)
            result = Read_Deferred();
        else if (root && chunk.List && chunk.Type == chunk_id::Progressive)
            levels.push_back(chunk.Offset);
        else if (chunk.List && chunk.Type == chunk_id::Custom && object->Is_Kind_Of(zpx_id::DYNA))
            result = Read_Custom(object);
        else
        {
            result = object->Load_Chunk(chunk.Name(), this);
            if (result == ZPX_NOT_HANDLED)
            {
                Skip(chunk, "not handled by the object");
                result = ZPX_OK;
            }
        }
        if (result != ZPX_OK)
            return result;
    }
    Restore_Lists(depth, list.Offset);
    return levels.empty() ? ZPX_OK : Read_Levels(levels);
}

// The deferred 'def!' list (current): objects that were referenced but not stored where they are used.
int Storage::Read_Deferred()
{
    Image_Chunk deferred = m_Cursor.Current;
    int result = Enter_List();
    if (result == ZPX_ERROR_NOT_FOUND)
        return ZPX_OK;
    if (result != ZPX_OK)
        return result;
    const size_t depth = m_Cursor.Lists.size();
    for (size_t pos = deferred.Data(); pos < deferred.End;)
    {
        Image_Chunk chunk;
        if (!Chunk_At(pos, deferred.End, chunk))
            return ZPX_ERROR_BAD_DATA;
        pos = chunk.Next;
        m_Cursor.Lists.resize(depth);
        Set_Current(chunk);
        Entry* entry = chunk.List ? Entry_Of_List(chunk) : nullptr;
        if (entry == nullptr)
        {
            Skip(chunk, "no indexed object list in the deferred list");
            continue;
        }
        if (entry->State != Entry_State::Unread)
            continue; // read already through a reference
        ZPX_REFERENCE* created = Get_Kernel()->Create_Object(chunk.Type);
        if (created == nullptr)
        {
            // References to it fail when they are read; the rest of the file may not need it.
            entry->State = Entry_State::Failed;
            Skip(chunk, "class not registered");
            continue;
        }
        created->Add_Ref();
        result = Read_Body(created);
        if (result != ZPX_OK)
        {
            created->Release();
            return result;
        }
        Drop_Hold(created); // the index keeps it
    }
    return ZPX_OK;
}

// A 'cust' list (current): the custom plug-in of a dynamic object, stored as an object list or a reference.
int Storage::Read_Custom(ZPX_REFERENCE* object)
{
    Image_Chunk custom_list = m_Cursor.Current;
    int result = Enter_List();
    if (result == ZPX_ERROR_NOT_FOUND)
    {
        Skip(custom_list, "empty custom list");
        return ZPX_OK;
    }
    if (result != ZPX_OK)
        return result;
    ZPX_REFERENCE* custom = nullptr;
    result = Take_Object(true, custom);
    if (result == ZPX_ERROR_NOT_FOUND)
    {
        Skip(custom_list, "custom plug-in of an unregistered class");
        return ZPX_OK;
    }
    if (result != ZPX_OK)
        return result;
    result = static_cast<ZPXC_DYNAMIC*>(object)->Set_Custom(custom);
    custom->Release(); // the object holds it now, or refused it
    if (result != ZPX_OK)
        return result;
    while (Next_Chunk() == ZPX_OK)
        Skip(m_Cursor.Current, "more than one custom plug-in");
    return ZPX_OK;
}

// The progressive section: each 'pro!' list holds an index and one level of that object's data.
int Storage::Read_Levels(const std::vector<size_t>& levels)
{
    const std::vector<Frame> frames = m_Cursor.Lists;
    const Image_Chunk& root = frames.back().List;
    for (size_t offset : levels)
    {
        m_Cursor.Lists = frames;
        Image_Chunk pro;
        if (!Chunk_At(offset, root.End, pro))
            return ZPX_ERROR_BAD_DATA;
        Set_Current(pro);
        bool entered = Enter_List() == ZPX_OK;
        const Image_Chunk index_chunk = m_Cursor.Current;
        if (!entered || index_chunk.List || index_chunk.Id != chunk_id::Progressive || index_chunk.Size != 4)
        {
            Core_Log("STOR: progressive list at offset %zu: expected a 4-byte 'pro!' chunk first", offset);
            return ZPX_ERROR_BAD_DATA;
        }
        uint32_t index = zpx_le::Get_U32(m_Image.Bytes.data() + index_chunk.Body);
        if (Next_Chunk() != ZPX_OK)
        {
            Core_Log("STOR: progressive list at offset %zu: expected a level after the index, found none", offset);
            return ZPX_ERROR_BAD_DATA;
        }
        const Image_Chunk level = m_Cursor.Current;
        ZPX_REFERENCE* object = nullptr;
        int result = Resolve(index, 0, object);
        if (result == ZPX_OK && object == nullptr)
        {
            Core_Log("STOR: progressive list at offset %zu names no object", offset);
            result = ZPX_ERROR_BAD_DATA;
        }
        if (result != ZPX_OK)
            return result;
        result = object->Load_Chunk(level.Name(), this);
        if (result == ZPX_NOT_HANDLED)
            Skip(level, "progressive level not handled by its object");
        else if (result != ZPX_OK)
            return result;
        m_Cursor.Lists = frames;
        Push(pro);
        Set_Current(level);
        while (Next_Chunk() == ZPX_OK)
            Skip(m_Cursor.Current, "more than one level in a progressive list");
    }
    m_Cursor.Lists = frames;
    return ZPX_OK;
}
} // namespace zpx_core
