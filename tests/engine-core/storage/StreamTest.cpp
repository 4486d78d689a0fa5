// The core's streams: file, memory, span and raw-inflate streams made through the kernel.
#include "zpx/stream.h"

#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
using StreamBytes = std::vector<unsigned char>;

// Creates the kernel on the first call and hands the same one to every test in this file. If
// creation leaves the pointer null, the next call tries again; SetUp stops a test that gets null.
ZPX_KERNEL* Stream_Kernel()
{
    static ZPX_KERNEL* kernel = nullptr;
    if (kernel == nullptr)
        Zpx_Init_Library(&kernel);
    return kernel;
}

// Each byte depends only on its index, so a shorter pattern is a prefix of a longer one. The i /
// 251 term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is (1792 + 1) &
// 0xFF = 1. Data read from the wrong offset therefore shows up in a comparison.
StreamBytes Pattern(size_t size)
{
    StreamBytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return out;
}

StreamBytes RawDeflate(const StreamBytes& in)
{
    z_stream zip = {};
    // Negative window bits make zlib write raw deflate data, with no zlib header or checksum
    // trailer.
    deflateInit2(&zip, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH has room to
    // finish; the buffer is then cut to total_out.
    StreamBytes out(deflateBound(&zip, static_cast<uLong>(in.size())));
    zip.next_in = const_cast<Bytef*>(in.data());
    zip.avail_in = static_cast<uInt>(in.size());
    zip.next_out = out.data();
    zip.avail_out = static_cast<uInt>(out.size());
    deflate(&zip, Z_FINISH);
    out.resize(zip.total_out);
    deflateEnd(&zip);
    return out;
}

// Reads from the current position until Read returns 0, so a caller that has just seeked gets only
// the remainder, and the stream is left at its end. A short read is fine: only the bytes reported
// are appended.
StreamBytes ReadAll(ZPX_STREAM* stream, uint32_t step = 4093)
{
    StreamBytes out;
    StreamBytes buffer(step);
    while (uint32_t got = stream->Read(buffer.data(), step))
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    return out;
}

// A held stream released at the end of the scope.
template <typename T> struct Held
{
    // A new object comes with no reference held, so this takes the one that the destructor gives
    // back. Null is accepted here, but operator-> does not check for it.
    explicit Held(T* object) : p(object)
    {
        if (p != nullptr)
            p->Add_Ref();
    }
    ~Held()
    {
        if (p != nullptr)
            p->Release();
    }
    T* operator->() const { return p; }
    T* p;
};

// Gives each test its own temporary folder and makes it the data root, so relative paths resolve
// inside it. The root is a process-wide setting, which is why the old value is kept and put back.
class Streams : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Stream_Kernel(), nullptr);
        std::string pattern = (std::filesystem::temp_directory_path() / "zpx_stream_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so m_Root can be set only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        m_OldRoot = platform::GetDataRoot();
        platform::SetDataRoot(m_Root.string());
    }
    void TearDown() override
    {
        platform::SetDataRoot(m_OldRoot);
        std::filesystem::remove_all(m_Root);
    }
    std::filesystem::path Write(const std::string& relative, const StreamBytes& bytes)
    {
        std::filesystem::path path = m_Root / relative;
        std::filesystem::create_directories(path.parent_path());
        // The unnamed ofstream is closed at the end of this statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path m_Root;
    std::string m_OldRoot;
};
} // namespace

TEST_F(Streams, EveryStreamClassIsAStreamOfItsOwnKind)
{
    const std::pair<ZPX_ID, const char*> classes[] = {
        {zpx_id::FILL, "FILL"}, {zpx_id::ZIPL, "ZIPL"}, {zpx_id::MEML, "MEML"}, {ZPX_ID_SPNL, "SPNL"}};
    for (auto [id, name] : classes)
    {
        ZPX_REFERENCE* object = Stream_Kernel()->Create_Object(id);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_TRUE(object->Is_Class(id)) << name;
        EXPECT_TRUE(object->Is_Kind_Of(zpx_id::STRM)) << name;
        EXPECT_TRUE(object->Is_Kind_Of(zpx_id::SELF)) << name;
        object->Release(); // a fresh object dies on its first release
    }
    // STRM is abstract.
    EXPECT_EQ(Stream_Kernel()->Create_Object(zpx_id::STRM), nullptr);
    // Without a kernel the factory returns null.
    EXPECT_EQ(Zpx_Create_File_Stream(nullptr), nullptr);
}

TEST_F(Streams, FileStreamsReadSeekAndResolveDataPaths)
{
    const StreamBytes data = Pattern(200000); // several read buffers
    const std::filesystem::path real = Write("Datas/Scenes/Level.QS3", data);
    Held<ZPX_FILE_STREAM> file(Zpx_Create_File_Stream(Stream_Kernel()));
    // The file was written as Datas/Scenes/Level.QS3: both letter case and separators differ here,
    // and the lookup must still find it under the data root.
    ASSERT_EQ(file->Open("datas\\scenes\\level.qs3"), 0);
    EXPECT_EQ(file->Get_Size(), data.size());
    EXPECT_EQ(ReadAll(file.p), data);
    // Seek from each origin, and small reads across the buffer edge.
    ASSERT_EQ(file->Seek(65530, ZPX_SEEK_SET), 0);
    unsigned char small[12];
    // Bytes 65530 to 65541 straddle offset 65536. The position is then 65542, so stepping back 2
    // gives 65540.
    ASSERT_EQ(file->Read(small, 12), 12u);
    EXPECT_EQ(StreamBytes(small, small + 12), StreamBytes(data.begin() + 65530, data.begin() + 65542));
    ASSERT_EQ(file->Seek(-2, ZPX_SEEK_CUR), 0);
    EXPECT_EQ(file->Tell(), 65540u);
    ASSERT_EQ(file->Seek(-10, ZPX_SEEK_END), 0);
    EXPECT_EQ(ReadAll(file.p).size(), 10u);
    // One past the end, one before the start and an unknown origin are all refused. ReadAll left
    // the position at 200000, and it must still be there afterwards.
    EXPECT_EQ(file->Seek(1, ZPX_SEEK_END), ZPX_ERROR_FAILED);
    EXPECT_EQ(file->Seek(-1, ZPX_SEEK_SET), ZPX_ERROR_FAILED);
    EXPECT_EQ(file->Seek(0, 7), ZPX_ERROR_FAILED);
    EXPECT_EQ(file->Tell(), data.size()); // failed seeks do not move

    // Absolute paths are taken as they stand; data paths never leave the root.
    EXPECT_EQ(file->Open(real.c_str()), 0);
    EXPECT_EQ(file->Open("Datas\\Scenes\\None.qs3"), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(file->Open("..\\escape"), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(file->Open("c:\\fileorder.txt"), ZPX_ERROR_NOT_FOUND);
    EXPECT_EQ(file->Open(m_Root.c_str()), ZPX_ERROR_FILE); // a folder
    // The last successful Open was of the real file, yet after the failed ones nothing can be read
    // from it.
    EXPECT_EQ(file->Read(small, 1), 0u);
}

TEST_F(Streams, MemoryStreamsCopyOrBorrow)
{
    StreamBytes data = Pattern(100);
    Held<ZPX_MEMORY_STREAM> copy(Zpx_Create_Memory_Stream(Stream_Kernel()));
    Held<ZPX_MEMORY_STREAM> borrow(Zpx_Create_Memory_Stream(Stream_Kernel()));
    // The last argument chooses between copying (1) and borrowing (0). After the first byte is
    // flipped, the copy must still give the old value and the borrower the new one.
    ASSERT_EQ(copy->Open(data.data(), 100, 1), 0);
    ASSERT_EQ(borrow->Open(data.data(), 100, 0), 0);
    data[0] ^= 0xFF;
    unsigned char first = 0;
    copy->Read(&first, 1);
    EXPECT_EQ(first, static_cast<unsigned char>(data[0] ^ 0xFF));
    borrow->Read(&first, 1);
    EXPECT_EQ(first, data[0]);
    // Seeking exactly to the end is allowed; the next read just returns 0.
    EXPECT_EQ(borrow->Seek(100, ZPX_SEEK_SET), 0);
    EXPECT_EQ(borrow->Read(&first, 1), 0u);
    EXPECT_EQ(borrow->Open(nullptr, 5, 0), ZPX_ERROR_FAILED);
}

TEST_F(Streams, SpansAndZipsShareOneSourceInAnyInterleaving)
{
    // Source: [stored 3000 bytes][deflated 50000 bytes][stored 1000 bytes].
    const StreamBytes first = Pattern(3000);
    const StreamBytes big = Pattern(50000);
    const StreamBytes packed = RawDeflate(big);
    const StreamBytes last = Pattern(1000);
    StreamBytes all = first;
    all.insert(all.end(), packed.begin(), packed.end());
    all.insert(all.end(), last.begin(), last.end());
    Held<ZPX_MEMORY_STREAM> source(Zpx_Create_Memory_Stream(Stream_Kernel()));
    // The source borrows the vector, so it must not be resized or destroyed while these streams
    // read from it.
    ASSERT_EQ(source->Open(all.data(), uint32_t(all.size()), 0), 0);

    Held<ZPX_SPAN_STREAM> a(Zpx_Create_Span_Stream(Stream_Kernel()));
    // A window starts at the source's position at the time of Open, hence the seek before each of
    // the next two.
    ASSERT_EQ(a->Open(source.p, 3000), 0);
    ASSERT_EQ(source->Seek(3000, ZPX_SEEK_SET), 0);
    Held<ZPX_ZIP_STREAM> zip(Zpx_Create_Zip_Stream(Stream_Kernel()));
    ASSERT_EQ(zip->Open(source.p, uint32_t(packed.size()), ZPX_SIZE_UNKNOWN), 0);
    ASSERT_EQ(source->Seek(3000 + int64_t(packed.size()), ZPX_SEEK_SET), 0);
    Held<ZPX_SPAN_STREAM> c(Zpx_Create_Span_Stream(Stream_Kernel()));
    ASSERT_EQ(c->Open(source.p, 1000), 0);
    // A window may not pass its source's end.
    Held<ZPX_SPAN_STREAM> tooLong(Zpx_Create_Span_Stream(Stream_Kernel()));
    EXPECT_EQ(tooLong->Open(source.p, 1001), ZPX_ERROR_FAILED);

    StreamBytes readA;
    StreamBytes readZip;
    StreamBytes readC;
    unsigned char buffer[333];
    // A drained stream returns 0, so extra turns add nothing: a gives its last 8 bytes on turn
    // 177, c its last 5 on turn 200.
    for (int turn = 0; turn < 400; ++turn)
    {
        uint32_t got = a->Read(buffer, 17);
        readA.insert(readA.end(), buffer, buffer + got);
        got = zip->Read(buffer, 333);
        readZip.insert(readZip.end(), buffer, buffer + got);
        got = c->Read(buffer, 5);
        readC.insert(readC.end(), buffer, buffer + got);
    }
    StreamBytes rest = ReadAll(zip.p); // the zip stream needs more turns: finish it
    readZip.insert(readZip.end(), rest.begin(), rest.end());
    EXPECT_EQ(readA, first);
    EXPECT_EQ(readZip, big);
    EXPECT_EQ(readC, last);
    EXPECT_EQ(zip->Get_State(), 0);

    // The zip stream learns its size, and seeks both ways.
    EXPECT_EQ(zip->Get_Size(), big.size());
    // The stream stands at 50000, so this seek goes backwards; the later one, from 12355 to 49995,
    // goes forwards.
    ASSERT_EQ(zip->Seek(12345, ZPX_SEEK_SET), 0);
    uint32_t got = zip->Read(buffer, 10);
    EXPECT_EQ(StreamBytes(buffer, buffer + got), StreamBytes(big.begin() + 12345, big.begin() + 12355));
    ASSERT_EQ(zip->Seek(-5, ZPX_SEEK_END), 0);
    EXPECT_EQ(ReadAll(zip.p).size(), 5u);
    EXPECT_EQ(zip->Seek(1, ZPX_SEEK_END), ZPX_ERROR_FAILED);
    ASSERT_EQ(a->Seek(-3, ZPX_SEEK_END), 0);
    EXPECT_EQ(ReadAll(a.p), StreamBytes(first.end() - 3, first.end()));
}

TEST_F(Streams, DamagedDeflateDataEndsTheStreamWithoutOverreading)
{
    const StreamBytes big = Pattern(20000);
    const StreamBytes packed = RawDeflate(big);
    // Every truncation of the packed bytes, and a corrupted first byte.
    for (size_t n = 0; n < packed.size(); n += (n < 64 ? 1 : 97))
    {
        // Lengths run 0, 1, 2 up to 64, then 161, 258 and so on, always short of the full size.
        // The empty source must open too.
        StreamBytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
        Held<ZPX_MEMORY_STREAM> source(Zpx_Create_Memory_Stream(Stream_Kernel()));
        ASSERT_EQ(source->Open(cut.data(), uint32_t(cut.size()), 1), 0);
        Held<ZPX_ZIP_STREAM> zip(Zpx_Create_Zip_Stream(Stream_Kernel()));
        ASSERT_EQ(zip->Open(source.p, uint32_t(n), uint32_t(big.size())), 0);
        StreamBytes out = ReadAll(zip.p);
        EXPECT_LT(out.size(), big.size()) << n;
        // Whatever came out before the data ran short must be a correct prefix of the original.
        EXPECT_EQ(out, StreamBytes(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(out.size())));
        EXPECT_EQ(zip->Get_State(), ZPX_ERROR_BAD_DATA) << n;
    }
    StreamBytes corrupt = packed;
    // The lowest bit marks the last block and the next two give its type; both set is the reserved
    // type.
    corrupt[0] = 0xFF; // an invalid block type
    Held<ZPX_MEMORY_STREAM> source(Zpx_Create_Memory_Stream(Stream_Kernel()));
    ASSERT_EQ(source->Open(corrupt.data(), uint32_t(corrupt.size()), 0), 0);
    Held<ZPX_ZIP_STREAM> zip(Zpx_Create_Zip_Stream(Stream_Kernel()));
    ASSERT_EQ(zip->Open(source.p, uint32_t(corrupt.size()), ZPX_SIZE_UNKNOWN), 0);
    (void)ReadAll(zip.p);
    EXPECT_EQ(zip->Get_State(), ZPX_ERROR_BAD_DATA);
    // A declared size never lets reads pass it, even when the data holds more.
    Held<ZPX_MEMORY_STREAM> good(Zpx_Create_Memory_Stream(Stream_Kernel()));
    ASSERT_EQ(good->Open(packed.data(), uint32_t(packed.size()), 0), 0);
    Held<ZPX_ZIP_STREAM> capped(Zpx_Create_Zip_Stream(Stream_Kernel()));
    // The data inflates to 20000 bytes, but the declared 100 is the limit for reads and the
    // reported size.
    ASSERT_EQ(capped->Open(good.p, uint32_t(packed.size()), 100), 0);
    EXPECT_EQ(ReadAll(capped.p).size(), 100u);
    EXPECT_EQ(capped->Get_Size(), 100u);
}
