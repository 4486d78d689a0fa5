// The headless window backend: no display. Windows are records only; the frame, the desktop and the
// cursor are fixed numbers, chosen to look like the original's desktop so the frame arithmetic shows.
#include "window_backend.h"

namespace platform::detail
{
namespace
{
// A caption of 19 pixels over a 3-pixel border on every side: what AdjustWindowRectEx gave the original
// for WS_CAPTION | WS_SYSMENU.
constexpr int kBorder = 3;
constexpr int kCaption = 19;
constexpr int kDesktopWidth = 1280;
constexpr int kDesktopHeight = 1024;
constexpr int kTaskBar = 32;

class HeadlessWindows final : public WindowBackendImpl
{
public:
    WindowBackend Kind() const override { return WindowBackend::Headless; }
    bool HasDisplay() const override { return false; }
    bool CreateNative(WindowRecord&) override { return true; }
    void DestroyNative(WindowRecord&) override {}
    void Show(WindowRecord&, bool, bool) override {}
    void Place(WindowRecord&) override {}
    void SetTitle(WindowRecord&) override {}
    Rect Frame(uint32_t style) const override
    {
        if ((style & kWsCaption) == kWsCaption)
            return Rect{kBorder, kBorder + kCaption, kBorder, kBorder};
        return Rect{};
    }
    Rect WorkArea() const override { return Rect{0, 0, kDesktopWidth, kDesktopHeight - kTaskBar}; }
    bool ActivatesAtOnce() const override { return true; }
    void Pump() override {}
    bool Wait(int) override { return false; }
    void SetCursor(int x, int y) override { m_cursor = Point{x, y}; }
    bool GetCursor(Point& point) override
    {
        point = m_cursor;
        return true;
    }
    void SetCursorVisible(bool) override {}

private:
    Point m_cursor;
};
} // namespace

WindowBackendImpl* HeadlessBackend()
{
    static HeadlessWindows backend;
    return &backend;
}
} // namespace platform::detail
