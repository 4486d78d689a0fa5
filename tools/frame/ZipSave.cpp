// ZIP_SAVE: one raw deflate stream over all 'zip!' chunks of a file.
#include "frame/ZipSave.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"

#include <algorithm>
#include <new>

ZPX_CLASS(ZIP_SAVE, zpx_tools_id::ZIPW, zpx_id::SELF, ZPX_NO_FIELDS);

ZIP_SAVE::ZIP_SAVE()
{
    // Raw deflate (negative window bits): the file format carries neither a zlib header nor a checksum.
    m_Ready = deflateInit2(&m_Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!m_Ready)
        zpx_tools::Tool_Log("ZIP_SAVE: the deflate stream cannot be set up");
}

ZIP_SAVE::~ZIP_SAVE()
{
    if (m_Ready)
        deflateEnd(&m_Stream);
    m_Output.Free();
}

int ZIP_SAVE::Compress(const void* data, uint32_t size)
{
    if (!m_Ready || (data == nullptr && size != 0))
        return Z_STREAM_ERROR;
    // The usual worst case of deflate with a flush; the loop below still asks for more when it is passed.
    uint64_t room = uint64_t(size) + size / 1000 + 12;
    if (room > uint64_t(INT32_MAX) || m_Output.Reserve(static_cast<int32_t>(room)) == nullptr)
    {
        zpx_tools::Tool_Log("ZIP_SAVE::Compress: no room for %u bytes", size);
        return Z_BUF_ERROR;
    }
    m_Stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    m_Stream.avail_in = size;
    for (;;)
    {
        uInt free_bytes = static_cast<uInt>(m_Output.Capacity - m_Output.Count);
        m_Stream.next_out = m_Output.Items + m_Output.Count;
        m_Stream.avail_out = free_bytes;
        int result = deflate(&m_Stream, Z_SYNC_FLUSH);
        m_Output.Count += static_cast<int32_t>(free_bytes - m_Stream.avail_out);
        // Z_BUF_ERROR only says that no progress was possible: everything was flushed by the call before.
        if (result != Z_OK && result != Z_BUF_ERROR)
        {
            zpx_tools::Tool_Log("ZIP_SAVE::Compress: deflate failed (%d)", result);
            return result;
        }
        // Room left over means the flush is complete; a full buffer may hide more output.
        if (m_Stream.avail_out != 0 && m_Stream.avail_in == 0)
            return Z_OK;
        if (m_Output.Reserve(std::max<int32_t>(64, m_Output.Count / 8)) == nullptr)
        {
            zpx_tools::Tool_Log("ZIP_SAVE::Compress: the output buffer cannot grow past %d bytes", m_Output.Count);
            return Z_BUF_ERROR;
        }
    }
}

int ZIP_SAVE::Flush(ZPX_STORE_BUILDER* writer)
{
    if (m_Output.Count == 0)
        return ZPX_OK;
    if (writer == nullptr)
        return ZPX_ERROR_FILE;
    int result = writer->Write(m_Output.Items, static_cast<uint32_t>(m_Output.Count));
    m_Output.Count = 0;
    return result;
}
