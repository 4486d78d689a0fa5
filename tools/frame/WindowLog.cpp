#include "frame/WindowLog.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"

#include <new>

ZPX_CLASS(WINDOW_LOG, zpx_tools_id::WLOG, zpx_tools_id::TLOG, ZPX_NO_FIELDS);

WINDOW_LOG::WINDOW_LOG() = default;

WINDOW_LOG::~WINDOW_LOG()
{
    // Text still in the stream buffer belongs in the window, which is about to go.
    m_Stream.flush();
    if (m_Frame != nullptr)
        m_Frame->Handle(WINLOG_FRAME::kMessage_Destroy);
    m_Frame.reset();
}

WINLOG_FRAME* WINDOW_LOG::Open_Frame() const
{
    return m_Frame != nullptr && m_Frame->Is_Open() ? m_Frame.get() : nullptr;
}

int WINDOW_LOG::Write(char* text, int length)
{
    if (WINLOG_FRAME* frame = Open_Frame(); frame != nullptr && text != nullptr && length > 0)
        frame->Append(text, static_cast<size_t>(length));
    return 0;
}

int WINDOW_LOG::Open_Window(ZPX_WINDOW_HANDLE /*owner*/)
{
    // A log document on the window-log template: the frame with its view, owned by the calling thread.
    std::shared_ptr<WINLOG_FRAME> frame;
    try
    {
        frame.reset(new WINLOG_FRAME(false));
    }
    catch (const std::bad_alloc&)
    {
        zpx_tools::Tool_Log("WINDOW_LOG::Open_Window: no memory for the window");
        return 1;
    }
    // A window still open is closed first: left on the screen beside the new one, its user's close would leave the
    // log without its new window, whose text would then be lost.
    if (m_Frame != nullptr && m_Frame->Is_Open())
        m_Frame->Handle(WINLOG_FRAME::kMessage_Destroy);
    m_Frame = std::move(frame);
    m_Char_Color = 0;
    m_Char_Automatic = true;
    return 0;
}

LOG_WINDOW* WINDOW_LOG::Get_Window()
{
    return Open_Frame();
}

int WINDOW_LOG::Set_Color(uint32_t rgb)
{
    WINLOG_FRAME* frame = Open_Frame();
    if (frame == nullptr)
        return 0;
    m_Stream.flush();
    // 0xRRGGBB rearranged into the system's colour value 0x00BBGGRR.
    uint32_t colorref = ((rgb >> 16) & 0xff) | (rgb & 0xff00) | ((rgb & 0xff) << 16);
    m_Char_Color = colorref;
    m_Char_Automatic = rgb == 0;
    frame->Set_Format_Color(colorref, m_Char_Automatic);
    return 1; // the control's answer: the colour was set
}
