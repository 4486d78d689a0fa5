// WINLOG_FRAME: the headless frame of a log window (CWinlogFrame with its rich-text view, or
// CProgresslogFrame when it carries the progress bar of dialog 114).
//
// The log that owns the window writes into it from the processing thread; the user's actions (Cancel,
// the close box) run on the window's own thread when it has one (the progress log's), else at once on the
// caller's. The frame's state is guarded by one lock, so every operation is safe from any thread.
#pragma once

#include "frame/LogWindow.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class WINLOG_FRAME final : public LOG_WINDOW
{
public:
    /// Messages the frame handles on its window's thread.
    enum Message : int
    {
        kCommand_Cancel = ZPX_PROGRESS_CANCEL, // the bar's Cancel button
        kCommand_Close = 0xF060,               // the close box (the system's close command)
        kMessage_Destroy = 0x42A,              // the log asks the frame to destroy itself
        kMessage_Show = 0x42B,                 // the host asks for the window on the display
    };

    /// A frame with a progress bar is laid out as the progress frame (centred, 512 by 185 at 96 dpi), a
    /// plain one at the bottom of the screen (3/4 of its width, 1/4 of its height). The screen is measured the
    /// first time the place is asked for (Get_Rect), so a frame nobody shows loads nothing of the display's.
    explicit WINLOG_FRAME(bool progress_bar);

    /// True for a progress log's frame (the bar of dialog 114 under the text).
    [[nodiscard]] bool Has_Bar() const { return m_Has_Bar; }

    // LOG_WINDOW
    std::string Get_Text() const override;
    std::vector<ZPX_LOG_TEXT_RUN> Get_Text_Runs() const override;
    [[nodiscard]] int Line_Count() const override;
    uint32_t Get_Text_Color(size_t offset, bool* automatic) const override;
    std::string Get_Face_Name() const override;
    std::string Get_Caption() const override;
    ZPX_WINDOW_RECT Get_Rect() const override;
    bool Is_Open() const override;
    std::string Get_Control_Text(int control) const override;
    [[nodiscard]] int Get_Bar_Position() const override;
    [[nodiscard]] int Get_Bar_Range() const override;
    [[nodiscard]] int Get_Flash_Count() const override;
    void Click(int control) override;
    void Close() override;
    [[nodiscard]] bool Has_Menu() const override;
    [[nodiscard]] int About() override;
    [[nodiscard]] int Menu_Command(int command) override;
    void Set_Keep_Open_Limit(uint32_t milliseconds) override;
    void Show_On_Display() override;

    // What the owning log does.
    /// Appends text at the insertion point in the current format; "\r\n" and a lone "\r" become '\n'.
    void Append(const char* text, size_t length);
    /// Format of the text appended from now on: a system colour value, or the automatic colour.
    void Set_Format_Color(uint32_t colorref, bool automatic);
    void Set_Control_Text(int control, const std::string& text);
    void Set_Bar(int range, int position);
    void Set_Bar_Position(int position);
    void Flash();
    /// While the log is being destroyed: Cancel closes the window and the close box does not cancel.
    void Set_Closing_Mode(bool closing);
    /// The cancel flag that Cancel and the close box set to 9; null detaches it (before the log goes).
    void Bind_Cancel_Flag(std::atomic<int32_t>* broken);
    /// Runs the user's actions on the window's thread (null: at once on the caller's thread).
    void Set_Dispatcher(std::function<void(int)> dispatcher);
    uint32_t Get_Keep_Open_Limit() const;
    /// Called (from the thread that changed it) whenever something the window shows changed: the window drawn on
    /// the display looks at the frame again. Null: nobody is told.
    void Set_Change_Listener(std::function<void()> listener);
    /// How many times the frame changed what it shows (the text, a control, the bar, the flashing).
    [[nodiscard]] uint64_t Get_Change_Count() const;

    /// Handles one message on the window's thread.
    void Handle(int message);

private:
    struct Segment
    {
        std::string Text;
        uint32_t Color;
        bool Automatic;
    };
    void Dispatch(int message);
    void Changed();

    mutable std::mutex m_Lock;
    bool m_Open = true;
    bool m_Has_Bar;
    std::string m_Caption;
    mutable ZPX_WINDOW_RECT m_Rect{0, 0, 0, 0};
    mutable bool m_Rect_Known = false;
    std::vector<Segment> m_Segments;
    bool m_Pending_CR = false;
    uint32_t m_Color = 0;
    bool m_Automatic = true;
    std::map<int, std::string> m_Controls;
    int m_Bar_Range = 100;
    int m_Bar_Position = 0;
    int m_Flashes = 0;
    bool m_Closing = false;
    std::atomic<int32_t>* m_Broken = nullptr;
    std::function<void(int)> m_Dispatcher;
    uint32_t m_Keep_Open_Limit;
    uint64_t m_Changes = 0;
    std::mutex m_Listener_Lock; // taken inside m_Lock, never the other way round
    std::function<void()> m_Listener;
};
