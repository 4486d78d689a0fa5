// A death volume on a hero who already lies dead in it (killed elsewhere, then slid in): the controls stay shut
// by one CINEMATIQUE mode, however many frames he lies there.
#include "KTriggerReplayFixture.h"

#include <gtest/gtest.h>

namespace level_file_test
{
TEST_F(TriggerReplayTest, ADeathVolumeOnAHeroAlreadyDeadPushesTheCinematicModeOnceAndKeepsHimDead)
{
    ReplayApplication app;
    Replay(app, 10,
           [&](ReplayApplication&, KPerso* hero, int frame)
           {
               if (frame == 2)
               {
                   ASSERT_EQ(hero->GoOnState("STA_DEAD", 50.0f), 0);
                   KFindTrigger("T_Death")->SetActive(true);
                   HoldHeroIn(hero, "T_Death");
               }
               if (frame == 10)
               {
                   EXPECT_TRUE(hero->mDead);
                   EXPECT_EQ(gKestraneApp->m_bCinematicMode, 1);
                   EXPECT_STREQ(KCurrentModeName(), "CINEMATIQUE");
                   // One push over eight frames in the volume: closing it once gives the mode below.
                   EXPECT_EQ(KCloseCurrentMode(), 0);
                   EXPECT_STREQ(KCurrentModeName(), "NORMAL");
               }
           });
}
} // namespace level_file_test
