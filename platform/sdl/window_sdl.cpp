// The SDL window backend: real windows on the desktop. SDL gives client sizes, so the frame is the
// desktop's business and counts as 0 here; its window events become the original's messages.
#include "window_sdl.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

namespace platform::detail
{
namespace
{
// Keeps each WindowRecord and its SDL window in step in both directions: calls such as Place and
// SetTitle push the record's rectangle and title out to SDL, while Translate writes moves and
// resizes back into the record and posts messages. CreateNative stores SDL's window id in the
// record, and by that id an event finds its record again. Pump and Wait take the events, so one of
// them has to run regularly. SdlWindows hands out the one backend, provided SDL video started.
class SdlWindowBackend final : public WindowBackendImpl
{
public:
    WindowBackend Kind() const override { return WindowBackend::Sdl; }
    bool HasDisplay() const override
    {
        const char* driver = SDL_GetCurrentVideoDriver();
        // The driver name is null until SDL video is initialised, which also counts as having no
        // display.
        return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    }

    bool CreateNative(WindowRecord& window) override
    {
        int x = window.rect.left;
        int y = window.rect.top;
        // An empty rectangle still gets a window one pixel wide and high; the record's own
        // rectangle is not changed.
        int width = window.rect.Width() > 0 ? window.rect.Width() : 1;
        int height = window.rect.Height() > 0 ? window.rect.Height() : 1;
        // On a real display the window can take an OpenGL context (the renderer draws through it); a driver
        // without OpenGL still gets a plain window.
        SDL_Window* native = nullptr;
        if (HasDisplay())
            native = SDL_CreateWindow(window.title.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        // Reached both without a display and after a failed OpenGL attempt. Either way the window
        // starts hidden and appears only through Show.
        if (native == nullptr)
            native = SDL_CreateWindow(window.title.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN);
        if (native == nullptr)
        {
            std::fprintf(stderr, "window: SDL cannot create a window: %s\n", SDL_GetError());
            return false;
        }
        window.native = native;
        window.nativeId = SDL_GetWindowID(native);
        return true;
    }

    void DestroyNative(WindowRecord& window) override
    {
        if (window.native != nullptr)
            SDL_DestroyWindow(static_cast<SDL_Window*>(window.native));
        // Cleared so that a second call, or a later Show, Place or SetTitle, finds null and does
        // nothing.
        window.native = nullptr;
        window.nativeId = 0;
    }

    void Show(WindowRecord& window, bool show, bool activate) override
    {
        auto* native = static_cast<SDL_Window*>(window.native);
        if (native == nullptr)
            return;
        if (!show)
        {
            SDL_HideWindow(native);
            return;
        }
        SDL_ShowWindow(native);
        if (activate)
            SDL_RaiseWindow(native);
    }

    void Place(WindowRecord& window) override
    {
        auto* native = static_cast<SDL_Window*>(window.native);
        if (native == nullptr)
            return;
        SDL_SetWindowSize(native, window.rect.Width() > 0 ? window.rect.Width() : 1,
                          window.rect.Height() > 0 ? window.rect.Height() : 1);
        SDL_SetWindowPosition(native, window.rect.left, window.rect.top);
    }

    void SetTitle(WindowRecord& window) override
    {
        if (window.native != nullptr)
            SDL_SetWindowTitle(static_cast<SDL_Window*>(window.native), window.title.c_str());
    }

    Rect Frame(uint32_t) const override { return Rect{}; }

    Rect WorkArea() const override
    {
        SDL_Rect bounds;
        // The usable area, without the desktop's bars, is tried first, then the whole display; 640
        // by 480 stands in when both fail.
        if (SDL_GetDisplayUsableBounds(0, &bounds) != 0 && SDL_GetDisplayBounds(0, &bounds) != 0)
            return Rect{0, 0, 640, 480};
        return Rect{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    }

    // Activation is reported later, when SDL's focus event reaches Translate.
    bool ActivatesAtOnce() const override { return false; }

    void Pump() override
    {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
            Translate(event);
    }

    // Handles at most one event and leaves the others queued for Pump. The result is true even
    // when the time ran out, so it does not tell whether anything arrived.
    bool Wait(int timeoutMs) override
    {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, timeoutMs) != 0)
            Translate(event);
        return true;
    }

    void SetCursor(int x, int y) override { SDL_WarpMouseGlobal(x, y); }
    bool GetCursor(Point& point) override
    {
        SDL_GetGlobalMouseState(&point.x, &point.y);
        return true;
    }
    void SetCursorVisible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

private:
    // Window events become messages; keyboard, mouse and pad input is read as state by the input layer
    // (SDL keeps that state up to date while events are pumped), so those events are dropped here.
    void Translate(const SDL_Event& event)
    {
        if (event.type != SDL_WINDOWEVENT)
            return;
        WindowRecord* window = WindowFromNativeId(event.window.windowID);
        // Events for a window id that has no record are dropped.
        if (window == nullptr)
            return;
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            ActivateFromBackend(window, true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            ActivateFromBackend(window, false);
            break;
        case SDL_WINDOWEVENT_MOVED:
        {
            // A move carries only the new corner, so the size is taken from the old rectangle
            // first: one spanning 10 to 110 and moved to x 50 then spans 50 to 150.
            int width = window->rect.Width();
            int height = window->rect.Height();
            window->rect =
                Rect{event.window.data1, event.window.data2, event.window.data1 + width, event.window.data2 + height};
            PostFromBackend(window, kWmMove, 0, MakePointParam(event.window.data1, event.window.data2));
            break;
        }
        // SDL sends this for sizes set by the program as well as by the user, so a Place that
        // changes the size also ends in kWmSize. The data is the new width and height: left 50 and
        // width 200 give right 250.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window->rect.right = window->rect.left + event.window.data1;
            window->rect.bottom = window->rect.top + event.window.data2;
            window->needsPaint = true;
            PostFromBackend(window, kWmSize, 0, MakePointParam(event.window.data1, event.window.data2));
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            window->needsPaint = true;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // Only asks: the SDL window stays until DestroyNative is called.
            PostFromBackend(window, kWmClose, 0, 0);
            break;
        default:
            break;
        }
    }
};
} // namespace

WindowBackendImpl* SdlWindows()
{
    static SdlWindowBackend backend;
    // Runs once, on the first call; if video fails to start, every later call returns null too.
    static const bool ready = []
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            std::fprintf(stderr, "window: SDL video is not available: %s\n", SDL_GetError());
            return false;
        }
        return true;
    }();
    return ready ? &backend : nullptr;
}
} // namespace platform::detail
