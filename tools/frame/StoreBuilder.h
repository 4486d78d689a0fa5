// STORE_BUILDER ('STOB'): the tool library's scene-file writer, the implementation of the core's
// ZPX_STORE_BUILDER interface.
//
// Input: a path (Open), then the chunks, lists, references and objects that the objects' Save_Chunks write
// into it (Store_Object of the root object drives the whole save). Output: one scene file, a RIFF-style
// chunk tree: the root object's "RIFF" list, the version chunk 'QS.v' first, an object list per stored
// object, 'def!' index chunks for every object that is referenced and for every material ('MATL') and
// texture unit ('TEXU'), 'def~' index chunks for every other object in fast mode, reference chunks for
// objects stored a second time, bare u32 indices for Write_Reference, and a 'def!' list right after the
// version chunk for objects that were referenced but never stored. The layout is in engine-core/docs/
// chunks.md ("The container").
//
// How it is built: the whole chunk tree is kept in memory (the bytes in an arena of blocks that never move, the chunks
// as nodes that list their contents in order) and written when the root list ends. Giving an object a 'def!' after its
// list was written inserts a node at the front of that list and grows the sizes of the closed lists around it, so late
// definitions cost the depth of the tree, not the length of the file; references are patched in the arena. The file
// goes to a uniquely named temporary file beside the destination (created at Open) and is renamed over the destination
// once the root list has ended and every byte is on the disk: a save that fails or stops half-way leaves the old file
// as it was and no temporary file.
//
// Lifetime: Open starts a new file and empties the object table and the index counter, so one builder may
// save any number of files; Close ends the file (an unfinished one is dropped). The callback outlives both.
//
// Codes: 0 success; 1 misuse (a chunk ended that was never begun, a list too large for a u32 size, an
// object with no class record, objects referenced in a file whose root is not a list); 2 the file cannot be
// created, written or renamed, or no file is open; 10 no memory. Results of the objects' own saving and of
// the callback pass through unchanged. After a failure of the builder itself every later operation of the
// same file answers the same code and nothing is written.
#pragma once

#include "frame/ZpxArray.h"
#include "zpx/classdecl.h"
#include "zpx/storage.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zpx_tools_field
{
constexpr ZPX_ID Fast = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'f', 'a', 's'); // STORE_BUILDER: "fast"
} // namespace zpx_tools_field

class STORE_BUILDER : public ZPX_STORE_BUILDER
{
public:
    STORE_BUILDER();
    ~STORE_BUILDER() override;

    /// Starts a file at path (absolute as it stands, anything else a data path inside the data root): a
    /// temporary file is created beside it at once; the destination is not touched until the root list
    /// ends. Anything of a previous file still open is dropped first, and the object table and index
    /// counter start afresh. 0, or 2 when the file cannot be created (errno tells why; the builder keeps its
    /// state). A builder without a name takes the path as its name.
    [[nodiscard]] int Open(const char* path) override;
    /// Why the last Open, or the writing of the last file, failed where the system or the run's file record said
    /// why ("No such file or directory", the record's refusal naming both files); empty otherwise. Kept until the
    /// next Open.
    const std::string& Get_Failure_Text() const { return m_Failure_Text; }
    /// Ends the file: a file whose root list has not ended is dropped (temporary file removed, destination
    /// untouched). Writes nothing.
    void Close() override;
    /// Begins a plain chunk (container 0) with identifier id, or a list of type id inside container
    /// ("RIFF"/"LIST"), inside the current chunk.
    void Begin_Chunk(ZPX_ID id, ZPX_ID container) override;
    /// Begin_Chunk (id, 0), Write, End_Chunk; the first non-zero result.
    [[nodiscard]] int Write_Chunk(ZPX_ID id, const void* data, uint32_t size) override;
    /// Appends size bytes to the current chunk. 0; 2 when no file or no chunk is open.
    [[nodiscard]] int Write(const void* data, uint32_t size) override;
    /// Ends the current chunk. Ending the root list places the deferred definitions and writes the file:
    /// 0, or 2 when it cannot be written (the destination keeps its old contents).
    [[nodiscard]] int End_Chunk() override;
    /// Begins a list ("RIFF" and the version chunk for the first one). With an object, the list is that
    /// object's list: it is recorded in the object table and gets its index chunk ('def!' when the object
    /// was referenced already or is a material or texture unit, 'def~' in fast mode) and the references
    /// written to it so far are patched.
    [[nodiscard]] int Begin_List(ZPX_ID type, ZPX_REFERENCE* object) override;
    [[nodiscard]] int End_List() override;
    /// Writes the u32 index of the object (0 for null). An object stored already gets its 'def!' now; any
    /// other is written as 0 and patched when its list begins (or in the deferred list).
    [[nodiscard]] int Write_Reference(ZPX_REFERENCE* object) override;
    /// Writes the object's list (index chunk, callback, Save_Chunks, custom plug-in as a 'cust' list), or a
    /// reference chunk when it was stored already. A non-zero result of the callback or of the object's
    /// saving is returned at once with its lists left open: the file is then never completed. Null: 0.
    [[nodiscard]] int Store_Object(ZPX_REFERENCE* object) override;
    /// Progressive data goes into the object's own list here; PROGRESSIVE_STORE_BUILDER collects it.
    void Begin_Progressive() override;
    void End_Progressive() override;
    void Set_Callback(ZPX_STORE_CALLBACK callback, void* context) override;

    /// Visible for testing: the bytes the file holds so far, as a writer that writes every chunk header at
    /// once and its size when the chunk ends would have it on the disk (open chunks with the size they
    /// began with: 4 for a list, 0 for a plain chunk). 0, or 1 when nothing was begun; 10 on no memory.
    [[nodiscard]] int Peek_Bytes(std::vector<uint8_t>& out) const;

    /// The list type an object is stored under: its class identifier, or its parent's while the parent's
    /// class is redirected to it (repeated up the chain). 0 for an object without a class record.
    static ZPX_ID List_Type_Of(ZPX_REFERENCE* object);

    ZPX_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[1];

protected:
    struct CHUNK_NODE;
    /// One piece of a chunk's contents, in file order: a chunk inside it, or bytes of the arena.
    struct CHUNK_PART
    {
        CHUNK_NODE* Child;    // null: bytes
        const uint8_t* Bytes; // in a block of the arena
        uint32_t Length;
    };
    struct CHUNK_NODE
    {
        ZPX_ID Id = 0;       // identifier; "RIFF" or "LIST" for a list
        ZPX_ID Type = 0;     // list type, 0 for a plain chunk
        bool List = false;   //
        bool Closed = false; // the size is final (it still grows when a 'def!' is inserted inside)
        uint64_t Size = 0;   // data bytes after the header, the pad byte not counted
        CHUNK_NODE* Parent = nullptr;
        int32_t Record = -1; // the object record whose list this is, -1 for none
        std::vector<CHUNK_PART> Parts;
    };
    /// One object whose list was begun, in the order of beginning. Neither pointer is held.
    struct OBJECT_RECORD
    {
        ZPX_REFERENCE* Object;
        uint32_t Index;          // 0 while the object has none
        CHUNK_NODE* List;        // null once the file is closed
        CHUNK_NODE* Index_Chunk; // its 'def!' or 'def~' chunk, null while none
    };
    /// A chunk tree being written: the main file, or a side tree of a derived writer.
    struct FILE_CONTEXT
    {
        CHUNK_NODE* Root = nullptr;
        CHUNK_NODE* Current = nullptr;
    };

    /// Records the first failure of the builder itself; every later operation answers it. Returns code.
    int Fail(int code);
    /// A new node, not yet linked anywhere; null (and the failure recorded) when memory runs out.
    CHUNK_NODE* New_Node(ZPX_ID id, ZPX_ID container);
    /// Appends a child part to parent; 0 or 10.
    [[nodiscard]] int Append_Child(CHUNK_NODE* parent, CHUNK_NODE* child);
    /// Bytes appended to the arena and to node's contents (where they landed in *placed); 0 or 10.
    [[nodiscard]] int Append_Bytes(CHUNK_NODE* node, const void* data, uint32_t size, uint8_t** placed = nullptr);
    /// Makes the node's size final from its contents; 0, or 1 when it passes the u32 limit.
    [[nodiscard]] int Close_Node(CHUNK_NODE* node);
    /// Gives the object of the record a 'def!' (turning its 'def~' into one, or inserting a new index chunk
    /// at the front of its list and growing the closed lists around it by 12). 0, 1 or 10.
    [[nodiscard]] int Give_Definition(int32_t record);
    /// Stores the objects referenced but not stored into a 'def!' list right after the version chunk.
    [[nodiscard]] int Place_Deferred();
    /// True while references wait for objects that are not stored.
    bool Has_Pending() const { return !m_Pending.empty(); }
    /// Whether the chunk being ended now would be the main file's root list.
    bool Current_Is_Main_Root() const
    {
        return m_Active == &m_Main && m_Main.Current != nullptr && m_Main.Current == m_Main.Root;
    }
    /// The destination of the open file (resolved), empty when none.
    const std::string& Destination() const { return m_Path; }
    void Set_Failure_Text(std::string text) { m_Failure_Text = std::move(text); }
    /// Set before the root list ends: the complete file is then kept in its temporary file instead of being
    /// put in place, for a later pass; Take_Finished hands that file over (empty when none).
    bool m_Keep_Finished = false;
    std::string Take_Finished()
    {
        std::string finished;
        finished.swap(m_Finished_Path);
        return finished;
    }

    int32_t m_Fast = 0; // field 0x01 'fas' "fast"
    FILE_CONTEXT m_Main;
    FILE_CONTEXT* m_Active = &m_Main; // where chunks go
    CHUNK_NODE* m_Version = nullptr;  // the version chunk once written
    ZPX_STORE_CALLBACK m_Callback = nullptr;
    void* m_Callback_Context = nullptr;
    uint32_t m_Next_Index = 1;
    ZPX_ARRAY<OBJECT_RECORD> m_Records;
    std::deque<CHUNK_NODE> m_Nodes; // every node of the file, freed at Close
    int m_Error = 0;

private:
    class CHUNK_OUTPUT;
    /// Room for size bytes in the arena. Blocks never move, so the chunks and the waiting references point
    /// into them, and a growing file is never copied.
    uint8_t* Arena_Room(uint32_t size);
    /// Writes a node and everything inside it.
    void Serialize(const CHUNK_NODE* node, CHUNK_OUTPUT& out) const;
    [[nodiscard]] int Write_File();
    void Drop_File();

    std::unordered_map<ZPX_REFERENCE*, int32_t> m_Record_Of; // object -> its latest record
    // References waiting for their object: where each placeholder lies in the arena, and the objects in
    // the order of their references (the deferred list takes them in that order).
    std::unordered_map<ZPX_REFERENCE*, std::vector<uint8_t*>> m_Pending;
    std::vector<ZPX_REFERENCE*> m_Pending_Order;
    size_t m_Pending_Cursor = 0;
    std::vector<std::unique_ptr<uint8_t[]>> m_Blocks; // the arena: every byte written
    uint8_t* m_Block_Next = nullptr;                  // free room of the last block
    size_t m_Block_Left = 0;

    bool m_Open = false;
    std::string m_Path;      // destination (resolved)
    std::string m_Temp_Path; // temporary file beside it
    int m_Descriptor = -1;
    std::string m_Finished_Path; // the complete file kept for a later pass (m_Keep_Finished)
    std::string m_Failure_Text;  // see Get_Failure_Text
};
