// The world colour octree: insertion and splitting by the cell rule, the records of the file one by one,
// the stage's extent and sampling walks on scenes made here, and reading a file back.
#include "level/WorldColorOctree.h"

#include "LevelTestSupport.h"

#include <cmath>
#include <cstring>

using namespace level_test;

namespace
{
struct RECORD
{
    float Min[3], Max[3];
    uint32_t Sums[3];
    uint32_t Count;
    uint8_t Children;
};

std::vector<RECORD> Records(const std::string& bytes)
{
    std::vector<RECORD> records;
    EXPECT_EQ(bytes.size() % 45, 0u);
    for (size_t at = 0; at + 45 <= bytes.size(); at += 45)
    {
        EXPECT_EQ(bytes.compare(at, 4, "OCTR"), 0);
        RECORD record;
        std::memcpy(record.Min, bytes.data() + at + 4, 12);
        std::memcpy(record.Max, bytes.data() + at + 16, 12);
        std::memcpy(record.Sums, bytes.data() + at + 28, 12);
        std::memcpy(&record.Count, bytes.data() + at + 40, 4);
        record.Children = uint8_t(bytes[at + 44]);
        records.push_back(record);
    }
    return records;
}

std::string Saved(const WorldColorOctree& octree)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    EXPECT_TRUE(octree.Save(file));
    std::fclose(file);
    std::string bytes(buffer, size);
    std::free(buffer);
    return bytes;
}

// The records a single sample leaves along its path to the cell of edge `leaf` at the minimum corner of a
// root cube of edge `edge` whose minimum is 0: depth first, each cell on the path followed by its children,
// the path's child (index 0) first.
void Expect_Corner_Path(const std::vector<RECORD>& records, float edge, int depth, uint32_t count_path,
                        uint32_t count_leaf, const uint32_t sums_one[3])
{
    ASSERT_EQ(records.size(), size_t(1 + 8 * depth));
    size_t at = 0;
    float cell = edge;
    std::vector<std::pair<size_t, float>> sibling_starts;
    for (int level = 0; level <= depth; ++level)
    {
        const RECORD& record = records[at];
        SCOPED_TRACE("level " + std::to_string(level));
        const uint32_t count = level == depth ? count_leaf : count_path;
        EXPECT_EQ(record.Count, count);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(record.Sums[c], sums_one[c] * count);
            EXPECT_FLOAT_EQ(record.Min[c], 0.0f);
            EXPECT_FLOAT_EQ(record.Max[c], cell);
        }
        EXPECT_EQ(record.Children, level == depth ? 0 : 1);
        cell *= 0.5f;
        ++at;
    }
    // After the leaf: the seven siblings of each level, deepest first; empty leaves in child order.
    float sibling = edge / float(1 << depth);
    for (int level = depth; level >= 1; --level, sibling *= 2.0f)
        for (int k = 1; k < 8; ++k, ++at)
        {
            SCOPED_TRACE("sibling " + std::to_string(k) + " at level " + std::to_string(level));
            const RECORD& record = records[at];
            EXPECT_EQ(record.Count, 0u);
            EXPECT_EQ(record.Children, 0);
            EXPECT_EQ(record.Sums[0] + record.Sums[1] + record.Sums[2], 0u);
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_FLOAT_EQ(record.Min[axis], (k >> axis) & 1 ? sibling : 0.0f);
                EXPECT_FLOAT_EQ(record.Max[axis] - record.Min[axis], sibling);
            }
        }
}

TEST(WorldColorOctree, SamplesCountOnTheirPathAndTwiceWhereTheyEnd)
{
    WorldColorOctree octree;
    ASSERT_TRUE(octree.Create({{0, 0, 0}, {1000, 1000, 1000}}, 100.0f));
    EXPECT_FALSE(octree.Add_Sample(1000, 5, 5, 0x000000FF)); // open maximum side
    EXPECT_FALSE(octree.Add_Sample(-1, 5, 5, 0x000000FF));
    ASSERT_TRUE(octree.Add_Sample(10, 20, 30, 0xFF332211)); // red 0x11, green 0x22, blue 0x33; top byte ignored
    const uint32_t one[3] = {0x11, 0x22, 0x33};
    // 1000 -> 500 -> 250 -> 125: half of 125 is not above 100.
    Expect_Corner_Path(Records(Saved(octree)), 1000.0f, 3, 2, 2, one);
    // A second sample in the same cell of edge 125.
    ASSERT_TRUE(octree.Add_Sample(100, 100, 100, 0x00332211));
    Expect_Corner_Path(Records(Saved(octree)), 1000.0f, 3, 3, 4, one);
}

TEST(WorldColorOctree, ReadingBackAndSavingAgainGivesTheSameBytesAndBadFilesAreRefused)
{
    WorldColorOctree octree;
    ASSERT_TRUE(octree.Create({{-50, -50, -50}, {950, 950, 950}}, 10.0f));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(octree.Add_Sample(float(i * 23 % 1000) - 50, float(i * 71 % 1000) - 50, float(i * 13 % 1000) - 50,
                                      uint32_t(i * 0x010203)));
    const std::string bytes = Saved(octree);
    FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    WorldColorOctree read;
    ASSERT_TRUE(read.Load(in));
    std::fclose(in);
    EXPECT_EQ(Saved(read), bytes);
    // Cut anywhere: refused, never a crash; a wrong tag likewise.
    for (size_t cut : {size_t(0), size_t(3), size_t(44), size_t(45 * 3 + 10), bytes.size() - 1})
    {
        std::string part = bytes.substr(0, cut);
        FILE* file = fmemopen(part.data(), std::max<size_t>(part.size(), 1), "rb");
        if (part.empty())
            std::fclose(file), file = fmemopen(const_cast<char*>(""), 1, "rb");
        EXPECT_FALSE(read.Load(file)) << cut;
        EXPECT_EQ(read.Root(), nullptr);
        std::fclose(file);
    }
    // A chain of cells deeper than the bound is refused.
    std::string deep;
    for (int level = 0; level <= WorldColorOctree::kMax_Depth + 1; ++level)
    {
        std::string record = bytes.substr(0, 45);
        record[40] = 1;
        record[44] = 1;
        deep += record;
    }
    FILE* file = fmemopen(deep.data(), deep.size(), "rb");
    EXPECT_FALSE(read.Load(file));
    std::fclose(file);
    // Insertion stops splitting at the bound however small the octree size.
    WorldColorOctree tiny;
    ASSERT_TRUE(tiny.Create({{0, 0, 0}, {1, 1, 1}}, 0.0f));
    ASSERT_TRUE(tiny.Add_Sample(0, 0, 0, 1));
    EXPECT_EQ(Records(Saved(tiny)).size(), size_t(1 + 8 * WorldColorOctree::kMax_Depth));
}

// A mesh of single points (no faces) at the positions, coloured when colours are given.
ZPX_MESH* Add_Points(ZPX_NODE* parent, const std::vector<ZPX_VECTOR>& points,
                     const std::vector<ZPX_VERTEX_COLOR>& colours)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    ZPX_COMPLEX_GEOM* geometry = geometry_test::Make_Complex(points, {}, {}, colours);
    (void)mesh->Set_Geometry(geometry);
    geometry->Release();
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    mesh->Release();
    return mesh;
}

TEST(WorldColorOctree, TheStageSamplesTheLitLevelIntoTheFile)
{
    test::TempFolder folder;
    BUILD build;
    const std::string path = folder / "level.oct";
    build.Set(zpx_level_field::Octree_File, path.c_str());
    auto* level = Create<ZPX_SCENE>(zpx_id::SCEN);
    // The extent comes from an uncoloured mesh (0 to 1000); a coloured mesh below it is not sampled.
    ZPX_MESH* frame = Add_Points(level, {{0, 0, 0}, {1000, 1000, 1000}}, {});
    Add_Points(frame, {{500, 500, 500}}, {{0xFFFFFFFFu, 0}});
    // A coloured vertex placed by its mesh: (4, 5, 6) + (6, 15, 24); only the first colour's red, green,
    // blue bytes count.
    ZPX_MESH* lamp = Add_Points(level, {{4, 5, 6}}, {{0x7F112233u, 0xFFFFFFFFu}});
    ZPX_MATRIX place;
    place.m[12] = 6;
    place.m[13] = 15;
    place.m[14] = 24;
    ASSERT_EQ(lamp->Set_Local_Matrix(&place), 0);

    build->Build_Octree(level);
    ASSERT_EQ(build->Failure_Code(), 0) << build.Log->Text;
    const std::vector<RECORD> records = Records(folder.ReadFile("level.oct"));
    ASSERT_EQ(records.size(), 25u);
    // The root is the cube from the smallest coordinate to the largest, exactly.
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ(records[0].Min[axis], 0.0f);
        EXPECT_EQ(records[0].Max[axis], 1000.0f);
    }
    const uint32_t one[3] = {0x11, 0x22, 0x33};
    Expect_Corner_Path(records, records[0].Max[0], 3, 2, 2, one);
    level->Release();
}

TEST(WorldColorOctree, AVertexOnTheLargestCoordinateIsNotSampledAndAnEmptyLevelGivesOneRecord)
{
    test::TempFolder folder;
    BUILD build;
    const std::string path = folder / "level.oct";
    build.Set(zpx_level_field::Octree_File, path.c_str());
    auto* level = Create<ZPX_SCENE>(zpx_id::SCEN);
    build->Build_Octree(level);
    std::vector<RECORD> records = Records(folder.ReadFile("level.oct"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FLOAT_EQ(records[0].Min[0], 1.0e30f);
    EXPECT_FLOAT_EQ(records[0].Max[2], 3.0e30f);
    EXPECT_EQ(records[0].Count, 0u);
    EXPECT_EQ(records[0].Children, 0);

    // The root is [0, 8) on every axis: a vertex with 8 on any axis lies on its open side.
    Add_Points(level, {{0, 0, 0}, {8, 8, 8}, {3, 8, 1}}, {{0x000000FFu, 0}, {0x00FF0000u, 0}, {0x0000FF00u, 0}});
    build->Build_Octree(level);
    records = Records(folder.ReadFile("level.oct"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Max[1], 8.0f);
    EXPECT_EQ(records[0].Count, 2u); // the one vertex inside, counted twice in the cell that keeps it
    EXPECT_EQ(records[0].Sums[0], 0u);
    EXPECT_EQ(records[0].Sums[1], 0u);
    EXPECT_EQ(records[0].Sums[2], 2u * 0xFF);
    level->Release();
}

TEST(WorldColorOctree, AFileThatCannotBeWrittenIsReportedAndNothingIsLeftBehind)
{
    test::TempFolder folder;
    BUILD build;
    const std::string path = folder / "no/such/folder/level.oct";
    build.Set(zpx_level_field::Octree_File, path.c_str());
    auto* level = Create<ZPX_SCENE>(zpx_id::SCEN);
    build->Build_Octree(level);
    EXPECT_NE(build->Failure_Code(), 0);
    EXPECT_TRUE(build.Logged("Error: Can't create octree file " + path + "...\r\n")) << build.Log->Text;
    // A write that fails is seen.
    WorldColorOctree octree;
    ASSERT_TRUE(octree.Create({{0, 0, 0}, {1, 1, 1}}, 1.0f));
    char buffer[8] = {};
    FILE* read_only = fmemopen(buffer, sizeof buffer, "rb");
    EXPECT_FALSE(octree.Save(read_only));
    std::fclose(read_only);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 0);
    level->Release();
}
} // namespace
