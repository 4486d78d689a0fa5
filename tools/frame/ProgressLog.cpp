#include "frame/ProgressLog.h"

#include "frame/ToolContext.h"
#include "frame/ToolIds.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace
{

constexpr int32_t kFalse = 0;
constexpr int kBar_Range = 256;
// How long the destruction waits for the window's thread to end after telling it to, and the flashing
// period while a window is kept open (the system's default caret blink time).
constexpr uint32_t kThread_End_Wait_Ms = 2000;
constexpr uint32_t kFlash_Period_Ms = 530;

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
              "the field Broken is read in place as a 32-bit integer");
} // namespace

ZPX_FIELD_INFO PROGRESS_LOG::Fields[1] = {
    {ZPX_FIELD_OFFSET(PROGRESS_LOG, m_Broken), zpx_tools_field::Broken, "Broken", &kFalse},
};

ZPX_CLASS(PROGRESS_LOG, zpx_tools_id::PLOG, zpx_tools_id::WLOG, PROGRESS_LOG::Fields);

namespace zpx_tools
{
std::string Format_Remaining_Time(uint32_t seconds)
{
    uint32_t days = seconds / 86400;
    uint32_t hours = (seconds / 3600) % 24;
    uint32_t minutes = (seconds / 60) % 60;
    char text[64];
    int length = 0;
    if (days != 0)
        length += std::snprintf(text + length, sizeof text - length, "%ud ", days);
    if (hours != 0)
        length += std::snprintf(text + length, sizeof text - length, "%uh ", hours);
    if (minutes != 0)
        length += std::snprintf(text + length, sizeof text - length, "%um ", minutes);
    std::snprintf(text + length, sizeof text - length, "%us ", seconds % 60);
    return text;
}
} // namespace zpx_tools

PROGRESS_LOG::PROGRESS_LOG()
{
    Reset_Fields();
}

PROGRESS_LOG::~PROGRESS_LOG()
{
    if (m_Ui_Thread != nullptr && m_Frame != nullptr)
    {
        m_Stream.flush(); // text still in the buffer is shown before the window decides to stay
        WINLOG_FRAME* frame = m_Frame.get();
        frame->Set_Control_Text(ZPX_PROGRESS_TIME, "");
        frame->Set_Bar_Position(0);
        bool ended = !frame->Is_Open() && m_Ui_Thread->Wait_Ended(kThread_End_Wait_Ms);
        if (!ended && frame->Line_Count() > 1)
        {
            // Keep the window for the user to read, with "Close" in place of "Cancel", flashing, until the
            // user closes it or the limit passes. The wait is bounded: the window has no screen of its own,
            // and a program with nobody to close it (zpxjob in a script, the level build, a processor's own
            // log) would otherwise hang for ever in this destructor. Hosts that show the text themselves set
            // the limit to 0.
            frame->Set_Closing_Mode(true);
            frame->Set_Control_Text(ZPX_PROGRESS_CANCEL, "Close");
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(frame->Get_Keep_Open_Limit());
            while (frame->Is_Open() && std::chrono::steady_clock::now() < deadline)
            {
                frame->Flash();
                if (m_Ui_Thread->Wait_Ended(kFlash_Period_Ms))
                    break;
            }
        }
        m_Ui_Thread->Post(WINLOG_FRAME::kMessage_Destroy);
        // Bounded as well: a window thread that never ends would hang the program here; it is detached instead.
        if (!m_Ui_Thread->Wait_Ended(kThread_End_Wait_Ms))
            zpx_tools::Tool_Log("PROGRESS_LOG: the window thread did not end in time; it finishes on its own");
        // The window's thread must not touch the flag once this object is gone.
        frame->Bind_Cancel_Flag(nullptr);
        m_Ui_Thread->Join_Or_Detach();
    }
    m_Ui_Thread.reset();
    m_Frame.reset();
}

int PROGRESS_LOG::Open_Window(ZPX_WINDOW_HANDLE /*owner*/)
{
    // A window already running is kept: a second window thread would leave the first window on the screen bound to
    // this log's cancel flag, its Cancel then writing into the log after the log is gone, and the first thread never
    // waited for.
    if (Open_Frame() != nullptr)
        return 0;
    if (m_Ui_Thread != nullptr)
    {
        // The previous window was closed by the user; its thread has ended or is ending.
        m_Ui_Thread->Wait_Ended(kThread_End_Wait_Ms);
        if (m_Frame != nullptr)
            m_Frame->Bind_Cancel_Flag(nullptr);
        m_Ui_Thread->Join_Or_Detach();
        m_Ui_Thread.reset();
        m_Frame.reset();
    }
    std::shared_ptr<WINLOG_FRAME> frame;
    std::shared_ptr<PROGRESS_UI_THREAD> thread = PROGRESS_UI_THREAD::Start(&frame);
    if (thread == nullptr)
        return 1;
    frame->Bind_Cancel_Flag(&m_Broken);
    m_Ui_Thread = std::move(thread);
    m_Frame = std::move(frame);
    return 0;
}

int PROGRESS_LOG::Set_Status(const char* text)
{
    WINLOG_FRAME* frame = Open_Frame();
    if (frame == nullptr)
        return 0;
    if (text != nullptr)
        frame->Set_Control_Text(ZPX_PROGRESS_STATUS_HI, text);
    frame->Set_Control_Text(ZPX_PROGRESS_STATUS_LO, "");
    frame->Set_Control_Text(ZPX_PROGRESS_TIME, "");
    frame->Set_Bar(kBar_Range, 0);
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    m_Start_Time = kernel != nullptr ? kernel->Get_Time() : 0;
    m_Last_Position = 0;
    return 0;
}

void PROGRESS_LOG::Printf(const char* format, ...)
{
    WINLOG_FRAME* frame = Open_Frame();
    if (frame == nullptr || format == nullptr)
        return;
    char text[80];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    frame->Set_Control_Text(ZPX_PROGRESS_STATUS_LO, text);
}

int PROGRESS_LOG::Set_Progress(float fraction)
{
    // A fraction outside 0..1 (or not a number) keeps the bar at its ends instead of overflowing.
    float scaled = fraction * kBar_Range;
    int position = !(scaled > 0.0f) ? 0 : scaled >= kBar_Range ? kBar_Range : static_cast<int>(scaled);
    // Processors report for every node: while the bar does not move this is the only work done, before the window
    // (whose lock the window's thread takes as it draws) is looked at. Without window the answer is the same.
    if (position == m_Last_Position)
        return m_Broken.load();
    WINLOG_FRAME* frame = Open_Frame();
    if (frame == nullptr)
        return m_Broken.load();
    m_Last_Position = position;
    frame->Set_Bar_Position(position);

    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    if (kernel == nullptr)
        return m_Broken.load();
    float elapsed = kernel->Time_To_Seconds(kernel->Get_Time() - m_Start_Time);
    if (elapsed <= 1.0f || position == 0)
        return m_Broken.load();
    double remaining = std::ceil(double(elapsed) * kBar_Range / position - double(elapsed));
    uint32_t seconds = remaining <= 0.0 ? 0 : remaining >= 4.0e9 ? 4000000000u : static_cast<uint32_t>(remaining);
    frame->Set_Control_Text(ZPX_PROGRESS_TIME,
                            "Estimated remaining time:\n" + zpx_tools::Format_Remaining_Time(seconds));
    return m_Broken.load();
}
