// GEBufferStream: a core stream ('STRM' kind) over a block of memory the caller keeps alive, made by the
// game itself without the core's kernel. Readers that take a ZPX_STREAM (the colour octree) read from it
// the same way as from a file stream.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/storage.h"

#include <cstdint>
#include <cstring>

class GEBufferStream final : public ZPX_STREAM
{
public:
    GEBufferStream(const void* data, uint32_t size) : m_pData(static_cast<const uint8_t*>(data)), m_nSize(size) {}

    ZPX_CLASS_RECORD; // 'GEBS', a stream ('STRM'); never made by the kernel
    uint32_t Read(void* buffer, uint32_t size) override
    {
        uint32_t left = m_nSize - m_nPos;
        uint32_t count = size < left ? size : left;
        if (count != 0)
            std::memcpy(buffer, m_pData + m_nPos, count);
        m_nPos += count;
        return count;
    }
    uint32_t Tell() override { return m_nPos; }
    int Seek(int64_t offset, int origin) override
    {
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m_nPos) : int64_t(m_nSize);
        int64_t target = base + offset;
        if (target < 0 || target > int64_t(m_nSize))
            return ZPX_ERROR_FAILED;
        m_nPos = static_cast<uint32_t>(target);
        return ZPX_OK;
    }
    uint32_t Get_Size() override { return m_nSize; }

private:
    const uint8_t* m_pData;
    uint32_t m_nSize;
    uint32_t m_nPos = 0;
};
