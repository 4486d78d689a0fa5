// 'MEML': the core's memory stream, over a copied or a borrowed block.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/stream.h"

namespace zpx_core
{
class ZPXC_MEMORY_STREAM : public ZPX_MEMORY_STREAM
{
public:
    ZPX_CLASS_RECORD;
    static ZPX_REFERENCE* Create();

    ~ZPXC_MEMORY_STREAM() override;

    int Open(const void* data, uint32_t size, int copy) override;
    uint32_t Read(void* buffer, uint32_t size) override;
    uint32_t Tell() override { return m_Position; }
    int Seek(int64_t offset, int origin) override;
    uint32_t Get_Size() override { return m_Size; }

private:
    void Free();

    const unsigned char* m_Data = nullptr;
    unsigned char* m_Owned = nullptr; // our copy, when the stream made one
    uint32_t m_Size = 0;
    uint32_t m_Position = 0;
};
} // namespace zpx_core
