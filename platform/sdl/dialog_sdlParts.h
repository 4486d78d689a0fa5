// What the parts of the dialog window share (not for use outside platform/sdl/dialog_sdl*.cpp): the window
// that draws a dialog session, and the places of what it drew, for the injected input. dialog_sdl.cpp opens
// the window, runs its frames and draws the controls; dialog_sdl_Input.cpp plays the injected input and
// takes pictures; dialog_sdl_Resources.cpp draws the menu bar and makes the controls' fonts and pictures.
#pragma once

#include "dialog_sdl.h"

#include <SDL.h>
#include <array>
#include <imgui.h>
#include <map>
#include <string>
#include <vector>

namespace platform::detail
{
constexpr const char* kDialogFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The fixed-pitch face drawn for "Courier" and the original system's other fixed-pitch faces when not installed.
constexpr const char* kDialogFixedFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr float kDialogFontPixels = 14.0f;
// The menu bar's height: a line of the dialog font and the frame padding above and below it.
constexpr float kDialogMenuBarHeight = kDialogFontPixels + 6.0f;
constexpr int kDialogSheetTabHeight = 28;
constexpr int kDialogSheetButtonRow = 40;
constexpr int kDialogRowUnits = 16;         // one automatic row, in vertical dialog units
constexpr Uint32 kDialogIdleStepMs = 10;    // an idle window looks for events (and posted messages) this often
constexpr Uint32 kDialogIdleFrameMs = 100;  // and builds a frame this often
constexpr Uint32 kDialogTypingFrameMs = 30; // while an edit box takes the keys (its caret blinks)

struct DialogInputLine
{
    std::string command;
    std::vector<std::string> words;
};

/// Where the last frame drew a control, a list item, a tab or a menu item.
struct DialogControlBox
{
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool known = false;
};

class DialogWindow
{
public:
    explicit DialogWindow(DialogSession& session) : m_session(session) {}
    ~DialogWindow() { Close(); }

    bool Open();
    void Run();

private:
    void Close();
    /// Until an event is queued, or milliseconds have passed.
    void WaitForEvents(Uint32 milliseconds);
    void Frame();
    // The outer frame of a window given a place (Dialog::PlaceWindow) at that place, once its borders are known.
    void FitPlacedFrame();
    // True when the frame built differs from the one the window shows (and it becomes the one shown).
    bool DrawDataChanged();
    void Render();
    void DrawMenuBar(Dialog& dialog);
    void DrawMenuItem(Dialog& dialog, const DialogMenuItem& item, size_t index);
    // The font of a control's own (null: the dialog's), loaded the first time it is asked for.
    ImFont* ControlFont(const DialogFont* font);
    void LoadControlFonts();
    // The texture of a picture, made the first time it is drawn (0 when it cannot be made).
    unsigned PictureTexture(const DialogPicture& picture);
    // Deletes the textures of the pictures the last frame did not draw (all of them when every is set).
    void DropPictureTextures(bool every);
    void DrawDialog(Dialog& dialog, float ox, float oy, float width, float height);
    void DrawControl(Dialog& dialog, size_t index, float x, float y, float w, float h);
    // A rich-text control: its runs line by line in their colours, in a box that scrolls, brought to its end when
    // the text changed since the last frame (dialog_sdl_Resources.cpp).
    void DrawRichText(Dialog& dialog, size_t index, float w, float h);
    // An action of the user on a control of dialog (null: the session's own, Enter, Escape, the close box).
    void Queue(DialogAction action, Dialog* dialog = nullptr)
    {
        m_pending.push_back({dialog, dialog != nullptr ? dialog->GetSerial() : 0, std::move(action)});
    }
    std::vector<Dialog*> Shown();
    int PagesReach();
    void StepInput();
    void PushMouse(float x, float y, bool down, int clicks);
    void PushKey(SDL_Keycode key, bool down);
    void TakePicture(const std::string& path);
    // The keyboard as a dialog takes it (dialog_sdl_Keys.cpp): Tab and Shift+Tab walk the controls in template
    // order (a group of radio buttons is one stop, then a sheet's own OK and Cancel), Enter clicks the focused
    // push button (else the default one), Space clicks the focused button, Up and Down change a closed list's
    // selection or check the next radio button of the group, Alt+letter acts on the control of that mnemonic.
    // True when the key was the dialog's (it is then not handed to ImGui).
    bool DialogKey(const SDL_KeyboardEvent& key);
    Dialog* FocusDialog();
    // A place Tab stops at: a control of a shown dialog, or (dialog null) a sheet's own button; group is the
    // index of the first control of a radio group's run (-1 for any other control).
    struct TabStop
    {
        Dialog* dialog;
        int id;
        int group;
    };
    std::vector<TabStop> TabStops();
    void SetLayerFocus(Dialog& dialog, int id, bool fromKeyboard);
    void SetSheetFocus(int button);
    // A focus the program (or an action played) set since the last frame becomes the keyboard's.
    void FollowModelFocus();
    /// The keys go to control id of dialog from the next frame (an edit box takes the text typed).
    void ArmFocus(Dialog& dialog, int id);
    /// True when the program moved the focus since the last frame followed it.
    bool ModelFocusPending();
    void DrawMnemonic(const std::string& text, float x, float y);
    void DrawFocusFrame(Dialog& dialog, int id, const DialogControlBox& box);
    void Trace(const std::string& line);
    void TraceBoxes();

    DialogSession& m_session;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_gl = nullptr;
    ImGuiContext* m_context = nullptr;
    ImGuiContext* m_outerContext = nullptr;
    SDL_Window* m_outerWindow = nullptr;
    SDL_GLContext m_outerGl = nullptr;
    bool m_backendsUp = false;
    int m_width = 0;
    int m_height = 0;
    // The place given to the window's outer frame, and the frame's borders (top, left, bottom, right) it was fitted to.
    bool m_placed = false;
    Dialog::Placement m_place;
    bool m_framed = false;
    std::array<int, 4> m_borders = {0, 0, 0, 0};
    struct Pending
    {
        Dialog* dialog;
        uint64_t serial; // the dialog's, so that an action on a page closed since is not played on another
        DialogAction action;
    };
    std::vector<Pending> m_pending;
    // Where the last frame drew each control and list item, for the injected clicks.
    std::map<int, DialogControlBox> m_boxes;
    std::map<std::pair<int, int>, DialogControlBox> m_itemBoxes;
    std::map<int, DialogControlBox> m_tabBoxes;
    std::map<size_t, DialogControlBox> m_menuBoxes;         // the menu bar's titles, in order
    std::map<std::string, DialogControlBox> m_submenuBoxes; // the submenus of the open menu
    std::map<int, DialogControlBox> m_menuItemBoxes;        // the items of the open menu, by command
    float m_menuHeight = 0;
    bool m_menuOpen = false; // a menu of the bar was open in the last frame
    int m_openMenu = -1;     // the menu bar's title whose menu the next frame opens (Alt and its letter)
    // The drop-down list the next frame opens (F4, Alt+Down), by its dialog and id.
    std::pair<Dialog*, int> m_openList{nullptr, 0};
    // The item of the open drop-down list the keyboard is on, and the list's item count (-1 and 0 when none).
    std::pair<int, int> m_listKeyItem{-1, 0};
    bool m_closeMenus = false; // the open menus close in the next frame (Escape, or a menu chosen afresh)
    // Fonts of the controls by face and height, and the ones asked for since the atlas was last made.
    std::map<std::pair<std::string, int>, ImFont*> m_fonts;
    std::vector<std::pair<std::string, int>> m_fontsWanted;
    bool m_fontsMade = false;
    // The pictures' textures by the pictures' serials (a picture replaced may be freed and a new one made at its
    // address: keyed by the address, the new one was drawn from the old one's texture), and the serials the frame
    // being built drew.
    std::map<uint64_t, unsigned> m_textures;
    std::vector<uint64_t> m_texturesDrawn;
    // The rich-text controls' lines as last cut from their runs (by dialog serial and control index): each line's
    // pieces and their colours, and the runs they were cut from.
    struct RichLines
    {
        const std::vector<DialogTextRun>* runs = nullptr;
        size_t length = 0;
        std::vector<std::vector<std::pair<std::string, unsigned>>> lines;
    };
    std::map<std::pair<uint64_t, size_t>, RichLines> m_richLines;
    unsigned m_flashesSeen = 0;
    // The mouse as the events tell it (ImGui's SDL code reads SDL's own state, which injected events do
    // not move).
    float m_mouseX = -1, m_mouseY = -1;
    bool m_mouseDown = false;
    bool m_mousePressed = false;
    bool m_lastFrameDown = false; // the left button as the last frame showed it to ImGui
    int m_pressClicks = 0;        // the click count of the last press (2 for a double click's second)
    bool m_ctrl = false;
    bool m_shift = false;
    bool m_enterDown = false;
    bool m_listOpen = false; // a drop-down list was open in the last frame
    bool m_alt = false;
    // The dialog whose control has the keyboard (its own focus names the control), each shown dialog's focus as
    // last seen, the dialog whose focused edit box takes the keyboard in the next frame, and whether an edit box
    // the focus left stops taking it.
    // Both are told apart by their serial: a page opened where a closed one was is another dialog, whose own first
    // focus is not a focus the program moved.
    Dialog* m_focusDialog = nullptr;
    int m_sheetFocus = 0; // the sheet's own button (kSheetOk, kSheetCancel) that has the keyboard; 0 when none
    uint64_t m_focusSerial = 0;
    // Per dialog (by its serial), the focus drawn and the dialog's count of focus changes by the program when it
    // was drawn.
    struct SeenFocus
    {
        int id = 0;
        unsigned sets = 0;
    };
    std::map<uint64_t, SeenFocus> m_seenFocus;
    Dialog* m_activateEdit = nullptr;
    std::pair<Dialog*, int> m_requestedEdit = {nullptr, 0}; // the edit box ImGui was asked to give the keys to
    int m_requestedFrame = 0;                               // the frame that asked for it
    std::pair<Dialog*, int> m_keyboardEdit = {nullptr, 0};  // the edit box that took the keys from the keyboard
    bool m_clearActive = false;
    std::vector<SDL_Keycode> m_keysTaken; // keys whose press the dialog took: their release is not ImGui's either
    // The button whose second press of a double click was played: the release that ends it is no click.
    std::pair<Dialog*, int> m_secondPress{nullptr, 0};
    int m_secondPressFrame = 0;
    // Where a list's extended selection runs from with Shift: the item clicked last without it.
    std::map<std::pair<Dialog*, int>, int> m_anchors;
    std::string m_tracedBoxes;
    unsigned long m_systemWindow = 0;        // the X window's id, for the trace (0 on another system)
    std::vector<std::string> m_tracedLists;  // this frame's "list" lines: a list's item count and selected text
    std::vector<std::string> m_tracedStates; // this frame's "state" lines: whether a control is enabled, its check
    bool m_tracing = false;                  // ZPX_DIALOG_TRACE names a file: the "state" lines are made
    // The draw lists of the frame the window shows and the scratch for the next one's (DrawDataChanged), and whether
    // the window is to be drawn whatever they hold (first shown, uncovered, resized, new fonts).
    std::string m_drawListsShown;
    std::string m_drawListsNext;
    bool m_redraw = true;
    // Frames to go before the pointer's resting place is traced (0: none to trace).
    int m_pointerFrames = 0;
    // Injected input under way.
    std::vector<DialogInputLine> m_steps;
    int m_waitFrames = 0;
    bool m_inputDone = false;
    int m_frame = 0;
    std::string m_pictureFile;
    // What the frame drew of each control that shows a text, one line each (see WriteDrawnTexts), and the
    // file that receives the next frame's lines ("texts" of the injected input).
    std::vector<std::string> m_drawnTexts;
    std::string m_textsFile;
    void WriteDrawnTexts(const std::string& path) const;
};

/// The cells of a report list's text, between tabs.
std::vector<std::string> DialogCells(const std::string& text);
/// A dialog's text as it is drawn (UTF-8): the programs' texts are the system's Windows-1252 bytes ("mat\xE9riau"),
/// converted; a text that already is UTF-8 (a path typed in an edit box) is drawn as it is.
std::string DrawnText(const std::string& text);
/// The font file of a face; DejaVu Sans (said once on stderr) when the face is not installed.
std::string DialogFontFileOf(const std::string& face);
} // namespace platform::detail
