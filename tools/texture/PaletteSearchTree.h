// Nearest-colour search over a palette: a k-d tree on red, green, blue (and alpha when the image has alpha), with
// incremental distances, as the palette optimisation and the dithering use it.
//
// Inputs: palette entries of 4 bytes (blue, green, red, alpha), 1 to 256 of them. Output: the tree as an array of
// nodes addressed by index (the root first). Distances always cover the four bytes, whatever the tree's axes.
// Worst case: 2 x entries - 1 nodes.
#pragma once

#include <cstdint>
#include <vector>

namespace zpx_tools
{
struct PALETTE_SEARCH_NODE
{
    int32_t m_Axis;   // 0 red, 1 green, 2 blue, 3 alpha
    uint8_t m_Split;  // entries whose axis byte is below it go left
    int32_t m_Parent; // index of the parent node (the root's is -1)
    int32_t m_Left;   // child node indices, -1 = none
    int32_t m_Right;
    int32_t m_Count; // palette entries held (0 in a node that was split)
    int32_t m_Entries[256];
};

// Builds the tree over entries 0 .. count - 1. A node stays a leaf with at most one entry, when its widest bounds
// are below 16, when a split would leave a side empty, or when the node array cannot grow.
void Build_Search_Tree(const uint8_t* entries, int count, std::vector<PALETTE_SEARCH_NODE>& nodes, bool use_alpha);

// Index of the entry nearest to `color` (4 bytes blue, green, red, alpha) by the sum of squared byte differences,
// the first one found on ties.
uint8_t Find_Nearest_Color(const uint8_t* color, const uint8_t* entries, const std::vector<PALETTE_SEARCH_NODE>& nodes);
} // namespace zpx_tools
