// The dialog model drawn in a window of its own (SDL2, OpenGL 3.3 and Dear ImGui).
#pragma once

#include "platform/dialog.h"

namespace platform::detail
{
/// Shows the session in a window until it ends; false, having done nothing, when no window can be made.
///
/// ZPX_DIALOG_INPUT names a file of input to inject into the shown dialogs through SDL's event queue, for
/// tests and demonstrations, one command a line ("#" starts a comment):
///   click ID                 the mouse pressed and let go in the middle of control ID
///   item ID INDEX [ctrl|shift|double]  an item of list ID clicked (a drop-down list is opened first)
///   choose ID TEXT           the item of list ID whose text is TEXT clicked (as "item")
///   menu ID [open]           the menu bar's item of command ID chosen: its menu (and submenu) opened by
///                            clicks, then the item clicked; with "open" the menus are left open on it
///   answer NAME              a message box's button clicked: OK, Cancel, Abort, Retry, Ignore, Yes or No
///   page INDEX               the sheet's page tab clicked
///   key NAME                 a key pressed and let go (Tab, Down, Up, Left, Right, Return, Escape, Space)
///   type TEXT                Ctrl+A, then the text typed into the control that has the focus: the text
///                            of the edit box clicked last is replaced
///   wait FRAMES              nothing for some frames
///   picture FILE.png         the window's picture written
///   texts FILE               the texts the window draws, one line a control: its kind (G group box, L label,
///                            C check box, R radio button, B button), the width it is drawn in and the width
///                            its text needs (pixels), the text ("\n" for a line break), between tabs
///   quit                     the window's close box
/// Several dialogs shown one after another take the lines in turn (a message box drawn is one of them); a line
/// "next" ends a dialog's share.
///
/// The keys reach the window's dialog as in any dialog (dialog_sdl_Keys.cpp): Tab walks the controls (a radio group
/// is one stop; a sheet's own OK and Cancel are stops after its page), Enter clicks the focused push button or else
/// the default one, Up and Down change a closed list's selection or check the next radio button of the group,
/// Alt+letter acts on a "&" mnemonic (or, when no control has it, opens the menu whose title marks it), a menu item's
/// shortcut key (the text after the tab of "&Save\tCtrl+S") chooses the item unless it is greyed, F4 and Alt+Down
/// open a focused drop-down list; an open drop-down list's arrows start from its selected item, whether it was opened
/// with the mouse or from the keyboard, and stop at its ends, and Enter picks the item reached. The edit box
/// that has the focus as its dialog opens takes the text typed (what is typed before the first frame waits for
/// it), and a first click in it selects its whole text. A focus the program sets (Dialog::SetFocus, e.g. a refused
/// value's edit box) in a dialog already shown is drawn and takes the keys, also when it is set again on the control
/// that had it; a page that opens (also one opened in place of another, as a job's processor page) leaves the keyboard
/// where the user had it. A second press on a push button within the double-click time is its double click
/// (BN_DOUBLECLICKED), not a second click. A click is taken where it was made, before anything after it: once the
/// button went down and up, the mouse's moves and the keys that follow wait until a frame has shown the press and
/// one the release there (clicks at several places and text typed into the edit just clicked, all arriving in one
/// slow frame, act in their order). The texts are drawn as UTF-8: the programs' Windows-1252 texts are converted
/// (platform::Cp1252OrUtf8ToUtf8). ZPX_DIALOG_TRACE names a file that receives where each control and list
/// item is drawn ("box", "item" lines, window coordinates; the menu bar's as "title:N", "submenu:NAME" and
/// "command:ID" boxes), each drop-down list's item count and selected text ("list"), each control's state as drawn
/// ("state", the caption, the control, 1 when it takes input or 0 when greyed, the check of a check box or radio
/// button or "-", the control's text; the items of an open menu as "command:ID" with their check mark), then "frame"
/// and the caption,
/// again whenever one of them changes, every change of the focus ("focus", the caption, the control), where the pointer
/// came to rest ("pointer", the caption, x, y; told once the frame after the one that saw it has drawn what the events
/// before it did), each time the program asked for the user's attention ("flash", the caption, 1 when the system was
/// asked), the X window's id as it opens and closes ("window" and "closed", the caption, the id), and where a window
/// given a place (Dialog::PlaceWindow) put its outer frame once the window manager's frame was known ("placed", the
/// caption, x, y, width, height, then the frame's top, left, bottom and right borders), for tests that drive the
/// window with real X events.
bool ShowDialogInWindow(DialogSession& session);
} // namespace platform::detail
