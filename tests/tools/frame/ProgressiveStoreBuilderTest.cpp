// PROGRESSIVE_STORE_BUILDER and ZIP_SAVE: the progressive section's layout and round-robin order, both
// passes off giving the plain writer's bytes, compressed files that inflate to exactly the uncompressed
// lists and read back, a failing compression that leaves the uncompressed file and says so, and no
// temporary file left behind.
#include "frame/ProgressiveStoreBuilder.h"

#include "SceneFileTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/files.h"
#include "platform/temp_folder.h"
#include "zpx/endian.h"

#include <fstream>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace scene_file_test;

namespace
{
class Scripts
{
public:
    ~Scripts()
    {
        for (SCRIPT* script : m_Scripts)
            script->Clear();
        for (SCRIPT* script : m_Scripts)
            script->Object()->Release();
    }
    SCRIPT* New()
    {
        SCRIPT* script = New_Scripted(kScripted);
        m_Scripts.push_back(script);
        return script;
    }

private:
    std::vector<SCRIPT*> m_Scripts;
};

// Redirects a class of the kernel for one test.
class Redirect
{
public:
    Redirect(ZPX_ID id, ZPX_ID substitute) : m_Id(id)
    {
        Register_Test_Classes();
        EXPECT_EQ(tools_test::Kernel()->Redirect_Class(id, substitute), 0);
    }
    ~Redirect() { tools_test::Kernel()->Redirect_Class(m_Id, 0); }

private:
    ZPX_ID m_Id;
};

PROGRESSIVE_STORE_BUILDER* New_Progressive_Writer(int32_t prog, int32_t zip)
{
    Register_Test_Classes();
    auto* writer = tools_test::Create<PROGRESSIVE_STORE_BUILDER>(zpx_tools_id::PSTO);
    EXPECT_NE(writer, nullptr);
    if (writer != nullptr)
    {
        EXPECT_EQ(writer->Set_Field_Value(zpx_tools_field::Prog, &prog), 0);
        EXPECT_EQ(writer->Set_Field_Value(zpx_tools_field::Zip, &zip), 0);
    }
    return writer;
}

// The root holds a plain chunk and two objects with 3 and 1 levels (the third of the first is a list).
SCRIPT* Two_Progressive_Objects(Scripts& s)
{
    SCRIPT* first = s.New()
                        ->Data("o1dt", Hex("01010101"))
                        ->Levels({
                            {ZPX_ID_OF("lv01"), Hex("616263")},
                            {ZPX_ID_OF("lv02"), Hex("6465")},
                            {ZPX_ID_OF("lvls"), Hex("'item' 04000000 0a0b0c0d"), true},
                        });
    SCRIPT* second = s.New()->Levels({{ZPX_ID_OF("lv01"), Hex("7a7a")}});
    return s.New()->Data("rdat", Hex("72727272"))->Store(first)->Store(second);
}

const Bytes& Progressive_Layout()
{
    static const Bytes layout = Cat({Hex("'RIFF' 14010000 'TSCR'"), Version_Chunk(),
                                     Hex("'rdat' 04000000 72727272"
                                         "'LIST' 1c000000 'TSCR'"
                                         "  'def!' 04000000 01000000"
                                         "  'o1dt' 04000000 01010101"
                                         "'LIST' 10000000 'TSCR'"
                                         "  'def!' 04000000 02000000"
                                         // object 1 level 1, object 2 level 1, object 1 levels 2 and 3
                                         "'LIST' 1c000000 'pro!'"
                                         "  'pro!' 04000000 01000000"
                                         "  'lv01' 03000000 616263 00"
                                         "'LIST' 1a000000 'pro!'"
                                         "  'pro!' 04000000 02000000"
                                         "  'lv01' 02000000 7a7a"
                                         "'LIST' 1a000000 'pro!'"
                                         "  'pro!' 04000000 01000000"
                                         "  'lv02' 02000000 6465"
                                         "'LIST' 28000000 'pro!'"
                                         "  'pro!' 04000000 01000000"
                                         "  'lvls' 10000000 'lvls' 'item' 04000000 0a0b0c0d")});
    return layout;
}

void Expect_Reads_Back(const std::string& path, SCRIPT* original)
{
    ZPX_REFERENCE* loaded = Load_Held(path);
    ASSERT_NE(loaded, nullptr) << path;
    EXPECT_EQ(Describe(loaded), Describe(original));
    Script_Of(loaded)->Clear();
    loaded->Release();
}

TEST(ProgressiveStoreBuilderTest, LevelsFollowTheBodyRoundRobinOneProListEach)
{
    Scripts scripts;
    SCRIPT* root = Two_Progressive_Objects(scripts);
    PROGRESSIVE_STORE_BUILDER* writer = New_Progressive_Writer(1, 0);
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    ASSERT_EQ(Save_With(writer, root->Object(), folder / "prog.qs3"), 0);
    Bytes file = Read_File(folder / "prog.qs3");
    EXPECT_EQ(file, Progressive_Layout()) << "written:\n" << Dump(file);
    EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"prog.qs3"});
    Expect_Reads_Back(folder / "prog.qs3", root);
    writer->Release();
}

TEST(ProgressiveStoreBuilderTest, WithBothPassesOffTheFileIsWhatThePlainWriterWrites)
{
    Scripts scripts;
    SCRIPT* root = Two_Progressive_Objects(scripts);
    auto* plain = tools_test::Create<STORE_BUILDER>(zpx_tools_id::STOB);
    PROGRESSIVE_STORE_BUILDER* writer = New_Progressive_Writer(0, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    ASSERT_EQ(Save_With(plain, root->Object(), folder / "plain.qs3"), 0);
    ASSERT_EQ(Save_With(writer, root->Object(), folder / "off.qs3"), 0);
    Bytes file = Read_File(folder / "off.qs3");
    EXPECT_EQ(file, Read_File(folder / "plain.qs3"));
    // The levels stay in their object's list, as the object wrote them.
    std::vector<WALKED> walk;
    ASSERT_TRUE(Walk_File(file, walk));
    std::vector<std::string> names;
    for (const WALKED& chunk : walk)
        names.push_back(std::string(reinterpret_cast<const char*>(&chunk.Name), 4));
    EXPECT_EQ(names, (std::vector<std::string>{"TSCR", "QS.v", "rdat", "TSCR", "o1dt", "lv01", "lv02", "lvls", "item",
                                               "TSCR", "lv01"}));
    Expect_Reads_Back(folder / "off.qs3", root);
    plain->Release();
    writer->Release();
}

// Compression: the version chunk and the root's own chunks stay plain, every list directly inside the
// root becomes a 'zip!' chunk, and inflating them in order with one inflater gives back the uncompressed
// file. Also for an empty list and the deferred list, and for a writer used twice.
TEST(ProgressiveStoreBuilderTest, CompressedFilesInflateToExactlyTheUncompressedLists)
{
    Scripts scripts;
    SCRIPT* deferred_root =
        scripts.New()->Reference(scripts.New()->Data("late", Hex("0102030405")))->Empty_List("empt")->Data("tail", {});
    struct Case
    {
        const char* Name;
        SCRIPT* Root;
        std::vector<std::string> Top; // the chunks directly inside the compressed file's root
    };
    const Case cases[] = {
        {"progressive",
         Two_Progressive_Objects(scripts),
         {"QS.v", "rdat", "zip!", "zip!", "zip!", "zip!", "zip!", "zip!"}},
        {"deferred and empty lists", deferred_root, {"QS.v", "zip!", "ref ", "zip!", "tail"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        PROGRESSIVE_STORE_BUILDER* plain = New_Progressive_Writer(1, 0);
        PROGRESSIVE_STORE_BUILDER* zipping = New_Progressive_Writer(1, 1);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(zipping, nullptr);
        test::TempFolder folder;
        ASSERT_EQ(Save_With(plain, test.Root->Object(), folder / "plain.qs3"), 0);
        for (const char* name : {"zipped.qs3", "again.qs3"})
        {
            ASSERT_EQ(Save_With(zipping, test.Root->Object(), folder / name), 0);
            EXPECT_EQ(zipping->Get_Compression_Result(), 0);
        }
        Bytes zipped = Read_File(folder / "zipped.qs3");
        EXPECT_EQ(Read_File(folder / "again.qs3"), zipped);
        std::vector<WALKED> walk;
        ASSERT_TRUE(Walk_File(zipped, walk));
        std::vector<std::string> top;
        for (const WALKED& chunk : walk)
            if (chunk.Depth == 1)
                top.push_back(std::string(reinterpret_cast<const char*>(&chunk.Name), 4));
        EXPECT_EQ(top, test.Top);
        EXPECT_EQ(Unzip_File(zipped), Read_File(folder / "plain.qs3"));
        EXPECT_EQ(Files_In(folder.Path()), (std::vector<std::string>{"again.qs3", "plain.qs3", "zipped.qs3"}));
        Expect_Reads_Back(folder / "zipped.qs3", test.Root);
        plain->Release();
        zipping->Release();
    }
}

// The compressor fails half-way: the uncompressed file stays as it was written, the failure is kept for
// the caller, and the pass's temporary file is gone.
TEST(ProgressiveStoreBuilderTest, AFailedCompressionLeavesTheUncompressedFileAndIsReported)
{
    Scripts scripts;
    SCRIPT* root = Two_Progressive_Objects(scripts);
    Redirect failing(zpx_tools_id::ZIPW, kFailing_Zip);
    PROGRESSIVE_STORE_BUILDER* writer = New_Progressive_Writer(1, 1);
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    ASSERT_EQ(Save_With(writer, root->Object(), folder / "scene.qs3"), 0);
    EXPECT_EQ(writer->Get_Compression_Result(), ZPX_ERROR_NO_MEMORY);
    EXPECT_EQ(Read_File(folder / "scene.qs3"), Progressive_Layout());
    EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"scene.qs3"});
    // The next file starts with a clean slate.
    ASSERT_EQ(writer->Open((folder / "next.qs3").c_str()), 0);
    EXPECT_EQ(writer->Get_Compression_Result(), 0);
    writer->Close();
    writer->Release();
}

// With compression on, the destination is replaced once, by the compressed file: until the pass is done
// the old file stays, and an interrupt that removes the process's temporary files (what zpxjob's second
// Ctrl-C does) leaves the old file and nothing beside it.
TEST(ProgressiveStoreBuilderTest, TheOldFileStaysUntilTheCompressedFileIsComplete)
{
    Scripts scripts;
    SCRIPT* root = Two_Progressive_Objects(scripts);
    PROGRESSIVE_STORE_BUILDER* writer = New_Progressive_Writer(1, 1);
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    const Bytes old_file = Hex("'RIFF' 04000000 'TSCR'");
    for (bool interrupted : {false, true})
    {
        SCOPED_TRACE(interrupted ? "interrupted" : "completed");
        {
            std::ofstream out(folder / "scene.qs3", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(old_file.data()), std::streamsize(old_file.size()));
        }
        ASSERT_EQ(writer->Open((folder / "scene.qs3").c_str()), 0);
        ASSERT_EQ(writer->Store_Object(root->Object()), 0);
        // The uncompressed file is complete, the compression has not run: the old file is still there.
        EXPECT_EQ(Read_File(folder / "scene.qs3"), old_file);
        EXPECT_EQ(Files_In(folder.Path()).size(), 2u);
        if (interrupted)
            platform::RemoveTemporaries();
        writer->Close();
        EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"scene.qs3"});
        if (interrupted)
            EXPECT_EQ(Read_File(folder / "scene.qs3"), old_file);
        else
            EXPECT_EQ(Unzip_File(Read_File(folder / "scene.qs3")), Progressive_Layout());
    }
    writer->Release();
}

// 'STOB' redirected to the progressive writer: the pass's own writer must not compress a second time.
TEST(ProgressiveStoreBuilderTest, ThePassWritesPlainlyEvenWhenStobIsRedirectedToAProgressiveWriter)
{
    Scripts scripts;
    SCRIPT* root = Two_Progressive_Objects(scripts);
    Redirect progressive(zpx_tools_id::STOB, zpx_tools_id::PSTO);
    PROGRESSIVE_STORE_BUILDER* writer = New_Progressive_Writer(1, 1);
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    ASSERT_EQ(Save_With(writer, root->Object(), folder / "scene.qs3"), 0);
    EXPECT_EQ(writer->Get_Compression_Result(), 0);
    EXPECT_EQ(Unzip_File(Read_File(folder / "scene.qs3")), Progressive_Layout());
    writer->Release();
}

// The compressor alone: one stream across calls, each call ending on a sync flush, so the pieces inflate
// in order with one inflater; an empty list right after a flush adds nothing and inflates to nothing.
TEST(ZipSaveTest, CallsContinueOneStreamEachEndingOnASyncFlush)
{
    Register_Test_Classes();
    auto* zip = tools_test::Create<ZIP_SAVE>(zpx_tools_id::ZIPW);
    ASSERT_NE(zip, nullptr);
    Bytes first(5000), second(3000);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = uint8_t(i * 7 % 251);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = first[i + 1000]; // repeats the first: the second piece refers back into it
    // Each piece goes out through Flush into a file of one plain chunk, and is read back from it.
    std::vector<Bytes> pieces;
    test::TempFolder folder;
    auto* writer = tools_test::Create<STORE_BUILDER>(zpx_tools_id::STOB);
    ASSERT_NE(writer, nullptr);
    for (const Bytes* data : std::initializer_list<const Bytes*>{&first, &second, nullptr})
    {
        ASSERT_EQ(zip->Compress(data ? data->data() : nullptr, data ? uint32_t(data->size()) : 0), 0);
        EXPECT_EQ(zip->Waiting() > 0, data != nullptr);
        ASSERT_EQ(writer->Open((folder / "piece").c_str()), 0);
        writer->Begin_Chunk(ZPX_ID_OF("zip!"), 0);
        ASSERT_EQ(zip->Flush(writer), 0);
        EXPECT_EQ(zip->Waiting(), 0);
        ASSERT_EQ(writer->End_Chunk(), 0);
        writer->Close();
        Bytes file = Read_File(folder / "piece");
        ASSERT_GE(file.size(), 8u);
        pieces.emplace_back(file.begin() + 8, file.begin() + 8 + long(zpx_le::Get_U32(&file[4])));
    }
    writer->Release();
    // The second piece is much smaller than its data: it is built on the first.
    EXPECT_LT(pieces[1].size(), second.size() / 4);
    z_stream stream = {};
    ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
    const Bytes* expected[] = {&first, &second};
    for (size_t i = 0; i < 3; ++i)
    {
        Bytes out(i < 2 ? expected[i]->size() + 1 : 1);
        stream.next_in = pieces[i].data();
        stream.avail_in = uInt(pieces[i].size());
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        int result = inflate(&stream, Z_SYNC_FLUSH);
        EXPECT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
        EXPECT_EQ(stream.avail_in, 0u);
        out.resize(out.size() - stream.avail_out);
        EXPECT_EQ(out, i < 2 ? *expected[i] : Bytes()) << "piece " << i;
    }
    inflateEnd(&stream);
    zip->Release();
}
} // namespace
