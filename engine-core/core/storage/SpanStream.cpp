// 'SPNL': span stream.
#include "storage/SpanStream.h"

#include "kernel/CoreClasses.h"
#include "storage/Stream.h"

#include <new>

namespace zpx_core
{
// Presents a range of another stream as a stream of its own, beginning where the source stands
// when Open is called. Open keeps a reference to the source, and Read translates the window's
// position into the source's.
ZPX_CLASS_WITH(ZPXC_SPAN_STREAM, "ZPX_SPAN_STREAM", ZPX_ID_SPNL, zpx_id::STRM, ZPX_NO_FIELDS,
               &ZPXC_SPAN_STREAM::Create);
ZPX_REGISTER_CORE_CLASS(ZPXC_SPAN_STREAM::Class_Info);

ZPX_REFERENCE* ZPXC_SPAN_STREAM::Create()
{
    return new (std::nothrow) ZPXC_SPAN_STREAM();
}

ZPXC_SPAN_STREAM::~ZPXC_SPAN_STREAM()
{
    if (m_Source != nullptr)
        m_Source->Release();
}

int ZPXC_SPAN_STREAM::Open(ZPX_STREAM* source, uint32_t size)
{
    if (source == nullptr)
        return ZPX_ERROR_FAILED;
    uint32_t start = source->Tell();
    uint32_t sourceSize = source->Get_Size();
    // Comparing with the remainder avoids overflow in start + size: a 100-byte source standing at
    // 40 allows at most 60.
    if (start > sourceSize || size > sourceSize - start)
        return ZPX_ERROR_FAILED;
    // Take the new source before letting go of the old one: they may be the same object.
    source->Add_Ref();
    if (m_Source != nullptr)
        m_Source->Release();
    m_Source = source;
    m_Start = start;
    m_Size = size;
    m_Position = 0;
    return ZPX_OK;
}

uint32_t ZPXC_SPAN_STREAM::Read(void* buffer, uint32_t size)
{
    if (m_Source == nullptr || buffer == nullptr || m_Position >= m_Size)
        return 0;
    if (size > m_Size - m_Position)
        size = m_Size - m_Position;
    uint32_t sourcePosition = m_Start + m_Position;
    // Sequential reads find the source already in place and skip the seek.
    if (m_Source->Tell() != sourcePosition && m_Source->Seek(sourcePosition, ZPX_SEEK_SET) != ZPX_OK)
        return 0;
    uint32_t got = m_Source->Read(buffer, size);
    // Counts only delivered bytes, so after a short read the next one continues where the data
    // stopped.
    m_Position += got;
    return got;
}

int ZPXC_SPAN_STREAM::Seek(int64_t offset, int origin)
{
    uint32_t target = 0;
    if (m_Source == nullptr || !Seek_Target(offset, origin, m_Position, m_Size, target))
        return ZPX_ERROR_FAILED;
    // The source itself stays put until the next Read.
    m_Position = target;
    return ZPX_OK;
}
} // namespace zpx_core
