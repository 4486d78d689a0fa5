// ZPX_ARRAY: the growth rule, the operations that move elements, and the initialised instances.
#include "frame/ZpxArray.h"

#include <gtest/gtest.h>

namespace
{
struct Growth_Case
{
    int32_t Count;    // elements already counted (the array is full: capacity = count)
    int32_t Reserve;  // room asked for
    int32_t Capacity; // capacity afterwards
};

TEST(ZpxArrayTest, ReserveGrowsToTheLargerOfTheNeededCountAndTwiceTheCapacity)
{
    const Growth_Case cases[] = {
        {0, 3, 3},   // empty: exactly what is needed
        {8, 1, 16},  // full: doubles
        {8, 20, 28}, // full, big request: the needed count
        {8, 0, 8},   // nothing asked: no growth
    };
    for (const Growth_Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.Count << " + " << test.Reserve);
        ZPX_ARRAY<int32_t> array;
        if (test.Count > 0)
        {
            ASSERT_NE(array.Add(test.Count), nullptr); // from empty: capacity = count
        }
        ASSERT_EQ(array.Capacity, test.Count);
        int32_t* slot = array.Reserve(test.Reserve);
        EXPECT_EQ(array.Capacity, test.Capacity);
        EXPECT_EQ(array.Count, test.Count); // Reserve does not count
        if (test.Capacity > 0)
        {
            EXPECT_EQ(slot, array.Items + test.Count);
        }
    }
}

TEST(ZpxArrayTest, AGrowthThatCannotHappenLeavesTheArrayUnchanged)
{
    ZPX_ARRAY<int32_t> array;
    ASSERT_EQ(array.Push(7), ZPX_OK);
    int32_t* items = array.Items;
    EXPECT_EQ(array.Reserve(-1), nullptr);
    EXPECT_EQ(array.Reserve(std::numeric_limits<int32_t>::max()), nullptr); // past the 32-bit count
    EXPECT_EQ(array.Add(std::numeric_limits<int32_t>::max()), nullptr);
    EXPECT_EQ(array.Count, 1);
    EXPECT_EQ(array.Capacity, 1);
    EXPECT_EQ(array.Items, items);
}

TEST(ZpxArrayTest, PushAppendRemoveAndFindLastKeepTheOrder)
{
    ZPX_ARRAY<int32_t> array;
    for (int32_t value : {5, 6, 5, 7})
        ASSERT_EQ(array.Push(value), 0);
    const int32_t more[] = {8, 9};
    ASSERT_EQ(array.Append(more, 2), 0);
    EXPECT_EQ(array.Count, 6);
    EXPECT_EQ(array.Find_Last(5), 2); // the later of two equal values
    EXPECT_EQ(array.Find_Last(4), -1);

    ASSERT_EQ(array.Remove(1, 2), 0); // 6 and 5 go; 7 8 9 move down
    int32_t capacity = array.Capacity;
    EXPECT_EQ(array.Count, 4);
    EXPECT_EQ((std::vector<int32_t>(array.Items, array.Items + array.Count)), (std::vector<int32_t>{5, 7, 8, 9}));
    EXPECT_EQ(array.Capacity, capacity);                // storage stays
    EXPECT_EQ(array.Remove(3, 2), ZPX_ERROR_NOT_FOUND); // past the end: nothing removed
    EXPECT_EQ(array.Count, 4);

    // Pushing an element of the array itself while it grows.
    while (array.Count < array.Capacity)
        ASSERT_EQ(array.Push(1), ZPX_OK);
    ASSERT_EQ(array.Push(array.Items[0]), 0);
    EXPECT_EQ(array.Items[array.Count - 1], 5);
}

TEST(ZpxArrayTest, DetachHandsOverTheStorageAndFreeEmptiesTheArray)
{
    ZPX_ARRAY<int32_t> array;
    ASSERT_EQ(array.Push(1), ZPX_OK);
    int32_t* items = array.Detach();
    EXPECT_EQ(array.Count, 0);
    EXPECT_EQ(array.Capacity, 0);
    EXPECT_EQ(array.Items, nullptr);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items[0], 1);
    std::free(items);

    ASSERT_EQ(array.Push(2), ZPX_OK);
    array.Free();
    EXPECT_EQ(array.Items, nullptr);
    EXPECT_EQ(array.Count, 0);
    EXPECT_EQ(array.Capacity, 0);
}

struct Point
{
    float X, Y, Z, W;
};

TEST(ZpxArrayTest, InitialisedInstancesPrepareEveryNewlyAllocatedElement)
{
    ZPX_ARRAY<Point, ZPX_ARRAY_POINT_INIT> points;
    points.Reserve(3);
    points.Reserve(4); // grows to 6: the three new elements are prepared as well
    ASSERT_EQ(points.Capacity, 6);
    for (int32_t i = 0; i < points.Capacity; ++i)
        EXPECT_EQ(points.Items[i].W, 1.0f);

    struct Record
    {
        uint32_t Words[4];
    };
    ZPX_ARRAY<Record, ZPX_ARRAY_ZERO_INIT> records;
    records.Reserve(5);
    for (int32_t i = 0; i < records.Capacity; ++i)
        for (uint32_t word : records.Items[i].Words)
            EXPECT_EQ(word, 0u);
}
} // namespace
