// STORE_BUILDER: exact bytes of small files (shared material, late definition, deferred list, fast mode,
// an index inserted inside closed lists, a stopping callback), every file read back by the core's reader;
// a reused writer, the old file kept on failure, misuse answered with codes.
#include "SceneFileTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/temp_folder.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

using namespace scene_file_test;

namespace
{
// Holds scripted objects for a test and lets them go at its end.
class Scripts
{
public:
    // Two passes are needed because scripts can refer to each other. All of them are cleared while
    // every object is still held, and only then are the objects released; in a single pass, an
    // object could go while a later script still refers to it.
    ~Scripts()
    {
        for (SCRIPT* script : m_Scripts)
            script->Clear();
        for (SCRIPT* script : m_Scripts)
            script->Object()->Release();
    }
    // Keeps the script for the destructor and returns it, so that calls can be chained while a
    // test builds its tree.
    SCRIPT* New(ZPX_ID kind = kScripted)
    {
        SCRIPT* script = New_Scripted(kind);
        m_Scripts.push_back(script);
        return script;
    }

private:
    std::vector<SCRIPT*> m_Scripts;
};

// Makes Create_Object('MATL') produce the test material for one test, so that it is stored under 'MATL'.
class Material_Redirect
{
public:
    // The test classes are registered first, because the redirect names one of them.
    Material_Redirect()
    {
        Register_Test_Classes();
        EXPECT_EQ(tools_test::Kernel()->Redirect_Class(zpx_id::MATL, kTest_Material), 0);
    }
    // Redirecting to 0 lifts the redirect, so that later tests get the ordinary 'MATL' again.
    ~Material_Redirect() { tools_test::Kernel()->Redirect_Class(zpx_id::MATL, 0); }
};

// Uses EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
// The result may therefore be null, and callers check it before use. The caller also releases the
// writer.
STORE_BUILDER* New_Writer(int fast = 0)
{
    Register_Test_Classes();
    auto* writer = tools_test::Create<STORE_BUILDER>(zpx_tools_id::STOB);
    EXPECT_NE(writer, nullptr);
    if (writer != nullptr)
    {
        EXPECT_EQ(writer->Set_Field_Value(zpx_tools_field::Fast, &fast), 0);
    }
    return writer;
}

// Build makes the objects inside the given Scripts, which must outlive the save and the
// comparison; it returns the root. Expected holds the whole file, byte for byte.
struct Layout_Case
{
    const char* Name;
    int Fast;
    std::function<SCRIPT*(Scripts&)> Build;
    Bytes Expected;
};

// The parameter is an index into Layout_Cases, so the test's name and its data come from the same
// entry.
class StoreBuilderLayoutTest : public ::testing::TestWithParam<int>
{
};

// Sizes are little-endian and leave out the chunk's own eight bytes of code and size. In the first
// case 7c000000 is 124: 4 for the type, 48 for the version chunk, 8 + 40 for the first list and 8
// + 16 for the second.
std::vector<Layout_Case> Layout_Cases()
{
    return {
        {"SharedMaterialIsDefinedOnceAndReferencedAfter", 0,
         [](Scripts& s)
         {
             // The material is stored by two different parents. The first writes it in full with
             // index 1; the second writes only a 'MATL' chunk holding that 1.
             SCRIPT* material = s.New(kTest_Material)->Data("colr", Hex("ff000080"));
             return s.New()->Store(s.New()->Store(material))->Store(s.New()->Store(material));
         },
         Cat({Hex("'RIFF' 7c000000 'TSCR'"), Version_Chunk(),
              Hex("'LIST' 28000000 'TSCR'"
                  "  'LIST' 1c000000 'MATL'"
                  "    'def!' 04000000 01000000"
                  "    'colr' 04000000 ff000080"
                  "'LIST' 10000000 'TSCR'"
                  "  'MATL' 04000000 01000000")})},
        {"LateDefinitionPatchesThePlaceholderAndPadsOddChunks", 0,
         [](Scripts& s)
         {
             // Nine bytes get a zero byte after them. The chunk's size stays 9, but the list
             // counts the pad: 4 + 12 + 18 + 12 = 46, written 2e.
             SCRIPT* late = s.New()->Data("xdat", Hex("010203040506070809"))->Data("more", Hex("aabbccdd"));
             // The reference comes before the definition, so its chunk is written before the
             // object is; both must end up with index 1.
             return s.New()->Reference(late)->Store(late);
         },
         Cat({Hex("'RIFF' 76000000 'TSCR'"), Version_Chunk(),
              Hex("'ref ' 04000000 01000000"
                  "'LIST' 2e000000 'TSCR'"
                  "  'def!' 04000000 01000000"
                  "  'xdat' 09000000 010203040506070809 00"
                  "  'more' 04000000 aabbccdd")})},
        {"ObjectsReferencedButNeverStoredGoIntoTheDeferredList", 0,
         [](Scripts& s)
         {
             // Neither object is stored by a parent. Writing the first into the list brings up the
             // second, which must be added to the same list. The list stands before the root's own
             // chunks.
             SCRIPT* second = s.New()->Data("zdat", Hex("cafebabe"));
             SCRIPT* first = s.New()->Reference(second);
             return s.New()->Reference(first)->Data("tail", Hex("11223344"));
         },
         Cat({Hex("'RIFF' a0000000 'TSCR'"), Version_Chunk(),
              Hex("'LIST' 4c000000 'def!'"
                  "  'LIST' 1c000000 'TSCR'"
                  "    'def!' 04000000 01000000"
                  "    'ref ' 04000000 02000000"
                  "  'LIST' 1c000000 'TSCR'"
                  "    'def!' 04000000 02000000"
                  "    'zdat' 04000000 cafebabe"
                  "'ref ' 04000000 01000000"
                  "'tail' 04000000 11223344")})},
        {"FastModeTurnsDefTildeIntoDefBangInPlace", 1,
         [](Scripts& s)
         {
             // In fast mode each object starts with an index chunk. The root is not referred to
             // and keeps 'def~'; the other becomes 'def!'. Both codes have four bytes, so nothing
             // after them moves.
             SCRIPT* object = s.New()->Data("xdat", Hex("01020304"));
             return s.New()->Store(object)->Reference(object);
         },
         Cat({Hex("'RIFF' 70000000 'TSCR'"), Version_Chunk(),
              Hex("'def~' 04000000 01000000"
                  "'LIST' 1c000000 'TSCR'"
                  "  'def!' 04000000 02000000"
                  "  'xdat' 04000000 01020304"
                  "'ref ' 04000000 02000000")})},
        {"IndexInsertedInsideTwoClosedListsGrowsThreeSizes", 0,
         [](Scripts& s)
         {
             // The reference comes after all three lists are closed. The 12 bytes of the index
             // chunk go into the innermost, so each size grows by 12: 16 to 28 (1c), 28 to 40 (28)
             // and 40 to 52 (34).
             SCRIPT* inner = s.New()->Data("xdat", Hex("01020304"));
             return s.New()->Store(s.New()->Store(s.New()->Store(inner)))->Reference(inner);
         },
         Cat({Hex("'RIFF' 7c000000 'TSCR'"), Version_Chunk(),
              Hex("'LIST' 34000000 'TSCR'"
                  "  'LIST' 28000000 'TSCR'"
                  "    'LIST' 1c000000 'TSCR'"
                  "      'def!' 04000000 01000000"
                  "      'xdat' 04000000 01020304"
                  "'ref ' 04000000 01000000")})},
    };
}

TEST_P(StoreBuilderLayoutTest, FileMatchesItsLayoutAndReadsBack)
{
    // A copy is needed: the vector is a temporary, gone at the end of this statement.
    const Layout_Case test = Layout_Cases()[size_t(GetParam())];
    SCOPED_TRACE(test.Name);
    Material_Redirect redirect;
    // Declared after the redirect and so destroyed before it: the scripted objects go while 'MATL'
    // is still redirected.
    Scripts scripts;
    SCRIPT* root = test.Build(scripts);
    STORE_BUILDER* writer = New_Writer(test.Fast);
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    std::string path = folder / "case.qs3";
    ASSERT_EQ(Save_With(writer, root->Object(), path), 0);
    Bytes file = Read_File(path);
    EXPECT_EQ(file, test.Expected) << "written:\n" << Dump(file) << "expected:\n" << Dump(test.Expected);
    std::vector<WALKED> walk;
    // Checks the structure on its own, so a slip shared by the writer and the expected bytes would
    // still show up.
    EXPECT_TRUE(Walk_File(file, walk)) << "sizes or pad bytes do not add up";
    // The temporary file used while writing must be gone after a successful save.
    EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"case.qs3"});

    ZPX_REFERENCE* loaded = Load_Held(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Describe(loaded), Describe(root));
    // Cleared before it is released, the same order the Scripts destructor follows.
    Script_Of(loaded)->Clear();
    loaded->Release();
    writer->Release();
}

// The range ends before 5, so it covers entries 0 to 4; a new layout case runs only when this end
// is raised with it.
INSTANTIATE_TEST_SUITE_P(Cases, StoreBuilderLayoutTest, ::testing::Range(0, 5),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return std::string(Layout_Cases()[size_t(info.param)].Name); });

// A callback that stops on the first object: nothing but the file's header, the version chunk and the
// object's index chunk was written, and the destination is never touched.
TEST(StoreBuilderTest, CallbackStoppingOnTheFirstObjectLeavesOnlyTheHeaderAndTheOldFile)
{
    struct Case
    {
        const char* Name;
        ZPX_ID Kind;
        int Fast;
        Bytes Expected;
    };
    // The header's size is 4, the type code alone, because the root list has not been ended when
    // the callback stops the save.
    const Case cases[] = {
        {"plain object", kScripted, 0, Cat({Hex("'RIFF' 04000000 'TSCR'"), Version_Chunk()})},
        {"fast mode", kScripted, 1,
         Cat({Hex("'RIFF' 04000000 'TSCR'"), Version_Chunk(), Hex("'def~' 04000000 01000000")})},
        // A material gets its index at once: it goes right after the list's header, before the version.
        {"material", kTest_Material, 0, Cat({Hex("'RIFF' 04000000 'MATL' 'def!' 04000000 01000000"), Version_Chunk()})},
    };
    Material_Redirect redirect;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        Scripts scripts;
        // The child and the data chunk are there to be left out: neither may show up in the bytes.
        SCRIPT* root = scripts.New(test.Kind)->Store(scripts.New())->Data("xdat", Hex("01020304"));
        STORE_BUILDER* writer = New_Writer(test.Fast);
        ASSERT_NE(writer, nullptr);
        test::TempFolder folder;
        folder.WriteFile("old.qs3", "the old file");
        std::string path = folder / "old.qs3";
        // The callback's answer travels as a number inside the user pointer. Store_Object hands
        // the same 1 back to its caller.
        writer->Set_Callback(Answer_Callback, reinterpret_cast<void*>(intptr_t(1)));
        ASSERT_EQ(writer->Open(path.c_str()), 0);
        EXPECT_EQ(writer->Store_Object(root->Object()), 1);
        Bytes so_far;
        // The bytes have to be read before Close, which drops the unfinished file.
        ASSERT_EQ(writer->Peek_Bytes(so_far), 0);
        EXPECT_EQ(so_far, test.Expected) << Dump(so_far);
        writer->Close();
        EXPECT_EQ(folder.ReadFile("old.qs3"), "the old file");
        EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"old.qs3"});
        writer->Release();
    }
}

// One writer saving twice: each file has its own object table and indices from 1, so both are complete
// and identical.
TEST(StoreBuilderTest, AReusedWriterWritesEveryFileComplete)
{
    Scripts scripts;
    SCRIPT* shared = scripts.New()->Data("xdat", Hex("01020304"));
    // One tree covers several paths: an object referenced before it is stored deeper down, and
    // another that is referenced but not stored and so has to be deferred.
    SCRIPT* root = scripts.New()->Reference(shared)->Store(scripts.New()->Store(shared))->Reference(scripts.New());
    STORE_BUILDER* writer = New_Writer();
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    ASSERT_EQ(Save_With(writer, root->Object(), folder / "first.qs3"), 0);
    // If the object table stayed from the first save, the shared object would count as already
    // defined and this file would lack it.
    ASSERT_EQ(Save_With(writer, root->Object(), folder / "second.qs3"), 0);
    Bytes first = Read_File(folder / "first.qs3");
    EXPECT_EQ(Read_File(folder / "second.qs3"), first);
    for (const char* name : {"first.qs3", "second.qs3"})
    {
        ZPX_REFERENCE* loaded = Load_Held(folder / name);
        ASSERT_NE(loaded, nullptr) << name;
        EXPECT_EQ(Describe(loaded), Describe(root)) << name;
        Script_Of(loaded)->Clear();
        loaded->Release();
    }
    writer->Release();
}

TEST(StoreBuilderTest, FilesThatCannotBeMadeFailAtOpenWithTheFileCode)
{
    STORE_BUILDER* writer = New_Writer();
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    // Creates a folder at this path by putting a file into it, for the case where the destination
    // is a folder.
    folder.WriteFile("folder/keep", "x");
    struct Case
    {
        std::string Path;
        int Errno;
    };
    const Case cases[] = {
        {folder / "missing/scene.qs3", ENOENT},
        {folder / "folder", EISDIR},
        {folder / "missing/../scene.qs3", ENOENT}, // ".." is the kernel's: nothing is made through a missing folder
        {"", ENOENT},
    };
    for (const Case& test : cases)
    {
        // Cleared so that the value checked below was set by this Open and not by an earlier case.
        errno = 0;
        EXPECT_EQ(writer->Open(test.Path.c_str()), ZPX_ERROR_FILE) << test.Path;
        EXPECT_EQ(errno, test.Errno) << test.Path;
    }
    // None of the failed attempts left a file behind, not even a temporary one.
    EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"folder"});
    writer->Release();
}

// The destination turned into a folder while the scene was written: the file cannot be put in place, the
// save answers 2 and its temporary file is gone.
TEST(StoreBuilderTest, AFileThatCannotBePutInPlaceFailsAndLeavesNoTemporaryFile)
{
    Scripts scripts;
    SCRIPT* root = scripts.New()->Data("xdat", Hex("01020304"));
    STORE_BUILDER* writer = New_Writer();
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    std::string path = folder / "scene.qs3";
    ASSERT_EQ(writer->Open(path.c_str()), 0);
    // Open has already succeeded; putting a file inside "scene.qs3" makes a folder of that name,
    // which the finished file cannot replace.
    folder.WriteFile("scene.qs3/inside", "x");
    // Storing the root also finishes the file, so the failure shows up here and does not wait for
    // Close.
    EXPECT_EQ(writer->Store_Object(root->Object()), ZPX_ERROR_FILE);
    EXPECT_EQ(writer->End_Chunk(), ZPX_ERROR_FILE); // the failure stays with the file
    writer->Close();
    EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"scene.qs3"});
    EXPECT_EQ(folder.ReadFile("scene.qs3/inside"), "x");
    writer->Release();
}

// Operations out of order answer a code and never make a file.
TEST(StoreBuilderTest, MisuseIsAnsweredWithCodes)
{
    STORE_BUILDER* writer = New_Writer();
    ASSERT_NE(writer, nullptr);
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(writer->Write(data, 4), ZPX_ERROR_FILE); // no file
    // Null is answered with 0 even though no file is open, so a caller need not test for it.
    EXPECT_EQ(writer->Store_Object(nullptr), 0);       // nothing to store
    test::TempFolder folder;
    std::string path = folder / "misuse.qs3";
    ASSERT_EQ(writer->Open(path.c_str()), 0);
    EXPECT_EQ(writer->End_Chunk(), ZPX_ERROR_FAILED);  // nothing begun
    // A file is open but no chunk has been begun, so there is nowhere for the bytes to go.
    EXPECT_EQ(writer->Write(data, 4), ZPX_ERROR_FILE); // no chunk
    ASSERT_EQ(writer->Begin_List(ZPX_ID_OF("TSCR"), nullptr), 0);
    EXPECT_EQ(writer->Write_Chunk(ZPX_ID_OF("xdat"), data, 4), 0);
    // The file is complete once the root list ends, which is why it can be read back below before
    // Close. Its size 40000000 is 64: 4 for the type, 48 for the version chunk and 12 for 'xdat'.
    ASSERT_EQ(writer->End_List(), 0); // the root: the file is written
    EXPECT_EQ(Read_File(path), Cat({Hex("'RIFF' 40000000 'TSCR'"), Version_Chunk(), Hex("'xdat' 04000000 01020304")}));
    EXPECT_EQ(writer->Write_Chunk(ZPX_ID_OF("late"), data, 4), ZPX_ERROR_FAILED); // after the root ended
    writer->Close();
    EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"misuse.qs3"});
    writer->Release();
}
} // namespace
