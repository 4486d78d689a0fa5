// GEApplicationWin32 driven through Start on the headless window backend: the "-noconfig" start, the
// codes of each failing step and what Shutdown then releases, the message loop, the window procedure.
#include "LogCapture.h"
#include "StartFixture.h"

#include <algorithm>
#include <functional>

namespace
{
using apptest::Calls;
using Names = std::vector<std::string>;

// Looks for an exact entry in the shared call record, so a call's arguments belong to the name:
// "OnActivate(0)" does not match "OnActivate(1)". It shows that a call happened, not when or how
// often.
bool Called(const std::string& name)
{
    return std::find(Calls().begin(), Calls().end(), name) != Calls().end();
}

using GEApplicationWin32Start = StartFixture;

TEST_F(GEApplicationWin32Start, WithoutTheDialogOpensAWindowWithTheRegistrySettingsAndRunsFrames)
{
    SetPref("[WIDTH]", "800");
    SetPref("[HEIGHT]", "600");
    SetPref("[QUALITY]", "32");
    SetPref("[FREQUENCY]", "85");
    SetPref("[ZBUFFER]", "32");
    EXPECT_EQ(app->Start(&info), 3); // the third frame's input asks to quit
    EXPECT_EQ(app->frames, 3);

    // The window: shown, its client area the registry's size, centred in the work area.
    ASSERT_NE(GEMainWindow, nullptr);
    EXPECT_TRUE(platform::IsWindowVisible(GEMainWindow));
    EXPECT_EQ(platform::GetWindowText(GEMainWindow), "Game Engine Application");
    platform::Rect client;
    platform::Rect window;
    platform::Rect work;
    ASSERT_TRUE(platform::GetClientRect(GEMainWindow, client));
    ASSERT_TRUE(platform::GetWindowRect(GEMainWindow, window));
    platform::GetWorkArea(work);
    EXPECT_EQ(client.Width(), 800);
    EXPECT_EQ(client.Height(), 600);
    // This leaves out the work area's own origin, so it holds for a work area that starts at 0,0;
    // with another origin the left edge would have to be added.
    EXPECT_EQ(window.left, (work.Width() - window.Width()) / 2);
    EXPECT_EQ(window.top, (work.Height() - window.Height()) / 2);
    EXPECT_EQ(GEFullscreen, 0);
    EXPECT_TRUE(platform::IsCursorShown());
    EXPECT_NE(GERenderDevice, nullptr);

    EXPECT_EQ(kernel->loads, (Names{"zpx_dx8", "zpx_tools", "zpx_sound", "zpx_sound_ds8"}));
    // The preferences were written back once the device was open.
    EXPECT_EQ(Pref("[PERIPHERAL_INDEX]"), "0");
    EXPECT_EQ(Pref("[WIDTH]"), "800");
    EXPECT_EQ(Pref("[SHADOW_ALLNPC]"), "0");

    // Activation when the device showed the window, then logos and initialisation, then the loop: one
    // message (the first paint) before the first frame.
    Names start(Calls().begin(), Calls().begin() + 5);
    EXPECT_EQ(start, (Names{"OnActivate(1)", "OnDisplayLogos", "OnInitialize", "OnPaint", "overlays"}));

    // Dropping the start and frame entries leaves just what Shutdown records for the comparison
    // below.
    Calls().clear();
    EXPECT_EQ(app->Shutdown(), 0);
    EXPECT_EQ(Calls(), (Names{"OnRelease", "OnShutdown"}));
    // Not the plain reverse of the loads: the renderer and the tools go first, and the sound
    // output goes before the sound library that was loaded ahead of it.
    EXPECT_EQ(kernel->unloads, (Names{"zpx_dx8", "zpx_tools", "zpx_sound_ds8", "zpx_sound"}));
    EXPECT_TRUE(kernel->loaded.empty());
    EXPECT_EQ(GERenderDevice, nullptr);
    EXPECT_EQ(GEShuttingDown, 1);
    platform::Message quit;
    ASSERT_TRUE(platform::PeekMessage(quit, false));
    EXPECT_EQ(quit.message, platform::kWmQuit);
    EXPECT_EQ(quit.wParam, 0u);
}

// The probe stands in for the settings dialog: it copies the request that Start prepared and then
// leaves as if the user had chosen to exit, so neither a device nor a frame is needed to see the
// defaults.
TEST_F(GEApplicationWin32Start, AStartRecordWithOnlyTheDialogFlagsAsksFor640x480x32Z24Windowed)
{
    struct Probe : apptest::TestApplication
    {
        GEVideoRequest seen;
        // Starts at 1 so that the later check for 0 passes only if ChooseVideoSettings ran and
        // found the request windowed.
        uint8_t seenFullscreen = 1;
        int ChooseVideoSettings(GEModeRecord*, GEDepthFormat*) override
        {
            seen = GERequestedVideo;
            seenFullscreen = GEFullscreen;
            return 3; // as the dialog's exit button
        }
    } probe;
    // Assigned, not or-ed, so flags set earlier are dropped and the size and fullscreen fields
    // filled in below carry no flag that makes them count.
    info.m_nFlags = GE_STARTUP_INSTANCE | GE_STARTUP_LAUNCH_DIALOG;
    info.m_nWidth = 1024; // no flag: ignored
    info.m_bFullscreen = 1;
    // The 3 returned by the override comes back unchanged as Start's result.
    EXPECT_EQ(probe.Start(&info), 3);
    EXPECT_EQ(probe.seen.m_nWidth, 640);
    EXPECT_EQ(probe.seen.m_nHeight, 480);
    EXPECT_EQ(probe.seen.m_nBitsPerPixel, 32);
    EXPECT_EQ(probe.seen.m_nZBufferDepth, 24);
    EXPECT_EQ(probe.seen.m_nStencilDepth, 0);
    EXPECT_EQ(probe.seen.m_bLaunchDialog, 1);
    EXPECT_EQ(probe.seenFullscreen, 0);
    EXPECT_EQ(probe.Shutdown(), 0);
}

// One row of the failure table: how to break a step, the code Start must then give, and the
// plug-in traffic expected up to the end of Shutdown.
struct FailureCase
{
    const char* name;
    // Gets the fixture, the application, the startup record and the recording kernel, in that
    // order; each row names only the one it changes. It runs on a fresh fixture, before Start.
    std::function<void(StartFixture&, apptest::TestApplication&, GEStartupInfo&, apptest::RecordingKernel&)> setUp;
    int code;
    // Load requests in order, the refused one included: a refused zpx_dx8 is listed here but not
    // among the unloads.
    Names loads;
    Names unloads;
};

// Each failing step gives its own code, and Shutdown after it releases exactly what was set up.
TEST_F(GEApplicationWin32Start, EachFailingStepGivesItsCodeAndShutdownReleasesOnlyWhatWasSetUp)
{
    const Names all = {"zpx_dx8", "zpx_tools", "zpx_sound", "zpx_sound_ds8"};
    // The rows follow the order of start-up, so the lists grow from row to row. Code 43 is shared
    // by a refused renderer and by an unusable mode or depth format; the unloads tell them apart,
    // since the plug-in was loaded in the latter cases. With zpx_sound_ds8 refused, four loads are
    // requested but three libraries are unloaded.
    const FailureCase cases[] = {
        {"window refused",
         [](auto&, auto&, auto& i, auto&) { i.m_nFlags |= GE_STARTUP_WIDTH, i.m_nWidth = 40000; },
         28,
         {},
         {}},
        {"renderer plug-in", [](auto&, auto&, auto&, auto& k) { k.refuse.insert("zpx_dx8"); }, 43, {"zpx_dx8"}, {}},
        {"mode not on the adapter",
         [](auto& f, auto&, auto&, auto&) { f.SetPref("[WIDTH]", "1234"); },
         43,
         {"zpx_dx8"},
         {"zpx_dx8"}},
        {"depth format only with stencil",
         [](auto& f, auto&, auto&, auto&) { f.SetPref("[ZBUFFER]", "24"); },
         43,
         {"zpx_dx8"},
         {"zpx_dx8"}},
        {"keyboard",
         [](auto&, auto&, auto&, auto&)
         { gEngineHooks.InitKeyboardAndMouse = [](void*, platform::WindowHandle) { return 2; }; },
         2,
         {"zpx_dx8"},
         {"zpx_dx8"}},
        {"tool library",
         [](auto&, auto&, auto&, auto& k) { k.refuse.insert("zpx_tools"); },
         11,
         {"zpx_dx8", "zpx_tools"},
         {"zpx_dx8"}},
        {"sound plug-in",
         [](auto&, auto&, auto&, auto& k) { k.refuse.insert("zpx_sound"); },
         9,
         {"zpx_dx8", "zpx_tools", "zpx_sound"},
         {"zpx_dx8", "zpx_tools"}},
        {"sound output plug-in",
         [](auto&, auto&, auto&, auto& k) { k.refuse.insert("zpx_sound_ds8"); },
         9,
         all,
         {"zpx_dx8", "zpx_tools", "zpx_sound"}},
        {"sound manager",
         [](auto&, auto&, auto&, auto&) { gEngineHooks.CreateSoundManager = [](ZPX_GFX*) { return 61; }; },
         61,
         all,
         {"zpx_dx8", "zpx_tools", "zpx_sound_ds8", "zpx_sound"}},
        {"initialisation",
         [](auto&, auto& a, auto&, auto&) { a.failures["OnInitialize"] = 120; },
         120,
         all,
         {"zpx_dx8", "zpx_tools", "zpx_sound_ds8", "zpx_sound"}},
        {"no scene",
         [](auto&, auto& a, auto&, auto&) { a.registerScene = false; },
         97,
         all,
         {"zpx_dx8", "zpx_tools", "zpx_sound_ds8", "zpx_sound"}},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for this test, so each pass first tears that state
        // down and builds a new one. The framework's own TearDown then closes the last pass.
        TearDown();
        SetUp();
        bool inputReleased = false;
        // A static can be used in the hook's lambda without a capture. Its initialiser runs just
        // once, so the assignment below must point it at the new flag in every pass.
        static bool* released = nullptr;
        released = &inputReleased;
        gEngineHooks.ReleaseInput = []
        {
            *released = true;
            return 0;
        };
        // Comes after the fresh SetUp and before Start, so the broken step is in place when
        // start-up reaches it.
        c.setUp(*this, *app, info, *kernel);
        LogCapture log;
        EXPECT_EQ(app->Start(&info), c.code);
        EXPECT_EQ(kernel->loads, c.loads);
        EXPECT_EQ(app->Shutdown(), 0);
        EXPECT_EQ(kernel->unloads, c.unloads);
        EXPECT_TRUE(kernel->loaded.empty());
        EXPECT_EQ(GERenderDevice, nullptr);
        // Even the latest failures, in initialisation or for want of a scene, stop Start before
        // its loop runs a frame.
        EXPECT_EQ(app->frames, 0);
        // The input devices are released only when they were set up.
        EXPECT_EQ(inputReleased, c.code != 28 && c.code != 43 && c.code != 2);
        if (c.code == 11)
        {
            Names lines = log.Texts();
            // The whole line is compared, so the logged wording must match to the letter; other
            // lines may stand around it.
            EXPECT_NE(
                std::find(lines.begin(), lines.end(), "Enable to load library zpx_tools.dll - Zpx Error Code = 2"),
                lines.end());
        }
    }
}

TEST_F(GEApplicationWin32Start, NoStartupRecordGives64AndPadsAreOptional)
{
    EXPECT_EQ(app->Start(nullptr), 64);
    EXPECT_TRUE(kernel->loads.empty());
    EXPECT_EQ(app->Shutdown(), 0);
    EXPECT_TRUE(kernel->unloads.empty());

    // The second half needs an unused application and empty load lists, so the fixture is rebuilt
    // within the test.
    TearDown();
    SetUp();
    // Unlike the keyboard hook, whose code ends the start, a failing pad hook only sets GENoPad
    // and the frames run as usual.
    gEngineHooks.InitPads = [](void*) { return 45; };
    EXPECT_EQ(app->Start(&info), 3);
    EXPECT_EQ(GENoPad, 1);
    EXPECT_EQ(app->Shutdown(), 0);
}

TEST_F(GEApplicationWin32Start, AQuitMessageEndsTheLoopWithSuccessAndItsCode)
{
    // With 0 the input does not ask to quit, so the posted message is what ends the loop.
    app->quitAfterFrames = 0;
    app->onFrame = [](apptest::TestApplication&, int frame)
    {
        if (frame == 2)
            platform::PostQuitMessage(5);
    };
    EXPECT_EQ(app->Start(&info), 0);
    // The quit posted during frame 2 is taken before frame 3 could begin. Its 5 goes to
    // GEExitCode, while Start itself returns 0.
    EXPECT_EQ(app->frames, 2);
    EXPECT_EQ(GEExitCode, 5);
    EXPECT_EQ(app->Shutdown(), 0);
}

TEST_F(GEApplicationWin32Start, ClosingTheWindowDestroysItAndQuitsWithZero)
{
    app->quitAfterFrames = 0;
    app->onFrame = [](apptest::TestApplication&, int frame)
    {
        if (frame == 2)
            platform::PostMessage(GEMainWindow, platform::kWmClose, 0, 0);
    };
    // A value other than 0, so that the check after the run shows that the code was really
    // written.
    GEExitCode = 9;
    EXPECT_EQ(app->Start(&info), 0);
    EXPECT_EQ(app->frames, 3); // the frame after the close message still runs
    EXPECT_EQ(GEExitCode, 0);
    EXPECT_TRUE(Called("OnActivate(0)"));
    EXPECT_TRUE(Called("OnDestroy"));
    EXPECT_FALSE(platform::IsWindow(GEMainWindow));
    EXPECT_EQ(app->Shutdown(), 0);
}

TEST_F(GEApplicationWin32Start, AnInactiveWindowNeitherMovesNorPaintsTheApplication)
{
    app->quitAfterFrames = 2;
    app->onFrame = [](apptest::TestApplication&, int frame)
    {
        if (frame != 1)
            return;
        using namespace platform;
        // Leaves only the calls caused by the messages sent below, which are compared within this
        // same frame.
        Calls().clear();
        // The negative y checks that the sign survives the packing into one message parameter.
        SendMessage(GEMainWindow, kWmMove, 0, MakePointParam(10, -20));
        SendMessage(GEMainWindow, kWmPaint, 0, 0);
        SetActiveWindow(nullptr);
        SendMessage(GEMainWindow, kWmMove, 0, MakePointParam(30, 40));
        EXPECT_EQ(SendMessage(GEMainWindow, kWmPaint, 0, 0), 0);
        EXPECT_EQ(SendMessage(GEMainWindow, kWmNcHitTest, 0, 0), kHtClient);
        // The move and the paint sent after the deactivation are missing here: the window still
        // answers them but no longer passes them on.
        EXPECT_EQ(Calls(), (Names{"OnMove(10,-20)", "OnPaint", "OnActivate(0)"}));
        EXPECT_EQ(GEWindowActive, 0);
    };
    // The loop goes on while the window is inactive, so the second frame's input can still end it
    // with 3.
    EXPECT_EQ(app->Start(&info), 3);
    EXPECT_EQ(app->Shutdown(), 0);
}

TEST_F(GEApplicationWin32Start, TheWindowOutlivesNoApplication)
{
    EXPECT_EQ(app->Start(&info), 3);
    EXPECT_EQ(app->Shutdown(), 0);
    // The handle is kept so that the window can still be asked about once the application is gone.
    platform::WindowHandle window = GEMainWindow;
    Calls().clear();
    app.reset();
    // The window went with its application, and no message reached the destroyed object.
    EXPECT_FALSE(platform::IsWindow(window));
    EXPECT_TRUE(Calls().empty());
}
} // namespace
