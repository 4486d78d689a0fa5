// k-d tree nearest-colour search with incremental distances (the offset along the last split axis is replaced
// rather than added, so the bound stays tight when a branch is crossed twice on one axis).
#include "texture/PaletteSearchTree.h"

#include <algorithm>
#include <new>

namespace zpx_tools
{
namespace
{
// Byte of an entry for each axis: red is byte 2, green 1, blue 0, alpha 3.
constexpr int kAxisByte[4] = {2, 1, 0, 3};
// Bounds narrower than this on their widest axis stay a leaf. Halving from 256 gives 128, 64, 32
// and 16, and a width of exactly 16 is still split.
constexpr int kLeafWidth = 16;

// State shared by the whole recursion. m_Lo and m_Hi bound the current node on each axis, low end
// included and high end excluded; Split_Node narrows them for a child and restores them
// afterwards, so one copy is enough.
struct TREE_BUILD
{
    const uint8_t* m_pEntries;
    std::vector<PALETTE_SEARCH_NODE>* m_pNodes;
    int m_Axes;
    int m_Lo[4];
    int m_Hi[4];
};

PALETTE_SEARCH_NODE Make_Node(int32_t parent)
{
    PALETTE_SEARCH_NODE node{};
    node.m_Parent = parent;
    node.m_Left = -1;
    node.m_Right = -1;
    return node;
}

void Split_Node(TREE_BUILD& build, int32_t index)
{
    std::vector<PALETTE_SEARCH_NODE>& nodes = *build.m_pNodes;
    if (nodes[static_cast<size_t>(index)].m_Count <= 1)
    {
        return;
    }
    // The widest axis is judged by the node's bounds, not by the spread of its entries. On a tie
    // the lower axis wins, so the root splits on red.
    int axis = 0;
    for (int a = 1; a < build.m_Axes; ++a)
    {
        if (build.m_Hi[a] - build.m_Lo[a] > build.m_Hi[axis] - build.m_Lo[axis])
        {
            axis = a;
        }
    }
    const int lo = build.m_Lo[axis];
    const int hi = build.m_Hi[axis];
    if (hi - lo < kLeafWidth)
    {
        return;
    }
    const int byte = kAxisByte[axis];
    int mn = 255;
    int mx = 0;
    {
        const PALETTE_SEARCH_NODE& node = nodes[static_cast<size_t>(index)];
        for (int i = 0; i < node.m_Count; ++i)
        {
            const int v = build.m_pEntries[node.m_Entries[i] * 4 + byte];
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
    }
    // The middle of the bounds is pulled towards the entries. In 0 to 256, entries from 10 to 50
    // split at 50, and entries from 200 to 220 split at 201, so both sides receive some.
    int split = std::min((lo + hi) / 2, mx);
    if (mn > split)
    {
        split = mn + 1;
    }
    // Happens when the entries all sit on the last value of the bounds: at 255 the split would be
    // 256, which does not fit the byte m_Split.
    if (split == hi)
    {
        split -= 1;
    }
    if (split == lo)
    {
        split += 1;
    }

    // Room for both children was reserved up front; a tree never needs more than 2 x entries - 1 nodes.
    if (nodes.size() + 2 > nodes.capacity())
    {
        // The node simply stays a leaf with its entries and is searched linearly. Growing the
        // array here could throw.
        return;
    }
    const int32_t left = static_cast<int32_t>(nodes.size());
    const int32_t right = left + 1;
    nodes.push_back(Make_Node(index));
    nodes.push_back(Make_Node(index));
    {
        const PALETTE_SEARCH_NODE& node = nodes[static_cast<size_t>(index)];
        for (int i = 0; i < node.m_Count; ++i)
        {
            const int32_t entry = node.m_Entries[i];
            PALETTE_SEARCH_NODE& side = build.m_pEntries[entry * 4 + byte] < split ? nodes[static_cast<size_t>(left)]
                                                                                   : nodes[static_cast<size_t>(right)];
            side.m_Entries[side.m_Count++] = entry;
        }
    }
    // One side is empty when all entries share one value on this axis, for example. The two
    // children are the last nodes, so popping them undoes the split, and the parent's entries have
    // not been touched yet.
    if (nodes[static_cast<size_t>(left)].m_Count == 0 || nodes[static_cast<size_t>(right)].m_Count == 0)
    {
        nodes.pop_back();
        nodes.pop_back();
        return;
    }
    PALETTE_SEARCH_NODE& node = nodes[static_cast<size_t>(index)];
    node.m_Axis = axis;
    node.m_Split = static_cast<uint8_t>(split);
    node.m_Left = left;
    node.m_Right = right;
    // A zero count is what tells Search_Node to descend; the old indices in m_Entries are no
    // longer read.
    node.m_Count = 0;

    build.m_Hi[axis] = split;
    Split_Node(build, left);
    build.m_Hi[axis] = hi;
    build.m_Lo[axis] = split;
    Split_Node(build, right);
    build.m_Lo[axis] = lo;
}

// State of one query. m_Offset holds, per axis, the signed distance from the colour to the split
// plane last crossed on the way down, 0 while none was crossed.
struct TREE_SEARCH
{
    const uint8_t* m_pColor;
    const uint8_t* m_pEntries;
    const PALETTE_SEARCH_NODE* m_pNodes;
    int m_Best;
    int m_BestIndex;
    int m_Offset[4];
};

// `distance` is the sum of the squared offsets, a lower bound for the distance to whatever the
// node holds.
void Search_Node(TREE_SEARCH& search, int32_t index, int distance)
{
    const PALETTE_SEARCH_NODE& node = search.m_pNodes[index];
    if (node.m_Count > 0)
    {
        for (int i = 0; i < node.m_Count; ++i)
        {
            const uint8_t* entry = search.m_pEntries + node.m_Entries[i] * 4;
            int d = 0;
            for (int b = 0; b < 4; ++b)
            {
                const int diff = static_cast<int>(search.m_pColor[b]) - entry[b];
                d += diff * diff;
            }
            if (d < search.m_Best)
            {
                search.m_Best = d;
                search.m_BestIndex = node.m_Entries[i];
            }
        }
        return;
    }
    if (node.m_Left < 0 && node.m_Right < 0)
    {
        return;
    }
    const int axis = node.m_Axis;
    const int diff = static_cast<int>(search.m_pColor[kAxisByte[axis]]) - node.m_Split;
    const int32_t near_child = diff < 0 ? node.m_Left : node.m_Right;
    const int32_t far_child = diff < 0 ? node.m_Right : node.m_Left;
    // The colour lies on this side, so the bound is unchanged. Going here first lowers m_Best,
    // which lets the test below skip more far branches.
    if (near_child >= 0)
    {
        Search_Node(search, near_child, distance);
    }
    const int old_offset = search.m_Offset[axis];
    // With red 100, crossing a split at 120 gives 400. Crossing one at 140 below it gives 400 -
    // 400 + 1600 = 1600; adding would give 2000 and could cut off the true nearest entry.
    const int far_distance = distance - old_offset * old_offset + diff * diff;
    if (far_distance < search.m_Best && far_child >= 0)
    {
        search.m_Offset[axis] = diff;
        Search_Node(search, far_child, far_distance);
        search.m_Offset[axis] = old_offset;
    }
}
} // namespace

void Build_Search_Tree(const uint8_t* entries, int count, std::vector<PALETTE_SEARCH_NODE>& nodes, bool use_alpha)
{
    // 256 is both the room in a node's m_Entries and the limit of the byte index
    // Find_Nearest_Color returns.
    count = std::clamp(count, 0, 256);
    nodes.clear();
    try
    {
        nodes.reserve(static_cast<size_t>(std::max(1, 2 * count - 1)));
    }
    catch (const std::bad_alloc&)
    {
        // Without room the root alone is searched linearly below.
    }
    // True only if the reservation failed and the vector held no room from an earlier build. If
    // one node cannot be had either, the tree stays empty and each search returns 0.
    if (nodes.capacity() == 0)
    {
        try
        {
            nodes.reserve(1);
        }
        catch (const std::bad_alloc&)
        {
            return;
        }
    }
    PALETTE_SEARCH_NODE root = Make_Node(-1);
    for (int i = 0; i < count; ++i)
    {
        root.m_Entries[i] = i;
    }
    root.m_Count = count;
    nodes.push_back(root);

    TREE_BUILD build{};
    build.m_pEntries = entries;
    build.m_pNodes = &nodes;
    build.m_Axes = use_alpha ? 4 : 3;
    for (int a = 0; a < 4; ++a)
    {
        build.m_Lo[a] = 0;
        build.m_Hi[a] = 256;
    }
    Split_Node(build, 0);
}

uint8_t Find_Nearest_Color(const uint8_t* color, const uint8_t* entries, const std::vector<PALETTE_SEARCH_NODE>& nodes)
{
    if (nodes.empty())
    {
        return 0;
    }
    TREE_SEARCH search{};
    search.m_pColor = color;
    search.m_pEntries = entries;
    search.m_pNodes = nodes.data();
    // Above the largest possible distance, 4 x 255 x 255 = 260100, so the first entry examined
    // always replaces it.
    search.m_Best = 262144;
    search.m_BestIndex = -1;
    Search_Node(search, 0, 0);
    return static_cast<uint8_t>(search.m_BestIndex < 0 ? 0 : search.m_BestIndex);
}
} // namespace zpx_tools
