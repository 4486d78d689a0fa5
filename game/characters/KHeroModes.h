// KHeroModes: the hero's controller modes. The controller input (GEControllerInput) keeps a stack of the
// modes of the controller file; for each of the hero's modes the game gives three callbacks (Handle every
// frame while the mode is on top, Open when it is pushed, Close when it is popped), each called with the
// hero and answering 0 or an engine code, which ends the controller's frame.
//
//   "NORMAL"        on foot (KHeroMove.cpp): move, jump, and the way into every other mode
//   "SUBJECTIVE"    first-person view and crossbow aim (KHeroLook.cpp)
//   "BAISSER"       crouch, "LANTERNE" the lantern in hand (KHeroCrouchLantern.cpp)
//   "PLAQUER_MUR"   flat against a wall (KHeroWall.cpp)
//   "POUSSER_TIRER" pushing and pulling furniture (KHeroPushPull.cpp)
//   "INVENTAIRE"    the inventory screen, "CINEMATIQUE" controls suspended during an action,
//   "DEGUISEMENT"   the hero in his disguise body (KHeroInventoryModes.cpp)
//   "COMBAT"        fighting: draw, blows, combos, parry (KHeroCombat.cpp)
//
// The hero's contextual action (KPerso::GetContextualAction) is in KHeroContextAction.cpp. The module state
// below lives for the program run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GEControllerInput;
class GEPad;
class GEScene;
class GESound;
class KObject;
class KPerso;

/// Mode names as the controller files give them.
constexpr const char* K_MODE_NORMAL = "NORMAL";
constexpr const char* K_MODE_SUBJECTIVE = "SUBJECTIVE";
constexpr const char* K_MODE_BAISSER = "BAISSER";
constexpr const char* K_MODE_LANTERNE = "LANTERNE";
constexpr const char* K_MODE_PLAQUER_MUR = "PLAQUER_MUR";
constexpr const char* K_MODE_POUSSER_TIRER = "POUSSER_TIRER";
constexpr const char* K_MODE_INVENTAIRE = "INVENTAIRE";
constexpr const char* K_MODE_COMBAT = "COMBAT";
constexpr const char* K_MODE_CINEMATIQUE = "CINEMATIQUE";
constexpr const char* K_MODE_DEGUISEMENT = "DEGUISEMENT";

/// Blend time that stands for the link's own.
constexpr float K_LINK_BLEND = 50.0f;

// --- Module state -----------------------------------------------------------------------------------------
/// Multiplier of every forward move of AnalogMove (1.0 at start); recomputed by it after moving.
extern float gMoveSpeedFactor;
/// Set by AnalogMove when the wanted heading differs from the current one by more than 0.5 rad.
extern bool gSharpTurn;
/// The yaw interpolator's factor saved at the start of a jump.
extern float gSavedTurnFactor;
/// Set when a mode opened "CINEMATIQUE" for an action; the state callback ending the action clears it.
extern bool gActionCinematic;
/// The object found by the push-pull test.
extern KObject* gPushPullTarget;
/// The controller input the modes open and close modes on (the application's), null before the game starts.
extern GEControllerInput* gHeroController;

// --- Binding ----------------------------------------------------------------------------------------------
/// One row of the binding table: kind 0 Handle (SetModeCallback), 1 Open, 2 Close.
struct KControllerCallbackData
{
    int32_t m_type;
    const char* m_pMode;
    int (*m_pCallback)(void* perso);
};
/// The 28 rows, in registration order.
constexpr int kHeroModeRowCount = 28;
extern const KControllerCallbackData kHeroModeRows[kHeroModeRowCount];
/// Registers the rows of the table with the hero as user data, remembers the controller (gHeroController)
/// and adds the hero to its actors. The first failing registration's code after "GEControllerInput::
/// SetModeCallback failed for mode %s" (or the Open or Close form); 177 for a row of another kind.
int KRegisterHeroModes(GEControllerInput* controller, KPerso* hero);
/// The same over any table (tests give faulty ones).
int KRegisterHeroModeRows(GEControllerInput* controller, KPerso* hero, const KControllerCallbackData* rows, int count);

/// The controller's current mode is name (exactly, case counts); false without a controller.
bool KIsCurrentMode(const char* name);
/// The controller's current mode name, "" without one.
const char* KCurrentModeName();
/// Opens or closes through gHeroController; 73 without a controller.
int KOpenMode(const char* name);
int KCloseMode(const char* name);
int KCloseCurrentMode();

// --- The mode callbacks (argument: the perso) -------------------------------------------------------------
int HandleNormal(void* perso);
int HandleLook(void* perso);
int OpenLook(void* perso);
int CloseLook(void* perso);
int HandleBaisser(void* perso);
int OpenBaisser(void* perso);
int CloseBaisser(void* perso);
int HandleLanterne(void* perso);
int OpenLanterne(void* perso);
int CloseLanterne(void* perso);
int HandlePlaquerMur(void* perso);
int OpenPlaquerMur(void* perso);
int ClosePlaquerMur(void* perso);
int HandlePousserTirer(void* perso);
int OpenPousserTirer(void* perso);
int ClosePousserTirer(void* perso);
int HandleInventaire(void* perso);
int OpenInventaire(void* perso);
int CloseInventaire(void* perso);
int HandleCombat(void* perso);
int OpenCombat(void* perso);
int CloseCombat(void* perso);
int HandleCinematique(void* perso);
int CloseCinematique(void* perso);
int HandleDeguisement(void* perso);
int OpenDeguisement(void* perso);
int CloseDeguisement(void* perso);

// --- Shared steps -----------------------------------------------------------------------------------------
/// The movement step: orders and forward moves from the stick or the direction keys, and the turn toward
/// the wanted heading. walkOnly: false from NORMAL and COMBAT, true from BAISSER and LANTERNE.
void AnalogMove(KPerso* perso, GEPad* pad, bool walkOnly);
/// Starts and runs jumps and falls; 0, or the code of a failed state change.
int JumpHandle(KPerso* perso, GEPad* pad);
/// The first perso waiting to talk, in reach and seen by the hero, while no one fights him; null otherwise.
KPerso* FindTalkPartner(KPerso* perso);
/// CHANGE_WEAPON clicked selects the next weapon, CHANGE_TARGET clicked the next steal tool.
void HandleSelectionKeys(GEPad* pad, KPerso* perso);
/// 1.0 when exactly one of the eight direction-key patterns is held, with its angle (F 3pi/2, B pi/2, L pi,
/// R 0, F+L 5pi/4, F+R 7pi/4, B+L 3pi/4, B+R pi/4); 0.0 otherwise (angle untouched).
float KeyDirectionAngle(float* angle);
/// The yaw of the main scene's current camera (its first angle), 0 without one.
float KCameraYaw();
/// The yaw interpolator's target := yaw + the signed angle from the facing direction to the point.
void KTurnToward(KPerso* perso, const float point[3]);
/// The perso's yaw := the interpolator's value, the facing direction recomputed from it.
void KApplyYaw(KPerso* perso);
/// The subjective-view entry test shared by the on-foot, crouch, lantern and wall modes: the toggle (pad
/// button, right stick over 0.8, mouse button 0, or key), the left stick at rest and the six pad buttons up.
bool KSubjectiveViewAsked(bool padButtonNeedsPresence);

/// The wall test (ProbeWall with its five queries) and its wrapper.
bool ProbeWall(KPerso* perso);
bool IsNearWall(KPerso* perso);
/// The per-frame state callbacks of the wall states: STA_WAIT_PLAQUER clears the action flag,
/// STA_LEFT_PLAQUER and STA_RIGHT_PLAQUER strafe at [MOVE_PLAQUER_SPEED].
int TivaudWaitPlaquer(void* perso);
int TivaudLeftPlaquer(void* perso);
int TivaudRightPlaquer(void* perso);
/// The push-pull test.
bool CanPushPull(KPerso* perso);
/// The object the segment 60 units ahead at height 50 meets in the hero's push-pull colliders; the same segment
/// as the last call answers from the cache.
bool FindPushPullObject(KPerso* perso, KObject** object, float contact[3], float normal[3]);
/// Forgets the push-pull probe cache and the last move (a new level).
void KResetPushPull();

/// The main scene (the first scene of the scene list) and the scene named "InterfaceScene"; null when none.
GEScene* KMainScene();
GEScene* KInterfaceScene();

// --- Links to other parts of the game --------------------------------------------------------------------
// Each entry is an operation of the interface or the fight brains that the modes call, and its default is that
// part's own function (the help lines, the fight count, the poison bar, the sounds, the bolt count); the help
// lines and the sounds also keep a record the tests read back. KResetHeroLinks puts the defaults back after a
// test that replaced one.
struct KHeroLinks
{
    /// KFxContextHelp::ShowLine (line, show) on the application's help (gKContextHelp()) when there is one;
    /// the default also keeps the line's last request in gContextHelpLines.
    void (*showHelpLine)(int line, bool show);
    /// The fight counter of KPerso::EnterAgressiveMode / LeaveAgressiveMode. Default: KGetFightCount, the
    /// game's own count.
    int (*fightersCount)();
    /// The HUD's poison bar shown or hidden: KInterface::ShowPoisonBar of the application's HUD.
    void (*showPoisonBar)(bool shown);
    /// Plays a sound of the application's sound effects by file name. Default: GEFindSound, then Play.
    void (*playSound)(const char* name);
    /// Stops it. Default: GEFindSound, then Stop.
    void (*stopSound)(const char* name);
    /// The inventory's bolt count (KInventaire's counter).
    int (*boltCount)();
};
extern KHeroLinks gHeroLinks;
/// Puts the default links back and clears what they recorded.
void KResetHeroLinks();

// What the default links record.
constexpr int kContextHelpLines = 16;
extern bool gContextHelpLines[kContextHelpLines];
/// Clears the HUD's item-bar mark (its force-visible flag) once its show-request timer reads 2.0 s (the last
/// step of most Handles).
void KClearItemBarMark();
/// The sounds the default links played and stopped, in order ("+name" played, "-name" stopped). Bounded: past
/// 4096 entries the older half is dropped.
extern std::vector<std::string> gHeroSoundTrace;
