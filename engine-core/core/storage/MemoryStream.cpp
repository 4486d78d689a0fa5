// 'MEML': memory stream.
#include "storage/MemoryStream.h"

#include "kernel/CoreClasses.h"
#include "storage/Stream.h"

#include <cstring>
#include <new>

namespace zpx_core
{
// Serves reads from one block of memory, either the stream's own copy or the caller's block, which
// must then stay valid while the stream uses it. Open drops the previous block and rewinds; Read
// and Seek then share one position.
ZPX_CLASS_WITH(ZPXC_MEMORY_STREAM, "ZPX_MEMORY_STREAM", zpx_id::MEML, zpx_id::STRM, ZPX_NO_FIELDS,
               &ZPXC_MEMORY_STREAM::Create);
ZPX_REGISTER_CORE_CLASS(ZPXC_MEMORY_STREAM::Class_Info);

ZPX_REFERENCE* ZPXC_MEMORY_STREAM::Create()
{
    return new (std::nothrow) ZPXC_MEMORY_STREAM();
}

ZPXC_MEMORY_STREAM::~ZPXC_MEMORY_STREAM()
{
    Free();
}

void ZPXC_MEMORY_STREAM::Free()
{
    // Null for a borrowed block, so the caller's memory is left alone.
    delete[] m_Owned;
    m_Owned = nullptr;
    m_Data = nullptr;
    m_Size = 0;
    m_Position = 0;
}

int ZPXC_MEMORY_STREAM::Open(const void* data, uint32_t size, int copy)
{
    if (data == nullptr && size != 0)
        return ZPX_ERROR_FAILED;
    // The old block goes first, so a failed allocation below leaves an empty stream.
    Free();
    if (copy != 0 && size != 0)
    {
        m_Owned = new (std::nothrow) unsigned char[size];
        if (m_Owned == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        std::memcpy(m_Owned, data, size);
        m_Data = m_Owned;
    }
    else
    {
        m_Data = static_cast<const unsigned char*>(data);
    }
    m_Size = size;
    return ZPX_OK;
}

uint32_t ZPXC_MEMORY_STREAM::Read(void* buffer, uint32_t size)
{
    if (buffer == nullptr || m_Position >= m_Size)
        return 0;
    // The check above keeps this subtraction from wrapping: at position 8 of 10, a request for 5
    // becomes 2.
    if (size > m_Size - m_Position)
        size = m_Size - m_Position;
    std::memcpy(buffer, m_Data + m_Position, size);
    m_Position += size;
    return size;
}

int ZPXC_MEMORY_STREAM::Seek(int64_t offset, int origin)
{
    uint32_t target = 0;
    if (!Seek_Target(offset, origin, m_Position, m_Size, target))
        return ZPX_ERROR_FAILED;
    m_Position = target;
    return ZPX_OK;
}
} // namespace zpx_core
