// The scene-file reader ('STOR') on files written by hand: pad bytes, index and reference chunks, forward
// references, the deferred list, fast-mode indices, 'zip!' chunks, progressive levels, the callback,
// navigation, and refusal of truncated or corrupted files.
#include "StorageFixtures.h"
#include "platform/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace storage_test;

namespace
{
class StorageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Register_Test_Classes(); }
    void SetUp() override
    {
        m_Live = Holder::Live;
        Holder::Ref_Kind = 0;
    }
    void TearDown() override { EXPECT_EQ(Holder::Live, m_Live) << "test objects left alive"; }

    static Holder* As_Holder(ZPX_REFERENCE* object)
    {
        EXPECT_NE(object, nullptr);
        EXPECT_TRUE(object && object->Is_Class(kHolder));
        return static_cast<Holder*>(object);
    }

    int m_Live = 0;
};

// A holder whose items are the given object lists or reference chunks.
Bytes Holder_List(std::initializer_list<Bytes> head, std::initializer_list<Bytes> items = {})
{
    Bytes list_items = List("itms", items);
    Bytes contents = Cat(head);
    if (items.size() != 0)
        contents = Cat({contents, list_items});
    return Cat({U32(Id("LIST")), U32(static_cast<uint32_t>(contents.size() + 4)), U32(kHolder), contents});
}

Bytes Refs(std::initializer_list<uint32_t> indices)
{
    Bytes payload;
    for (uint32_t index : indices)
        payload = Cat({payload, U32(index)});
    return Data("refs", payload);
}
} // namespace

TEST_F(StorageTest, OddSizedChunkIsFollowedByOnePadByte)
{
    // '@lbl' holds 9 bytes: one pad byte follows, and the next chunk starts 18 bytes after it.
    Bytes file = File("TLDR", {Chunk(kLabel, Text("abcdefgh")), Chunk("@nam", Text("odd")), Chunk("xtra", {1, 2, 3})});
    int result;
    ZPX_STORAGE* storage = Open_Storage(file, &result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(storage->Enter_List(), 0);
    EXPECT_EQ(storage->Object_Class_Id(), Id("QS.v"));
    ASSERT_EQ(storage->Next_Chunk(), 0);
    EXPECT_EQ(storage->Object_Class_Id(), kLabel);
    EXPECT_EQ(storage->Get_Size(), 9u);
    uint32_t label_at = storage->Get_Stream_State(0)->Position;
    ASSERT_EQ(storage->Next_Chunk(), 0);
    EXPECT_EQ(storage->Object_Class_Id(), Id("@nam"));
    EXPECT_EQ(storage->Get_Stream_State(0)->Position - label_at, 18u);
    ASSERT_EQ(storage->Leave_List(), 0);

    ZPX_REFERENCE* object = nullptr;
    ASSERT_EQ(storage->Load_Object(&object), 0);
    Holder* holder = As_Holder(object);
    EXPECT_STREQ(holder->m_Label, "abcdefgh");
    EXPECT_STREQ(holder->Get_Name(), "odd");
    EXPECT_EQ(storage->Skipped_Count(), 1); // 'xtra', odd too, is unknown
    storage->Release();
    holder->Release();
}

TEST_F(StorageTest, SharedMaterialIsDefinedOnceAndReferencedByItsListType)
{
    Bytes material = List("MATL", {Define(1), Chunk("@nam", Text("stone"))});
    Bytes file = File("TLDR", {List("itms", {Holder_List({Chunk("@nam", Text("a"))}, {material}),
                                             Holder_List({Chunk("@nam", Text("b"))}, {Chunk("MATL", U32(1))})})});
    int result;
    Holder* root = As_Holder(Load(file, &result));
    ASSERT_EQ(result, 0);
    ASSERT_EQ(root->Items.size(), 2u);
    Holder* a = As_Holder(root->Items[0]);
    Holder* b = As_Holder(root->Items[1]);
    ASSERT_EQ(a->Items.size(), 1u);
    ASSERT_EQ(b->Items.size(), 1u);
    EXPECT_EQ(a->Items[0], b->Items[0]);
    EXPECT_STREQ(Name_Of(a->Items[0]), "stone");
    EXPECT_EQ(static_cast<ZPXC_REFERENCE*>(a->Items[0])->Get_Ref_Count(), 2); // both meshes, the storage is gone
    root->Release();
}

TEST_F(StorageTest, ReferenceReadBeforeItsListReadsThatListOnce)
{
    int created = 0;
    auto count = [](ZPX_ID type, ZPX_REFERENCE*, ZPX_STORAGE*, void* context)
    {
        if (type == kHolder)
            ++*static_cast<int*>(context);
        return 3;
    };
    Bytes file = File("TLDR", {Refs({2}), List("itms", {Holder_List({Define(2), Chunk("@nam", Text("later"))})})});
    int result;
    ZPX_STORAGE* storage = Open_Storage(file, &result);
    ASSERT_EQ(result, 0);
    storage->Set_Callback(count, &created);
    ZPX_REFERENCE* object = nullptr;
    ASSERT_EQ(storage->Load_Object(&object), 0);
    storage->Release();
    Holder* root = As_Holder(object);
    ASSERT_EQ(root->Items.size(), 1u);
    EXPECT_EQ(root->Refs[0], root->Items[0]);
    EXPECT_STREQ(Name_Of(root->Refs[0]), "later");
    EXPECT_EQ(created, 2); // the root and the referenced holder, read once
    root->Release();
}

TEST_F(StorageTest, ReferenceCyclesResolveWithoutLooping)
{
    // a refers forward to b, b back to a, and c to itself.
    Bytes file = File("TLDR", {List("itms", {Holder_List({Define(1), Refs({2})}), Holder_List({Define(2), Refs({1})}),
                                             Holder_List({Define(3), Refs({3})})})});
    int result;
    Holder* root = As_Holder(Load(file, &result));
    ASSERT_EQ(result, 0);
    ASSERT_EQ(root->Items.size(), 3u);
    Holder* a = As_Holder(root->Items[0]);
    Holder* b = As_Holder(root->Items[1]);
    Holder* c = As_Holder(root->Items[2]);
    EXPECT_EQ(a->Refs[0], b);
    EXPECT_EQ(b->Refs[0], a);
    EXPECT_EQ(c->Refs[0], c);
    for (Holder* holder : {a, b, c})
        holder->Clear(); // break the cycles before letting go
    root->Release();
}

TEST_F(StorageTest, DeferredDefinitionsAfterTheVersionChunkAreReadFirst)
{
    Bytes deferred = List("def!", {Holder_List({Define(1), Chunk("@nam", Text("deferred"))}),
                                   Holder_List({Define(2), Chunk("@nam", Text("unused"))})});
    Bytes file = File("TLDR", {deferred, Refs({1}), Chunk("@nam", Text("root"))});
    int result;
    Holder* root = As_Holder(Load(file, &result));
    ASSERT_EQ(result, 0);
    EXPECT_STREQ(root->Get_Name(), "root");
    EXPECT_STREQ(Name_Of(root->Refs[0]), "deferred");
    EXPECT_TRUE(root->Items.empty());
    EXPECT_EQ(Holder::Live, m_Live + 2); // the unused one went with the storage
    root->Release();
}

TEST_F(StorageTest, FastModeIndicesAreRememberedLikeDefinitions)
{
    // The fast writer gives every object 'def~' (the root's after the version chunk) and turns the ones
    // referenced later into 'def!' in place.
    Bytes file = File("TLDR", {Chunk("def~", U32(1)),
                               List("itms", {Holder_List({Chunk("def~", U32(2)), Chunk("@nam", Text("two"))}),
                                             Holder_List({Define(3), Chunk("@nam", Text("three"))})}),
                               Refs({3, 2, 1})});
    int result, skipped;
    Holder* root = As_Holder(Load(file, &result, &skipped));
    ASSERT_EQ(result, 0);
    EXPECT_EQ(skipped, 0);
    EXPECT_STREQ(Name_Of(root->Refs[0]), "three");
    EXPECT_STREQ(Name_Of(root->Refs[1]), "two");
    EXPECT_EQ(root->Refs[2], root);
    root->Clear();
    root->Release();
}

TEST_F(StorageTest, IndicesOfAnySizeAndOrderResolve)
{
    // Writers number objects 1, 2, 3...; other files may use any non-zero u32, in any order.
    Bytes file = File("TLDR", {Define(70000),
                               List("itms", {Holder_List({Define(0xffffffffu), Chunk("@nam", Text("top")), Refs({2})}),
                                             Holder_List({Define(2), Chunk("@nam", Text("two")), Refs({9, 70000})}),
                                             Holder_List({Define(9), Chunk("@nam", Text("nine"))})}),
                               Refs({9, 0xffffffffu, 2})});
    int result;
    Holder* root = As_Holder(Load(file, &result));
    ASSERT_EQ(result, 0);
    ASSERT_EQ(root->Items.size(), 3u);
    EXPECT_STREQ(Name_Of(root->Refs[0]), "nine");
    EXPECT_STREQ(Name_Of(root->Refs[1]), "top");
    EXPECT_STREQ(Name_Of(root->Refs[2]), "two");
    Holder* two = As_Holder(root->Items[1]);
    EXPECT_STREQ(Name_Of(two->Refs[0]), "nine");
    EXPECT_EQ(two->Refs[1], root);
    EXPECT_EQ(As_Holder(root->Items[0])->Refs[0], two);
    root->Clear();
    root->Release();

    // One index carried twice is refused, whether small or large, near or far apart.
    const Bytes twice[] = {
        File("TLDR", {List("itms", {Holder_List({Define(3)}), Holder_List({Define(3)})})}),
        File("TLDR", {Define(0xfffffff0u), List("itms", {Holder_List({Define(0xfffffff0u)})})}),
        File("TLDR", {Define(1), List("itms", {Holder_List({Define(80000)}), Holder_List({Define(1)})})}),
    };
    for (const Bytes& bad : twice)
    {
        EXPECT_EQ(Load(bad, &result), nullptr);
        EXPECT_EQ(result, 5);
    }
}

TEST_F(StorageTest, AnObjectThatWalksOutOfItsListDoesNotLoseTheReading)
{
    // The first holder leaves its own list and two more while reading 'out!'; its later chunks, its
    // sibling and the root's own chunks after the list are read all the same.
    for (uint8_t count : {1, 2, 3, 9})
    {
        Bytes file =
            File("TLDR", {List("itms", {Holder_List({Define(1), Chunk("out!", {count}), Chunk("@nam", Text("a"))}),
                                        Holder_List({Define(2), Chunk("@nam", Text("b"))})}),
                          Refs({2, 1}), Chunk("@nam", Text("root"))});
        int result;
        Holder* root = As_Holder(Load(file, &result));
        ASSERT_EQ(result, 0) << int(count);
        ASSERT_EQ(root->Items.size(), 2u) << int(count);
        EXPECT_STREQ(Name_Of(root->Items[0]), "a");
        EXPECT_STREQ(Name_Of(root->Items[1]), "b");
        EXPECT_EQ(root->Refs[0], root->Items[1]);
        EXPECT_EQ(root->Refs[1], root->Items[0]);
        EXPECT_STREQ(root->Get_Name(), "root");
        root->Clear();
        root->Release();
    }
}

TEST_F(StorageTest, ZipChunksInflateInFileOrderWithOneInflater)
{
    // Two identical lists: deflate codes the second mostly as matches into the first chunk's data, so a
    // reader that started a new inflater per chunk could not read it.
    Bytes item = Holder_List({Chunk("@nam", Text("repeated name, long enough to be matched")), Chunk(kCount, U32(5))});
    Bytes plain = File("TLDR", {List("itms", {item}), Chunk("@nam", Text("root")), List("itms", {item})});
    std::vector<Bytes> parts;
    Bytes zipped = Zip_File(plain, &parts);
    ASSERT_EQ(parts.size(), 2u);
    {
        z_stream alone = {};
        inflateInit2(&alone, -15);
        Bytes out(4096);
        alone.next_in = parts[1].data();
        alone.avail_in = static_cast<uInt>(parts[1].size());
        alone.next_out = out.data();
        alone.avail_out = static_cast<uInt>(out.size());
        int code = inflate(&alone, Z_SYNC_FLUSH);
        bool same = code >= 0 && out.size() - alone.avail_out == item.size() &&
                    std::equal(item.begin(), item.end(), out.begin());
        inflateEnd(&alone);
        ASSERT_FALSE(same) << "the second chunk does not depend on the first";
    }
    int result;
    Holder* root = As_Holder(Load(zipped, &result));
    ASSERT_EQ(result, 0);
    EXPECT_STREQ(root->Get_Name(), "root");
    ASSERT_EQ(root->Items.size(), 2u);
    for (ZPX_REFERENCE* loaded : root->Items)
    {
        EXPECT_STREQ(Name_Of(loaded), "repeated name, long enough to be matched");
        EXPECT_EQ(As_Holder(loaded)->m_Count, 5);
    }
    root->Release();

    // The navigation sees the lists the chunks stand for.
    ZPX_STORAGE* storage = Open_Storage(zipped, &result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(storage->Enter_List(), 0);
    ASSERT_EQ(storage->Next_Chunk(), 0);
    EXPECT_EQ(storage->List_Id(), Id("LIST"));
    EXPECT_EQ(storage->Object_Class_Id(), kItems);
    EXPECT_EQ(storage->Get_Size(), zpx_le::Get_U32(&plain[12 + 48 + 4]));
    storage->Release();
}

TEST_F(StorageTest, ZipChunkThatDoesNotYieldExactlyItsListIsRefused)
{
    Bytes plain = File("TLDR", {List("itms", {Holder_List({Chunk("@nam", Text("x"))})})});
    Bytes zipped = Zip_File(plain);
    size_t zip_at = 12 + 48; // after the version chunk
    ASSERT_EQ(zpx_le::Get_U32(&zipped[zip_at]), Id("zip!"));
    for (int delta : {-1, +1})
    {
        Bytes bad = zipped;
        uint32_t size = zpx_le::Get_U32(&bad[zip_at + 12]);
        zpx_le::Put_U32(&bad[zip_at + 12], size + static_cast<uint32_t>(delta));
        int result;
        ZPX_STORAGE* storage = Open_Storage(bad, &result);
        EXPECT_EQ(result, 5) << "size off by " << delta;
        storage->Release();
    }
}

TEST_F(StorageTest, ZipChunkStatingAWrongSizeFailsAndLeavesNoTraceInTheNextFile)
{
    // A large compressed file first, so that the next files are inflated over its image.
    Bytes items;
    constexpr uint32_t kItemCount = 3000;
    for (uint32_t i = 1; i <= kItemCount; ++i)
    {
        const std::string name = "item " + std::to_string(i * 7919u);
        Bytes holder = Holder_List({Chunk("@nam", Text(name.c_str())), Chunk(kCount, U32(i))});
        items.insert(items.end(), holder.begin(), holder.end());
    }
    const Bytes big =
        Zip_File(File("TLDR", {Cat({U32(Id("LIST")), U32(uint32_t(items.size() + 4)), U32(kItems), items}),
                               Chunk("@nam", Text("big"))}));
    const Bytes small_plain = File("TLDR", {List("itms", {Holder_List({Chunk("@nam", Text("x"))})})});
    const Bytes small = Zip_File(small_plain);
    auto check_big = [&]
    {
        int result;
        Holder* root = As_Holder(Load(big, &result));
        ASSERT_EQ(result, 0);
        ASSERT_EQ(root->Items.size(), size_t(kItemCount));
        EXPECT_STREQ(root->Get_Name(), "big");
        EXPECT_STREQ(Name_Of(root->Items[kItemCount - 1]), ("item " + std::to_string(kItemCount * 7919u)).c_str());
        EXPECT_EQ(As_Holder(root->Items[kItemCount - 1])->m_Count, int(kItemCount));
        root->Release();
    };
    check_big();

    // The list size stated in the first 'zip!' chunk: too small (down to the type alone), too large by a
    // little, by more than the packed bytes could ever yield, and up to the largest a header holds. Each is
    // refused as bad data and reads no byte beyond what was inflated.
    const size_t zip_at = 12 + 48; // after the version chunk
    ASSERT_EQ(zpx_le::Get_U32(&big[zip_at]), Id("zip!"));
    const uint32_t size = zpx_le::Get_U32(&big[zip_at + 12]);
    const uint32_t packed = zpx_le::Get_U32(&big[zip_at + 4]) - 8;
    for (uint32_t stated : {4u, 5u, size / 2, size - 2, size + 2, size * 2, packed * 1000u, 0x40000000u, 0xfffffff0u})
    {
        Bytes bad = big;
        zpx_le::Put_U32(&bad[zip_at + 12], stated);
        int result;
        ZPX_STORAGE* storage = Open_Storage(bad, &result);
        EXPECT_EQ(result, 5) << "stated " << stated << " of " << size;
        storage->Release();
    }

    // A smaller file inflated over the larger image reads only its own bytes, and the large one reads again.
    int result;
    Holder* root = As_Holder(Load(small, &result));
    ASSERT_EQ(result, 0);
    ASSERT_EQ(root->Items.size(), 1u);
    EXPECT_STREQ(Name_Of(root->Items[0]), "x");
    root->Release();
    ZPX_STORAGE* storage = Open_Storage(small, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(storage->Get_Size(), zpx_le::Get_U32(&small_plain[4]));
    storage->Release();
    check_big();
}

TEST_F(StorageTest, ZipChunksOfLargeListsAndStrayBytes)
{
    // A list that inflates to far more than its compressed size.
    std::string long_label(300000, 'a');
    Bytes large = File("TLDR", {List("itms", {Holder_List({Chunk(kLabel, Text(long_label.c_str()))})})});
    int result;
    Holder* root = As_Holder(Load(Zip_File(large), &result));
    ASSERT_EQ(result, 0);
    ASSERT_EQ(root->Items.size(), 1u);
    EXPECT_EQ(std::string(As_Holder(root->Items[0])->m_Label), long_label);
    root->Release();

    // Each chunk's deflate data ends with a sync flush. A chunk whose data ends the deflate stream instead
    // (Z_FINISH), or that has stray bytes after its sync flush, is refused; a second empty stored block
    // (00 00 FF FF) is one more sync flush and reads.
    Bytes contents = Holder_List({Chunk("@nam", Text("x"))});
    Bytes header = Cat({U32(kItems), U32(uint32_t(contents.size() + 4))});
    for (int flush : {Z_SYNC_FLUSH, Z_FINISH})
    {
        Bytes packed(contents.size() + 64);
        z_stream stream = {};
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = contents.data();
        stream.avail_in = static_cast<uInt>(contents.size());
        stream.next_out = packed.data();
        stream.avail_out = static_cast<uInt>(packed.size());
        deflate(&stream, flush);
        packed.resize(packed.size() - stream.avail_out);
        deflateEnd(&stream);
        for (const Bytes& tail : {Bytes{}, Bytes{0}, Bytes{0, 0, 0xff, 0xff}})
        {
            Bytes file = File("TLDR", {Chunk("zip!", Cat({header, packed, tail}))});
            ZPX_REFERENCE* object = Load(file, &result);
            EXPECT_EQ(result, flush == Z_SYNC_FLUSH && tail.size() != 1 ? 0 : 5)
                << (flush == Z_FINISH ? "ended stream, " : "sync flush, ") << tail.size() << " stray bytes";
            if (object)
                object->Release();
        }
    }
}

TEST_F(StorageTest, OnlyAnOutermostRiffWithTheVersionFirstAndInnerListsIsAFile)
{
    Bytes good = File("TLDR", {List("itms", {Holder_List({Chunk("@nam", Text("x"))})})});
    int result;
    ZPX_REFERENCE* object = Load(good, &result);
    ASSERT_EQ(result, 0);
    object->Release();

    // The outermost list named 'LIST'.
    Bytes outer_list = good;
    zpx_le::Put_U32(&outer_list[0], Id("LIST"));
    // No version chunk at all (and so no version check).
    Bytes contents = Chunk("@nam", Text("v"));
    Bytes no_version = Cat({U32(Id("RIFF")), U32(uint32_t(contents.size() + 4)), U32(kHolder), contents});
    // An inner list named 'RIFF'.
    Bytes inner_riff = good;
    size_t inner = 12 + 48;
    ASSERT_EQ(zpx_le::Get_U32(&inner_riff[inner]), Id("LIST"));
    zpx_le::Put_U32(&inner_riff[inner], Id("RIFF"));
    // Trailing bytes after the outermost list: a second list, or junk.
    Bytes second_list = Cat({good, List("itms", {Holder_List({Chunk("@nam", Text("y"))})})});
    Bytes junk = Cat({good, U32(0xdeadbeef)});
    for (const Bytes* bad : {&outer_list, &no_version, &inner_riff, &second_list, &junk})
    {
        ZPX_STORAGE* storage = Open_Storage(*bad, &result);
        EXPECT_EQ(result, 5) << (bad == &outer_list    ? "outer LIST"
                                 : bad == &no_version  ? "no version"
                                 : bad == &inner_riff  ? "inner RIFF"
                                 : bad == &second_list ? "second list"
                                                       : "junk");
        if (storage)
            storage->Release();
        object = Load(*bad, &result);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(result, 5);
    }
}

TEST_F(StorageTest, ProgressiveLevelsReachTheirObjectsAfterTheBodyInFileOrder)
{
    auto level = [](uint32_t index, const char* id, uint8_t value) {
        return List("pro!", {Chunk("pro!", U32(index)), Chunk(id, {value, value})});
    };
    Bytes file = File("TLDR", {List("itms", {Holder_List({Define(1), Chunk("@nam", Text("one"))}),
                                             Holder_List({Define(2), Chunk("@nam", Text("two"))})}),
                               level(1, "lv00", 10), level(2, "lv00", 20), level(1, "lv01", 11), level(1, "zzzz", 0)});
    int result, skipped;
    Holder* root = As_Holder(Load(file, &result, &skipped));
    ASSERT_EQ(result, 0);
    EXPECT_EQ(skipped, 1); // 'zzzz' is no level the object knows
    Holder* one = As_Holder(root->Items[0]);
    Holder* two = As_Holder(root->Items[1]);
    ASSERT_EQ(one->Levels.size(), 2u);
    EXPECT_EQ(one->Levels[0].Id, Id("lv00"));
    EXPECT_EQ(one->Levels[0].Data, (Bytes{10, 10}));
    EXPECT_EQ(one->Levels[1].Id, Id("lv01"));
    EXPECT_EQ(one->Levels[0].Chunks_Seen_Before, 1); // its '@nam' came first
    ASSERT_EQ(two->Levels.size(), 1u);
    EXPECT_EQ(two->Levels[0].Data, (Bytes{20, 20}));
    root->Release();

    struct Case
    {
        const char* what;
        Bytes progressive;
    };
    const Case bad[] = {
        {"an unknown index", level(9, "lv00", 1)},
        {"no level", List("pro!", {Chunk("pro!", U32(1))})},
        {"no index chunk", List("pro!", {Chunk("lv00", {1, 1})})},
        {"empty", List("pro!", {})},
    };
    for (const Case& c : bad)
    {
        Bytes broken = File("TLDR", {List("itms", {Holder_List({Define(1)})}), c.progressive});
        int code;
        ZPX_REFERENCE* object = Load(broken, &code);
        EXPECT_EQ(code, 5) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
}

TEST_F(StorageTest, CallbackSeesEveryObjectAndStopsTheReadingUnlessItAnswersThree)
{
    struct Seen
    {
        std::vector<std::pair<std::string, int>> objects; // name, level
        int stop_at = -1;
        int answer = 3;
    };
    auto callback = [](ZPX_ID, ZPX_REFERENCE*, ZPX_STORAGE* storage, void* context)
    {
        auto* seen = static_cast<Seen*>(context);
        const ZPX_STREAM_STATE* state = storage->Get_Stream_State(0);
        EXPECT_NE(state, nullptr);
        if (state)
        {
            EXPECT_LE(state->Position, uint32_t(state->Size));
        }
        seen->objects.push_back({"", storage->Get_Level()});
        if (int(seen->objects.size()) == seen->stop_at)
            return seen->answer;
        return 3;
    };
    Bytes file = File("TLDR", {List("itms", {Holder_List({}, {Holder_List({})}), Holder_List({})})});
    for (int answer : {3, 9, 0})
    {
        Seen seen;
        seen.stop_at = answer == 3 ? -1 : 2;
        seen.answer = answer;
        int result;
        ZPX_STORAGE* storage = Open_Storage(file, &result);
        storage->Set_Callback(callback, &seen);
        ZPX_REFERENCE* object = nullptr;
        result = storage->Load_Object(&object);
        storage->Release();
        if (answer == 3)
        {
            ASSERT_EQ(result, 0);
            std::vector<int> levels;
            for (auto& entry : seen.objects)
                levels.push_back(entry.second);
            EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 1}));
            object->Release();
        }
        else
        {
            EXPECT_EQ(result, 9) << "answer " << answer; // 0 must not look like success
            EXPECT_EQ(object, nullptr);
            EXPECT_EQ(seen.objects.size(), 2u);
        }
    }
}

TEST_F(StorageTest, ReferencesToMissingIndicesOrTheWrongClassAreRefused)
{
    Bytes material = List("MATL", {Define(1)});
    struct Case
    {
        const char* what;
        Bytes file;
        ZPX_ID kind;
    };
    const Case cases[] = {
        {"reference chunk to a missing index", File("TLDR", {List("itms", {Chunk("MATL", U32(4))})}), 0},
        {"reference chunk naming index 0", File("TLDR", {List("itms", {Chunk("MATL", U32(0))})}), 0},
        {"reference chunk of the wrong class", File("TLDR", {List("itms", {material, Chunk("TLDR", U32(1))})}), 0},
        {"bare reference to a missing index", File("TLDR", {Refs({7})}), 0},
        {"bare reference of the wrong kind", File("TLDR", {List("itms", {material}), Refs({1})}), kHolder},
        {"short reference", File("TLDR", {Data("refs", {1, 0})}), 0},
    };
    for (const Case& c : cases)
    {
        Holder::Ref_Kind = c.kind;
        int result;
        ZPX_REFERENCE* object = Load(c.file, &result);
        EXPECT_EQ(result, 5) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
}

TEST_F(StorageTest, ListsOfUnknownClassesAreSkippedAndCounted)
{
    Bytes file = File("TLDR", {List("Zzzz", {Chunk("@nam", Text("?"))}), Chunk("qqqq", U32(1)),
                               List("def!", {List("Yyyy", {Define(1)})}), Chunk("@nam", Text("kept"))});
    int result, skipped;
    Holder* root = As_Holder(Load(file, &result, &skipped));
    ASSERT_EQ(result, 0);
    EXPECT_STREQ(root->Get_Name(), "kept");
    EXPECT_EQ(skipped, 3);
    root->Release();

    // The root of an unknown class cannot be made.
    Bytes unknown = File("Zzzz", {});
    ZPX_REFERENCE* object = Load(unknown, &result);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(object, nullptr);
}

TEST_F(StorageTest, OlderVersionsAreReadAndNewerOnesRefused)
{
    struct Case
    {
        uint16_t w0, w1;
        int expected;
    };
    for (const Case& c : {Case{8, 1, 0}, Case{6, 1, 0}, Case{9, 1, 5}, Case{8, 2, 5}})
    {
        Bytes contents = Cat({Version(c.w0, c.w1, 112, 8), Chunk("@nam", Text("v"))});
        Bytes file = Cat({U32(Id("RIFF")), U32(uint32_t(contents.size() + 4)), U32(kHolder), contents});
        int result;
        ZPX_REFERENCE* object = Load(file, &result);
        EXPECT_EQ(result, c.expected) << c.w1 << "." << c.w0;
        if (object)
            object->Release();
    }
}

TEST_F(StorageTest, WalkingTheChunksReproducesTheFileByteForByte)
{
    // What the tool library's writer does when it copies a file: identifiers, containers, sizes and data.
    Bytes file = Zip_File(
        File("TLDR", {List("def!", {Holder_List({Define(1)})}), Chunk(kLabel, Text("odd")),
                      List("itms", {Holder_List({Chunk("abc!", {1, 2, 3})}, {Holder_List({})})}), List("empt", {})}));
    int result;
    ZPX_STORAGE* storage = Open_Storage(file, &result);
    ASSERT_EQ(result, 0);
    Bytes copy;
    std::function<void()> copy_chunk = [&]()
    {
        if (storage->List_Id() != 0)
        {
            Bytes contents;
            std::swap(contents, copy);
            if (storage->Enter_List() == 0)
                do
                    copy_chunk();
                while (storage->Next_Chunk() == 0);
            storage->Leave_List();
            std::swap(contents, copy);
            copy = Cat({copy, U32(storage->List_Id()), U32(uint32_t(contents.size() + 4)),
                        U32(storage->Object_Class_Id()), contents});
            EXPECT_EQ(storage->Get_Size(), contents.size() + 4);
            return;
        }
        Bytes data(storage->Get_Size());
        EXPECT_EQ(storage->Read(data.data(), uint32_t(data.size())), data.size());
        EXPECT_EQ(storage->Read(data.data(), 1), 0u); // never past the chunk
        copy = Cat({copy, Chunk(storage->Object_Class_Id(), data)});
    };
    copy_chunk();
    storage->Release();
    Bytes plain =
        File("TLDR", {List("def!", {Holder_List({Define(1)})}), Chunk(kLabel, Text("odd")),
                      List("itms", {Holder_List({Chunk("abc!", {1, 2, 3})}, {Holder_List({})})}), List("empt", {})});
    EXPECT_EQ(copy, plain);
}

TEST_F(StorageTest, NavigationAnswersAtTheEdgesOfLists)
{
    Bytes file = File("TLDR", {List("empt", {}), Chunk("data", {1, 2, 3, 4, 5})});
    int result;
    ZPX_STORAGE* storage = Open_Storage(file, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(storage->Get_Level(), 0);
    EXPECT_EQ(storage->Next_Chunk(), 4); // the outermost list has no neighbours
    EXPECT_EQ(storage->Leave_List(), 4);
    EXPECT_TRUE(storage->Is_Object_Of(zpx_id::NAME));
    ASSERT_EQ(storage->Enter_List(), 0);
    EXPECT_EQ(storage->Get_Level(), 1);
    EXPECT_EQ(storage->Enter_List(), 5); // the version chunk is no list
    ASSERT_EQ(storage->Next_Chunk(), 0);
    EXPECT_FALSE(storage->Is_Object_Of(zpx_id::SELF));
    EXPECT_EQ(storage->Enter_List(), 4); // empty, but entered
    EXPECT_EQ(storage->Object_Class_Id(), 0u);
    EXPECT_EQ(storage->Get_Stream_State(2), nullptr);
    EXPECT_EQ(storage->Leave_List(), 0);
    EXPECT_EQ(storage->Object_Class_Id(), Id("empt"));
    ASSERT_EQ(storage->Next_Chunk(), 0);
    uint8_t bytes[8];
    EXPECT_EQ(storage->Seek(2, ZPX_SEEK_SET), 0);
    EXPECT_EQ(storage->Read(bytes, 8), 3u);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(storage->Tell(), 5u);
    EXPECT_NE(storage->Seek(6, ZPX_SEEK_SET), 0);
    EXPECT_NE(storage->Seek(-1, ZPX_SEEK_SET), 0);
    EXPECT_EQ(storage->Seek(-5, ZPX_SEEK_END), 0);
    EXPECT_EQ(storage->Get_Stream_State(1)->Position, 0u);
    EXPECT_EQ(storage->Next_Chunk(), 4);
    EXPECT_EQ(storage->Read(bytes, 1), 0u);
    EXPECT_EQ(storage->Read_Object(nullptr), 1);
    ZPX_REFERENCE* none = nullptr;
    EXPECT_EQ(storage->Load_Object(&none), 5);
    EXPECT_EQ(none, nullptr);
    storage->Release();
}

TEST_F(StorageTest, ListsNestedTooDeeplyAreRefused)
{
    auto nest = [](int depth)
    {
        Bytes inner = Chunk("@nam", Text("deep"));
        for (int i = 0; i < depth; ++i)
            inner = List("nest", {inner});
        return File("TLDR", {inner});
    };
    int result;
    ZPX_STORAGE* storage = Open_Storage(nest(255), &result);
    EXPECT_EQ(result, 0);
    storage->Release();
    storage = Open_Storage(nest(300), &result);
    EXPECT_EQ(result, 5);
    ZPX_REFERENCE* none = nullptr;
    EXPECT_NE(storage->Load_Object(&none), 0);
    storage->Release();
}

TEST_F(StorageTest, ChainsOfForwardReferencesNestOnlySoDeep)
{
    // Holder i refers to holder i + 1, stored after it: each reference reads the next list at once.
    auto chain = [](uint32_t length)
    {
        Bytes items;
        for (uint32_t i = 1; i <= length; ++i)
            items = Cat({items, i < length ? Holder_List({Define(i), Refs({i + 1})}) : Holder_List({Define(i)})});
        Bytes list = Cat({U32(Id("LIST")), U32(uint32_t(items.size() + 4)), U32(kItems), items});
        return File("TLDR", {list});
    };
    int result;
    Holder* root = As_Holder(Load(chain(200), &result));
    ASSERT_EQ(result, 0);
    ASSERT_EQ(root->Items.size(), 200u);
    EXPECT_EQ(As_Holder(root->Items[0])->Refs[0], root->Items[1]);
    root->Release();
    ZPX_REFERENCE* object = Load(chain(400), &result);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(object, nullptr);
}

// A file on disk arrives in blocks, and its tree is checked block by block as they come: a file of several
// blocks reads, and fails, exactly as the same bytes read whole from memory.
TEST_F(StorageTest, FilesReadInBlocksReadAndFailAsWholeOnes)
{
    constexpr uint32_t kCount = 900;   // about 1 MB: several blocks
    constexpr uint32_t kRoot = 100000; // the root's index, carried last in the file
    const Bytes padding(1000, 0x5a);
    Bytes items;
    for (uint32_t i = 1; i <= kCount; ++i)
    {
        // Each refers back to the first, and every hundredth also forward, to a list in a later block
        // (no cycles: a failed read leaves nothing alive).
        Bytes refs = i == 1 ? Refs({}) : i % 100 == 0 && i + 250 <= kCount ? Refs({1, i + 250}) : Refs({1});
        const std::string name = "holder" + std::to_string(i);
        Bytes holder = Holder_List({Define(i), Chunk("@nam", Text(name.c_str())), Chunk("pad ", padding), refs});
        items.insert(items.end(), holder.begin(), holder.end());
    }
    Bytes list = Cat({U32(Id("LIST")), U32(uint32_t(items.size() + 4)), U32(kItems), items});
    const Bytes file = File("TLDR", {list, Chunk("@nam", Text("root")), Define(kRoot)});
    std::vector<size_t> holders; // offset of each holder's list
    for (size_t at = 0; at + 12 <= file.size(); ++at)
        if (zpx_le::Get_U32(&file[at]) == Id("LIST") && zpx_le::Get_U32(&file[at + 8]) == kHolder)
            holders.push_back(at);
    ASSERT_EQ(holders.size(), size_t(kCount));
    test::TempFolder blocks_folder; // this run's own: other runs of the tests may use the same names at once
    const std::string path = blocks_folder / "zpx_storage_blocks.qs3";

    struct Outcome
    {
        int result = 0;
        int skipped = 0;
        size_t items = 0;
    };
    auto read = [&](const Bytes& bytes, bool from_file)
    {
        Outcome outcome;
        ZPX_REFERENCE* object = nullptr;
        if (from_file)
        {
            Write_File(path, bytes);
            auto* storage = static_cast<ZPX_STORAGE*>(Kernel()->Create_Object(zpx_id::STOR));
            storage->Add_Ref();
            outcome.result = storage->Open_File(path.c_str());
            if (outcome.result == 0)
                outcome.result = storage->Load_Object(&object);
            outcome.skipped = storage->Skipped_Count();
            storage->Release();
        }
        else
            object = Load(bytes, &outcome.result, &outcome.skipped);
        if (object != nullptr)
        {
            Holder* root = As_Holder(object);
            outcome.items = root->Items.size();
            if (outcome.items == kCount)
            {
                EXPECT_EQ(As_Holder(root->Items[1])->Refs[0], root->Items[0]);
                EXPECT_EQ(As_Holder(root->Items[99])->Refs[1], root->Items[349]);
                EXPECT_STREQ(Name_Of(As_Holder(root->Items[kCount - 1])->Refs[0]), "holder1");
            }
            root->Release();
        }
        return outcome;
    };

    Outcome whole = read(file, false);
    Outcome blocks = read(file, true);
    EXPECT_EQ(whole.result, 0);
    EXPECT_EQ(blocks.result, 0);
    EXPECT_EQ(blocks.items, size_t(kCount));
    EXPECT_EQ(blocks.skipped, whole.skipped);

    // Faults in the first block, on both sides of each later block's start, and in the last bytes.
    std::vector<size_t> picked = {3};
    for (size_t edge = size_t(256) << 10; edge < file.size(); edge += size_t(256) << 10)
    {
        auto after = std::lower_bound(holders.begin(), holders.end(), edge);
        picked.push_back(size_t(after - holders.begin()) - 1);
        if (after != holders.end())
            picked.push_back(size_t(after - holders.begin()));
    }
    picked.push_back(kCount - 1);
    struct Bend
    {
        const char* what;
        size_t offset; // from the holder's list
        uint32_t value;
    };
    const Bend bends[] = {
        {"list size past its parent", 4, 0xffffffffu},
        {"list size cut short", 4, 30},
        {"inner 'RIFF'", 0, Id("RIFF")},
        {"index 0", 20, 0},
        {"index of another holder", 20, 5},
        {"index of the root", 20, kRoot},
        {"name size past the list", 28, 0x7fffffffu},
    };
    for (size_t pick : picked)
        for (const Bend& bend : bends)
        {
            Bytes bent = file;
            zpx_le::Put_U32(&bent[holders[pick] + bend.offset], bend.value);
            Outcome from_memory = read(bent, false);
            Outcome from_file = read(bent, true);
            EXPECT_NE(from_memory.result, 0) << bend.what << " in holder " << pick;
            EXPECT_EQ(from_file.result, from_memory.result) << bend.what << " in holder " << pick;
            EXPECT_EQ(from_file.skipped, from_memory.skipped) << bend.what << " in holder " << pick;
        }
    // The root's own index, met last, carried by a holder as well.
    Bytes bent = file;
    zpx_le::Put_U32(&bent[bent.size() - 4], 7);
    EXPECT_EQ(read(bent, false).result, 5);
    EXPECT_EQ(read(bent, true).result, 5);
    std::remove(path.c_str());
}

// A file with every kind of chunk: every prefix of it, and every header bent out of shape, is refused
// without reading past what was read.
class StorageCorruptionTest : public StorageTest
{
protected:
    static Bytes Rich_File()
    {
        return Zip_File(File("TLDR", {List("def!", {Holder_List({Define(1), Chunk("@nam", Text("deferred"))})}),
                                      Chunk("@nam", Text("root")), Chunk(kCount, U32(3)),
                                      List("itms", {Holder_List({Define(2), Refs({1, 3})}), Chunk("TLDR", U32(2)),
                                                    List("MATL", {Define(3), Chunk("@nam", Text("m"))})}),
                                      List("pro!", {Chunk("pro!", U32(2)), Chunk("lv00", {9})})}));
    }
};

TEST_F(StorageCorruptionTest, TheRichFileReads)
{
    int result;
    Holder* root = As_Holder(Load(Rich_File(), &result));
    ASSERT_EQ(result, 0);
    ASSERT_EQ(root->Items.size(), 3u);
    EXPECT_EQ(root->Items[0], root->Items[1]);
    Holder* item = As_Holder(root->Items[0]);
    EXPECT_STREQ(Name_Of(item->Refs[0]), "deferred");
    EXPECT_EQ(item->Refs[1], root->Items[2]);
    EXPECT_EQ(item->Levels.size(), 1u);
    root->Release();
}

TEST_F(StorageCorruptionTest, EveryTruncatedPrefixIsRefused)
{
    Bytes file = Rich_File();
    for (size_t length = 0; length < file.size(); ++length)
    {
        // A fresh block of exactly the prefix, so the sanitizer sees any read past it.
        Bytes prefix(file.begin(), file.begin() + long(length));
        int result;
        ZPX_REFERENCE* object = Load(prefix, &result);
        EXPECT_NE(result, 0) << "prefix of " << length << " bytes";
        EXPECT_EQ(object, nullptr);
    }
}

TEST_F(StorageCorruptionTest, EveryBentSizeOrIdentifierIsRefusedOrRead)
{
    // Each header word of the file replaced by values that break it: none may crash, leak or be taken
    // silently as a different file (a read either fails or gives a holder).
    Bytes file = Rich_File();
    const uint32_t values[] = {0, 1, 3, 0xffffffffu, 0x7fffffffu, Id("LIST"), Id("RIFF"), Id("def!"), Id("zip!")};
    int refused = 0;
    for (size_t at = 0; at + 4 <= file.size(); at += 4)
        for (uint32_t value : values)
        {
            Bytes bent = file;
            zpx_le::Put_U32(&bent[at], value);
            int result;
            ZPX_REFERENCE* object = Load(bent, &result);
            if (result != 0)
            {
                ++refused;
                EXPECT_EQ(object, nullptr);
                continue;
            }
            ASSERT_NE(object, nullptr);
            object->Release();
        }
    EXPECT_GT(refused, 0);

    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    Bytes plain = File("TLDR", {List("itms", {Holder_List({Define(1)}), Holder_List({Define(2)})})});
    const Case cases[] = {
        {"outermost identifier", 0, Id("RIFX")},
        {"outermost size past the end", 4, uint32_t(plain.size())},
        {"version chunk renamed", 12, Id("QS.w")},
        {"version chunk too short", 16, 4},
        {"version major 2", 22, 2},
        {"inner list size past its parent", 64, 0x1000},
        {"inner list shorter than its type", 64, 2},
        {"index 0", 92, 0},
        {"index carried twice", 116, 1},
    };
    for (const Case& c : cases)
    {
        Bytes bent = plain;
        if (c.offset == 22)
            zpx_le::Put_U16(&bent[c.offset], static_cast<uint16_t>(c.value));
        else
            zpx_le::Put_U32(&bent[c.offset], c.value);
        int result;
        ZPX_REFERENCE* object = Load(bent, &result);
        EXPECT_EQ(result, 5) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
}

// The reader keeps the memory of a file's index and parent tables for the next file. A smaller file read
// after a larger one finds none of the larger one's indices or lists, and the larger one reads the same
// again; from memory (tables filled after the read) and from a file (filled as its blocks arrive).
TEST_F(StorageTest, TheTablesOfALargerFileLeaveNothingInTheNextOne)
{
    constexpr uint32_t kCount = 3000;
    Bytes items;
    for (uint32_t i = 1; i <= kCount; ++i)
    {
        const std::string name = "holder" + std::to_string(i);
        Bytes holder = Holder_List({Define(i), Chunk("@nam", Text(name.c_str())), i == 1 ? Refs({}) : Refs({1})});
        items.insert(items.end(), holder.begin(), holder.end());
    }
    Bytes list = Cat({U32(Id("LIST")), U32(uint32_t(items.size() + 4)), U32(kItems), items});
    const Bytes large = File("TLDR", {list, Define(kCount + 1), Refs({kCount})});
    const Bytes missing = File("TLDR", {Refs({5})}); // index 5 is only the larger file's
    const Bytes small = File("TLDR", {List("itms", {Holder_List({Define(2), Chunk("@nam", Text("two"))})}), Refs({2})});
    test::TempFolder tables_folder; // this run's own: other runs of the tests may use the same names at once
    const std::string path = tables_folder / "zpx_storage_tables.qs3";

    auto read = [&](const Bytes& bytes, bool from_file, int& result) -> Holder*
    {
        if (!from_file)
            return static_cast<Holder*>(Load(bytes, &result));
        Write_File(path, bytes);
        auto* storage = static_cast<ZPX_STORAGE*>(Kernel()->Create_Object(zpx_id::STOR));
        storage->Add_Ref();
        ZPX_REFERENCE* object = nullptr;
        result = storage->Open_File(path.c_str());
        if (result == 0)
            result = storage->Load_Object(&object);
        storage->Release();
        return static_cast<Holder*>(object);
    };
    auto check_large = [&](bool from_file)
    {
        int result = -1;
        Holder* root = read(large, from_file, result);
        ASSERT_EQ(result, 0);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->Items.size(), size_t(kCount));
        EXPECT_STREQ(Name_Of(root->Refs[0]), ("holder" + std::to_string(kCount)).c_str());
        EXPECT_EQ(As_Holder(root->Items[kCount - 1])->Refs[0], root->Items[0]);
        root->Clear();
        root->Release();
    };
    for (bool from_file : {false, true})
    {
        SCOPED_TRACE(from_file ? "from a file" : "from memory");
        check_large(from_file);
        int result = -1;
        EXPECT_EQ(read(missing, from_file, result), nullptr);
        EXPECT_EQ(result, 5);
        Holder* root = read(small, from_file, result);
        ASSERT_EQ(result, 0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Items.size(), 1u);
        EXPECT_STREQ(Name_Of(root->Refs[0]), "two");
        root->Clear();
        root->Release();
        check_large(from_file);
    }
    std::remove(path.c_str());
}

// A large file is mapped rather than read into memory: it reads, and fails, exactly as the same bytes do from
// memory: whole, cut short, with stray bytes after it, an odd-sized outermost list with and without its pad
// byte, and compressed.
TEST_F(StorageTest, LargeMappedFilesReadAndFailAsFromMemory)
{
    constexpr uint32_t kCount = 1500; // about 1.6 MB: mapped
    uint32_t seed = 7;
    Bytes items;
    for (uint32_t i = 1; i <= kCount; ++i)
    {
        Bytes padding(1000);
        for (uint8_t& byte : padding) // noise, so that the compressed file stays large too
            byte = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        const std::string name = "holder" + std::to_string(i);
        Bytes holder = Holder_List(
            {Define(i), Chunk("@nam", Text(name.c_str())), Chunk("pad ", padding), i == 1 ? Refs({}) : Refs({1})});
        items.insert(items.end(), holder.begin(), holder.end());
    }
    Bytes list = Cat({U32(Id("LIST")), U32(uint32_t(items.size() + 4)), U32(kItems), items});
    const Bytes file = File("TLDR", {list, Chunk("@nam", Text("root"))}); // the name's 5 bytes end padded
    ASSERT_GT(file.size(), size_t(1) << 20);
    test::TempFolder mapped_folder; // this run's own: other runs of the tests may use the same names at once
    const std::string path = mapped_folder / "zpx_storage_mapped.qs3";

    struct Outcome
    {
        int result = -1;
        size_t items = 0;
        std::string name;
    };
    auto read = [&](const Bytes& bytes, bool from_file)
    {
        Outcome outcome;
        ZPX_REFERENCE* object = nullptr;
        if (from_file)
        {
            Write_File(path, bytes);
            auto* storage = static_cast<ZPX_STORAGE*>(Kernel()->Create_Object(zpx_id::STOR));
            storage->Add_Ref();
            outcome.result = storage->Open_File(path.c_str());
            if (outcome.result == 0)
                outcome.result = storage->Load_Object(&object);
            storage->Release();
        }
        else
            object = Load(bytes, &outcome.result);
        if (object != nullptr)
        {
            Holder* root = As_Holder(object);
            outcome.items = root->Items.size();
            outcome.name = Name_Of(root) != nullptr ? Name_Of(root) : "";
            if (outcome.items == kCount)
            {
                EXPECT_EQ(As_Holder(root->Items[kCount - 1])->Refs[0], root->Items[0]);
            }
            root->Release();
        }
        return outcome;
    };

    // The odd-sized outermost list: the name chunk's pad byte is the list's own, after it.
    Bytes odd = file;
    zpx_le::Put_U32(&odd[4], zpx_le::Get_U32(&odd[4]) - 1);
    Bytes odd_unpadded(odd.begin(), odd.end() - 1);
    struct Case
    {
        const char* what;
        Bytes bytes;
        int result;
    };
    const Case cases[] = {
        {"whole", file, 0},
        {"odd size with its pad byte", odd, 0},
        {"odd size without its pad byte", odd_unpadded, 0},
        {"compressed", Zip_File(file), 0},
        {"cut by one byte", Bytes(file.begin(), file.end() - 1), 5},
        {"cut in half", Bytes(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 2)), 5},
        {"two stray bytes after it", Cat({file, Bytes{0, 0}}), 5},
        {"a stray byte after the pad byte", Cat({odd, Bytes{0}}), 5},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        Outcome from_memory = read(test.bytes, false);
        Outcome from_file = read(test.bytes, true);
        EXPECT_EQ(from_memory.result, test.result);
        EXPECT_EQ(from_file.result, test.result);
        EXPECT_EQ(from_file.items, from_memory.items);
        EXPECT_EQ(from_file.name, from_memory.name);
        if (test.result == 0)
        {
            EXPECT_EQ(from_file.items, size_t(kCount));
            EXPECT_EQ(from_file.name, "root");
        }
    }
    std::remove(path.c_str());
}
