// The sector partition trees pinned down: every node's kind and plane bits, in depth-first order with the
// missing children marked, of trees built from meshes made here are hashed and compared with the hash the build
// gave when the values were recorded. A faster build must give exactly the same trees.
#include "GoldenMeshes.h"
#include "geometry/SectorBsp.h"

#include <cinttypes>
#include <cmath>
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

// The tree by the plain method: at every node, every unused polygon's plane is scored against every other
// unused polygon (|wholly in front - wholly behind|, the last of equal scores wins), and the list is split by
// the winner's plane. Quadratic per node: for small meshes only.
ZPX_BSP_NODE* Plain_Tree(const TRIANGLES& mesh)
{
    using namespace zpx_geometry;
    std::vector<BSP_POLYGON*> faces; // the list's head is its last element
    for (size_t f = 0; f + 2 < mesh.Corners.size(); f += 3)
    {
        auto* polygon = new BSP_POLYGON();
        const ZPX_VECTOR& p0 = mesh.Positions[mesh.Corners[f]];
        polygon->Points = {p0, mesh.Positions[mesh.Corners[f + 1]], mesh.Positions[mesh.Corners[f + 2]]};
        ZPX_VECTOR n = Zpx_Cross(polygon->Points[1] - p0, polygon->Points[2] - p0);
        const float length = n.Norm();
        if (length != 0.0f)
        {
            n.x /= length;
            n.y /= length;
            n.z /= length;
        }
        polygon->Plane = ZPX_PLANE(n.x, n.y, n.z, -(n.x * p0.x + n.y * p0.y + n.z * p0.z));
        faces.push_back(polygon);
    }
    auto* root = new ZPX_BSP_NODE();
    std::vector<std::pair<ZPX_BSP_NODE*, std::vector<BSP_POLYGON*>>> pending{{root, faces}};
    while (!pending.empty())
    {
        auto [node, list] = std::move(pending.back());
        pending.pop_back();
        std::vector<BSP_POLYGON*> unused;
        for (size_t i = list.size(); i-- > 0;)
            if (list[i]->Used == 0)
                unused.push_back(list[i]);
        BSP_POLYGON* splitter = unused.size() == 1 ? unused[0] : nullptr;
        int64_t best = int64_t(1) << 30;
        for (size_t c = 0; unused.size() > 1 && c < unused.size(); ++c)
        {
            int64_t front = 0, back = 0;
            for (size_t p = 0; p < unused.size(); ++p)
                if (p != c)
                {
                    const int side = Bsp_Side(*unused[p], unused[c]->Plane);
                    front += side == BSP_IN_FRONT;
                    back += side == BSP_BEHIND;
                }
            const int64_t score = front > back ? front - back : back - front;
            if (score <= best)
            {
                best = score;
                splitter = unused[c];
            }
        }
        if (splitter == nullptr)
        {
            for (BSP_POLYGON* polygon : list)
                delete polygon;
            continue;
        }
        std::vector<BSP_POLYGON*> front_list, back_list;
        for (size_t i = list.size(); i-- > 0;)
        {
            if (list[i] == splitter)
            {
                splitter->Used = 1;
                front_list.push_back(splitter);
                continue;
            }
            BSP_POLYGON *front = nullptr, *back = nullptr;
            Bsp_Split(list[i], splitter->Plane, front, back);
            if (front != nullptr)
                front_list.push_back(front);
            if (back != nullptr)
                back_list.push_back(back);
        }
        node->plane = splitter->Plane;
        node->kind = ZPX_BSP_SPLIT;
        node->front = new ZPX_BSP_NODE(ZPX_BSP_FRONT_LEAF);
        node->back = new ZPX_BSP_NODE(ZPX_BSP_BACK_LEAF);
        pending.emplace_back(node->back, std::move(back_list));
        pending.emplace_back(node->front, std::move(front_list));
    }
    return root;
}

// Meshes where shortcuts in the splitter search could go wrong: many faces on few planes (ties between equal
// scores, candidates sharing a plane), faces that lie on other faces' planes or touch them within the side
// tolerance, faces with no area (a zero plane: every polygon on it), a face with a missing coordinate, and faces
// so far out that their own points lie off their planes.
std::vector<BSP_GOLDEN_CASE> Plain_Cases()
{
    std::vector<BSP_GOLDEN_CASE> cases;
    cases.push_back({"field", Rough_Field(9, 7, 5, 2.0f)});
    cases.push_back({"soup", Soup(120, 9, 10.0f)});
    cases.push_back({"cut box", Cut_Box(4, 6.0f)});
    TRIANGLES stairs = Cut_Box(2, 4.0f);
    for (int step = 0; step < 6; ++step) // flat steps at heights on and near the box's planes
    {
        const float z = step < 3 ? 4.0f * float(step) / 2.0f : 1.0f + 0.004f * float(step);
        const uint32_t base = uint32_t(stairs.Positions.size());
        stairs.Positions.emplace_back(0.5f * float(step), 0.0f, z, 1.0f);
        stairs.Positions.emplace_back(0.5f * float(step) + 1.0f, 0.0f, z, 1.0f);
        stairs.Positions.emplace_back(0.5f * float(step), 2.0f, z + (step % 2 ? 0.0f : 0.008f), 1.0f);
        stairs.Corners.insert(stairs.Corners.end(), {base, base + 1, base + 2, base, base + 2, base + 1});
    }
    cases.push_back({"box with steps", stairs});
    TRIANGLES odd = Soup(60, 21, 5.0f);
    const uint32_t base = uint32_t(odd.Positions.size());
    odd.Positions.emplace_back(1.0f, 1.0f, 1.0f, 1.0f);
    odd.Positions.emplace_back(2.0f, 2.0f, 2.0f, 1.0f);
    odd.Positions.emplace_back(3.0f, 3.0f, 3.0f, 1.0f); // on one line: no area
    odd.Positions.emplace_back(std::nanf(""), 0.0f, 0.0f, 1.0f);
    odd.Corners.insert(odd.Corners.end(), {base, base + 1, base + 2, 0, 1, base + 3, base, base, base});
    odd.Corners.insert(odd.Corners.end(), {3, 4, 5, 6, 7, 8}); // a repeat of two faces
    cases.push_back({"soup with odd faces", odd});
    TRIANGLES far = Soup(150, 13, 40.0f); // far out, where a face's own points miss its plane by more than 0.01
    for (ZPX_VECTOR& p : far.Positions)
        p = ZPX_VECTOR(p.x + 300000.0f, p.y - 200000.0f, p.z + 100000.0f, 1.0f);
    cases.push_back({"soup far out", far});
    return cases;
}

TEST(SectorBspGoldenTest, TreesAreThoseOfThePlainMethod)
{
    for (const BSP_GOLDEN_CASE& c : Plain_Cases())
    {
        ZPX_BSP_NODE* root = nullptr;
        ASSERT_EQ(zpx_geometry::Build_Bsp_From_Triangles(c.Mesh.Positions, c.Mesh.Corners, root), 0) << c.Name;
        ZPX_BSP_NODE* plain = Plain_Tree(c.Mesh);
        EXPECT_EQ(Hash_Tree(root), Hash_Tree(plain)) << c.Name;
        ZPX_BSP_NODE::Delete_Tree(root);
        ZPX_BSP_NODE::Delete_Tree(plain);
    }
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
