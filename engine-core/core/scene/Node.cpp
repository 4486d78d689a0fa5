// The node base ('BNOD') and plain nodes ('NODE'): tree editing, matrices, state, chunks and copying.
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "scene/NodeWalk.h"
#include "scene/RefArray.h"
#include "storage/ChunkIo.h"
#include "zpx/classdecl.h"
#include "zpx/collision.h"
#include "zpx/scene.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace
{
// Links nodes into a tree in which a parent holds a counted reference to each node below it, while
// that node keeps a bare pointer back. Adding, inserting, removing and detaching all lead to
// Move_Under, which edits the lists through Link and Unlink and sets m_Parent. World matrices are
// worked out on demand by climbing m_Parent, so a move needs no refresh. Saving writes the
// optional matrices, the collision and then the subtree; loading and copying rebuild the links
// through Set_Parent.
constexpr ZPX_ID kNodeMatrices = ZPX_ID_OF("nmat");
constexpr ZPX_ID kCollisionSlot = ZPX_ID_OF("coll");
constexpr ZPX_ID kChildSlot = ZPX_ID_OF("chld");
constexpr ZPX_ID kMemberSlot = ZPX_ID_OF("memb");

// These bits are stored in the 'nmat' chunk and the values they announce follow in bit order, so
// changing a number or the order makes stored chunks unreadable.
constexpr uint32_t kHasOffset = 1;
constexpr uint32_t kHasExtraMatrix = 2;
constexpr uint32_t kHasPivot = 4;
constexpr uint32_t kHasExtraValue = 8;

const ZPX_TRANSFORM kIdentityTransform;
const int32_t kNode_Zero = 0;
const int32_t kNode_One = 1;

// The plain node: a node base with its own class record.
class Plain_Node final : public ZPX_NODE
{
public:
    ZPX_CLASS_RECORD;
};

ZPX_REFERENCE* Create_Plain_Node()
{
    return new (std::nothrow) Plain_Node();
}

struct Node_Fields : ZPX_NODE
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Node_Fields, m_Transform), zpx_field::Transform, "transform", &kIdentityTransform};
        f[1] = {ZPX_FIELD_OFFSET(Node_Fields, m_Flags), zpx_field::Node_Flags, "flags", &kNode_Zero};
        f[2] = {ZPX_FIELD_OFFSET(Node_Fields, m_Mode), zpx_field::Node_Mode, "mode", &kNode_Zero};
        f[3] = {ZPX_FIELD_OFFSET(Node_Fields, m_Visible), zpx_field::Node_Visible, "visible", &kNode_One};
    }
};
ZPX_FIELD_INFO g_Node_Fields[4];
struct Node_Fields_Init
{
    Node_Fields_Init() { Node_Fields::Fill(g_Node_Fields); }
} g_Node_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_NODE::Class_Info);
ZPX_REGISTER_CORE_CLASS(Plain_Node::Class_Info);

ZPX_CLASS_WITH(Plain_Node, "ZPX_PLAIN_NODE", zpx_id::NODE, zpx_id::BNOD, ZPX_NO_FIELDS, Create_Plain_Node);

// A null name matches nothing, not even another null name, so a search never finds a nameless
// node.
bool Same_Name(const char* a, const char* b, int flags)
{
    if (a == nullptr || b == nullptr)
        return false;
    return (flags & ZPX_FIND_NO_CASE) != 0 ? strcasecmp(a, b) == 0 : std::strcmp(a, b) == 0;
}

void Write_Matrix(zpx_core::Chunk_Writer& writer, const ZPX_MATRIX& matrix)
{
    writer.Floats(matrix.m, 16);
}

bool Read_Matrix(zpx_core::Byte_Reader& reader, ZPX_MATRIX& matrix)
{
    return reader.Floats(matrix.m, 16);
}
} // namespace

ZPX_NODE::ZPX_NODE()
{
    Reset_Fields();
}

// A child or member that is still held elsewhere outlives this node as the root of its own tree.
ZPX_NODE::~ZPX_NODE()
{
    // Children and members first lose their parent, so none of them reaches back into this dying node.
    for (uint32_t i = 0; i < m_Child_Count; ++i)
        m_Children[i]->m_Parent = nullptr;
    for (uint32_t i = 0; i < m_Member_Count; ++i)
        m_Members[i]->m_Parent = nullptr;
    zpx_core::Release_All(m_Children, m_Child_Count, m_Child_Capacity);
    zpx_core::Release_All(m_Members, m_Member_Count, m_Member_Capacity);
    if (m_Collision != nullptr)
    {
        // A skin collision that outlives this node must not name it any more.
        if (m_Collision->Is_Kind_Of(zpx_id::CLSK))
            static_cast<ZPX_SKIN_COLLISION*>(m_Collision)->Forget(this);
        m_Collision->Release();
    }
}

ZPX_CLASS(ZPX_NODE, zpx_id::BNOD, zpx_id::NAME, g_Node_Fields);

// ---------------------------------------------------------------------------------------------------------
// Tree

ZPX_NODE* ZPX_NODE::Get_Child(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Child_Count)
        return nullptr;
    return m_Children[index];
}

ZPX_NODE* ZPX_NODE::Member_At(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_Member_Count)
        return nullptr;
    return m_Members[index];
}

// Searches the nodes below this one, not just the direct children, and Stop makes the walk return
// the first match. The walk also visits its starting node, hence the test against self.
ZPX_NODE* ZPX_NODE::Find_Child(const char* name, int flags)
{
    if (name == nullptr)
        return nullptr;
    ZPX_NODE* self = this;
    return zpx_core::Walk_Nodes(this,
                                [&](ZPX_NODE* node)
                                {
                                    if (node != self && Same_Name(node->Get_Name(), name, flags))
                                        return zpx_core::Walk_Step::Stop;
                                    return zpx_core::Walk_Step::Go_On;
                                });
}

bool ZPX_NODE::Keeps_Members() const
{
    return Is_Kind_Of(zpx_id::SECT);
}

// Puts a node into one of two lists: a SECT node under another SECT node becomes a member, and any
// other pairing makes a child. It neither takes a reference nor sets m_Parent; Move_Under does
// both. When memory runs out, the count is unchanged.
int ZPX_NODE::Link(ZPX_NODE* node, int position)
{
    bool member = Keeps_Members() && node->Is_Kind_Of(zpx_id::SECT);
    ZPX_NODE**& items = member ? m_Members : m_Children;
    uint32_t& count = member ? m_Member_Count : m_Child_Count;
    uint32_t& capacity = member ? m_Member_Capacity : m_Child_Capacity;
    // The sum is made in 64 bits: a count of 4294967295 asks for 4294967296 items instead of
    // wrapping to 0.
    if (!zpx_core::Reserve_Items(items, capacity, uint64_t(count) + 1))
        return ZPX_ERROR_NO_MEMORY;
    zpx_core::Insert_Item(items, count, node, position);
    return ZPX_OK;
}

// Looks in both lists, so it does not depend on the kind test in Link. The reference and m_Parent
// are left to the caller.
bool ZPX_NODE::Unlink(ZPX_NODE* node)
{
    int index = zpx_core::Find_Item(m_Children, m_Child_Count, node);
    if (index >= 0)
    {
        zpx_core::Remove_Item_At(m_Children, m_Child_Count, static_cast<uint32_t>(index));
        return true;
    }
    index = zpx_core::Find_Item(m_Members, m_Member_Count, node);
    if (index >= 0)
    {
        zpx_core::Remove_Item_At(m_Members, m_Member_Count, static_cast<uint32_t>(index));
        return true;
    }
    return false;
}

// Moves this node and everything below it under parent, or makes it a root when parent is null.
// Set_Parent returns early for the present parent, but Insert_Child does not, which lets a child
// change its place among its siblings. The position then counts without the node itself: with
// children A, B, C, moving A to position 2 first leaves B, C and then gives B, C, A.
int ZPX_NODE::Move_Under(ZPX_NODE* parent, int position)
{
    ZPX_NODE* old = m_Parent;
    if (parent != nullptr)
    {
        // The climb starts at parent itself, so a node is also refused as its own parent. Without
        // this check a loop could form, and climbs along m_Parent, such as the one in
        // Get_World_Matrix, would never end.
        for (ZPX_NODE* up = parent; up != nullptr; up = up->m_Parent)
            if (up == this)
            {
                zpx_core::Core_Log("ZPX_NODE::Set_Parent: '%s' cannot go below itself", m_Name ? m_Name : "");
                return ZPX_ERROR_FAILED;
            }
        // The new parent's reference is taken before the old parent's is dropped, so the node survives a
        // move between parents (and between scenes).
        Add_Ref();
        if (old != nullptr)
            old->Unlink(this);
        int result = parent->Link(this, position);
        if (result != ZPX_OK)
        {
            // No room in the new parent: the node goes back to the old one. That parent has just given up
            // this slot and its array never shrinks, so the relinking cannot fail.
            if (old != nullptr)
                (void)old->Link(this, -1);
            Release();
            return result;
        }
        m_Parent = parent;
        // With an old parent the count ends where it began: one up for the new parent, one down
        // for the old. Without one, the added reference stays as the new parent's hold.
        if (old != nullptr)
            Release();
        return ZPX_OK;
    }
    if (old != nullptr)
    {
        old->Unlink(this);
        m_Parent = nullptr;
        Release(); // may destroy this node
    }
    return ZPX_OK;
}

int ZPX_NODE::Set_Parent(ZPX_NODE* parent)
{
    if (parent == m_Parent)
        return ZPX_OK;
    return Move_Under(parent, -1);
}

int ZPX_NODE::Add_Child(ZPX_NODE* child)
{
    if (child == nullptr)
        return ZPX_ERROR_FAILED;
    return child->Set_Parent(this);
}

int ZPX_NODE::Insert_Child(int index, ZPX_NODE* child)
{
    if (child == nullptr)
        return ZPX_ERROR_FAILED;
    // A negative index means the front here. It is raised to 0 because -1 is what Set_Parent
    // passes to Move_Under when no place is chosen.
    return child->Move_Under(this, index < 0 ? 0 : index);
}

int ZPX_NODE::Remove_Child(ZPX_NODE* child)
{
    if (child == nullptr || child->m_Parent != this)
        return ZPX_ERROR_NOT_FOUND;
    return child->Detach();
}

// Unlike Remove_Child, this takes a node at any depth: it climbs from the node's parent until it
// meets this node. Members are found as well as children, since both have m_Parent set.
int ZPX_NODE::Remove_Child_Node(ZPX_NODE* node)
{
    if (node == nullptr || node == this)
        return ZPX_ERROR_NOT_FOUND;
    for (ZPX_NODE* up = node->m_Parent; up != nullptr; up = up->m_Parent)
        if (up == this)
            return node->Detach();
    return ZPX_ERROR_NOT_FOUND;
}

int ZPX_NODE::Detach()
{
    return Move_Under(nullptr, -1);
}

ZPX_SCENE* ZPX_NODE::Get_Scene()
{
    for (ZPX_NODE* node = this; node != nullptr; node = node->m_Parent)
        if (node->Is_Kind_Of(zpx_id::SCEN))
            return static_cast<ZPX_SCENE*>(node);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Matrices

int ZPX_NODE::Set_Local_Matrix(const ZPX_MATRIX* matrix)
{
    if (matrix == nullptr)
        return ZPX_ERROR_FAILED;
    // Replaces only the matrix part of the transform; its flags stay, and Get_Transform passes
    // them on.
    static_cast<ZPX_MATRIX&>(m_Transform) = *matrix;
    return ZPX_OK;
}

int ZPX_NODE::End_Matrix_Edit()
{
    return Update_Transform();
}

int ZPX_NODE::Update_Transform()
{
    Get_World_Matrix();
    return ZPX_OK;
}

// The result lives in this node and the next call overwrites it, so a caller that needs to keep it
// must copy it. Each call computes it afresh: a change to an ancestor's local matrix shows at the
// next call, at the price of one multiplication per ancestor.
ZPX_MATRIX* ZPX_NODE::Get_World_Matrix()
{
    // world = local x parent's local x grandparent's local ...: computed upwards without recursion.
    ZPX_MATRIX world = m_Transform;
    for (const ZPX_NODE* up = m_Parent; up != nullptr; up = up->m_Parent)
        world.Set_Mult(world, up->m_Transform);
    m_World = world;
    return &m_World;
}

ZPX_VECTOR ZPX_NODE::Get_World_Position()
{
    return Get_World_Matrix()->Get_Translation();
}

// The offset stands on the left, so it acts in the node's own space, before the world matrix.
// Without an offset the returned pointer is to m_World, not m_Object.
ZPX_MATRIX* ZPX_NODE::Get_Object_Matrix()
{
    ZPX_MATRIX* world = Get_World_Matrix();
    if (!m_Has_Offset)
        return world;
    m_Object.Set_Mult(m_Offset, *world);
    return &m_Object;
}

ZPX_TRANSFORM* ZPX_NODE::Get_Transform()
{
    m_World_Transform = ZPX_TRANSFORM(*Get_World_Matrix(), m_Transform.flags);
    return &m_World_Transform;
}

int ZPX_NODE::Set_Offset_Matrix(const ZPX_MATRIX* matrix)
{
    if (matrix == nullptr)
    {
        m_Has_Offset = false;
        return ZPX_OK;
    }
    m_Offset = *matrix;
    m_Has_Offset = true;
    return ZPX_OK;
}

// Sets up the matrix on the first call only; later calls return it with its present contents. From
// then on Save_Chunks writes it, even if the caller never changed it.
ZPX_MATRIX* ZPX_NODE::Create_Extra_Matrix()
{
    if (!m_Has_Extra_Matrix)
    {
        m_Extra_Matrix = ZPX_MATRIX();
        m_Has_Extra_Matrix = true;
    }
    return &m_Extra_Matrix;
}

ZPX_MATRIX* ZPX_NODE::Create_Pivot()
{
    if (!m_Has_Pivot)
    {
        m_Pivot = ZPX_MATRIX();
        m_Has_Pivot = true;
    }
    return &m_Pivot;
}

// The separate flag keeps a value of 0 distinct from no value.
int ZPX_NODE::Set_Extra(uint32_t value)
{
    m_Extra = value;
    m_Has_Extra = true;
    return ZPX_OK;
}

// ---------------------------------------------------------------------------------------------------------
// State, collision, sound

int ZPX_NODE::Set_Flags(uint32_t bits)
{
    // Adds bits and keeps the rest: with flags 5, setting 2 gives 7, and Clear_Flags with 4 then
    // gives 3. Set_Flag_Word replaces the whole word instead.
    m_Flags = static_cast<int32_t>(static_cast<uint32_t>(m_Flags) | bits);
    return ZPX_OK;
}

int ZPX_NODE::Clear_Flags(uint32_t bits)
{
    m_Flags = static_cast<int32_t>(static_cast<uint32_t>(m_Flags) & ~bits);
    return ZPX_OK;
}

int ZPX_NODE::Set_Flag_Word(uint32_t flags)
{
    m_Flags = static_cast<int32_t>(flags);
    return ZPX_OK;
}

int ZPX_NODE::Set_Mode(int mode)
{
    m_Mode = mode;
    return ZPX_OK;
}

int ZPX_NODE::Set_Collision(ZPX_REFERENCE* collision)
{
    if (collision != m_Collision)
    {
        // The old collision has to forget this node before Replace_Held drops the reference,
        // because it may no longer exist afterwards.
        if (m_Collision != nullptr && m_Collision->Is_Kind_Of(zpx_id::CLSK))
            static_cast<ZPX_SKIN_COLLISION*>(m_Collision)->Forget(this);
        // A skin collision naming this node among its bones lets go of those references without releasing
        // them: this node holds the collision, so they would only keep both alive for ever.
        if (collision != nullptr && collision->Is_Kind_Of(zpx_id::CLSK))
            m_Count -= static_cast<ZPX_SKIN_COLLISION*>(collision)->Adopt(this);
    }
    zpx_core::Replace_Held(m_Collision, collision);
    return ZPX_OK;
}

// Only passes the device down the tree, children before members. The first failure ends the whole
// pass, so the nodes after it are not reached.
int ZPX_NODE::Update_Sound(ZPX_REFERENCE* device)
{
    for (uint32_t i = 0; i < m_Child_Count; ++i)
    {
        int result = m_Children[i]->Update_Sound(device);
        if (result != ZPX_OK)
            return result;
    }
    for (uint32_t i = 0; i < m_Member_Count; ++i)
    {
        int result = m_Members[i]->Update_Sound(device);
        if (result != ZPX_OK)
            return result;
    }
    return ZPX_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Chunks and copying

int ZPX_NODE::Save_Tree(ZPX_STORE_BUILDER* builder)
{
    int result = zpx_core::Write_Slot_List(builder, kChildSlot, reinterpret_cast<ZPX_REFERENCE* const*>(m_Children),
                                           m_Child_Count);
    if (result != ZPX_OK)
        return result;
    return zpx_core::Write_Slot_List(builder, kMemberSlot, reinterpret_cast<ZPX_REFERENCE* const*>(m_Members),
                                     m_Member_Count);
}

int ZPX_NODE::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    int result = ZPXC_NAMABLE::Save_Chunks(builder);
    if (result != ZPX_OK)
        return result;
    uint32_t mask = (m_Has_Offset ? kHasOffset : 0) | (m_Has_Extra_Matrix ? kHasExtraMatrix : 0) |
                    (m_Has_Pivot ? kHasPivot : 0) | (m_Has_Extra ? kHasExtraValue : 0);
    // The chunk holds the mask and then only the values it names. An offset and a pivot give mask
    // 1 + 4 = 5 and 4 + 64 + 64 = 132 bytes. A node with none of the four values gets no chunk.
    if (mask != 0)
    {
        zpx_core::Chunk_Writer writer;
        writer.U32(mask);
        if (m_Has_Offset)
            Write_Matrix(writer, m_Offset);
        if (m_Has_Extra_Matrix)
            Write_Matrix(writer, m_Extra_Matrix);
        if (m_Has_Pivot)
            Write_Matrix(writer, m_Pivot);
        if (m_Has_Extra)
            writer.U32(m_Extra);
        result = writer.Write(builder, kNodeMatrices);
        if (result != ZPX_OK)
            return result;
    }
    result = zpx_core::Write_Slot(builder, kCollisionSlot, m_Collision);
    if (result != ZPX_OK)
        return result;
    return Save_Tree(builder);
}

int ZPX_NODE::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id == kNodeMatrices)
    {
        std::vector<uint8_t> bytes;
        int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
        if (result != ZPX_OK)
            return result;
        zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
        uint32_t mask = 0;
        // Everything is read into locals and stored only after the whole chunk has been checked,
        // so a bad chunk leaves the node as it was.
        ZPX_MATRIX offset, extra_matrix, pivot;
        uint32_t extra = 0;
        // Unknown bits are refused because the size of their data is unknown; a new flag of 16
        // would need 0x1f here. After the first failure the tests below read nothing more.
        bool ok = reader.U32(mask) && (mask & ~0xfu) == 0;
        ok = ok && (!(mask & kHasOffset) || Read_Matrix(reader, offset));
        ok = ok && (!(mask & kHasExtraMatrix) || Read_Matrix(reader, extra_matrix));
        ok = ok && (!(mask & kHasPivot) || Read_Matrix(reader, pivot));
        ok = ok && (!(mask & kHasExtraValue) || reader.U32(extra));
        // Leftover bytes are an error too: mask 5 must be followed by exactly 128 bytes.
        if (!ok || reader.Remaining() != 0)
        {
            zpx_core::Core_Log("ZPX_NODE: chunk 'nmat' does not match its mask 0x%x", mask);
            return ZPX_ERROR_BAD_DATA;
        }
        m_Has_Offset = (mask & kHasOffset) != 0;
        m_Offset = offset;
        m_Has_Extra_Matrix = (mask & kHasExtraMatrix) != 0;
        m_Extra_Matrix = extra_matrix;
        m_Has_Pivot = (mask & kHasPivot) != 0;
        m_Pivot = pivot;
        m_Has_Extra = (mask & kHasExtraValue) != 0;
        m_Extra = extra;
        return ZPX_OK;
    }
    if (id == kCollisionSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            Set_Collision(object);
                                            object->Release();
                                            return ZPX_OK;
                                        });
    // Both slots are read alike, because Link picks the list from the kinds of the two nodes, not
    // from the slot id.
    if (id == kChildSlot || id == kMemberSlot)
        return zpx_core::Read_Slot_List(storage, id,
                                        [&](ZPX_REFERENCE* object)
                                        {
                                            if (!zpx_core::Check_Kind(object, zpx_id::BNOD, id))
                                            {
                                                object->Release();
                                                return int(ZPX_ERROR_BAD_DATA);
                                            }
                                            // The parent takes its own reference here, so the one
                                            // handed to the callback can be released next. A
                                            // refused link, such as one that would close a loop,
                                            // is reported as bad data.
                                            int result = static_cast<ZPX_NODE*>(object)->Set_Parent(this);
                                            object->Release();
                                            return result == ZPX_OK ? result : int(ZPX_ERROR_BAD_DATA);
                                        });
    return ZPXC_NAMABLE::Load_Chunk(id, storage);
}

int ZPX_NODE::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    if (source == nullptr || !source->Is_Kind_Of(zpx_id::BNOD))
        return ZPX_ERROR_FAILED;
    int result = ZPXC_NAMABLE::Copy(source, clonage);
    if (result != ZPX_OK)
        return result;
    auto* other = static_cast<ZPX_NODE*>(source);
    if (other == this)
        return ZPX_OK;
    m_Has_Offset = other->m_Has_Offset;
    m_Offset = other->m_Offset;
    m_Has_Extra_Matrix = other->m_Has_Extra_Matrix;
    m_Extra_Matrix = other->m_Extra_Matrix;
    m_Has_Pivot = other->m_Has_Pivot;
    m_Pivot = other->m_Pivot;
    m_Has_Extra = other->m_Has_Extra;
    m_Extra = other->m_Extra;
    // Without a cloning context both nodes share one collision; with one, this node gets whatever
    // the context returns for it.
    ZPX_REFERENCE* collision = other->m_Collision;
    if (collision != nullptr && clonage != nullptr)
        collision = clonage->Clone(collision);
    Set_Collision(collision);
    if (clonage == nullptr)
        return ZPX_OK; // without a cloning context the subtree is not copied
    // Children, then members, in order: each copy hangs under this copy.
    for (int pass = 0; pass < 2; ++pass)
    {
        ZPX_NODE* const* items = pass == 0 ? other->m_Children : other->m_Members;
        uint32_t count = pass == 0 ? other->m_Child_Count : other->m_Member_Count;
        for (uint32_t i = 0; i < count; ++i)
        {
            ZPX_REFERENCE* copy = clonage->Clone(items[i]);
            if (copy == nullptr || !copy->Is_Kind_Of(zpx_id::BNOD))
                return ZPX_ERROR_FAILED;
            result = static_cast<ZPX_NODE*>(copy)->Set_Parent(this);
            if (result != ZPX_OK)
                return result;
        }
    }
    // Controls that point at other nodes were copied before all of their targets were: now that this
    // subtree is complete, they move to the copies of their targets.
    zpx_core::Walk_Nodes(this,
                         [clonage](ZPX_NODE* node)
                         {
                             // The walk covers the whole subtree, so a control below the first
                             // child that targets the second child gets its turn after both have
                             // been copied.
                             for (int i = 0; i < node->Plug_Count(); ++i)
                             {
                                 ZPX_REFERENCE* control = node->Get_Plug(i)->Object;
                                 if (control != nullptr && control->Is_Kind_Of(zpx_id::LOOK))
                                     static_cast<ZPX_LOOK_CONTROL*>(control)->Remap_Target(clonage);
                             }
                             return zpx_core::Walk_Step::Go_On;
                         });
    return ZPX_OK;
}
