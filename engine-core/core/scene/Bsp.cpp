// Partition trees of sector volumes ('BSP ').
//
// Stored as one 'bspn' chunk: u32 node count, then per node in depth-first order (node, its front subtree,
// its back subtree) the plane (4 floats), the kind (u32) and the indices of the front and back children
// (i32, -1 for none). The reader accepts only a tree: every child index lies after its parent and is named
// once, split nodes have both children and leaves none.
#include "kernel/CoreClasses.h"
#include "storage/ChunkIo.h"
#include "zpx/sector.h"

#include <new>
#include <vector>

namespace
{
constexpr ZPX_ID kNodeChunk = ZPX_ID_OF("bspn");
constexpr uint32_t kStoredNode = 4 * 4 + 4 + 4 + 4;

ZPX_REGISTER_CORE_CLASS(ZPX_BSP::Class_Info);

// The nodes of a tree in depth-first order (node, front subtree, back subtree), walked with a stack.
std::vector<const ZPX_BSP_NODE*> Flatten(const ZPX_BSP_NODE* root)
{
    std::vector<const ZPX_BSP_NODE*> order;
    std::vector<const ZPX_BSP_NODE*> stack;
    if (root != nullptr)
        stack.push_back(root);
    while (!stack.empty())
    {
        const ZPX_BSP_NODE* node = stack.back();
        stack.pop_back();
        order.push_back(node);
        if (node->back != nullptr)
            stack.push_back(node->back);
        if (node->front != nullptr)
            stack.push_back(node->front);
    }
    return order;
}

// A deep copy of a tree; null when memory runs out (nothing is left behind then).
ZPX_BSP_NODE* Copy_Tree(const ZPX_BSP_NODE* root)
{
    if (root == nullptr)
        return nullptr;
    auto* copy = new (std::nothrow) ZPX_BSP_NODE();
    if (copy == nullptr)
        return nullptr;
    std::vector<std::pair<const ZPX_BSP_NODE*, ZPX_BSP_NODE*>> stack{{root, copy}};
    while (!stack.empty())
    {
        auto [from, to] = stack.back();
        stack.pop_back();
        to->plane = from->plane;
        to->kind = from->kind;
        const ZPX_BSP_NODE* children[2] = {from->front, from->back};
        ZPX_BSP_NODE** slots[2] = {&to->front, &to->back};
        for (int i = 0; i < 2; ++i)
        {
            if (children[i] == nullptr)
                continue;
            *slots[i] = new (std::nothrow) ZPX_BSP_NODE();
            if (*slots[i] == nullptr)
            {
                ZPX_BSP_NODE::Delete_Tree(copy);
                return nullptr;
            }
            stack.emplace_back(children[i], *slots[i]);
        }
    }
    return copy;
}
} // namespace

ZPX_BSP::~ZPX_BSP()
{
    ZPX_BSP_NODE::Delete_Tree(m_Root);
}

ZPX_CLASS(ZPX_BSP, zpx_id::BSP_, zpx_id::SELF, ZPX_NO_FIELDS);

int ZPX_BSP::Set_Root(ZPX_BSP_NODE* root)
{
    if (root == m_Root)
        return ZPX_OK;
    ZPX_BSP_NODE::Delete_Tree(m_Root);
    m_Root = root;
    m_Node_Count = 0;
    try
    {
        m_Node_Count = Flatten(root).size();
    }
    catch (const std::bad_alloc&)
    {
        m_Node_Count = UINT32_MAX; // only bounds the classification walk
    }
    return ZPX_OK;
}

uint32_t ZPX_BSP::Classify(const ZPX_VECTOR* point) const
{
    if (point == nullptr || m_Root == nullptr)
        return ZPX_BSP_FRONT_LEAF;
    uint32_t kind = ZPX_BSP_NODE::Find_Leaf(m_Root, *point, m_Node_Count);
    return kind == ZPX_BSP_BACK_LEAF ? ZPX_BSP_BACK_LEAF : ZPX_BSP_FRONT_LEAF;
}

int ZPX_BSP::Is_Point_Inside(const ZPX_VECTOR* point) const
{
    return Classify(point) == ZPX_BSP_BACK_LEAF ? 1 : 0;
}

int ZPX_BSP::Save_Chunks(ZPX_STORE_BUILDER* builder)
{
    if (m_Root == nullptr)
        return ZPX_OK;
    std::vector<const ZPX_BSP_NODE*> order = Flatten(m_Root);
    std::vector<int32_t> index_of_front(order.size(), -1), index_of_back(order.size(), -1);
    // In depth-first order a node's front child follows it; its back child follows the front subtree.
    std::vector<uint32_t> subtree(order.size(), 1);
    for (size_t i = order.size(); i-- > 0;)
    {
        size_t next = i + 1;
        if (order[i]->front != nullptr)
        {
            index_of_front[i] = static_cast<int32_t>(next);
            next += subtree[next];
        }
        if (order[i]->back != nullptr)
        {
            index_of_back[i] = static_cast<int32_t>(next);
            next += subtree[next];
        }
        subtree[i] = static_cast<uint32_t>(next - i);
    }
    zpx_core::Chunk_Writer chunk;
    chunk.U32(static_cast<uint32_t>(order.size()));
    for (size_t i = 0; i < order.size(); ++i)
    {
        const ZPX_PLANE& plane = order[i]->plane;
        const float values[4] = {plane.a, plane.b, plane.c, plane.d};
        chunk.Floats(values, 4);
        chunk.U32(order[i]->kind);
        chunk.I32(index_of_front[i]);
        chunk.I32(index_of_back[i]);
    }
    return chunk.Write(builder, kNodeChunk);
}

int ZPX_BSP::Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage)
{
    if (id != kNodeChunk)
        return ZPX_NOT_HANDLED;
    std::vector<uint8_t> bytes;
    int result = zpx_core::Read_Data_Chunk(storage, id, bytes);
    if (result != ZPX_OK)
        return result;
    zpx_core::Byte_Reader reader(bytes.data(), bytes.size());
    uint32_t count = 0;
    if (!reader.U32(count))
        return zpx_core::Check_Size("ZPX_BSP: chunk", id, 4, bytes.size());
    if (int size = zpx_core::Check_Size("ZPX_BSP: chunk", id, uint64_t(count) * kStoredNode, reader.Remaining()))
        return size;
    std::vector<ZPX_BSP_NODE*> nodes(count, nullptr);
    std::vector<bool> named(count, false);
    ZPX_BSP_NODE* root = nullptr;
    auto fail = [&](const char* why, uint32_t at)
    {
        zpx_core::Core_Log("ZPX_BSP: chunk 'bspn' node %u: %s", at, why);
        // Only node 0 and the nodes already linked below it are owned by the tree; the rest go one by one.
        for (uint32_t i = 1; i < count; ++i)
            if (!named[i])
                delete nodes[i];
        ZPX_BSP_NODE::Delete_Tree(root);
        return int(ZPX_ERROR_BAD_DATA);
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        nodes[i] = new (std::nothrow) ZPX_BSP_NODE();
        if (nodes[i] == nullptr)
        {
            for (uint32_t k = 0; k < i; ++k)
                delete nodes[k];
            return ZPX_ERROR_NO_MEMORY;
        }
    }
    if (count > 0)
        root = nodes[0];
    for (uint32_t i = 0; i < count; ++i)
    {
        float plane[4];
        uint32_t kind = 0;
        int32_t children[2] = {-1, -1};
        (void)(reader.Floats(plane, 4) && reader.U32(kind) && reader.I32(children[0]) && reader.I32(children[1]));
        if (!reader.Ok())
            return fail("truncated", i);
        nodes[i]->plane = ZPX_PLANE(plane[0], plane[1], plane[2], plane[3]);
        nodes[i]->kind = kind;
        if (kind > ZPX_BSP_BACK_LEAF)
            return fail("unknown kind", i);
        bool split = kind == ZPX_BSP_SPLIT;
        ZPX_BSP_NODE** slots[2] = {&nodes[i]->front, &nodes[i]->back};
        for (int side = 0; side < 2; ++side)
        {
            int32_t child = children[side];
            if (!split)
            {
                if (child != -1)
                    return fail("a leaf with a child", i);
                continue;
            }
            if (child <= static_cast<int32_t>(i) || static_cast<uint32_t>(child) >= count || named[child])
                return fail("a child index that does not make a tree", i);
            named[child] = true;
            *slots[side] = nodes[child];
        }
    }
    for (uint32_t i = 1; i < count; ++i)
        if (!named[i])
            return fail("not reached from the root", i);
    return Set_Root(root);
}

int ZPX_BSP::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* /*clonage*/)
{
    if (source == nullptr || !source->Is_Kind_Of(zpx_id::BSP_))
        return ZPX_ERROR_FAILED;
    auto* other = static_cast<ZPX_BSP*>(source);
    if (other == this)
        return ZPX_OK;
    ZPX_BSP_NODE* copy = Copy_Tree(other->m_Root);
    if (copy == nullptr && other->m_Root != nullptr)
        return ZPX_ERROR_NO_MEMORY;
    return Set_Root(copy);
}
