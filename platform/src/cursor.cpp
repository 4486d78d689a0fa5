// The cursor: position and the display counter, over the window backend.
#include "platform/cursor.h"

#include "window_backend.h"

#include <atomic>

namespace platform
{
namespace
{
std::atomic<int> g_displayCount{0};
std::atomic<bool> g_moveRefused{false};
} // namespace

bool SetCursorPos(int x, int y)
{
    // A display that does not let programs move the pointer: the call is taken and nothing moves.
    if (!g_moveRefused.load())
        detail::Backend().SetCursor(x, y);
    return true;
}

bool GetCursorPos(Point& point)
{
    return detail::Backend().GetCursor(point);
}

int ShowCursor(bool show)
{
    int count = show ? ++g_displayCount : --g_displayCount;
    // The cursor changes only when the counter crosses between -1 and 0.
    if ((show && count == 0) || (!show && count == -1))
        detail::Backend().SetCursorVisible(show);
    return count;
}

bool IsCursorShown()
{
    return g_displayCount.load() >= 0;
}

void ResetCursorForTesting()
{
    g_displayCount = 0;
    g_moveRefused = false;
    detail::Backend().SetCursor(0, 0);
}

void RefuseCursorMovesForTesting(bool refused)
{
    g_moveRefused = refused;
}

void MoveCursorForTesting(int x, int y)
{
    detail::Backend().SetCursor(x, y);
}
} // namespace platform
