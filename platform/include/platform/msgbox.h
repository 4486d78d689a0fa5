// Message boxes. A box always writes "caption: text" to stderr. When the program shows its dialogs on the display
// (ShowDialogsOnDisplay(true)) and no answer is configured (SetMessageBoxAnswer), the box is drawn as a modal
// dialog: its text, its caption and the style's buttons, the first of them the default (Enter), Escape and the
// close box answering Cancel, else No, else OK (a box with none of them waits for one of its buttons); it returns
// the button the user chose. Without a display (or asked from a thread other than the process's first) a box
// answers at once with the configured answer or the style's first button, as pressing Enter would.
#pragma once

namespace platform
{
enum MessageBoxResult : int
{
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
};
enum MessageBoxStyle : unsigned
{
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbRetryCancel = 0x5,
    kMbYesNo = 0x4,
    kMbTypeMask = 0xf, // the button set; the other bits (icons, modality) do not change the answer
};
/// Shows a box and returns the answer. Null texts count as "".
int MessageBox(const char* text, const char* caption, unsigned style);
/// An answer every box gives at once, drawn or not; 0 restores the default (a box drawn on the display asks the
/// user, else the first button of the style).
void SetMessageBoxAnswer(int answer);
/// True when a box asked now from this thread is drawn for a user who answers it; false while boxes answer alone
/// (no display, a configured answer, another thread). A caller that asks again on Retry stops asking after a few
/// answers given alone, never a user's.
bool MessageBoxesReachAUser();
/// Number of boxes shown so far (for tests).
int MessageBoxCount();
} // namespace platform
