// KPersoIA: a character's fight brain, the table-driven state machine that fights the hero.
//
// A brain holds one object per state (enter, manage every frame, leave) and a transition table with one row
// per state and one cell per stimulus. States emit stimuli; each think runs the current state's Manage, turns
// a hit taken into the brain's taking-damage stimulus, then follows the table: the current state is left and
// the cell's state entered, whose Enter may emit again, until no stimulus is pending. The three brains
// (AFFAME, GARDE, GUEUX) are in KPersoBrains.h.
//
// The fight counter counts the characters in fight mode; the music handling reads it and the timer started
// when it falls back to 0. Each character counts at most once, and the count never goes below 0.
#pragma once

#include "Foundation/GETimer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GEMusic;
class KPerso;
class KPersoIA;

/// The three fight brains, chosen by the character file's [IA_MODEL].
enum class KPersoIAKind : int32_t
{
    Gueux = 0,
    Garde = 1,
    Affame = 2,
};

/// Stimuli every brain shares.
constexpr int kStimNothing = 0;
constexpr int kStimGoToDefault = 1;

/// One transition of a brain's table: from a state, a stimulus leads to the next state.
struct KPersoIACell
{
    int8_t state, stimulus, next;
};

class KPersoIAState
{
public:
    KPersoIAState(KPersoIA* brain, const char* name, int id) : m_pBrain(brain), m_pName(name), m_nId(id) {}
    virtual ~KPersoIAState() = default;
    KPersoIAState(const KPersoIAState&) = delete;
    KPersoIAState& operator=(const KPersoIAState&) = delete;

    virtual int Enter(KPerso* /*perso*/) { return 0; }
    virtual int Manage(KPerso* /*perso*/) { return 0; }
    virtual int Leave(KPerso* /*perso*/) { return 0; }

    /// Sets the brain's pending stimulus.
    void Emit(int stimulus);
    /// Back to the data of a state a new brain makes (a restored character's brain starts as a new one).
    virtual void Forget() {}
    /// Appends the state's own data as " KEY=VALUE" fields, each key prefixed with prefix (the state dump).
    virtual void DumpFields(const std::string& /*prefix*/, std::string& /*out*/) const {}

    KPersoIA* m_pBrain;
    const char* m_pName;
    int32_t m_nId;
};

class KPersoIA
{
public:
    KPersoIA() = default;
    virtual ~KPersoIA() = default;
    KPersoIA(const KPersoIA&) = delete;
    KPersoIA& operator=(const KPersoIA&) = delete;

    /// Builds the states, the rows and the stimulus names; 0.
    virtual int Init() = 0;
    virtual int GetStateCount() const = 0;
    virtual int GetStimulusCount() const = 0;
    /// Current state := state 0; pending := go to the default state, so the next think leaves and enters
    /// state 0 again.
    virtual void Reset();
    /// One step (see the file comment); 177 for a stimulus without a cell, else the states' codes.
    virtual int Think(KPerso* perso);
    /// The stimulus a hit taken becomes.
    virtual int GetTakingDamageStimulus() const = 0;
    /// The name of a stimulus, for failure messages.
    virtual const char* GetStimulusName(int stimulus) const = 0;

    KPersoIAState* GetState(int id) const
    {
        return id >= 0 && id < static_cast<int>(m_States.size()) ? m_States[static_cast<size_t>(id)].get() : nullptr;
    }
    KPersoIAState* GetCurrentState() const { return m_pCurrent; }
    /// Back to a new brain's state: no current state (the next think resets), no stimulus pending, and every
    /// state's own data as a new brain has it.
    void ForgetState()
    {
        m_pCurrent = nullptr;
        m_nPending = kStimNothing;
        for (const std::unique_ptr<KPersoIAState>& state : m_States)
            state->Forget();
    }
    /// Every state's own data, as " KEY=VALUE" fields keyed "brain-STATE-FIELD" (the state dump).
    void DumpFields(std::string& out) const
    {
        for (const std::unique_ptr<KPersoIAState>& state : m_States)
            state->DumpFields(std::string("brain-") + (state->m_pName != nullptr ? state->m_pName : "-") + "-", out);
    }
    /// The state a stimulus leads to from a state, null when none or out of the table.
    KPersoIAState* GetCell(int state, int stimulus) const;

    KPersoIAKind m_Kind = KPersoIAKind::Garde;
    KPersoIAState* m_pCurrent = nullptr;
    int32_t m_nPending = kStimNothing;
    int32_t m_nStateCount = 0;

protected:
    /// Fills the rows: column 0 keeps the row's own state, the listed cells their state, every other cell
    /// state 0.
    void BuildRows(const KPersoIACell* cells, int count);
    /// Called when no stimulus is pending at the end of a think (AFFAME installs its lunge step).
    virtual void OnSettled(KPerso* /*perso*/) {}
    /// Writes the transition from the current state by the pending stimulus to next into the play's trace
    /// ("brain PERSO FROM STIMULUS TO d=DISTANCE-TO-THE-HERO").
    void TraceTransition(const KPerso* perso, const KPersoIAState* next) const;

    std::vector<std::unique_ptr<KPersoIAState>> m_States;
    std::vector<std::vector<KPersoIAState*>> m_Rows;
};

/// A new, initialised brain of the kind.
std::unique_ptr<KPersoIA> KMakeBrain(KPersoIAKind kind);

/// The characters in fight mode now (the application's m_nbFightingNpcs), and the timer started when the
/// count fell back to 0 (the application's m_combatTimer, which the combat music's fade-out reads).
int KGetFightCount();
/// Sets the fight counter to 0 and takes every character out of it (the hero's death, the level's release).
void KClearFightCount();
/// Marks anew, after a save is restored (the count with it), the characters it left in fight mode.
void KRebuildFightCount();
GETimer& gFightTimer();
/// The application's combat music (m_pCombatHard, loaded with the game sounds): entering a fight starts
/// it when it does not play. Null: no fight music.
GEMusic*& gKFightMusic();
