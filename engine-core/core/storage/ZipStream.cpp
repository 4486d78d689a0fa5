// 'ZIPL': raw-inflate stream.
#include "storage/ZipStream.h"

#include "kernel/CoreClasses.h"
#include "storage/Stream.h"

#include <new>

namespace zpx_core
{
// Inflates raw deflate data from a section of another stream and offers it as a stream of its own.
// Open notes where the section starts, and Read feeds packed blocks through zlib into the caller's
// buffer. Seek and Get_Size are built on Read by way of Skip, and Reset_Inflater takes them back
// to the first byte. Position, packed bytes left and error state must change together, so
// Reset_Inflater sets them all.
ZPX_CLASS_WITH(ZPXC_ZIP_STREAM, "ZPX_ZIP_STREAM", zpx_id::ZIPL, zpx_id::STRM, ZPX_NO_FIELDS, &ZPXC_ZIP_STREAM::Create);
ZPX_REGISTER_CORE_CLASS(ZPXC_ZIP_STREAM::Class_Info);

ZPX_REFERENCE* ZPXC_ZIP_STREAM::Create()
{
    return new (std::nothrow) ZPXC_ZIP_STREAM();
}

ZPXC_ZIP_STREAM::~ZPXC_ZIP_STREAM()
{
    Free();
}

// Can be called at any stage of Open and more than once: m_Inflating says whether zlib has
// anything to end, and the pointers are cleared after use.
void ZPXC_ZIP_STREAM::Free()
{
    if (m_Inflating)
        inflateEnd(&m_Zip);
    m_Inflating = false;
    m_Zip = {};
    delete[] m_Input;
    m_Input = nullptr;
    if (m_Source != nullptr)
        m_Source->Release();
    m_Source = nullptr;
}

int ZPXC_ZIP_STREAM::Open(ZPX_STREAM* source, uint32_t packedSize, uint32_t unpackedSize)
{
    if (source == nullptr)
        return ZPX_ERROR_FAILED;
    source->Add_Ref(); // before Free: the new source may be the old one
    Free();
    m_Source = source;
    m_Input = new (std::nothrow) unsigned char[kInputSize];
    // Negative window bits select raw deflate, which has no zlib header or checksum.
    if (m_Input == nullptr || inflateInit2(&m_Zip, -MAX_WBITS) != Z_OK)
    {
        Free();
        return m_Input == nullptr ? ZPX_ERROR_NO_MEMORY : ZPX_ERROR_FAILED;
    }
    m_Inflating = true;
    m_Source_Start = source->Tell();
    m_Packed = packedSize;
    m_Unpacked = unpackedSize;
    Reset_Inflater();
    return ZPX_OK;
}

void ZPXC_ZIP_STREAM::Reset_Inflater()
{
    inflateReset(&m_Zip);
    m_Zip.next_in = m_Input;
    // With no input left, the next Read has to fetch from the source again, starting at the first
    // packed byte.
    m_Zip.avail_in = 0;
    m_Source_Position = m_Source_Start;
    m_Packed_Left = m_Packed;
    m_Position = 0;
    m_Ended = false;
    m_State = ZPX_OK;
}

uint32_t ZPXC_ZIP_STREAM::Read(void* buffer, uint32_t size)
{
    if (!m_Inflating || buffer == nullptr || m_Ended || m_State != ZPX_OK)
        return 0;
    if (m_Unpacked != ZPX_SIZE_UNKNOWN)
    {
        if (m_Position >= m_Unpacked)
            return 0;
        // Never goes past the announced size: at position 900 of 1000, a request for 400 becomes
        // 100.
        if (size > m_Unpacked - m_Position)
            size = m_Unpacked - m_Position;
    }
    m_Zip.next_out = static_cast<Bytef*>(buffer);
    m_Zip.avail_out = size;
    while (m_Zip.avail_out > 0)
    {
        if (m_Zip.avail_in == 0 && m_Packed_Left > 0)
        {
            // The source may have been moved by another user since the last block, so it is put
            // back first.
            if (m_Source->Tell() != m_Source_Position && m_Source->Seek(m_Source_Position, ZPX_SEEK_SET) != ZPX_OK)
            {
                m_State = ZPX_ERROR_BAD_DATA;
                break;
            }
            uint32_t want = m_Packed_Left < kInputSize ? m_Packed_Left : kInputSize;
            uint32_t got = m_Source->Read(m_Input, want);
            if (got == 0)
            {
                m_State = ZPX_ERROR_BAD_DATA;
                break;
            }
            m_Source_Position += got;
            m_Packed_Left -= got;
            m_Zip.next_in = m_Input;
            m_Zip.avail_in = got;
        }
        // Once the packed input is used up, inflate is still asked: it may hold output it had no room for.
        int result = inflate(&m_Zip, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
        {
            m_Ended = true;
            break;
        }
        if (result == Z_OK)
            continue;
        // Z_BUF_ERROR only means that zlib could make no progress; with packed bytes left, the
        // next round refills the input.
        if (result == Z_BUF_ERROR && m_Zip.avail_in == 0 && m_Packed_Left > 0)
            continue; // more input comes from the source
        // No progress with every packed byte given: the packed bytes ran out before the deflate data
        // ended; any other code is bad data.
        m_State = ZPX_ERROR_BAD_DATA;
        break;
    }
    // Bytes inflated before an error are still returned: with 4096 asked and 1096 of room left,
    // that is 3000. Get_State tells a failure from a normal end.
    uint32_t produced = size - m_Zip.avail_out;
    m_Position += produced;
    // A stream that ends before the size its owner announced is short.
    if (m_Ended && m_Unpacked != ZPX_SIZE_UNKNOWN && m_Position < m_Unpacked)
        m_State = ZPX_ERROR_BAD_DATA;
    m_Zip.next_out = nullptr;
    m_Zip.avail_out = 0;
    return produced;
}

uint32_t ZPXC_ZIP_STREAM::Skip(uint32_t count)
{
    unsigned char scratch[4096];
    uint32_t skipped = 0;
    while (skipped < count)
    {
        uint32_t want = count - skipped < sizeof(scratch) ? count - skipped : uint32_t(sizeof(scratch));
        uint32_t got = Read(scratch, want);
        // A short count means that the data ended or failed; Read returns 0 in both cases.
        if (got == 0)
            break;
        skipped += got;
    }
    return skipped;
}

uint32_t ZPXC_ZIP_STREAM::Get_Size()
{
    if (!m_Inflating)
        return 0;
    if (m_Unpacked == ZPX_SIZE_UNKNOWN)
    {
        // Learn the size once by inflating to the end, then come back.
        uint32_t position = m_Position;
        // One pass can skip at most UINT32_MAX bytes in total, because positions are 32 bits wide.
        while (Skip(UINT32_MAX - m_Position) > 0 && !m_Ended && m_State == ZPX_OK && m_Position < UINT32_MAX)
        {
        }
        uint32_t size = m_Position;
        int state = m_State;
        Reset_Inflater();
        m_Unpacked = size;
        Skip(position);
        // Reset_Inflater cleared the error found on the way to the end, so it is put back for the
        // caller to see.
        if (state != ZPX_OK)
            m_State = state;
    }
    return m_Unpacked;
}

int ZPXC_ZIP_STREAM::Seek(int64_t offset, int origin)
{
    if (!m_Inflating)
        return ZPX_ERROR_FAILED;
    uint32_t target = 0;
    if (!Seek_Target(offset, origin, m_Position, Get_Size(), target))
        return ZPX_ERROR_FAILED;
    // Deflate data can't be read backward. From 600 to 500, the stream restarts at 0 and ahead
    // becomes 500, so ahead must be worked out after the reset.
    if (target < m_Position)
        Reset_Inflater();
    const uint32_t ahead = target - m_Position;
    if (ahead > 0 && Skip(ahead) != ahead)
        return ZPX_ERROR_BAD_DATA;
    return ZPX_OK;
}
} // namespace zpx_core
