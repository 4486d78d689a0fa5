// The fight machine and its brains one step at a time: the tables, a think's chain of transitions, the
// taking-damage stimulus, the switch into and out of fight mode with the fight counter, and the guards that
// keep a broken file or a missing blow from failing the fight.
#include "ArenaPersoFixture.h"
#include "characters/KPersoBrains.h"
#include "characters/KPersoIA.h"
#include "game/level/ScriptScenarioFixture.h"
#include "level/KControllerScript.h"

#include <cmath>
#include <string>

using namespace arena_test;

namespace
{
bool LoggedText(const LogCapture& log, const std::string& text)
{
    const auto texts = log.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}
} // namespace

TEST(KPersoIATables, EveryCellIsFilledAndTheListedOnesLeadWhereTheyShould)
{
    struct Case
    {
        KPersoIAKind kind;
        int states, stimuli, takingDamage;
        std::vector<std::array<int, 3>> cells; // a sample of listed cells: state, stimulus, next
    } cases[] = {
        {KPersoIAKind::Affame, 6, 7, 6, {{0, 2, 3}, {0, 3, 5}, {2, 4, 1}, {3, 5, 2}, {5, 2, 3}, {4, 6, 4}}},
        {KPersoIAKind::Garde, 13, 14, 11, {{0, 12, 11}, {6, 4, 7}, {6, 13, 12}, {8, 8, 3}, {12, 10, 9}, {11, 2, 6}}},
        {KPersoIAKind::Gueux, 13, 14, 11, {{0, 2, 6}, {2, 7, 0}, {7, 7, 2}, {9, 11, 10}, {5, 10, 9}, {3, 3, 5}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto brain = KMakeBrain(c.kind);
        EXPECT_EQ(brain->m_Kind, c.kind);
        ASSERT_EQ(brain->GetStateCount(), c.states);
        ASSERT_EQ(brain->GetStimulusCount(), c.stimuli);
        EXPECT_EQ(brain->GetTakingDamageStimulus(), c.takingDamage);
        EXPECT_STREQ(brain->GetState(0)->m_pName, "IASTATE_DEFAULT");
        EXPECT_STREQ(brain->GetStimulusName(1), "IASTIM_GO_TO_DEFAULT_STATE");
        for (int s = 0; s < c.states; ++s)
        {
            EXPECT_EQ(brain->GetState(s)->m_nId, s);
            EXPECT_EQ(brain->GetCell(s, 0), brain->GetState(s)); // nothing keeps the state
            EXPECT_EQ(brain->GetCell(s, 1), brain->GetState(0)); // go to default
            for (int k = 0; k < c.stimuli; ++k)
                EXPECT_NE(brain->GetCell(s, k), nullptr);
            // Every brain reacts to a hit from every state.
            EXPECT_STREQ(brain->GetCell(s, c.takingDamage)->m_pName, "IASTATE_TAKING_DAMAGE");
        }
        for (const auto& cell : c.cells)
            EXPECT_EQ(brain->GetCell(cell[0], cell[1]), brain->GetState(cell[2])) << cell[0] << " " << cell[1];
        EXPECT_EQ(brain->GetCell(c.states, 0), nullptr);
        EXPECT_EQ(brain->GetCell(0, c.stimuli), nullptr);
    }
}

TEST_F(ArenaPersoTest, TheDefaultStateChoosesByDistanceWithHysteresis)
{
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, 200.0f);
    KPerso* hero = gKestraneApp->m_pHero;
    auto think = [&](float heroY)
    {
        hero->m_Position[1] = heroY;
        guard->mBrain->Reset();
        guard->m_pColliders = nullptr;
        (void)guard->Think(); // later states may fail without the way graph; the first choice is what counts
    };
    // Out of range (aggression 100): close in within 300, run beyond.
    think(200.0f);
    EXPECT_STREQ(CurrentBrainState(guard), "IASTATE_GET_CLOSE_TO_PLAYER");
    think(400.0f);
    EXPECT_STREQ(CurrentBrainState(guard), "IASTATE_RUN_TO_PLAYER");
    // In range from 100 in, and counted in range until 150.
    auto* defaultState = guard->mBrain->GetState(garde::kDefault);
    for (const auto& [y, inRange] :
         std::vector<std::pair<float, bool>>{{120, false}, {90, true}, {140, true}, {150, false}})
    {
        hero->m_Position[1] = y;
        defaultState->Enter(guard);
        EXPECT_EQ(guard->mBrain->m_nPending == garde::kPlayerInAgressRange, inRange) << y;
    }
}

TEST_F(ArenaPersoTest, AHitDuringAStateThatEmittedElseStillLeadsToTakingDamage)
{
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, -50.0f);
    KPersoIA* brain = guard->mBrain;
    // The guard state emits "go to default" once its time is over; the hit wins.
    brain->m_pCurrent = brain->GetState(garde::kGuard);
    brain->m_nPending = kStimNothing;
    guard->mGuardTime = -1.0f;
    guard->mTookDamage = true;
    EXPECT_EQ(guard->Think(), 0);
    EXPECT_STREQ(CurrentBrainState(guard), "IASTATE_TAKING_DAMAGE");
    EXPECT_FALSE(guard->mTookDamage);
}

TEST_F(ArenaPersoTest, ResetThenThinkLeavesAndEntersTheDefaultStateWhichDecidesAtOnce)
{
    KPerso* guard = HeroAndGuard("affame.prs", 0.0f, -50.0f);
    guard->mBrain->Reset();
    EXPECT_EQ(guard->mBrain->GetCurrentState(), guard->mBrain->GetState(0));
    EXPECT_EQ(guard->mBrain->m_nPending, kStimGoToDefault);
    guard->mAttackLimit = 0;
    EXPECT_EQ(guard->Think(), 0);
    // In range: evaluated at once; the first evaluation of a fight draws a limit and guards.
    EXPECT_STREQ(CurrentBrainState(guard), "IASTATE_GUARD");
    EXPECT_GE(guard->mAttackLimit, 1);
    EXPECT_LE(guard->mAttackLimit, 3);
    EXPECT_EQ(guard->mMoveCallback, &KPersoIAAffame::LungeStep);
}

TEST_F(ArenaPersoTest, AGuardWithoutABlowForTheRollFailsItsThinkAndStaysInTheBlowState)
{
    m_Folder.WriteFile("Datas/Persos/unarmed.prs",
                       FighterText("Unarmed", "fighter", "[AGRESSIVITE] 99\n[IA_MODEL] GARDE\n"));
    m_Folder.WriteFile("Datas/Persos/low.prs",
                       FighterText("Low", "fighter",
                                   "[AGRESSIVITE] 99\n[NB_COUPS] 1\n[ORDER] COUP1\n[PERCENTAGE] 0\n"
                                   "[START_FRAME] 1\n[END_FRAME] 2\n[IA_MODEL] GARDE\n"));
    LoadPerso("tivaud.prs", 0.0f, -50.0f);
    for (const char* file : {"unarmed.prs", "low.prs"})
    {
        SCOPED_TRACE(file);
        KPerso* guard = LoadPerso(file, 0.0f, 0.0f);
        KPersoIA* brain = guard->mBrain;
        brain->m_pCurrent = brain->GetState(garde::kEvaluateAtkOrDef);
        brain->m_nPending = garde::kEvalResultHit;
        LogCapture log;
        // The blow state's Enter fails with the general failure, which the think passes up.
        EXPECT_EQ(guard->Think(), 177);
        EXPECT_TRUE(LoggedText(log, std::string("HitPlayer garde (1) : We couldn't find a blow for player ") +
                                        guard->GetName()));
        EXPECT_TRUE(LoggedText(log, std::string("KPerso::Think failed for perso ") + guard->GetName()));
        EXPECT_EQ(guard->mCurrentBlow, -1);
        EXPECT_STREQ(CurrentBrainState(guard), "IASTATE_HIT_PLAYER");
        EXPECT_EQ(brain->m_nPending, kStimNothing);             // a failed Enter leaves no stimulus pending
        EXPECT_EQ(guard->m_pNextState, guard->m_pCurrentState); // no blow state was asked for
    }
}

TEST_F(ArenaPersoTest, ABlowStateWhoseBlowIsOutsideTheBlowsGoesBackToTheDecisionInsteadOfReadingPastThem)
{
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, -50.0f);
    KPersoIA* brain = guard->mBrain;
    brain->m_pCurrent = brain->GetState(garde::kEvaluateAtkOrDef);
    brain->m_nPending = garde::kEvalResultHit;
    ASSERT_EQ(guard->Think(), 0);
    ASSERT_STREQ(CurrentBrainState(guard), "IASTATE_HIT_PLAYER");
    ASSERT_EQ(guard->mCurrentBlow, 0);
    // The blow plays (phase 2, the perso in its state) while the blow index has gone out of the blows.
    GEAutomateState* blow = guard->m_pAutomate->FindState("STA_COUP1");
    ASSERT_NE(blow, nullptr);
    for (int index : {-1, 1})
    {
        brain->m_pCurrent = brain->GetState(garde::kHitPlayer);
        guard->m_pCurrentState = guard->m_pNextState = blow;
        guard->mHitPhase = 2;
        guard->mCurrentBlow = index;
        EXPECT_EQ(guard->Think(), 0) << index;
        // The blow state was left (it may have been entered again with a blow of its own, from phase 0).
        const bool left = std::string(CurrentBrainState(guard)) != "IASTATE_HIT_PLAYER" ||
                          (guard->mHitPhase == 0 && guard->mCurrentBlow == 0);
        EXPECT_TRUE(left) << index << " " << CurrentBrainState(guard);
    }
}

TEST_F(ArenaPersoTest, AnAggressivenessOf100IsKeptBelowAndTheEvaluationDrawsWithin)
{
    m_Folder.WriteFile("Datas/Persos/fierce.prs",
                       FighterText("Fierce", "fighter", "[AGRESSIVITE] 100\n[MOBILITE] 0\n[GARDE] 0\n"));
    LoadPerso("tivaud.prs", 0.0f, -50.0f);
    LogCapture log;
    KPerso* guard = LoadPerso("fierce.prs", 0.0f, 0.0f);
    EXPECT_TRUE(LoggedText(log, "KPerso::Load : [AGRESSIVITE] 100 kept within 0 to 99"));
    EXPECT_EQ(guard->mAggressiveness, 99);
    EXPECT_EQ(guard->mMobility, 99);
    EXPECT_EQ(guard->mGuard, 100);
    // The evaluation's redraw (r := aggressiveness + rand % (100 - aggressiveness)) runs at every limit.
    auto* evaluate = guard->mBrain->GetState(garde::kEvaluateAtkOrDef);
    for (int i = 0; i < 50; ++i)
    {
        guard->mAttackCount = guard->mAttackLimit;
        guard->mBrain->m_nPending = kStimNothing;
        EXPECT_EQ(evaluate->Enter(guard), 0);
        EXPECT_EQ(guard->mBrain->m_nPending, garde::kEvalResultGuard); // 99 is not below a mobility of 99
    }
    // Bounds at the other end and inside.
    m_Folder.WriteFile("Datas/Persos/meek.prs", FighterText("Meek", "fighter", "[AGRESSIVITE] -5\n"));
    EXPECT_EQ(LoadPerso("meek.prs", 0.0f, 0.0f)->mAggressiveness, 0);
}

TEST_F(ArenaPersoTest, TheFightCounterCountsEachGuardOnceAndNeverGoesBelowZero)
{
    LoadPerso("tivaud.prs", 0.0f, -500.0f);
    KPerso* a = LoadPerso("garde.prs", 0.0f, 0.0f);
    KPerso* b = LoadPerso("gueux.prs", 100.0f, 0.0f);
    const int before = KGetFightCount();
    EXPECT_EQ(a->EnterAgressiveMode(), 0);
    EXPECT_EQ(a->EnterAgressiveMode(), 0); // the script asks twice
    EXPECT_EQ(KGetFightCount(), before + 1);
    EXPECT_EQ(b->EnterAgressiveMode(), 0);
    EXPECT_EQ(KGetFightCount(), before + 2);
    // The count is the application's (the combat music and the save read it there).
    EXPECT_EQ(gKestraneApp->m_nbFightingNpcs, before + 2);
    EXPECT_EQ(&gFightTimer(), &gKestraneApp->m_combatTimer);
    EXPECT_EQ(a->m_pDefaultState->m_pName, std::string("STA_FIGHT_STATIK"));
    EXPECT_TRUE(a->mLifeBar->m_bVisible);

    platform::AdvanceManualClock(5000);
    const float started = gFightTimer().GetStartTime();
    EXPECT_EQ(a->LeaveAgressiveMode(), 0);
    EXPECT_EQ(KGetFightCount(), before + 1);
    EXPECT_EQ(gFightTimer().GetStartTime(), started); // not restarted while b fights
    EXPECT_EQ(a->LeaveAgressiveMode(), 0);            // leaving twice
    EXPECT_EQ(KGetFightCount(), before + 1);
    EXPECT_EQ(b->LeaveAgressiveMode(), 0);
    EXPECT_EQ(KGetFightCount(), before);
    EXPECT_FLOAT_EQ(gFightTimer().GetElapsedNow(false), 0.0f);
    EXPECT_EQ(b->LeaveAgressiveMode(), 0);
    EXPECT_EQ(KGetFightCount(), before);
    EXPECT_EQ(a->m_pDefaultState->m_pName, std::string("STA_WAIT"));
    EXPECT_STREQ(a->m_pStandingOrder, "WAIT");
    EXPECT_FALSE(a->mLifeBar->m_bVisible);

    // A guard deleted while it fights leaves the count.
    EXPECT_EQ(b->EnterAgressiveMode(), 0);
    m_Persos.pop_back();
    delete b;
    EXPECT_EQ(KGetFightCount(), before);
}

TEST_F(ArenaPersoTest, TheCountSetOutrightTakesTheGuardsMarksWithItAndALoadCountsTheFightersAnew)
{
    LoadPerso("tivaud.prs", 0.0f, -500.0f);
    KPerso* a = LoadPerso("garde.prs", 0.0f, 0.0f);
    KPerso* b = LoadPerso("gueux.prs", 100.0f, 0.0f);
    // The hero's death clears the count: a guard that fought is no longer counted, so the next fight counts
    // him again and his leaving brings the count back to 0, not -1.
    a->mAttackMode = true;
    EXPECT_EQ(a->EnterAgressiveMode(), 0);
    KClearFightCount();
    EXPECT_EQ(KGetFightCount(), 0);
    EXPECT_FALSE(a->mInFightCount);
    EXPECT_EQ(a->EnterAgressiveMode(), 0);
    EXPECT_EQ(KGetFightCount(), 1);
    EXPECT_EQ(a->LeaveAgressiveMode(), 0);
    EXPECT_EQ(KGetFightCount(), 0);

    // A load marks the characters it leaves in fight mode, alive: {a's attack mode, a dead, b's attack mode}.
    // The count is the save's (restored beside them); leaving the fight takes each marked one out of it.
    struct Case
    {
        bool attackA, deadA, attackB;
    };
    for (const Case& c :
         {Case{true, false, false}, Case{false, false, false}, Case{true, true, true}, Case{true, false, true}})
    {
        SCOPED_TRACE(std::to_string(c.attackA) + std::to_string(c.deadA) + std::to_string(c.attackB));
        a->mAttackMode = c.attackA;
        a->mDead = c.deadA;
        b->mAttackMode = c.attackB;
        a->mInFightCount = !c.attackA; // the marks as the play before the load left them
        b->mInFightCount = !c.attackB;
        const bool markA = c.attackA && !c.deadA, markB = c.attackB;
        gKestraneApp->m_nbFightingNpcs = (markA ? 1 : 0) + (markB ? 1 : 0); // the save's count
        KRebuildFightCount();
        EXPECT_EQ(a->mInFightCount, markA);
        EXPECT_EQ(b->mInFightCount, markB);
        a->mDead = false;
        EXPECT_EQ(a->LeaveAgressiveMode(), 0);
        EXPECT_EQ(b->LeaveAgressiveMode(), 0);
        EXPECT_EQ(KGetFightCount(), 0);
    }
    a->mDead = false;
    KClearFightCount();
}

TEST_F(ArenaPersoTest, APersoWithoutBrainSentIntoFightFailsButMustDisappear)
{
    KPerso perso(false);
    perso.mMustDisappear = false;
    LogCapture log;
    EXPECT_EQ(perso.EnterAgressiveMode(), 177);
    EXPECT_TRUE(perso.mMustDisappear);
    EXPECT_EQ(perso.Think(), 0);
}

TEST_F(ArenaPersoTest, TheStarvingLungesOnlyInTheFramesOfItsStep)
{
    KPerso* guard = HeroAndGuard("affame.prs", 0.0f, -500.0f);
    GEClock* clock = guard->ClockOf(guard->m_pCurrentState);
    ASSERT_NE(clock, nullptr);
    GEFrameTime = 0.03f;
    struct Case
    {
        float t, step;
    } cases[] = {{5, 0}, {7, 0}, {10, 2.4f}, {15, 0}, {15.5f, 0}, {16, 0}, {20, 1.8f}, {23, 0}, {30, 0}};
    for (const Case& c : cases)
    {
        clock->m_fTime = c.t;
        guard->m_Position[1] = 0.0f;
        KPersoIAAffame::LungeStep(guard, 99.0f);
        EXPECT_NEAR(-guard->m_Position[1], c.step, 1e-4f) << c.t;
    }
}

TEST_F(ArenaPersoTest, AChapterStartedDuringAFightTakesItsFighterOutOfTheCount)
{
    LoadPerso("tivaud.prs", 0.0f, -500.0f);
    KPerso* a = LoadPerso("garde.prs", 0.0f, 0.0f);
    ASSERT_NE(a->GetName(), nullptr);
    // A chapter binding the guard, whose script only stops.
    GEGameScenario scenario;
    const script_test::ScenarioChapter chapter{
        "Calm", 1, {{a->GetName(), {script_test::Init(1, 2), script_test::Action(2, 0x1000F, {})}}}};
    ASSERT_EQ(script_test::LoadScenario(script_test::OneLevelScenario("Arena", "arena.dcr", {chapter}), scenario), 0);
    KControllerScript controller;
    controller.m_pScenario = &scenario;
    controller.m_pLevel = scenario.GetLevel(0);

    const int before = KGetFightCount();
    a->mAttackMode = true;
    EXPECT_EQ(a->EnterAgressiveMode(), 0);
    EXPECT_EQ(KGetFightCount(), before + 1);
    // The chapter starts while he fights: his attack mode off, he is out of the count.
    ASSERT_EQ(controller.InitializeChapter("Calm"), 0);
    EXPECT_FALSE(a->mAttackMode);
    EXPECT_FALSE(a->mInFightCount);
    EXPECT_EQ(KGetFightCount(), before);
    // His next fight counts him once, and leaving it brings the count back.
    a->mAttackMode = true;
    EXPECT_EQ(a->EnterAgressiveMode(), 0);
    EXPECT_EQ(KGetFightCount(), before + 1);
    EXPECT_EQ(a->LeaveAgressiveMode(), 0);
    EXPECT_EQ(KGetFightCount(), before);
    // A chapter started again with nobody fighting leaves the count as it is.
    a->mAttackMode = false;
    ASSERT_EQ(controller.InitializeChapter("Calm"), 0);
    EXPECT_EQ(KGetFightCount(), before);
    controller.m_Actors.RemoveAll();
}
