// 'ZSTB': the core's fallback scene-file writer (ZPX_STORE_BUILDER), used when the tool library's writer
// is not registered.
//
// It writes the same container as the tool library's writer without its fast, zip and progressive modes:
// the "RIFF" list of the root object with the version chunk, an object list per stored object, a 'def!'
// index chunk as the first chunk of every object list that is referenced and of every material and texture
// unit, reference chunks for objects stored a second time, bare u32 indices for Write_Reference, and the
// deferred 'def!' list (right after the version chunk) for objects referenced but never stored.
//
// The chunk tree is kept in memory and written in one go when the root list ends, into a uniquely named
// temporary file in the destination's folder that is then renamed over the destination: a save that fails
// or is never finished leaves the old file as it was. Indices are given in the order the tool library's
// writer gives them, so saving the same objects twice gives the same bytes.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/storage.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zpx_core
{
class Store_Builder final : public ZPX_STORE_BUILDER
{
public:
    ZPX_CLASS_RECORD;
    static ZPX_REFERENCE* Create();

    Store_Builder() = default;
    ~Store_Builder() override;

    /// Prepares a save to path (absolute, or a data path inside the data root): a temporary file is created
    /// beside it at once. Anything begun before is dropped. 0, or 2 when the file cannot be created.
    int Open(const char* path) override;
    /// Ends the save: a file whose root list has not ended is abandoned (its temporary file removed, the
    /// destination untouched). Releases the objects the builder held.
    void Close() override;
    void Begin_Chunk(ZPX_ID id, ZPX_ID container) override;
    int Write_Chunk(ZPX_ID id, const void* data, uint32_t size) override;
    /// Appends bytes to the current chunk. 0; 1 with no chunk begun; 10 when memory runs out.
    int Write(const void* data, uint32_t size) override;
    /// Ends the current chunk. Ending the root list places the deferred definitions and writes the file:
    /// 0, or 2 when it cannot be written (the destination then keeps its old contents).
    int End_Chunk() override;
    int Begin_List(ZPX_ID type, ZPX_REFERENCE* object) override;
    int End_List() override { return End_Chunk(); }
    int Write_Reference(ZPX_REFERENCE* object) override;
    int Store_Object(ZPX_REFERENCE* object) override;
    void Begin_Progressive() override {}
    void End_Progressive() override {}
    void Set_Callback(ZPX_STORE_CALLBACK callback, void* context) override;

    /// The list type an object is stored under: its class identifier, or its parent's while the parent's
    /// class is redirected to it (repeated up the chain).
    static ZPX_ID List_Type_Of(ZPX_REFERENCE* object);

private:
    struct Node;
    struct Fixup
    {
        size_t Offset;         // in the node's data
        ZPX_REFERENCE* Object; // whose index goes there
    };
    // One chunk; a list keeps its contained chunks in Items in order, with any raw bytes written between
    // them as byte items.
    struct Item
    {
        std::unique_ptr<Node> Child;
        std::vector<uint8_t> Bytes;
        std::vector<Fixup> Fixups;
    };
    struct Node
    {
        ZPX_ID Id = 0;   // "RIFF"/"LIST" for a list
        ZPX_ID Type = 0; // list type
        bool List = false;
        uint32_t Index = 0; // written as the first contained chunk ('def!') when non-zero
        Node* Parent = nullptr;
        std::vector<Item> Items;
    };
    struct Record
    {
        uint32_t Index;
        Node* List;
    };

    int Fail(int code);
    Node* Add_Node(ZPX_ID id, ZPX_ID container);
    Item& Byte_Item();
    void Give_Index(Record& record);
    int Place_Deferred();
    int Serialize(const Node& node, std::vector<uint8_t>& out) const;
    int Write_File();
    void Hold(ZPX_REFERENCE* object);
    void Drop_Objects();

    std::unique_ptr<Node> m_Root;
    Node* m_Current = nullptr;
    Node* m_Version = nullptr;
    bool m_Ended = false; // the root list ended: the file is complete
    int m_Error = 0;      // first failure of an operation that cannot report it (Begin_Chunk)

    ZPX_STORE_CALLBACK m_Callback = nullptr;
    void* m_Callback_Context = nullptr;
    uint32_t m_Next_Index = 1;
    std::unordered_map<ZPX_REFERENCE*, Record> m_Records; // objects whose list was begun
    std::vector<ZPX_REFERENCE*> m_Pending;                // referenced before being stored, in order of reference
    std::unordered_set<ZPX_REFERENCE*> m_Pending_Set;     // the same, while they are not stored
    // Every object the builder met is held until Close, so that no object can go away and another take its
    // address while the file is built. The root object may have arrived unheld: its hold is dropped without
    // destroying it.
    std::vector<ZPX_REFERENCE*> m_Held;
    std::unordered_set<ZPX_REFERENCE*> m_Held_Set;
    ZPX_REFERENCE* m_Root_Object = nullptr;

    std::string m_Path;      // destination
    std::string m_Temp_Path; // temporary file beside it
    int m_Descriptor = -1;
};
} // namespace zpx_core
