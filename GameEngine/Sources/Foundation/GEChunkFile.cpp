// GEChunkFile: bounded item reads over a chunk file held in memory.
#include "Foundation/GEChunkFile.h"

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GELog.h"
#include "zpx/storage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
constexpr unsigned char kTagChunk = 0x4B;   // 'K'
constexpr unsigned char kTagInteger = 0x49; // 'I'
constexpr unsigned char kTagString = 0x53;  // 'S'
constexpr unsigned char kTagRaw = 0x52;     // 'R'
constexpr char kMagic[8] = {'C', 'H', 'N', 'K', 'F', 'I', 'L', 'E'};
// A chunk's L counts at least its id and its length field.
constexpr uint32_t kChunkHeadBytes = 8;
} // namespace

GEChunkFile::~GEChunkFile()
{
    Close();
}

void GEChunkFile::Close()
{
    m_Stack.clear();
    m_Body.clear();
    m_Body.shrink_to_fit();
    m_Cursor = 0;
    m_Open = false;
}

uint32_t GEChunkFile::GetVersion() const
{
    return uint32_t(m_Header[8]) | uint32_t(m_Header[9]) << 8 | uint32_t(m_Header[10]) << 16 |
           uint32_t(m_Header[11]) << 24;
}

bool GEChunkFile::Open(const char* path)
{
    Close();
    int why = 0;
    ZPX_STREAM* stream = gBigFileManager.Open(path, &why);
    if (stream == nullptr)
    {
        GELog("GEBigFileManager::Open failed for file %s (%s)", path != nullptr ? path : "(null)",
              gBigFileManager.DescribeOpenFailure(path, why).c_str());
        return false;
    }
    // The size is what the big file's index says of the entry: a packed entry of a damaged index may claim two
    // gigabytes for a few bytes of data. Made whole before the reading, the buffer filled gigabytes of memory
    // with zeros for a file that then failed as cut short; it grows with what is read instead, a piece at a time.
    constexpr uint32_t kChunkFileReadPiece = 1u << 20;
    const uint32_t size = gBigFileManager.GetSize(stream);
    std::vector<unsigned char> bytes;
    uint32_t got = 0;
    while (got < size)
    {
        const uint32_t piece = std::min(size - got, kChunkFileReadPiece);
        try
        {
            bytes.resize(size_t(got) + piece);
        }
        catch (const std::bad_alloc&)
        {
            gBigFileManager.Close(stream);
            GELog("GEChunkFile::Open : no memory for %u bytes of %s", size, path);
            return false;
        }
        const uint32_t step = stream->Read(bytes.data() + got, piece);
        if (step == 0)
            break;
        got += step;
    }
    bytes.resize(got);
    gBigFileManager.Close(stream);
    if (got != size)
    {
        GELog("GEChunkFile::Open : file %s expected %u bytes, read %u", path, size, got);
        return false;
    }
    return OpenFromMemory(bytes.data(), bytes.size());
}

bool GEChunkFile::OpenFromMemory(const void* data, size_t size)
{
    Close();
    if (data == nullptr || size < kHeaderSize)
    {
        GELog("GEChunkFile::Open : expected a %zu-byte header, found %zu bytes", kHeaderSize, size);
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::memcpy(m_Header, bytes, kHeaderSize);
    if (std::memcmp(m_Header, kMagic, sizeof(kMagic)) != 0)
    {
        GELog("GEChunkFile::Open : magic is not CHNKFILE");
        return false;
    }
    if (GetVersion() > kMaxVersion)
    {
        GELog("GEChunkFile::Open : version %u, expected at most %u", GetVersion(), kMaxVersion);
        return false;
    }
    try
    {
        m_Body.assign(bytes + kHeaderSize, bytes + size);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    m_Cursor = 0;
    m_Open = true;
    return true;
}

size_t GEChunkFile::Limit() const
{
    return m_Stack.empty() ? m_Body.size() : m_Stack.back().end;
}

size_t GEChunkFile::GetRemaining() const
{
    size_t limit = Limit();
    return m_Cursor < limit ? limit - m_Cursor : 0;
}

int32_t GEChunkFile::Int32At(size_t offset) const
{
    const unsigned char* p = m_Body.data() + offset;
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

bool GEChunkFile::OpenChunk(const char* id)
{
    const size_t limit = Limit();
    // Tag, id and length must all be inside the innermost chunk before any of them is looked at.
    if (!m_Open || id == nullptr || m_Cursor >= limit || limit - m_Cursor < 1 + kChunkHeadBytes)
        return false;
    if (m_Body[m_Cursor] != kTagChunk || std::memcmp(m_Body.data() + m_Cursor + 1, id, 4) != 0)
        return false;
    const int32_t length = Int32At(m_Cursor + 5);
    const size_t start = m_Cursor + 1;
    if (length < int32_t(kChunkHeadBytes) || size_t(length) > limit - start)
    {
        GELog("GEChunkFile::OpenChunk : chunk %.4s of length %d, %zu bytes left", id, length, limit - start);
        return false;
    }
    m_Stack.push_back({start, start + size_t(length)});
    m_Cursor = start + kChunkHeadBytes;
    return true;
}

bool GEChunkFile::CloseChunk()
{
    if (m_Stack.empty())
        return false;
    m_Stack.pop_back();
    return true;
}

bool GEChunkFile::ReadInt(int32_t* out)
{
    if (!m_Open || m_Stack.empty() || GetRemaining() < 5 || m_Body[m_Cursor] != kTagInteger)
        return false;
    if (out != nullptr)
        *out = Int32At(m_Cursor + 1);
    m_Cursor += 5;
    return true;
}

bool GEChunkFile::SizedItem(unsigned char tag, uint32_t& length, size_t& data) const
{
    if (!m_Open || m_Stack.empty() || GetRemaining() < 5 || m_Body[m_Cursor] != tag)
        return false;
    const int32_t n = Int32At(m_Cursor + 1);
    if (n < 0 || size_t(n) > GetRemaining() - 5)
        return false;
    length = static_cast<uint32_t>(n);
    data = m_Cursor + 5;
    return true;
}

bool GEChunkFile::ReadString(char** out)
{
    uint32_t length = 0;
    size_t data = 0;
    if (!SizedItem(kTagString, length, data))
        return false;
    char* text = new (std::nothrow) char[size_t(length) + 1];
    if (text == nullptr)
        return false;
    std::memcpy(text, m_Body.data() + data, length);
    text[length] = '\0';
    if (out != nullptr)
        *out = text;
    else
        delete[] text;
    m_Cursor = data + length;
    return true;
}

bool GEChunkFile::ReadRaw(void* buffer, uint32_t expectedLength)
{
    uint32_t length = 0;
    size_t data = 0;
    if (!SizedItem(kTagRaw, length, data))
        return false;
    if (length != expectedLength)
    {
        GELog("GEChunkFile::ReadRaw : expected %u bytes, found %u", expectedLength, length);
        return false;
    }
    if (buffer == nullptr && length != 0)
        return false;
    if (length != 0)
        std::memcpy(buffer, m_Body.data() + data, length);
    m_Cursor = data + length;
    return true;
}

bool GEChunkFile::SkipItem()
{
    // An item is skipped only when it ends inside the innermost open chunk: one running past that chunk's end
    // would leave the cursor beyond it, and the items after it would be read from the middle of the bytes
    // that follow (a damaged scenario read as wrong scripts instead of refused).
    const size_t limit = Limit();
    if (!m_Open || m_Cursor >= limit)
        return false;
    const size_t left = limit - m_Cursor;
    size_t extent = 0;
    switch (m_Body[m_Cursor])
    {
    case kTagInteger:
        extent = 5;
        break;
    case kTagString:
    case kTagRaw:
    {
        if (left < 5)
            return false;
        int32_t n = Int32At(m_Cursor + 1);
        if (n < 0)
            return false;
        extent = 5 + size_t(n);
        break;
    }
    case kTagChunk:
    {
        if (left < 1 + kChunkHeadBytes)
            return false;
        int32_t length = Int32At(m_Cursor + 5);
        if (length < int32_t(kChunkHeadBytes))
            return false;
        extent = 1 + size_t(length);
        break;
    }
    default:
        // Not an item this reader knows: left where it is, as the format's readers expect.
        return true;
    }
    if (extent > left)
        return false;
    m_Cursor += extent;
    return true;
}
