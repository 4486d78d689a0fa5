// The hero's other modes driven through the frame loop by scripted keys and pad: crouch, subjective view,
// lantern, push-pull, inventory and disguise, the cinematic of a pick-up, the stick's analogue moves, and
// the same replay giving the same trace.
#include "HeroModesFixture.h"
#include "Media/GESubtitlesManager.h"

#include <cmath>

using namespace hero_modes_test;

namespace
{
float ModesStep(const HeroFrame& a, const HeroFrame& b)
{
    return std::hypot(b.position[0] - a.position[0], b.position[1] - a.position[1]);
}

size_t ModesFirstWith(const std::vector<HeroFrame>& trace, const std::string& top, size_t from = 0)
{
    for (size_t i = from; i < trace.size(); ++i)
        if (trace[i].Top() == top)
            return i;
    return trace.size();
}

std::vector<std::string> Stack(std::initializer_list<const char*> modes)
{
    return std::vector<std::string>(modes.begin(), modes.end());
}
/// The wall replay: 90 frames; up from frame 2 to 32, the hide control from 36 to 75 with left from 45 to 70,
/// and a jump click at frame 80.
void SetWallReplay(HeroApplication& app)
{
    app.quitAfterFrames = 90;
    app.onFrame = [](HeroApplication&, int frame)
    {
        if (frame == 2)
            Key(kUp, true);
        if (frame == 32)
            Key(kUp, false);
        if (frame == 36)
            Key(kHide, true);
        if (frame == 45)
            Key(kLeft, true);
        if (frame == 70)
            Key(kLeft, false);
        if (frame == 75)
            Key(kHide, false);
        Click(kJump, frame, 80);
    };
}
} // namespace

TEST_F(HeroModesTest, CrouchLastsWhileItsControlIsHeldAndOnlyWalks)
{
    HeroApplication app;
    app.quitAfterFrames = 40;
    bool crouching = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 3)
            Key(kCrouch, true);
        if (frame == 10)
            Key(kUp, true);
        if (frame == 20)
        {
            Key(kUp, false);
            crouching = a.hero->mCrouching;
        }
        if (frame == 25)
            Key(kCrouch, false);
    };
    ASSERT_EQ(RunHero(app), 3);
    const size_t opened = ModesFirstWith(app.trace, "BAISSER");
    EXPECT_EQ(opened, 3u); // CROUCH_LBLOW went down at frame 3, seen by the next frame's controllers
    EXPECT_EQ(app.trace[opened].target, "STA_CROUNCH_WALKING");
    EXPECT_TRUE(crouching);
    // Full FORWARD still walks, at the walk speed.
    EXPECT_EQ(app.trace[15].state, "STA_CROUNCH_WALKING");
    EXPECT_NEAR(ModesStep(app.trace[14], app.trace[15]), 2.0f * 100.0f * 0.03f, 1e-2f);
    EXPECT_EQ(app.trace[22].state, "STA_CROUNCH_WAIT");
    for (size_t i = opened; i < 24; ++i)
        EXPECT_EQ(app.trace[i].modes, Stack({"BAISSER", "NORMAL"})) << i;
    EXPECT_EQ(app.trace[25].modes, Stack({"NORMAL"}));
    EXPECT_EQ(app.trace.back().state, "STA_WAIT");
    EXPECT_FALSE(app.trace.empty());
}

TEST_F(HeroModesTest, TheSubjectiveViewTakesTheHeadCameraTurnsWithTheKeysAndGivesTheCameraBack)
{
    HeroApplication app;
    app.quitAfterFrames = 40;
    GECamera* during = nullptr;
    GECamera* after = nullptr;
    GECamera* look = nullptr;
    GECamera* play = nullptr;
    float eyeHeight = 0.0f, cameraYaw = 0.0f;
    int hidden = 0;
    // The crate has the highlight flag, the purse not: in the view the crate's highlight is on and blinks (20.0
    // as the view opens, then 0 and 0.5 every 0.375 s), and it goes off with the view.
    struct Highlight
    {
        int on;
        float boost;
    };
    std::vector<Highlight> crate, purse;
    auto highlightOf = [](const KObject* object) { return Highlight{object->m_bHighlight, object->m_fHighlightBoost}; };
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
            a.crate->m_bHighlighted = true;
        Click(kView, frame, 3);
        if (frame == 2)
            look = a.lookCamera, play = a.playCamera;
        if (frame == 10)
        {
            during = KMainScene()->GetCurrentCamera();
            eyeHeight = a.lookCamera->m_Position[2];
            hidden = a.hero->m_bHidden;
            Key(kRight, true);
        }
        if (frame == 20)
        {
            Key(kRight, false);
            cameraYaw = a.lookCamera->m_Angles[0];
        }
        if (frame == 10 || frame == 20 || frame == 35)
        {
            crate.push_back(highlightOf(a.crate));
            purse.push_back(highlightOf(a.purse));
        }
        Click(kView, frame, 25);
        if (frame == 35)
            after = KMainScene()->GetCurrentCamera();
    };
    ASSERT_EQ(RunHero(app), 3);
    const size_t opened = ModesFirstWith(app.trace, "SUBJECTIVE");
    EXPECT_EQ(opened, 4u); // the click counts once the key is up: frame 5
    EXPECT_EQ(during, look);
    EXPECT_FLOAT_EQ(eyeHeight, 35.0f + 135.0f);
    EXPECT_EQ(hidden, 1);
    // RIGHT turned the view by pi/2 a second for the nine frames the controllers saw it, and the hero with it.
    EXPECT_NEAR(cameraYaw, kPi / 2.0f - 9 * (kPi / 2.0f) * 0.03f, 1e-3f);
    // trace[18] is frame 19, the last turn before the frame-20 reading.
    EXPECT_NEAR(std::remainder(app.trace[18].yaw - (cameraYaw - kPi / 2.0f), 2 * kPi), 0.0f, 1e-3f);
    EXPECT_EQ(app.trace[20].modes, Stack({"SUBJECTIVE", "NORMAL"}));
    EXPECT_EQ(after, play);
    EXPECT_EQ(app.trace.back().modes, Stack({"NORMAL"}));
    ASSERT_EQ(crate.size(), 3u);
    EXPECT_EQ(crate[0].on, 1);
    EXPECT_FLOAT_EQ(crate[0].boost, 20.0f);
    EXPECT_EQ(crate[1].on, 1);
    EXPECT_FLOAT_EQ(crate[1].boost, 0.0f) << "the first blink";
    EXPECT_EQ(crate[2].on, 0) << "the view closed";
    for (const Highlight& h : purse)
        EXPECT_EQ(h.on, 0);
}

TEST_F(HeroModesTest, TheLanternIsTakenAfterASecondWalksSlowlyAndGoesBackWhenAnotherToolIsChosen)
{
    HeroApplication app;
    app.quitAfterFrames = 90;
    bool carried = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 2)
        {
            auto* lantern = new KObject(true); // the level's: released with it
            lantern->m_nType = K_STEAL_TOOL, lantern->m_nIdentifier = 47, lantern->m_nPickState = -1;
            auto* whistle = new KObject(true);
            whistle->m_nType = K_STEAL_TOOL, whistle->m_nIdentifier = 41, whistle->m_nPickState = -1;
            ASSERT_EQ(a.hero->AddInventory(lantern), 0); // the first steal tool: chosen, its timer started
            ASSERT_EQ(a.hero->AddInventory(whistle), 0);
            gLanternTimer().Start(); // as choosing the lantern on the screen does
        }
        if (frame == 45)
            a.hero->mContextAction = 0; // as the take-lantern state's callback does once the light is on
        if (frame == 50)
            Key(kUp, true);
        if (frame == 60)
        {
            Key(kUp, false);
            carried = a.hero->mLanternCarried;
        }
        Click(kNextTool, frame, 65); // the first press shows the item bar,
        Click(kNextTool, frame, 68); // the second chooses the next tool
    };
    ASSERT_EQ(RunHero(app), 3);
    const size_t opened = ModesFirstWith(app.trace, "LANTERNE");
    ASSERT_LT(opened, app.trace.size());
    // More than a second after it was chosen (30 ms frames).
    EXPECT_GE(opened, 34u);
    EXPECT_LE(opened, 36u);
    EXPECT_EQ(app.trace[opened].target, "STA_TAKE_LANTERN");
    EXPECT_TRUE(carried);
    EXPECT_EQ(app.trace[58].state, "STA_WALK_LANTERNE");
    EXPECT_NEAR(ModesStep(app.trace[57], app.trace[58]), 0.8f * 100.0f * 0.03f, 1e-2f);
    // The whistle chosen: the lantern goes back (hint 12, kept until the put-back state's callback clears it).
    const size_t closed = ModesFirstWith(app.trace, "NORMAL", opened);
    ASSERT_LT(closed, app.trace.size());
    EXPECT_GE(closed, 69u);
    EXPECT_EQ(app.trace[closed].hint, 12);
    EXPECT_EQ(app.trace[closed].target, "STA_PUT_IN_LANTERN");
}

TEST_F(HeroModesTest, ActionAtTheCrateGripsItPushesAndPullsItAndLettingGoEndsTheMode)
{
    HeroApplication app;
    app.heroStart[0] = 400.0f;
    app.quitAfterFrames = 70;
    std::vector<float> crate;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 3)
            Key(kAction, true); // held: the grip
        if (frame == 10)
            Key(kUp, true); // push, away from the camera
        if (frame == 25)
            Key(kUp, false);
        if (frame == 30)
            Key(kDown, true); // pull
        if (frame == 45)
            Key(kDown, false);
        if (frame == 55)
            Key(kAction, false);
        crate.push_back(a.crate != nullptr ? a.crate->m_Position[1] : 0.0f);
    };
    ASSERT_EQ(RunHero(app), 3);
    EXPECT_NE(app.trace[2].help & (1u << 9), 0u); // the push-pull hint beside the crate
    const size_t opened = ModesFirstWith(app.trace, "POUSSER_TIRER");
    EXPECT_EQ(opened, 3u); // ACTION went down at frame 3, seen by the next frame's controllers
    // Pushing: the crate and the hero go -y together at 0.9 x 100 a second.
    EXPECT_NEAR(crate[20] - crate[19], -0.9f * 100.0f * 0.03f, 1e-3f);
    EXPECT_NEAR(app.trace[20].position[1] - app.trace[19].position[1], -0.9f * 100.0f * 0.03f, 1e-3f);
    EXPECT_EQ(app.trace[20].state, "STA_PUSH");
    // Pulling: both come back +y at 0.7.
    EXPECT_NEAR(crate[40] - crate[39], 0.7f * 100.0f * 0.03f, 1e-3f);
    EXPECT_NEAR(app.trace[40].position[1] - app.trace[39].position[1], 0.7f * 100.0f * 0.03f, 1e-3f);
    EXPECT_EQ(app.trace[40].state, "STA_PULL");
    for (size_t i = opened; i < 54; ++i)
        EXPECT_EQ(app.trace[i].modes, Stack({"POUSSER_TIRER", "NORMAL"})) << app.trace[i].Line();
    // Let go: back on foot, the scraping stopped.
    EXPECT_EQ(app.trace.back().modes, Stack({"NORMAL"}));
    ASSERT_FALSE(gHeroSoundTrace.empty());
    EXPECT_EQ(gHeroSoundTrace.front(), "+Scr_GenLp.wav");
    EXPECT_EQ(gHeroSoundTrace.back(), "-Scr_GenLp.wav");
}

TEST_F(HeroModesTest, PushPullOpensOnlyAtAMovableObject)
{
    // ACTION at the wall (not a movable object) and in the open.
    HeroApplication app;
    app.quitAfterFrames = 50;
    app.onFrame = [](HeroApplication&, int frame)
    {
        if (frame == 2)
            Key(kUp, true);
        if (frame == 32)
            Key(kUp, false);
        Click(kAction, frame, 36);
        Click(kAction, frame, 2);
    };
    ASSERT_EQ(RunHero(app), 3);
    for (size_t i = 1; i < app.trace.size(); ++i)
    {
        EXPECT_EQ(app.trace[i].modes, Stack({"NORMAL"})) << app.trace[i].Line();
        EXPECT_EQ(app.trace[i].help & (1u << 9), 0u) << i;
    }
}

TEST_F(HeroModesTest, TheInventoryStopsTheLevelAndTheDisguiseItemSwapsTheBodiesBothWays)
{
    HeroApplication app;
    app.quitAfterFrames = 60;
    bool renderInInventory = true, renderAfter = false, screenShown = false, disguised = false;
    float disguisedRun = 0.0f, ownRun = 0.0f;
    // The bodies: the hero's and the disguise perso's top nodes, and who wears which when.
    ZPX_NODE *ownBody = nullptr, *disguiseBody = nullptr, *wornDisguised = nullptr, *wornAfter = nullptr;
    bool disguiseHiddenWhileWorn = false, heroShownWhileDisguised = false;
    std::string stateDisguised;
    // The movies' subtitles are dark over the inventory's picture and white again once it closes.
    GESubtitlesManager subtitles;
    gKestraneApp->m_pSubtitles = &subtitles;
    struct SubtitlesRelease
    {
        ~SubtitlesRelease() { gKestraneApp->m_pSubtitles = nullptr; }
    } subtitlesRelease;
    GETextColor subtitlesOpen, subtitlesClosed{0.5f, 0.5f, 0.5f, 0.5f};
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            a.inventory.m_nCursorIndex = 5; // the screen opens on object tool 0
            ownBody = a.hero->GetTopNode();
            disguiseBody = a.disguise->GetTopNode();
        }
        Click(kInventory, frame, 3);
        if (frame == 10)
        {
            renderInInventory = KMainScene()->IsRenderEnabled();
            // The display is wanted while the inventory's mode is open (its own flag is let go by the walk's
            // last step, two seconds after whoever last asked for it).
            screenShown = a.controller->IsCurrentMode("INVENTAIRE") && a.inventory.m_nCursorIndex == 0;
            a.inventory.m_bDisguiseRequest = 1; // the disguise item used on the screen
            subtitlesOpen = subtitles.GetColor();
        }
        Click(kInventory, frame, 12);
        if (frame == 18)
        {
            renderAfter = KMainScene()->IsRenderEnabled();
            disguised = a.hero->mDisguised;
            disguisedRun = a.hero->mRunSpeed;
            wornDisguised = a.hero->GetTopNode();
            disguiseHiddenWhileWorn = a.disguise->m_bHidden == 1 && a.disguise->GetTopNode() == ownBody;
            heroShownWhileDisguised = a.hero->m_bHidden == 0;
            stateDisguised = a.hero->m_pCurrentState != nullptr ? a.hero->m_pCurrentState->m_pName : "";
            subtitlesClosed = subtitles.GetColor();
        }
        Click(kInventory, frame, 30);
        if (frame == 36)
            a.inventory.m_bDisguiseRequest = 1; // used again
        Click(kInventory, frame, 40);
        if (frame == 50)
        {
            ownRun = a.hero->mRunSpeed;
            wornAfter = a.hero->GetTopNode();
        }
    };
    ASSERT_EQ(RunHero(app), 3);
    EXPECT_EQ(app.trace[6].modes, Stack({"INVENTAIRE", "NORMAL"}));
    EXPECT_FALSE(renderInInventory);
    EXPECT_EQ((std::vector<float>{subtitlesOpen.r, subtitlesOpen.g, subtitlesOpen.b, subtitlesOpen.a}),
              (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ((std::vector<float>{subtitlesClosed.r, subtitlesClosed.g, subtitlesClosed.b, subtitlesClosed.a}),
              (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(screenShown);
    EXPECT_TRUE(renderAfter);
    EXPECT_TRUE(disguised);
    EXPECT_FLOAT_EQ(disguisedRun, 3.0f); // the disguise body's
    ASSERT_NE(ownBody, nullptr);
    ASSERT_NE(disguiseBody, ownBody);
    EXPECT_EQ(wornDisguised, disguiseBody); // the hero wears the disguise body, his own hidden with the other
    EXPECT_TRUE(disguiseHiddenWhileWorn);
    EXPECT_TRUE(heroShownWhileDisguised);
    EXPECT_EQ(stateDisguised, "STA_WAIT");
    EXPECT_EQ(wornAfter, ownBody);
    EXPECT_EQ(app.trace[20].modes, Stack({"DEGUISEMENT", "NORMAL"}));
    EXPECT_EQ(app.trace[35].modes, Stack({"INVENTAIRE", "DEGUISEMENT", "NORMAL"}));
    EXPECT_EQ(app.trace[50].modes, Stack({"NORMAL"}));
    EXPECT_FLOAT_EQ(ownRun, 4.0f);
    EXPECT_EQ(app.inventory.m_bDisguiseRequest, 0);
    EXPECT_EQ(app.hud.m_bForceVisible, 0);
}

TEST_F(HeroModesTest, PickingUpSuspendsTheControlsAndTurnsTheHeroTowardTheObject)
{
    HeroApplication app;
    app.heroStart[0] = -430.0f; // the purse lies ahead, 30 to his left
    app.quitAfterFrames = 40;
    KObject* target = nullptr;
    KObject* purse = nullptr;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        purse = a.purse != nullptr ? a.purse : purse;
        Click(kAction, frame, 3);
        if (frame == 8)
        {
            target = a.hero->mContextObject;
            Key(kUp, true); // ignored while the action plays
        }
        if (frame == 20)
        {
            // The end of the action, as its state callback does it.
            gActionCinematic = false;
            a.hero->mContextAction = 0;
            a.hero->mContextObject = nullptr;
            EXPECT_EQ(KCloseCurrentMode(), 0);
        }
        if (frame == 22)
            Key(kUp, false);
    };
    ASSERT_EQ(RunHero(app), 3);
    EXPECT_EQ(target, purse);
    EXPECT_NE(app.trace[2].help & (1u << 6), 0u); // the pick-up hint before the action
    const size_t opened = ModesFirstWith(app.trace, "CINEMATIQUE");
    EXPECT_EQ(opened, 4u);
    EXPECT_EQ(app.trace[opened].target, "STA_PICK_UP");
    EXPECT_EQ(app.trace[opened].hint, 1);
    // No move while the cinematic holds the controls; the hero turns toward the purse.
    EXPECT_FLOAT_EQ(ModesStep(app.trace[8], app.trace[18]), 0.0f);
    const float toward = std::atan2(30.0f, 60.0f); // the yaw whose facing (sin, -cos) points at the purse
    EXPECT_NEAR(app.trace[18].yaw, toward, 0.03f); // the interpolator covers a fifth of the rest each frame
    EXPECT_EQ(app.trace[25].modes, Stack({"NORMAL"}));
}

TEST_F(HeroModesTest, AnObjectHighAboveTheHeroIsReachedByItsDistanceInThePlane)
{
    // The purse 67 units away in the plane but 85 above the hero's centre (108 in space): still within reach.
    HeroApplication app;
    app.heroStart[0] = -430.0f;
    app.quitAfterFrames = 6;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 1)
        {
            a.purse->m_Position[2] = a.hero->m_Position[2] + 85.0f;
            a.purse->m_bRebuildMatrix = 1;
        }
        Click(kAction, frame, 3);
    };
    ASSERT_EQ(RunHero(app), 3);
    EXPECT_NE(app.trace[2].help & (1u << 6), 0u) << "the pick-up hint";
    EXPECT_EQ(app.trace[4].target, "STA_PICK_UP");
}

TEST_F(HeroModesTest, TheStickWalksBelowTheLimitRunsAboveAndASharpReversalSlowsTheNextMove)
{
    HeroApplication app;
    app.withPad = true;
    app.quitAfterFrames = 40;
    float factorAfterReversal = 1.0f;
    bool sharp = false;
    app.onFrame = [&](HeroApplication& a, int frame)
    {
        if (frame == 3)
            platform::input::InjectPadAxis(a.padId, 1, 32768 - 16384); // half up: walk
        if (frame == 15)
            platform::input::InjectPadAxis(a.padId, 1, 0); // full up: run
        if (frame == 27)
            platform::input::InjectPadAxis(a.padId, 1, 65535); // full down: reversal
        if (frame == 29)
        {
            factorAfterReversal = gMoveSpeedFactor;
            sharp = gSharpTurn;
        }
        if (frame == 35)
            platform::input::InjectPadAxis(a.padId, 1, 32768);
    };
    ASSERT_EQ(RunHero(app), 3);
    ASSERT_NE(app.padId, 0);
    EXPECT_EQ(app.trace[10].state, "STA_WALK");
    EXPECT_NEAR(ModesStep(app.trace[9], app.trace[10]), 2.0f * 100.0f * 0.03f, 1e-2f);
    EXPECT_EQ(app.trace[22].state, "STA_RUN");
    EXPECT_NEAR(ModesStep(app.trace[21], app.trace[22]), 4.0f * 100.0f * 0.03f, 1e-2f);
    EXPECT_LT(app.trace[22].position[1], app.trace[21].position[1]);
    EXPECT_TRUE(sharp);
    EXPECT_LT(factorAfterReversal, 0.5f);
    // The stick at rest: no order, no move, no turn, no NaN.
    const HeroFrame& last = app.trace.back();
    EXPECT_EQ(last.state, "STA_WAIT");
    EXPECT_TRUE(std::isfinite(last.yaw));
    EXPECT_FLOAT_EQ(ModesStep(app.trace[37], last), 0.0f);
}

TEST_F(HeroModesTest, TheSameReplayGivesTheSameTrace)
{
    auto replay = [this]()
    {
        HeroApplication app;
        SetWallReplay(app);
        EXPECT_EQ(RunHero(app), 3);
        std::vector<std::string> lines;
        for (const HeroFrame& frame : app.trace)
            lines.push_back(frame.Line());
        return lines;
    };
    const std::vector<std::string> first = replay();
    const std::vector<std::string> second = replay();
    ASSERT_EQ(first.size(), 90u);
    EXPECT_EQ(first, second);
}

TEST_F(HeroModesTest, ZeroLengthDirectionsLeaveTheHeadingAlone)
{
    KPerso hero(false);
    hero.m_Angles[2] = 0.75f;
    hero.mYaw.Reset(0.75f);
    const float here[3] = {hero.m_Position[0], hero.m_Position[1], 5.0f};
    KTurnToward(&hero, here);
    EXPECT_FLOAT_EQ(hero.mYaw.m_fTarget, 0.75f);
    // The stick at rest gives no order and no turn.
    AnalogMove(&hero, nullptr, false);
    EXPECT_EQ(hero.m_pOrders->GetCount(), 0);
    EXPECT_FLOAT_EQ(hero.mYaw.m_fTarget, 0.75f);
    EXPECT_FLOAT_EQ(gMoveSpeedFactor, 1.0f);
    KApplyYaw(&hero);
    EXPECT_TRUE(std::isfinite(hero.m_FacingDirection[0]));
}

TEST_F(HeroModesTest, TheWallReplayGivesItsKnownTrace)
{
    // The trace of a fixed replay, as text, hashed: the same in every build (the positions are printed to a
    // thousandth, so only a change of behaviour changes it).
    HeroApplication app;
    SetWallReplay(app);
    ASSERT_EQ(RunHero(app), 3);
    uint64_t hash = 1469598103934665603ull;
    for (const HeroFrame& frame : app.trace)
        for (char c : frame.Line() + "\n")
            hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    EXPECT_EQ(hash, 17860377784885050721ull);
}
