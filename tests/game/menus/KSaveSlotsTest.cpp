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

    // An empty slot does nothing; an unknown save name is refused; a known one is loaded.
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(gKestraneGlobals.pendingLoad, nullptr);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_LOAD_GAME);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), 177);
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Key(kEnter), KMENU_START_GAME);
    EXPECT_STREQ(gKestraneGlobals.pendingLoad, "Datas\\Saves\\slot1_Abbaye.sav");

    // While playing: the running game ends and the pending file is loaded.
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME_LOAD), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), KMENU_RESUME);
    EXPECT_EQ(gKestraneGlobals.exitRequested, 1);
    EXPECT_EQ(gKestraneGlobals.exitCode, 1);
    EXPECT_STREQ(gKestraneGlobals.pendingLoad, "Datas\\Saves\\slot1_Abbaye.sav");
}

TEST_F(SlotsTest, SavingAsksBeforeOverwritingAndRequestsTheWriteASecondLater)
{
    Slot("slot1_Cave.sav");
    KReplaceString(gKestraneGlobals.currentLevel, "Abbey");
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME_SAVE), 0);

    // An empty slot: straight to the saved page; 163 after more than a second.
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_SAVED);
    EXPECT_STREQ(gKestraneGlobals.pendingSave, "Datas\\Saves\\slot0_Abbaye.sav");
    platform::AdvanceManualClock(900);
    EXPECT_EQ(Frame(), 0);
    platform::AdvanceManualClock(200);
    EXPECT_EQ(Frame(), KMENU_WRITE_SAVE);

    // An occupied slot: the first Validate asks (navigation blocked), Back cancels, the second asks again
    // and a further Validate overwrites.
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME_SAVE), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_TRUE(m_pMenus->IsConfirmationPending());
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Row(), 1);
    EXPECT_EQ(Key(kEscape), 0);
    EXPECT_FALSE(m_pMenus->IsConfirmationPending());
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_IN_GAME_SAVE);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_OVERWRITTEN);
    EXPECT_STREQ(gKestraneGlobals.pendingSave, "Datas\\Saves\\slot1_Abbaye.sav");
    // Choosing the slot removed nothing: the old file stays until the new one is written.
    EXPECT_EQ(Files(1), std::vector<std::string>{"slot1_Cave.sav"});
    platform::AdvanceManualClock(1100);
    EXPECT_EQ(Frame(), KMENU_WRITE_SAVE);
    ASSERT_EQ(KWriteSlotSave(m_Save, gKestraneGlobals.pendingSave), 0);
    EXPECT_EQ(Files(1), std::vector<std::string>{"slot1_Abbaye.sav"});

    // A level the save names do not know: 177 and nothing named.
    KReplaceString(gKestraneGlobals.currentLevel, "Nowhere");
    KReplaceString(gKestraneGlobals.pendingSave, nullptr);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_IN_GAME_SAVE), 0);
    EXPECT_EQ(Key(kEnter), 177);
    EXPECT_EQ(gKestraneGlobals.pendingSave, nullptr);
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

TEST(SlotFileNames, SlotNumbersAreReadFromFileNames)
{
    EXPECT_EQ(KSlotOfFile("Datas\\Saves\\slot3_Cave.sav"), 3);
    EXPECT_EQ(KSlotOfFile("slot0_x.SAV"), 0);
    EXPECT_EQ(KSlotOfFile("Datas\\Saves\\slotX_Cave.sav"), -1);
    EXPECT_EQ(KSlotOfFile("Datas\\Saves\\save3_Cave.sav"), -1);
    EXPECT_EQ(KSlotOfFile("Datas\\Saves\\slot3_Cave.txt"), -1);
    EXPECT_EQ(KSlotOfFile(nullptr), -1);
}
