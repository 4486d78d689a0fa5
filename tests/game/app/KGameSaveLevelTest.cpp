// The game save over a small level of real characters, objects, the inventory screen and the hero's input
// controller: a slot written, the game changed, the slot loaded back gives every save record byte for byte.
#include "Foundation/GEFile.h"
#include "Foundation/GESaveable.h"
#include "GameEngine/World/ControllerFixture.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEScene.h"
#include "World/GEControllerInput.h"
#include "app/KGameSave.h"
#include "app/KestraneApp.h"
#include "game/characters/CharacterFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace character_test;
namespace fs = std::filesystem;

namespace
{
std::vector<char> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The chapter script's section: one value (the script controller keeps its own records elsewhere).
class ScriptSection : public GESaveable
{
public:
    const char* GetSaveName() const override { return "script"; }
    int PushContext(GEMultiList& records) override { return m_pController->PushContext(records); }
    int RestoreContext(GEMultiList& records) override { return m_pController->RestoreContext(records); }
    int SaveContext(GEMultiList& records, GEFile& file) override { return m_pController->SaveContext(records, file); }
    int LoadContext(GEMultiList& records, GEFile& file) override { return m_pController->LoadContext(records, file); }
    GESaveable* m_pController = nullptr;
};

class GameSaveLevelTest : public CharacterTest
{
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        fs::create_directories(fs::path(m_Folder.Path()) / "Datas" / "Saves");
        WritePerso("hero.prs", PersoText("Tivaud", RequiredKeys(), "hero"));
        WritePerso("guard.prs", PersoText("Garde01", RequiredKeys()));
        m_Folder.WriteFile("Datas/Controllers/PersoKeyboard.ctl", controller_test::kKeyboardFile);
        ASSERT_EQ(GEKeyboardManager::Create(), 0); // the controller files name keys
    }
    void TearDown() override
    {
        KClearSaveableActors();
        gKGameSaveSections = {};
        GEKeyboardManager::Release();
        CharacterTest::TearDown();
    }
    fs::path Real(const char* dataPath) const
    {
        std::string p = dataPath;
        for (char& c : p)
            if (c == '\\')
                c = '/';
        return fs::path(m_Folder.Path()) / p;
    }
};
} // namespace

TEST_F(GameSaveLevelTest, ASlotLoadedBackRebuildsEverySaveRecordByteForByte)
{
    constexpr const char* kSlot = "Datas\\Saves\\slot1_niveau.sav";
    constexpr const char* kAgain = "Datas\\Saves\\slot2_niveau.sav";
    GEScene scene(false);
    KPerso hero(true), guard(true);
    ASSERT_EQ(hero.Load("Datas\\Persos\\hero.prs", &scene, 0), 0);
    ASSERT_EQ(guard.Load("Datas\\Persos\\guard.prs", &scene, 0), 0);
    gKestraneApp->m_pHero = &hero;
    auto* purse = new KObject(true); // deleted with the level's objects
    ASSERT_EQ(purse->Load("Datas\\Objects\\Purse.obj", &scene, 0), 0);
    GEControllerInput input(false);
    ASSERT_EQ(input.Load("Datas\\Controllers\\PersoKeyboard.ctl"), 0);
    // A second controller file reader stands in for the chapter script's section.
    GEControllerInput scriptStandIn(false);
    ASSERT_EQ(scriptStandIn.Load("Datas\\Controllers\\PersoKeyboard.ctl"), 0);
    ScriptSection script;
    script.m_pController = &scriptStandIn;

    KRegisterSaveableActors();
    EXPECT_GE(KSaveableActorCount(), 3); // the fixture's anchor, the two characters, the purse
    gKGameSaveSections = {gKestraneApp, &script, &m_Screen, &input};
    KGameSave save, other;

    // The game as it is saved.
    hero.m_Position[0] = 120.0f;
    hero.mLife = 200;
    guard.m_Position[1] = -40.0f;
    m_Screen.m_nMoney = 35;
    ASSERT_EQ(input.OpenMode("BAISSER"), 0);
    gKestraneApp->m_nbFightingNpcs = 1;
    // A restore leaves the actors' lighting to be worked out at their next update (no frame runs here): the
    // game is saved as a restore leaves it, so that both files are taken in the same condition.
    ASSERT_EQ(save.PushContext(), 0);
    ASSERT_EQ(save.RestoreContext(), 0);
    ASSERT_EQ(save.PushContext(), 0);
    ASSERT_EQ(save.SaveFile(kSlot), 0);
    const std::vector<char> bytes = FileBytes(Real(kSlot));
    ASSERT_GT(bytes.size(), 8u);

    // The game goes on.
    hero.m_Position[0] = -300.0f;
    hero.mLife = 12;
    guard.m_Position[1] = 500.0f;
    m_Screen.m_nMoney = 0;
    ASSERT_EQ(input.OpenMode("INVENTAIRE"), 0);
    gKestraneApp->m_nbFightingNpcs = 0;

    ASSERT_EQ(other.LoadFile(kSlot), 0);
    EXPECT_FLOAT_EQ(hero.m_Position[0], 120.0f);
    EXPECT_EQ(hero.mLife, 200);
    EXPECT_FLOAT_EQ(guard.m_Position[1], -40.0f);
    EXPECT_EQ(m_Screen.m_nMoney, 35);
    EXPECT_EQ(input.GetCurrentModeName(), std::string("BAISSER"));
    EXPECT_EQ(gKestraneApp->m_nbFightingNpcs, 1);
    ASSERT_EQ(other.PushContext(), 0);
    ASSERT_EQ(other.SaveFile(kAgain), 0);
    EXPECT_EQ(FileBytes(Real(kAgain)), bytes);

    // A level whose actors differ (one more) refuses the slot and keeps playing as it is.
    WritePerso("late.prs", PersoText("Garde02", RequiredKeys()));
    KPerso late(true);
    ASSERT_EQ(late.Load("Datas\\Persos\\late.prs", &scene, 0), 0);
    KRegisterSaveableActors();
    hero.m_Position[0] = 7.0f;
    EXPECT_EQ(other.LoadFile(kSlot), 1);
    EXPECT_FLOAT_EQ(hero.m_Position[0], 7.0f);
    KClearSaveableActors();
    gKestraneApp->m_pHero = nullptr;
}
