// Save and load slots: the slot pages list the slot files, a save into an occupied slot asks first, and a
// slot keeps exactly one file whatever fails while it is written.
#include "menus/KSaveSlots.h"

#include "Foundation/GEGameSave.h"
#include "MenuFixture.h"

#include <filesystem>

using namespace menu_test;
namespace fs = std::filesystem;

namespace
{
class SlotsTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        fs::create_directories(m_Root / "Datas" / "Saves");
        m_Save.SetSaveables(&m_NoActors, &m_NoControllers);
    }
    void Slot(const std::string& name, const std::string& bytes = "old save")
    {
        WriteFile("Datas/Saves/" + name, ToBytes(bytes));
    }
    std::vector<std::string> Files(int slot) const { return KListSlotFiles(slot); }

    GEMultiList m_NoActors, m_NoControllers;
    GEGameSave m_Save;
};
} // namespace

TEST_F(SlotsTest, SlotPagesListNamesAndLoadOnlyKnownOccupiedSlots)
{
    Slot("slot1_Abbaye.sav");
    Slot("slot3_Unknown.sav");
    Slot("slot10_Cave.sav"); // not slot 1's
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_LOAD_GAME), 0);
    // Labels are numbered from 1, files from 0; empty slots say so.
    EXPECT_EQ(m_pMenus->GetSlotName(1)->GetCapacity(), 6u); // "Abbaye"
    EXPECT_EQ(m_pMenus->GetSlotName(0)->GetCapacity(), 5u); // "Empty"
    EXPECT_EQ(m_pMenus->GetSlotName(3)->GetCapacity(), 7u); // "Unknown"

    // An empty slot does nothing; an unknown save name loads nothing and is told as a load that failed (the
    // program goes on); a known one is loaded.
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(gKestraneGlobals.pendingLoad(), nullptr);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_LOAD_GAME);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(gKestraneGlobals.pendingLoad(), nullptr);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_SAVED);
    EXPECT_TRUE(m_pMenus->IsLoadFailureShown());
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_LOAD_GAME), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), KMENU_START_GAME);
    EXPECT_STREQ(gKestraneGlobals.pendingLoad(), "Datas\\Saves\\slot1_Abbaye.sav");

    // While playing: an unknown save name loads nothing and the page stays, the game goes on; a known one ends
    // the running game and the pending file is loaded.
    KReplaceString(gKestraneGlobals.pendingLoad(), nullptr);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME_LOAD), 0);
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_IN_GAME_LOAD);
    EXPECT_EQ(gKestraneGlobals.pendingLoad(), nullptr);
    EXPECT_EQ(gKestraneGlobals.exitRequested(), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), KMENU_RESUME);
    EXPECT_EQ(gKestraneGlobals.exitRequested(), 1);
    EXPECT_EQ(gKestraneGlobals.exitCode(), 1);
    EXPECT_STREQ(gKestraneGlobals.pendingLoad(), "Datas\\Saves\\slot1_Abbaye.sav");
}

TEST_F(SlotsTest, SavingAsksBeforeOverwritingWritesAtOnceAndThenTellsHowItWent)
{
    Slot("slot0.sav"); // no save name: the slot shows "Empty"
    Slot("slot1_Cave.sav");
    KReplaceString(gKestraneGlobals.currentLevel(), "Abbey");
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME_SAVE), 0);

    // The overwrite question and its shadow: hidden until asked, shown together, hidden again by Back.
    KFX3DText* question = m_pMenus->GetConfirmationText();
    ASSERT_NE(question, nullptr);
    auto shownQuestionLines = [&]()
    {
        int shown = 0;
        for (int i = 0; i < m_pMenus->GetPageTextCount(); ++i)
        {
            KFX3DText* text = m_pMenus->GetPageText(i);
            if (text->GetCapacity() == question->GetCapacity() && text->GetSize() == question->GetSize() &&
                text->GetMesh()->Is_Visible())
                ++shown;
        }
        return shown;
    };
    EXPECT_EQ(shownQuestionLines(), 0);

    // An empty slot: the write is asked for at once, before any page says the game was saved.
    EXPECT_EQ(Key(kEnter), KMENU_WRITE_SAVE);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_IN_GAME_SAVE);
    EXPECT_STREQ(gKestraneGlobals.pendingSave(), "Datas\\Saves\\slot0_Abbaye.sav");
    EXPECT_EQ(gKestraneGlobals.pendingSaveReplaces, 0); // no question asked: "Game saved", not "Game replaced"
    // Written: the saved page (over the paused game), and a second later the game goes on.
    gKestraneGlobals.menusFromGame() = 0;
    ASSERT_EQ(m_pMenus->ShowSaveResult(0, false), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_SAVED);
    EXPECT_EQ(gKestraneGlobals.menusFromGame(), 1);
    EXPECT_FALSE(m_pMenus->IsSaveFailureShown());
    platform::AdvanceManualClock(900);
    EXPECT_EQ(Frame(), 0);
    platform::AdvanceManualClock(200);
    EXPECT_EQ(Frame(), KMENU_RESUME);

    // An occupied slot: the first Validate asks (navigation blocked), Back cancels, the second asks again
    // and a further Validate overwrites.
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME_SAVE), 0);
    question = m_pMenus->GetConfirmationText();
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_TRUE(m_pMenus->IsConfirmationPending());
    EXPECT_EQ(shownQuestionLines(), 2);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Row(), 1);
    EXPECT_EQ(Key(kEscape), 0);
    EXPECT_FALSE(m_pMenus->IsConfirmationPending());
    EXPECT_EQ(shownQuestionLines(), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_IN_GAME_SAVE);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Key(kEnter), KMENU_WRITE_SAVE);
    EXPECT_STREQ(gKestraneGlobals.pendingSave(), "Datas\\Saves\\slot1_Abbaye.sav");
    EXPECT_EQ(gKestraneGlobals.pendingSaveReplaces, 1);
    // Choosing the slot removed nothing: the old file stays until the new one is written.
    EXPECT_EQ(Files(1), std::vector<std::string>{"slot1_Cave.sav"});
    ASSERT_EQ(KWriteSlotSave(m_Save, gKestraneGlobals.pendingSave()), 0);
    EXPECT_EQ(Files(1), std::vector<std::string>{"slot1_Abbaye.sav"});
    ASSERT_EQ(m_pMenus->ShowSaveResult(0, true), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_OVERWRITTEN);

    // Not written: never the saved page; the failure is told, and Validate (or three seconds) leads back to
    // the in-game page.
    ASSERT_EQ(m_pMenus->ShowSaveResult(177, false), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_SAVED);
    EXPECT_TRUE(m_pMenus->IsSaveFailureShown());
    platform::AdvanceManualClock(1100);
    EXPECT_EQ(Frame(), 0); // no write asked for, no resume
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_IN_GAME);
    ASSERT_EQ(m_pMenus->ShowSaveResult(1, true), 0);
    EXPECT_TRUE(m_pMenus->IsSaveFailureShown());
    platform::AdvanceManualClock(3100);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_IN_GAME);

    // A save the game could not read: the page tells it on the load picture (no game behind it), and Validate
    // (or three seconds) leads back to the load page, never into a game.
    ASSERT_EQ(m_pMenus->ShowLoadFailure(), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_SAVED);
    EXPECT_TRUE(m_pMenus->IsLoadFailureShown());
    EXPECT_FALSE(m_pMenus->IsSaveFailureShown());
    EXPECT_EQ(gKestraneGlobals.menusFromGame(), 0);
    platform::AdvanceManualClock(1100);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_LOAD_GAME);
    EXPECT_FALSE(m_pMenus->IsLoadFailureShown());
    ASSERT_EQ(m_pMenus->ShowLoadFailure(), 0);
    platform::AdvanceManualClock(3100);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_LOAD_GAME);

    // A level the save names do not know: nothing named, and the page telling that the game was not saved (the
    // program goes on).
    KReplaceString(gKestraneGlobals.currentLevel(), "Nowhere");
    KReplaceString(gKestraneGlobals.pendingSave(), nullptr);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME_SAVE), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(gKestraneGlobals.pendingSave(), nullptr);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_SAVED);
    EXPECT_TRUE(m_pMenus->IsSaveFailureShown());
}

TEST_F(SlotsTest, ASlotKeepsExactlyOneFileWhateverFails)
{
    // Success with another save name: the new file, the old one gone; the same name: replaced in place.
    Slot("slot2_Cave.sav");
    Slot("slot2_Older.sav"); // a stray second file of the slot goes too
    Slot("slot3_Cave.sav");
    ASSERT_EQ(KWriteSlotSave(m_Save, "Datas\\Saves\\slot2_Abbaye.sav"), 0);
    EXPECT_EQ(Files(2), std::vector<std::string>{"slot2_Abbaye.sav"});
    EXPECT_EQ(Files(3), std::vector<std::string>{"slot3_Cave.sav"});
    EXPECT_EQ(fs::file_size(m_Root / "Datas/Saves/slot2_Abbaye.sav"), 8u); // the check value alone
    ASSERT_EQ(KWriteSlotSave(m_Save, "Datas\\Saves\\slot2_Abbaye.sav"), 0);
    EXPECT_EQ(Files(2), std::vector<std::string>{"slot2_Abbaye.sav"});

    // The write fails (the target name is taken by a folder): the old file stays, alone and untouched, and
    // no temporary file is left.
    Slot("slot4_Cave.sav", "kept");
    fs::create_directories(m_Root / "Datas/Saves/slot4_Abbaye.sav/inside");
    EXPECT_NE(KWriteSlotSave(m_Save, "Datas\\Saves\\slot4_Abbaye.sav"), 0);
    EXPECT_EQ(Files(4), std::vector<std::string>{"slot4_Cave.sav"});
    EXPECT_EQ(fs::file_size(m_Root / "Datas/Saves/slot4_Cave.sav"), 4u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_Root / "Datas/Saves"))
        ++entries;
    EXPECT_EQ(entries, 4); // slot2, slot3 and slot4's files, and the folder

    // A name that is no slot file is refused before anything is written.
    EXPECT_EQ(KWriteSlotSave(m_Save, "Datas\\Saves\\other.sav"), 177);
    EXPECT_FALSE(fs::exists(m_Root / "Datas/Saves/other.sav"));
}

TEST_F(SlotsTest, TheSavesFolderIsMadeWhenMissingAndAWriteProtectedOneIsLeftAlone)
{
    // A fresh data folder has no saves' folder: the first save makes it.
    fs::remove_all(m_Root / "Datas" / "Saves");
    ASSERT_EQ(KWriteSlotSave(m_Save, "Datas\\Saves\\slot0_Abbaye.sav"), 0);
    EXPECT_EQ(Files(0), std::vector<std::string>{"slot0_Abbaye.sav"});

    // A folder without write permission (refused for the superuser too): the slot keeps its file, nothing
    // is added.
    fs::permissions(m_Root / "Datas/Saves", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(KWriteSlotSave(m_Save, "Datas\\Saves\\slot0_Cave.sav"), 177);
    EXPECT_EQ(Files(0), std::vector<std::string>{"slot0_Abbaye.sav"});
    fs::permissions(m_Root / "Datas/Saves", fs::perms::owner_write, fs::perm_options::add);

    // A file where the folder should be: refused, the file untouched.
    fs::remove_all(m_Root / "Datas" / "Saves");
    WriteFile("Datas/Saves", ToBytes("not a folder"));
    EXPECT_NE(KWriteSlotSave(m_Save, "Datas\\Saves\\slot0_Abbaye.sav"), 0);
    EXPECT_EQ(fs::file_size(m_Root / "Datas/Saves"), 12u);
}

TEST(SlotFileNames, SlotNumbersAreReadFromFileNames)
{
    EXPECT_EQ(KSlotOfFile("Datas\\Saves\\slot3_Cave.sav"), 3);
    EXPECT_EQ(KSlotOfFile("slot0_x.SAV"), 0);
    EXPECT_EQ(KSlotOfFile("Datas\\Saves\\slotX_Cave.sav"), -1);
    EXPECT_EQ(KSlotOfFile("Datas\\Saves\\save3_Cave.sav"), -1);
    EXPECT_EQ(KSlotOfFile("Datas\\Saves\\slot3_Cave.txt"), -1);
    EXPECT_EQ(KSlotOfFile(nullptr), -1);
    // A number past the int limits is read as the limit (no slot), never overflowed into a slot of the page.
    EXPECT_EQ(KSlotOfFile("Datas\\Saves\\slot4294967296_Cave.sav"), -1);
}
