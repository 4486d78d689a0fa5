// Shared fixtures of the Foundation tests: a temporary data root, the engine core, files made from the
// formats' descriptions (keyword texts, big files, chunk files).
#pragma once

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "platform/paths.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace ge_test
{
using Bytes = std::vector<unsigned char>;

inline Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

/// UTF-16LE with the byte-order mark FF FE, from Latin-1 text.
inline Bytes ToUtf16(const std::string& text)
{
    Bytes out = {0xFF, 0xFE};
    for (unsigned char c : text)
    {
        out.push_back(c);
        out.push_back(0);
    }
    return out;
}

inline void PutU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline Bytes RawDeflate(const Bytes& in)
{
    z_stream zip = {};
    deflateInit2(&zip, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zip, static_cast<uLong>(in.size())));
    zip.next_in = const_cast<Bytef*>(in.data());
    zip.avail_in = static_cast<uInt>(in.size());
    zip.next_out = out.data();
    zip.avail_out = static_cast<uInt>(out.size());
    deflate(&zip, Z_FINISH);
    out.resize(zip.total_out);
    deflateEnd(&zip);
    return out;
}

/// A test with its own data root (a fresh temporary folder) and the engine core loaded.
class DataRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0) << "the engine core must sit next to the test program";
        m_CoreLoaded = true;
        std::string pattern = (std::filesystem::temp_directory_path() / "ge_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        m_OldRoot = platform::GetDataRoot();
        platform::SetDataRoot(m_Root.string());
        gBigFileManager.CloseBigFile();
        (void)gBigFileManager.OpenBigFile(nullptr, false);
    }
    void TearDown() override
    {
        gBigFileManager.CloseBigFile();
        (void)gBigFileManager.OpenBigFile(nullptr, false);
        platform::SetDataRoot(m_OldRoot);
        std::error_code error;
        std::filesystem::remove_all(m_Root, error);
        // The core's reference goes with the test: the next test of the same program binds it afresh.
        if (m_CoreLoaded)
            (void)ZpxReleaseCore();
        m_CoreLoaded = false;
    }

    /// Writes a file under the data root ('/' separators), creating its folders.
    std::filesystem::path WriteFile(const std::string& relative, const Bytes& bytes)
    {
        std::filesystem::path path = m_Root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    Bytes ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path m_Root;
    std::string m_OldRoot;
    bool m_CoreLoaded = false;
};

/// Builds a big file: entries with their copies at chosen absolute offsets.
struct BigFileEntry
{
    std::string path;
    std::vector<Bytes> copies; // the bytes stored at each offset (packed entries: the deflated bytes)
    std::vector<uint32_t> offsets;
    uint32_t size = 0;   // unpacked size
    uint32_t packed = 0; // 0: stored
};

inline Bytes BuildBigFile(const std::vector<BigFileEntry>& entries)
{
    Bytes file;
    PutU32(file, static_cast<uint32_t>(entries.size()));
    for (const BigFileEntry& entry : entries)
    {
        uint64_t key = GEBigFileManager::HashPath(entry.path.c_str());
        PutU32(file, static_cast<uint32_t>(key));
        PutU32(file, static_cast<uint32_t>(key >> 32));
        PutU32(file, static_cast<uint32_t>(entry.offsets.size()));
        PutU32(file, entry.size);
        PutU32(file, entry.packed);
        for (uint32_t offset : entry.offsets)
            PutU32(file, offset);
    }
    for (const BigFileEntry& entry : entries)
        for (size_t c = 0; c < entry.offsets.size(); ++c)
        {
            const Bytes& data = entry.copies[c];
            if (file.size() < entry.offsets[c] + data.size())
                file.resize(entry.offsets[c] + data.size(), 0);
            std::copy(data.begin(), data.end(), file.begin() + entry.offsets[c]);
        }
    return file;
}

/// Writes chunk files item by item.
class ChunkWriter
{
public:
    explicit ChunkWriter(uint32_t version = 257)
    {
        const char magic[] = "CHNKFILE";
        m_Bytes.assign(magic, magic + 8);
        PutU32(m_Bytes, version);
        m_Bytes.resize(32, 0);
    }
    ChunkWriter& Int(int32_t value)
    {
        m_Bytes.push_back('I');
        PutU32(m_Bytes, static_cast<uint32_t>(value));
        return *this;
    }
    ChunkWriter& Str(const std::string& text)
    {
        m_Bytes.push_back('S');
        PutU32(m_Bytes, static_cast<uint32_t>(text.size()));
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        return *this;
    }
    ChunkWriter& Raw(const Bytes& data)
    {
        m_Bytes.push_back('R');
        PutU32(m_Bytes, static_cast<uint32_t>(data.size()));
        m_Bytes.insert(m_Bytes.end(), data.begin(), data.end());
        return *this;
    }
    ChunkWriter& Begin(const char* id)
    {
        m_Bytes.push_back('K');
        m_Open.push_back(m_Bytes.size());
        m_Bytes.insert(m_Bytes.end(), id, id + 4);
        PutU32(m_Bytes, 0);
        return *this;
    }
    ChunkWriter& End()
    {
        size_t start = m_Open.back();
        m_Open.pop_back();
        uint32_t length = static_cast<uint32_t>(m_Bytes.size() - start);
        for (int i = 0; i < 4; ++i)
            m_Bytes[start + 4 + i] = static_cast<unsigned char>(length >> (8 * i));
        return *this;
    }
    const Bytes& Get() const { return m_Bytes; }

private:
    Bytes m_Bytes;
    std::vector<size_t> m_Open;
};
} // namespace ge_test
