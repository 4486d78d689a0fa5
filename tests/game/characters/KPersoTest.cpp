// The character: its defaults, its file (required keys, groups, bounded counts, brain choice, first load
// and restart), its damage spheres, small operations, the per-frame update and the combat dummy's life.
#include "CharacterFixture.h"
#include "Foundation/GEApplication.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GERegistries.h"
#include "World/GEDamageSphere.h"
#include "World/GEDummy.h"
#include "characters/KPersoParts.h"
#include "characters/KReglages.h"

#include <cmath>

using namespace character_test;

namespace
{
// Prefixes the character folder, so tests name only the file. The result is the code of
// KPerso::Load: 0 means success, and the tests below compare the other codes exactly.
int Load(KPerso& perso, GEScene& scene, const std::string& file)
{
    return perso.Load(("Datas\\Persos\\" + file).c_str(), &scene, 0);
}

// Copies an integer list from head to tail so a test can compare it with a literal vector. The
// data of each element must point to an int32_t, because the cast is unchecked. The callback
// returns 0 to keep the walk going to the next element.
std::vector<int> Values(const GEMultiList& list)
{
    std::vector<int> values;
    GEForEachFromHead(list,
                      [&](void* data)
                      {
                          values.push_back(*static_cast<int32_t*>(data));
                          return 0;
                      });
    return values;
}
} // namespace

TEST(KPersoClass, ANewPersoHasTheClassDefaultsAndItsCombatDummy)
{
    // The tuning settings are global and outlive this test, so the switch is saved here and put
    // back at the end. It must be set before the perso is built, because the constructor copies it
    // into mShowVisionField.
    const uint8_t show = gReglages.m_bShowVision;
    gReglages.m_bShowVision = 1;
    {
        // The inner block destroys the perso while the changed switch is still in place; the old
        // value returns only afterwards.
        KPerso perso(false);
        EXPECT_TRUE(perso.IsKindOf(&GEPerso::s_ClassInfo));
        EXPECT_STREQ(perso.GetClassInfo()->name, "KPerso");
        EXPECT_TRUE(perso.mCanMove && perso.mUnseenKnockOut && perso.mCanBeBeatUp && perso.mMustDisappear);
        EXPECT_TRUE(perso.mCanReceiveObjects && perso.mCanReceiveGoldFlag && perso.mCanHear);
        EXPECT_TRUE(perso.mDamageEnabled && perso.mCanSee && perso.mCombatLockable && perso.mNoVisionField);
        EXPECT_TRUE(perso.mNoLifeBar);
        EXPECT_FALSE(perso.mCanBeStolen || perso.mCanDrop || perso.mDead || perso.mAttackMode);
        // Default life is one below the default maximum, 255 against 256. A file without [LIFE]
        // and [LIFE_MAX] keeps this same pair.
        EXPECT_EQ(perso.mLife, 255);
        EXPECT_EQ(perso.mLifeMax, 256);
        EXPECT_EQ(perso.mHerbsMax, 255);
        // 60 degrees in radians. This default doesn't survive a load, since [ANGLE_VISION] is
        // required and replaces it.
        EXPECT_FLOAT_EQ(perso.mVisionAngle, float(M_PI / 3));
        EXPECT_EQ(perso.mVisionDistance, 600.0f);
        EXPECT_EQ(perso.mHearingNear, 600.0f);
        EXPECT_EQ(perso.mHearingFar, 1200.0f);
        EXPECT_EQ(perso.mDetectionNear, 600.0f);
        EXPECT_EQ(perso.mDetectionFar, 1200.0f);
        EXPECT_FLOAT_EQ(perso.mReachAngle, float(M_PI / 2));
        EXPECT_FLOAT_EQ(perso.mSpareAngle, float(M_PI / 2));
        EXPECT_EQ(perso.mWalkSpeed, 1.0f);
        EXPECT_FLOAT_EQ(perso.mRunSpeed, 3.1f);
        EXPECT_EQ(perso.mFightForwardSpeed, 1.0f);
        EXPECT_EQ(perso.mAggressionDistance, 100.0f);
        EXPECT_EQ(perso.mRuptureDistance, 150.0f);
        EXPECT_EQ(perso.mParry, 50);
        EXPECT_EQ(perso.mParryTime, 2.0f);
        EXPECT_EQ(perso.mGuardTime, 2.0f);
        EXPECT_EQ(perso.mYaw.GetFactor(), 5.0f);
        EXPECT_EQ(perso.mYaw.m_bRegistered, 1);
        EXPECT_TRUE(perso.mShowVisionField); // the tuning file's switch
        EXPECT_EQ(perso.m_pHolder, &perso);
        ASSERT_NE(perso.mCombatDummy, nullptr);
        char name[64];
        // Before a load the perso has no name from a file, so its dummy is named after its own
        // address in hexadecimal, which keeps the names of living persos apart. The format and the
        // cast must match those of the class or the lookup by name below fails.
        std::snprintf(name, sizeof(name), "Dummy_Combat_%lx_LOL", (unsigned long)reinterpret_cast<uintptr_t>(&perso));
        EXPECT_STREQ(perso.mCombatDummy->GetName(), name);
        // Finding the dummy by name shows that the constructor also registered it, not just
        // created it.
        EXPECT_EQ(GEFindDummy(name), static_cast<GENamedObject*>(perso.mCombatDummy));
    }
    gReglages.m_bShowVision = show;
}

TEST_F(CharacterTest, AFileWithOnlyTheRequiredKeysLoadsWithTheDefaults)
{
    WritePerso("plain.prs", PersoText("Guard1", RequiredKeys()));
    // Declared before the perso, so it is destroyed after it: the perso is loaded with a pointer
    // to this scene.
    GEScene scene(false);
    KPerso perso(true);
    // Must exist before the load, whose warnings are checked at the end of the test.
    LogCapture log;
    ASSERT_EQ(Load(perso, scene, "plain.prs"), 0);
    // The file gives the angle in degrees, and the field holds radians: 90 becomes pi / 2.
    EXPECT_FLOAT_EQ(perso.mVisionAngle, float(M_PI / 2));
    // Vision and hearing distances are multiplied by 100 on reading: 7.5 becomes 750, 4 becomes
    // 400 and 9 becomes 900.
    EXPECT_FLOAT_EQ(perso.mVisionDistance, 750.0f);
    EXPECT_FLOAT_EQ(perso.mHearingNear, 400.0f);
    EXPECT_FLOAT_EQ(perso.mHearingFar, 900.0f);
    // The detection keys are optional. Without them the constructor's values stay as they are,
    // with no scaling.
    EXPECT_EQ(perso.mDetectionNear, 600.0f);
    EXPECT_EQ(perso.mDetectionFar, 1200.0f);
    EXPECT_EQ(perso.mWalkSpeed, 1.0f);
    EXPECT_FLOAT_EQ(perso.mRunSpeed, 3.1f);
    EXPECT_EQ(perso.mLife, 255);
    // The starting life copies the life the load ended with, even when that is the default and not
    // a value from the file.
    EXPECT_EQ(perso.mStartLife, 255);
    EXPECT_EQ(perso.mLifeMax, 256);
    EXPECT_EQ(perso.mAggressionDistance, 100.0f);
    EXPECT_EQ(perso.mRuptureDistance, 150.0f);
    EXPECT_EQ(perso.mParry, 50);
    EXPECT_EQ(perso.mParryTime, 2.0f);
    EXPECT_EQ(perso.mGuardTime, 2.0f);
    EXPECT_EQ(perso.mGuard, 100);
    EXPECT_EQ(perso.mInventory.GetCount(), 0);
    EXPECT_EQ(perso.mBlowCount, 0);
    EXPECT_EQ(perso.mBlows, nullptr);
    EXPECT_EQ(perso.mDamageSpheres.GetCount(), 0);
    ASSERT_NE(perso.mBrain, nullptr);
    // Without [IA_MODEL] the perso gets the guard's brain, already in a current state, so code
    // running after the load need not choose one first.
    EXPECT_EQ(perso.mBrain->m_Kind, KPersoIAKind::Garde);
    EXPECT_EQ(perso.mBrain->GetStateCount(), 13);
    EXPECT_NE(perso.mBrain->GetCurrentState(), nullptr);
    // Neither the cone nor the life bar is built, because mNoVisionField and mNoLifeBar are true
    // by default. The full file below turns both off and gets both objects.
    EXPECT_EQ(perso.mVisionField, nullptr);
    EXPECT_EQ(perso.mLifeBar, nullptr);
    EXPECT_EQ(perso.mTrails, nullptr);
    EXPECT_EQ(perso.mReceivableObjects, nullptr);
    EXPECT_EQ(perso.m_bWorldColorLighting, 1);
    EXPECT_EQ(perso.m_bCollisionEnabled, 1);
    // The load renames the combat dummy from its address to the perso's name, and the script dummy
    // is named the same way. Code that kept the earlier name would no longer match it.
    EXPECT_STREQ(perso.mCombatDummy->GetName(), "Dummy_Guard1_UDO_KERVAL");
    EXPECT_STREQ(perso.m_pScriptDummy->GetName(), "Dummy_Script_Guard1_UDO_KERVAL");
    // A missing optional key only warns and the load still returns 0. The texts repeat the logged
    // spelling, including "trouvée" for [WALK_SPEED] and "trouvé" for the others, so correcting
    // one side alone breaks the test.
    for (const char* warning :
         {"WARNING: Clé [WALK_SPEED] non trouvée dans le personnage",
          "WARNING: Clé [RUN_SPEED] non trouvé dans le personnage",
          "WARNING: Clé [FIGHT_FORWARD_SPEED] non trouvé dans le personnage",
          "WARNING: Clé [LIFE] non trouvé dans le personnage", "WARNING: Clé [LIFE_MAX] non trouvé dans le personnage"})
        EXPECT_TRUE(Logged(log, warning)) << warning;
    // Timing lines go to the profile log.
    bool profiled = false;
    // Only the fixed part of the line is searched for, together with the log file it went to, so
    // the measured time can vary.
    for (const LogLine& line : log.lines)
        profiled |= line.file == "c:\\profile.log" && line.text.find(" : GEPerso::Load") != std::string::npos;
    EXPECT_TRUE(profiled);
}

TEST_F(CharacterTest, EachMissingRequiredKeyFailsWithItsLineAndKeepsWhatCameBefore)
{
    struct Case
    {
        // The exact text to cut out of the required keys, value and newline included. If it no
        // longer occurs there, find returns npos and erase throws std::out_of_range.
        const char* drop;
        const char* line;
    } cases[] = {
        {"[ANGLE_VISION] 90\n", "Clé [ANGLE_VISION] non trouvé dans le personnage"},
        {"[DISTANCE_VISION] 7.5\n", "Clé [DISTANCE_VISION] non trouvée dans le personnage"},
        {"[DISTANCE_AUDITION_NEAR] 4\n", "Clé [DISTANCE_AUDITION_NEAR] non trouvée dans le personnage"},
        {"[DISTANCE_AUDITION_FAR] 9\n", "Clé [DISTANCE_AUDITION_FAR] non trouvée dans le personnage"},
    };
    GEScene scene(false);
    int index = 0;
    for (const Case& c : cases)
    {
        std::string keys = RequiredKeys();
        keys.erase(keys.find(c.drop), std::strlen(c.drop));
        // The file and the perso share one number, such as missing0.prs and Missing0. The index
        // must therefore advance only in the next statement.
        const std::string file = "missing" + std::to_string(index) + ".prs";
        WritePerso(file, PersoText("Missing" + std::to_string(index++), keys));
        KPerso perso(true);
        LogCapture log;
        // 13 is the result for a key that isn't found; the group tests below expect the same code.
        EXPECT_EQ(Load(perso, scene, file), 13) << c.drop;
        EXPECT_TRUE(Logged(log, c.line)) << c.line;
        // Only the last case can show this: the far hearing key is missing, but the near one was
        // already read. A failed load doesn't roll back, so 4 has become 400 and stays.
        if (std::string(c.drop) == "[DISTANCE_AUDITION_FAR] 9\n")
        {
            EXPECT_FLOAT_EQ(perso.mHearingNear, 400.0f);
        }
    }
}

TEST_F(CharacterTest, AFullFileFillsTheFieldsGroupsAndBrain)
{
    // Besides filling the fields, the text mixes spellings on purpose of coverage: oui, yes, true
    // and ON switch on, while non, no, false and off switch off. The object type is accepted as
    // weapon or WEAPON.
    WritePerso(
        "full.prs",
        PersoText("Guard2", RequiredKeys() +
                                "[DISTANCE_AUDITION] 2\n[DISTANCE_DETECTION_NEAR] 3\n[DISTANCE_DETECTION_FAR] 5\n"
                                "[WALK_SPEED] 1.5\n[RUN_SPEED] 4\n[FIGHT_FORWARD_SPEED] 2\n"
                                "[NB_OBJECTS] 3\n"
                                "[OBJECT] Datas\\Objects\\Sword.obj\n[OBJECT_TYPE] weapon\n[OBJECT_IDENTIFIER] 38\n"
                                "[HIGH_LIGHTED] oui\n"
                                "[OBJECT] Datas\\Objects\\Purse.obj\n[OBJECT_TYPE] OBJECT_TOOLS\n"
                                "[OBJECT_IDENTIFIER] 2\n[CAN_BE_STOLEN_GOLD] 30\n"
                                "[OBJECT] Datas\\Objects\\Dagger.obj\n[OBJECT_TYPE] WEAPON\n[OBJECT_IDENTIFIER] 37\n"
                                "[CAN_BE_STEAL] true\n[RECEIVE_OCTREE] false\n[COMBAT_LOCKABLE] non\n"
                                "[CAN_SEE] no\n[NO_VISION_FIELD] false\n[NO_LIFE_BAR] false\n"
                                "[COLLIDE_AND_GRAVITY] off\n[MUST_DISAPPEAR] false\n[CAN_BE_BEAT_UP] false\n"
                                "[CAN_DROP] yes\n[INVULNERABLE] ON\n[LIFE] 120\n[LIFE_MAX] 200\n"
                                "[CAN_RECEIVE] 2\n[RECEIVING_OBJECT] 5\n[RECEIVING_OBJECT] 9\n"
                                "[CAN_RECEIVE_GOLD] 40\n[DISTANCE_AGRESSION] 80\n[DISTANCE_RUPTURE] 170\n"
                                "[AGRESSIVITE] 30\n[MOBILITE] 40\n[GARDE] 50\n[PARADE] 20\n"
                                "[TEMPS_DE_PARADE] 1.5\n[TEMPS_DE_GARDE] 3\n"
                                "[NB_COUPS] 3\n"
                                "[ORDER] FIGHT_A\n[PERCENTAGE] 50\n[START_FRAME] 2\n[END_FRAME] 8\n"
                                "[ORDER] FIGHT_B\n[PERCENTAGE] 30\n[START_FRAME] 3\n[END_FRAME] 9\n"
                                "[ORDER] FIGHT_C\n[PERCENTAGE] 20\n[START_FRAME] 4\n[END_FRAME] 10\n"
                                "[NB_DAM_SPHERE] 3\n"
                                "[SPHERE_NODE] Arm\n[SPHERE_RADIUS] 12\n[ACTIVE] false\n[SPHERE_TYPE] dealing\n"
                                "[DAMAGE] 25\n"
                                "[SPHERE_NODE] Top\n[SPHERE_RADIUS] 40\n[ACTIVE] true\n[SPHERE_TYPE] taking\n"
                                "[HITING_DELAY] 0.5\n"
                                "[SPHERE_NODE] Arm\n[SPHERE_RADIUS] 20\n[ACTIVE] false\n[SPHERE_TYPE] parry\n"
                                "[HITING_DELAY] 0.25\n"
                                "[IA_MODEL] affame\n"));
    GEScene scene(false);
    KPerso perso(true);
    ASSERT_EQ(Load(perso, scene, "full.prs"), 0);
    EXPECT_FLOAT_EQ(perso.mHearingNear, 400.0f); // [DISTANCE_AUDITION] is always replaced
    EXPECT_FLOAT_EQ(perso.mDetectionNear, 300.0f);
    EXPECT_FLOAT_EQ(perso.mDetectionFar, 500.0f);
    // Speeds are taken as written, unlike the detection distances above, where 3 becomes 300.
    EXPECT_FLOAT_EQ(perso.mWalkSpeed, 1.5f);
    EXPECT_FLOAT_EQ(perso.mRunSpeed, 4.0f);
    EXPECT_FLOAT_EQ(perso.mFightForwardSpeed, 2.0f);

    // Objects: in the inventory newest first; the first weapon stays current.
    ASSERT_EQ(perso.mInventory.GetCount(), 3);
    KObject* sword = KFindObject("Sword");
    KObject* purse = KFindObject("Purse");
    KObject* dagger = KFindObject("Dagger");
    ASSERT_TRUE(sword && purse && dagger);
    // Each object goes in at the head, so the last one in the file, the dagger, comes first.
    EXPECT_EQ(GEMultiListGetFirst(perso.mInventory), dagger);
    EXPECT_EQ(perso.mCurrentWeapon, sword);
    // The purse is the one object that isn't a weapon. Weapons and other objects have separate
    // current pointers, so it doesn't displace the sword.
    EXPECT_EQ(perso.mCurrentObject, purse);
    EXPECT_EQ(perso.mWeapons.GetCount(), 2);
    EXPECT_EQ(sword->m_nType, K_WEAPON);
    EXPECT_EQ(sword->m_nIdentifier, 38);
    EXPECT_TRUE(sword->m_bHighlighted);
    EXPECT_EQ(sword->m_bHighlight, 0) << "the engine's highlight is the subjective view's to turn on";
    EXPECT_EQ(sword->m_nPickState, -1);
    EXPECT_EQ(purse->m_nStealableGold, 30);
    EXPECT_FALSE(purse->m_bHighlighted);
    // A guard's items are not the hero's: the HUD and the screen did not change.
    EXPECT_FALSE(m_Hud.IsIconShown(38));
    EXPECT_EQ(m_Screen.m_nChosenWeapon, -1);

    EXPECT_TRUE(perso.mCanBeStolen);
    EXPECT_EQ(perso.m_bWorldColorLighting, 0);
    EXPECT_FALSE(perso.mCombatLockable);
    EXPECT_FALSE(perso.mCanSee);
    EXPECT_FALSE(perso.mNoVisionField);
    EXPECT_FALSE(perso.mNoLifeBar);
    EXPECT_EQ(perso.m_bCollisionEnabled, 0);
    EXPECT_FALSE(perso.mMustDisappear);
    EXPECT_FALSE(perso.mCanBeBeatUp);
    EXPECT_TRUE(perso.mCanDrop);
    EXPECT_TRUE(perso.mInvulnerable);
    EXPECT_EQ(perso.mLife, 120);
    EXPECT_EQ(perso.mStartLife, 120);
    EXPECT_EQ(perso.mLifeMax, 200);
    ASSERT_NE(perso.mReceivableObjects, nullptr);
    // The file lists 5 and then 9; insertion at the head reverses them.
    EXPECT_EQ(Values(*perso.mReceivableObjects), (std::vector<int>{9, 5}));
    EXPECT_TRUE(KListHasValue(*perso.mReceivableObjects, 5));
    EXPECT_FALSE(KListHasValue(*perso.mReceivableObjects, 7));
    EXPECT_EQ(perso.mCanReceiveGold, 40);
    // These two distances are not multiplied by 100, unlike vision, hearing and detection.
    EXPECT_EQ(perso.mAggressionDistance, 80.0f);
    EXPECT_EQ(perso.mRuptureDistance, 170.0f);
    EXPECT_EQ(perso.mAggressiveness, 30);
    // The three behaviour shares are stored as running totals: 30 for aggressiveness, then 30 + 40
    // = 70 for mobility.
    EXPECT_EQ(perso.mMobility, 70);
    EXPECT_EQ(perso.mGuard, 100); // 30 + 40 + 50 still closes at 100
    EXPECT_EQ(perso.mParry, 20);
    EXPECT_EQ(perso.mParryTime, 1.5f);
    EXPECT_EQ(perso.mGuardTime, 3.0f);

    ASSERT_EQ(perso.mBlowCount, 3);
    EXPECT_STREQ(perso.mBlows[0].m_pOrder, "FIGHT_A");
    EXPECT_STREQ(perso.mBlows[2].m_pOrder, "FIGHT_C");
    EXPECT_EQ(perso.mBlows[0].m_nPercentage, 50);
    // Blow percentages are also accumulated: 50, then 50 + 30 = 80, then 80 + 20 = 100. Each entry
    // holds an upper bound and not its own share, so reordering the blows changes the stored
    // values.
    EXPECT_EQ(perso.mBlows[1].m_nPercentage, 80);
    EXPECT_EQ(perso.mBlows[2].m_nPercentage, 100);
    EXPECT_EQ(perso.mBlows[1].m_nStartFrame, 3);
    EXPECT_EQ(perso.mBlows[2].m_nEndFrame, 10);

    // Spheres in file order; two on "Arm": the first one found is the dealing one.
    ASSERT_EQ(perso.mDamageSpheres.GetCount(), 3);
    // The cast is unchecked and relies on the dealing sphere coming before the parry sphere on the
    // same node. GetType confirms the kind before the fields of the derived class are read.
    auto* dealing = static_cast<GEDamageDealingSphere*>(perso.GetDamageSphere("Arm"));
    ASSERT_NE(dealing, nullptr);
    EXPECT_EQ(dealing->GetType(), 0);
    EXPECT_EQ(dealing->m_fRadius, 12.0f);
    EXPECT_EQ(dealing->m_fDamage, 25.0f);
    EXPECT_EQ(dealing->m_pActor, &perso);
    EXPECT_NE(dealing->m_pHitCallback, nullptr);
    EXPECT_NE(dealing->m_pFilterCallback, nullptr);
    auto* taking = static_cast<GEDamageTakingSphere*>(perso.GetDamageSphere("Top"));
    ASSERT_NE(taking, nullptr);
    EXPECT_EQ(taking->GetType(), 1);
    EXPECT_EQ(taking->m_fHitDelay, 0.5f);
    EXPECT_EQ(taking->m_bActive, 1);
    EXPECT_EQ(perso.GetDamageSphere("arm"), nullptr); // node names compare exactly
    EXPECT_EQ(perso.GetDamageSphere("Nowhere"), nullptr);

    // Kinds switch on and off together; a kind the perso lacks changes nothing.
    perso.ActivateDamageSpheres(2);
    perso.DeactivateDamageSpheres(1);
    perso.ActivateDamageSpheres(5);
    std::vector<int> active;
    GEForEachFromHead(perso.mDamageSpheres,
                      [&](void* data)
                      {
                          active.push_back(static_cast<GEDamageSphere*>(data)->m_bActive);
                          return 0;
                      });
    // In file order the spheres start as 0, 1, 0. Switching on kind 2 gives 0, 1, 1, switching off
    // kind 1 gives 0, 0, 1, and kind 5 matches none of them.
    EXPECT_EQ(active, (std::vector<int>{0, 0, 1}));

    ASSERT_NE(perso.mBrain, nullptr);
    EXPECT_EQ(perso.mBrain->m_Kind, KPersoIAKind::Affame);
    ASSERT_NE(perso.mVisionField, nullptr);
    EXPECT_EQ(perso.mVisionField->m_Color.m_fDuration, 1.0f);
    // The tuning switch isn't fixed by this test, so the cone is compared with the perso's own
    // copy of it.
    EXPECT_EQ(perso.mVisionField->m_bShown, perso.mShowVisionField ? 1 : 0);
    ASSERT_NE(perso.mLifeBar, nullptr);
    // The full bar stands for the starting life, 120, and not for [LIFE_MAX], which is 200.
    EXPECT_EQ(perso.mLifeBar->m_fFull, 120.0f);
    EXPECT_EQ(perso.mLifeBar->m_bVisible, 0);

    // A restart builds nothing again, reads no groups and keeps what was built.
    KPersoIA* brain = perso.mBrain;
    KPersoVisionField* cone = perso.mVisionField;
    KPersoLifeBar* bar = perso.mLifeBar;
    KBlow* blows = perso.mBlows;
    // A value the file doesn't contain, so finding 120 after the restart proves that [LIFE] was
    // read again.
    perso.mLife = 7;
    // Clearing this flag is what makes the next load a restart. It has to happen after the first
    // load, which builds the objects compared below.
    gKestraneApp->m_bFirstLoad = 0;
    ASSERT_EQ(KeepingObjects([&] { return Load(perso, scene, "full.prs"); }), 0);
    EXPECT_EQ(perso.mBrain, brain);
    EXPECT_EQ(perso.mVisionField, cone);
    EXPECT_EQ(perso.mLifeBar, bar);
    EXPECT_EQ(perso.mBlows, blows);
    EXPECT_EQ(perso.mDamageSpheres.GetCount(), 3);
    EXPECT_EQ(perso.mLife, 120);
    // The objects were found again by name, not made twice.
    EXPECT_EQ(gKObjectList.GetCount(), 3);
}

TEST_F(CharacterTest, CountsFromTheFileAreBounded)
{
    struct Case
    {
        // The key that the refusal line in the log must name; the tail is the text added after the
        // required keys.
        const char* key;
        const char* tail;
        int result;
    } cases[] = {
        {"[NB_COUPS]", "[NB_COUPS] -1\n", 177},
        {"[NB_COUPS]", "[NB_COUPS] 2000000000\n", 177},
        {"[NB_DAM_SPHERE]", "[NB_DAM_SPHERE] -5\n", 177},
        {"[NB_DAM_SPHERE]", "[NB_DAM_SPHERE] 257\n", 177},
        {"[NB_OBJECTS]", "[NB_OBJECTS] 99999\n", 177},
        {"[CAN_RECEIVE]", "[CAN_RECEIVE] 1000000\n", 177},
        // Within the bound, a count larger than the groups written fails on the first missing key.
        {"[NB_COUPS]", "[NB_COUPS] 256\n", 13},
        {"[NB_OBJECTS]", "[NB_OBJECTS] 0\n", 0},
        // A negative count of carried or receivable objects skips their groups: the keys after them are read.
        {"[NB_OBJECTS]", "[NB_OBJECTS] -2\n[OBJECT] ghost.obj\n[LIFE] 77\n", 0},
        {"[CAN_RECEIVE]", "[CAN_RECEIVE] -1\n[RECEIVING_OBJECT] 5\n[LIFE] 77\n", 0},
    };
    GEScene scene(false);
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string file = "count" + std::to_string(index) + ".prs";
        WritePerso(file, PersoText("Count" + std::to_string(index++), RequiredKeys() + c.tail));
        KPerso perso(true);
        LogCapture log;
        EXPECT_EQ(Load(perso, scene, file), c.result) << c.tail;
        if (c.result == 177)
        {
            bool named = false;
            // The key and the word "refused" must stand in the same line, so a refusal of some
            // other count doesn't satisfy the case.
            for (const std::string& line : log.Texts())
                named |= line.find(c.key) != std::string::npos && line.find("refused") != std::string::npos;
            EXPECT_TRUE(named) << c.tail;
        }
        // Checked for refused files too: a count such as 2000000000 must not remain in the field,
        // where later code would take it for the length of mBlows.
        EXPECT_LE(perso.mBlowCount, 256);
        // Picks the two cases where a negative count is accepted; the other negative counts end in
        // 177. Life 77 proves that reading went past the stray group keys to the [LIFE] after
        // them.
        if (std::string(c.tail).find("-") != std::string::npos && c.result == 0)
        {
            EXPECT_EQ(perso.mInventory.GetCount(), 0) << c.tail;
            EXPECT_EQ(perso.mReceivableObjects, nullptr) << c.tail;
            EXPECT_EQ(perso.mLife, 77) << c.tail;
        }
    }
}

TEST_F(CharacterTest, GroupFailuresReturnTheirCodes)
{
    struct Case
    {
        // The position in this table matters. Persos are named Group0, Group1 and so on, and two
        // expected lines contain Group2 and Group4, so a case inserted earlier shifts those names.
        // Model names ignore case, as GUEUX shows, but sphere types don't: Dealing fails with 24.
        const char* tail;
        int result;
        // Null where only the result is checked, as in the cases that load successfully.
        const char* line;
    } cases[] = {
        {"[IA_MODEL] garde\n", 0, nullptr},
        {"[IA_MODEL] GUEUX\n", 0, nullptr},
        {"[IA_MODEL] Chef\n", 177, "KPerso::Load() : Unknown IA MODEL 'Chef' for perso Group2 "},
        {"[NB_DAM_SPHERE] 1\n[SPHERE_NODE] Arm\n[SPHERE_RADIUS] 1\n[ACTIVE] true\n[SPHERE_TYPE] Dealing\n", 24,
         "GEParser::GetString failed for key [SPHERE_TYPE], unknown type"},
        {"[NB_DAM_SPHERE] 1\n[SPHERE_NODE] Leg\n[SPHERE_RADIUS] 1\n[ACTIVE] true\n[SPHERE_TYPE] taking\n"
         "[HITING_DELAY] 1\n",
         33, "GEDamageTakingSphere::SetNode failed for perso Group4 and node Leg"},
        {"[NB_DAM_SPHERE] 1\n[SPHERE_NODE] Arm\n[SPHERE_RADIUS] 1\n[SPHERE_TYPE] taking\n", 13,
         "GEParser::GetBool failed for key [ACTIVE]"},
        {"[NB_COUPS] 1\n[ORDER] A\n[PERCENTAGE] 5\n[END_FRAME] 3\n", 13,
         "GEParser::GetInt failed for key [START_FRAME]"},
        {"[CAN_RECEIVE] 2\n[RECEIVING_OBJECT] 4\n", 13, "Pas le bon nombre de [RECEIVING_OBJECT]"},
        {"[NB_OBJECTS] 2\n[OBJECT_TYPE] WEAPON\n[OBJECT] Datas\\Objects\\Key.obj\n[OBJECT_IDENTIFIER] 5\n", 0, nullptr},
        {"[NB_OBJECTS] 1\n[OBJECT] Datas\\Objects\\Nothing.obj\n", 4,
         "GEParser::Load failed for file Datas\\Objects\\Nothing.obj"},
        {"[NB_OBJECTS] 1\n[OBJECT] Datas\\Objects\\Stone.obj\n[OBJECT_TYPE] STEAL_TOOLS\n[OBJECT_IDENTIFIER] 2\n", 13,
         "GEParser::GetInt failed for key [CAN_BE_STOLEN_GOLD]"},
    };
    GEScene scene(false);
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string file = "group" + std::to_string(index) + ".prs";
        WritePerso(file, PersoText("Group" + std::to_string(index++), RequiredKeys() + c.tail));
        KPerso perso(true);
        LogCapture log;
        EXPECT_EQ(Load(perso, scene, file), c.result) << c.tail;
        if (c.line != nullptr)
        {
            EXPECT_TRUE(Logged(log, c.line)) << c.line;
        }
    }
    // A missing [OBJECT] skips only its group: the key object of the second group was read.
    ASSERT_NE(KFindObject("Key"), nullptr);
    EXPECT_EQ(KFindObject("Key")->m_nIdentifier, 5);
}

TEST_F(CharacterTest, TheHeroNeedsItsRootBoneAndGetsTrails)
{
    // The perso's name makes it the hero, and the last argument gives it a model with the root
    // bone. The fake has the same name but the default model, so its load must fail.
    WritePerso("hero.prs", PersoText("Tivaud", RequiredKeys() + "[HERBS] 12\n[HERBS_MAX] 40\n", "hero"));
    WritePerso("fake.prs", PersoText("Tivaud", RequiredKeys()));
    GEScene scene(false);
    {
        KPerso fake(true);
        LogCapture log;
        EXPECT_EQ(Load(fake, scene, "fake.prs"), 177);
        EXPECT_TRUE(Logged(log, "GEFindNode failed for name #P_Bip, KPerso Tivaud must have this node !"));
    }
    // A fresh scene, so nothing left from the failed load can affect this one.
    GEScene heroScene(false);
    KPerso hero(true);
    ASSERT_EQ(Load(hero, heroScene, "hero.prs"), 0);
    ASSERT_NE(hero.mRootBone, nullptr);
    EXPECT_STREQ(hero.mRootBone->Get_Name(), "#P_Bip");
    EXPECT_NE(hero.mRootBone->Get_Pivot(), nullptr);
    EXPECT_FLOAT_EQ(hero.mRamp.m_fDuration, 0.1f);
    EXPECT_NE(hero.mTrails, nullptr);
    // For the hero the load also passes the herb count on to the screen, whereas a guard's items
    // leave the screen unchanged.
    EXPECT_EQ(m_Screen.m_nHerbs, 12);
    EXPECT_EQ(hero.mHerbsMax, 40);

    // The per-frame update steps the trails and the life bar, and builds the cone only while shown.
    hero.mTrails->Activate(3, true);
    // Goes through the perso where the line above goes straight to the trails; both must switch
    // the same set.
    hero.SetTrailActive(4, true);
    EXPECT_TRUE(hero.mTrails->FindTrail(3)->active);
    EXPECT_TRUE(hero.mTrails->FindTrail(4)->active);
    EXPECT_FALSE(hero.mTrails->FindTrail(1)->active);
    hero.UpdateMatrix();
    // Trails 3 and 4 are active and each quad is two triangles, so one update gives 2 x 2 = 4. The
    // inactive trails add nothing.
    EXPECT_EQ(hero.mTrails->GetTriangleCount(), 4); // one quad for each active trail
}
