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
/// Several dialogs shown one after another take the lines in turn; a line "next" ends a dialog's share.
bool ShowDialogInWindow(DialogSession& session);
} // namespace platform::detail
