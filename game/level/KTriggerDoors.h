// The door sequence shared by the door, trapdoor and chest triggers (KTriggerDoors.cpp, KTriggerChests.cpp).
//
// Standing in a door volume and facing the door's "Locket" node, the hero opens the door (action control),
// uses a key from the inventory, or kneels and picks the lock (skill control with the lock-pick tool in hand):
// the sequence pushes the controller mode "CINEMATIQUE", slides him onto the trigger's standing point in
// 125 ms, turns him to the lock, plays the opening state or runs the lock pick with the HUD's four padlock
// markers, waits until his door animation lets go of the door, and gives the control back. Leaving the volume
// or being hit ends a sequence at any step.
//
// One sequence runs at a time for the whole program. The trigger that started it owns it until it returns to
// step 0: the callbacks of other door, trapdoor or chest volumes the hero stands in at the same time neither
// drive nor end it, so overlapping volumes never run a step twice in one frame.
//
// The hero's fields the sequence uses: mCurrentTrigger (the current door trigger), mContextObject (the door
// in hand), mTriggerActionActive (the sequence flag), mContextAction (2 during a sequence), mLocketUsed (the
// inventory's key-used request), mLockPicked (pick success), mLanternCarried, mDisguised, mReachAngle (the
// interaction half-angle), mCurrentStealTool (the tool in hand), mCurrentObject (the inventory item).
#pragma once

#include "Foundation/GETimer.h"

#include <cstdint>

class KObject;
class KPerso;
class KTrigger;
struct GETriggerWatch;

/// Steps of the sequence.
enum KDoorStep : int32_t
{
    K_DOOR_IDLE = 0,
    K_DOOR_APPROACH_START = 10,
    K_DOOR_APPROACH = 20,
    K_DOOR_APPROACH_END = 30,
    K_DOOR_KEY = 50,
    K_DOOR_PICK_START = 100,
    K_DOOR_MARKERS_PLACE = 110,
    K_DOOR_MARKERS_FLY = 120,
    K_DOOR_PICKING = 130,
    K_DOOR_PICKED = 190,
    K_DOOR_PICK_OPEN = 200,
    K_DOOR_PICK_WAIT = 210,
    K_DOOR_PICK_GIVE_UP = 215,
    K_DOOR_OPEN = 300,
    K_DOOR_OPEN_WAIT = 310,
    K_DOOR_END = 1000,
};

/// Results of one combination step's test.
constexpr int32_t K_STEP_RIGHT = 0;
constexpr int32_t K_STEP_NONE = 74;
constexpr int32_t K_STEP_WRONG = 75;
/// The lock-pick tool's object identifier, and the weapon that forces doors.
constexpr int32_t K_LOCK_PICK_TOOL = 43;
constexpr int32_t K_DOOR_AXE = 40;
/// Milliseconds of the approach, seconds of the markers' flight.
constexpr float K_DOOR_APPROACH_MS = 125.0f;
constexpr float K_MARKER_FLIGHT_S = 0.5f;
/// Seconds step 190 waits for the last opened padlock to rest open before it goes on without it (a padlock
/// whose automate never reaches "WAIT_OUVERT" must not hold the hero on his knees).
constexpr float K_PADLOCK_WAIT_LIMIT_S = 2.0f;

/// The hero's states that hold the door in hand until their animation ends: pushing and pulling a door (with
/// and without the lantern), opening a trapdoor or a chest, and standing up from a picked lock. Steps 210 and
/// 310 let go of the door once the hero is in none of them.
inline constexpr const char* K_DOOR_HOLDING_STATES[] = {
    "STA_POUSS_PORTE",      "STA_OUVRIR_PORTE", "STA_LANTERNE_POUSSER_PORTE", "STA_LANTERNE_TIRER_PORTE", "STA_TRAPPE",
    "STA_COFFRE_OUVERTURE", "KNEEL_UP"};

struct KDoorSequence
{
    int32_t m_nStep = K_DOOR_IDLE;
    int32_t m_nNextStep = 0;
    float m_ApproachStart[3] = {};
    float m_ApproachDirection[3] = {};
    float m_fApproachSpeed = 0.0f; // world units per millisecond
    GETimer m_ApproachTimer;
    GETimer m_MarkerTimer;
    int32_t m_nLastTest = K_STEP_NONE;
    bool m_bLastPadlockOpen = false;
    /// The trigger whose callback drives the sequence while the step is not 0.
    KTrigger* m_pOwner = nullptr;
    /// The padlock markers' flight: speed (the marker's MoveAlongDirection argument) and target point.
    float m_MarkerSpeed[4] = {};
    float m_MarkerTarget[4][3] = {};
};

/// The program's one sequence.
extern KDoorSequence gDoorSequence;
/// Back to step 0 without owner (a new level; tests).
void KResetDoorSequence();

/// The application's m_bDoorsLockedInFight (1 in every level but "Quartier_Lombard" and "Rue_Cours_Miracles",
/// set at each level start and kept by the save): no door sequence starts while it is set and a character
/// fights. The count of fighting characters is the hero links'.
uint8_t& gKDoorsLockedInFight();

/// Forcible doors broken open (taken out of the actors' collider lists by their third blow): true once for a
/// door that was, which is then forgotten. A restart of the level puts such a door back in the lists.
bool KForgetBrokenDoor(KObject* door);
/// After a save is applied (a restart in place, a level built from a save): every forcible door whose restored
/// state is broken open ("STA_DEFONCE_TROIS") leaves the actors' collider lists and is marked broken; a door
/// marked broken whose restored state is whole goes back into the lists, its mark dropped.
void KSyncBrokenDoors();

/// 0 when the direction key of the step (0 left, 1 right, 2 up, 3 down; 4 to 7 as 0 to 3) was clicked this
/// frame and no other direction key was, 75 when another direction key was clicked, 74 when none was (and for
/// any other step).
int32_t PorteTestKeyboardStep(int32_t step);
/// Ends a running sequence when the hero is being hit in the cinematic mode (his current or target state
/// holds "PAF"): markers hidden, default state "STA_WAIT", the door let go, the cinematic mode closed. 0, or
/// the code of the failed default state.
int32_t PorteCancelOnHit();

// The shared steps of the door, trapdoor and chest callbacks (KTriggerDoors.cpp).
namespace kdoor
{
/// The hero (null without one).
KPerso* Hero();
/// The object's "Locket" node position, or the object's own position when it has none.
void LocketPosition(KObject* object, float out[3]);
/// The angle of step 5: minus the signed 2D angle from the hero's facing to the direction of the lock.
float LockAngle(KPerso* hero, KObject* object);
/// The sequence is free, or owned by the trigger.
bool Owns(KTrigger* trigger);
/// Starts the sequence for the trigger: door step 10, next step, owner; the hero's sequence flag and
/// (when setKind) interaction kind 2.
void Start(KTrigger* trigger, int32_t nextStep, bool setKind);
/// Steps 10, 20 and 30 (the approach to the trigger's standing point); true when the step was one of them.
bool Approach(KPerso* hero, KTrigger* trigger, KObject* object);
/// Steps 100 to 215 of a lock pick; the callback's name goes into the failure lines. chest: step 200 is the
/// chest's (the hero kneels up and the chest opens itself). True when the step was one of them; *result is
/// the code of a failed state change.
bool Pick(KPerso* hero, KTrigger* trigger, KObject* object, bool chest, int32_t* result);
/// The sequence closes the cinematic mode it opened for the hero's action: the action's flag goes with it,
/// so that a later action state does not close a "CINEMATIQUE" that others opened.
void ClearActionCinematic();
/// Step 1000: the cinematic mode closed, step 0, the hero's sequence flag and interaction kind cleared.
void End(KPerso* hero);
/// The hero left the volume during a sequence: the mode closed, step 0, default state (lanternFirst: the
/// trapdoor's and chest's choice of "STA_WAIT" / "STA_WAIT_LANTERNE"), the door let go. 0, or the code of a
/// failed default state.
int32_t Leave(KPerso* hero, const char* callback, bool trapdoorRule);
/// The action and skill controls were clicked this frame (pad button when a pad is present, or key).
bool ActionClicked();
bool SkillClicked();
/// The controller mode allows a door: "NORMAL" or "DEGUISEMENT", or the hero is disguised.
bool UsableMode(KPerso* hero);
/// The hero stands ready: in "STA_WAIT", "STA_RUN" or "STA_WALK", with no transition running.
bool Ready(KPerso* hero);
/// Shows a contextual help line.
void HelpLine(int line);
} // namespace kdoor
