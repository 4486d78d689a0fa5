// GEPad: a game pad polled once a frame: 33 buttons (32 from the device, the last never set) with the
// keyboard's press, latch and click rules, two sticks with their dead zones, magnitudes and angles, and
// eight stick-gesture recognisers.
//
// Pads are opened from the created-device list that GEInitPads fills (at most one device, the first game
// controller that can be opened). Every constructed pad joins the front of GEPadList; the controllers test
// the pad at its front. A pad whose device is unplugged keeps its last values (Update answers 52) and goes on
// when it comes back.
#pragma once

#include "Foundation/GEMultiList.h"
#include "platform/window.h"

#include <cstdint>

class GEPad
{
public:
    static constexpr int kButtons = 33;
    static constexpr int kGestures = 8;

    GEPad();
    ~GEPad();
    GEPad(const GEPad&) = delete;
    GEPad& operator=(const GEPad&) = delete;

    /// Takes the device at index of the created-device list. 46 "Pad open failed" when the list is empty,
    /// 53 when the index is not below its count. The game opens pad 0 with value 0.
    int Init(int index, int value, platform::WindowHandle window);
    /// Closes the device and leaves the pad list.
    void Close();
    /// The per-frame poll: 0, or 52 "Direct Input pad read failed" (the previous values stay).
    int Update();
    /// Acquired or not (window activation); nothing without a device.
    void Acquire(bool acquire);

    bool IsButtonDown(int button);
    bool IsButtonPressedOnce(int button, bool repeat);
    void LatchButton(int button);
    /// The click rule; while the pad is disabled only with evenWhenDisabled, else false untouched.
    bool IsButtonClicked(int button, bool evenWhenDisabled);
    /// The click rule (even when disabled) on buttons 0..32; the first clicked wins.
    bool GetClickedButton(int* button);
    void ClearClicks();
    void ResetButtons();

    float GetLeftAngle();
    float GetLeftMagnitude();
    float GetRightMagnitude();
    float GetLeftX();
    float GetLeftY();
    float GetRightX();
    float GetRightY();
    /// Gesture 0..3 (left, right, up, down flick of the left stick): 0 done, 74 not (yet) happened, 75
    /// failed; gestures 4..7: 20 "No implemented yet :)". Evaluated once a poll.
    int TestSequence(int gesture);
    /// Gesture 0..3 starts again from state 0 (it must see the stick at rest before it can happen again);
    /// its result of this poll is kept. Other gestures: nothing.
    void ClearGesture(int gesture);

    /// Stick and angle values as stored (tests and the game's own reads).
    float GetRightAngle() const { return m_RightAngle; }
    float GetRawLeftX() const { return m_LeftX; }
    float GetRawLeftY() const { return m_LeftY; }
    float GetRawRightX() const { return m_RightX; }
    float GetRawRightY() const { return m_RightY; }
    bool HasDevice() const { return m_Device != 0; }

    uint8_t enabled = 1;

private:
    void ComputeSticks();

    int m_Index = 0;
    int m_Value = 0;
    uint8_t m_Down[kButtons] = {};
    float m_ButtonValue[kButtons] = {};
    uint8_t m_Pending[kButtons] = {};
    uint8_t m_Clicked[kButtons] = {};
    uint8_t m_Latched[kButtons] = {};
    float m_LeftX = 0.0f, m_LeftY = 0.0f, m_LeftMagnitude = 0.0f, m_LeftAngle = 0.0f;
    float m_RightX = 0.0f, m_RightY = 0.0f, m_RightMagnitude = 0.0f, m_RightAngle = 0.0f;
    int m_Device = 0; // the platform's pad handle, 0 without device
    bool m_Acquired = false;
    int m_GestureState[kGestures] = {};
    int m_GestureResult[kGestures] = {};
    uint8_t m_GestureEvaluated[kGestures] = {};
};

/// Every constructed pad, the newest first.
extern GEMultiList GEPadList;

/// Builds the pad event names and the created-device list. 51 "Direct Input pad initialization failed"
/// when no game controller can be opened, 26 when the name table cannot be allocated.
int GEInitPads(void* instance);
/// Frees the name table and the created-device list.
void GEReleasePads();
/// The event code of an exact pad event name ("LEFT", "CROSS", "ANALOG_RIGHT_MOVEMENT" ...); 27 when none.
int GEGetPadEnum(const char* name, int* id);
/// Polls every pad of the list; the first failure (the walk goes on).
int GEUpdateAllPads();
/// Every pad acquired or not.
void GEAcquireAllPads(bool acquire);
/// The created-device list's count (0 or 1).
int GEPadDeviceCount();
