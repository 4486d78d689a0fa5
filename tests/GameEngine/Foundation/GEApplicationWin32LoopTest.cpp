// GEApplicationWin32's loop and window beyond the start-up codes: a movie still playing when the loop ends,
// where the window and the cursor are placed, and a destroyed application that leaves no quit behind.
#include "Foundation/GECinematicHooks.h"
#include "StartFixture.h"

#include <cstdlib>

namespace
{
using apptest::Calls;
using Names = std::vector<std::string>;

// A player that plays from its Play until its Stop, showing nothing new every frame.
struct FakePlayer
{
    static inline bool playing = false;
    static inline int stops = 0;
    static GECinematicPlayer* Handle() { return reinterpret_cast<GECinematicPlayer*>(&playing); }

    static void Install()
    {
        playing = false;
        stops = 0;
        gCinematicHooks.CreatePlayer = [] { return Handle(); };
        gCinematicHooks.DestroyPlayer = [](GECinematicPlayer*) {};
        gCinematicHooks.IsInitialized = [](const GECinematicPlayer*) { return true; };
        gCinematicHooks.Initialize = [](GECinematicPlayer*) { return 0; };
        gCinematicHooks.Play = [](GECinematicPlayer*, const char*, bool)
        {
            playing = true;
            return 0;
        };
        gCinematicHooks.Stop = [](GECinematicPlayer*)
        {
            playing = false;
            ++stops;
            return 0;
        };
        gCinematicHooks.Handle = [](GECinematicPlayer*)
        {
            apptest::Record("movie frame");
            return 156;
        };
        gCinematicHooks.IsPlaying = [](const GECinematicPlayer*) { return playing; };
        gCinematicHooks.IsLooping = [](const GECinematicPlayer*) { return false; };
    }
};

using GEApplicationWin32Loop = StartFixture;

TEST_F(GEApplicationWin32Loop, AMovieStillPlayingWhenTheLoopEndsIsStoppedBeforeStartReturns)
{
    FakePlayer::Install();
    app = std::make_unique<apptest::TestApplication>(); // takes the player
    app->quitAfterFrames = 3;
    app->onFrame = [](apptest::TestApplication& self, int frame)
    {
        if (frame == 1)
        {
            ASSERT_EQ(self.PlayCinematic("Datas\\Movies\\intro.qsm", false), 0);
        }
    };
    EXPECT_EQ(app->Start(&info), 3);
    EXPECT_EQ(FakePlayer::stops, 1);
    EXPECT_FALSE(FakePlayer::playing);
    EXPECT_EQ(GEPaused, 0);
    // The movie replaced the scenes' rendering in every frame it played, and the world stood still.
    int movieFrames = 0;
    for (const std::string& call : Calls())
    {
        movieFrames += call == "movie frame" ? 1 : 0;
        EXPECT_NE(call, "OnHandleActors");
    }
    EXPECT_EQ(movieFrames, 3);
    EXPECT_EQ(app->Shutdown(), 0);
    app.reset();
    GEResetCinematicHooks();
}

TEST_F(GEApplicationWin32Loop, TheWindowIsCentredInTheWorkAreaWithTheCursorAtItsCentre)
{
    SetPref("[WIDTH]", "800");
    SetPref("[HEIGHT]", "600");
    SetPref("[QUALITY]", "32");
    SetPref("[FREQUENCY]", "85");
    SetPref("[ZBUFFER]", "32");
    app->quitAfterFrames = 1;
    app->onFrame = [](apptest::TestApplication&, int frame)
    {
        if (frame != 1)
            return;
        // Before the first frame the window was made for 640 x 480, hidden, centred, the cursor put at its
        // centre; the device then gave it the registry's client size and centred it again.
        platform::Rect work;
        platform::Rect window;
        platform::GetWorkArea(work);
        ASSERT_TRUE(platform::GetWindowRect(GEMainWindow, window));
        EXPECT_EQ(window.left, (work.left + work.right - window.Width()) >> 1);
        EXPECT_EQ(window.top, (work.top + work.bottom - window.Height()) >> 1);
        platform::Point cursor;
        ASSERT_TRUE(platform::GetCursorPos(cursor));
        EXPECT_LE(std::abs(cursor.x - (work.left + work.right) / 2), 1);
        EXPECT_LE(std::abs(cursor.y - (work.top + work.bottom) / 2), 1);
    };
    EXPECT_EQ(app->Start(&info), 3);
    EXPECT_EQ(app->Shutdown(), 0);
}

TEST_F(GEApplicationWin32Loop, ADestroyedApplicationLeavesNoQuitForTheNextLoop)
{
    EXPECT_EQ(app->Start(&info), 3);
    EXPECT_EQ(app->Shutdown(), 0);
    platform::Message message;
    while (platform::PeekMessage(message, true))
    {
    }
    app.reset();                                         // its window goes with it
    EXPECT_FALSE(platform::PeekMessage(message, false)); // the next message loop is not ended at once
}
} // namespace
