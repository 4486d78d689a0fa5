// KHeroActions: what the hero does while he is in the automate states of his actions: picking up, stealing,
// knocking out, whistling, using, giving, opening doors, trapdoors and chests, the lantern and the mask,
// running, and dying. The on-foot mode starts an action by putting him in its state and, for most, pushing
// "CINEMATIQUE"; these callbacks do the action on the state's frames and end it.
//
// Every callback takes the perso as user data and answers 0 or the code of a failed engine call (after its
// log line; the rest of that callback is skipped). "t" is the animation time in frames of the perso's
// current state and "L" its animation length. The end of an action: when gActionCinematic is set, t >= L
// and the current mode is exactly "CINEMATIQUE", the flag is cleared, the mode closed and the hint zeroed.
//
// Also here: TivaudReset (scripts bring the hero back to plain standing), the hero's lantern light, the
// damage dummies' per-frame callback (traps, disease, glass) and the door callbacks the door triggers bind.
// The disease timer and the door-sound flags are module state that lives for the program run.
#pragma once

#include <cstdint>

class KPerso;

/// The contextual-action hints (KPerso::mContextAction) the leave of an action switches on.
enum KHeroHint : int32_t
{
    K_HINT_NONE = 0,
    K_HINT_PICK_UP = 1,
    K_HINT_DOOR = 2,
    K_HINT_WALL = 3,
    K_HINT_KNOCK_OUT = 4,
    K_HINT_LANTERN_ACTION = 5,
    K_HINT_STEAL = 6,
    K_HINT_THROW = 7,
    K_HINT_USE_KEY = 8,
    K_HINT_GIVE = 9,
    K_HINT_WHISTLE = 10,
    K_HINT_TAKE_LANTERN = 11,
    K_HINT_PUT_LANTERN = 12,
    K_HINT_MASK_ON = 13,
    K_HINT_MASK_OFF = 14,
};

/// The animation time (frames) and length of the perso's current state (0 without state or clock).
float KStateTime(const KPerso* perso);
float KStateLength(const KPerso* perso);
/// The end of an action (see the file comment).
void KEndOfAction(KPerso* perso);

// --- Movement ----------------------------------------------------------------------------------------------
/// Noise bit 4 (running) and the last noise position := the perso's position.
int TivaudRun(void* perso);
/// Every noise bit cleared.
int TivaudLeaveRun(void* perso);

// --- Actions -----------------------------------------------------------------------------------------------
/// The target object enters the inventory at t >= 8 (33 in the disguise); the object's script is told.
int TivaudPickUp(void* perso);
/// The torch (target object) lights at t >= 8 while the torch flag is set.
int TivaudSwitchOnTorch(void* perso);
/// The steal from the target perso.
int CallbackStatesSteal(void* perso);
/// The knock-out of the target perso, and the club "Matraque" shown from frame 10 to 23.
int TivaudAssommer(void* perso);
/// Whistle noise at t >= L - 2.
int TivaudWhistle(void* perso);
/// The using-object flag at t >= 17.
int TivaudUse(void* perso);
int TivaudGive(void* perso);
/// The trapdoor, chest and doors (the target object) go to "OUVERT".
int TivaudTrappe(void* perso);
int TivaudOpenChest(void* perso);
int TivaudPushDoor(void* perso);
int TivaudOpenDoor(void* perso);
/// Leave of every action state: targets cleared, the club put away, and the mode or state the hint asks.
int TivaudLeaveAction(void* perso);

// --- Lantern and mask --------------------------------------------------------------------------------------
/// The hero's lantern light on / off (also used when a saved game is restored). Nothing without a hero.
void LightLantern();
void ExtinguishLantern();
int TivaudTakeLantern(void* perso);
int TivaudPutInLantern(void* perso);
int TivaudGetMaskOut(void* perso);
int TivaudGetMaskIn(void* perso);

// --- Deaths and traps --------------------------------------------------------------------------------------
/// At the death animation's end a fade to black (3 s); once it is over the level is left.
int TivaudDead(void* perso);
/// The fall death: from frame 20 the world no longer holds the hero; then the same fade and end.
int TivaudDeadFall(void* perso);
int TivaudEnterTrapDamage(void* perso);
int TivaudLeaveTrapDamage(void* perso);
/// The engine's empty callback.
int GEReturnZero(void* user);

/// Back to plain standing from any mode (chapter scripts).
int TivaudReset(KPerso* perso);
/// The per-frame callback of a damage dummy (user data: the KDummy).
int DamageDummyFrame(void* dummy);
/// Forgets the disease timer and the door-sound flags (a new game).
void KResetHeroActions();

// --- Doors (user data: the door's KObject, or the trapdoor's or chest's KTriggerTrappeData) -----------------
/// "OUVERT" of a self-opening door: while a perso is within 225 units the door's script gets the opened event
/// and the door opens, else, unless it stays open, the closed event and the door closes.
int AutoDoorFrame(void* door);
/// "OUVERT" of a door that stays open: the opened event, the door opens.
int DoorStayOpenFrame(void* door);
/// "FERME" of a trapdoor or chest: the record's list back to its start, the object inside not available
/// (pick state -1).
int LockedDoorClosedFrame(void* record);
/// "OUVERT" of a trapdoor or chest: the record's first object opens, the object inside gets the record's
/// pick-up mode back, once until the lid closes again.
int LockedDoorOpenFrame(void* record);
