// The rows of the sound and game option pages: each slider and each on/off choice reads its own preference
// when the page opens and writes it back to the same one.
#include "MenuFixture.h"

using namespace menu_test;

TEST_F(MenuTest, EverySoundSliderReadsAndWritesItsOwnVolume)
{
    ASSERT_EQ(StartMenus("English"), 0);
    KGamePreferences& prefs = gKestraneGlobals.prefs();
    prefs.dialogVolume = 1;
    prefs.musicVolume = 2;
    prefs.fxVolume = 4;
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_OPTIONS_SOUND), 0);
    EXPECT_EQ(m_pMenus->GetVolume(0), 1);
    EXPECT_EQ(m_pMenus->GetVolume(1), 2);
    EXPECT_EQ(m_pMenus->GetVolume(2), 4);
    // One step up on each row, from the top.
    EXPECT_EQ(Key(kRight), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kRight), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kRight), 0);
    EXPECT_EQ(prefs.dialogVolume, 2);
    EXPECT_EQ(prefs.musicVolume, 3);
    EXPECT_EQ(prefs.fxVolume, 5);
    EXPECT_NEAR(GESoundManager->dialogVolume, 2.0f / 7.0f, 1e-6);
    EXPECT_NEAR(GESoundManager->musicVolume, 3.0f / 7.0f, 1e-6);
    EXPECT_NEAR(GESoundManager->soundVolume, 5.0f / 7.0f, 1e-6);
}

TEST_F(MenuTest, EveryGameChoiceReadsAndWritesItsOwnSwitch)
{
    OpenPad();
    ASSERT_EQ(StartMenus("English"), 0);
    KGamePreferences& prefs = gKestraneGlobals.prefs();
    bool KGamePreferences::*const switches[4] = {&KGamePreferences::showBlood, &KGamePreferences::showSubtitles,
                                                 &KGamePreferences::showContextualHelp,
                                                 &KGamePreferences::showObjectsHighlights};
    // Each row in turn: the pad's validate turns its switch over, and only that switch changes.
    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE(testing::Message() << "row " << row);
        for (int k = 0; k < 4; ++k)
            prefs.*switches[k] = k % 2 == 0;
        ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_OPTIONS_GAME), 0);
        for (int k = 0; k < row; ++k)
        {
            EXPECT_EQ(Key(kDown), 0);
        }
        EXPECT_EQ(Pad(kPadValidate), 0);
        EXPECT_EQ(Key(kEscape), 0);
        EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_OPTIONS);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(prefs.*switches[k], (k % 2 == 0) != (k == row)) << "switch " << k;
        EXPECT_EQ(gKestraneGlobals.highlightObjects(), prefs.showObjectsHighlights ? 1 : 0);
    }
}
