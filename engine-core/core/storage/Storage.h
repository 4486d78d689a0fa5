// 'STOR': the core's scene-file reader.
//
// The whole file is read into memory and prepared once (StorageImage.h): 'zip!' chunks inflated, every
// header, the version chunk and the index chunks checked. Reading then walks that image. Objects are
// created from their list types, remembered under their index and held by the storage until it is closed,
// reopened or released; a reference to a list further on in the file reads that list at once, so every
// reference resolves when it is read and no object slot is ever patched later.
#pragma once

#include "storage/StorageImage.h"
#include "zpx/classdecl.h"
#include "zpx/storage.h"
#include "zpx/stream.h"

#include <vector>

namespace zpx_core
{
/// Object reads (an object read while another is being read, through its chunks or a reference) nest at
/// most this deep.
constexpr int kMaxReadDepth = 256;

class Storage final : public ZPX_STORAGE
{
public:
    ZPX_CLASS_RECORD;
    static ZPX_REFERENCE* Create();

    Storage() = default;
    ~Storage() override;

    uint32_t Read(void* buffer, uint32_t size) override;
    uint32_t Tell() override;
    int Seek(int64_t offset, int origin) override;
    uint32_t Get_Size() override;

    int Open(ZPX_STREAM* stream) override;
    int Open_File(const char* path) override;
    ZPX_ID Object_Class_Id() override;
    ZPX_ID List_Id() override;
    bool Is_Object_Of(ZPX_ID id) override;
    int Enter_List() override;
    int Next_Chunk() override;
    int Leave_List() override;
    int Read_Object(ZPX_REFERENCE* object) override;
    int Read_New_Object(ZPX_REFERENCE** out) override;
    int Load_Object(ZPX_REFERENCE** slot) override;
    int Read_Reference(ZPX_REFERENCE** slot, ZPX_ID kind = 0) override;
    void Set_Callback(ZPX_STORAGE_CALLBACK callback, void* context) override;
    int Get_Level() override;
    const ZPX_STREAM_STATE* Get_Stream_State(int level) override;
    int Skipped_Count() override { return m_Skipped; }

    /// Like Read, without a copy: points data at the next size bytes of the current chunk, in the file this
    /// storage holds (valid until it reads another file), and moves past them. False, moving nowhere, when
    /// the chunk holds fewer.
    bool Read_In_Place(uint32_t size, const uint8_t*& data);

    /// Prepares already-read file bytes (taken over) for reading, as Open does with what it reads.
    int Open_Bytes(std::vector<uint8_t>&& bytes, Early_Tree_Check* early = nullptr);
    /// Open's reading, with the size of the source when it is known (0 otherwise).
    int Open_Stream(ZPX_STREAM* stream, uint64_t known_size);

private:
    enum class Entry_State
    {
        Unread,
        Reading,
        Read,
        Failed,
    };
    // One indexed list of the file (same position as in the image's Indexed table) and, once read, its
    // object (held).
    struct Entry
    {
        ZPX_REFERENCE* Object = nullptr;
        Entry_State State = Entry_State::Unread;
    };
    struct Frame
    {
        Image_Chunk List;
    };
    // Where a read started: enough to put the cursor back without copying its lists. The lists entered
    // form a path from the outermost list down, so the one at Depth - 1 names every list above it too.
    struct Mark
    {
        size_t Depth = 0;
        size_t Top = 0; // offset of the innermost entered list, when Depth > 0
        bool Has_Current = false;
        Image_Chunk Current;
        uint32_t Read = 0;
    };
    struct Cursor
    {
        std::vector<Frame> Lists; // entered lists, outermost first
        bool Has_Current = false;
        Image_Chunk Current;
        uint32_t Read = 0; // read position in the current chunk's data
    };

    void Reset();
    int Open_Image(Image_Bytes&& bytes, Early_Tree_Check* early);
    int Open_Mapped(ZPX_FILE_STREAM* file);
    void Set_Current(const Image_Chunk& chunk);
    void Push(const Image_Chunk& list);
    bool Chunk_At(size_t offset, size_t limit, Image_Chunk& chunk) const;
    int Navigate_To(size_t offset);
    Entry* Entry_Of_List(const Image_Chunk& list);
    Mark Mark_Cursor() const;
    void Restore_Lists(size_t depth, size_t top);
    void Restore_Cursor(const Mark& mark);

    int Take_Object(bool hand_over, ZPX_REFERENCE*& object);
    int Resolve(uint32_t index, ZPX_ID kind, ZPX_REFERENCE*& object);
    int Read_Body(ZPX_REFERENCE* object);
    int Read_Contents(ZPX_REFERENCE* object, const Image_Chunk& list, size_t index_offset);
    int Read_Deferred();
    int Read_Custom(ZPX_REFERENCE* object);
    int Read_Levels(const std::vector<size_t>& levels);
    void Skip(const Image_Chunk& chunk, const char* why);

    Storage_Image m_Image;
    std::vector<Entry> m_Entries; // one per indexed list, in file order
    size_t m_Entry_Hint = 0;      // where the last search by list offset ended: the walk goes in file order
    Cursor m_Cursor;
    ZPX_STORAGE_CALLBACK m_Callback = nullptr;
    void* m_Callback_Context = nullptr;
    int m_Read_Depth = 0;
    int m_Skipped = 0;
    ZPX_STREAM_STATE m_State = {};
};
} // namespace zpx_core
