// 'FILL': the core's file stream. A file opened for reading through one descriptor, with a read buffer so
// that the many small reads of chunk readers cost no system call each; Tell and Seek inside the buffer are
// free.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/stream.h"

namespace zpx_core
{
class ZPXC_FILE_STREAM : public ZPX_FILE_STREAM
{
public:
    ZPX_CLASS_RECORD;
    static ZPX_REFERENCE* Create();

    ~ZPXC_FILE_STREAM() override;

    int Open(const char* path) override;
    void Close() override;
    uint32_t Read(void* buffer, uint32_t size) override;
    uint32_t Tell() override { return m_Position; }
    int Seek(int64_t offset, int origin) override;
    uint32_t Get_Size() override { return m_Size; }
    /// The open file's descriptor (-1 when none), for a reader that maps the file instead of reading it.
    int Descriptor() const { return m_File; }

private:
    static constexpr uint32_t kBufferSize = 64 * 1024;
    static constexpr uint32_t kFirstFillSize = 4 * 1024;

    /// Reads up to size bytes at offset straight from the file; the count read.
    uint32_t Read_At(uint32_t offset, void* buffer, uint32_t size);

    int m_File = -1;
    uint32_t m_Size = 0;
    uint32_t m_Position = 0;
    unsigned char* m_Buffer = nullptr;
    uint32_t m_Buffer_Start = 0;  // file offset of m_Buffer[0]
    uint32_t m_Buffer_Length = 0; // valid bytes in m_Buffer
};
} // namespace zpx_core
