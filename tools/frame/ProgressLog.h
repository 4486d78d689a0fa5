// PROGRESS_LOG ('PLOG'): the log every scene processor reports to. A WINDOW_LOG whose window runs on a
// thread of its own and carries, under the text, a status line, a second status line, a progress bar
// (0..256) with an estimate of the remaining time, and a Cancel button.
//
// Cancel (or closing the window) sets the field "Broken" to 9; Set_Progress returns it, so the running
// processor stops at its next report. The flag is written by the window's thread and read by the
// processing thread, so it is atomic.
//
// Destruction: a window holding more than one line stays open with a "Close" button, flashing, until the
// user closes it or the keep-open limit passes (LOG_WINDOW::Set_Keep_Open_Limit); then the window is
// closed. Every wait for the window's thread is bounded.
#pragma once

#include "frame/ProgressUiThread.h"
#include "frame/WindowLog.h"
#include "zpx/classdecl.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class PROGRESS_LOG : public WINDOW_LOG
{
public:
    PROGRESS_LOG();
    ~PROGRESS_LOG() override;

    /// Starts the window's thread and waits until it is ready: 0 = the window runs, 1 = no window was made
    /// (every later status, text and progress call then does nothing). The owner is not used.
    [[nodiscard]] int Open_Window(ZPX_WINDOW_HANDLE owner) override;

    /// The first status line shows text (null keeps it); the second line and the time text become empty,
    /// the bar restarts at 0 of 256 and so does the estimate. 0; nothing without window.
    [[nodiscard]] virtual int Set_Status(const char* text);
    /// The second status line, formatted into 80 characters (at most 79 shown). Nothing without window.
    virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Moves the bar to fraction × 256 (fraction from 0 to 1) and, once more than a second has passed,
    /// shows the estimate. Returns "Broken": 0 to go on, non-zero (9) once the user cancelled. Does only a
    /// comparison while the bar position does not change.
    [[nodiscard]] virtual int Set_Progress(float fraction);

    /// The cancel flag ("Broken").
    [[nodiscard]] int Get_Broken() const { return m_Broken.load(); }

    ZPX_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[1];

protected:
    std::atomic<int32_t> m_Broken{0};                // field 0x01 'brk' "Broken"
    std::shared_ptr<PROGRESS_UI_THREAD> m_Ui_Thread; // null when there is no window thread
    uint32_t m_Start_Time = 0;                       // kernel clock at the last Set_Status
    int32_t m_Last_Position = 0;                     // last bar position set, 0..256
};

namespace zpx_tools
{
/// The estimate text for a number of seconds: "%id " for days and "%ih " for hours and "%im " for minutes
/// when non-zero, then "%is " always ("1h 0s ", "2m 5s ", "1d 1h 1m 1s ").
std::string Format_Remaining_Time(uint32_t seconds);
} // namespace zpx_tools
