// The sector partition trees pinned down: every node's kind and plane bits, in depth-first order with the
// missing children marked, of trees built from meshes made here are hashed and compared with the hash the build
// gave when the values were recorded. A faster build must give exactly the same trees.
#include "GoldenMeshes.h"
#include "geometry/SectorBsp.h"

#include <cinttypes>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace
{
using namespace golden_test;

uint64_t Hash_Tree(const ZPX_BSP_NODE* root)
{
    HASH h;
    std::vector<const ZPX_BSP_NODE*> stack{root};
    while (!stack.empty())
    {
        const ZPX_BSP_NODE* node = stack.back();
        stack.pop_back();
        if (node == nullptr)
        {
            h.Add(uint64_t(0xFFFFFFFFu));
            continue;
        }
        h.Add(uint64_t(node->kind));
        for (float f : {node->plane.a, node->plane.b, node->plane.c, node->plane.d})
            h.Add(f);
        stack.push_back(node->back);
        stack.push_back(node->front);
    }
    return h.Value;
}

struct BSP_GOLDEN_CASE
{
    const char* Name;
    TRIANGLES Mesh;
};

std::vector<BSP_GOLDEN_CASE> Bsp_Golden_Cases()
{
    std::vector<BSP_GOLDEN_CASE> cases;
    cases.push_back({"field", Rough_Field(14, 11, 31, 1.0f)});
    cases.push_back({"soup", Soup(250, 32, 20.0f)});
    cases.push_back({"cut box", Cut_Box(5, 8.0f)});
    TRIANGLES two = Cut_Box(3, 4.0f);
    const TRIANGLES inner = Cut_Box(2, 2.0f);
    const uint32_t base = uint32_t(two.Positions.size());
    for (const ZPX_VECTOR& p : inner.Positions)
        two.Positions.emplace_back(p.x + 1.0f, p.y + 0.5f, p.z + 1.5f, 1.0f);
    for (uint32_t c : inner.Corners)
        two.Corners.push_back(base + c);
    cases.push_back({"box in a box", two});
    cases.push_back({"no face", {}});
    return cases;
}

// Recorded from the tree build before its splitter search was rewritten, one per case.
const uint64_t kBspExpected[] = {
    0xcb3555e6d43353cfull, // field
    0xc9d90604b5950257ull, // soup
    0xda353ac0f9a82f19ull, // cut box
    0x3702d07ecf293879ull, // box in a box
    0x9be0c77d33ce2afaull, // no face
};

TEST(SectorBspGoldenTest, TreesAreExactlyTheRecordedOnes)
{
    const std::vector<BSP_GOLDEN_CASE> cases = Bsp_Golden_Cases();
    const size_t recorded = sizeof kBspExpected / sizeof kBspExpected[0];
    EXPECT_EQ(cases.size(), recorded);
    std::string table;
    for (size_t c = 0; c < cases.size(); ++c)
    {
        ZPX_BSP_NODE* root = nullptr;
        ASSERT_EQ(zpx_geometry::Build_Bsp_From_Triangles(cases[c].Mesh.Positions, cases[c].Mesh.Corners, root), 0);
        const uint64_t hash = Hash_Tree(root);
        ZPX_BSP_NODE::Delete_Tree(root);
        EXPECT_EQ(hash, c < recorded ? kBspExpected[c] : 0) << cases[c].Name;
        char row[120];
        std::snprintf(row, sizeof row, "    0x%016" PRIx64 "ull, // %s\n", hash, cases[c].Name);
        table += row;
    }
    if (HasFailure())
        std::printf("Hashes of this run:\n%s", table.c_str());
}
} // namespace
