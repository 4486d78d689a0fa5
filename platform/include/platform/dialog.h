// Dialog boxes: a headless model of dialogs and their controls.
//
// A dialog is built from a template (a list of controls with ids, kinds and initial state). Its behaviour
// is a dialog procedure, called the way the original's window system called it: WM_INITDIALOG once the
// controls exist, WM_COMMAND with the control id and a notification code when the user does something
// (a button click, a new combo selection, an edit change), WM_CLOSE when the user closes it, and any
// message the procedure posts to itself (WM_USER + n), delivered in order after the current one.
//
// Nothing is drawn: what the user does comes from a script of actions (select a combo item, type a text,
// check a box, click a button, close). A modal run (DialogBox, the DialogBoxParam of the original) plays
// the next queued script and returns the code given to EndDialog. When its script runs out the dialog
// gets the Enter key (a click on its default push button), then Escape, so a run without a script takes
// the dialog's defaults, as pressing Enter would.
//
// The same model serves settings pages: a page is a dialog created without a modal loop (Dialog::Create)
// and a property sheet runs several pages under one OK/Cancel pair, applying every page only on OK.
// A dialog may have a menu bar; choosing one of its items sends WM_COMMAND with the item's command, as a
// click on a button does. DataExchange moves values between controls and members (text, numbers, check boxes, combo and
// list indexes), and DialogHandler gives a procedure the shape of a class with overridable handlers.
//
// One thread drives a dialog; only PostMessage may be called from another thread.
#pragma once

#include "platform/messages.h"
#include "platform/msgbox.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
// Notification codes carried by WM_COMMAND.
constexpr int kBnClicked = 0;
constexpr int kCbnSelChange = 1;
constexpr int kLbnSelChange = 1;
constexpr int kLbnDblClk = 2;
constexpr int kBnDoubleClicked = 5;
constexpr int kEnChange = 0x0300;

// Property-sheet notifications carried by WM_NOTIFY (wParam). A page answers PSN_KILLACTIVE and PSN_APPLY
// with 0 to accept, non-zero to refuse (the sheet then stays open on that page).
constexpr int kPsnSetActive = -7;
constexpr int kPsnKillActive = -6;
constexpr int kPsnApply = -5;
constexpr int kPsnReset = -3;

// List operations answer kListError for a missing control or an index out of range (CB_ERR).
constexpr int kListError = -1;
// Check states.
constexpr int kUnchecked = 0;
constexpr int kChecked = 1;
constexpr int kIndeterminate = 2;

constexpr uintptr_t MakeCommandParam(int controlId, int code)
{
    return (static_cast<uintptr_t>(static_cast<uint16_t>(code)) << 16) | static_cast<uint16_t>(controlId);
}
constexpr int CommandId(uintptr_t wParam)
{
    return static_cast<int>(wParam & 0xffff);
}
constexpr int CommandCode(uintptr_t wParam)
{
    return static_cast<int>((wParam >> 16) & 0xffff);
}

enum class ControlKind
{
    PushButton,
    DefPushButton, // the button Enter clicks
    CheckBox,      // auto check box: a click toggles it
    RadioButton,   // auto radio button: a click checks it and clears the others of its group
    Edit,
    ComboBox, // drop-down list
    ListBox,
    Static,
    GroupBox,
    Picture, // a static picture (SS_BITMAP): the picture given to it (SetItemPicture) stretched over its place
    // Read-only rich text (a rich-edit view): runs of text, each in its colour (SetItemTextRuns), in the control's
    // font, scrolled to its end whenever text is added. Without a size of its own it fills the dialog's client area.
    RichText,
};

struct ControlTemplate
{
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool visible = true;
    bool enabled = true;
    bool group = false;    // starts a group (radio buttons up to the next control that starts one)
    bool multiple = false; // list boxes: extended multiple selection (Shift and Ctrl with the mouse)
    // Place and size in dialog units inside the dialog; a control without a size is laid out by whoever
    // draws the dialog (in tab order, one row each).
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    // Static text (SS_CENTER): each line centred in the control's width, never wrapped.
    bool centered = false;
};

/// One item of a dialog's menu bar, in the order the menus show them: the menu it stands in (its title on the
/// bar), the submenu of that menu it stands in ("" for none), its command and its text. An item without a
/// command is a grayed caption (a separator when it has no text either); a grayed item with a command is
/// drawn but cannot be chosen until it is enabled.
struct MenuItemTemplate
{
    std::string menu;
    std::string submenu;
    int id = 0;
    std::string text;
    bool grayed = false;
};

struct DialogTemplate
{
    std::string caption;
    int width = 0; // dialog units
    int height = 0;
    std::string fontFace;
    int fontSize = 0;
    std::vector<ControlTemplate> controls;   // in tab order
    std::vector<MenuItemTemplate> menu = {}; // the menu bar above the client area; empty: none
};

/// A menu item as it stands now (texts, check marks and grayed states change while the dialog runs).
struct DialogMenuItem
{
    MenuItemTemplate item;
    bool checked = false;
};

/// Pixels of a picture control, top row first, four bytes a pixel (red, green, blue, alpha).
struct DialogPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    /// Set when the picture is given to a control (SetItemPicture): a number no other picture given in the process
    /// has had, so that a window drawing it tells it from a picture given later at the same address.
    uint64_t serial = 0;
};

/// A run of a rich-text control's text and its colour: 0xRRGGBB, or the control's automatic colour (the system's
/// window text) when automatic is set.
struct DialogTextRun
{
    std::string text;
    uint32_t rgb = 0;
    bool automatic = true;
};

/// A font given to a control (WM_SETFONT): a window showing the dialog draws the control's text with it (a
/// face that is not installed is drawn with DejaVu Sans, said once on stderr).
struct DialogFont
{
    std::string face;
    int height = 0;
    int weight = 400;
};

class Dialog;

/// DialogAction::DoubleClick's index for a button: only the second press of a double click (BN_DOUBLECLICKED).
constexpr int kSecondClickOnly = 1;

/// One thing the user does. Actions name controls of the dialog that runs them; an action on a missing,
/// hidden or disabled control (which a user could not reach) fails the run.
struct DialogAction
{
    enum class Kind
    {
        Select,      // choose list item index (combo or list box): CBN_SELCHANGE
        SelectMany,  // a list with multiple selection: exactly the items of indexes selected: LBN_SELCHANGE
        DoubleClick, // a list's item index (selected first: LBN_DBLCLK) or a button (a click, then
                     // BN_DOUBLECLICKED; index kSecondClickOnly: the second press alone, the first click
                     // having been played already, as a window on the display plays it)
        SelectText,  // choose the item with exactly this text
        SetText,     // type into an edit box: EN_CHANGE
        Check,       // click a check box until it shows the state (no click when it does already)
        Click,       // click a button (check and radio buttons change state first): BN_CLICKED
        Close,       // the close box: WM_CLOSE
        Page,        // property sheets: bring page index to the front
        Inspect,     // no user action: lets a test read or check the dialog at this point
        Menu,        // choose the menu bar's item of command control: WM_COMMAND with notification code 0
    };
    Kind kind = Kind::Click;
    int control = 0;
    int index = 0;
    std::vector<int> indexes;
    std::string text;
    std::function<void(Dialog&)> inspect;

    static DialogAction Select(int control, int index);
    static DialogAction SelectMany(int control, std::vector<int> indexes);
    static DialogAction DoubleClick(int control, int index = -1);
    static DialogAction SelectText(int control, std::string text);
    static DialogAction SetText(int control, std::string text);
    static DialogAction Check(int control, bool checked);
    static DialogAction Click(int control);
    static DialogAction Close();
    static DialogAction Page(int index);
    static DialogAction Inspect(std::function<void(Dialog&)> inspect);
    static DialogAction Menu(int command);
};
using DialogScript = std::vector<DialogAction>;

class Dialog
{
public:
    /// The dialog procedure: returns non-zero when it handled the message (for WM_INITDIALOG: TRUE lets the
    /// dialog focus its first control). Messages it leaves get the dialog's default handling: WM_CLOSE
    /// becomes a click on IDCANCEL.
    using Procedure = intptr_t (*)(Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

    /// A modeless dialog: builds the controls, sends WM_INITDIALOG with param and delivers what the
    /// procedure posted. Null when the procedure is null.
    static std::unique_ptr<Dialog> Create(const DialogTemplate& dialogTemplate, Procedure procedure, intptr_t param,
                                          bool modal = false);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // --- Messages ---
    /// Calls the procedure at once (with the default handling of unhandled messages) and returns its result.
    intptr_t SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    /// Queues a message, delivered after the current one (thread-safe).
    void PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    /// True when a posted message waits to be delivered (thread-safe).
    bool HasPostedMessages();
    /// Delivers queued messages until none is left or the dialog ended; false when a procedure keeps
    /// posting without end (the run is then a failure).
    bool PumpMessages();
    /// Ends the dialog with a code; the modal run returns it once the current message is handled.
    void EndDialog(intptr_t code);
    bool IsEnded() const { return m_ended; }
    intptr_t EndCode() const { return m_endCode; }

    /// A number no other dialog of the process has had: tells a dialog from one made later at the same address
    /// (a page closed and another opened in its place).
    uint64_t GetSerial() const { return m_serial; }

    /// A word the procedure keeps with the dialog (DWLP_USER).
    void SetUserData(intptr_t data) { m_userData = data; }
    intptr_t GetUserData() const { return m_userData; }

    /// The dialog's place and size in pixels: its client area for a dialog run on its own, its place inside
    /// the dialog that shows it for a page. Made from the template's dialog units (kDialogUnitX/Y per 4 and
    /// 8 units) until moved.
    struct Placement
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    const Placement& GetPlacement() const { return m_placement; }
    /// MoveWindow: the new place and size.
    void MoveWindow(int x, int y, int width, int height);
    /// SetWindowPos with HWND_BOTTOM-like order: pages of one owner are drawn in their order number, the
    /// lower first (0 for all until changed).
    void SetOrder(int order) { m_order = order; }
    int GetOrder() const { return m_order; }
    /// The dialog whose message was being handled when this one was made without a modal run: the window
    /// it lives in. Null for a dialog run on its own.
    Dialog* GetOwner() const { return m_owner; }
    /// The live pages made inside this dialog, in the order they were made.
    std::vector<Dialog*> GetPages() const;
    /// True for a dialog run modally (DialogBox, a sheet's page), never shown inside another.
    bool IsModal() const { return m_modal; }
    void SetModal(bool modal) { m_modal = modal; }

    const std::string& GetCaption() const { return m_caption; }
    void SetCaption(std::string_view caption) { m_caption = caption; }
    const DialogTemplate& GetTemplate() const { return m_template; }
    /// True when the dialog runs that procedure.
    bool RunsProcedure(Procedure procedure) const { return m_procedure == procedure; }

    // --- Controls as they stand, in tab order. Each keeps its own text, place, visibility and enabled state,
    // whatever its id: the static texts and group boxes that share an id (-1 or 0) are told apart only here,
    // so whoever draws the dialog or reads what it shows goes through these, not through the id. ---
    int GetControlCount() const { return static_cast<int>(m_controls.size()); }
    /// The index-th control's state (its text as it stands); null for an index out of range.
    const ControlTemplate* GetControlAt(int index) const;
    /// The index-th control's check state (kUnchecked for an index out of range or a control of another kind).
    int IsButtonCheckedAt(int index) const;
    /// The index-th control's own font and picture (null when it has none).
    const DialogFont* GetItemFontAt(int index) const;
    const DialogPicture* GetItemPictureAt(int index) const;

    // --- Controls by id: the first control of that id. Operations on an unknown id return false, "" or
    // kListError. ---
    bool HasControl(int id) const;
    bool GetControlKind(int id, ControlKind& kind) const;
    bool SetItemText(int id, std::string_view text);
    std::string GetItemText(int id) const;
    /// The text as a decimal number; false when it is not one (leading and trailing spaces allowed).
    bool SetItemInt(int id, int value);
    bool GetItemInt(int id, int& value) const;
    /// Check boxes and radio buttons; kUnchecked for other controls.
    bool CheckButton(int id, int state);
    int IsButtonChecked(int id) const;
    /// Checks check and clears every other radio button whose id lies in [first, last].
    bool CheckRadioButton(int first, int last, int check);
    bool ShowItem(int id, bool visible);
    bool IsItemVisible(int id) const;
    bool EnableItem(int id, bool enabled);
    bool IsItemEnabled(int id) const;
    bool SetItemFont(int id, const DialogFont& font);
    /// Null when the control has no font of its own.
    const DialogFont* GetItemFont(int id) const;
    bool SetFocus(int id);
    int GetFocus() const { return m_focus; }
    /// How many times SetFocus gave the focus to a control (the user's clicks are not counted): whoever draws
    /// the dialog follows a focus the program sets, also when it is set again on the control that had it.
    unsigned GetFocusSetCount() const { return m_focusSets; }
    /// STM_SETIMAGE: the picture a picture control shows (false for another kind of control).
    bool SetItemPicture(int id, DialogPicture picture);
    /// Null when the control shows no picture.
    const DialogPicture* GetItemPicture(int id) const;
    /// A rich-text control's text, run by run (false for another kind of control); its text (GetItemText) is the
    /// runs' texts one after the other. SetItemText on a rich-text control makes it one run of the automatic colour.
    bool SetItemTextRuns(int id, std::vector<DialogTextRun> runs);
    /// The index-th control's runs (null for a control that is not rich text). A new list replaces the old one, so
    /// a window drawing it can tell the text changed by the address.
    const std::vector<DialogTextRun>* GetItemTextRunsAt(int index) const;

    // --- The window on the display ---
    /// The place and size of the window that shows the dialog on the screen, in pixels, its frame (the window
    /// manager's caption and borders) and its menu bar included (a frame window's rectangle); the frame is kept inside
    /// the screen's work area. Without one the window is centred and sized from the template. A resizable window may
    /// be given another size by its user: the dialog's placement follows it (a control without a size of its own that
    /// fills the client area fills it still).
    void PlaceWindow(int x, int y, int width, int height, bool resizable = false);
    /// False when the dialog was given no place on the screen.
    bool GetWindowPlace(Placement& place) const;
    bool IsWindowResizable() const { return m_windowResizable; }
    /// FlashWindow: the window showing the dialog asks for the user's attention (its caption flashes, the system's
    /// task list marks it) until the user brings it to the front. Each call asks again.
    void FlashWindow() { ++m_flashes; }
    unsigned GetFlashCount() const { return m_flashes; }

    // --- The menu bar. Operations on a command the menu does not hold return false (or "" and false). ---
    bool HasMenu() const { return !m_menu.empty(); }
    /// The items in the template's order, as they stand.
    const std::vector<DialogMenuItem>& GetMenu() const { return m_menu; }
    /// ModifyMenu: the item's new text.
    bool SetMenuItemText(int command, std::string_view text);
    std::string GetMenuItemText(int command) const;
    /// CheckMenuItem and EnableMenuItem.
    bool CheckMenuItem(int command, bool checked);
    bool IsMenuItemChecked(int command) const;
    bool EnableMenuItem(int command, bool enabled);
    bool IsMenuItemEnabled(int command) const;

    // --- Combo boxes and list boxes: items {text, data word} in insertion order, one selection or none; a
    // list box with multiple selection may have any number of its items selected. ---
    int ListReset(int id);
    /// Appends; the new item's index.
    int ListAdd(int id, std::string_view text);
    /// Inserts before index (-1 appends); the new item's index. The selection stays on its item.
    int ListInsert(int id, int index, std::string_view text);
    /// Removes the item; the number of items left.
    int ListDelete(int id, int index);
    int ListCount(int id) const;
    /// Selects index, or clears the selection with -1; an index out of range clears it and gives kListError.
    int ListSetSelection(int id, int index);
    /// The selected index, or -1 (kListError) when none; for a multiple selection the first selected item.
    int ListGetSelection(int id) const;
    /// LB_SETSEL: selects or deselects an item of a list with multiple selection; index -1 means every item.
    /// On a list of one selection it sets (or clears) that selection.
    int ListSetSel(int id, int index, bool select);
    bool ListIsSelected(int id, int index) const;
    /// The selected indexes in increasing order.
    std::vector<int> ListGetSelItems(int id) const;
    int ListGetSelCount(int id) const;
    int ListSetData(int id, int index, intptr_t data);
    intptr_t ListGetData(int id, int index) const;
    std::string ListGetText(int id, int index) const;
    /// The first item from start + 1 on (wrapping) whose text equals text ignoring case; kListError when none.
    int ListFindExact(int id, std::string_view text, int start = -1) const;
    std::vector<std::string> ListTexts(int id) const;

    // --- What the user does ---
    /// Plays one action: changes the control as the user would and sends the notification, then delivers
    /// what was posted. False when the action names a control the user cannot reach, or an item that is
    /// not there (a line on stderr says which).
    bool Perform(const DialogAction& action);
    /// The Enter key: a click on the default push button (IDOK when there is none).
    void PressEnter();
    /// The Escape key: a click on IDCANCEL.
    void PressEscape();

private:
    struct Item
    {
        std::string text;
        intptr_t data = 0;
    };
    struct Control
    {
        ControlTemplate state; // id, kind, text, visibility, enabled, group
        int check = kUnchecked;
        std::vector<Item> items;
        int selection = -1;         // one selection
        std::vector<char> selected; // multiple selection: one flag per item
        bool hasFont = false;
        DialogFont font;
        std::shared_ptr<const DialogPicture> picture;
        std::shared_ptr<const std::vector<DialogTextRun>> runs;
    };
    struct Posted
    {
        unsigned message;
        uintptr_t wParam;
        intptr_t lParam;
    };

    Dialog(const DialogTemplate& dialogTemplate, Procedure procedure);
    Control* Find(int id);
    const Control* Find(int id) const;
    Control* Reachable(const DialogAction& action, const char* what);
    DialogMenuItem* FindMenuItem(int command);
    const DialogMenuItem* FindMenuItem(int command) const;
    void Command(int id, int code);
    void ClickButton(Control& control);

    DialogTemplate m_template;
    Procedure m_procedure;
    std::string m_caption;
    std::vector<Control> m_controls;
    std::vector<DialogMenuItem> m_menu;
    std::mutex m_postedMutex;
    std::deque<Posted> m_posted;
    intptr_t m_userData = 0;
    uint64_t m_serial = 0;
    int m_focus = 0;
    unsigned m_focusSets = 0;
    Placement m_placement;
    bool m_windowPlaced = false;
    bool m_windowResizable = false;
    Placement m_windowPlace;
    unsigned m_flashes = 0;
    int m_order = 0;
    Dialog* m_owner = nullptr;
    bool m_modal = false;
    bool m_ended = false;
    intptr_t m_endCode = 0;
};

// Pixels per 4 horizontal and per 8 vertical dialog units (the dialog font's average character cell).
constexpr int kDialogUnitX = 6;
constexpr int kDialogUnitY = 13;
inline int DialogUnitsToPixelsX(int units)
{
    return units * kDialogUnitX / 4;
}
inline int DialogUnitsToPixelsY(int units)
{
    return units * kDialogUnitY / 8;
}

/// While it lives, pages made on this thread (Dialog::Create without a modal run) are the given dialog's,
/// as when that dialog handles a message: for pages made on behalf of a page that its owner made.
class DialogOwnerScope
{
public:
    explicit DialogOwnerScope(Dialog& owner);
    ~DialogOwnerScope();
    DialogOwnerScope(const DialogOwnerScope&) = delete;
    DialogOwnerScope& operator=(const DialogOwnerScope&) = delete;

private:
    Dialog* m_outer;
};

// --- Modal runs ---

/// Queues the script of the next modal run (dialog or property sheet); scripts are used in queue order.
void QueueDialogScript(DialogScript script);
/// Forgets every queued script.
void ClearDialogScripts();
/// Number of queued scripts not used yet.
int PendingDialogScripts();
/// Number of modal runs so far (dialogs and sheets).
int DialogRunCount();

/// DialogBoxParam: creates the dialog, plays the next queued script (none: an empty one) and returns the
/// EndDialog code; -1 when the procedure is null or the script fails.
intptr_t DialogBox(const DialogTemplate& dialogTemplate, Dialog::Procedure procedure, intptr_t param);
/// Runs a dialog already created with an explicit script; the EndDialog code or -1.
intptr_t RunDialog(Dialog& dialog, const DialogScript& script);

/// One page of a property sheet.
struct PropertyPage
{
    DialogTemplate dialogTemplate; // its caption is the tab's title
    Dialog::Procedure procedure = nullptr;
    intptr_t param = 0;
};

/// The sheet's own buttons, for Click actions (they are not controls of any page).
constexpr int kSheetOk = kIdOk;
constexpr int kSheetCancel = kIdCancel;

/// A modal property sheet with OK and Cancel: every page is created (WM_INITDIALOG) when the sheet opens,
/// startPage gets PSN_SETACTIVE. Actions go to the page in front; Page actions switch pages (the page
/// left gets PSN_KILLACTIVE and may refuse). OK sends PSN_KILLACTIVE to the page in front, then PSN_APPLY
/// to every page in order, and ends with kIdOk; a page refusing keeps the sheet open on it. Cancel and
/// the close box send PSN_RESET to every page and end with kIdCancel. A script that runs out presses OK.
/// -1 when there is no page, a page has no procedure, or the script fails.
intptr_t PropertySheet(const std::string& caption, const std::vector<PropertyPage>& pages, int startPage = 0);
intptr_t RunPropertySheet(const std::string& caption, const std::vector<PropertyPage>& pages, int startPage,
                          const DialogScript& script);

// --- Dialogs shown on the display ---

/// What a window on the display drives: one modal dialog, or a property sheet of pages under OK / Cancel.
class DialogSession
{
public:
    virtual ~DialogSession() = default;
    virtual std::string Caption() const = 0;
    /// The dialog whose controls show: the dialog, or the sheet's page in front.
    virtual Dialog& Front() = 0;
    /// 0 for a dialog; the number of pages of a sheet.
    virtual int PageCount() const = 0;
    virtual std::string PageTitle(int index) const = 0;
    virtual int ActivePage() const = 0;
    /// Plays one user action as the scripts do (Page, and the sheet's kSheetOk / kSheetCancel clicks, for
    /// a sheet); false when it named what the user cannot reach.
    virtual bool Perform(const DialogAction& action) = 0;
    virtual void PressEnter() = 0;
    virtual void PressEscape() = 0;
    virtual bool IsEnded() const = 0;
};

/// Programs that show their dialogs to a user turn this on: a modal run without a queued script then opens
/// a window on the display (the SDL part draws it) instead of taking the defaults. Off by default, so a
/// library or a test never waits for a user. A dialog that cannot be shown (no display, no SDL, a driver
/// that fails) is run the scripted way, with a line on stderr.
void ShowDialogsOnDisplay(bool show);
bool DialogsShownOnDisplay();
/// Shows a session in a window until it ends; false (nothing done) when it cannot be shown.
bool ShowDialogSession(DialogSession& session);
/// The size of the screen the dialogs are shown on, in pixels: the display's first screen when there is a display
/// (DISPLAY set and the SDL part able to reach it; the SDL part is loaded for it), else 1024 by 768 and false.
bool DialogScreenSize(int& width, int& height);

// --- Data exchange between controls and members ---

/// Moves values between a dialog's controls and variables, in one direction. Saving (controls to
/// variables) validates: a text that is not a number fails with the message box the original's framework
/// showed ("Please enter an integer.", "Please enter a number."), focuses the control and stops the
/// exchange: every later call does nothing and returns false.
class DataExchange
{
public:
    DataExchange(Dialog& dialog, bool saveAndValidate) : m_dialog(dialog), m_save(saveAndValidate) {}

    bool IsSaving() const { return m_save; }
    bool Failed() const { return m_failedControl != 0; }
    /// The control whose value failed, 0 when none.
    int FailedControl() const { return m_failedControl; }
    Dialog& GetDialog() { return m_dialog; }

    bool Text(int id, std::string& value);
    bool Text(int id, int& value);
    bool Text(int id, unsigned& value);
    bool Text(int id, float& value);
    bool Text(int id, double& value);
    /// Check box state (0, 1 or 2); the bool form reads 2 as true.
    bool Check(int id, int& value);
    bool Check(int id, bool& value);
    /// Index of the checked radio button of the group that starts at firstId (-1: none).
    bool Radio(int firstId, int& value);
    /// Selected index of a combo or list box (-1: none).
    bool ListIndex(int id, int& value);
    /// Text of the selected combo item; loading selects the item with that text (none when absent).
    bool ListText(int id, std::string& value);

    /// Range checks after a saving exchange of the same control (nothing when loading): out of range fails
    /// with "Enter an integer between %d and %d." / "Enter a number between %g and %g.".
    bool MinMax(int id, int value, int minimum, int maximum);
    bool MinMax(int id, float value, float minimum, float maximum);
    /// Fails with "Enter no more than %d characters." when the text is longer.
    bool MaxChars(int id, const std::string& value, size_t maximum);

private:
    bool Fail(int id, const std::string& message);
    bool Usable(int id);

    Dialog& m_dialog;
    bool m_save;
    int m_failedControl = 0;
};

/// The procedure of a dialog as a class. Pass DialogHandler::Procedure with the handler's address as the
/// run's parameter; the handler stays owned by the caller and must outlive the dialog.
class DialogHandler
{
public:
    virtual ~DialogHandler() = default;

    static intptr_t Procedure(Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
    /// The handler stored in a dialog run through Procedure (null otherwise).
    static DialogHandler* FromDialog(Dialog& dialog);

    /// Moves member values to the controls (false) or back (true); false when a value failed.
    bool UpdateData(Dialog& dialog, bool saveAndValidate);

protected:
    /// Default: loads the members into the controls; true.
    virtual bool OnInitDialog(Dialog& dialog);
    /// Default: IDOK saves the members of the pages shown inside the dialog (those run by a handler, pages of
    /// pages too), then the dialog's own, and ends with IDOK when all of that worked; a value refused (its box
    /// said why and its control has the focus) keeps the dialog open with every edit as it stands. IDCANCEL ends
    /// with IDCANCEL. Return true when handled.
    virtual bool OnCommand(Dialog& dialog, int id, int code);
    /// Any other message (WM_USER + n ...); the result is the procedure's.
    virtual intptr_t OnMessage(Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
    virtual void DoDataExchange(DataExchange& exchange);
    // Property-page notifications.
    virtual bool OnSetActive(Dialog& dialog);
    /// Default: saves the members; false refuses to leave the page.
    virtual bool OnKillActive(Dialog& dialog);
    /// Default: true. False keeps the sheet open.
    virtual bool OnApply(Dialog& dialog);
    virtual void OnReset(Dialog& dialog);
};
} // namespace platform
