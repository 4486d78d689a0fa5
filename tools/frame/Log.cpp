#include "frame/Log.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"

#include <new>

ZPX_CLASS(LOG, zpx_tools_id::TLOG, zpx_id::NAME, ZPX_NO_FIELDS);

LOG_STREAMBUF::LOG_STREAMBUF(LOG* log) : m_Log(log)
{
    setp(m_Area, m_Area + kArea_Size);
}

int LOG_STREAMBUF::Flush_Area()
{
    int count = static_cast<int>(pptr() - pbase());
    if (count <= 0)
        return 0;
    // Write may look at the character after the text: it is set to zero for the call and restored, and
    // the area keeps one spare byte for it.
    char saved = m_Area[count];
    m_Area[count] = '\0';
    int result = m_Log->Write(m_Area, count);
    m_Area[count] = saved;
    setp(m_Area, m_Area + kArea_Size);
    return result;
}

LOG_STREAMBUF::int_type LOG_STREAMBUF::overflow(int_type c)
{
    // A log that refuses its text fails the stream, as the stream's contract asks.
    if (Flush_Area() != ZPX_OK)
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int LOG_STREAMBUF::sync()
{
    return Flush_Area() == ZPX_OK ? 0 : -1;
}

LOG::LOG() : m_Buffer(this), m_Stream(&m_Buffer) {}

LOG::~LOG()
{
    // Text still waiting in the buffer is not lost with the log.
    m_Stream.flush();
}

std::ostream& LOG::Get_Stream()
{
    return m_Stream;
}

int LOG::Write(char* text, int length)
{
    if (text != nullptr && length > 0)
        zpx_tools::Debug_Output(text, static_cast<size_t>(length));
    return 0;
}
