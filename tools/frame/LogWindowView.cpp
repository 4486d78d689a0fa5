// The progress frame drawn by the dialog layer: a window of the frame's caption, 512 by 185 pixels, centred, with
// the last lines of the log's text above the bar of the status lines, the time estimate, Cancel and the progress
// bar (a picture of the bar, made again only when its position changes). The window thread runs it: the frame's
// changes, made on the processing thread, only post a message that makes the window look at the frame again.
#include "frame/LogWindowView.h"

#include "frame/WinlogFrame.h"
#include "platform/dialog.h"
#include "platform/messages.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
// The window looks at the frame again (posted from any thread, at most one waiting at a time).
constexpr unsigned kMessage_Refresh = platform::kWmUser + 0x101;
// The text area (the frame's view pane).
constexpr int kText_Area = 0xE900;
// Lines of the log's end the text area shows.
constexpr int kText_Lines = 5;
// The window: 512 by 185 pixels in dialog units; the bar (dialog 114, 335 by 51 units) at its bottom.
constexpr int kWidth_Units = 512 * 4 / platform::kDialogUnitX;
constexpr int kHeight_Units = 185 * 8 / platform::kDialogUnitY;
constexpr int kBar_Top = kHeight_Units - 51;

std::string Last_Lines(const std::string& text, int lines)
{
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n')
        --end; // the line break that ends the text opens no line of its own
    size_t start = end;
    for (int n = 0; n < lines; ++n)
    {
        const size_t line_break = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
        if (line_break == std::string::npos)
        {
            start = 0;
            break;
        }
        start = n + 1 < lines ? line_break : line_break + 1;
    }
    if (start < end && text[start] == '\n')
        ++start;
    return text.substr(start, end - start);
}

// The smooth progress bar: a sunken frame, the part done in the system's highlight colour.
platform::DialogPicture Bar_Picture(int position, int range, int width, int height)
{
    platform::DialogPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(static_cast<size_t>(width) * height * 4);
    const int filled = range > 0 ? (width - 2) * std::max(0, std::min(position, range)) / range : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* pixel = &picture.rgba[(static_cast<size_t>(y) * width + x) * 4];
            const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const bool done = !border && x - 1 < filled;
            pixel[0] = border ? 128 : done ? 0 : 255;
            pixel[1] = border ? 128 : done ? 0 : 255;
            pixel[2] = border ? 128 : done ? 128 : 255;
            pixel[3] = 255;
        }
    return picture;
}

class PROGRESS_VIEW final : public platform::DialogHandler
{
public:
    PROGRESS_VIEW(WINLOG_FRAME& frame, const std::function<void()>& drain, std::atomic<bool>& pending)
        : m_Frame(frame), m_Drain(drain), m_Pending(pending)
    {
    }

protected:
    bool OnInitDialog(platform::Dialog& dialog) override
    {
        Refresh(dialog);
        return true;
    }

    bool OnCommand(platform::Dialog& dialog, int id, int code) override
    {
        // Cancel sets the log's cancel flag (and closes the window once the log is being destroyed); Enter (the
        // default button's command) does nothing. The button is a plain push button: the second press of a double
        // click is a click too. Clicking Close soon after Cancel, at the same place, is such a second press, and
        // must close the window as a single click does.
        if (id == ZPX_PROGRESS_CANCEL && (code == platform::kBnClicked || code == platform::kBnDoubleClicked))
        {
            m_Frame.Handle(WINLOG_FRAME::kCommand_Cancel);
            Refresh(dialog);
        }
        return true;
    }

    intptr_t OnMessage(platform::Dialog& dialog, unsigned message, uintptr_t, intptr_t) override
    {
        if (message == platform::kWmClose)
        {
            // The close box: cancels during processing, then the window closes.
            m_Frame.Handle(WINLOG_FRAME::kCommand_Close);
            Refresh(dialog);
            return 1;
        }
        if (message == kMessage_Refresh)
        {
            m_Pending.store(false);
            m_Drain();
            Refresh(dialog);
            return 1;
        }
        return 0;
    }

private:
    void Refresh(platform::Dialog& dialog)
    {
        if (!m_Frame.Is_Open())
        {
            dialog.EndDialog(0);
            return;
        }
        for (int id : {ZPX_PROGRESS_STATUS_HI, ZPX_PROGRESS_TIME, ZPX_PROGRESS_STATUS_LO, ZPX_PROGRESS_CANCEL})
            if (std::string text = m_Frame.Get_Control_Text(id); text != dialog.GetItemText(id))
                dialog.SetItemText(id, text);
        if (const uint64_t changes = m_Frame.Get_Change_Count(); changes != m_Seen_Changes)
        {
            m_Seen_Changes = changes;
            if (std::string text = Last_Lines(m_Frame.Get_Text(), kText_Lines); text != dialog.GetItemText(kText_Area))
                dialog.SetItemText(kText_Area, text);
        }
        const int position = m_Frame.Get_Bar_Position();
        const int range = m_Frame.Get_Bar_Range();
        if (position != m_Bar_Position || range != m_Bar_Range)
        {
            m_Bar_Position = position;
            m_Bar_Range = range;
            dialog.SetItemPicture(ZPX_PROGRESS_BAR, Bar_Picture(position, range, platform::DialogUnitsToPixelsX(321),
                                                                platform::DialogUnitsToPixelsY(11)));
            // The bar's position as its text, for whoever reads the window (the tests' trace).
            dialog.SetItemText(ZPX_PROGRESS_BAR, std::to_string(position) + "/" + std::to_string(range));
        }
    }

    WINLOG_FRAME& m_Frame;
    const std::function<void()>& m_Drain;
    std::atomic<bool>& m_Pending;
    uint64_t m_Seen_Changes = ~uint64_t(0);
    int m_Bar_Position = -1;
    int m_Bar_Range = -1;
};

class PROGRESS_SESSION final : public platform::DialogSession
{
public:
    explicit PROGRESS_SESSION(platform::Dialog& dialog) : m_Dialog(dialog) {}
    std::string Caption() const override { return m_Dialog.GetCaption(); }
    platform::Dialog& Front() override { return m_Dialog; }
    int PageCount() const override { return 0; }
    std::string PageTitle(int) const override { return std::string(); }
    int ActivePage() const override { return 0; }
    bool Perform(const platform::DialogAction& action) override { return m_Dialog.Perform(action); }
    void PressEnter() override { m_Dialog.PressEnter(); }
    void PressEscape() override { m_Dialog.PressEscape(); }
    bool IsEnded() const override { return m_Dialog.IsEnded(); }

private:
    platform::Dialog& m_Dialog;
};

platform::DialogTemplate Progress_Template(const std::string& caption)
{
    using platform::ControlKind;
    platform::DialogTemplate dialog_template;
    dialog_template.caption = caption;
    dialog_template.width = kWidth_Units;
    dialog_template.height = kHeight_Units;
    dialog_template.fontFace = "MS Sans Serif";
    dialog_template.fontSize = 8;
    auto control = [](int id, ControlKind kind, const char* text, int x, int y, int cx, int cy)
    {
        platform::ControlTemplate made;
        made.id = id;
        made.kind = kind;
        made.text = text;
        made.x = x;
        made.y = y;
        made.cx = cx;
        made.cy = cy;
        return made;
    };
    dialog_template.controls = {
        control(kText_Area, ControlKind::Static, "", 4, 3, kWidth_Units - 8, kBar_Top - 6),
        control(ZPX_PROGRESS_STATUS_HI, ControlKind::Static, "Status_Hi", 7, kBar_Top + 7, 178, 8),
        control(ZPX_PROGRESS_TIME, ControlKind::Static, "Estimated remaining time :\nhh mm ss", 191, kBar_Top + 7, 82,
                17),
        control(ZPX_PROGRESS_STATUS_LO, ControlKind::Static, "Status_Lo", 7, kBar_Top + 19, 177, 8),
        control(ZPX_PROGRESS_CANCEL, ControlKind::PushButton, "Cancel", 278, kBar_Top + 7, 50, 14),
        control(ZPX_PROGRESS_BAR, ControlKind::Picture, "Progress2", 7, kBar_Top + 33, 321, 11),
    };
    return dialog_template;
}
} // namespace

namespace zpx_tools
{
bool Show_Progress_Frame(WINLOG_FRAME& frame, const std::function<void()>& drain,
                         const std::function<void(std::function<void()>)>& set_wake)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    std::atomic<bool> pending{false};
    PROGRESS_VIEW view(frame, drain, pending);
    std::unique_ptr<platform::Dialog> dialog =
        platform::Dialog::Create(Progress_Template(frame.Get_Caption()), platform::DialogHandler::Procedure,
                                 reinterpret_cast<intptr_t>(&view), true);
    if (dialog == nullptr || dialog->IsEnded())
        return dialog != nullptr;
    platform::Dialog* shown = dialog.get();
    auto wake = [shown, &pending]
    {
        if (!pending.exchange(true))
            shown->PostMessage(kMessage_Refresh, 0, 0);
    };
    frame.Set_Change_Listener(wake);
    set_wake(wake);
    wake(); // what changed before the listener was there
    PROGRESS_SESSION session(*dialog);
    const bool drawn = platform::ShowDialogSession(session);
    frame.Set_Change_Listener(nullptr);
    set_wake(nullptr);
    return drawn;
}
} // namespace zpx_tools
