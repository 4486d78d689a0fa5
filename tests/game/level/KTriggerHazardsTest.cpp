#include "LevelFileFixture.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "level/KTrigger.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>

namespace level_file_test
{
namespace
{
/// Holds the hero in the named trigger's volume (see the decor of the fixture).
void HoldHeroIn(KPerso* hero, const char* trigger)
{
    const std::vector<std::string> names = TriggerNames();
    hero->m_Position[0] = 50.0f * static_cast<float>(std::find(names.begin(), names.end(), trigger) - names.begin());
    hero->m_Position[1] = 500.0f;
    hero->m_Position[2] = 0.0f;
    for (int i = 0; i < 3; ++i)
        hero->m_LastValidPosition[i] = hero->m_Position[i];
}
} // namespace

TEST_F(LevelFileTest, TheIgnitionTrapBurnsTheHeroEveryFrameAfterItsDelay)
{
    KLevelApplication app;
    int startLife = 0;
    bool checked = false;
    app.onFrame = [&](KLevelApplication&, int frame)
    {
        KPerso* hero = KFindPerso("Tivaud");
        ASSERT_NE(hero, nullptr);
        if (frame == 2)
            startLife = hero->mLife;
        if (frame >= 2 && frame < 8)
            HoldHeroIn(hero, "T_Trap");
        if (frame == 5)
        {
            // Entered at frame 2's test; 3 ms of ignition delay pass within a frame: burning from then on.
            EXPECT_LT(hero->mLife, startLife);
            EXPECT_EQ((startLife - hero->mLife) % 20, 0);
            startLife = hero->mLife;
        }
        if (frame == 7)
        {
            EXPECT_EQ(startLife - hero->mLife, 2 * 20); // twenty per frame inside
            startLife = hero->mLife;
            hero->m_Position[0] = 100.0f; // out of the fire
            hero->m_Position[1] = 200.0f;
            for (int i = 0; i < 3; ++i)
                hero->m_LastValidPosition[i] = hero->m_Position[i];
        }
        if (frame == 9)
        {
            EXPECT_EQ(hero->mLife, startLife); // out of the volume: no more damage
            checked = true;
        }
    };
    app.quitAfterFrames = 10;
    EXPECT_EQ(Run(app), 3);
    EXPECT_TRUE(checked);
}

TEST_F(LevelFileTest, ADeathVolumeWhoseStateTheHeroLacksGivesControlBack)
{
    for (int identifier : {2})
    {
        KLevelApplication app;
        bool checked = false;
        app.onFrame = [&](KLevelApplication&, int frame)
        {
            KPerso* hero = KFindPerso("Tivaud");
            ASSERT_NE(hero, nullptr);
            if (frame == 2)
                static_cast<KTriggerMortData*>(KFindTrigger("T_Death")->GetData())->m_nIdentifier = identifier;
            if (frame >= 2 && frame < 6)
                HoldHeroIn(hero, "T_Death");
            if (frame == 6)
            {
                // The test automate has no death states: the hero stays alive and in a mode of the player.
                EXPECT_FALSE(KIsCurrentMode("CINEMATIQUE")) << identifier;
                EXPECT_EQ(gKestraneApp->m_bCinematicMode, 0) << identifier;
                EXPECT_FALSE(hero->mDead) << identifier;
                EXPECT_EQ(hero->m_bGravityOff, 0) << identifier;
                checked = true;
            }
        };
        app.quitAfterFrames = 8;
        LogCapture log;
        EXPECT_EQ(Run(app), 3);
        EXPECT_TRUE(checked);
        bool logged = false;
        for (const std::string& line : log.Texts())
            logged = logged || line.find("failed for") != std::string::npos;
        if (!logged)
            for (const std::string& line : log.Texts())
                std::cout << line << "\n";
        EXPECT_TRUE(logged) << identifier;
    }
}

TEST_F(LevelFileTest, AFloorTileHurtsOnceAPassAndSwitchesItsTriggerOffWhenLeft)
{
    KLevelApplication app;
    int startLife = 0;
    bool checked = false;
    app.onFrame = [&](KLevelApplication&, int frame)
    {
        KPerso* hero = KFindPerso("Tivaud");
        ASSERT_NE(hero, nullptr);
        KTrigger* trigger = KFindTrigger("T_Tile");
        auto* record = static_cast<KTriggerDalleData*>(trigger->GetData());
        if (frame == 2)
        {
            // Timings of zero: the tile falls on the frames that follow the entry.
            record->m_fFirstTiming = 0.0f;
            record->m_fSecondTiming = 0.0f;
            startLife = hero->mLife;
        }
        if (frame >= 2 && frame < 8)
            HoldHeroIn(hero, "T_Tile");
        if (frame == 8)
        {
            EXPECT_EQ(record->m_nPhase, 30);
            EXPECT_EQ(hero->mLife, startLife - hero->mLifeMax * 30 / 100); // once, while he stays
            EXPECT_EQ(trigger->m_bEnabled, 1);
            startLife = hero->mLife;
        }
        if (frame >= 8 && frame < 12)
            for (int i = 0; i < 3; ++i)
                hero->m_Position[i] = hero->m_LastValidPosition[i] = (i == 2 ? 0.0f : 100.0f * float(i + 1));
        if (frame == 12)
        {
            EXPECT_EQ(record->m_nPhase, 20);
            EXPECT_TRUE(record->m_bLeft);
            EXPECT_EQ(trigger->m_bEnabled, 0); // "[ACTIF_MORT] non": the spent tile is switched off
            EXPECT_EQ(hero->mLife, startLife);
            checked = true;
        }
    };
    app.quitAfterFrames = 13;
    EXPECT_EQ(Run(app), 3);
    EXPECT_TRUE(checked);
}
} // namespace level_file_test
