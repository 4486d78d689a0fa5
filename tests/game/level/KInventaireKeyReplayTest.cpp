// The inventory's key step at a use-object spot, through the game's frame: an object tool that is both a gift and
// a key (code 7), used where nobody takes it while the hero stands in a spot asking for that code, sounds the
// refusal of the gift and then starts the key's use, the controls suspended for the action.
#include "KTriggerReplayFixture.h"
#include "app/KGameSounds.h"
#include "characters/KHeroModes.h"
#include "interface/KInventaire.h"

#include <gtest/gtest.h>

namespace
{
bool InventaireRefusalPlays()
{
    GESound* sound = gKestraneApp->GameSound(kGameSoundRefusal);
    return sound != nullptr && sound->IsPlaying();
}
} // namespace

namespace level_file_test
{
TEST_F(TriggerReplayTest, AGiftNobodyTakesIsRefusedAndThenUsedAsTheKeyTheSpotAsksFor)
{
    ReplayApplication app;
    KObject* seal = nullptr;
    Replay(app, 4,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame == 2)
                   HoldHeroIn(hero, "T_Use");
               if (frame != 3)
                   return;
               KTrigger* spot = KFindTrigger("T_Use");
               ASSERT_EQ(hero->mCurrentTrigger, spot);
               spot->m_nIdentifier = 7;
               // The hero holds the seal (object tool 7) as his current object; the spot lies ahead of him.
               seal = KFindObject("Axe1");
               ASSERT_NE(seal, nullptr);
               KInventaire screen;
               screen.m_nCursorCategory = K_CATEGORY_OBJECT_TOOLS;
               screen.m_nCursorIndex = 7;
               screen.m_ObjectTools[7].m_bPresent = 1;
               screen.m_ObjectTools[7].m_pItem = seal;
               hero->mCurrentObject = seal;
               hero->m_Position[0] = spot->m_Position[0];
               hero->m_Position[1] = spot->m_Position[1] - 50.0f;
               hero->m_Angles[2] = 3.14159265f; // facing (0, 1): towards the spot
               gActionCinematic = false;
               EXPECT_FALSE(InventaireRefusalPlays());
               EXPECT_EQ(screen.Use(hero), 0);
               EXPECT_TRUE(InventaireRefusalPlays()) << "nobody took the gift: its refusal";
               EXPECT_EQ(hero->mContextAction, 8) << "then the key's use";
               EXPECT_EQ(hero->mContextObject, seal);
               EXPECT_TRUE(gActionCinematic);
               hero->mContextObject = nullptr;
               hero->mContextAction = 0;
               gActionCinematic = false;
           });
}
} // namespace level_file_test
