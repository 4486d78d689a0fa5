// 'ZIPL': raw inflate (zlib, window bits -15) of n packed bytes taken from a source stream. The stream keeps
// its own place in the source and moves the source back there before each read, so the source may be
// shared. Seeking forward inflates and drops; seeking backward starts the inflation again from the first
// packed byte.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/stream.h"

#include <zlib.h>

namespace zpx_core
{
class ZPXC_ZIP_STREAM : public ZPX_ZIP_STREAM
{
public:
    ZPX_CLASS_RECORD;
    static ZPX_REFERENCE* Create();

    ~ZPXC_ZIP_STREAM() override;

    int Open(ZPX_STREAM* source, uint32_t packedSize, uint32_t unpackedSize) override;
    int Get_State() override { return m_State; }
    uint32_t Read(void* buffer, uint32_t size) override;
    uint32_t Tell() override { return m_Position; }
    int Seek(int64_t offset, int origin) override;
    uint32_t Get_Size() override;

private:
    static constexpr uint32_t kInputSize = 16 * 1024;

    void Reset_Inflater();
    /// Inflates and drops count bytes; the count actually skipped.
    uint32_t Skip(uint32_t count);
    void Free();

    ZPX_STREAM* m_Source = nullptr; // held
    uint32_t m_Source_Start = 0;    // source position of the first packed byte
    uint32_t m_Source_Position = 0; // source position of the next packed byte to read
    uint32_t m_Packed = 0;
    uint32_t m_Packed_Left = 0;
    uint32_t m_Unpacked = ZPX_SIZE_UNKNOWN;
    uint32_t m_Position = 0;
    bool m_Ended = false; // the deflate data reached its end
    int m_State = ZPX_OK; // 5 once the data proved corrupt or short
    bool m_Inflating = false;
    z_stream m_Zip = {};
    unsigned char* m_Input = nullptr;
};
} // namespace zpx_core
