// Scripted keyboard and pad input walks every page of the menus and back, off-screen: the page and the
// focused row are checked after every click, and so are the request codes the application acts on.
#include "MenuFixture.h"

#include <strings.h>

using namespace menu_test;

namespace
{
enum Nav
{
    Down,
    Up,
    Validate,
    Back,
};

struct Step
{
    Nav nav;
    int page; // the page after the click
    int row;  // its focused row
    int code; // OnHandle's answer
};

/// Keyboard or pad.
class MenuWalkTest : public MenuTest, public ::testing::WithParamInterface<bool>
{
protected:
    bool UsePad() const { return GetParam(); }
    int Click(Nav nav)
    {
        static const int keys[] = {kDown, kUp, kEnter, kEscape};
        static const int buttons[] = {kPadDown, kPadUp, kPadValidate, kPadBack};
        return UsePad() ? Pad(buttons[nav]) : Key(keys[nav]);
    }
    void Walk(const std::vector<Step>& steps)
    {
        int index = 0;
        for (const Step& step : steps)
        {
            SCOPED_TRACE(testing::Message() << "step " << index++);
            ASSERT_EQ(Click(step.nav), step.code);
            ASSERT_EQ(Page(), step.page);
            EXPECT_EQ(Row(), step.row);
        }
    }
};
} // namespace

TEST_P(MenuWalkTest, InputWalksEveryPageAndBack)
{
    if (UsePad())
        OpenPad();
    ASSERT_EQ(StartMenus(nullptr), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_LANGUAGE), 0);
    ASSERT_EQ(Page(), KGAMEMENUS_PAGE_LANGUAGE);
    EXPECT_EQ(Row(), 0);

    // Language, main page, load, options and each options page.
    Walk({
        {Down, 12, 1, 0},
        {Up, 12, 0, 0},
        {Validate, 2, 0, 0}, // English chosen
        {Down, 2, 1, 0},
        {Validate, 4, 0, 0}, // load a game
        {Down, 4, 1, 0},
        {Back, 2, 0, 0},
        {Down, 2, 1, 0},
        {Down, 2, 2, 0},
        {Validate, 5, 0, 0},  // options
        {Validate, 10, 0, 0}, // keyboard controls
        {Down, 10, 1, 0},
        {Back, 5, 0, 0},
        {Down, 5, 1, 0},
        {Validate, 13, 0, 0}, // pad controls
        {Down, 13, 1, 0},
        {Back, 5, 1, 0},
        {Down, 5, 2, 0},
        {Validate, 6, 0, 0}, // sound
        {Down, 6, 1, 0},
        {Back, 5, 2, 0}, // the options page keeps its row
        {Down, 5, 3, 0},
        {Validate, 8, 0, 0}, // game options
        {Down, 8, 1, 0},
        {Back, 5, 3, 0},
        {Back, 2, 0, 0},
        {Up, 2, 3, 0},
        {Validate, 2, 3, KMENU_EXIT}, // quit
    });
    EXPECT_STREQ(gKestraneGlobals.language(), "English");
    EXPECT_EQ(gKestraneGlobals.menusFromGame(), 0);

    // The pause pages over a game: the in-game page opens on the row the list held last (3).
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME), 0);
    EXPECT_EQ(Row(), 3);
    EXPECT_EQ(GEPaused, 1);
    Walk({
        {Up, 14, 2, 0},
        {Validate, 15, 0, 0}, // save
        {Down, 15, 1, 0},
        {Back, 14, 1, 0},
        {Down, 14, 2, 0},
        {Down, 14, 3, 0},
        {Validate, 5, 0, 0}, // options, from the game
        {Down, 5, 1, 0},
        {Back, 14, 3, 0}, // back to the in-game page, on the row that opened the options
        {Up, 14, 2, 0},
        {Up, 14, 1, 0},
        {Up, 14, 0, 0},
        {Validate, 14, 0, KMENU_RESUME},
        {Down, 14, 1, 0},
        {Down, 14, 2, 0},
        {Down, 14, 3, 0},
        {Down, 14, 4, 0},
        {Validate, 2, 0, KMENU_MAIN_PAGE}, // quit the game
    });
    EXPECT_EQ(GEPaused, 0);

    // Pages only the application opens: credits, title, difficulty with the starting zone, video options.
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_CREDITS), 0);
    Walk({{Back, 2, 0, 0}});
    ASSERT_EQ(Frame(), 0); // the click is over before the application opens the title
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_TITLE), 0);
    Walk({{Validate, 2, 0, 0}});
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_DIFFICULTY), 0);
    Walk({{Down, 19, 1, 0}, {Validate, 3, 1, 0}, {Back, 2, 0, 0}});
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_OPTIONS_VIDEO), 0);
    ASSERT_EQ(Page(), KGAMEMENUS_PAGE_OPTIONS_VIDEO);
    Walk({{Back, 5, 0, 0}, {Back, 2, 0, 0}});
}

INSTANTIATE_TEST_SUITE_P(Devices, MenuWalkTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pad" : "Keyboard"; });

TEST_F(MenuTest, AClickThatOpensAPageDoesNotActAgainInItsFirstFrame)
{
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(Page(), 2);
    // Validate on "Options": the new page runs once in the same call and ignores the click still pending.
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Page(), 5);
    EXPECT_EQ(Row(), 0);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Page(), 5);

    // Escape leaves the options page without also quitting; on the main page it ends the program, and so
    // does Back on the title page.
    EXPECT_EQ(Key(kEscape), 0);
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(Key(kEscape), KMENU_EXIT);
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_TITLE), 0);
    EXPECT_EQ(Key(kEscape), KMENU_EXIT);

    // Pages 0, 9 and 11 do nothing; 23 and above are refused.
    for (int page : {0, 9, 11})
    {
        m_pMenus->SetCurrentPage(page);
        EXPECT_EQ(m_pMenus->OnHandle(), 0) << page;
    }
    m_pMenus->SetCurrentPage(23);
    EXPECT_EQ(m_pMenus->OnHandle(), 177);
}

TEST_F(MenuTest, NewGameAndTheStartingZoneNameTheLevelToStart)
{
    ASSERT_EQ(StartMenus("English"), 0);
    // New game: the scenario's start level ("Cellar").
    EXPECT_EQ(Key(kEnter), KMENU_START_GAME);
    EXPECT_EQ(Page(), 2);
    EXPECT_STREQ(gKestraneGlobals.levelToStart(), "Cellar");
    EXPECT_EQ(gKestraneGlobals.skipIntro(), 0);
    EXPECT_EQ(gKestraneApp->m_bFirstLoad, 1);

    // The starting zone steps over the levels, held at both ends.
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_STARTING_ZONE), 0);
    EXPECT_STREQ(gKestraneGlobals.levelToStart(), "Cellar");
    EXPECT_EQ(Key(kRight), 0);
    EXPECT_EQ(Frame(), 0);
    EXPECT_STREQ(gKestraneGlobals.levelToStart(), "Cellar");
    EXPECT_EQ(Key(kLeft), 0);
    EXPECT_EQ(Key(kLeft), 0);
    EXPECT_EQ(Frame(), 0);
    EXPECT_STREQ(gKestraneGlobals.levelToStart(), "Abbey");
    EXPECT_EQ(Key(kEnter), KMENU_START_GAME);
    EXPECT_EQ(Page(), 2);
}

TEST_F(MenuTest, WhileAnotherWindowIsActiveTheMouseNeitherNavigatesNorMovesThePointer)
{
    // The pointer is the desktop's while another window is active: moving it there chooses nothing, clicking
    // validates nothing, and the menus leave it where it was put (they once pulled it back to the game window's
    // middle every frame).
    ASSERT_EQ(StartMenus("English"), 0);
    GEWindowActive = 0;
    for (const int y : {96, 192, 400})
    {
        platform::SetCursorPos(0, y);
        EXPECT_EQ(Frame(), 0);
        EXPECT_EQ(Row(), 0) << y;
        platform::Point cursor;
        ASSERT_TRUE(platform::GetCursorPos(cursor));
        EXPECT_EQ(cursor.y, y);
    }
    input::InjectMouseButton(input::kMouseLeft, true);
    EXPECT_EQ(Frame(), 0);
    input::InjectMouseButton(input::kMouseLeft, false);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Page(), 2);
    // Active again, the mouse measures from where the pointer stands: no jump from the moves made meanwhile.
    GEWindowActive = 1;
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Row(), 0);
    platform::SetCursorPos(0, 400 + 96);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Row(), 1);
}

TEST_F(MenuTest, MouseMovesAndClicksNavigate)
{
    ASSERT_EQ(StartMenus("English"), 0);
    // Without a window the cursor is not put back at the centre: each frame measures how far it moved since
    // the frame before. 48 pixels down is 1.5 units, under the step; a cursor that then stays still adds
    // nothing, however far from the centre it stands.
    platform::SetCursorPos(0, 48);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Row(), 0);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Row(), 0);
    // 48 more: -3.0 passes -2, one step down (the mouse moved down, the choice moves down) and the count
    // starts again.
    platform::SetCursorPos(0, 96);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Row(), 1);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Row(), 1);
    platform::SetCursorPos(0, 16); // 2.5 up: one step up
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Row(), 0);
    platform::SetCursorPos(0, -16); // 1.0 up, under the step
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Row(), 0);
    // The left button validates: a new game.
    input::InjectMouseButton(0, true);
    EXPECT_EQ(Frame(), 0);
    input::InjectMouseButton(0, false);
    EXPECT_EQ(Frame(), KMENU_START_GAME);
}

TEST_F(MenuTest, OneLanguageIsChosenAtOnceAndExtraLanguagesAreNotListed)
{
    SetLanguages({"English"});
    ASSERT_EQ(StartMenus(nullptr), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_LANGUAGE), 0);
    EXPECT_EQ(Page(), 2);
    EXPECT_STREQ(gKestraneGlobals.language(), "English");
    delete m_pMenus;
    m_pMenus = nullptr;

    // Ten languages: the page has eight rows; the ninth and tenth are not listed and the selection wraps
    // over the eight.
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back("Lang" + std::to_string(i));
    SetLanguages(names);
    ASSERT_EQ(StartMenus(nullptr), 0);
    ASSERT_EQ(m_pMenus->GetLanguageCount(), 10);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_LANGUAGE), 0);
    // Each listed language is a text and its shadow.
    EXPECT_EQ(m_pMenus->GetPageTextCount(), 2 * 8 + 0);
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Row(), 7);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Row(), 0);
    // Back on the language page ends the program.
    EXPECT_EQ(Key(kEscape), KMENU_EXIT);
}

TEST_F(MenuTest, VolumesStayWithinTheirStepsAndAreApplied)
{
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_OPTIONS_SOUND), 0);
    EXPECT_EQ(m_pMenus->GetVolume(1), 3); // music, from the preferences
    // Dialogue (7): right changes nothing; left lowers it to 6.
    EXPECT_EQ(Key(kRight), 0);
    EXPECT_EQ(gKestraneGlobals.prefs().dialogVolume, 7);
    EXPECT_EQ(Key(kLeft), 0);
    EXPECT_EQ(gKestraneGlobals.prefs().dialogVolume, 6);
    // Music down to 0 and no further.
    EXPECT_EQ(Key(kDown), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Key(kLeft), 0);
    EXPECT_EQ(gKestraneGlobals.prefs().musicVolume, 0);
    EXPECT_FLOAT_EQ(GESoundManager->musicVolume, 0.0f);
    EXPECT_NEAR(GESoundManager->dialogVolume, 6.0f / 7.0f, 1e-6);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Page(), 5);
}

TEST_F(MenuTest, GameOptionsAreWrittenBackOnLeaving)
{
    OpenPad();
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_OPTIONS_GAME), 0);
    EXPECT_EQ(Key(kRight), 0); // blood off
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Pad(kPadValidate), 0);                 // highlights toggled off
    EXPECT_EQ(Key(kEnter), 0);                       // Validate from the keyboard toggles nothing
    EXPECT_TRUE(gKestraneGlobals.prefs().showBlood); // not yet written
    EXPECT_EQ(Key(kEscape), 0);
    EXPECT_EQ(Page(), 5);
    EXPECT_FALSE(gKestraneGlobals.prefs().showBlood);
    EXPECT_TRUE(gKestraneGlobals.prefs().showSubtitles);
    EXPECT_FALSE(gKestraneGlobals.prefs().showObjectsHighlights);
    EXPECT_EQ(gKestraneGlobals.highlightObjects(), 0);
}

TEST_F(MenuTest, CreditsScrollUpAndWrapBelowTheLastLine)
{
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_CREDITS), 0);
    // Three text lines, each after its shadow.
    ASSERT_EQ(m_pMenus->GetPageTextCount(), 6);
    const GECameraWrapper camera(static_cast<ZPX_CAMERA*>(m_pMenus->GetCamera()->GetEngineCamera()));
    auto screenY = [&](int i)
    {
        ZPX_VECTOR p;
        m_pMenus->GetPageText(i)->GetPosition(&p);
        return camera.WorldToScreen(GEVector3(p.x, p.y, p.z)).y;
    };
    const float first = screenY(1);
    EXPECT_NEAR(first, -1.3f, 1e-3);
    EXPECT_NEAR(screenY(3), -1.3f - 20 * 0.0028571428f - 0.04f, 1e-3); // after the empty line
    platform::AdvanceManualClock(1000);
    m_pMenus->OnHandle();
    EXPECT_NEAR(screenY(1), first + 0.2f * 1.02f, 1e-2); // one second (and the frame's own 20 ms)
    // Far enough up, a line reappears below the last one.
    platform::AdvanceManualClock(10980);
    m_pMenus->OnHandle();
    EXPECT_LT(screenY(1), 1.0f);
    EXPECT_LT(screenY(1), screenY(5));                 // below the last line, which has not wrapped yet
    EXPECT_NEAR(screenY(0), screenY(1) - 0.01f, 1e-3); // the shadow went with it
}
