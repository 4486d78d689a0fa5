// Keyboard, mouse and pads driven by scripted input injected at the platform layer, frame by frame: press,
// latch and click rules, key names and the names file, mouse look deltas, stick dead zones, angles and
// gestures, and a pad unplugged and plugged again.
#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GEEngineHooks.h"
#include "GameEngine/Media/MediaTestSupport.h"
#include "Media/GEDeviceHooks.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMouse.h"
#include "Media/GEPad.h"
#include "platform/cursor.h"
#include "platform/input.h"
#include "platform/messages.h"

#include <cmath>

using namespace media_test;
namespace input = platform::input;

namespace
{
constexpr float kPi = 3.14159265358979f;

class GEInputTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        input::ResetScriptedInput();
        input::SetScriptedOnly(true);
        ASSERT_EQ(GEKeyboardManager::Create(), 0);
        GEKeyboardManager::Reset();
    }
    void TearDown() override
    {
        GEKeyboardManager::Release();
        GEReleasePads();
        input::ResetScriptedInput();
        platform::ResetCursorForTesting();
        MediaTest::TearDown();
    }
};

struct KeyFrame
{
    bool down;          // key 16 (Q) held in this poll
    bool pressedOnce;   // IsKeyPressedOnce(16, false)
    bool pressedRepeat; // IsKeyPressedOnce(16, true) (on key 17, mirrored)
    bool clicked;       // IsKeyClicked(16)
};
} // namespace

TEST_F(GEInputTest, KeyPressesLatchesAndClicksFollowThePollsFrameByFrame)
{
    // Q held for three frames, then released for two; W mirrors Q for the repeat query.
    const KeyFrame frames[] = {
        {false, false, false, false},
        {true, true, true, false},  // first frame down: once, the click query sees it down (pending)
        {true, false, true, false}, // held: latched
        {true, false, true, false},
        {false, false, false, true}, // first frame after the release: clicked
        {false, false, false, false},
    };
    int index = 0;
    for (const KeyFrame& f : frames)
    {
        SCOPED_TRACE(index++);
        input::InjectKey(16, f.down);
        input::InjectKey(17, f.down);
        GEKeyboardManager::Handle();
        EXPECT_EQ(GEKeyboardManager::IsKeyDown(16), f.down);
        EXPECT_EQ(GEKeyboardManager::IsKeyPressedOnce(16, false), f.pressedOnce);
        EXPECT_EQ(GEKeyboardManager::IsKeyPressedOnce(17, true), f.pressedRepeat);
        EXPECT_EQ(GEKeyboardManager::IsKeyClicked(16), f.clicked);
        // A clicked key stays clicked until the next poll.
        EXPECT_EQ(GEKeyboardManager::IsKeyClicked(16), f.clicked);
    }

    // A release not seen by a click query while the key was held is no click.
    input::InjectKey(57, true);
    GEKeyboardManager::Handle();
    input::InjectKey(57, false);
    GEKeyboardManager::Handle();
    EXPECT_FALSE(GEKeyboardManager::IsKeyClicked(57));

    // GetClickedKey walks the codes in order; LatchKey stops a press from counting.
    input::InjectKey(30, true);
    input::InjectKey(200, true);
    GEKeyboardManager::Handle();
    int code = -1;
    EXPECT_FALSE(GEKeyboardManager::GetClickedKey(&code)); // sets pending on both
    GEKeyboardManager::LatchKey(30);
    EXPECT_FALSE(GEKeyboardManager::IsKeyPressedOnce(30, false));
    input::InjectKey(30, false);
    input::InjectKey(200, false);
    GEKeyboardManager::Handle();
    EXPECT_TRUE(GEKeyboardManager::GetClickedKey(&code));
    EXPECT_EQ(code, 30);

    // Reset forgets everything; an inactive window's keyboard reads nothing until it is acquired again (its
    // polls once took it back at once).
    input::InjectKey(1, true);
    GEKeyboardManager::Handle();
    GEKeyboardManager::Acquire(false);
    GEKeyboardManager::Reset();
    EXPECT_FALSE(GEKeyboardManager::IsKeyDown(1));
    GEKeyboardManager::Handle();
    EXPECT_FALSE(GEKeyboardManager::IsKeyDown(1));
    GEKeyboardManager::Acquire(true);
    GEKeyboardManager::Handle();
    EXPECT_TRUE(GEKeyboardManager::IsKeyDown(1));
    // ClearClicks forgets an unfinished press (Return) and a click already made (Escape); a held key stays down
    // and a latched one latched (Space).
    input::InjectKey(28, true);
    input::InjectKey(57, true);
    GEKeyboardManager::Handle();
    EXPECT_FALSE(GEKeyboardManager::IsKeyClicked(1));
    EXPECT_FALSE(GEKeyboardManager::IsKeyClicked(28));
    EXPECT_TRUE(GEKeyboardManager::IsKeyPressedOnce(57, false));
    input::InjectKey(1, false);
    GEKeyboardManager::Handle();
    EXPECT_TRUE(GEKeyboardManager::IsKeyClicked(1));
    GEKeyboardManager::ClearClicks();
    EXPECT_FALSE(GEKeyboardManager::IsKeyClicked(1));
    EXPECT_TRUE(GEKeyboardManager::IsKeyDown(28));
    EXPECT_FALSE(GEKeyboardManager::IsKeyPressedOnce(57, false));
    input::InjectKey(28, false);
    input::InjectKey(57, false);
    GEKeyboardManager::Handle();
    EXPECT_FALSE(GEKeyboardManager::IsKeyClicked(28));
    // Codes outside 0..255 are never down.
    EXPECT_FALSE(GEKeyboardManager::IsKeyDown(256));
    EXPECT_FALSE(GEKeyboardManager::IsKeyClicked(-1));
}

TEST_F(GEInputTest, KeyNamesComeBuiltInAndFromTheNamesFile)
{
    struct Case
    {
        const char* name;
        int result;
        int code;
    } cases[] = {
        {"Escape", 0, 1},         {"escape", 27, -1}, {"Q", 0, 16}, {"Numpad star", 0, 55}, {"R.alt", 0, 184},
        {"Media select", 0, 237}, {"???", 0, 0},      {"", 27, -1}, {"Nothing", 27, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int code = -1;
        EXPECT_EQ(GEGetKeyEnum(c.name, &code), c.result);
        EXPECT_EQ(code, c.code);
    }
    EXPECT_EQ(GEKeyboardManager::GetKeyName(84), nullptr);
    EXPECT_EQ(GEKeyboardManager::GetKeyTable()[255].code, 0);
    EXPECT_EQ(GEKeyboardManager::GetKeyTable()[254].code, 254);

    // A names file: every key of the list, each on its own line. Both "[KEY_BACK]" and "[KEY_BACKSPACE]"
    // name code 14: the second wins.
    std::string full;
    const std::vector<const char*>& order = media_test::KeyFileNames();
    ASSERT_EQ(order.size(), 160u);
    for (const char* key : order)
        full += std::string("[KEY_") + key + "] Touche " + key + "\r\n";
    WriteFile("Datas/Menu/texts/French/Keyboard.txt", ToBytes(full));
    ASSERT_EQ(GEKeyboardManager::AssignKeyNamesFromFile("datas\\Menu\\texts\\French\\Keyboard.txt"), 0);
    EXPECT_STREQ(GEKeyboardManager::GetKeyName(14), " Touche BACKSPACE"); // the rest of the line, space kept
    EXPECT_STREQ(GEKeyboardManager::GetKeyName(16), " Touche Q");
    EXPECT_STREQ(GEKeyboardManager::GetKeyName(200), " Touche UPARROW");
    int code = -1;
    EXPECT_EQ(GEGetKeyEnum(" Touche ESCAPE", &code), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(GEGetKeyEnum("Escape", &code), 27);

    // A file missing a key stops there with the parser's code; the names before it stay.
    ASSERT_EQ(GEKeyboardManager::Create(), 0); // default names again
    std::string cut = full;
    const size_t at = cut.find("[KEY_TAB]");
    cut.replace(at, 9, "[KEY_TAX]");
    WriteFile("Datas/Menu/texts/Cut/Keyboard.txt", ToBytes(cut));
    EXPECT_EQ(GEKeyboardManager::AssignKeyNamesFromFile("Datas\\Menu\\texts\\Cut\\Keyboard.txt"), 13);
    EXPECT_STREQ(GEKeyboardManager::GetKeyName(14), " Touche BACK");
    EXPECT_STREQ(GEKeyboardManager::GetKeyName(15), "Tab");
    // A file that is not there.
    EXPECT_EQ(GEKeyboardManager::AssignKeyNamesFromFile("Datas\\Menu\\texts\\None\\Keyboard.txt"), 4);
}

TEST_F(GEInputTest, MouseLookDeltasComeFromTheCursorAndButtonsClickOnRelease)
{
    GEMouse mouse;
    platform::SetCursorPos(64, 32);
    ASSERT_EQ(mouse.Update(), 0);
    // The centre before the first update is (0, 0).
    EXPECT_FLOAT_EQ(mouse.lookDeltaX, -2.0f);
    EXPECT_FLOAT_EQ(mouse.lookDeltaY, -1.0f);
    mouse.centreX = 100;
    mouse.centreY = 100;
    platform::SetCursorPos(132, 84);
    input::InjectMouseButton(input::kMouseLeft, true);
    ASSERT_EQ(mouse.Update(), 0);
    EXPECT_FLOAT_EQ(mouse.lookDeltaX, -1.0f);
    EXPECT_FLOAT_EQ(mouse.lookDeltaY, 0.5f);
    EXPECT_EQ(mouse.left, 1);
    EXPECT_EQ(mouse.down[GEMouse::kLeft], 1);
    EXPECT_FALSE(mouse.IsButtonClicked(GEMouse::kLeft)); // seen down: pending
    input::InjectMouseButton(input::kMouseLeft, false);
    input::InjectMouseButton(input::kMouseRight, true);
    ASSERT_EQ(mouse.Update(), 0);
    EXPECT_TRUE(mouse.IsButtonClicked(GEMouse::kLeft));
    EXPECT_EQ(mouse.down[GEMouse::kRight], 1);
    EXPECT_EQ(mouse.down[1], 0);
    EXPECT_FALSE(mouse.IsButtonClicked(9));
}

TEST_F(GEInputTest, MouseLookDeltasAreTheMovementWhenTheDisplayKeepsThePointerWhereItIs)
{
    // A window the cursor is put back to the centre of, on a display that does not let programs move the
    // pointer: the deltas are still how far the hand moved it, not how far it stands from the centre.
    platform::WindowClass windowClass;
    windowClass.name = "MouseTest";
    windowClass.procedure = [](platform::WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam)
    { return platform::DefWindowProc(window, message, wParam, lParam); };
    ASSERT_TRUE(platform::RegisterWindowClass(windowClass));
    platform::WindowHandle window = platform::CreateWindow("MouseTest", "mouse", 0, 100, 100, 640, 480);
    ASSERT_NE(window, nullptr);
    platform::WindowHandle previous = GEMainWindow;
    GEMainWindow = window;
    struct Case
    {
        const char* name;
        bool refused;
    } const cases[] = {{"moves taken", false}, {"moves refused", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        platform::RefuseCursorMovesForTesting(c.refused);
        platform::MoveCursorForTesting(150, 120); // far above and left of the centre (420, 340)
        GEMouse mouse;
        ASSERT_EQ(mouse.Update(), 0);
        ASSERT_EQ(mouse.Update(), 0);
        // Still: nothing, wherever the pointer was left.
        EXPECT_FLOAT_EQ(mouse.lookDeltaX, 0.0f);
        EXPECT_FLOAT_EQ(mouse.lookDeltaY, 0.0f);
        // 64 pixels down: -2 (downwards is negative), 32 right: -1.
        platform::Point cursor;
        ASSERT_TRUE(platform::GetCursorPos(cursor));
        platform::MoveCursorForTesting(cursor.x + 32, cursor.y + 64);
        ASSERT_EQ(mouse.Update(), 0);
        EXPECT_FLOAT_EQ(mouse.lookDeltaX, -1.0f);
        EXPECT_FLOAT_EQ(mouse.lookDeltaY, -2.0f);
        ASSERT_EQ(mouse.Update(), 0);
        EXPECT_FLOAT_EQ(mouse.lookDeltaY, 0.0f);
    }
    GEMainWindow = previous;
    platform::RefuseCursorMovesForTesting(false);
    platform::DestroyWindow(window);
    platform::UnregisterWindowClass("MouseTest");
}

TEST_F(GEInputTest, SticksGiveDeadZonedValuesMagnitudesAndAngles)
{
    const int id = input::InjectPadAttach("Test pad");
    ASSERT_EQ(GEInitPads(nullptr), 0);
    GEPad pad;
    ASSERT_EQ(pad.Init(0, 0, nullptr), 0);
    auto axis = [](float v) { return static_cast<int>(std::lround(v * 32768.0f + 32768.0f)); };
    struct Case
    {
        const char* name;
        float lx, ly, rx, ry;
        float leftX, leftY, rightX, rightY;
        float leftMagnitude, rightMagnitude;
        float leftAngle, rightAngle;
    } cases[] = {
        {"left 0.5, right 0.5", 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.1666667f, 0, 0.5f, 0.5f, 2 * kPi, 1.5f * kPi},
        {"at 0.4 nothing", 0.4f, 0, 0.4f, 0, 0, 0, 0, 0, 0, 0.4f, 2 * kPi, 1.5f * kPi},
        {"full left", -1.0f, 0, -1.0f, 0, -1.0f, 0, -1.0f, 0, 1.0f, 1.0f, kPi, kPi / 2},
        {"centred", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"down right", 0.6f, 0.6f, 0, -0.7f, 0.6f, 0.6f, 0, -0.5f, 0.8485281f, 0.7f, kPi / 4, kPi},
        // Inside the dead zones the angle is still computed; the magnitude queries give 0.
        {"small right stick", 0, 0, 0.1f, 0.1f, 0, 0, 0, 0, 0, 0.1414214f, 0, -kPi / 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        input::InjectPadAxis(id, 0, axis(c.lx));
        input::InjectPadAxis(id, 1, axis(c.ly));
        input::InjectPadAxis(id, 2, axis(c.rx));
        input::InjectPadAxis(id, 5, axis(c.ry));
        ASSERT_EQ(pad.Update(), 0);
        EXPECT_NEAR(pad.GetLeftX(), c.leftX, 1e-4);
        EXPECT_NEAR(pad.GetLeftY(), c.leftY, 1e-4);
        EXPECT_NEAR(pad.GetRightX(), c.rightX, 1e-4);
        EXPECT_NEAR(pad.GetRightY(), c.rightY, 1e-4);
        EXPECT_NEAR(pad.GetLeftMagnitude(), c.leftMagnitude, 1e-4);
        EXPECT_NEAR(pad.GetRightMagnitude(), c.rightMagnitude > 0.16f ? c.rightMagnitude : 0.0f, 1e-4);
        EXPECT_NEAR(pad.GetLeftAngle(), c.leftAngle, 1e-3);
        EXPECT_NEAR(pad.GetRightAngle(), c.rightAngle, 1e-3);
    }
    // A disabled pad reports nothing.
    pad.enabled = 0;
    EXPECT_EQ(pad.GetLeftX(), 0.0f);
    EXPECT_EQ(pad.GetLeftAngle(), 0.0f);
    EXPECT_EQ(pad.TestSequence(0), 74);
}

TEST_F(GEInputTest, ButtonsAndGesturesFollowThePolls)
{
    const int id = input::InjectPadAttach("Test pad");
    ASSERT_EQ(GEInitPads(nullptr), 0);
    GEPad pad;
    ASSERT_EQ(pad.Init(0, 0, nullptr), 0);
    ASSERT_EQ(GEPadList.GetHead()->data, &pad);

    // Button 11 (start): once, latch, click after release.
    input::InjectPadButton(id, 11, true);
    ASSERT_EQ(pad.Update(), 0);
    EXPECT_TRUE(pad.IsButtonDown(11));
    EXPECT_TRUE(pad.IsButtonPressedOnce(11, false));
    EXPECT_FALSE(pad.IsButtonClicked(11, false));
    ASSERT_EQ(pad.Update(), 0);
    EXPECT_FALSE(pad.IsButtonPressedOnce(11, false));
    EXPECT_TRUE(pad.IsButtonPressedOnce(11, true) == false); // latched: false until released
    input::InjectPadButton(id, 11, false);
    ASSERT_EQ(pad.Update(), 0);
    int button = -1;
    EXPECT_TRUE(pad.GetClickedButton(&button));
    EXPECT_EQ(button, 11);
    EXPECT_FALSE(pad.IsButtonDown(32)); // no source
    pad.enabled = 0;
    EXPECT_FALSE(pad.IsButtonClicked(11, false));
    EXPECT_TRUE(pad.IsButtonClicked(11, true));
    pad.enabled = 1;

    // Gesture traces: left stick x per poll, and the results of gesture 0 (left) and 1 (right).
    struct Step
    {
        float x;
        int left;
        int right;
    } steps[] = {
        {0.0f, 74, 74},  // neutral: both armed
        {-1.0f, 74, 75}, // far left: gesture 0 reached, gesture 1 fails (stays armed)
        {0.0f, 0, 74},   // back to neutral: gesture 0 done
        {0.0f, 74, 74},  // armed again
        {1.0f, 75, 74},  // pushed right: gesture 0 fails and needs neutral again; gesture 1 reached
        {-1.0f, 74, 75}, // gesture 0 not armed; gesture 1 fails in its reached state
        {0.0f, 74, 0},   // gesture 0 armed again; gesture 1 done
    };
    int index = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(index++);
        input::InjectPadAxis(id, 0, static_cast<int>(s.x * 32767.0f + 32768.0f));
        ASSERT_EQ(pad.Update(), 0);
        EXPECT_EQ(pad.TestSequence(0), s.left);
        EXPECT_EQ(pad.TestSequence(1), s.right);
        EXPECT_EQ(pad.TestSequence(0), s.left); // once a poll
    }
    EXPECT_EQ(pad.TestSequence(5), 20);
    EXPECT_EQ(pad.TestSequence(9), 74);
    int event = -1;
    EXPECT_EQ(GEGetPadEnum("ANALOG_RIGHT_MOVEMENT", &event), 0);
    EXPECT_EQ(event, 17);
    EXPECT_EQ(GEGetPadEnum("cross", &event), 27);
}

TEST_F(GEInputTest, AClearedGestureMustSeeTheStickAtRestBeforeItCanHappenAgain)
{
    // The lock picking clears a step's gesture once the step is done (by the keyboard as well): a flick under
    // way then counts for nothing when the stick comes back to rest.
    const int id = input::InjectPadAttach("Test pad");
    ASSERT_EQ(GEInitPads(nullptr), 0);
    GEPad pad;
    ASSERT_EQ(pad.Init(0, 0, nullptr), 0);
    auto poll = [&](float x)
    {
        input::InjectPadAxis(id, 0, static_cast<int>(x * 32767.0f + 32768.0f));
        EXPECT_EQ(pad.Update(), 0);
        return pad.TestSequence(1);
    };
    EXPECT_EQ(poll(0.0f), 74);
    EXPECT_EQ(poll(1.0f), 74); // the flick to the right, not yet back
    pad.ClearGesture(1);
    EXPECT_EQ(poll(0.0f), 74); // back at rest: no flick any more
    EXPECT_EQ(poll(1.0f), 74);
    EXPECT_EQ(poll(0.0f), 0); // a whole flick again
    pad.ClearGesture(5);      // gestures without recogniser: nothing
    EXPECT_EQ(pad.TestSequence(5), 20);
}

TEST_F(GEInputTest, AnUnpluggedPadKeepsItsValuesAndComesBackWithoutDisturbingTheOthers)
{
    int id = input::InjectPadAttach("Test pad");
    ASSERT_EQ(GEInitPads(nullptr), 0);
    GEPad pad;
    ASSERT_EQ(pad.Init(0, 0, nullptr), 0);
    input::InjectPadAxis(id, 0, 65535);
    input::InjectPadButton(id, 2, true);
    ASSERT_EQ(pad.Update(), 0);
    EXPECT_TRUE(pad.IsButtonDown(2));

    input::InjectPadDetach(id);
    input::InjectKey(28, true);
    EXPECT_EQ(pad.Update(), 52);
    EXPECT_TRUE(pad.IsButtonDown(2));
    EXPECT_NEAR(pad.GetLeftX(), 1.0f, 1e-4);
    GEKeyboardManager::Handle();
    EXPECT_TRUE(GEKeyboardManager::IsKeyDown(28));

    // Another pad plugged in meanwhile is no trouble; the first comes back by its name.
    const int other = input::InjectPadAttach("Other pad");
    EXPECT_EQ(pad.Update(), 52);
    id = input::InjectPadAttach("Test pad");
    ASSERT_EQ(pad.Update(), 0);
    EXPECT_FALSE(pad.IsButtonDown(2)); // a fresh pad: nothing held
    EXPECT_EQ(pad.GetLeftX(), 0.0f);
    input::InjectPadDetach(other);
    EXPECT_EQ(GEUpdateAllPads(), 0);
}

TEST_F(GEInputTest, PadSetUpFailsCleanlyWithoutControllers)
{
    EXPECT_EQ(GEInitPads(nullptr), 51);
    EXPECT_EQ(GEPadDeviceCount(), 0);
    GEPad pad;
    EXPECT_EQ(pad.Init(0, 0, nullptr), 46);
    EXPECT_EQ(pad.Update(), 0); // no device: only the stick values
    input::InjectPadAttach("Late pad");
    ASSERT_EQ(GEInitPads(nullptr), 0);
    EXPECT_EQ(pad.Init(1, 0, nullptr), 53);
    EXPECT_EQ(pad.Init(0, 0, nullptr), 0);
    pad.Close();
    EXPECT_EQ(GEPadList.GetCount(), 0);
}

TEST_F(GEInputTest, KeysDoNothingWhileTheWindowIsInactive)
{
    // The window procedure's activation messages: a key held as the window loses the focus, then pressed and
    // let go again while it is inactive, is neither down nor clicked in the polls until the window is active
    // again, when the key held is down once more. The poll once took the keyboard back at once.
    GEInstallInputHooks();
    GEKeyboardManager::Release();
    ASSERT_EQ(gEngineHooks.InitKeyboardAndMouse(nullptr, nullptr), 0);
    const auto activate = [](bool active)
    {
        EXPECT_EQ(GEWindowProc(nullptr, platform::kWmActivate, active ? platform::kWaActive : platform::kWaInactive, 0),
                  1);
        EXPECT_EQ(GEWindowActive, active ? 1 : 0);
    };
    activate(true);
    input::InjectKey(57, true);
    gEngineHooks.HandleInput(true);
    EXPECT_TRUE(GEKeyboardManager::IsKeyDown(57));
    EXPECT_FALSE(GEKeyboardManager::IsKeyClicked(57)); // seen down: pending

    activate(false);
    const bool held[] = {true, true, false, true, false, false};
    int frame = 0;
    for (const bool down : held)
    {
        SCOPED_TRACE(frame++);
        input::InjectKey(57, down);
        gEngineHooks.HandleInput(false);
        EXPECT_FALSE(GEKeyboardManager::IsKeyDown(57));
        EXPECT_FALSE(GEKeyboardManager::IsKeyPressedOnce(57, false));
        EXPECT_FALSE(GEKeyboardManager::IsKeyClicked(57));
    }

    activate(true);
    input::InjectKey(57, true);
    gEngineHooks.HandleInput(true);
    EXPECT_TRUE(GEKeyboardManager::IsKeyDown(57));
    EXPECT_TRUE(GEKeyboardManager::IsKeyPressedOnce(57, false));
    EXPECT_EQ(gEngineHooks.ReleaseInput(), 0);
    GEResetEngineHooks();
}

TEST_F(GEInputTest, TheFramesInputHooksPollKeyboardMouseAndPads)
{
    GEInstallInputHooks();
    GEKeyboardManager::Release();
    ASSERT_EQ(gEngineHooks.InitKeyboardAndMouse(nullptr, nullptr), 0);
    const int id = input::InjectPadAttach("Test pad");
    ASSERT_EQ(gEngineHooks.InitPads(nullptr), 0);
    GEPad pad;
    ASSERT_EQ(pad.Init(0, 0, nullptr), 0);
    input::InjectKey(57, true);
    input::InjectPadButton(id, 0, true);
    gEngineHooks.HandleInput(true);
    EXPECT_EQ(gEngineHooks.PollPads(), 0);
    EXPECT_TRUE(GEKeyboardManager::IsKeyDown(57));
    EXPECT_TRUE(pad.IsButtonDown(0));
    // Deactivation resets the keys; an inactive window's mouse gives no look.
    GEGlobalMouse.lookDeltaX = 3.0f;
    gEngineHooks.ActivateInput(false);
    EXPECT_FALSE(GEKeyboardManager::IsKeyDown(57));
    gEngineHooks.HandleInput(false);
    EXPECT_EQ(GEGlobalMouse.lookDeltaX, 0.0f);
    gEngineHooks.ActivateInput(true);
    EXPECT_EQ(gEngineHooks.ReleaseInput(), 0);
    EXPECT_FALSE(GEKeyboardManager::HasDevice());
    GEResetEngineHooks();
}
