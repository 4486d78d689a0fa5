// The colour octree: colours at sample points of a file written in the level build's layout, the box's
// faces, empty cells, and files that are cut short, garbled or too deep, all refused.
#include "World/GEColor.h"

#include "GameEngine/World/OctreeFixture.h"
#include "World/GEBufferStream.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace octree_test;

namespace
{
bool LoadBytes(GEColor& color, const Bytes& bytes)
{
    GEBufferStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return color.Load(&stream);
}

/// A chain of levels: each cell has one sample and children, and the chain goes on in child 0.
Bytes Chain(int levels)
{
    Bytes out;
    Cell cell = {{0, 0, 0, 1024, 1024, 1024}, {255, 255, 255}, 1, levels > 0};
    Put(out, cell);
    for (int level = 0; level < levels; ++level)
    {
        Cell next = Child(cell, 0, 255, 255, 255, 1, level + 1 < levels);
        Put(out, next);
        for (int i = 1; i < 8; ++i)
            Put(out, Child(cell, i, 0, 0, 0, 0));
        cell = next;
    }
    return out;
}
} // namespace

TEST(GEColor, ColoursAtSamplePoints)
{
    GEColor color;
    EXPECT_EQ(color.GetLastStatus(), GEColor::NotLoaded);
    float out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(color.GetColor(1, 1, 1, out));
    ASSERT_TRUE(LoadBytes(color, SampleTree()));
    EXPECT_EQ(color.GetLastStatus(), GEColor::Ok);

    struct Case
    {
        float x, y, z;
        float rgb[3];
    } cases[] = {
        {1, 1, 1, {0, 1, 0}},             // in the green cell; its child 0 is empty
        {40, 40, 40, {0, 0, 1}},          // the green cell's child 7 is blue
        {0, 0, 0, {0, 1, 0}},             // the minimum face is inside
        {75, 10, 10, {0.2f, 0.2f, 0.2f}}, // child 1: upper x
        {10, 75, 10, {0.2f, 0.2f, 0.2f}}, // child 2
        {10, 10, 75, {0.2f, 0.2f, 0.2f}}, // child 4
        {75, 75, 75, {1, 0, 0}},          // child 7 is empty: the root's colour
        {99.9f, 99.9f, 99.9f, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        float rgba[4] = {};
        ASSERT_TRUE(color.GetColor(c.x, c.y, c.z, rgba)) << c.x << " " << c.y << " " << c.z;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgba[i], c.rgb[i], 1e-6f) << c.x << " " << c.y << " " << c.z << " channel " << i;
        EXPECT_EQ(rgba[3], 1.0f);
    }
    // Outside: below a minimum, or on or above a maximum face; out is left alone.
    const float outside[][3] = {{100, 1, 1}, {1, 100, 1}, {1, 1, 100}, {-0.01f, 1, 1}, {1, 1, NAN}};
    for (const float* p : outside)
    {
        float rgba[4] = {7, 7, 7, 7};
        EXPECT_FALSE(color.GetColor(p[0], p[1], p[2], rgba));
        EXPECT_EQ(rgba[0], 7.0f);
    }
    // Loading again replaces the tree; a root with count 0 and has-children set holds nothing after it
    // and answers no colour.
    Bytes empty;
    Put(empty, Cell{{0, 0, 0, 10, 10, 10}, {0, 0, 0}, 0, true});
    ASSERT_TRUE(LoadBytes(color, empty));
    EXPECT_EQ(color.GetRoot()->children, nullptr);
    EXPECT_FALSE(color.GetColor(1, 1, 1, out));
}

TEST(GEColor, TruncatedOrGarbledFilesAreRefused)
{
    const Bytes good = SampleTree();
    GEColor color;
    // Every cut of the file, at every byte.
    for (size_t size = 0; size < good.size(); ++size)
    {
        Bytes cut(good.begin(), good.begin() + static_cast<long>(size));
        ASSERT_FALSE(LoadBytes(color, cut)) << size;
        EXPECT_EQ(color.GetLastStatus(), GEColor::Truncated) << size;
        EXPECT_EQ(color.GetRoot(), nullptr);
    }
    ASSERT_TRUE(LoadBytes(color, good));

    struct Case
    {
        const char* what;
        size_t offset; // byte changed in the file
        uint32_t word; // its new 32-bit value there
        GEColor::Status status;
    } cases[] = {
        {"a wrong tag at the root", 0, 0x5254434eu, GEColor::BadTag},
        {"a wrong tag below the root", GEColor::kRecordSize * 3, 0x0u, GEColor::BadChildTag},
        {"a bound that is not a number", 4, 0x7fc00000u, GEColor::BadValues},
        {"an infinite bound", 16, 0x7f800000u, GEColor::BadValues},
        {"a minimum above its maximum", 4, 0x43480000u /* 200 */, GEColor::BadValues},
        {"a negative count", 40, 0xffffffffu, GEColor::BadValues},
        {"a negative sum", 28, 0x80000000u, GEColor::BadValues},
        {"a sum above 255 per sample", GEColor::kRecordSize + 32, 511, GEColor::BadValues},
    };
    for (const Case& c : cases)
    {
        Bytes bad = good;
        for (int i = 0; i < 4; ++i)
            bad[c.offset + size_t(i)] = uint8_t(c.word >> (8 * i));
        EXPECT_FALSE(LoadBytes(color, bad)) << c.what;
        EXPECT_EQ(color.GetLastStatus(), c.status) << c.what;
        EXPECT_EQ(color.GetRoot(), nullptr) << c.what;
        float rgba[4];
        EXPECT_FALSE(color.GetColor(1, 1, 1, rgba));
    }
    EXPECT_FALSE(color.Load(nullptr));
    EXPECT_EQ(color.GetLastStatus(), GEColor::NoStream);
}

TEST(GEColor, DepthIsBoundedByTheFormat)
{
    GEColor color;
    ASSERT_TRUE(LoadBytes(color, Chain(GEColor::kMaxDepth)));
    float rgba[4] = {};
    ASSERT_TRUE(color.GetColor(0.001f, 0.001f, 0.001f, rgba));
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_FALSE(LoadBytes(color, Chain(GEColor::kMaxDepth + 1)));
    EXPECT_EQ(color.GetLastStatus(), GEColor::TooDeep);
    // A cell of (255, 0, 0) over one sample is pure red.
    Bytes red;
    Put(red, Cell{{0, 0, 0, 1, 1, 1}, {255, 0, 0}, 1, false});
    ASSERT_TRUE(LoadBytes(color, red));
    ASSERT_TRUE(color.GetColor(0.5f, 0.5f, 0.5f, rgba));
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_EQ(rgba[1], 0.0f);
    EXPECT_EQ(rgba[2], 0.0f);
    EXPECT_EQ(rgba[3], 1.0f);
}
