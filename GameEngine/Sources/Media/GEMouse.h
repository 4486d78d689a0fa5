// GEMouse: the mouse as the game reads it: the cursor kept at the main window's centre, look deltas from how
// far it moved since the last update (measured from where the cursor was left then, centreX and centreY), and
// the left and right buttons with the click rule of the keyboard.
#pragma once

#include <cstdint>

class GEMouse
{
public:
    /// Slots of the button arrays.
    static constexpr int kLeft = 0;
    static constexpr int kRight = 2;
    static constexpr int kSlots = 9;

    /// Reads the cursor and the buttons, recentres the cursor on the main window; 0.
    int Update();
    /// Update while the main window is active (GEWindowActive); while another window is, the pointer is the
    /// desktop's: it is left where it is, the mouse reads as still with its buttons up, and the next update
    /// measures from where the pointer then stands. 0.
    int UpdateWhenActive();
    /// The keyboard's click rule on the mouse arrays.
    bool IsButtonClicked(int slot);
    /// Forgets the presses not yet turned into clicks and the clicks not yet read (a page that opens starts
    /// without what the player did before it).
    void ClearClicks();
    /// Start-up and release steps of the application (nothing to open).
    void Initialize() {}
    void Release() {}

    int cursorX = 0;
    int centreX = 0;
    int cursorY = 0;
    int centreY = 0;
    int left = 0;
    int right = 0;
    uint8_t down[kSlots] = {};
    uint8_t pending[kSlots] = {};
    uint8_t clicked[kSlots] = {};
    float lookDeltaX = 0.0f;
    float lookDeltaY = 0.0f;
};

/// The one mouse.
extern GEMouse GEGlobalMouse;
