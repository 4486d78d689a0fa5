// Streams, the scene-file reader (storage), the scene-file writer interface and the cloning context.
//
// Scene files are RIFF/LIST chunk trees: every stored object is a list whose type is its class identifier.
// The reader ('STOR') creates each object from its list type and hands it every inner chunk through
// Load_Chunk; the writer (ZPX_STORE_BUILDER) is what Save_Chunks writes into.
#pragma once

#include "zpx/reference.h"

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

/// Called by the reader for every object it creates; 3 goes on, anything else stops the reading.
using ZPX_STORAGE_CALLBACK = int (*)(ZPX_ID list_type, ZPX_REFERENCE* object, void* context);

/// The scene-file reader ('STOR'). It is a stream over the data of the current chunk.
class ZPX_STORAGE : public ZPX_STREAM
{
public:
    /// Opens a scene file held by the stream (the storage holds the stream); 0 or a code.
    virtual int Open(ZPX_STREAM* stream) = 0;
    /// Opens a scene file by path; 0 or a code.
    virtual int Open_File(const char* path) = 0;
    /// Identifier of the current chunk, or its list type for a list.
    virtual ZPX_ID Object_Class_Id() = 0;
    /// Container of the current chunk ("RIFF" or "LIST"), 0 for a plain chunk.
    virtual ZPX_ID List_Id() = 0;
    /// True when the current chunk is a list (or a reference chunk) whose class derives from id.
    virtual bool Is_Object_Of(ZPX_ID id) = 0;
    /// Enters the current list: its first contained chunk becomes current.
    virtual int Enter_List() = 0;
    /// Moves to the next chunk of the current list; 4 at the end of the list.
    virtual int Next_Chunk() = 0;
    /// Leaves the current list: the list becomes the current chunk again.
    virtual int Leave_List() = 0;
    /// Reads the current object list into an existing object.
    virtual int Read_Object(ZPX_REFERENCE* object) = 0;
    /// Creates and reads the current object list; *out is unheld. 0 or a code.
    virtual int Read_New_Object(ZPX_REFERENCE** out) = 0;
    /// Reads the current object list or reference chunk into *slot, handing over one reference.
    virtual int Load_Object(ZPX_REFERENCE** slot) = 0;
    /// Reads a u32 index from the current chunk's data and resolves it into *slot (held by the caller's
    /// object); a forward reference is patched once its object is read. 0 or a code.
    virtual int Read_Reference(ZPX_REFERENCE** slot) = 0;
    virtual void Set_Callback(ZPX_STORAGE_CALLBACK callback, void* context) = 0;
    /// Nesting depth of the current chunk.
    virtual int Get_Level() = 0;
    /// 0 while the stream is sound, else the code of the first failure.
    virtual int Get_Stream_State() = 0;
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
