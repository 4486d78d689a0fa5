// Windows and the message queue.
//
// The game's frame runs one main window through a window procedure and a message loop the way the
// original's window system did: a window belongs to a registered class that names its procedure; the
// system sends it WM_ACTIVATE, WM_MOVE, WM_PAINT, WM_CLOSE, WM_DESTROY and WM_NCHITTEST (messages.h), and
// posts WM_QUIT to end the loop. The loop peeks for a message, takes it (GetMessage: 0 for WM_QUIT),
// translates and dispatches it to the window's procedure.
//
// Two backends implement the windows, picked once, when the first window is made:
// - SDL: a real window of the desktop (hidden at creation, like the original's); activation, moves,
//   exposure and the close box arrive as messages; sizes given here are client sizes (the desktop draws
//   the frame);
// - headless: no display is needed; windows are records with a fixed frame (a caption and thin borders,
//   so the frame arithmetic of the original stays visible), a desktop of 1280 x 1024 whose work area
//   leaves 32 pixels for a task bar, and activation that follows ShowWindow and SetActiveWindow at once.
// The headless backend is used when ZPX_WINDOW_BACKEND is "headless", when SDL_VIDEODRIVER is "dummy"
// (the tests), or when SDL finds no display; ZPX_WINDOW_BACKEND=sdl insists on SDL.
//
// Order of messages, as in the original: messages posted (and desktop events) come first, then WM_QUIT
// once PostQuitMessage was called, then WM_PAINT for a visible window that needs painting. Dispatching
// WM_PAINT counts as painting the window (the BeginPaint/EndPaint pair of the original's handlers).
//
// One thread runs windows and the queue; PostMessage and PostQuitMessage may be called from others.
#pragma once

#include "platform/messages.h"

#include <cstdint>
#include <string>

namespace platform
{
struct WindowRecord;
using WindowHandle = WindowRecord*;

/// The window procedure: the result goes back to SendMessage / DispatchMessage.
using WindowProc = intptr_t (*)(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);

struct Point
{
    int x = 0;
    int y = 0;
};

struct Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Window styles (the original's bits; only the frame-making ones change anything here).
constexpr uint32_t kWsOverlapped = 0x00000000u;
constexpr uint32_t kWsCaption = 0x00C00000u; // a title bar and a thin border
constexpr uint32_t kWsSysMenu = 0x00080000u;
constexpr uint32_t kWsPopup = 0x80000000u;
// Class styles.
constexpr uint32_t kCsVRedraw = 0x0001u;
constexpr uint32_t kCsHRedraw = 0x0002u;
// The stock icon and cursor the original asked for.
constexpr int kIdiApplication = 32512;
constexpr int kIdcArrow = 32512;
/// CW_USEDEFAULT: let the system place the window.
constexpr int kUseDefault = static_cast<int>(0x80000000u);

struct WindowClass
{
    std::string name;
    uint32_t style = 0;
    WindowProc procedure = nullptr;
    int windowExtraSlots = 0; // pointer-sized words kept with each window (SetWindowData)
    void* instance = nullptr;
    int icon = 0;
    int cursor = 0;
};

/// Registers a class; false when the name is empty, taken (names compare ignoring case) or the procedure
/// is null.
bool RegisterWindowClass(const WindowClass& windowClass);
bool UnregisterWindowClass(const std::string& name);

/// Creates a window of a registered class, hidden. width and height are the whole window's (frame
/// included, see AdjustWindowRect); kUseDefault places it at the top left of the work area. No message is
/// sent. Null when the class is unknown or the desktop refuses the window (a line on stderr says why).
WindowHandle CreateWindow(const std::string& className, const std::string& title, uint32_t style, int x, int y,
                          int width, int height);
/// Deactivates the window when active (WM_ACTIVATE), sends WM_DESTROY, then frees it; messages still
/// queued for it are dropped. False for a handle that is not a live window.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

/// The extra words of the window (SetWindowLong with an index). False when the handle or index is bad;
/// previous, when given, receives the word's old value.
bool SetWindowData(WindowHandle window, int index, intptr_t value, intptr_t* previous = nullptr);
intptr_t GetWindowData(WindowHandle window, int index);

enum ShowCommand : int
{
    kSwHide = 0,
    kSwShow = 5,
    kSwShowNoActivate = 4,
};
/// Shows or hides the window; true when it was visible before. Showing marks it for painting and, with
/// kSwShow, activates it; hiding the active window deactivates it.
bool ShowWindow(WindowHandle window, ShowCommand command);
bool IsWindowVisible(WindowHandle window);
/// Sends WM_PAINT at once when the window is visible and needs painting.
bool UpdateWindow(WindowHandle window);
/// Marks the window for painting.
bool InvalidateWindow(WindowHandle window);

// SetWindowPos flags.
constexpr uint32_t kSwpNoSize = 0x0001u;
constexpr uint32_t kSwpNoMove = 0x0002u;
constexpr uint32_t kSwpNoZOrder = 0x0004u;
constexpr uint32_t kSwpNoActivate = 0x0010u;
/// Moves and/or resizes the window (whole-window coordinates). A move sends WM_MOVE with the new
/// client-area origin (headless at once; with SDL when the desktop reports it); a new size sends WM_SIZE
/// and marks the window for painting.
bool SetWindowPos(WindowHandle window, int x, int y, int width, int height, uint32_t flags);
bool GetWindowRect(WindowHandle window, Rect& rect);
/// The client area: (0, 0, width, height).
bool GetClientRect(WindowHandle window, Rect& rect);
/// Grows a client rectangle into the window rectangle that holds it with this style (AdjustWindowRectEx).
bool AdjustWindowRect(Rect& rect, uint32_t style, bool hasMenu, uint32_t extendedStyle);
/// The desktop area not taken by task bars (SPI_GETWORKAREA).
bool GetWorkArea(Rect& rect);
bool SetWindowText(WindowHandle window, const std::string& text);
std::string GetWindowText(WindowHandle window);

/// Makes the window the active one (null: none); the one that loses activation gets WM_ACTIVATE with
/// kWaInactive first, the new one kWaActive. Returns the previous active window.
WindowHandle SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();
/// The desktop's own window (an SDL_Window*) for the renderer to draw in; null headless.
void* GetNativeWindow(WindowHandle window);

struct Message
{
    WindowHandle window = nullptr; // null for thread messages (WM_QUIT)
    unsigned message = kWmNull;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

/// Queues a message for the window (null: for the thread). False when the window is not live.
bool PostMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);
/// Asks the loop to end: WM_QUIT with the code comes once the posted messages are taken.
void PostQuitMessage(int exitCode);
/// The next message, if any, taken from the queue when remove is set. Desktop events are read first.
bool PeekMessage(Message& message, bool remove);
/// Takes the next message, waiting for one with SDL. Returns 0 for WM_QUIT, 1 for any other. Headless
/// nothing can arrive while it waits, so an empty queue answers WM_NULL at once instead of blocking.
int GetMessage(Message& message);
/// Keyboard messages are not used (input is polled), so this does nothing; kept for the loop's shape.
void TranslateMessage(const Message& message);
/// Calls the procedure of the message's window; 0 for thread messages and dead windows.
intptr_t DispatchMessage(const Message& message);
/// Calls the window's procedure at once; 0 for a handle that is not a live window.
intptr_t SendMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);
/// The default handling: WM_CLOSE destroys the window, WM_PAINT paints it, WM_NCHITTEST answers
/// kHtClient; anything else 0.
intptr_t DefWindowProc(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);

/// The lParam of WM_MOVE and WM_SIZE: two signed 16-bit words.
constexpr intptr_t MakePointParam(int x, int y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}
constexpr int PointParamX(intptr_t lParam)
{
    return static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xffff);
}
constexpr int PointParamY(intptr_t lParam)
{
    return static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xffff);
}

enum class WindowBackend
{
    Headless,
    Sdl,
};
/// The backend in use (picked at the first call that needs one).
WindowBackend GetWindowBackend();
/// Picks a backend while no window exists; false when windows exist or SDL has no display.
bool SetWindowBackend(WindowBackend backend);

/// Tests: destroys every window without sending anything, forgets the classes, the queue, the quit
/// request and the active window, so one process can run several applications in turn.
void ResetWindowsForTesting();
} // namespace platform
