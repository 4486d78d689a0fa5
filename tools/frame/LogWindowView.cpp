// The log frames drawn by the dialog layer, each in a window of the frame's caption at the frame's place.
//
// The progress frame: 512 by 185 pixels, centred, the log's text (in colour, following its end) above the bar of
// the status lines, the time estimate, Cancel and the progress bar (a picture of the bar, made again only when its
// position changes). The window thread runs it: the frame's changes, made on the processing thread, only post a
// message that makes the window look at the frame again. At the log's destruction the window flashes until the
// user brings it to the front.
//
// The window log's frame: the menu bar of the log windows above the rich text, which fills the rest of the frame.
#include "frame/LogWindowView.h"

#include "frame/WinlogFrame.h"
#include "platform/dialog.h"
#include "platform/messages.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The window looks at the frame again (posted from any thread, at most one waiting at a time).
constexpr unsigned kMessage_Refresh = platform::kWmUser + 0x101;
// The text area (the frame's view pane).
constexpr int kText_Area = 0xE900;
// The window: 512 by 185 pixels in dialog units; the bar (dialog 114, 335 by 51 units) at its bottom.
constexpr int kWidth_Units = 512 * 4 / platform::kDialogUnitX;
constexpr int kHeight_Units = 185 * 8 / platform::kDialogUnitY;
constexpr int kBar_Top = kHeight_Units - 51;

// The face of the views' default character format: "Courier", not bold (drawn with the display's fixed-pitch face).
const platform::DialogFont kLog_View_Font = {"Courier", 0, 400};

// The frame's text as the rich-text control takes it: 0xRRGGBB colours from the system colour values 0x00BBGGRR.
std::vector<platform::DialogTextRun> Log_View_Runs(const WINLOG_FRAME& frame)
{
    std::vector<platform::DialogTextRun> runs;
    for (ZPX_LOG_TEXT_RUN& run : frame.Get_Text_Runs())
    {
        const uint32_t rgb = ((run.Color & 0xff) << 16) | (run.Color & 0xff00) | ((run.Color >> 16) & 0xff);
        runs.push_back({std::move(run.Text), run.Automatic ? 0u : rgb, run.Automatic});
    }
    return runs;
}

// The window stands at the frame's place on the screen (a frame's rectangle, the window manager's caption and borders
// included). The window log's frame may be resized by its user (its view fills it); the progress frame keeps its size,
// its bar being laid out at fixed places under the text.
void Place_Log_View(platform::Dialog& dialog, const WINLOG_FRAME& frame)
{
    const ZPX_WINDOW_RECT rect = frame.Get_Rect();
    dialog.PlaceWindow(rect.X, rect.Y, rect.Width, rect.Height, !frame.Has_Bar());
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
        dialog.SetItemFont(kText_Area, kLog_View_Font);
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
            // Text is only ever added: the runs change when the text grows (the colour of text already written stays).
            std::vector<platform::DialogTextRun> runs = Log_View_Runs(m_Frame);
            size_t length = 0;
            for (const platform::DialogTextRun& run : runs)
                length += run.text.size();
            if (length != m_Text_Length || runs.size() != m_Run_Count)
            {
                m_Text_Length = length;
                m_Run_Count = runs.size();
                dialog.SetItemTextRuns(kText_Area, std::move(runs));
            }
        }
        // The log's destruction keeps a window of several lines open, flashing: the window asks for the user's
        // attention until the user brings it to the front.
        if (const int flashes = m_Frame.Get_Flash_Count(); flashes != m_Flashes)
        {
            m_Flashes = flashes;
            dialog.FlashWindow();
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
    size_t m_Text_Length = 0;
    size_t m_Run_Count = 0;
    int m_Flashes = 0;
    int m_Bar_Position = -1;
    int m_Bar_Range = -1;
};

class LOG_FRAME_SESSION final : public platform::DialogSession
{
public:
    explicit LOG_FRAME_SESSION(platform::Dialog& dialog) : m_Dialog(dialog) {}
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
    auto control = [](int id, ControlKind kind, const char* text, int x, int y, int cx, int cy, bool centered = false)
    {
        platform::ControlTemplate made;
        made.centered = centered;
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
        control(kText_Area, ControlKind::RichText, "", 0, 0, kWidth_Units, kBar_Top - 2),
        control(ZPX_PROGRESS_STATUS_HI, ControlKind::Static, "Status_Hi", 7, kBar_Top + 7, 178, 8),
        control(ZPX_PROGRESS_TIME, ControlKind::Static, "Estimated remaining time :\nhh mm ss", 191, kBar_Top + 7, 82,
                17, true),
        control(ZPX_PROGRESS_STATUS_LO, ControlKind::Static, "Status_Lo", 7, kBar_Top + 19, 177, 8),
        control(ZPX_PROGRESS_CANCEL, ControlKind::PushButton, "Cancel", 278, kBar_Top + 7, 50, 14),
        control(ZPX_PROGRESS_BAR, ControlKind::Picture, "Progress2", 7, kBar_Top + 33, 321, 11),
    };
    return dialog_template;
}

// The window log's frame: the menu bar of the log windows, the rich text under it. The thread that owns the frame
// runs it; what other threads write into the frame only posts the message that makes the window look again.
class LOG_VIEW final : public platform::DialogHandler
{
public:
    LOG_VIEW(WINLOG_FRAME& frame, std::atomic<bool>& pending) : m_Frame(frame), m_Pending(pending) {}

protected:
    bool OnInitDialog(platform::Dialog& dialog) override
    {
        dialog.SetItemFont(kText_Area, kLog_View_Font);
        Refresh(dialog);
        return true;
    }

    bool OnCommand(platform::Dialog& dialog, int id, int code) override
    {
        // The menu's items (Enter and Escape do nothing in a frame window).
        if (code == 0 && (id == ZPX_LOG_FILE_SAVE || id == ZPX_LOG_FILE_SAVE_AS || id == ZPX_LOG_APP_ABOUT))
        {
            // Their dialogs are the user's, on the display, whatever the program shows otherwise.
            const bool shown = platform::DialogsShownOnDisplay();
            platform::ShowDialogsOnDisplay(true);
            const int result = m_Frame.Menu_Command(id);
            platform::ShowDialogsOnDisplay(shown);
            // A save that failed says so (1: no file was chosen, nothing to say).
            if (result != 0 && result != 1)
                (void)platform::MessageBox(id == ZPX_LOG_APP_ABOUT ? "The About box cannot be shown."
                                                                   : "The log could not be saved.",
                                           dialog.GetCaption().c_str(), platform::kMbOk | kLog_View_Icon_Exclamation);
            Refresh(dialog);
        }
        return true;
    }

    intptr_t OnMessage(platform::Dialog& dialog, unsigned message, uintptr_t, intptr_t) override
    {
        if (message == platform::kWmClose)
        {
            // The close box: the window goes without asking whether to save the text.
            m_Frame.Handle(WINLOG_FRAME::kCommand_Close);
            Refresh(dialog);
            return 1;
        }
        if (message == kMessage_Refresh)
        {
            m_Pending.store(false);
            Refresh(dialog);
            return 1;
        }
        return 0;
    }

private:
    static constexpr unsigned kLog_View_Icon_Exclamation = 0x30;

    void Refresh(platform::Dialog& dialog)
    {
        if (!m_Frame.Is_Open())
        {
            dialog.EndDialog(0);
            return;
        }
        if (const uint64_t changes = m_Frame.Get_Change_Count(); changes != m_Seen_Changes)
        {
            m_Seen_Changes = changes;
            dialog.SetItemTextRuns(kText_Area, Log_View_Runs(m_Frame));
        }
    }

    WINLOG_FRAME& m_Frame;
    std::atomic<bool>& m_Pending;
    uint64_t m_Seen_Changes = ~uint64_t(0);
};

// The menu bar of the log windows: the items the window does (Save, Save As..., About...) and, greyed, those it
// cannot (it has no printer, clipboard or edits); each item's shortcut key after a tab.
platform::DialogTemplate Log_Template(const std::string& caption)
{
    platform::DialogTemplate dialog_template;
    dialog_template.caption = caption;
    dialog_template.width = 512;
    dialog_template.height = 128;
    dialog_template.fontFace = "MS Sans Serif";
    dialog_template.fontSize = 8;
    platform::ControlTemplate text;
    text.id = kText_Area;
    text.kind = platform::ControlKind::RichText;
    dialog_template.controls = {text};
    for (const ZPX_LOG_MENU_ITEM& item : kLog_Window_Menu)
    {
        platform::MenuItemTemplate entry;
        entry.menu = item.Menu;
        entry.id = item.Command;
        entry.text = std::string(item.Text) + (*item.Shortcut != '\0' ? std::string("\t") + item.Shortcut : "");
        entry.grayed = item.Command != ZPX_LOG_FILE_SAVE && item.Command != ZPX_LOG_FILE_SAVE_AS &&
                       item.Command != ZPX_LOG_APP_ABOUT;
        dialog_template.menu.push_back(std::move(entry));
    }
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
    Place_Log_View(*dialog, frame);
    platform::Dialog* shown = dialog.get();
    auto wake = [shown, &pending]
    {
        if (!pending.exchange(true))
            shown->PostMessage(kMessage_Refresh, 0, 0);
    };
    frame.Set_Change_Listener(wake);
    set_wake(wake);
    wake(); // what changed before the listener was there
    LOG_FRAME_SESSION session(*dialog);
    const bool drawn = platform::ShowDialogSession(session);
    frame.Set_Change_Listener(nullptr);
    set_wake(nullptr);
    return drawn;
}

bool Show_Log_Frame(WINLOG_FRAME& frame)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0' || frame.Has_Bar())
        return false;
    std::atomic<bool> pending{false};
    LOG_VIEW view(frame, pending);
    std::unique_ptr<platform::Dialog> dialog = platform::Dialog::Create(
        Log_Template(frame.Get_Caption()), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(&view), true);
    if (dialog == nullptr || dialog->IsEnded())
        return dialog != nullptr;
    Place_Log_View(*dialog, frame);
    platform::Dialog* shown = dialog.get();
    frame.Set_Change_Listener(
        [shown, &pending]
        {
            if (!pending.exchange(true))
                shown->PostMessage(kMessage_Refresh, 0, 0);
        });
    LOG_FRAME_SESSION session(*dialog);
    const bool drawn = platform::ShowDialogSession(session);
    frame.Set_Change_Listener(nullptr);
    return drawn;
}
} // namespace zpx_tools
