// Window and dialog message numbers, with the original's values, shared by windows (window.h) and
// dialogs (dialog.h).
#pragma once

namespace platform
{
constexpr unsigned kWmNull = 0x0000;
constexpr unsigned kWmCreate = 0x0001;
constexpr unsigned kWmDestroy = 0x0002;
constexpr unsigned kWmMove = 0x0003;     // lParam: client-area origin, x in the low word, y in the high word
constexpr unsigned kWmSize = 0x0005;     // lParam: client width in the low word, height in the high word
constexpr unsigned kWmActivate = 0x0006; // low word of wParam: kWaInactive or kWaActive
constexpr unsigned kWmPaint = 0x000F;
constexpr unsigned kWmClose = 0x0010;
constexpr unsigned kWmQuit = 0x0012; // wParam: the exit code
constexpr unsigned kWmSetFont = 0x0030;
constexpr unsigned kWmNotify = 0x004E; // property-sheet notifications (dialog.h)
constexpr unsigned kWmNcHitTest = 0x0084;
constexpr unsigned kWmInitDialog = 0x0110; // wParam: first focusable control id; lParam: the run's parameter
constexpr unsigned kWmCommand = 0x0111;    // wParam: control id in the low word, notification code in the high
constexpr unsigned kWmUser = 0x0400;       // first private message

// WM_ACTIVATE states.
constexpr int kWaInactive = 0;
constexpr int kWaActive = 1;

// WM_NCHITTEST answers.
constexpr int kHtClient = 1;
constexpr int kHtCaption = 2;
} // namespace platform
