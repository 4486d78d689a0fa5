// GENamedObject, GEHeapBuffer and GEVector3: the small value types every layer uses.
#include "Foundation/GENamedObject.h"

#include "Foundation/GEHeapBuffer.h"
#include "Foundation/GEVector3.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <type_traits>

// Pins down the ownership and value rules of three small types: an object that keeps its own copy
// of its name, a buffer that frees the block it holds unless that block is released, and a vector
// of three floats. Each test builds its own objects, so no state passes from one to the next.
TEST(GENamedObject, SetNameStoresAHeapCopy)
{
    char name[] = "Tivaud";
    GENamedObject object;
    EXPECT_EQ(object.GetName(), nullptr);
    object.SetName(name);
    EXPECT_NE(object.GetName(), name);
    // Overwriting the caller's array proves that the characters were copied.
    name[0] = 'X';
    EXPECT_STREQ(object.GetName(), "Tivaud");
}

TEST(GENamedObject, SetNameWithNullLeavesTheObjectUnnamed)
{
    GENamedObject object("Garde01");
    object.SetName(nullptr);
    EXPECT_EQ(object.GetName(), nullptr);
    EXPECT_FALSE(object.HasName("Garde01"));
}

TEST(GENamedObject, SetNameAcceptsItsOwnName)
{
    GENamedObject object("Porte");
    // The argument points into the object's own storage, so freeing the old name before copying
    // would read freed memory.
    object.SetName(object.GetName());
    EXPECT_STREQ(object.GetName(), "Porte");
}

TEST(GENamedObject, HasNameIsExactAndCaseSensitive)
{
    GENamedObject object("MainScene");
    EXPECT_TRUE(object.HasName("MainScene"));
    EXPECT_FALSE(object.HasName("mainscene"));
    EXPECT_FALSE(object.HasName("MainScene2"));
    EXPECT_FALSE(object.HasName(nullptr));
    GENamedObject unnamed;
    EXPECT_FALSE(unnamed.HasName("MainScene"));
}

TEST(GENamedObject, DerivedObjectsAreDeletedThroughTheBase)
{
    struct Derived : GENamedObject
    {
        explicit Derived(bool* flag) : GENamedObject("d"), m_flag(flag) {}
        ~Derived() override { *m_flag = true; }
        bool* m_flag;
    };
    bool destroyed = false;
    GENamedObject* object = new Derived(&destroyed);
    // Deleting through the base pointer reaches ~Derived only if the base destructor is virtual.
    // The flag lives outside the object, so it can still be read afterwards.
    delete object;
    EXPECT_TRUE(destroyed);
}

TEST(GEHeapBuffer, FreesItsBlockAndCanGiveItUp)
{
    void* kept = nullptr;
    {
        GEHeapBuffer buffer;
        EXPECT_EQ(buffer.Get(), nullptr);
        char* p = static_cast<char*>(buffer.Allocate(16));
        ASSERT_NE(p, nullptr);
        std::memset(p, 'a', 16);
        buffer.Allocate(32); // frees the first block
        buffer.Set(std::malloc(8));
        GEHeapBuffer other(std::malloc(4));
        // Release leaves the buffer null, so its destructor does not free the block and the
        // std::free below is the only one.
        kept = other.Release();
        EXPECT_EQ(other.Get(), nullptr);
    }
    std::free(kept);
}

TEST(GEVector3, DefaultIsZeroAndSumIsComponentwise)
{
    // Three 4-byte floats, with no room for padding or a virtual table pointer.
    static_assert(sizeof(GEVector3) == 12);
    static_assert(std::is_trivially_destructible_v<GEVector3>);
    GEVector3 zero;
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    GEVector3 a(1.0f, 2.0f, 3.0f);
    GEVector3 b;
    b.Set(0.5f, -4.0f, 10.0f);
    GEVector3 c = a + b;
    EXPECT_EQ(c.x, 1.5f);
    EXPECT_EQ(c.y, -2.0f);
    EXPECT_EQ(c.z, 13.0f);
    EXPECT_EQ(a.x, 1.0f); // operands unchanged
}
