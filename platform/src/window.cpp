// Windows and the message queue: classes, window records, the queue and the order in which messages come
// out, dispatch and default handling. The desktop side (real windows or none) is the backend's.
#include "platform/window.h"

#include "platform/text.h"
#include "window_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace platform
{
namespace
{
struct State
{
    std::vector<WindowClass> classes;
    std::vector<std::unique_ptr<WindowRecord>> windows; // live and destroyed, never reused
    std::deque<Message> queue;
    // Kept apart from the queue so that messages posted after PostQuitMessage still come out
    // before WM_QUIT.
    bool quitPending = false;
    int quitCode = 0;
    WindowRecord* active = nullptr;
};

// Guards the queue and the window list, so PostMessage works from any thread. Procedures are always called
// with it released: they post, create and destroy windows themselves.
std::recursive_mutex g_mutex;
State g_state;
detail::WindowBackendImpl* g_backend = nullptr;

// Looks the pointer up in the list before reading through it, so a null or unknown handle is
// answered without being dereferenced. The scan also finds destroyed records, which is why the
// result is the record's own flag.
bool IsLive(WindowHandle window)
{
    if (window == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (const std::unique_ptr<WindowRecord>& record : g_state.windows)
        if (record.get() == window)
            return record->alive;
    return false;
}

// The result points into the class vector, so it holds only until a class is added or removed.
// Callers keep the lock while they use it.
const WindowClass* FindClass(const std::string& name)
{
    for (const WindowClass& windowClass : g_state.classes)
        if (EqualIgnoringCase(windowClass.name, name))
            return &windowClass;
    return nullptr;
}

// "headless" wins over everything. "sdl" skips the dummy driver, display server and HasDisplay
// tests and falls back only when SdlBackend gives null. With neither, SDL must report a display:
// with SDL_VIDEODRIVER=offscreen and no server, SDL is started, HasDisplay says no, and the
// windows are headless.
detail::WindowBackendImpl* ChooseBackend()
{
    const char* wanted = std::getenv("ZPX_WINDOW_BACKEND");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (wanted != nullptr && std::strcmp(wanted, "headless") == 0)
        return detail::HeadlessBackend();
    bool insist = wanted != nullptr && std::strcmp(wanted, "sdl") == 0;
    if (!insist && driver != nullptr && std::strcmp(driver, "dummy") == 0)
        return detail::HeadlessBackend();
    // Without a display server there is nothing to show: stay headless without starting SDL's video, whose
    // probing of display servers writes complaints to the terminal.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool server = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
    if (!insist && !server && driver == nullptr)
        return detail::HeadlessBackend();
    // Without a display SDL still starts (its "offscreen" driver), but nothing would show: headless then.
    if (detail::WindowBackendImpl* sdl = detail::SdlBackend())
        if (insist || sdl->HasDisplay())
            return sdl;
    if (insist)
        std::fprintf(stderr, "window: SDL has no display; windows are headless\n");
    return detail::HeadlessBackend();
}

// Sends WM_ACTIVATE to the windows losing and gaining activation (headless: at once).
WindowHandle Activate(WindowHandle window)
{
    WindowRecord* previous = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        previous = g_state.active;
        if (previous == window)
            return previous;
        // Set before either message goes out, so a procedure that calls GetActiveWindow while
        // handling WM_ACTIVATE already sees the new window. The loser is told first, then the
        // gainer, both after the lock is released.
        g_state.active = window;
    }
    if (previous != nullptr && previous->alive)
        SendMessage(previous, kWmActivate, kWaInactive, reinterpret_cast<intptr_t>(window));
    if (window != nullptr)
        SendMessage(window, kWmActivate, kWaActive, reinterpret_cast<intptr_t>(previous));
    return previous;
}

// The next message in the original's order: posted, then WM_QUIT, then WM_PAINT. Called with the lock held.
bool NextMessage(Message& message, bool remove)
{
    if (!g_state.queue.empty())
    {
        message = g_state.queue.front();
        if (remove)
            g_state.queue.pop_front();
        return true;
    }
    if (g_state.quitPending)
    {
        // The exit code is widened as a signed number first, so -1 fills the whole parameter and
        // casts back to -1.
        message = Message{nullptr, kWmQuit, static_cast<uintptr_t>(static_cast<intptr_t>(g_state.quitCode)), 0};
        if (remove)
            g_state.quitPending = false;
        return true;
    }
    // Windows are tried in creation order, so while an earlier window still needs painting a later
    // one waits.
    for (const std::unique_ptr<WindowRecord>& record : g_state.windows)
        if (record->alive && record->visible && record->needsPaint)
        {
            // A paint message stays due until it is dispatched, whether or not it was removed.
            message = Message{record.get(), kWmPaint, 0, 0};
            return true;
        }
    return false;
}
} // namespace

namespace detail
{
// The choice is made on first use and then kept until SetWindowBackend replaces it, so later
// changes to the environment have no effect.
WindowBackendImpl& Backend()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_backend == nullptr)
        g_backend = ChooseBackend();
    return *g_backend;
}

WindowRecord* WindowFromNativeId(uint32_t nativeId)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Destroyed records stay in the list, so the alive test keeps a desktop event from reaching a
    // window that is gone.
    for (const std::unique_ptr<WindowRecord>& record : g_state.windows)
        if (record->alive && record->nativeId == nativeId)
            return record.get();
    return nullptr;
}

void PostFromBackend(WindowRecord* window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    PostMessage(window, message, wParam, lParam);
}

// The active window changes at once, but WM_ACTIVATE is queued, so the procedure runs at dispatch
// and not in the middle of pumping. A loss clears the active window only if it is still that one:
// when B's gain arrives before A's loss, B stays active.
void ActivateFromBackend(WindowRecord* window, bool active)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (active)
        g_state.active = window;
    else if (g_state.active == window)
        g_state.active = nullptr;
    g_state.queue.push_back(Message{window, kWmActivate, static_cast<uintptr_t>(active ? kWaActive : kWaInactive), 0});
}
} // namespace detail

bool RegisterWindowClass(const WindowClass& windowClass)
{
    if (windowClass.name.empty() || windowClass.procedure == nullptr || windowClass.windowExtraSlots < 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Names are compared without case, so "Main" and "MAIN" count as duplicates and the second is
    // refused.
    if (FindClass(windowClass.name) != nullptr)
        return false;
    g_state.classes.push_back(windowClass);
    return true;
}

// Windows already made from the class go on working, since CreateWindow copied the name, procedure
// and slot count into their records.
bool UnregisterWindowClass(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (size_t i = 0; i < g_state.classes.size(); ++i)
        if (EqualIgnoringCase(g_state.classes[i].name, name))
        {
            g_state.classes.erase(g_state.classes.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}

WindowHandle CreateWindow(const std::string& className, const std::string& title, uint32_t style, int x, int y,
                          int width, int height)
{
    detail::WindowBackendImpl& backend = detail::Backend();
    auto record = std::make_unique<WindowRecord>();
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        const WindowClass* windowClass = FindClass(className);
        if (windowClass == nullptr)
        {
            std::fprintf(stderr, "window: no window class \"%s\"\n", className.c_str());
            return nullptr;
        }
        record->className = windowClass->name;
        record->procedure = windowClass->procedure;
        record->extra.assign(static_cast<size_t>(windowClass->windowExtraSlots), 0);
    }
    if (width < 0 || height < 0 || width > 32767 || height > 32767)
    {
        std::fprintf(stderr, "window: refused a %d x %d window\n", width, height);
        return nullptr;
    }
    Rect work = backend.WorkArea();
    // A default x makes y irrelevant: both coordinates then come from the work area. A default y
    // alone replaces only the top edge.
    int left = x == kUseDefault ? work.left : x;
    int top = (x == kUseDefault || y == kUseDefault) ? work.top : y;
    record->style = style;
    record->title = title;
    record->rect = Rect{left, top, left + width, top + height};
    // The record joins the list only after the backend has made its window, so a failure leaves
    // nothing behind. The backend reads rect, style and title, which must therefore be filled in
    // before this call.
    if (!backend.CreateNative(*record))
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_state.windows.push_back(std::move(record));
    // The list owns the record through a unique_ptr, so this handle stays valid when the vector
    // grows.
    return g_state.windows.back().get();
}

// The order matters: activation is given up, WM_DESTROY is sent while the handle is still live,
// and only then does the desktop window go and the record turn dead. The procedure can therefore
// still use the window's data and title during WM_DESTROY.
bool DestroyWindow(WindowHandle window)
{
    if (!IsLive(window))
        return false;
    bool wasActive = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        wasActive = g_state.active == window;
    }
    if (wasActive)
        Activate(nullptr);
    SendMessage(window, kWmDestroy, 0, 0);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!window->alive)
        return true; // the procedure destroyed it again while handling WM_DESTROY
    detail::Backend().DestroyNative(*window);
    window->alive = false;
    window->visible = false;
    if (g_state.active == window)
        g_state.active = nullptr;
    // Messages still queued for the window are dropped. A quit requested during WM_DESTROY
    // survives, because it is a flag and not a queue entry.
    for (auto it = g_state.queue.begin(); it != g_state.queue.end();)
        it = it->window == window ? g_state.queue.erase(it) : it + 1;
    return true;
}

bool IsWindow(WindowHandle window)
{
    return IsLive(window);
}

// The index counts whole slots, not bytes: a class with windowExtraSlots 2 allows 0 and 1. On
// failure previous is left untouched.
bool SetWindowData(WindowHandle window, int index, intptr_t value, intptr_t* previous)
{
    if (!IsLive(window) || index < 0 || static_cast<size_t>(index) >= window->extra.size())
        return false;
    if (previous != nullptr)
        *previous = window->extra[static_cast<size_t>(index)];
    window->extra[static_cast<size_t>(index)] = value;
    return true;
}

// A result of 0 can mean a dead window, a bad index or a stored 0.
intptr_t GetWindowData(WindowHandle window, int index)
{
    if (!IsLive(window) || index < 0 || static_cast<size_t>(index) >= window->extra.size())
        return 0;
    return window->extra[static_cast<size_t>(index)];
}

// Returns whether the window was visible before the call, not whether the call worked; a dead
// handle also gives false.
bool ShowWindow(WindowHandle window, ShowCommand command)
{
    if (!IsLive(window))
        return false;
    bool wasVisible = window->visible;
    detail::WindowBackendImpl& backend = detail::Backend();
    if (command == kSwHide)
    {
        window->visible = false;
        backend.Show(*window, false, false);
        // Only a backend that activates at once is handled here. Otherwise the change comes later
        // through ActivateFromBackend, and doing it here too would announce it twice.
        if (GetActiveWindow() == window && backend.ActivatesAtOnce())
            Activate(nullptr);
        return wasVisible;
    }
    bool activate = command == kSwShow;
    window->visible = true;
    // Showing a window that is already visible does not make a new paint due.
    if (!wasVisible)
        window->needsPaint = true;
    backend.Show(*window, true, activate);
    if (activate && backend.ActivatesAtOnce())
        Activate(window);
    return wasVisible;
}

bool IsWindowVisible(WindowHandle window)
{
    return IsLive(window) && window->visible;
}

bool UpdateWindow(WindowHandle window)
{
    if (!IsLive(window))
        return false;
    if (window->visible && window->needsPaint)
    {
        // Goes straight to the procedure, ahead of anything in the queue. The flag is cleared
        // afterwards even if the procedure never calls DefWindowProc; otherwise NextMessage would
        // report the same paint again.
        SendMessage(window, kWmPaint, 0, 0);
        window->needsPaint = false;
    }
    return true;
}

bool InvalidateWindow(WindowHandle window)
{
    if (!IsLive(window))
        return false;
    // No message is queued, so repeated calls merge into one paint. On a hidden window the flag
    // waits until the window is shown.
    window->needsPaint = true;
    return true;
}

bool SetWindowPos(WindowHandle window, int x, int y, int width, int height, uint32_t flags)
{
    if (!IsLive(window))
        return false;
    Rect old = window->rect;
    Rect rect = old;
    if ((flags & kSwpNoMove) == 0)
    {
        rect.left = x;
        rect.top = y;
    }
    if ((flags & kSwpNoSize) == 0)
    {
        // Tested before the record is touched, so a refused size leaves the move undone as well.
        if (width < 0 || height < 0 || width > 32767 || height > 32767)
            return false;
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    else
    {
        // Right and bottom follow the new corner to keep the size: {10, 10, 110, 60} moved to 30,
        // 40 becomes {30, 40, 130, 90}.
        rect.right = rect.left + old.Width();
        rect.bottom = rect.top + old.Height();
    }
    // Stored before Place, which takes the new position from the record.
    window->rect = rect;
    detail::WindowBackendImpl& backend = detail::Backend();
    backend.Place(*window);
    Rect frame = backend.Frame(window->style);
    bool resized = rect.Width() != old.Width() || rect.Height() != old.Height();
    if (resized)
    {
        window->needsPaint = true;
        // WM_SIZE carries the client size, not the window size: a headless captioned window of 206
        // x 125 loses 3 + 3 across and 22 + 3 down, which gives 200 x 100.
        SendMessage(window, kWmSize, 0,
                    MakePointParam(rect.Width() - frame.left - frame.right, rect.Height() - frame.top - frame.bottom));
    }
    // The desktop reports moves of real windows itself (as events); headless the move is told at once.
    if ((rect.left != old.left || rect.top != old.top) && backend.ActivatesAtOnce())
        SendMessage(window, kWmMove, 0, MakePointParam(rect.left + frame.left, rect.top + frame.top));
    if ((flags & kSwpNoActivate) == 0 && window->visible && backend.ActivatesAtOnce())
        Activate(window);
    return true;
}

bool GetWindowRect(WindowHandle window, Rect& rect)
{
    if (!IsLive(window))
        return false;
    rect = window->rect;
    return true;
}

bool GetClientRect(WindowHandle window, Rect& rect)
{
    if (!IsLive(window))
        return false;
    Rect frame = detail::Backend().Frame(window->style);
    rect =
        Rect{0, 0, window->rect.Width() - frame.left - frame.right, window->rect.Height() - frame.top - frame.bottom};
    // A window smaller than its frame would give a negative size: 4 wide with two 3-pixel borders
    // is -2, reported as 0.
    if (rect.right < 0)
        rect.right = 0;
    if (rect.bottom < 0)
        rect.bottom = 0;
    return true;
}

// Grows a wanted client area to the window around it, the reverse of GetClientRect. Headless with
// a caption, {0, 0, 640, 480} becomes {-3, -22, 643, 483}; a menu moves the top to -41.
bool AdjustWindowRect(Rect& rect, uint32_t style, bool hasMenu, uint32_t /*extendedStyle*/)
{
    Rect frame = detail::Backend().Frame(style);
    rect.left -= frame.left;
    rect.top -= frame.top;
    rect.right += frame.right;
    rect.bottom += frame.bottom;
    if (hasMenu && detail::Backend().Kind() == WindowBackend::Headless)
        rect.top -= 19; // one menu bar line
    return true;
}

bool GetWorkArea(Rect& rect)
{
    rect = detail::Backend().WorkArea();
    return true;
}

bool SetWindowText(WindowHandle window, const std::string& text)
{
    if (!IsLive(window))
        return false;
    window->title = text;
    detail::Backend().SetTitle(*window);
    return true;
}

std::string GetWindowText(WindowHandle window)
{
    return IsLive(window) ? window->title : std::string();
}

// Null is accepted and leaves no window active. The result is the previously active window, so
// null means either that there was none or that the handle was dead.
WindowHandle SetActiveWindow(WindowHandle window)
{
    if (window != nullptr && !IsLive(window))
        return nullptr;
    return Activate(window);
}

WindowHandle GetActiveWindow()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_state.active;
}

// Headless windows also give null here, since that backend never sets the field.
void* GetNativeWindow(WindowHandle window)
{
    return IsLive(window) ? window->native : nullptr;
}

bool PostMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // A null window is allowed: the message is queued and reaches the caller of GetMessage, but
    // DispatchMessage ignores it.
    if (window != nullptr && !IsLive(window))
        return false;
    g_state.queue.push_back(Message{window, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_state.quitPending = true;
    g_state.quitCode = exitCode;
}

bool PeekMessage(Message& message, bool remove)
{
    // Pumping comes first, so desktop events that have just arrived compete in the same pass. It
    // runs without the lock held here.
    detail::Backend().Pump();
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return NextMessage(message, remove);
}

int GetMessage(Message& message)
{
    detail::WindowBackendImpl& backend = detail::Backend();
    for (;;)
    {
        backend.Pump();
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            if (NextMessage(message, true))
                return message.message == kWmQuit ? 0 : 1;
        }
        // The wait is cut into slices of at most 100 ms so the queue is looked at again, which
        // picks up messages posted by other threads meanwhile. False means no event can ever come,
        // as headless; an empty message is then returned instead of blocking forever.
        if (!backend.Wait(100))
        {
            message = Message{};
            return 1;
        }
    }
}

void TranslateMessage(const Message&) {}

intptr_t DispatchMessage(const Message& message)
{
    if (message.window == nullptr || !IsLive(message.window))
        return 0;
    intptr_t result = SendMessage(message.window, message.message, message.wParam, message.lParam);
    // NextMessage leaves the paint flag set, so it is cleared here or the same WM_PAINT would come
    // out endlessly. The window is checked again because its procedure may have destroyed it.
    if (message.message == kWmPaint && IsLive(message.window))
        message.window->needsPaint = false;
    return result;
}

// Runs the procedure directly on the calling thread and returns its result. The lock is held only
// inside IsLive, so the procedure is free to create, destroy or post.
intptr_t SendMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (!IsLive(window))
        return 0;
    return window->procedure(window, message, wParam, lParam);
}

intptr_t DefWindowProc(WindowHandle window, unsigned message, uintptr_t, intptr_t)
{
    switch (message)
    {
    case kWmClose:
        // A procedure that wants to stay open must handle WM_CLOSE itself and not pass it on.
        DestroyWindow(window);
        return 0;
    case kWmPaint:
        if (IsLive(window))
            window->needsPaint = false;
        return 0;
    case kWmNcHitTest:
        return kHtClient;
    default:
        return 0;
    }
}

WindowBackend GetWindowBackend()
{
    return detail::Backend().Kind();
}

bool SetWindowBackend(WindowBackend backend)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // A live window's native part belongs to the current backend, so switching is refused until
    // all are destroyed. Dead records do not count.
    for (const std::unique_ptr<WindowRecord>& record : g_state.windows)
        if (record->alive)
            return false;
    detail::WindowBackendImpl* chosen =
        backend == WindowBackend::Headless ? detail::HeadlessBackend() : detail::SdlBackend();
    if (chosen == nullptr)
        return false;
    g_backend = chosen;
    return true;
}

void ResetWindowsForTesting()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (const std::unique_ptr<WindowRecord>& record : g_state.windows)
        if (record->alive && g_backend != nullptr)
            g_backend->DestroyNative(*record);
    // Frees the records too, so handles from before must not be used again. Classes, queued
    // messages and a pending quit go as well; no WM_DESTROY is sent, and the chosen backend stays.
    g_state = State();
}
} // namespace platform
