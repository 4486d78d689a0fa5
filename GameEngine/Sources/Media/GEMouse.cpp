// The mouse.
#include "Media/GEMouse.h"

#include "Foundation/GEApplicationWin32.h"
#include "platform/cursor.h"
#include "platform/input.h"
#include "platform/window.h"

#include <cstring>

GEMouse GEGlobalMouse;

int GEMouse::Update()
{
    std::memset(down, 0, sizeof down);
    std::memset(clicked, 0, sizeof clicked);
    lookDeltaX = 0.0f;
    lookDeltaY = 0.0f;

    platform::Point cursor;
    platform::GetCursorPos(cursor);
    // The deltas are measured from the centre the previous update stored.
    lookDeltaX = static_cast<float>(centreX - cursor.x) / 32.0f;
    lookDeltaY = static_cast<float>(centreY - cursor.y) / 32.0f;
    cursorX = cursor.x;
    cursorY = cursor.y;

    left = platform::input::IsMouseButtonDown(platform::input::kMouseLeft) ? 1 : 0;
    right = platform::input::IsMouseButtonDown(platform::input::kMouseRight) ? 1 : 0;

    // The next update measures from where the cursor is now: the window's centre when it could be put back
    // there, else where it stands. A display that refuses to move the pointer (some do, for a window that has
    // not captured it) or a cursor kept outside the window would otherwise turn a still mouse into a constant
    // movement towards the centre, every frame.
    centreX = cursor.x;
    centreY = cursor.y;
    platform::Rect rect;
    if (GEMainWindow != nullptr && platform::GetWindowRect(GEMainWindow, rect))
    {
        platform::SetCursorPos(static_cast<int>(rect.left + rect.Width() * 0.5),
                               static_cast<int>(rect.top + rect.Height() * 0.5));
        platform::Point landed;
        if (platform::GetCursorPos(landed))
        {
            centreX = landed.x;
            centreY = landed.y;
        }
    }
    if (left != 0)
        down[kLeft] = 1;
    if (right != 0)
        down[kRight] = 1;
    return 0;
}

int GEMouse::UpdateWhenActive()
{
    if (GEWindowActive != 0)
        return Update();
    // The menu pages and the inventory screen once called Update every frame whatever window was active, which
    // pulled the pointer back to the middle of the game's window every frame while the player worked in
    // another one.
    std::memset(down, 0, sizeof down);
    left = right = 0;
    lookDeltaX = 0.0f;
    lookDeltaY = 0.0f;
    platform::Point cursor;
    if (platform::GetCursorPos(cursor))
    {
        cursorX = centreX = cursor.x;
        cursorY = centreY = cursor.y;
    }
    return 0;
}

void GEMouse::ClearClicks()
{
    std::memset(pending, 0, sizeof pending);
    std::memset(clicked, 0, sizeof clicked);
}

bool GEMouse::IsButtonClicked(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    if (clicked[slot] != 0)
        return true;
    if (pending[slot] != 0 && down[slot] == 0)
    {
        pending[slot] = 0;
        clicked[slot] = 1;
        return true;
    }
    if (down[slot] != 0)
        pending[slot] = 1;
    return false;
}
