// 'FILL': file stream over a POSIX descriptor with a 64 KiB read buffer.
#include "storage/FileStream.h"

#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "platform/paths.h"
#include "platform/readfile.h"
#include "storage/Stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zpx_core
{
ZPX_CLASS_WITH(ZPXC_FILE_STREAM, "ZPX_FILE_STREAM", zpx_id::FILL, zpx_id::STRM, ZPX_NO_FIELDS,
               &ZPXC_FILE_STREAM::Create);
ZPX_REGISTER_CORE_CLASS(ZPXC_FILE_STREAM::Class_Info);

ZPX_REFERENCE* ZPXC_FILE_STREAM::Create()
{
    return new (std::nothrow) ZPXC_FILE_STREAM();
}

ZPXC_FILE_STREAM::~ZPXC_FILE_STREAM()
{
    Close();
}

int ZPXC_FILE_STREAM::Open(const char* path)
{
    Close();
    if (path == nullptr || path[0] == '\0')
        return ZPX_ERROR_NOT_FOUND;

    // Absolute paths are for tools and tests (inside the data root only, once the game has confined its reads
    // to it); everything else is a data path that must stay inside the data root. Only a regular file is a
    // stream: a folder, a FIFO or a device is refused without waiting.
    int file = -1;
    uint64_t size = 0;
    const platform::ReadFileResult opened = platform::OpenDataFile(path, file, nullptr, &size);
    if (opened == platform::ReadFileResult::Missing)
        return ZPX_ERROR_NOT_FOUND;
    if (opened == platform::ReadFileResult::Outside)
    {
        Core_Log("FILL: '%s' %s", path, platform::DescribeReadFileResult(opened, 0).c_str());
        return ZPX_ERROR_NOT_FOUND;
    }
    if (opened != platform::ReadFileResult::Ok)
    {
        Core_Log("FILL: '%s' %s", path, platform::DescribeReadFileResult(opened, 0).c_str());
        return ZPX_ERROR_FILE;
    }
    if (size >= uint64_t(UINT32_MAX))
    {
        ::close(file);
        return ZPX_ERROR_FILE;
    }
    m_Buffer = new (std::nothrow) unsigned char[kBufferSize];
    if (m_Buffer == nullptr)
    {
        ::close(file);
        return ZPX_ERROR_NO_MEMORY;
    }
    m_File = file;
    m_Size = static_cast<uint32_t>(size);
    m_Position = 0;
    m_Buffer_Start = 0;
    m_Buffer_Length = 0;
    return ZPX_OK;
}

void ZPXC_FILE_STREAM::Close()
{
    if (m_File >= 0)
        ::close(m_File);
    m_File = -1;
    delete[] m_Buffer;
    m_Buffer = nullptr;
    m_Size = 0;
    m_Position = 0;
    m_Buffer_Start = 0;
    m_Buffer_Length = 0;
}

uint32_t ZPXC_FILE_STREAM::Read_At(uint32_t offset, void* buffer, uint32_t size)
{
    uint32_t done = 0;
    while (done < size)
    {
        ssize_t got = ::pread(m_File, static_cast<unsigned char*>(buffer) + done, size - done, off_t(offset) + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

uint32_t ZPXC_FILE_STREAM::Read(void* buffer, uint32_t size)
{
    if (m_File < 0 || buffer == nullptr || m_Position >= m_Size)
        return 0;
    // Never past the size seen at Open: a file that grows afterwards keeps the size its readers checked.
    if (size > m_Size - m_Position)
        size = m_Size - m_Position;

    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < size)
    {
        if (m_Position >= m_Buffer_Start && m_Position < m_Buffer_Start + m_Buffer_Length)
        {
            uint32_t inBuffer = m_Buffer_Start + m_Buffer_Length - m_Position;
            uint32_t take = size - done < inBuffer ? size - done : inBuffer;
            std::memcpy(out + done, m_Buffer + (m_Position - m_Buffer_Start), take);
            done += take;
            m_Position += take;
            continue;
        }
        uint32_t wanted = size - done;
        if (wanted >= kBufferSize)
        {
            // Large reads go straight into the caller's memory.
            uint32_t got = Read_At(m_Position, out + done, wanted);
            done += got;
            m_Position += got;
            break;
        }
        // Reading on from the end of the buffer fills all of it; the first read after a jump fills a
        // little, so that small reads at scattered places (big-file entries) do not copy 64 KiB each.
        const bool sequential = m_Buffer_Length != 0 && m_Position == m_Buffer_Start + m_Buffer_Length;
        const uint32_t fill = sequential || wanted > kFirstFillSize ? kBufferSize : kFirstFillSize;
        m_Buffer_Start = m_Position;
        m_Buffer_Length = Read_At(m_Position, m_Buffer, fill);
        if (m_Buffer_Length == 0)
            break;
    }
    return done;
}

int ZPXC_FILE_STREAM::Seek(int64_t offset, int origin)
{
    if (m_File < 0)
        return ZPX_ERROR_FAILED;
    uint32_t target = 0;
    if (!Seek_Target(offset, origin, m_Position, m_Size, target))
        return ZPX_ERROR_FAILED;
    m_Position = target;
    return ZPX_OK;
}
} // namespace zpx_core
