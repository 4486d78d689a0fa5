// The three fight brains on the machine of KPersoIA.h: AFFAME (the starving: attack, guard, close in with a
// lurching gait), GARDE (the guards, and the default) and GUEUX (the beggars), which shares GARDE's states
// and table and differs in its messages, its parry step-backs and its strafe.
//
// Every test is made against the hero (the application's hero pointer): a brain without a hero cannot
// think and answers 177. Rolls are rand() % 100 of the MSVC-compatible generator.
#pragma once

#include "characters/KPersoIA.h"

/// AFFAME's states and stimuli.
namespace affame
{
enum State : int
{
    kDefault,
    kHitPlayer,
    kGuard,
    kEvaluateAtkOrDef,
    kTakingDamage,
    kGetCloseToPlayer,
    kStateCount
};
enum Stimulus : int
{
    kNothing,
    kGoToDefault,
    kPlayerInAgressRange,
    kPlayerInRuptureRange,
    kEvalResultHit,
    kEvalResultGuard,
    kTakingDamageStim,
    kStimulusCount
};
} // namespace affame

/// GARDE's and GUEUX's states and stimuli.
namespace garde
{
enum State : int
{
    kDefault,
    kHitPlayer,
    kPosAdjust,
    kParry,
    kGuard,
    kRunToPlayer,
    kEvaluateAtkOrDef,
    kEvaluateHitOrMove,
    kEvaluateParryOrGuard,
    kParryAnimation,
    kTakingDamage,
    kGetCloseToPlayer,
    kStraffAroundPlayer,
    kStateCount
};
enum Stimulus : int
{
    kNothing,
    kGoToDefault,
    kPlayerInAgressRange,
    kPlayerInRuptureRange,
    kEvalResultAtk,
    kEvalResultDef,
    kEvalResultHit,
    kEvalResultMove,
    kEvalResultParry,
    kEvalResultGuard,
    kParryAnimationStim,
    kTakingDamageStim,
    kGetCloseToPlayerStim,
    kStraffAroundPlayerStim,
    kStimulusCount
};
} // namespace garde

class KPersoIAAffame : public KPersoIA
{
public:
    KPersoIAAffame() { m_Kind = KPersoIAKind::Affame; }
    int Init() override;
    int GetStateCount() const override { return affame::kStateCount; }
    int GetStimulusCount() const override { return affame::kStimulusCount; }
    int Think(KPerso* perso) override;
    int GetTakingDamageStimulus() const override { return affame::kTakingDamageStim; }
    const char* GetStimulusName(int stimulus) const override;

    /// The starving's lurching step, installed as the way-following move: forward at 0.8 for animation
    /// times 7 < t < 15, at 0.6 for 16 < t < 23, no move otherwise (the speed given is not used).
    static void LungeStep(KPerso* perso, float speed);

protected:
    void OnSettled(KPerso* perso) override;
};

class KPersoIAGarde : public KPersoIA
{
public:
    KPersoIAGarde() { m_Kind = KPersoIAKind::Garde; }
    int Init() override;
    int GetStateCount() const override { return garde::kStateCount; }
    int GetStimulusCount() const override { return garde::kStimulusCount; }
    int Think(KPerso* perso) override;
    int GetTakingDamageStimulus() const override { return garde::kTakingDamageStim; }
    const char* GetStimulusName(int stimulus) const override;
};

class KPersoIAGueux : public KPersoIAGarde
{
public:
    KPersoIAGueux() { m_Kind = KPersoIAKind::Gueux; }
};
