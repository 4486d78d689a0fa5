// Input devices: the keyboard as a state of 256 key codes, the mouse buttons, and game pads with the state
// layout of a classic joystick (six axes 0..65535 centred on 32768, two sliders, four hats, 32 buttons).
//
// Key codes are the classic keyboard scan codes (1 Escape, 2..11 the digit row, 16 Q, 28 Return, 57 Space,
// 200 Up ...; 0x80 added to the codes of the extended keys), which the game's key tables and stored key
// settings use. With SDL the keyboard state is SDL's, mapped from scancodes; pads are SDL game controllers,
// their buttons laid out as a PlayStation pad on a USB adapter: 0 triangle, 1 circle, 2 cross, 3 square,
// 4 L2, 5 R2, 6 L1, 7 R1, 8 select, 9 left stick click, 10 right stick click, 11 start, 12 up, 13 right,
// 14 down, 15 left; axes: left stick x, y, right stick x (the third axis) and y (the sixth), the triggers
// on the fourth and fifth.
//
// Scripted input: every device also reads a state that tests (or a recorded trace) set through the
// Inject* calls; it is combined with the real devices (a key is down when either says so). Scripted pads
// are attached and detached like real ones. SetScriptedOnly(true) ignores the real devices entirely.
//
// Hot-plugging: the list of pads is read afresh on every ListPads; a pad that goes away makes ReadPad of
// its handle answer kPadLost until it comes back (a real pad is found again by its device path or name),
// and never disturbs the keyboard, the mouse or the other pads.
//
// One thread (the game's) uses these calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::input
{
/// The state of a pad, 80 bytes in the classic joystick layout.
struct PadState
{
    int32_t x, y, z;    // left stick x, y; right stick x
    int32_t rx, ry, rz; // triggers (left, right); right stick y
    int32_t sliders[2];
    uint32_t hats[4];    // 0xFFFFFFFF centred
    uint8_t buttons[32]; // 0x80 down
};
static_assert(sizeof(PadState) == 80);

struct PadInfo
{
    int id = 0;       // stable while the pad stays attached
    std::string name; // the product name
};

enum PadResult : int
{
    kPadOk = 0,
    kPadLost = 1, // unplugged (or not yet back); the state is not changed
    kPadBad = 2,  // not a handle of an open pad
};

// --- Keyboard ---------------------------------------------------------------------------------------------
/// Opens the keyboard; false when no keyboard can be read at all (never, today: the scripted one is always
/// there).
bool OpenKeyboard();
void CloseKeyboard();
bool IsKeyboardOpen();
/// Writes 256 bytes, 0x80 for every key down; false when the keyboard is not open.
bool ReadKeyboard(uint8_t state[256]);
/// The key code of an SDL scancode, 0 when it has none.
int KeyCodeFromScancode(int scancode);

// --- Mouse buttons -----------------------------------------------------------------------------------------
enum MouseButton : int
{
    kMouseLeft = 0,
    kMouseRight = 1,
    kMouseMiddle = 2,
};
bool IsMouseButtonDown(int button);

// --- Pads ----------------------------------------------------------------------------------------------------
/// The game controllers attached now, in the order they were attached.
std::vector<PadInfo> ListPads();
/// Opens the pad of that id: a handle (> 0), or 0 when no such pad is attached.
int OpenPad(int id);
void ClosePad(int handle);
/// Reads the pad's state. kPadOk, kPadLost (state unchanged) or kPadBad.
int ReadPad(int handle, PadState& state);

// --- Scripted input ----------------------------------------------------------------------------------------
void SetScriptedOnly(bool only);
void InjectKey(int code, bool down);
void InjectMouseButton(int button, bool down);
/// Attaches a scripted pad (centred sticks, no button down) and answers its id.
int InjectPadAttach(const std::string& name);
void InjectPadDetach(int id);
/// Axis 0..5 (x, y, z, rx, ry, rz), value 0..65535 (clamped).
void InjectPadAxis(int id, int axis, int value);
void InjectPadButton(int id, int button, bool down);
/// Everything scripted released: keys up, buttons up, scripted pads detached, real devices used again.
void ResetScriptedInput();
} // namespace platform::input
