// The headless log frame: text with colours, the progress bar's controls, and the user's actions.
#include "frame/WinlogFrame.h"

#include "frame/FileBrowser.h"
#include "frame/LogWindowView.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "frame/VersionBox.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "zpx/errors.h"

#include <filesystem>

namespace
{
// The logical pixels per inch the frames are laid out for (the dialog layer draws at 96 dpi).
constexpr int kScreen_Dpi = 96;

// A log with several lines is kept open this long at its destruction when nobody closes it first.
constexpr uint32_t kDefault_Keep_Open_Ms = 5000;

constexpr int32_t kCancelled = 9;
} // namespace

WINLOG_FRAME::WINLOG_FRAME(bool progress_bar) : m_Has_Bar(progress_bar), m_Keep_Open_Limit(kDefault_Keep_Open_Ms)
{
    if (progress_bar)
    {
        m_Caption = "Zephrane 3D Tools - Processing";
        // The initial texts of dialog 114.
        m_Controls[ZPX_PROGRESS_STATUS_HI] = "Status_Hi";
        m_Controls[ZPX_PROGRESS_TIME] = "Estimated remaining time :\nhh mm ss";
        m_Controls[ZPX_PROGRESS_STATUS_LO] = "Status_Lo";
        m_Controls[ZPX_PROGRESS_CANCEL] = "Cancel";
        m_Controls[ZPX_PROGRESS_BAR] = "Progress2";
    }
    else
        m_Caption = "Zephrane 3D Tools - Log";
}

std::string WINLOG_FRAME::Get_Text() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::string text;
    for (const Segment& segment : m_Segments)
        text += segment.Text;
    return text;
}

std::vector<ZPX_LOG_TEXT_RUN> WINLOG_FRAME::Get_Text_Runs() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<ZPX_LOG_TEXT_RUN> runs;
    runs.reserve(m_Segments.size());
    for (const Segment& segment : m_Segments)
        runs.push_back({segment.Text, segment.Color, segment.Automatic});
    return runs;
}

int WINLOG_FRAME::Line_Count() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    int lines = 0;
    bool text_after_break = false;
    for (const Segment& segment : m_Segments)
        for (char c : segment.Text)
        {
            if (c == '\n')
            {
                ++lines;
                text_after_break = false;
            }
            else
                text_after_break = true;
        }
    return lines + (text_after_break ? 1 : 0);
}

uint32_t WINLOG_FRAME::Get_Text_Color(size_t offset, bool* automatic) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (const Segment& segment : m_Segments)
    {
        if (offset < segment.Text.size())
        {
            if (automatic != nullptr)
                *automatic = segment.Automatic;
            return segment.Color;
        }
        offset -= segment.Text.size();
    }
    if (automatic != nullptr)
        *automatic = true;
    return 0;
}

std::string WINLOG_FRAME::Get_Face_Name() const
{
    return "Courier";
}

std::string WINLOG_FRAME::Get_Caption() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Caption;
}

ZPX_WINDOW_RECT WINLOG_FRAME::Get_Rect() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Rect_Known)
    {
        // The real screen's size where there is a display; 1024 by 768 where there is none.
        int screen_width = 0, screen_height = 0;
        (void)platform::DialogScreenSize(screen_width, screen_height); // false: the headless screen, already given
        if (m_Has_Bar)
        {
            const int width = 648 * kScreen_Dpi / 96 - 136;
            const int height = 135 * kScreen_Dpi / 96 + 50;
            m_Rect = {(screen_width - width) / 2, (screen_height - height) / 2, width, height};
        }
        else
        {
            const int width = screen_width * 3 / 4;
            const int height = screen_height / 4;
            m_Rect = {(screen_width - width) / 2, screen_height - height, width, height};
        }
        m_Rect_Known = true;
    }
    return m_Rect;
}

bool WINLOG_FRAME::Is_Open() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Open;
}

std::string WINLOG_FRAME::Get_Control_Text(int control) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Controls.find(control);
    return it == m_Controls.end() ? std::string() : it->second;
}

int WINLOG_FRAME::Get_Bar_Position() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Bar_Position;
}

int WINLOG_FRAME::Get_Bar_Range() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Bar_Range;
}

int WINLOG_FRAME::Get_Flash_Count() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Flashes;
}

void WINLOG_FRAME::Click(int control)
{
    if (control == ZPX_PROGRESS_CANCEL && m_Has_Bar)
        Dispatch(kCommand_Cancel);
}

void WINLOG_FRAME::Close()
{
    Dispatch(kCommand_Close);
}

void WINLOG_FRAME::Dispatch(int message)
{
    std::function<void(int)> dispatcher;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        dispatcher = m_Dispatcher;
    }
    if (dispatcher)
        dispatcher(message);
    else
        Handle(message);
}

void WINLOG_FRAME::Handle(int message)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Open)
        return;
    switch (message)
    {
    case kCommand_Cancel:
        if (m_Broken != nullptr)
            m_Broken->store(kCancelled);
        if (m_Closing)
            m_Open = false;
        break;
    case kCommand_Close:
        // Closing the window during processing cancels it; once the log is being destroyed, it only closes.
        if (!m_Closing && m_Broken != nullptr)
            m_Broken->store(kCancelled);
        m_Open = false;
        break;
    case kMessage_Destroy:
        m_Open = false;
        break;
    default:
        break;
    }
}

bool WINLOG_FRAME::Has_Menu() const
{
    // The progress log's window thread removes the frame's menu when it shows the window; a window log keeps
    // the menu bar of its document template.
    return !m_Has_Bar;
}

int WINLOG_FRAME::About()
{
    if (!Has_Menu())
        return ZPX_ERROR_BAD_FIELD; // no "&Help" menu to choose it from

    // The standard about command: a version box listing the running program, then the engine libraries.
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(zpx_tools_id::VERB) : nullptr;
    if (object == nullptr || !object->Is_Kind_Of(zpx_tools_id::VERB))
    {
        zpx_tools::Tool_Log("CWinlogFrame::OnAppAbout: no 'VERB' version box could be made");
        if (object != nullptr)
        {
            object->Add_Ref();
            object->Release();
        }
        return ZPX_ERROR_NOT_FOUND;
    }
    object->Add_Ref();
    auto* box = static_cast<VERSION_BOX*>(object);
    box->Add(nullptr); // the running program's own module
    int result = box->Show(this);
    object->Release();
    return result;
}

const ZPX_LOG_MENU_ITEM kLog_Window_Menu[15] = {
    {"&File", "&Save", "Ctrl+S", ZPX_LOG_FILE_SAVE},
    {"&File", "Save &As...", "", ZPX_LOG_FILE_SAVE_AS},
    {"&File", "&Print...", "Ctrl+P", ZPX_LOG_FILE_PRINT},
    {"&File", "Print Pre&view", "", ZPX_LOG_FILE_PRINT_PREVIEW},
    {"&File", "Page Set&up...", "", ZPX_LOG_FILE_PAGE_SETUP},
    {"&Edit", "&Undo", "Ctrl+Z", ZPX_LOG_EDIT_UNDO},
    {"&Edit", "Cu&t", "Ctrl+X", ZPX_LOG_EDIT_CUT},
    {"&Edit", "&Copy", "Ctrl+C", ZPX_LOG_EDIT_COPY},
    {"&Edit", "&Paste", "Ctrl+V", ZPX_LOG_EDIT_PASTE},
    {"&Edit", "Cle&ar", "Del", ZPX_LOG_EDIT_CLEAR},
    {"&Edit", "Select A&ll", "Ctrl+A", ZPX_LOG_EDIT_SELECT_ALL},
    {"&Edit", "&Find...", "Ctrl+F", ZPX_LOG_EDIT_FIND},
    {"&Edit", "Find &Next", "F3", ZPX_LOG_EDIT_REPEAT},
    {"&Edit", "R&eplace...", "Ctrl+H", ZPX_LOG_EDIT_REPLACE},
    {"&Help", "&About...", "", ZPX_LOG_APP_ABOUT},
};

namespace
{
constexpr unsigned kLog_Save_As_Mb_Icon_Exclamation = 0x30;

// The "Save As" dialog of the log windows: the file-name box, Save and Cancel, played by the user's script.
class LOG_SAVE_AS_DIALOG final : public platform::DialogHandler
{
public:
    const std::string& Name() const { return m_Name; }

protected:
    void DoDataExchange(platform::DataExchange& exchange) override
    {
        exchange.Text(zpx_tools::kOpen_File_Name, m_Name);
    }

    // Save on a file that exists asks before replacing it, as the system's save dialog does; anything but Yes
    // keeps the dialog open on the name.
    bool OnCommand(platform::Dialog& dialog, int id, int code) override
    {
        if (id != platform::kIdOk || code != platform::kBnClicked)
            return DialogHandler::OnCommand(dialog, id, code);
        if (!UpdateData(dialog, true))
            return true;
        // Save with no name chooses no file: the dialog stays for one (Cancel leaves it).
        if (m_Name.empty())
            return true;
        const std::string path = Resolved(m_Name);
        std::error_code error;
        if (!m_Name.empty() && std::filesystem::exists(path, error) &&
            platform::MessageBox((m_Name + " already exists.\nDo you want to replace it?").c_str(),
                                 dialog.GetCaption().c_str(),
                                 platform::kMbYesNo | kLog_Save_As_Mb_Icon_Exclamation) != platform::kIdYes)
            return true;
        dialog.EndDialog(platform::kIdOk);
        return true;
    }

public:
    // A relative name is the current folder's; the name is found as every file the tools write is ('\' a
    // separator, its folders in any letter case, its own name as given). Taken as written, "sub\saved.log" was
    // saved as a file of that name where zpxjob's "-l 'sub\m.log'" writes sub/m.log.
    static std::string Resolved(const std::string& name)
    {
        std::filesystem::path path(platform::ResolveNamedFile(name, platform::NamedFileUse::Write));
        if (path.is_relative())
            if (const std::string here = zpx_tools::Current_Folder(); !here.empty())
                path = std::filesystem::path(here) / path;
        return path.string();
    }

private:
    std::string m_Name;
};

const platform::DialogTemplate& Log_Save_As_Template()
{
    static const platform::DialogTemplate dialog_template = {
        "Save As",
        280,
        164,
        "MS Sans Serif",
        8,
        {
            {1090, platform::ControlKind::Static, "File name:"},
            {zpx_tools::kOpen_File_Name, platform::ControlKind::Edit, ""},
            {platform::kIdOk, platform::ControlKind::DefPushButton, "Save"},
            {platform::kIdCancel, platform::ControlKind::PushButton, "Cancel"},
        },
    };
    return dialog_template;
}
} // namespace

int WINLOG_FRAME::Menu_Command(int command)
{
    if (!Has_Menu())
        return ZPX_ERROR_BAD_FIELD;
    bool known = false;
    for (const ZPX_LOG_MENU_ITEM& item : kLog_Window_Menu)
        known = known || item.Command == command;
    if (!known)
        return ZPX_ERROR_BAD_FIELD;
    if (command == ZPX_LOG_APP_ABOUT)
        return About();
    if (command != ZPX_LOG_FILE_SAVE && command != ZPX_LOG_FILE_SAVE_AS)
        return 0; // no printer, clipboard or edits: the item does nothing
    // The document has no file of its own yet, so Save asks for one as Save As does.
    LOG_SAVE_AS_DIALOG handler;
    if (platform::DialogBox(Log_Save_As_Template(), platform::DialogHandler::Procedure,
                            reinterpret_cast<intptr_t>(&handler)) != platform::kIdOk ||
        handler.Name().empty())
        return 1;
    const std::filesystem::path name(LOG_SAVE_AS_DIALOG::Resolved(handler.Name()));
    // The text as a text file of the original platform: every line break a carriage return and a line feed.
    std::string text;
    for (char c : Get_Text())
    {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    if (!platform::WriteFileAtomically(name.string(), text.data(), text.size()))
    {
        zpx_tools::Tool_Log("CWinlogFrame: the log could not be saved as %s", name.string().c_str());
        return ZPX_ERROR_FILE;
    }
    return 0;
}

void WINLOG_FRAME::Show_On_Display()
{
    // A progress frame is drawn by its window's thread; a window log's belongs to the calling thread, which draws
    // it (its message loop) until the user closes it.
    if (m_Has_Bar)
        Dispatch(kMessage_Show);
    else if (Is_Open() && !zpx_tools::Show_Log_Frame(*this))
        zpx_tools::Tool_Log("CWinlogFrame: the log window cannot be shown on the display");
}

void WINLOG_FRAME::Set_Keep_Open_Limit(uint32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Keep_Open_Limit = milliseconds;
}

uint32_t WINLOG_FRAME::Get_Keep_Open_Limit() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Keep_Open_Limit;
}

void WINLOG_FRAME::Append(const char* text, size_t length)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Open || length == 0)
        return;
    if (m_Segments.empty() || m_Segments.back().Color != m_Color || m_Segments.back().Automatic != m_Automatic)
        m_Segments.push_back({std::string(), m_Color, m_Automatic});
    std::string& out = m_Segments.back().Text;
    for (size_t i = 0; i < length; ++i)
    {
        char c = text[i];
        if (c == '\n' && m_Pending_CR)
        {
            m_Pending_CR = false; // the second half of "\r\n", perhaps in the next piece of text
            continue;
        }
        m_Pending_CR = c == '\r';
        out += c == '\r' ? '\n' : c;
    }
    Changed();
}

void WINLOG_FRAME::Set_Format_Color(uint32_t colorref, bool automatic)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Color = automatic ? 0 : colorref;
    m_Automatic = automatic;
}

void WINLOG_FRAME::Set_Control_Text(int control, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Open && m_Has_Bar)
        m_Controls[control] = text;
    Changed();
}

void WINLOG_FRAME::Set_Bar(int range, int position)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Open || !m_Has_Bar)
        return;
    m_Bar_Range = range;
    m_Bar_Position = position;
    Changed();
}

void WINLOG_FRAME::Set_Bar_Position(int position)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Open && m_Has_Bar)
        m_Bar_Position = position;
    Changed();
}

void WINLOG_FRAME::Flash()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Open)
        ++m_Flashes;
    Changed();
}

void WINLOG_FRAME::Set_Closing_Mode(bool closing)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Closing = closing;
    Changed();
}

void WINLOG_FRAME::Bind_Cancel_Flag(std::atomic<int32_t>* broken)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Broken = broken;
}

void WINLOG_FRAME::Set_Dispatcher(std::function<void(int)> dispatcher)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Dispatcher = std::move(dispatcher);
}

void WINLOG_FRAME::Set_Change_Listener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(m_Listener_Lock);
    m_Listener = std::move(listener);
}

uint64_t WINLOG_FRAME::Get_Change_Count() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Changes;
}

void WINLOG_FRAME::Changed()
{
    // Under m_Lock: the listener only tells the window to look again (it never calls back into the frame).
    ++m_Changes;
    std::lock_guard<std::mutex> lock(m_Listener_Lock);
    if (m_Listener)
        m_Listener();
}
