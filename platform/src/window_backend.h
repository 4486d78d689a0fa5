// Private to the window service: the window record and the interface a backend (SDL or headless)
// implements. window.cpp keeps the classes, the windows, the queue and the message rules; a backend only
// makes, moves and shows the desktop's windows, measures the desktop and turns its events into messages.
#pragma once

#include "platform/window.h"

#include <string>
#include <vector>

namespace platform
{
struct WindowRecord
{
    std::string className;
    WindowProc procedure = nullptr;
    uint32_t style = 0;
    std::string title;
    Rect rect; // whole window, desktop coordinates
    bool visible = false;
    bool needsPaint = false;
    bool alive = true; // records are kept after DestroyWindow so a stale handle is never reused
    std::vector<intptr_t> extra;
    void* native = nullptr; // the backend's window
    uint32_t nativeId = 0;
};

namespace detail
{
class WindowBackendImpl
{
public:
    virtual ~WindowBackendImpl() = default;
    virtual WindowBackend Kind() const = 0;
    /// True when windows show on a real display (SDL's "offscreen" and "dummy" drivers have none).
    virtual bool HasDisplay() const = 0;
    /// Makes the desktop's window for a record whose rect, style and title are set; hidden.
    virtual bool CreateNative(WindowRecord& window) = 0;
    virtual void DestroyNative(WindowRecord& window) = 0;
    virtual void Show(WindowRecord& window, bool show, bool activate) = 0;
    /// Applies the record's rect.
    virtual void Place(WindowRecord& window) = 0;
    virtual void SetTitle(WindowRecord& window) = 0;
    /// The frame thickness around the client area for a style: left, top, right, bottom.
    virtual Rect Frame(uint32_t style) const = 0;
    virtual Rect WorkArea() const = 0;
    /// True when showing and activating take effect at once (headless); false when the desktop reports
    /// activation later as an event.
    virtual bool ActivatesAtOnce() const = 0;
    /// Reads the desktop's pending events and turns them into messages (PostFromBackend).
    virtual void Pump() = 0;
    /// Waits up to timeoutMs for a desktop event; false when nothing can ever arrive.
    virtual bool Wait(int timeoutMs) = 0;
    // Cursor.
    virtual void SetCursor(int x, int y) = 0;
    virtual bool GetCursor(Point& point) = 0;
    virtual void SetCursorVisible(bool visible) = 0;
};

WindowBackendImpl* HeadlessBackend();
/// The SDL backend, or null when SDL has no display (or the build has no SDL).
WindowBackendImpl* SdlBackend();
/// The backend in use.
WindowBackendImpl& Backend();

// Called by backends while pumping.
WindowRecord* WindowFromNativeId(uint32_t nativeId);
void PostFromBackend(WindowRecord* window, unsigned message, uintptr_t wParam, intptr_t lParam);
void ActivateFromBackend(WindowRecord* window, bool active);
} // namespace detail
} // namespace platform
