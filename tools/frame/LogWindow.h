// LOG_WINDOW: what a log window shows and what its user can do, as the logs' headless windows offer it.
//
// A WINDOW_LOG's window is a frame with a rich-text view; a PROGRESS_LOG's frame adds a bar with two status
// lines, a time estimate, a progress bar and a Cancel button (dialog 114). The windows have no screen:
// their texts and states are kept so that hosts (zpxjob shows them on a terminal) and tests can read them,
// and the user's actions are calls. All operations are safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Controls of a progress window's bar (dialog 114).
enum ZPX_PROGRESS_CONTROL : int
{
    ZPX_PROGRESS_CANCEL = 2,       // push button "Cancel" ("Close" while the log is being destroyed)
    ZPX_PROGRESS_BAR = 1118,       // progress bar, range 0..256
    ZPX_PROGRESS_STATUS_HI = 1120, // first status line
    ZPX_PROGRESS_TIME = 1121,      // time estimate
    ZPX_PROGRESS_STATUS_LO = 1122, // second status line
};

struct ZPX_WINDOW_RECT
{
    int X, Y, Width, Height;
};

/// A run of a log window's text in one colour: a system colour value (0x00BBGGRR), or the control's automatic
/// colour when Automatic is set.
struct ZPX_LOG_TEXT_RUN
{
    std::string Text;
    uint32_t Color;
    bool Automatic;
};

/// The standard commands of the log windows' menus (a rich-text document's).
enum ZPX_LOG_MENU_COMMAND : int
{
    ZPX_LOG_FILE_SAVE = 0xE103,
    ZPX_LOG_FILE_SAVE_AS = 0xE104,
    ZPX_LOG_FILE_PAGE_SETUP = 0xE105,
    ZPX_LOG_FILE_PRINT = 0xE107,
    ZPX_LOG_FILE_PRINT_PREVIEW = 0xE109,
    ZPX_LOG_EDIT_CLEAR = 0xE120,
    ZPX_LOG_EDIT_COPY = 0xE122,
    ZPX_LOG_EDIT_CUT = 0xE123,
    ZPX_LOG_EDIT_FIND = 0xE124,
    ZPX_LOG_EDIT_PASTE = 0xE125,
    ZPX_LOG_EDIT_REPEAT = 0xE128, // "Find &Next"
    ZPX_LOG_EDIT_REPLACE = 0xE129,
    ZPX_LOG_EDIT_SELECT_ALL = 0xE12A,
    ZPX_LOG_EDIT_UNDO = 0xE12B,
    ZPX_LOG_APP_ABOUT = 0xE140,
};

/// One item of a log window's menu bar: the menu it stands in, its text, its shortcut ("" for none) and the
/// command it sends.
struct ZPX_LOG_MENU_ITEM
{
    const char* Menu;
    const char* Text;
    const char* Shortcut;
    int Command;
};

/// The menu bar of the log windows (the window log's and the progress log's have the same items), in order:
/// "&File", "&Edit", "&Help".
extern const ZPX_LOG_MENU_ITEM kLog_Window_Menu[15];

class LOG_WINDOW
{
public:
    /// The text area's text, every line break as '\n'.
    virtual std::string Get_Text() const = 0;
    /// Lines of the text area: its line breaks, plus one for text after the last one.
    [[nodiscard]] virtual int Line_Count() const = 0;
    /// Colour of the character at offset in Get_Text as a system colour value (0x00BBGGRR); automatic is
    /// set when the character has the control's automatic colour. 0 and automatic past the end.
    virtual uint32_t Get_Text_Color(size_t offset, bool* automatic) const = 0;
    /// The text area's text run by run, every line break as '\n' (Get_Text is their texts one after the other).
    virtual std::vector<ZPX_LOG_TEXT_RUN> Get_Text_Runs() const = 0;
    /// Face of the view's default character format ("Courier").
    virtual std::string Get_Face_Name() const = 0;
    virtual std::string Get_Caption() const = 0;
    /// The frame's place on the screen, in pixels: the display's screen when there is one (DISPLAY set), else a
    /// screen of 1024 by 768. A window log's frame is 3/4 of the screen wide and 1/4 high, centred at its bottom
    /// edge; a progress log's is centred, 512 by 185 at 96 dpi.
    virtual ZPX_WINDOW_RECT Get_Rect() const = 0;
    /// False once the frame was closed or destroyed.
    virtual bool Is_Open() const = 0;

    /// Text of a bar control (ZPX_PROGRESS_CONTROL); empty for a window without bar.
    virtual std::string Get_Control_Text(int control) const = 0;
    [[nodiscard]] virtual int Get_Bar_Position() const = 0;
    [[nodiscard]] virtual int Get_Bar_Range() const = 0;
    /// How often the frame was flashed to draw the user's attention.
    [[nodiscard]] virtual int Get_Flash_Count() const = 0;

    /// The user clicks a button of the bar (ZPX_PROGRESS_CANCEL). Returns once the window has handled it.
    virtual void Click(int control) = 0;
    /// The user closes the frame with its close box. Returns once the window has handled it.
    virtual void Close() = 0;
    /// True for a window with the menu bar (kLog_Window_Menu): a window log's. A progress log's window has
    /// its menu removed when it opens.
    [[nodiscard]] virtual bool Has_Menu() const = 0;
    /// The user chooses "&About..." in the "&Help" menu: the About box of the tool library. 0 or a code;
    /// ZPX_ERROR_BAD_FIELD (nothing shown) for a window without menu bar.
    [[nodiscard]] virtual int About() = 0;
    /// The user chooses an item of the menu bar (kLog_Window_Menu). "&About..." is About; "&Save" and "Save
    /// &As..." ask for a file name in the "Save As" dialog and write the text there (0, 1 when cancelled, or the
    /// failure's code with a line in the tool log); the window has no printer, clipboard or edits, so the other
    /// items are there and do nothing (0). ZPX_ERROR_BAD_FIELD for a command the menu does not hold, and for
    /// every command on a window without menu bar.
    [[nodiscard]] virtual int Menu_Command(int command) = 0;

    /// How long the log's destruction keeps a window with several lines open for the user to read
    /// (milliseconds), before it closes the window itself.
    virtual void Set_Keep_Open_Limit(uint32_t milliseconds) = 0;
    /// The window is drawn on the display (when there is one: DISPLAY set) until it is closed: its text in a
    /// fixed-pitch face, each run in its colour, scrolled to its end as text comes. A progress window is drawn by
    /// its own thread, with the status lines, the bar with the time estimate and Cancel; the call returns at once.
    /// A window log's window is drawn by the calling thread, with its menu bar (the items it cannot do greyed): the
    /// call returns once the user closed the window. Nothing happens without a display.
    virtual void Show_On_Display() = 0;

protected:
    ~LOG_WINDOW() = default;
};
