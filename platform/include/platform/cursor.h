// The mouse cursor: its position on the desktop and whether it shows.
//
// With the SDL window backend the calls move and hide the real cursor; headless they keep the state,
// so code that centres or hides the cursor runs the same and tests can read what it did.
#pragma once

#include "platform/window.h"

namespace platform
{
/// Moves the cursor to desktop coordinates.
bool SetCursorPos(int x, int y);
bool GetCursorPos(Point& point);
/// The original's display counter: show adds one, hide takes one; the cursor shows while the counter is
/// 0 or more. Returns the new counter.
int ShowCursor(bool show);
bool IsCursorShown();
/// Tests: back to the start state (counter 0, position 0, 0, moves taken).
void ResetCursorForTesting();
/// Tests: SetCursorPos changes nothing from now on, as on a display that does not let programs move the
/// pointer; MoveCursorForTesting still moves it (the player's hand).
void RefuseCursorMovesForTesting(bool refused);
void MoveCursorForTesting(int x, int y);
} // namespace platform
