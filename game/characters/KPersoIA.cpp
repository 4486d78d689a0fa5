// KPersoIA: the fight machine's step, the switch of a character into and out of fight mode, and the fight
// counter.
#include "characters/KPersoIA.h"

#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Foundation/GEVector3.h"
#include "Media/GEMusic.h"
#include "Media/GERegistries.h"
#include "Media/GESound.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"

GETimer& gFightTimer()
{
    return gKestraneApp->m_combatTimer;
}
GEMusic*& gKFightMusic()
{
    return gKestraneApp->m_pCombatHard;
}

namespace
{
int32_t& gFightCount()
{
    return gKestraneApp->m_nbFightingNpcs;
}
} // namespace

int KGetFightCount()
{
    return gFightCount();
}

namespace
{
/// Calls visit(perso) for every character of the level.
template <typename Visit> void ForEachPerso(Visit visit)
{
    GEForEachFromHead(GEPersoRegistry.list,
                      [&visit](void* data)
                      {
                          if (auto* perso = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(data)))
                              visit(*perso);
                          return 0;
                      });
}

void TraceFightCount(const char* why)
{
    KGameTrace::Event("fight-count %d %s", int(gFightCount()), why);
}
} // namespace

// The count and the characters' marks change together. The characters outlive a restart in place, their
// brains with them: a count set back to 0 with a mark left on a character that fought had him enter the next
// fight uncounted (the fight music stopped while he fought) and leave it to -1, after which the hero found
// nobody to talk to for the rest of the level.
void KClearFightCount()
{
    bool changed = gFightCount() != 0;
    gFightCount() = 0;
    ForEachPerso(
        [&changed](KPerso& perso)
        {
            changed = changed || perso.mInFightCount;
            perso.mInFightCount = false;
        });
    if (changed)
        TraceFightCount("cleared");
}

void KRebuildFightCount()
{
    // A character is counted while his attack mode is on, alive, with a brain to fight with: what the
    // attack-mode action and his death leave him with, and what the save's count counted. A save whose count
    // does not match its characters (written while a count had gone astray) keeps its count, said in the log.
    int marked = 0;
    ForEachPerso(
        [&marked](KPerso& perso)
        {
            perso.mInFightCount = perso.mAttackMode && !perso.mDead && perso.mBrain != nullptr;
            marked += perso.mInFightCount ? 1 : 0;
        });
    if (marked != gFightCount())
        GELog("The restored fight count %d is not the %d characters restored in fight mode", int(gFightCount()),
              marked);
    TraceFightCount("restored");
}

void KPersoIAState::Emit(int stimulus)
{
    m_pBrain->m_nPending = stimulus;
}

void KPersoIA::Reset()
{
    m_pCurrent = GetState(0);
    m_nPending = kStimGoToDefault;
}

KPersoIAState* KPersoIA::GetCell(int state, int stimulus) const
{
    if (state < 0 || state >= static_cast<int>(m_Rows.size()))
        return nullptr;
    const std::vector<KPersoIAState*>& row = m_Rows[static_cast<size_t>(state)];
    return stimulus >= 0 && stimulus < static_cast<int>(row.size()) ? row[static_cast<size_t>(stimulus)] : nullptr;
}

void KPersoIA::BuildRows(const KPersoIACell* cells, int count)
{
    const int states = GetStateCount(), stimuli = GetStimulusCount();
    m_Rows.assign(static_cast<size_t>(states), std::vector<KPersoIAState*>(static_cast<size_t>(stimuli), GetState(0)));
    for (int i = 0; i < states; ++i)
        m_Rows[static_cast<size_t>(i)][0] = GetState(i);
    for (int i = 0; i < count; ++i)
        m_Rows[static_cast<size_t>(cells[i].state)][static_cast<size_t>(cells[i].stimulus)] = GetState(cells[i].next);
}

void KPersoIA::TraceTransition(const KPerso* perso, const KPersoIAState* next) const
{
    // Each transition goes into the play's trace with the hero's distance at that moment, which the
    // distance-driven choices (in range, run or close in) are made from.
    const KPerso* hero = gKestraneApp->m_pHero;
    const float d = hero != nullptr
                        ? GEDistance(GEVector3(perso->m_Position[0], perso->m_Position[1], perso->m_Position[2]),
                                     GEVector3(hero->m_Position[0], hero->m_Position[1], hero->m_Position[2]))
                        : -1.0f;
    KGameTrace::Event("brain %s %s %s %s d=%.1f", perso->GetLogName(), m_pCurrent->m_pName, GetStimulusName(m_nPending),
                      next->m_pName, d);
}

int KPersoIA::Think(KPerso* perso)
{
    // A brain asked to think before any Reset has no current state to manage (calling Manage through it would
    // crash): it starts from state 0, as a Reset would have it.
    if (m_pCurrent == nullptr)
        Reset();
    if (m_pCurrent == nullptr)
        return K_GAME_FAILURE;
    int result = m_pCurrent->Manage(perso);
    if (result != 0)
        return result;
    if (perso->mTookDamage)
    {
        perso->SetTookDamage(false);
        m_nPending = GetTakingDamageStimulus();
    }
    while (result == 0)
    {
        if (m_nPending == kStimNothing)
        {
            OnSettled(perso);
            return 0;
        }
        KPersoIAState* next = GetCell(m_pCurrent->m_nId, m_nPending);
        if (next == nullptr)
        {
            GELog("KPerso::Think failed : Unsupported stimulus %s for state %s", GetStimulusName(m_nPending),
                  m_pCurrent->m_pName);
            return K_GAME_FAILURE;
        }
        if ((result = m_pCurrent->Leave(perso)) != 0)
            break;
        TraceTransition(perso, next);
        m_nPending = kStimNothing;
        m_pCurrent = next;
        result = next->Enter(perso);
    }
    return result;
}

int KPerso::Think()
{
    // A character without brain (no "[IA_MODEL]" it knows) has nothing to think with. The script still sets its
    // attack mode when EnterAgressiveMode fails for want of a brain, so the script controller calls this every
    // frame: a think through the missing brain would crash the game; nothing happens instead.
    if (mBrain == nullptr)
        return 0;
    if (int result = mBrain->Think(this))
    {
        GELog("KPerso::Think failed for perso %s", GetLogName());
        return result;
    }
    return 0;
}

int KPerso::EnterAgressiveMode()
{
    mMustDisappear = true;
    GELog("Enter agressive mode mode  %s", GetLogName());
    if (mBrain == nullptr)
    {
        GELog("KPerso::EnterAgressiveMode : NPC %s has no IA Type Assigned (check prs)", GetLogName());
        return K_GAME_FAILURE;
    }
    mBrain->Reset();
    if (int result = SetDefaultState("STA_FIGHT_STATIK"))
    {
        GELog("KPerso::EnterAgressiveMode : SetDefaultState failed for state STA_FIGHT_STATIK");
        return result;
    }
    if (GESoundManager != nullptr && GESoundManager->currentMusic != nullptr &&
        GESoundManager->currentMusic->IsPlaying())
        (void)GESoundManager->currentMusic->Stop(true); // fades out; the fight goes on whatever it answers
    if (gKFightMusic() != nullptr && !gKFightMusic()->IsPlaying())
        (void)gKFightMusic()->Play();
    // A character entering twice still counts once: the attack-mode action enters each time the script runs
    // it, and a character counted twice but leaving once would keep the count above 0 for good, the fight music
    // playing on after every fight has ended and the fight timer never started again.
    if (!mInFightCount)
    {
        mInFightCount = true;
        ++gFightCount();
        TraceFightCount(GetLogName());
    }
    if (GetName() != nullptr)
        GELog("Mode Combat %s", GetName());
    {
        const KPerso* hero = gKestraneApp->m_pHero;
        KGameTrace::Event("fight %s %s", GetLogName(), hero != nullptr ? hero->GetLogName() : "-");
    }
    ShowVisionField(false);
    ShowLifeBar(true);
    return 0;
}

int KPerso::LeaveAgressiveMode()
{
    GELog("leave agressive mode mode %s", GetLogName());
    if (!mDead)
    {
        if (int result = SetDefaultState("STA_WAIT"))
        {
            GELog("KPerso::LeaveAgressiveMode : SetDefaultState failed for state STA_WAIT");
            return result;
        }
    }
    LeaveFightCount();
    m_pStandingOrder = "WAIT";
    if (!IsInState("STA_WAIT") && IsUpToState("STA_WAIT"))
    {
        if (int result = GoOnState("STA_WAIT", 50.0f))
        {
            GELog("KPerso::LeaveAgressiveMode failed for perso %s and state STA_WAIT", GetLogName());
            return result;
        }
    }
    mFollowingWay = false;
    ShowLifeBar(false);
    return 0;
}

void KPerso::LeaveFightCount()
{
    // Only a character that was counted leaves the count, so it never goes below 0: a leave without an enter
    // (a script turning the attack mode off on a character that never fought, or a death after the script's
    // own leave) would otherwise take the count to -1, and the next fight would bring it to 0 while it lasts,
    // starting the fight timer and letting the level music come back in the middle of the fight.
    if (!mInFightCount)
        return;
    mInFightCount = false;
    if (--gFightCount() == 0)
        gFightTimer().Start();
    TraceFightCount(GetLogName());
}
