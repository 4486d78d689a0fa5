// Big-file manager: the path hash, lookups, nearest copies, packed entries, independent streams, loose
// files, the file-order log and damaged indexes.
#include "Foundation/GEBigFileManager.h"

#include "Foundation/GEChunkFile.h"
#include "Foundation/GEFile.h"
#include "FoundationTestSupport.h"
#include "zpx/stream.h"

#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ge_test;

namespace
{
std::string ReadAll(ZPX_STREAM* stream)
{
    std::string out;
    char buffer[7]; // odd size: reads cross every boundary
    while (uint32_t got = stream->Read(buffer, sizeof(buffer)))
        out.append(buffer, got);
    return out;
}

std::string ReadSome(ZPX_STREAM* stream, uint32_t count)
{
    std::string out(count, '\0');
    out.resize(stream->Read(out.data(), count));
    return out;
}

Bytes Text(const std::string& text)
{
    return ToBytes(text);
}
} // namespace

TEST(GEBigFileManagerHash, MatchesTheStoredKeyAndFoldsCaseAndSlashes)
{
    // The key of "abc" is stored as 5C AC 73 76 C3 8A 9B 00.
    EXPECT_EQ(GEBigFileManager::HashPath("abc"), 0x009B8AC37673AC5Cull);
    EXPECT_EQ(GEBigFileManager::HashPath("ABC"), GEBigFileManager::HashPath("abc"));
    EXPECT_EQ(GEBigFileManager::HashPath("Datas\\Prefs\\Text.ini"), GEBigFileManager::HashPath("datas/prefs/text.ini"));
    EXPECT_EQ(GEBigFileManager::HashPath(""), 0u);
    EXPECT_EQ(GEBigFileManager::HashPath(nullptr), 0u);
    // Only A-Z fold: accented capitals stay distinct, and high bytes enter as negative numbers.
    EXPECT_NE(GEBigFileManager::HashPath("\xC9"), GEBigFileManager::HashPath("\xE9"));
    EXPECT_EQ(GEBigFileManager::HashPath("\xFF") & 0xFFFFFFFFu, uint32_t((6557u ^ 1013u) * uint32_t(-1)));
    // Only the first 1023 characters count.
    EXPECT_EQ(GEBigFileManager::HashPath((std::string(1023, 'a') + "x").c_str()),
              GEBigFileManager::HashPath((std::string(1023, 'a') + "y").c_str()));
}

class GEBigFile : public DataRootTest
{
protected:
    // "Datas\A.txt" stored at 3990 (10 bytes, so reading it leaves the big file at 4000); "Datas\B.txt"
    // stored three times, each copy marked; "Datas\Packed.txt" packed; "Datas\Dup.txt" twice.
    void WriteStandardBigFile()
    {
        const std::string packedText(3000, 'p');
        Bytes packed = RawDeflate(Text(packedText));
        std::vector<BigFileEntry> entries = {
            {"Datas\\A.txt", {Text("0123456789")}, {3990}, 10, 0},
            {"Datas\\B.txt", {Text("copy-2000"), Text("copy-3000"), Text("copy-7000")}, {2000, 3000, 7000}, 9, 0},
            {"Datas\\Packed.txt", {packed}, {8000}, uint32_t(packedText.size()), uint32_t(packed.size())},
            {"Datas\\Dup.txt", {Text("first")}, {9000}, 5, 0},
            {"Datas\\Dup.txt", {Text("other")}, {9100}, 5, 0},
            {"Datas\\C.txt", {Text("cc")}, {2490}, 2, 0},
        };
        WriteFile("bigfile.geb", BuildBigFile(entries));
        ASSERT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", false), 0);
        ASSERT_TRUE(gBigFileManager.IsBigFileOpen());
    }
};

TEST_F(GEBigFile, FindsEntriesByPathHashWhateverTheCaseOrSlashes)
{
    WriteStandardBigFile();
    EXPECT_EQ(gBigFileManager.GetEntryCount(), 5u); // the repeated key counts once
    for (const char* path : {"Datas\\A.txt", "datas/a.TXT", "DATAS\\A.TXT"})
    {
        ZPX_STREAM* stream = gBigFileManager.Open(path);
        ASSERT_NE(stream, nullptr) << path;
        EXPECT_EQ(gBigFileManager.GetSize(stream), 10u);
        EXPECT_EQ(ReadAll(stream), "0123456789");
        gBigFileManager.Close(stream);
    }
    // When a key repeats, the first entry read stays.
    ZPX_STREAM* dup = gBigFileManager.Open("Datas\\Dup.txt");
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(ReadAll(dup), "first");
    gBigFileManager.Close(dup);
}

TEST_F(GEBigFile, TakesTheCopyNearestTheReadPosition)
{
    WriteStandardBigFile();
    // After reading A the big file stands at 4000: 3000 is nearer than 2000 and 7000.
    ZPX_STREAM* a = gBigFileManager.Open("Datas\\A.txt");
    ASSERT_EQ(ReadAll(a), "0123456789");
    gBigFileManager.Close(a);
    ZPX_STREAM* b = gBigFileManager.Open("Datas\\B.txt");
    EXPECT_EQ(ReadAll(b), "copy-3000");
    gBigFileManager.Close(b);

    // After C the big file stands at 2492: 2000 is 492 away, 3000 is 508.
    ZPX_STREAM* c = gBigFileManager.Open("Datas\\C.txt");
    ASSERT_EQ(ReadAll(c), "cc");
    gBigFileManager.Close(c);
    b = gBigFileManager.Open("Datas\\B.txt");
    EXPECT_EQ(ReadAll(b), "copy-2000");
    gBigFileManager.Close(b);
}

TEST_F(GEBigFile, EqualDistancesPickTheFirstCopy)
{
    std::vector<BigFileEntry> entries = {
        {"x", {Text("0123456789")}, {490}, 10, 0}, // leaves the big file at 500
        {"y", {Text("at-0k"), Text("at-1k")}, {100, 900}, 5, 0},
    };
    WriteFile("big.geb", BuildBigFile(entries));
    ASSERT_EQ(gBigFileManager.OpenBigFile("big.geb", false), 0);
    ZPX_STREAM* x = gBigFileManager.Open("x");
    ASSERT_EQ(ReadAll(x), "0123456789");
    gBigFileManager.Close(x);
    ZPX_STREAM* y = gBigFileManager.Open("y");
    EXPECT_EQ(ReadAll(y), "at-0k");
    gBigFileManager.Close(y);
}

TEST_F(GEBigFile, PackedEntriesInflateToTheirSize)
{
    WriteStandardBigFile();
    ZPX_STREAM* stream = gBigFileManager.Open("Datas\\Packed.txt");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->Is_Kind_Of(zpx_id::ZIPL));
    EXPECT_EQ(gBigFileManager.GetSize(stream), 3000u);
    EXPECT_EQ(ReadAll(stream), std::string(3000, 'p'));
    // Seekable: back to the start and again.
    EXPECT_EQ(stream->Seek(-1000, ZPX_SEEK_END), 0);
    EXPECT_EQ(ReadAll(stream), std::string(1000, 'p'));
    gBigFileManager.Close(stream);
}

// Read in pieces of many sizes, including sizes that straddle the end of the packed input, a packed entry
// gives every byte: zlib may still hold output once the packed bytes are used up.
TEST_F(GEBigFile, PackedEntriesReadInPiecesOfAnySizeGiveEveryByte)
{
    for (size_t length : {1024u, 42000u, 70001u})
    {
        std::string text;
        uint32_t seed = uint32_t(length);
        for (size_t i = 0; i < length; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            text += char('a' + (seed >> 16) % 7); // compresses, but not to nothing
        }
        Bytes packed = RawDeflate(Text(text));
        std::vector<BigFileEntry> entries = {
            {"Datas\\P.txt", {packed}, {100}, uint32_t(length), uint32_t(packed.size())}};
        WriteFile("bigfile.geb", BuildBigFile(entries));
        ASSERT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", false), 0);
        for (uint32_t piece : {1u, 7u, 97u, 777u, 1000u, 4095u, 4096u, 4097u, uint32_t(packed.size()) - 1,
                               uint32_t(packed.size()), uint32_t(packed.size()) + 1, 65536u})
        {
            SCOPED_TRACE(testing::Message() << length << " bytes read " << piece << " at a time");
            ZPX_STREAM* stream = gBigFileManager.Open("Datas\\P.txt");
            ASSERT_NE(stream, nullptr);
            std::string out;
            std::string buffer(piece, '\0');
            while (uint32_t got = stream->Read(buffer.data(), piece))
                out.append(buffer.data(), got);
            EXPECT_EQ(out.size(), length);
            EXPECT_TRUE(out == text);
            gBigFileManager.Close(stream);
        }
        gBigFileManager.CloseBigFile();
    }
}

TEST_F(GEBigFile, ASecondIndexedOpenLeavesTheFirstStreamWorking)
{
    WriteStandardBigFile();
    ZPX_STREAM* packed = gBigFileManager.Open("Datas\\Packed.txt");
    ZPX_STREAM* a = gBigFileManager.Open("Datas\\A.txt");
    ASSERT_NE(packed, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ReadSome(packed, 1000), std::string(1000, 'p'));
    EXPECT_EQ(ReadSome(a, 4), "0123");
    ZPX_STREAM* b = gBigFileManager.Open("Datas\\B.txt");
    EXPECT_EQ(ReadSome(b, 4), "copy");
    EXPECT_EQ(ReadAll(a), "456789");
    EXPECT_EQ(ReadAll(packed), std::string(2000, 'p'));
    EXPECT_EQ(ReadAll(b).size(), 5u);
    // Reads never pass the entry's end into the next entry's bytes.
    EXPECT_EQ(a->Read(nullptr, 0), 0u);
    gBigFileManager.Close(b);
    gBigFileManager.Close(a);
    gBigFileManager.Close(packed);
}

TEST_F(GEBigFile, OpenStreamIsIndependentOfTheSharedStream)
{
    WriteStandardBigFile();
    ZPX_STREAM* music = gBigFileManager.OpenStream("Datas\\A.txt");
    ASSERT_NE(music, nullptr);
    music->Add_Ref();
    EXPECT_EQ(ReadSome(music, 3), "012");
    ZPX_STREAM* b = gBigFileManager.Open("Datas\\B.txt");
    EXPECT_EQ(ReadAll(b).substr(0, 4), "copy");
    gBigFileManager.Close(b);
    EXPECT_EQ(ReadAll(music), "3456789");
    music->Release();
    // A packed entry opened for streaming gives its data, not the deflate bytes it is stored as.
    ZPX_STREAM* packed = gBigFileManager.OpenStream("Datas\\Packed.txt");
    ASSERT_NE(packed, nullptr);
    packed->Add_Ref();
    EXPECT_EQ(ReadAll(packed), std::string(3000, 'p'));
    packed->Release();
}

TEST_F(GEBigFile, PathsOutsideTheIndexAreLooseFiles)
{
    WriteStandardBigFile();
    WriteFile("Datas/Loose.txt", Text("loose"));
    ZPX_STREAM* loose = gBigFileManager.Open("DATAS\\LOOSE.TXT");
    ASSERT_NE(loose, nullptr);
    EXPECT_TRUE(loose->Is_Kind_Of(zpx_id::FILL));
    EXPECT_EQ(ReadAll(loose), "loose");
    gBigFileManager.Close(loose);
    EXPECT_EQ(gBigFileManager.Open("Datas\\Nowhere.txt"), nullptr);
    EXPECT_EQ(gBigFileManager.Open("..\\escape.txt"), nullptr);
}

// Why a loose path does not open is told apart (missing or not readable), and nothing waits on a FIFO or a
// folder in a file's place: not the big-file manager, not a plain GEFile.
TEST_F(GEBigFile, ALooseNameThatHoldsNoFileIsRefusedAtOnceSayingWhy)
{
    WriteFile("Datas/Loose.txt", Text("loose"));
    ASSERT_EQ(::mkfifo((m_Root / "Datas/Fifo.txt").c_str(), 0644), 0);
    std::filesystem::create_directories(m_Root / "Datas/Folder.txt");
    struct ROW
    {
        const char* Path;
        int Why;
        const char* Reason; ///< what the caller's log line says (for a file that does not open)
    };
    for (const ROW& row :
         {ROW{"Datas\\loose.TXT", ZPX_OK, ""}, ROW{"Datas\\Nowhere.txt", ZPX_ERROR_NOT_FOUND, "no such file"},
          ROW{"..\\escape.txt", ZPX_ERROR_NOT_FOUND, "no such file"}, // unconfined: looked up beside the root
          ROW{"Datas\\Fifo.txt", ZPX_ERROR_FILE, "is a FIFO, not a file"},
          ROW{"Datas\\Folder.txt", ZPX_ERROR_FILE, "is a folder, not a file"}})
    {
        int why = -1;
        ZPX_STREAM* stream = gBigFileManager.Open(row.Path, &why);
        EXPECT_EQ(why, row.Why) << row.Path;
        if (row.Why != ZPX_OK)
        {
            EXPECT_EQ(gBigFileManager.DescribeOpenFailure(row.Path, why), row.Reason) << row.Path;
        }
        EXPECT_EQ(stream != nullptr, row.Why == ZPX_OK) << row.Path;
        gBigFileManager.Close(stream);
        GEFile file;
        EXPECT_EQ(file.Open(row.Path, 0), row.Why == ZPX_OK ? 1 : 0) << row.Path;
    }
}

TEST_F(GEBigFile, WithoutABigFileEveryPathIsLoose)
{
    WriteFile("Datas/A.txt", Text("disk"));
    EXPECT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", false), 0); // absent: not a failure
    EXPECT_FALSE(gBigFileManager.IsBigFileOpen());
    ZPX_STREAM* a = gBigFileManager.Open("Datas\\A.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ReadAll(a), "disk");
    gBigFileManager.Close(a);
}

// A damaged index is reported (1) and read as far as it holds: an entry is used only when it is whole and its
// copy lies whole inside the file; every other path is a loose file. Nothing is ever read past the damage.
TEST_F(GEBigFile, DamagedIndexesAreReportedAndOnlyTheirWholeEntriesUsed)
{
    std::vector<BigFileEntry> entries = {
        {"Datas\\A.txt", {Text("0123456789")}, {100}, 10, 0},
        {"Datas\\B.txt", {Text("bbbb"), Text("BBBB")}, {200, 300}, 4, 0},
    };
    const Bytes good = BuildBigFile(entries);
    ASSERT_EQ(good.size(), 304u);
    WriteFile("Datas/A.txt", Text("loose A"));
    auto read = [](const char* path) -> std::string
    {
        ZPX_STREAM* stream = gBigFileManager.Open(path);
        if (stream == nullptr)
            return "(none)";
        std::string text = ReadAll(stream);
        gBigFileManager.Close(stream);
        return text;
    };
    // Every prefix cuts the index or a copy short. A's one copy (100-109) is whole from 110 bytes on; B's first
    // copy (200-203) from 204 bytes on, its second never; B has no loose file.
    for (size_t n = 0; n < good.size(); ++n)
    {
        WriteFile("big.geb", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(gBigFileManager.OpenBigFile("big.geb", false), 1) << "prefix " << n;
        EXPECT_EQ(read("Datas\\A.txt"), n >= 110 ? "0123456789" : "loose A") << "prefix " << n;
        EXPECT_EQ(read("Datas\\B.txt"), n >= 204 ? "bbbb" : "(none)") << "prefix " << n;
        EXPECT_EQ(gBigFileManager.GetEntryCount(), size_t(n >= 110) + size_t(n >= 204)) << "prefix " << n;
    }
    // Corrupted headers: a huge count and a negative copy count leave nothing to trust; an offset past the end
    // and a huge size drop A alone.
    struct Patch
    {
        size_t offset;
        uint32_t value;
        size_t kept;
    };
    for (Patch patch :
         {Patch{0, 0x7FFFFFFF, 0}, Patch{12, 0xFFFFFFFF, 0}, Patch{24, 0x7FFFFFF0, 1}, Patch{16, 0x7FFFFFFF, 1}})
    {
        Bytes bad = good;
        for (int i = 0; i < 4; ++i)
            bad[patch.offset + i] = static_cast<unsigned char>(patch.value >> (8 * i));
        WriteFile("big.geb", bad);
        EXPECT_EQ(gBigFileManager.OpenBigFile("big.geb", false), 1) << "patch at " << patch.offset;
        EXPECT_EQ(gBigFileManager.GetEntryCount(), patch.kept) << "patch at " << patch.offset;
        EXPECT_EQ(read("Datas\\A.txt"), "loose A") << "patch at " << patch.offset;
        EXPECT_EQ(read("Datas\\B.txt"), patch.kept != 0 ? "bbbb" : "(none)") << "patch at " << patch.offset;
    }
    // An empty index is a valid big file.
    WriteFile("big.geb", Bytes{0, 0, 0, 0});
    EXPECT_EQ(gBigFileManager.OpenBigFile("big.geb", false), 0);
}

// An entry that lists no copy holds nothing to read: its path opens as a loose file, and the entries after it
// are read as whole ones (the index is no damaged one). Stopping at it lost every later entry.
TEST_F(GEBigFile, AnEntryWithoutCopiesIsALooseFileAndTheEntriesAfterItAreRead)
{
    std::vector<BigFileEntry> entries = {
        {"Datas\\Empty.txt", {}, {}, 5, 0},
        {"Datas\\A.txt", {Text("0123456789")}, {100}, 10, 0},
        {"Datas\\Empty2.txt", {}, {}, 0, 0},
        {"Datas\\B.txt", {Text("bbbb")}, {200}, 4, 0},
    };
    WriteFile("big.geb", BuildBigFile(entries));
    WriteFile("Datas/Empty.txt", Text("loose E"));
    EXPECT_EQ(gBigFileManager.OpenBigFile("big.geb", false), 0);
    EXPECT_EQ(gBigFileManager.GetEntryCount(), 2u);
    for (auto [path, text] :
         {std::pair{"Datas\\A.txt", "0123456789"}, {"Datas\\B.txt", "bbbb"}, {"Datas\\Empty.txt", "loose E"}})
    {
        ZPX_STREAM* stream = gBigFileManager.Open(path);
        ASSERT_NE(stream, nullptr) << path;
        EXPECT_EQ(ReadAll(stream), text) << path;
        gBigFileManager.Close(stream);
    }
    EXPECT_EQ(gBigFileManager.Open("Datas\\Empty2.txt"), nullptr);
    // A file of entries without copies only is a whole index: its count fits the file.
    WriteFile("big.geb", BuildBigFile({{"Datas\\Empty2.txt", {}, {}, 0, 0}, {"Datas\\Empty3.txt", {}, {}, 0, 0}}));
    EXPECT_EQ(gBigFileManager.OpenBigFile("big.geb", false), 0);
    EXPECT_EQ(gBigFileManager.GetEntryCount(), 0u);
}

TEST_F(GEBigFile, FileOrderLogRecordsEveryOpenInCallOrder)
{
    WriteStandardBigFile();
    WriteFile("Datas/Loose.txt", Text("x"));
    ASSERT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", true), 0);
    for (const char* path : {"Datas\\A.txt", "Datas\\Missing.txt", "Datas\\Loose.txt"})
        gBigFileManager.Close(gBigFileManager.Open(path));
    std::ifstream log(m_Root / "fileorder.txt");
    std::string content((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "Datas\\A.txt\nDatas\\Missing.txt\nDatas\\Loose.txt\n");
    // A new start empties it.
    ASSERT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", true), 0);
    EXPECT_EQ(std::filesystem::file_size(m_Root / "fileorder.txt"), 0u);
}

// A packed entry of a damaged index that claims two thousand million bytes for a few bytes of data: a chunk file
// opened from it fails as cut short, and what it reads grows with the data, never made whole before the reading
// (which filled two gigabytes with zeros). The peak of the process's memory is what shows it.
TEST_F(GEBigFile, APackedEntryClaimingGigabytesFailsAsCutShortWithoutTakingThem)
{
    const std::string text(5000, 'k');
    Bytes packed = RawDeflate(Text(text));
    std::vector<BigFileEntry> entries = {
        {"Datas\\Huge.sts", {packed}, {100}, 2000000000u, uint32_t(packed.size())},
    };
    WriteFile("bigfile.geb", BuildBigFile(entries));
    ASSERT_EQ(gBigFileManager.OpenBigFile("bigfile.geb", false), 0);
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    GEChunkFile file;
    EXPECT_FALSE(file.Open("Datas\\Huge.sts"));
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024)
        << "peak grew by " << after.ru_maxrss - before.ru_maxrss << " KiB";
}
