// The menu frame's readers and failures: the save-names pairs both ways, number formats and the credits
// layout of data files, start-up failures, missing text keys, and the memory-card and pause pages' edges.
#include "Media/GEMusic.h"
#include "MenuFixture.h"
#include "menus/KMenuTextFormat.h"

#include <filesystem>

using namespace menu_test;

TEST(MenuSaveNames, PairsAreLookedUpBothWaysIgnoringCase)
{
    KGameMenus menus;
    char out[8];
    EXPECT_EQ(menus.SaveNameFromLevelName("Abbey", out, sizeof(out)), 177); // nothing loaded
    const std::string text = "[LEVELNAME] Abbey\r\n[SAVENAME] Abbaye\r\n"
                             "[LEVELNAME] Tower\r\n" // no save name before the next level
                             "[LEVELNAME] Cellar\r\n[SAVENAME] Cave\r\n"
                             "[LEVELNAME] Crypt\r\n[SAVENAME] VeryLongSaveName\r\n";
    ASSERT_EQ(menus.SetSaveNames(text.data(), text.size()), 0);
    EXPECT_EQ(menus.SaveNameFromLevelName("ABBEY", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "Abbaye");
    EXPECT_EQ(menus.SaveNameFromLevelName("Crypt", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "VeryLon"); // cut to the buffer
    EXPECT_EQ(menus.SaveNameFromLevelName("Nowhere", out, sizeof(out)), 177);
    // "Tower" has no save name of its own: the next "[SAVENAME]" ahead is taken as its pair, so the save
    // name "Cave" is found for it first.
    char level[32];
    EXPECT_EQ(menus.LevelNameFromSaveName("cave", level, sizeof(level)), 0);
    EXPECT_STREQ(level, "Tower");
    EXPECT_EQ(menus.LevelNameFromSaveName("VeryLongSaveName", level, sizeof(level)), 0);
    EXPECT_STREQ(level, "Crypt");
    EXPECT_EQ(menus.LevelNameFromSaveName("Nothing", level, sizeof(level)), 177);
    EXPECT_EQ(menus.LevelNameFromSaveName(nullptr, level, sizeof(level)), 177);
}

TEST(MenuTextFormat, NumbersFillOnlyTheirPlacesAndNeverOverflow)
{
    const int numbers[2] = {1, 200};
    struct Case
    {
        const char* format;
        size_t capacity;
        const char* expected;
    } cases[] = {
        {"Card %d holds %d", 64, "Card 1 holds 200"},
        {"%d%% more", 64, "1% more"},
        {"%s %n %x %", 64, "%s %n %x %"}, // no other conversion is interpreted
        {"%d %d %d", 64, "1 200 0"},      // a missing number reads 0
        {"Card %d holds %d", 8, "Card 1 "},
        {"", 4, ""},
    };
    for (const Case& c : cases)
    {
        char out[64];
        KFormatNumbers(out, c.capacity, c.format, numbers, 2);
        EXPECT_STREQ(out, c.expected) << c.format;
    }
}

TEST(MenuCredits, LinesTakeTheLastSizeAndColourAndEmptyLinesMoveDown)
{
    struct Line
    {
        std::string text;
        float size;
        int r, g, b;
        float y;
    };
    std::vector<Line> lines;
    const std::string text = "Title\r\n<FONTSIZE=20 ignored\r\n\r\n<color=10, 20, 30\nName\n" + std::string(1500, 'x');
    float finalY = 0.0f;
    ASSERT_EQ(KLayoutCredits(
                  text.data(), text.size(),
                  [](void* context, const KCreditsLine& line) -> int
                  {
                      static_cast<std::vector<Line>*>(context)->push_back(
                          {line.text, line.size, line.r, line.g, line.b, line.y});
                      return 0;
                  },
                  &lines, &finalY),
              0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Title");
    EXPECT_FLOAT_EQ(lines[0].size, 14.0f);
    EXPECT_FLOAT_EQ(lines[0].y, -1.3f);
    EXPECT_EQ(lines[1].text, "Name");
    EXPECT_FLOAT_EQ(lines[1].size, 20.0f);
    EXPECT_EQ((std::array<int, 3>{lines[1].r, lines[1].g, lines[1].b}), (std::array<int, 3>{10, 20, 30}));
    EXPECT_NEAR(lines[1].y, -1.3f - 14 * 0.0028571428f - 0.04f, 1e-5);
    EXPECT_EQ(lines[2].text.size(), 1023u); // a line is cut at 1023 characters
    EXPECT_NEAR(finalY, lines[2].y - 20 * 0.0028571428f, 1e-5);
}

TEST_F(MenuTest, StartUpFailsOnMissingFilesWithTheirCodes)
{
    m_pMenus = new KGameMenus;
    EXPECT_EQ(m_pMenus->Initialize(true), 0);
    std::filesystem::remove(m_Root / "Datas/Prefs/SaveNames.ini");
    EXPECT_EQ(m_pMenus->Initialize(true), 4);
    std::filesystem::remove(m_Root / "Datas/Prefs/Languages.ini");
    EXPECT_EQ(m_pMenus->Initialize(true), 4);
    std::filesystem::remove(m_Root / "Datas/Scenario/scenario.scn");
    EXPECT_EQ(m_pMenus->Initialize(false), 4);
    // The font is read once per menus object: a new one meets the broken text settings.
    KGameMenus fresh;
    WriteFile("Datas/Prefs/Text.ini", ToBytes("[FONT] Datas\\Fonts\\none.fnt\r\n"));
    EXPECT_EQ(fresh.Initialize(true), 4);
    EXPECT_EQ(fresh.GetFont(), nullptr);
    WriteFile("Datas/Prefs/Text.ini", ToBytes("[OTHER] 1\r\n"));
    EXPECT_EQ(fresh.Initialize(true), 13);
}

TEST_F(MenuTest, AMissingTextKeyFailsThePageWithTheParsersCode)
{
    std::string texts = MenuTexts("");
    texts.replace(texts.find("[OPTIONS_SOUND]"), 15, "[OPTIONS_NOISE]");
    WriteFile("Datas/Menu/Texts/English/menus.txt", ToBytes(texts));
    ASSERT_EQ(StartMenus("English"), 0);
    EXPECT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_GAME_OPTIONS), 13);
    // The next page change frees what the failed page made.
    EXPECT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_MAIN_PAGE), 0);
    EXPECT_EQ(Page(), 2);
}

TEST_F(MenuTest, PausePageBackRestoresTheDialogueAndTheHelp)
{
    static int refreshed = 0;
    refreshed = 0;
    gKestraneGlobals.refreshContextHelp = []() -> int
    {
        ++refreshed;
        return 0;
    };
    GEMusic dialogue(false);
    dialogue.volume = 0.1f;
    gKestraneGlobals.dialogMusic = &dialogue;
    gKestraneGlobals.savedDialogVolume() = 0.75f;
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME), 0);
    EXPECT_EQ(gKestraneGlobals.menusFromGame(), 1);
    EXPECT_EQ(Key(kEscape), KMENU_RESUME);
    EXPECT_FLOAT_EQ(dialogue.volume, 0.75f);
    EXPECT_EQ(refreshed, 1);
    // Restart: the run loop is asked to start the level again.
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), KMENU_RESUME);
    EXPECT_EQ(gKestraneGlobals.exitRequested(), 1);
    EXPECT_EQ(gKestraneGlobals.exitCode(), 0);
    gKestraneGlobals.dialogMusic = nullptr;
}

TEST_F(MenuTest, MemoryCardPagesFormatTheirLinesAndLeadBack)
{
    OpenPad();
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_MEMORY_CARD), 0);
    // No card here: the unformatted line for ports 0 and 1, its "%s" and "%n" kept as text.
    EXPECT_EQ(m_pMenus->GetListText(0)->GetCapacity(), std::string("Card 0 %s %n unformatted").size());
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Row(), 1);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_MAIN_PAGE);
    EXPECT_EQ(gKestraneGlobals.memoryCardPort(), 1);
    // The full card names the port the player chose; pad 2 goes to the save page.
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_MEMORY_CARD_FULL), 0);
    EXPECT_EQ(m_pMenus->GetPageText(7)->GetCapacity(), std::string("NOT_ENOUGHSPACE_MEMORY_CARD_LEGEND_1").size());
    EXPECT_EQ(Pad(kPadValidate), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_IN_GAME_SAVE);
}
