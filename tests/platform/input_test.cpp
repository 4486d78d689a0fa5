// Input devices: scan codes of SDL's scancodes, scripted keys, buttons and pads attached and detached.
#include "platform/input.h"

#include <gtest/gtest.h>

namespace input = platform::input;

// Checks how the scripted input layer answers: first a table of scancodes mapped to key codes,
// where unmapped codes such as 300 give 0, then keyboard, mouse and pad state. The device state
// lives in the input namespace, not in the test, so the second test resets it at both ends.
TEST(Input, ScancodesGiveTheClassicKeyCodes)
{
    struct Case
    {
        int scancode;
        int code;
    } cases[] = {
        {4, 30},    // A
        {20, 16},   // Q
        {29, 44},   // Z
        {30, 2},    // 1
        {39, 11},   // 0
        {40, 28},   // Return
        {41, 1},    // Escape
        {44, 57},   // Space
        {58, 59},   // F1
        {69, 88},   // F12
        {82, 200},  // Up
        {81, 208},  // Down
        {88, 156},  // keypad Enter
        {224, 29},  // left Ctrl
        {230, 184}, // right Alt
        {120, 232}, // Stop: the web-stop key
        {272, 232}, // application-control Stop
        {271, 233}, // application-control Forward: web forward
        {0, 0},     // none
        {300, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(input::KeyCodeFromScancode(c.scancode), c.code) << "scancode " << c.scancode;
}

TEST(Input, ScriptedDevicesReadBackAndPadsComeAndGo)
{
    input::ResetScriptedInput();
    input::SetScriptedOnly(true);
    uint8_t state[256];
    EXPECT_FALSE(input::ReadKeyboard(state)); // not open
    // Injected keys are read back only once the keyboard is open; the read before this call must
    // fail.
    ASSERT_TRUE(input::OpenKeyboard());
    input::InjectKey(200, true);
    // The state array has 256 entries, so code 300 has no place in it.
    input::InjectKey(300, true); // ignored
    ASSERT_TRUE(input::ReadKeyboard(state));
    EXPECT_EQ(state[200], 0x80);
    EXPECT_EQ(state[1], 0);
    input::InjectMouseButton(input::kMouseRight, true);
    EXPECT_TRUE(input::IsMouseButtonDown(input::kMouseRight));
    EXPECT_FALSE(input::IsMouseButtonDown(input::kMouseLeft));
    EXPECT_FALSE(input::IsMouseButtonDown(7));

    const int a = input::InjectPadAttach("A");
    const int b = input::InjectPadAttach("B");
    ASSERT_EQ(input::ListPads().size(), 2u);
    const int handle = input::OpenPad(b);
    ASSERT_GT(handle, 0);
    // Axis 5 reads back as rz, and 70000 is clamped to 65535, the top of the 16-bit range.
    input::InjectPadAxis(b, 5, 70000);
    input::InjectPadButton(b, 31, true);
    input::PadState pad{};
    ASSERT_EQ(input::ReadPad(handle, pad), input::kPadOk);
    EXPECT_EQ(pad.rz, 65535);
    // An axis that got no input rests at the centre, 32768.
    EXPECT_EQ(pad.x, 32768);
    EXPECT_EQ(pad.buttons[31], 0x80);
    EXPECT_EQ(pad.hats[0], 0xFFFFFFFFu);
    // The handle outlives its device: reads give kPadLost until ClosePad, then kPadBad.
    input::InjectPadDetach(b);
    EXPECT_EQ(input::ReadPad(handle, pad), input::kPadLost);
    EXPECT_EQ(pad.rz, 65535); // unchanged
    ASSERT_EQ(input::ListPads().size(), 1u);
    EXPECT_EQ(input::ListPads()[0].id, a);
    // 0 means no handle, so a detached id cannot be opened again.
    EXPECT_EQ(input::OpenPad(b), 0);
    input::ClosePad(handle);
    EXPECT_EQ(input::ReadPad(handle, pad), input::kPadBad);
    input::CloseKeyboard();
    input::ResetScriptedInput();
}
