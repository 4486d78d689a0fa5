// The records a static build hands to the static geometry, on hierarchies and element trees made here: each
// tree's packed node records (codes, sphere indices, skip words, vertex words), its vertex buffer and lit flag,
// and the group records with their table indices and skip links, the shared tables and the colour modulation
// of untextured materials.
#include "GeometryTestSupport.h"
#include "geometry/StaticTree.h"
#include "zpx/light.h"
#include "zpx/material.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace geometry_test;

namespace static_records_test
{
uint32_t Record_Word(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

// A leaf of n vertices along x from x0, with colours first/second when colours is set.
zpx_static::TREE_NODE* Tree_Leaf(uint32_t kind, int n, float x0, ZPX_LIGHT_SET* light_set = nullptr,
                                 bool colours = false, uint32_t first = 0, uint32_t second = 0)
{
    auto* node = new zpx_static::TREE_NODE();
    node->Kind = kind;
    node->Light_Set = light_set;
    node->Sphere.centre = ZPX_VECTOR(x0, 0, 0, 1);
    node->Sphere.radius = float(n);
    node->Vertices = zpx_static::New_Vertex_Buffer(ZPX_VERTEX_POSITIONS | (colours ? ZPX_VERTEX_COLORS : 0u), n);
    ZPX_VERTEX_DATA* data = node->Vertices->Get_Vertex_Data();
    for (int k = 0; k < n; ++k)
    {
        data->Positions[k] = ZPX_VECTOR(x0 + float(k), float(k % 2), 0, 1);
        if (colours)
            data->Colors[k] = {0x80000000u | first << 16 | first << 8 | first, second << 16 | second << 8 | second};
    }
    return node;
}

zpx_static::TREE_NODE* Tree_Inner(zpx_static::TREE_NODE* a, zpx_static::TREE_NODE* b,
                                  ZPX_LIGHT_SET* light_set = nullptr)
{
    auto* node = new zpx_static::TREE_NODE();
    node->Kind = zpx_static::NODE_INNER;
    node->Light_Set = light_set;
    node->Sphere.radius = 100.0f;
    node->First = a;
    node->Second = b;
    a->Parent = b->Parent = node;
    return node;
}

zpx_static::GROUP* Add_Static_Group(zpx_static::GROUP* parent, uint32_t kind, uintptr_t key,
                                    zpx_static::TREE_NODE* tree = nullptr)
{
    auto* group = new zpx_static::GROUP();
    group->Parent = parent;
    group->Kind = kind;
    group->Key = key;
    group->Tree = tree;
    parent->Children.push_back(group);
    return group;
}

ZPX_LIGHT_SET* Make_Lit_Set(ZPX_NODE*& light)
{
    light = Create<ZPX_NODE>(zpx_id::LOMN);
    auto* lights = Create<ZPX_LIGHT_SET>(zpx_id::LSET);
    EXPECT_EQ(lights->Add_Light(light), 0);
    return lights;
}
} // namespace static_records_test

using namespace static_records_test;

TEST(StaticRecords, ElementTreesPackTheirNodesWithCodesSkipsAndVertices)
{
    ASSERT_NE(Kernel(), nullptr); // vertex buffers and light sets come from the core's kernel
    ZPX_NODE* light = nullptr;
    ZPX_LIGHT_SET* lit = Make_Lit_Set(light);
    auto* dark = Create<ZPX_LIGHT_SET>(zpx_id::LSET); // a light set without lights
    std::vector<std::string> status;
    zpx_static::CONTEXT context;
    context.Status = [&status](const char* text) { status.emplace_back(text); };

    {
        // One triangle: one 32-byte record, code 1, sphere 0, no skip; three vertices.
        std::unique_ptr<zpx_static::TREE_NODE> root(Tree_Leaf(zpx_static::NODE_LIST, 3, 0.0f));
        zpx_static::TREE_RECORDS tree;
        std::vector<ZPX_LIGHT_SET*> light_sets;
        int largest = 0;
        ASSERT_TRUE(zpx_static::Generate_Tree(root.get(), tree, light_sets, largest, context));
        ASSERT_EQ(tree.Records.size(), 32u);
        EXPECT_EQ(Record_Word(tree.Records, 0), 1u);
        EXPECT_EQ(Record_Word(tree.Records, 4), 3u << 16);
        ASSERT_EQ(tree.Spheres.size(), 1u);
        EXPECT_EQ(tree.Spheres[0].radius, 3.0f);
        ASSERT_NE(tree.Vertices, nullptr);
        EXPECT_EQ(tree.Vertices->Get_Vertex_Data()->Position_Count, 3);
        EXPECT_EQ(tree.Lit, 0u);
        EXPECT_EQ(largest, 3);
        EXPECT_TRUE(light_sets.empty());
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back(), "Generating tree (1 elements)");
    }
    {
        // The same triangle under a lit light set: 36 bytes, code 3, the light set's index, the lit flag.
        std::unique_ptr<zpx_static::TREE_NODE> root(Tree_Leaf(zpx_static::NODE_LIST, 3, 0.0f, lit));
        zpx_static::TREE_RECORDS tree;
        std::vector<ZPX_LIGHT_SET*> light_sets{dark};
        dark->Add_Ref(); // the list holds what it names
        int largest = 5;
        ASSERT_TRUE(zpx_static::Generate_Tree(root.get(), tree, light_sets, largest, context));
        ASSERT_EQ(tree.Records.size(), 36u);
        EXPECT_EQ(Record_Word(tree.Records, 0), 3u);
        EXPECT_EQ(Record_Word(tree.Records, 8), 1u); // appended after the one already listed
        ASSERT_EQ(light_sets.size(), 2u);
        EXPECT_EQ(light_sets[1], lit);
        EXPECT_EQ(tree.Lit, 1u);
        EXPECT_EQ(largest, 5); // a smaller element leaves the largest count as it was
        for (ZPX_LIGHT_SET* set : light_sets)
            set->Release();
    }
    {
        // An inner node over two strips: records inner (4 bytes), strip (32), strip (32). The first strip
        // skips 8 words to the second; the root and the second strip, on the path of second children, skip 0.
        // The vertices follow the record order.
        std::unique_ptr<zpx_static::TREE_NODE> root(
            Tree_Inner(Tree_Leaf(zpx_static::NODE_STRIP, 4, 0.0f), Tree_Leaf(zpx_static::NODE_STRIP, 5, 10.0f)));
        zpx_static::TREE_RECORDS tree;
        std::vector<ZPX_LIGHT_SET*> light_sets;
        int largest = 0;
        ASSERT_TRUE(zpx_static::Generate_Tree(root.get(), tree, light_sets, largest, context));
        ASSERT_EQ(tree.Records.size(), 68u);
        EXPECT_EQ(Record_Word(tree.Records, 0), 5u);
        EXPECT_EQ(Record_Word(tree.Records, 4), (1u << 17) | (8u << 3) | 0u);
        EXPECT_EQ(Record_Word(tree.Records, 8), 4u << 16);
        EXPECT_EQ(Record_Word(tree.Records, 36), (2u << 17) | 0u);
        EXPECT_EQ(Record_Word(tree.Records, 40), (5u << 16) | 4u);
        ASSERT_EQ(tree.Spheres.size(), 3u);
        EXPECT_EQ(tree.Spheres[2].x, 10.0f);
        const ZPX_VERTEX_DATA* data = tree.Vertices->Get_Vertex_Data();
        ASSERT_EQ(data->Position_Count, 9);
        EXPECT_EQ(data->Positions[3].x, 3.0f);
        EXPECT_EQ(data->Positions[4].x, 10.0f);
        EXPECT_EQ(largest, 5);
        EXPECT_EQ(status.back(), "Generating tree (3 elements)");
    }
    {
        // An inner node with a light set without lights: code 4 and its index (8 bytes), lit flag still 0.
        std::unique_ptr<zpx_static::TREE_NODE> root(
            Tree_Inner(Tree_Leaf(zpx_static::NODE_LIST, 3, 0.0f), Tree_Leaf(zpx_static::NODE_LIST, 3, 5.0f), dark));
        zpx_static::TREE_RECORDS tree;
        std::vector<ZPX_LIGHT_SET*> light_sets;
        int largest = 0;
        ASSERT_TRUE(zpx_static::Generate_Tree(root.get(), tree, light_sets, largest, context));
        ASSERT_EQ(tree.Records.size(), 8u + 32u + 32u);
        EXPECT_EQ(Record_Word(tree.Records, 0), 4u);
        EXPECT_EQ(Record_Word(tree.Records, 4), 0u);
        EXPECT_EQ(Record_Word(tree.Records, 8), (1u << 17) | (8u << 3) | 1u);
        EXPECT_EQ(tree.Lit, 0u);
        for (ZPX_LIGHT_SET* set : light_sets)
            set->Release();
    }
    {
        zpx_static::TREE_RECORDS tree;
        std::vector<ZPX_LIGHT_SET*> light_sets;
        int largest = 0;
        EXPECT_FALSE(zpx_static::Generate_Tree(nullptr, tree, light_sets, largest, context));
        EXPECT_EQ(tree.Vertices, nullptr);
    }
    dark->Release();
    lit->Release();
    light->Release();
}

TEST(StaticRecords, GroupRecordsIndexSharedTablesAndSkipPastTheirSubtrees)
{
    ASSERT_NE(Kernel(), nullptr);
    ZPX_NODE* light = nullptr;
    ZPX_LIGHT_SET* lit = Make_Lit_Set(light);
    auto* lit_material = Create<ZPX_MATERIAL>(zpx_id::MATL);
    lit_material->Get_Parameters()->Flags = ZPX_MATERIAL_LIT | 0x100;
    auto* unlit_material = Create<ZPX_MATERIAL>(zpx_id::MATL);
    unlit_material->Get_Parameters()->Flags = 0x100;
    auto* plain = Create<ZPX_MATERIAL>(zpx_id::MATL); // no layers: its colour modulates the vertex colours
    plain->Get_Parameters()->Flags = ZPX_MATERIAL_LIT;
    plain->Get_Parameters()->Diffuse = ZPX_COLOR(0.5f, 1.5f, -1.0f, 1.0f);
    auto* unit = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);

    // root, then M1 > T > B7 > F1, M2 > T > B7 > F2, M3 > F3: one texture under two materials, one blend value
    // twice.
    zpx_static::GROUP root;
    zpx_static::GROUP* m1 = Add_Static_Group(&root, zpx_static::GROUP_MATERIAL, uintptr_t(lit_material));
    zpx_static::GROUP* t1 = Add_Static_Group(m1, zpx_static::GROUP_TEXTURE, uintptr_t(unit));
    zpx_static::GROUP* b1 = Add_Static_Group(t1, zpx_static::GROUP_BLEND, 7);
    Add_Static_Group(b1, zpx_static::GROUP_FORMAT, ZPX_VERTEX_POSITIONS,
                     Tree_Leaf(zpx_static::NODE_LIST, 3, 0.0f, lit));
    zpx_static::GROUP* m2 = Add_Static_Group(&root, zpx_static::GROUP_MATERIAL, uintptr_t(unlit_material));
    zpx_static::GROUP* t2 = Add_Static_Group(m2, zpx_static::GROUP_TEXTURE, uintptr_t(unit));
    zpx_static::GROUP* b2 = Add_Static_Group(t2, zpx_static::GROUP_BLEND, 7);
    Add_Static_Group(b2, zpx_static::GROUP_FORMAT, ZPX_VERTEX_POSITIONS,
                     Tree_Leaf(zpx_static::NODE_STRIP, 4, 0.0f, lit));
    zpx_static::GROUP* m3 = Add_Static_Group(&root, zpx_static::GROUP_MATERIAL, uintptr_t(plain));
    Add_Static_Group(m3, zpx_static::GROUP_FORMAT, ZPX_VERTEX_POSITIONS | ZPX_VERTEX_COLORS,
                     Tree_Leaf(zpx_static::NODE_LIST, 3, 0.0f, nullptr, true, 200, 100));

    zpx_static::CONTEXT context;
    zpx_static::STATIC_RECORDS records;
    ASSERT_TRUE(zpx_static::Write_Static_Records(&root, records, context));
    EXPECT_FALSE(context.Refused);

    // Pre-order: 0 root, 1 M1, 2 T, 3 B7, 4 F1, 5 M2, 6 T, 7 B7, 8 F2, 9 M3, 10 F3. A group's skip is the byte
    // distance to the record after its subtree; the root and the path of last children have none.
    const uint32_t expected[] = {
        0,
        (0u << 16 | 0) | 4 * 20,
        (0u << 16 | 1) | 3 * 20,
        (0u << 16 | 2) | 2 * 20,
        (0u << 16 | 3) | 1 * 20,
        (1u << 16 | 0) | 4 * 20,
        (0u << 16 | 1) | 3 * 20,
        (0u << 16 | 2) | 2 * 20,
        (1u << 16 | 3) | 1 * 20,
        (2u << 16 | 0),
        (2u << 16 | 3),
    };
    ASSERT_EQ(records.Groups.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(records.Groups[i].Command, expected[i]) << "record " << i;

    ASSERT_EQ(records.Materials.size(), 3u);
    EXPECT_EQ(records.Materials[1], unlit_material);
    ASSERT_EQ(records.Textures.size(), 1u); // the same unit under two materials: one entry
    EXPECT_EQ(records.Blends, std::vector<uint32_t>{7});
    ASSERT_EQ(records.Light_Sets.size(), 1u);
    ASSERT_EQ(records.Trees.size(), 3u);
    EXPECT_EQ(records.Trees[0].Lit, 1u);
    EXPECT_EQ(records.Trees[1].Lit, 0u); // an unlit material's tree is not lit, whatever its light set
    EXPECT_EQ(records.Max_Element_Vertices, 4);

    // The untextured material's colour (0.5, 1.5, -1) on first 200 / second 100 in each channel: red 150 / 0,
    // green 255 / 195, blue 0 / 0; alpha stays.
    const ZPX_VERTEX_DATA* data = records.Trees[2].Vertices->Get_Vertex_Data();
    ASSERT_EQ(data->Color_Count, 3);
    EXPECT_EQ(data->Colors[0].Color, 0x80000000u | 150u << 16 | 255u << 8 | 0u);
    EXPECT_EQ(data->Colors[0].Second, 0u << 16 | 195u << 8 | 0u);

    lit_material->Release();
    unlit_material->Release();
    plain->Release();
    unit->Release();
    lit->Release();
    light->Release();
}
