/*
 * Exercises the window layer on its headless backend, so no display is needed. The fixture
 * registers one window class whose procedure notes each message as text in g_seen and passes it on
 * to DefWindowProc; tests then compare that list with the expected order. Some calls, such as
 * SetWindowPos and ShowWindow, reach the procedure directly, while posted messages and paints wait
 * until a test fetches and dispatches them. Windows, classes and the cursor are global state, so
 * they are reset around each test.
 */
#include "platform/window.h"

#include "platform/cursor.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace platform;

// Every message a test window receives, as "name wParam lParam".
std::vector<std::string> g_seen;

// Messages without a name here show up as decimal numbers, which is why tests build the expected
// text from kWmUser with std::to_string.
std::string Name(unsigned message)
{
    switch (message)
    {
    case kWmDestroy:
        return "destroy";
    case kWmMove:
        return "move";
    case kWmSize:
        return "size";
    case kWmActivate:
        return "activate";
    case kWmPaint:
        return "paint";
    case kWmClose:
        return "close";
    case kWmNcHitTest:
        return "hittest";
    default:
        return std::to_string(message);
    }
}

intptr_t RecordingProc(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    std::string line = Name(message) + " " + std::to_string(wParam);
    // These two pack a pair of numbers into lParam; for other messages lParam is left out of the
    // record.
    if (message == kWmMove || message == kWmSize)
        line += " " + std::to_string(PointParamX(lParam)) + "," + std::to_string(PointParamY(lParam));
    // Recorded before the default handling, which may send further messages: a close must be
    // listed ahead of the destroy it causes.
    g_seen.push_back(line);
    return DefWindowProc(window, message, wParam, lParam);
}

class Windows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, because a class name left over from an earlier test would make the
        // registration below fail as a duplicate.
        ResetWindowsForTesting();
        ASSERT_TRUE(SetWindowBackend(WindowBackend::Headless));
        g_seen.clear();
        WindowClass windowClass;
        windowClass.name = "Game Engine Application";
        windowClass.style = kCsHRedraw | kCsVRedraw;
        windowClass.procedure = RecordingProc;
        // One slot makes index 0 valid, while 1 and -1 are out of range.
        windowClass.windowExtraSlots = 1;
        ASSERT_TRUE(RegisterWindowClass(windowClass));
    }
    void TearDown() override
    {
        ResetWindowsForTesting();
        ResetCursorForTesting();
    }
    // The default size is the frame around a 640 by 480 client area. The class name is in lower
    // case on purpose, so each window made also tests the lookup that ignores case.
    WindowHandle Make(int width = 646, int height = 505)
    {
        return CreateWindow("game engine application", "Game Engine Application", kWsCaption, kUseDefault, kUseDefault,
                            width, height);
    }
};

TEST_F(Windows, ClassesAreUniqueIgnoringCaseAndNeedAProcedure)
{
    WindowClass copy;
    copy.name = "GAME ENGINE APPLICATION";
    copy.procedure = RecordingProc;
    EXPECT_FALSE(RegisterWindowClass(copy));
    WindowClass noProcedure;
    noProcedure.name = "Other";
    EXPECT_FALSE(RegisterWindowClass(noProcedure));
    // The refused registration must not leave a half-made class behind.
    EXPECT_EQ(CreateWindow("Other", "", 0, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(Make(-1, 10), nullptr);
}

TEST_F(Windows, AWindowStartsHiddenWithZeroedExtraWordsAndNoMessage)
{
    WindowHandle window = Make();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowText(window), "Game Engine Application");
    EXPECT_EQ(GetWindowData(window, 0), 0);
    intptr_t previous = -1;
    EXPECT_TRUE(SetWindowData(window, 0, 1234, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(GetWindowData(window, 0), 1234);
    // The class asked for a single slot, so the index after it is refused, and so is a negative
    // one.
    EXPECT_FALSE(SetWindowData(window, 1, 5));
    EXPECT_FALSE(SetWindowData(window, -1, 5));
    Message message;
    EXPECT_FALSE(PeekMessage(message, false)); // hidden: nothing to paint
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(Windows, FrameArithmeticMatchesTheClientArea)
{
    Rect rect{0, 0, 640, 480};
    ASSERT_TRUE(AdjustWindowRect(rect, kWsCaption | kWsSysMenu, false, 0));
    // The frame adds 3 on each side, 22 above and 3 below: 640 + 6 = 646 and 480 + 25 = 505.
    EXPECT_EQ(rect.Width(), 646);
    EXPECT_EQ(rect.Height(), 505);
    WindowHandle window = Make(rect.Width(), rect.Height());
    Rect client;
    ASSERT_TRUE(GetClientRect(window, client));
    EXPECT_EQ(client.Width(), 640);
    EXPECT_EQ(client.Height(), 480);
    Rect work;
    ASSERT_TRUE(GetWorkArea(work));
    EXPECT_EQ(work.Width(), 1280);
    EXPECT_EQ(work.Height(), 992);

    // A move reports the client origin; a new size reports the client size.
    ASSERT_TRUE(SetWindowPos(window, 100, 50, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate));
    // The zero position is ignored because of kSwpNoMove, just as the zero size was in the call
    // before.
    ASSERT_TRUE(SetWindowPos(window, 0, 0, 806, 625, kSwpNoMove | kSwpNoZOrder | kSwpNoActivate));
    // The window at 100,50 has its client area at 103,72, and 806 by 625 less the frame leaves 800
    // by 600. Both messages arrive without a message loop, though the window is hidden.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"move 0 103,72", "size 0 800,600"}));
    Rect placed;
    ASSERT_TRUE(GetWindowRect(window, placed));
    EXPECT_EQ(placed.left, 100);
    // The position from the first call is kept: 50 + 625 = 675.
    EXPECT_EQ(placed.bottom, 675);
}

TEST_F(Windows, MessagesComePostedFirstThenQuitThenPaint)
{
    WindowHandle window = Make();
    ShowWindow(window, kSwShow);
    // Forgets the activation that showing the window caused.
    g_seen.clear();
    // Posted before the user message, yet it is delivered after it.
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessage(window, kWmUser + 1, 1, 2));

    Message message;
    ASSERT_TRUE(PeekMessage(message, false));
    EXPECT_EQ(message.message, kWmUser + 1);
    EXPECT_EQ(GetMessage(message), 1); // the peek left it in place
    EXPECT_EQ(message.message, kWmUser + 1);
    DispatchMessage(message);
    // Zero is the signal that ends a message loop; the exit code travels in wParam.
    EXPECT_EQ(GetMessage(message), 0);
    EXPECT_EQ(message.message, kWmQuit);
    EXPECT_EQ(message.wParam, 7u);

    // The paint stays due until it is dispatched.
    ASSERT_TRUE(PeekMessage(message, true));
    EXPECT_EQ(message.message, kWmPaint);
    ASSERT_TRUE(PeekMessage(message, true));
    EXPECT_EQ(message.message, kWmPaint);
    DispatchMessage(message);
    EXPECT_FALSE(PeekMessage(message, false));
    // Headless, nothing can arrive while GetMessage waits: it answers WM_NULL instead of blocking.
    EXPECT_EQ(GetMessage(message), 1);
    EXPECT_EQ(message.message, kWmNull);
    // The paint was fetched twice but dispatched once, and only dispatching reaches the procedure.
    // The quit message is not recorded at all.
    EXPECT_EQ(g_seen, (std::vector<std::string>{std::to_string(kWmUser + 1) + " 1", "paint 0"}));
}

TEST_F(Windows, ActivationFollowsShowHideAndSetActiveWindow)
{
    WindowHandle window = Make();
    ShowWindow(window, kSwHide);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // The result tells whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_FALSE(ShowWindow(window, kSwShow));
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_TRUE(ShowWindow(window, kSwShow)); // already active: no second message
    SetActiveWindow(nullptr);
    SetActiveWindow(window);
    ShowWindow(window, kSwHide);
    // The four entries come from the first show, the two SetActiveWindow calls and the last hide.
    // Hiding the still hidden window at the start sends nothing.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"activate 1", "activate 0", "activate 1", "activate 0"}));
}

TEST_F(Windows, CloseDestroysThroughTheDefaultHandlingAndDropsQueuedMessages)
{
    WindowHandle window = Make();
    ShowWindow(window, kSwShow);
    // Left in the queue on purpose, to show that destroying the window discards it.
    PostMessage(window, kWmUser, 0, 0);
    g_seen.clear();
    EXPECT_EQ(SendMessage(window, kWmNcHitTest, 0, 0), kHtClient);
    SendMessage(window, kWmClose, 0, 0);
    // Default handling of the close destroys the window, which loses its activation before it gets
    // the destroy message.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"hittest 0", "close 0", "activate 0", "destroy 0"}));
    EXPECT_FALSE(IsWindow(window));
    Message message;
    EXPECT_FALSE(PeekMessage(message, false));
    EXPECT_FALSE(PostMessage(window, kWmUser, 0, 0));
    EXPECT_EQ(SendMessage(window, kWmUser, 0, 0), 0);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(Windows, OtherThreadsMayPost)
{
    WindowHandle window = Make();
    std::thread poster(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                PostMessage(window, kWmUser, static_cast<uintptr_t>(i), 0);
            PostQuitMessage(3);
        });
    // Joining first matters: headless, GetMessage answers an empty queue with a null message,
    // which the loop below would count as a posted one.
    poster.join();
    Message message;
    int count = 0;
    while (GetMessage(message) != 0)
        EXPECT_EQ(message.wParam, static_cast<uintptr_t>(count++));
    EXPECT_EQ(count, 100);
    // The quit posted by the other thread ended the loop, so the last message still carries its
    // exit code.
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(Windows, TheCursorCounterHidesBelowZero)
{
    EXPECT_TRUE(IsCursorShown());
    // The counter starts at 0 and the cursor shows while it is not negative, so two hides need two
    // shows to undo them.
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_FALSE(IsCursorShown());
    EXPECT_EQ(ShowCursor(false), -2);
    EXPECT_EQ(ShowCursor(true), -1);
    EXPECT_FALSE(IsCursorShown());
    EXPECT_EQ(ShowCursor(true), 0);
    EXPECT_TRUE(IsCursorShown());
    ASSERT_TRUE(SetCursorPos(323, 252));
    Point point;
    ASSERT_TRUE(GetCursorPos(point));
    EXPECT_EQ(point.x, 323);
    EXPECT_EQ(point.y, 252);
}
} // namespace
