// The combat dummy's life beside the level release, the small operations of the character and the guards
// against a zero range or a zero full life.
#include "CharacterFixture.h"
#include "Media/GERegistries.h"
#include "World/GEDummy.h"
#include "characters/KDamageSpherePair.h"
#include "characters/KPersoParts.h"
#include "level/KOwnedDummy.h"

using namespace character_test;

namespace
{
bool InDummyList(const char* name)
{
    return GEFindDummy(name) != nullptr;
}

/// What the level release does: delete every registered actor, whatever it is, in list order.
void ReleaseEveryActor(const std::vector<GEActor*>& actors)
{
    for (GEActor* actor : actors)
        delete actor;
}
} // namespace

TEST(CombatDummy, APersoDeletedAloneTakesItsDummiesAlong)
{
    const int dummies = GEDummyRegistry.list.GetCount();
    auto* perso = new KPerso(true);
    perso->SetName("Guard");
    perso->mCombatDummy->SetName("Dummy_Guard_UDO_KERVAL");
    EXPECT_EQ(GEDummyRegistry.list.GetCount(), dummies + 2); // combat and script dummies
    delete perso;
    EXPECT_FALSE(InDummyList("Dummy_Guard_UDO_KERVAL"));
    EXPECT_EQ(GEDummyRegistry.list.GetCount(), dummies);
}

TEST(CombatDummy, TheLevelReleaseMayDeleteTheDummiesFirstOrLast)
{
    // Dummies first, then the perso: the perso does not delete them again (ASan would see it).
    {
        auto* perso = new KPerso(true);
        GEDummy* combat = perso->mCombatDummy;
        GEDummy* script = perso->m_pScriptDummy;
        ReleaseEveryActor({combat, script});
        EXPECT_EQ(perso->mCombatDummy, nullptr);
        EXPECT_EQ(perso->m_pScriptDummy, nullptr);
        delete perso;
    }
    // The perso first, then what is left: the dummies are gone with it and not in the lists any more.
    {
        const int actors = GEActorRegistry.list.GetCount();
        auto* perso = new KPerso(true);
        EXPECT_EQ(GEActorRegistry.list.GetCount(), actors + 3);
        ReleaseEveryActor({perso});
        EXPECT_EQ(GEActorRegistry.list.GetCount(), actors);
    }
}

TEST(KPersoSmall, DrawingAWeaponChoosesTheFightIdleState)
{
    KPerso perso(false);
    KObject crossbow(false);
    crossbow.m_nIdentifier = 39;
    perso.mCurrentWeapon = &crossbow;
    perso.mDrawingWeapon = true;
    EXPECT_EQ(perso.DrawWeapon(), -1);
    EXPECT_FALSE(perso.mDrawingWeapon);
    EXPECT_EQ(perso.m_pDefaultState, nullptr);
    // Without an automate the fight states are unknown: the default state's code comes back.
    perso.mCurrentWeapon = nullptr;
    EXPECT_EQ(perso.DrawWeapon(), 101);
    perso.mSheathing = true;
    perso.SheatheWeapons();
    EXPECT_FALSE(perso.mSheathing);
}

TEST(KPersoSmall, TheScriptsDamageSwitchGatesTheBlowWindow)
{
    KPerso perso(false);
    perso.SetBlowActive(true);
    EXPECT_TRUE(perso.mBlowActive);
    perso.mDamageEnabled = false;
    perso.SetBlowActive(false);
    EXPECT_TRUE(perso.mBlowActive);
    perso.SetTookDamage(true);
    EXPECT_TRUE(perso.mTookDamage);
    perso.ShowLifeBar(true); // no bar: nothing to do
    perso.SetTrailActive(1, true);
}

TEST(KPersoSmall, SpherePairsKeepTheirList)
{
    const int pairs = gDamageSpherePairs.GetCount();
    auto* a = new KDamageSpherePair();
    auto* b = new KDamageSpherePair();
    EXPECT_EQ(a->m_pPerso, nullptr);
    EXPECT_EQ(a->m_pFirst, nullptr);
    EXPECT_EQ(gDamageSpherePairs.GetHead()->data, b);
    delete a;
    delete b;
    EXPECT_EQ(gDamageSpherePairs.GetCount(), pairs);
}

TEST(KPersoGuards, AZeroRangeOrFullLifeDividesNothing)
{
    struct Case
    {
        float d2, range, angle, expected;
    } cones[] = {
        {0.0f, 600.0f, 1.0f, 1.0f},      {90000.0f, 600.0f, 1.0f, 0.75f}, {360000.0f, 600.0f, 1.0f, 0.0f},
        {500000.0f, 600.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},        {10.0f, -5.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cones)
        EXPECT_FLOAT_EQ(KVisionAngleAt(c.d2, c.range, c.angle), c.expected) << c.d2 << " " << c.range;

    struct Life
    {
        float life, full, expected;
    } lives[] = {{50, 100, 0.5f}, {150, 100, 1.0f}, {-5, 100, 0.0f}, {50, 0, 0.0f}, {0, 0, 0.0f}, {5, -1, 0.0f}};
    for (const Life& l : lives)
        EXPECT_FLOAT_EQ(KLifeFraction(l.life, l.full), l.expected) << l.life << " " << l.full;

    KPerso perso(false);
    perso.mStartLife = 0;
    perso.mLife = 10;
    EXPECT_EQ(perso.GetLifeFraction(), 0.0f);
    KPersoLifeBar bar;
    ASSERT_EQ(bar.Init(nullptr, 0.0f), 0);
    bar.Update(0.03f, 10.0f);
    EXPECT_EQ(bar.m_fFraction, 0.0f);
}

TEST_F(CharacterTest, AFileWithZeroLifeAndRangeLoadsAndUpdates)
{
    WritePerso("zero.prs", PersoText("Zero", "[ANGLE_VISION] 60\n[DISTANCE_VISION] 0\n[DISTANCE_AUDITION_NEAR] 0\n"
                                             "[DISTANCE_AUDITION_FAR] 0\n[LIFE] 0\n[NO_LIFE_BAR] false\n"
                                             "[NO_VISION_FIELD] false\n"));
    GEScene scene(false);
    KPerso perso(true);
    perso.mShowVisionField = true;
    ASSERT_EQ(perso.Load("Datas\\Persos\\zero.prs", &scene, 0), 0);
    EXPECT_EQ(perso.mStartLife, 0);
    EXPECT_EQ(perso.mVisionDistance, 0.0f);
    perso.UpdateMatrix();
    ASSERT_NE(perso.mLifeBar, nullptr);
    EXPECT_EQ(perso.mLifeBar->m_fFraction, 0.0f);
    ASSERT_NE(perso.mVisionField, nullptr);
    EXPECT_GE(perso.mVisionField->m_nBuilds, 1);
    EXPECT_EQ(perso.mVisionField->m_bShown, 1);
}
