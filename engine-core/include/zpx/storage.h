// Streams, the scene-file reader (storage), the scene-file writer interface and the cloning context.
//
// Scene files are RIFF/LIST chunk trees: every stored object is a list whose type is its class identifier.
// The reader ('STOR') creates each object from its list type and hands it every inner chunk through
// Load_Chunk; the writer (ZPX_STORE_BUILDER) is what Save_Chunks writes into. The byte layout, the index,
// reference, deferred, progressive and compressed forms are described in engine-core/docs/chunks.md.
#pragma once

#include "zpx/reference.h"
#include "zpx/scenefile.h"

enum ZPX_SEEK_ORIGIN : int
{
    ZPX_SEEK_SET = 0,
    ZPX_SEEK_CUR = 1,
    ZPX_SEEK_END = 2,
};

/// A readable byte stream ('STRM' family).
class ZPX_STREAM : public ZPXC_REFERENCE
{
public:
    /// Reads up to size bytes; returns the number read (0 at the end or on failure).
    virtual uint32_t Read(void* buffer, uint32_t size) = 0;
    /// Current position from the start of the stream.
    virtual uint32_t Tell() = 0;
    /// Moves the position; 0, or a code when the target lies outside the stream or the stream cannot seek.
    virtual int Seek(int64_t offset, int origin) = 0;
    /// Size of the stream in bytes.
    virtual uint32_t Get_Size() = 0;
};

class ZPX_STORE_BUILDER;

/// Called for every object list the writer begins; non-zero stops the storing.
using ZPX_STORE_CALLBACK = int (*)(ZPX_ID list_type, ZPX_REFERENCE* object, ZPX_STORE_BUILDER* builder, void* context);

/// The scene-file writer interface. Objects write themselves into it from Save_Chunks.
class ZPX_EXPORT ZPX_STORE_BUILDER : public ZPXC_NAMABLE
{
public:
    /// Creates the file; 0, or 2 when it cannot be created.
    virtual int Open(const char* path) = 0;
    virtual void Close() = 0;
    /// Begins a plain chunk (container 0) or a list of type id inside container ("RIFF"/"LIST").
    virtual void Begin_Chunk(ZPX_ID id, ZPX_ID container) = 0;
    virtual int Write_Chunk(ZPX_ID id, const void* data, uint32_t size) = 0;
    /// 0, or 2 when not all bytes were written.
    virtual int Write(const void* data, uint32_t size) = 0;
    virtual int End_Chunk() = 0;
    /// Begins a list; with an object, the list is that object's list and may receive its index chunk.
    virtual int Begin_List(ZPX_ID type, ZPX_REFERENCE* object) = 0;
    virtual int End_List() = 0;
    /// Writes the u32 index of the object (0 for null), patched later when it is not stored yet.
    virtual int Write_Reference(ZPX_REFERENCE* object) = 0;
    /// Writes the object's list, or a reference chunk when it was stored already.
    virtual int Store_Object(ZPX_REFERENCE* object) = 0;
    virtual void Begin_Progressive() = 0;
    virtual void End_Progressive() = 0;
    virtual void Set_Callback(ZPX_STORE_CALLBACK callback, void* context) = 0;
};

/// Writes an object's custom plug-in (when it is a dynamic object and has one) as a 'cust' list holding the
/// plug-in; the writers call it after the object's own chunks. 0 or the writer's code.
inline int Zpx_Store_Custom(ZPX_STORE_BUILDER* builder, ZPX_REFERENCE* object)
{
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::DYNA))
        return ZPX_OK;
    ZPX_REFERENCE* custom = static_cast<ZPXC_DYNAMIC*>(object)->Get_Custom();
    if (custom == nullptr)
        return ZPX_OK;
    int result = builder->Begin_List(zpx_scene_file::Custom, nullptr);
    if (result == ZPX_OK)
        result = builder->Store_Object(custom);
    if (result == ZPX_OK)
        result = builder->End_List();
    return result;
}

/// Called by the reader for every object list it reads, once the object exists and has its index, before
/// its chunks are given to it. 3 goes on; anything else stops the reading, which then returns that value
/// (9 when the callback answered 0, so that a stop never looks like success).
class ZPX_STORAGE;
using ZPX_STORAGE_CALLBACK = int (*)(ZPX_ID list_type, ZPX_REFERENCE* object, ZPX_STORAGE* storage, void* context);

/// Where the reading stands at one nesting level (ZPX_STORAGE::Get_Stream_State).
struct ZPX_STREAM_STATE
{
    uint32_t Position; ///< bytes of the chunk's data passed so far (a list's type counts as its first 4)
    int32_t Size;      ///< the chunk's size as its header gives it
    ZPX_ID Id;         ///< the chunk's identifier, or its list type for a list
    ZPX_ID Container;  ///< "RIFF" or "LIST" for a list, 0 for a plain chunk
};

/// The scene-file reader ('STOR').
///
/// Opening reads the whole file into memory, inflates its 'zip!' chunks (one raw inflater over all of
/// them, in file order) into the lists they stand for, and checks every chunk header, the version chunk and
/// the index chunks before anything is read; a file that fails these checks is refused with 5 and the
/// storage stays closed.
///
/// Navigation: after opening, the current chunk is the file's outermost list (level 0, not entered). The
/// storage is also a stream over the current chunk's data: Get_Size is the size in the chunk's header, and
/// Read/Tell/Seek cover the chunk's data (for a list: what follows its type, size - 4 bytes).
///
/// Objects: every object list may start with an index chunk ('def!' or 'def~', u32 index from 1); the
/// storage remembers the object under that index and holds one reference on it until it is closed,
/// reopened or released, so a reference chunk or a bare index anywhere in the file finds it. A reference
/// to an object whose list comes later in the file reads that list at once (and the list is not read a
/// second time when the walk reaches it); an index that no list of the file carries gives 5.
class ZPX_STORAGE : public ZPX_STREAM
{
public:
    /// Reads a scene file from the stream's current position (the outermost list and nothing after it).
    /// The storage keeps no reference on the stream. 0; 5 for a file that is not a scene file or is cut
    /// short; 10 when memory runs out.
    virtual int Open(ZPX_STREAM* stream) = 0;
    /// Opens a scene file by path: an absolute path as it stands, anything else as a data path inside the
    /// data root. 0; 4 when the file does not exist; 2 when it cannot be read; as Open otherwise.
    virtual int Open_File(const char* path) = 0;
    /// Identifier of the current chunk, or its list type for a list; 0 when there is no current chunk.
    virtual ZPX_ID Object_Class_Id() = 0;
    /// Container of the current chunk ("RIFF" or "LIST"), 0 for a plain chunk.
    virtual ZPX_ID List_Id() = 0;
    /// True when the current chunk is a list, or a reference chunk (a 4-byte chunk named after a class),
    /// whose class is id or derives from it.
    virtual bool Is_Object_Of(ZPX_ID id) = 0;
    /// Enters the current list. 0 when its first contained chunk is now current; 4 when the list is empty
    /// (entered all the same: Leave_List goes back out); 5 when the current chunk is not a list or lists
    /// nest too deep (not entered).
    virtual int Enter_List() = 0;
    /// Moves to the next chunk of the current list (pad bytes skipped); 4 at the end of the list, where no
    /// chunk is current until Leave_List.
    virtual int Next_Chunk() = 0;
    /// Leaves the current list: the list becomes the current chunk again. 4 when no list is entered.
    virtual int Leave_List() = 0;
    /// Reads the current object list into an existing object (its index chunk, the callback, then every
    /// chunk through the object's Load_Chunk). The current chunk is the list again afterwards. 0 or a code:
    /// 5 when the current chunk is not a list or its list was read already, or the object's own code.
    virtual int Read_Object(ZPX_REFERENCE* object) = 0;
    /// Creates and reads the current object list, or resolves the current reference chunk. *out is unheld
    /// by the caller (the storage may hold it until it is released: hold it before that). 0 or a code: 4 when
    /// the list's class is not registered. *out is null on failure.
    virtual int Read_New_Object(ZPX_REFERENCE** out) = 0;
    /// As Read_New_Object, but *slot receives the object with one reference handed over to the caller.
    /// *slot is overwritten without releasing what it held, and left as it was on failure.
    virtual int Load_Object(ZPX_REFERENCE** slot) = 0;
    /// Reads a u32 index at the read position of the current chunk and resolves it: *slot receives the
    /// object with one reference added for the caller's object (null for index 0). *slot is overwritten
    /// without releasing what it held. With kind non-zero the object must be of that class or derive from
    /// it. 0; 5 for a short chunk, an index no list carries, or an object of the wrong class.
    virtual int Read_Reference(ZPX_REFERENCE** slot, ZPX_ID kind = 0) = 0;
    virtual void Set_Callback(ZPX_STORAGE_CALLBACK callback, void* context) = 0;
    /// Reading level of the current chunk: the number of object lists around it (lists whose type is a
    /// registered class). The root object's list is level 0, the objects stored directly in it level 1.
    virtual int Get_Level() = 0;
    /// Where the reading stands at list depth level: 0 is the outermost list (the file), 1 the list
    /// entered inside it, and so on; the deepest level is the current chunk. Null for a level deeper than the
    /// current chunk. The record stays valid until the next call.
    virtual const ZPX_STREAM_STATE* Get_Stream_State(int level) = 0;
    /// Number of chunks skipped since the file was opened: chunks an object answered 3 to, progressive
    /// levels nobody took, misplaced index chunks, lists of unknown classes in the deferred list.
    virtual int Skipped_Count() { return 0; }
};

/// Cloning context ('CLON'): maps originals to copies so shared parts stay shared in the copy.
class ZPX_CLONAGE : public ZPXC_REFERENCE
{
public:
    /// The copy of object under this context: the mapped copy when there is one, else a new copy (unheld)
    /// made and mapped. Null for null.
    virtual ZPX_REFERENCE* Clone(ZPX_REFERENCE* object) = 0;
    /// The same as Clone.
    virtual ZPX_REFERENCE* Get_Clone(ZPX_REFERENCE* object) = 0;
    virtual int Add_Mapping(ZPX_REFERENCE* original, ZPX_REFERENCE* copy) = 0;
    /// The mapped copy of object, null when none.
    virtual ZPX_REFERENCE* Find_Copy(ZPX_REFERENCE* object) = 0;
};
