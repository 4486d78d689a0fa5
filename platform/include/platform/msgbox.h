// Message boxes. Headless (the only mode for now) a box writes its caption and text to stderr and
// answers with the configured default (IDOK unless set).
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
/// Shows a box (headless: writes "caption: text" to stderr) and returns the answer. Null texts count as "".
int MessageBox(const char* text, const char* caption, unsigned style);
/// The answer headless boxes give; 0 restores the default (IDOK, or the first button of the style).
void SetMessageBoxAnswer(int answer);
/// True when a box is shown to a user who answers it; false while boxes answer alone (headless, the only mode
/// for now). A caller that asks again on Retry stops asking after a few answers given alone, never a user's.
bool MessageBoxesReachAUser();
/// Number of boxes shown so far (for tests).
int MessageBoxCount();
} // namespace platform
