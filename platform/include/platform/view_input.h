// The little input a viewer program needs (the window demo's orbiting camera): the pointer inside the
// focused window with its buttons, and the Escape key. Read after the message queue was served, so the
// state is the one the last messages left. Headless, nothing is pressed and the pointer stays at 0, 0.
#pragma once

namespace platform
{
struct ViewInput
{
    int x = 0; // pointer position in the focused window's client area, pixels
    int y = 0;
    bool leftButton = false;
    bool rightButton = false;
    bool escape = false; // the Escape key is down
};

/// The current state.
ViewInput GetViewInput();
} // namespace platform
