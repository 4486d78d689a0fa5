// Game pads.
#include "Media/GEPad.h"

#include "Foundation/GELog.h"
#include "platform/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// Reads game controllers through the platform layer and turns raw axes and button bytes into held,
// pressed-once and clicked buttons, stick angles and magnitudes, and flick gestures. GEInitPads
// has to run first, because GEPad::Init opens a device from the identifiers it collects. A pad
// joins this list in its constructor and leaves it in Close, and GEUpdateAllPads updates the pads
// listed here. Each Update drops the previous clicks and gesture results, then reads the device;
// the queries work on that reading. Click and gesture queries also advance their own state, so
// they notice changes only when they are called regularly.
GEMultiList GEPadList;

namespace
{
constexpr float kPi = 3.14159265358979f;

struct PadName
{
    int id;
    const char* name;
};
constexpr PadName kPadNames[18] = {
    {0, "LEFT"},
    {1, "UP"},
    {2, "RIGHT"},
    {3, "DOWN"},
    {4, "SQUARE"},
    {5, "TRIANGLE"},
    {6, "CIRCLE"},
    {7, "CROSS"},
    {8, "L1"},
    {9, "R1"},
    {10, "L2"},
    {11, "R2"},
    {12, "START"},
    {13, "SELECT"},
    {14, "ANALOG_LEFT_CLICK"},
    {15, "ANALOG_RIGHT_CLICK"},
    {16, "ANALOG_LEFT_MOVEMENT"},
    {17, "ANALOG_RIGHT_MOVEMENT"},
};

struct PadsState
{
    const PadName* names = nullptr;
    std::vector<int> devices; // ids of the created game-controller devices
};

PadsState& P()
{
    static PadsState state;
    return state;
}

bool ValidButton(int button)
{
    return button >= 0 && button < GEPad::kButtons;
}

// Gives the length, capped at 1 so that a diagonal such as (0.9, 0.9) does not report 1.27, and
// the angle in radians, counted from +x towards +y. The centre gives 0 for both, which also avoids
// the division by zero.
void StickPolar(float x, float y, float& magnitude, float& angleSum)
{
    const float m = std::sqrt(x * x + y * y);
    if (m == 0.0f)
    {
        magnitude = 0.0f;
        angleSum = 0.0f;
        return;
    }
    // Rounding can put a quotient a hair outside -1..1, where acos and asin have no value.
    const float nx = std::clamp(x / m, -1.0f, 1.0f), ny = std::clamp(y / m, -1.0f, 1.0f);
    magnitude = m < 1.0f ? m : 1.0f;
    // acos alone cannot tell y from -y, and asin alone cannot tell x from -x, so each is moved to
    // the right quadrant by the signs and the two are averaged. For (0, -1), a is 2 pi - pi / 2
    // and b is pi + pi / 2, both 3 pi / 2. Pointing exactly along +x gives 2 pi, not 0.
    const float a = ny > 0.0f ? std::acos(nx) : 2.0f * kPi - std::acos(nx);
    float b;
    if (nx > 0.0f && ny > 0.0f)
        b = std::asin(ny);
    else if (nx > 0.0f)
        b = std::asin(ny) + 2.0f * kPi;
    else
        b = kPi - std::asin(ny);
    angleSum = (a + b) * 0.5f;
}
} // namespace

int GEInitPads(void*)
{
    PadsState& p = P();
    p.names = kPadNames;
    p.devices.clear();
    // The first attached controller that can be opened; the enumeration stops there.
    for (const platform::input::PadInfo& pad : platform::input::ListPads())
    {
        const int handle = platform::input::OpenPad(pad.id);
        if (handle != 0)
        {
            // Opening is only a test here; GEPad::Init opens the device again for use.
            platform::input::ClosePad(handle);
            p.devices.push_back(pad.id);
            break;
        }
    }
    if (p.devices.empty())
    {
        // A machine without a game controller is no fault: the game plays with the keyboard and the mouse.
        GELog("GEInitPads : no game controller attached, the keyboard and the mouse play");
        return 51;
    }
    return 0;
}

void GEReleasePads()
{
    P().names = nullptr;
    P().devices.clear();
}

int GEPadDeviceCount()
{
    return static_cast<int>(P().devices.size());
}

int GEGetPadEnum(const char* name, int* id)
{
    // The comparison is case-sensitive. An unknown or null name answers 27 and leaves *id
    // untouched.
    if (name != nullptr)
        for (const PadName& entry : kPadNames)
            if (std::strcmp(entry.name, name) == 0)
            {
                if (id != nullptr)
                    *id = entry.id;
                return 0;
            }
    return 27;
}

int GEUpdateAllPads()
{
    int first = 0;
    GEMultiList view(GEPadList);
    while (auto* pad = static_cast<GEPad*>(view.GetNext()))
    {
        const int result = pad->Update();
        // A failing pad does not stop the others from being updated; the first error is the one
        // reported.
        if (result != 0 && first == 0)
            first = result;
    }
    return first;
}

void GEAcquireAllPads(bool acquire)
{
    GEMultiList view(GEPadList);
    while (auto* pad = static_cast<GEPad*>(view.GetNext()))
        pad->Acquire(acquire);
}

GEPad::GEPad()
{
    for (int& result : m_GestureResult)
        result = 74;
    GEPadList.AddStart(this);
}

GEPad::~GEPad()
{
    Close();
}

int GEPad::Init(int index, int value, platform::WindowHandle)
{
    m_Index = index;
    m_Value = value;
    const std::vector<int>& devices = P().devices;
    if (devices.empty())
    {
        GELog("GEPad::Init failed: Pad open failed");
        return 46;
    }
    // GEInitPads keeps at most one device, so after it any index but 0 ends here. This check comes
    // before the old handle is closed, so a refused index leaves an already open device in use.
    if (index < 0 || index >= static_cast<int>(devices.size()))
    {
        GELog("GEPad::Init failed: Direct Input desired pad unavailable");
        return 53;
    }
    // Initialising a pad again must give back its earlier handle first, or that handle would be
    // lost.
    if (m_Device != 0)
        platform::input::ClosePad(m_Device);
    m_Device = platform::input::OpenPad(devices[size_t(index)]);
    if (m_Device == 0)
    {
        GELog("GEPad::Init failed: Direct Input pad read failed");
        return 52;
    }
    m_Acquired = true;
    return 0;
}

void GEPad::Close()
{
    if (m_Device != 0)
        platform::input::ClosePad(m_Device);
    m_Device = 0;
    m_Acquired = false;
    GEPadList.Remove(this);
}

void GEPad::Acquire(bool acquire)
{
    if (m_Device != 0)
        m_Acquired = acquire;
}

void GEPad::ComputeSticks()
{
    float sum = 0.0f;
    StickPolar(m_LeftX, m_LeftY, m_LeftMagnitude, sum);
    m_LeftAngle = sum;
    StickPolar(m_RightX, m_RightY, m_RightMagnitude, sum);
    // The right angle is turned back by a quarter: a stick along +y gives 0 and one along +x gives
    // 3 pi / 2. The centre is handled apart, since it would otherwise read -pi / 2.
    m_RightAngle = m_RightMagnitude == 0.0f ? 0.0f : sum - kPi / 2.0f;
}

int GEPad::Update()
{
    std::memset(m_Clicked, 0, sizeof m_Clicked);
    for (int g = 0; g < kGestures; ++g)
    {
        m_GestureEvaluated[g] = 0;
        m_GestureResult[g] = 74;
    }
    if (m_Device == 0)
    {
        ComputeSticks();
        return 0;
    }
    platform::input::PadState state{};
    if (!m_Acquired)
        m_Acquired = true; // acquired again before the read
    const int read = platform::input::ReadPad(m_Device, state);
    // On a failed read the sticks and buttons keep their last values, while clicks and gesture
    // results are already cleared.
    if (read != platform::input::kPadOk)
        return 52;
    // Maps the raw range so that 0 gives -1, 32768 gives 0 and 65535 gives just under 1.
    m_LeftX = (static_cast<float>(state.x) - 32768.0f) / 32768.0f;
    m_LeftY = (static_cast<float>(state.y) - 32768.0f) / 32768.0f;
    m_RightX = (static_cast<float>(state.z) - 32768.0f) / 32768.0f;
    m_RightY = (static_cast<float>(state.rz) - 32768.0f) / 32768.0f;
    for (int b = 0; b < 32; ++b)
    {
        if ((state.buttons[b] & 0x80) != 0)
        {
            m_Down[b] = 1;
            m_ButtonValue[b] = 255.0f;
        }
        else
        {
            m_Down[b] = 0;
            m_ButtonValue[b] = 0.0f;
            // A release seen here ends the latch, so the next press counts as new even if nobody
            // asked about the button in between.
            m_Latched[b] = 0;
        }
    }
    ComputeSticks();
    return 0;
}

bool GEPad::IsButtonDown(int button)
{
    return enabled != 0 && ValidButton(button) && m_Down[button] != 0;
}

// True once per press: the first call that sees the button down latches it, and later calls answer
// false until it is released. With repeat true no latch is set, so every call answers true while
// the button is held.
bool GEPad::IsButtonPressedOnce(int button, bool repeat)
{
    if (enabled == 0 || !ValidButton(button))
        return false;
    if (m_Latched[button] != 0)
    {
        if (m_Down[button] == 0)
            m_Latched[button] = 0;
        return false;
    }
    if (m_Down[button] == 0)
        return false;
    if (!repeat)
        m_Latched[button] = 1;
    return true;
}

// Uses up the current press, so that IsButtonPressedOnce ignores it until the button has been let
// go.
void GEPad::LatchButton(int button)
{
    if (enabled != 0 && ValidButton(button) && m_Down[button] != 0)
        m_Latched[button] = 1;
}

// A click is a release after a press that this method itself has seen: one call while the button
// is down sets the pending mark, and a later call with it up reports the click. The answer then
// stays true for all callers until Update or ClearClicks.
bool GEPad::IsButtonClicked(int button, bool evenWhenDisabled)
{
    if (!ValidButton(button) || (enabled == 0 && !evenWhenDisabled))
        return false;
    if (m_Clicked[button] != 0)
        return true;
    if (m_Pending[button] != 0 && m_Down[button] == 0)
    {
        m_Pending[button] = 0;
        m_Clicked[button] = 1;
        return true;
    }
    if (m_Down[button] != 0)
        m_Pending[button] = 1;
    return false;
}

bool GEPad::GetClickedButton(int* button)
{
    // The lowest clicked index wins. Asking also sets the pending marks of the buttons passed on
    // the way, so this scan can detect clicks by itself, even on a disabled pad.
    for (int b = 0; b < kButtons; ++b)
        if (IsButtonClicked(b, true))
        {
            if (button != nullptr)
                *button = b;
            return true;
        }
    return false;
}

void GEPad::ClearClicks()
{
    // Pending presses and gesture progress survive, so a button held now can still become a click
    // on release. ResetButtons drops those too.
    std::memset(m_Clicked, 0, sizeof m_Clicked);
    for (int g = 0; g < kGestures; ++g)
    {
        m_GestureEvaluated[g] = 0;
        m_GestureResult[g] = 74;
    }
}

void GEPad::ResetButtons()
{
    std::memset(m_Pending, 0, sizeof m_Pending);
    std::memset(m_Clicked, 0, sizeof m_Clicked);
    for (int g = 0; g < kGestures; ++g)
    {
        m_GestureState[g] = 0;
        m_GestureResult[g] = 74;
        m_GestureEvaluated[g] = 0;
    }
}

void GEPad::ClearGesture(int gesture)
{
    if (gesture >= 0 && gesture < 4)
        m_GestureState[gesture] = 0;
}

float GEPad::GetLeftAngle()
{
    return enabled != 0 ? m_LeftAngle : 0.0f;
}

float GEPad::GetLeftMagnitude()
{
    // Small deflections count as centre. The value is not rescaled, so it jumps from 0 to just
    // above 0.4.
    return enabled != 0 && m_LeftMagnitude > 0.4f ? m_LeftMagnitude : 0.0f;
}

float GEPad::GetRightMagnitude()
{
    return enabled != 0 && m_RightMagnitude > 0.16f ? m_RightMagnitude : 0.0f;
}

float GEPad::GetLeftX()
{
    return enabled != 0 && std::fabs(m_LeftX) > 0.4f ? m_LeftX : 0.0f;
}

float GEPad::GetLeftY()
{
    return enabled != 0 && std::fabs(m_LeftY) > 0.4f ? m_LeftY : 0.0f;
}

namespace
{
float RightScaled(float v)
{
    const float a = std::fabs(v);
    if (a <= 0.4f)
        return 0.0f;
    // Stretches what lies beyond the dead zone back to the full range, so movement starts smoothly
    // from 0: 0.7 gives 0.5 and 1 gives 1.
    const float scaled = (a - 0.4f) * 1.6666666f;
    return v < 0.0f ? -scaled : scaled;
}
} // namespace

float GEPad::GetRightX()
{
    return enabled != 0 ? RightScaled(m_RightX) : 0.0f;
}

float GEPad::GetRightY()
{
    return enabled != 0 ? RightScaled(m_RightY) : 0.0f;
}

// Follows a flick through three states: 0 waits for the stick to be centred, 1 waits for the push,
// 2 waits for the return to centre. The answer is 0 when the flick is complete, 75 when the stick
// strays and 74 while undecided.
int GEPad::TestSequence(int gesture)
{
    if (gesture < 0 || gesture >= kGestures)
        return 74;
    if (gesture >= 4)
        return 20;
    if (enabled == 0)
        return 74;
    // The state advances at most once per Update; further callers get the stored answer, so
    // several can ask about the same gesture without disturbing it.
    if (m_GestureEvaluated[gesture] != 0)
        return m_GestureResult[gesture];
    m_GestureEvaluated[gesture] = 1;
    const float x = GetLeftX();
    const float y = GetLeftY();
    // The getters return 0 up to 0.4, so a stick resting slightly off centre still counts as
    // neutral.
    const bool neutral = x == 0.0f && y == 0.0f;
    // Success and failure tests of the four flicks: along the axis beyond 0.95 while the other axis stays
    // within 0.6; failure when the stick goes the other way or leaves that band.
    bool success = false, failure = false;
    switch (gesture)
    {
    case 0:
        success = x < -0.95f && y > -0.6f && y < 0.6f;
        failure = x > 0.0f || y <= -0.6f || y >= 0.6f;
        break;
    case 1:
        success = x > 0.95f && y > -0.6f && y < 0.6f;
        failure = x < 0.0f || y <= -0.6f || y >= 0.6f;
        break;
    case 2:
        success = y < -0.95f && x > -0.6f && x < 0.6f;
        failure = y > 0.0f || x <= -0.6f || x >= 0.6f;
        break;
    default:
        success = y > 0.95f && x > -0.6f && x < 0.6f;
        failure = y < 0.0f || x <= -0.6f || x >= 0.6f;
        break;
    }
    int& state = m_GestureState[gesture];
    int result = 74;
    if (state == 0)
    {
        if (neutral)
            state = 1;
    }
    else if (state == 1)
    {
        if (success)
            state = 2;
        else if (failure)
        {
            result = 75;
            if (gesture == 0)
                state = 0;
        }
    }
    else
    {
        // For gesture 0, x readings of 0, -1 and 0 in three successive updates, with y at 0, lead
        // through states 1 and 2 to this branch, which answers 0 and starts over.
        if (neutral)
        {
            state = 0;
            result = 0;
        }
        else if (failure)
            result = 75;
    }
    m_GestureResult[gesture] = result;
    return result;
}
