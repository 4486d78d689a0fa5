// 'SPNL': a window of n bytes of a source stream, with its own position. It moves the source back to its
// own place before every read, so several windows (and zip streams) can share one open file.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/stream.h"

namespace zpx_core
{
class ZPXC_SPAN_STREAM : public ZPX_SPAN_STREAM
{
public:
    ZPX_CLASS_RECORD;
    static ZPX_REFERENCE* Create();

    ~ZPXC_SPAN_STREAM() override;

    int Open(ZPX_STREAM* source, uint32_t size) override;
    uint32_t Read(void* buffer, uint32_t size) override;
    uint32_t Tell() override { return m_Position; }
    int Seek(int64_t offset, int origin) override;
    uint32_t Get_Size() override { return m_Size; }

private:
    ZPX_STREAM* m_Source = nullptr; // held
    uint32_t m_Start = 0;           // source position of our byte 0
    uint32_t m_Size = 0;
    uint32_t m_Position = 0;
};
} // namespace zpx_core
