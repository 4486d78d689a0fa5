// KPerso: the game's character: the hero "Tivaud", the disguise body "TivaudBonneSoeur" and every other
// person of a level (guards, beggars, the starving, townsfolk).
//
// It extends the engine character with the inventory (weapons, steal tools, object tools), perception
// ranges, noise, life, fight tuning and blows, damage spheres, the fight brain, the vision cone, the life
// bar, weapon trails, the hero's action context and the flags that scripts, the hero's control modes and
// the state callbacks share. The level creates persos registered and loads each from its ".prs" file
// (KPersoLoad.cpp); a level restart loads the same persos again with the application's first-load flag
// clear, keeping what is built once (blows, spheres, brain, cone, life bar, trails, dummy names).
//
// Owned: the receivable-object records, the damage spheres, the blows, the brain, the cone, the life bar,
// the trails, the effects, the combat dummy (shared with the dummy list: whichever of the perso and the
// level release deletes it first, the other does not touch it again). Not owned: the carried items
// (the level's objects).
//
// Files: KPerso.cpp (class, small operations, per-frame update), KPersoLoad.cpp (the character file),
// KPersoSpheres.cpp (damage spheres), KPersoInventory.cpp (items), KPersoSave.cpp (save record).
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GETimer.h"
#include "World/GEAnimatedValue.h"
#include "World/GECharacter.h"
#include "level/KScriptableObject.h"

#include <cstdint>

class GEDamageSphere;
class GEDummy;
class KObject;
class KPersoIA;
class KPersoLifeBar;
class KPersoTrails;
class KPersoVisionField;
class KTrigger;
class GEControllerInput;
class KInterface;

/// The game layer's general failure (unknown brain or object type, missing hero root bone ...).
constexpr int K_GAME_FAILURE = 177;
/// An unknown damage-sphere type in a character file.
constexpr int K_UNKNOWN_SPHERE_TYPE = 24;
/// Largest group count a character file may give ([NB_OBJECTS], [CAN_RECEIVE], [NB_COUPS],
/// [NB_DAM_SPHERE]): a larger or negative count is refused.
constexpr int K_MAX_FILE_GROUPS = 256;

/// The hero's and the disguise perso's names.
constexpr const char* K_HERO_NAME = "Tivaud";
constexpr const char* K_DISGUISE_NAME = "TivaudBonneSoeur";

/// Noise bits: a hero's run and a jump's landing are heard within the near range only; whistles, landed
/// stones and the foot-step triggers' bits within the far range too.
constexpr int32_t kNoiseRun = 0x04;
constexpr int32_t kNoiseLanding = 0x08;
constexpr int32_t kNoiseWhistle = 0x10;
constexpr int32_t kNoiseStone = 0x20;

/// One blow of a perso: the state played is "STA_" + order.
struct KBlow
{
    char* m_pOrder = nullptr;  // heap copy
    int32_t m_nPercentage = 0; // cumulative over the blows
    int32_t m_nStartFrame = 0;
    int32_t m_nEndFrame = 0;
};

class KPerso : public GEPerso, public KScriptableObject
{
public:
    static const GEClassInfo s_ClassInfo;
    using MoveCallback = void (*)(KPerso* perso, float speed);

    /// Builds the bases (the flag registers the perso), the defaults below, the yaw interpolator
    /// (registered, factor 5.0) and the registered combat dummy "Dummy_Combat_%x_LOL". Cannot fail.
    explicit KPerso(bool registered);
    /// Frees what the perso owns (see the file comment); the items stay with the level.
    ~KPerso() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    /// The character file: the engine character's keys, then the game's (KPersoLoad.cpp).
    int Load(GEParser* parser, GEScene* scene, int flag) override;
    /// Opens the file with a parser (its code on failure) and loads from it.
    int Load(const char* fileName, GEScene* scene, int flag) override;
    using GEPerso::Load;

    int PushContext(GEMultiList& records) override;
    /// Applies the next record; a record whose list names find no world object gives 177 and leaves the
    /// perso (engine part included) as it was.
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    /// Reads the next record; a short or inconsistent record gives 1, with the record list as it was.
    int LoadContext(GEMultiList& records, GEFile& file) override;

    /// Per frame: the actor's matrix, the trails, the vision cone, the effects, the life bar.
    void UpdateMatrix() override;
    void UpdateCollision() override;

    // The groups of the character file (KPersoLoad.cpp).
    int LoadCarriedObject(GEParser& parser, GEScene* scene);
    int LoadBlows(GEParser& parser);
    int LoadSpheres(GEParser& parser);
    int LoadBrain(GEParser& parser);

    // Small operations.
    /// Chooses the fight idle state by the current weapon (37 daggers, 38 sword, 40 axe, none fists), shows
    /// the weapon's nodes and makes it the default state (its result); another identifier returns identifier
    /// - 40 without a change. mDrawingWeapon := false either way.
    int DrawWeapon();
    /// Hides "Dague01", "Dague02", "Epee" and "Hache"; mSheathing := false.
    void SheatheWeapons();
    /// When mCanDrop: drops the newest item 50 units ahead, once.
    void DropFirstObject();
    /// The disguise switch: this perso and the other exchange their bodies (top node, head and root bone,
    /// the animation bound to the body with its clocks, the lights bound to its meshes), their automates and
    /// their walk and run speeds. This perso's orders and transition are dropped and it is put at once on
    /// "STA_WAIT" (the automate's first state when it has none), the other on its new automate's first state;
    /// this perso is shown and the other hidden. 177 (nothing changed) without another perso or for itself.
    int SwapBodyWith(KPerso* other);
    void SetBlowActive(bool active);
    void SetTookDamage(bool took) { mTookDamage = took; }
    void SetTrailActive(int key, bool on);
    void ShowLifeBar(bool show);
    /// The fraction of the start life left (0 with a start life of zero or less).
    float GetLifeFraction() const;

    // Damage spheres (KPersoSpheres.cpp).
    /// The first sphere whose node's name equals name (case-sensitive), null when none.
    GEDamageSphere* GetDamageSphere(const char* name) const;
    void ActivateDamageSpheres(int kind);
    void DeactivateDamageSpheres(int kind);

    // Perception (KPersoPerception.cpp).
    /// Sight of the target: within the range, within the field (narrowing with the squared distance, halved
    /// for a perso against a wall), and no wall on the ray to it (its head for a perso). The answer is cached
    /// in mCanSeeResult; a repeated ray to the same target casts no new ray. A perso that is down (mDead)
    /// sees nothing, hears nothing and detects nobody.
    bool CanSee(GEEntity* target);
    /// The other's noise within the near range, or within the far range unless it is a run or a landing.
    /// False while the O key is held, hearing is off or the perso is down.
    bool CanHear(KPerso* other);
    int32_t& GetNoise() { return mNoise; }
    /// 1 within the near detection range, 2 within the far one, 0 beyond (and while the O key is held or the
    /// perso is down).
    int GetDetectionLevel(KPerso* other);
    void SetVisionFieldColor(float red, float green, float blue, float alpha);
    void SetVisionFieldColorSmoothing(float factor);
    void ShowVisionField(bool show);
    void UpdateVisionField();

    // Way following (KPersoWay.cpp).
    /// Plans the way to the destination: nothing when already there, itself when in plain view, else the
    /// waypoints of the graph's search then itself. 177 without graph, destination or nearest waypoint; the
    /// search's code (41) when it finds nothing. With followNow, the result of the first step.
    int GoTo(GEEntity* destination, bool plainRay, bool followNow);
    /// One frame along the way: the order queued, the heading turned (8 radians a second at most), the step.
    /// 0; 177 for a hero in a mode without a moving state; the state machine's codes.
    int HandleWay();
    /// The path from saved names; a script dummy's name finds its perso's dummy. 117 for a name without
    /// entity (or too short to be a script dummy's), 98 for a dummy name whose owner is not a perso.
    int RestorePath(GEMultiList& names) override;

    // Life and death (KPersoLife.cpp).
    /// The frame's gauges; turns a life at or below 0 into death.
    int HandleJauges();
    int HandleHeroJauges();
    int HandleNpcJauges();
    void AddBloodImpact(const float position[3], const float direction[3]);
    void AddSparkImpact(const float position[3], const float direction[3]);
    void UpdateBloodImpacts();
    void UpdateSparkImpacts();
    void ClearBloodImpacts();
    void ClearSparkImpacts();

    // Fight (KPersoIA.cpp).
    /// One think of the brain; its code, logged.
    int Think();
    /// Into fight mode: the brain reset, the fight idle state, the fight music, the counter, the life bar.
    /// 177 without brain (mMustDisappear is set all the same).
    int EnterAgressiveMode();
    int LeaveAgressiveMode();
    /// Leaves the fight counter when counted.
    void LeaveFightCount();

    // Inventory (KPersoInventory.cpp).
    void SetCurrentStealTool(KObject* object);
    void SetCurrentWeapon(KObject* object);
    void SetCurrentObject(KObject* object) { mCurrentObject = object; }
    /// 0, or 177 for an unknown type.
    int AddInventory(KObject* object);
    int RemoveInventory(KObject* object);
    void SelectNextStealTool();
    void SelectNextWeapon();
    /// The newest item, null when none.
    KObject* GetStealableObject();
    bool IsHero() const;

    /// The hero's contextual action this frame (KHeroContextAction.cpp): the code of the action the player
    /// started (-1 none); shows the matching context-help lines. The argument is not read.
    int GetContextualAction(int unused);

    // The fields, in declaration order, with their construction values.
    bool mCanMove = true;
    bool mScriptKilled = false;
    bool mFootStepZone = false;
    bool mUsingObject = false;
    bool mPickingUp = false, mPickingOnTable = false;
    bool mSwitchingTorch = false;
    bool mUnseenKnockOut = true;
    bool mCanBeBeatUp = true;
    bool mKnockOutEvent1 = false, mKnockOutEvent2 = false;
    bool mLockPicked = false;
    bool mCanBeStolen = false;
    bool mCanDrop = false;
    bool mLocketUsed = false;
    bool mAimingCrossbow = false;
    bool mDisguised = false;
    bool mCrouching = false;
    bool mInCombatMode = false;
    bool mAgainstWall = false;
    bool mHighlight = false; // persos leave it false
    bool mMustDisappear = true;
    bool mDeathHandled = false;
    bool mSpareFlag = false; // saved; nothing reads it
    bool mCanReceiveObjects = true;
    bool mCanReceiveGoldFlag = true;
    bool mScriptEventFlag = false;
    bool mCanBeKnockedOut = false;
    bool mTriggerActionActive = false;
    bool mLanternCarried = false;
    bool mActionFlag = false;
    bool mMaskOn = false;
    int32_t mContextAction = 0;
    KObject* mContextObject = nullptr;
    KPerso* mContextPerso = nullptr;
    GEMultiList* mReceivableObjects = nullptr; // heap int32_t records, owned
    KObject* mGivenObject = nullptr;
    bool mReceivedEvent = false, mReceivedEvent2 = false;
    int32_t mCanReceiveGold = 0;
    KTrigger* mCurrentTrigger = nullptr;
    GEMultiList mStealTools;
    GEMultiList mWeapons;
    GEMultiList mObjects;
    bool mInvulnerable = false;
    int32_t mLife = 255;
    int32_t mStartLife = 255;
    int32_t mLifeMax = 256;
    int32_t mHerbsMax = 255;
    KObject* mCurrentStealTool = nullptr;
    KObject* mCurrentWeapon = nullptr;
    KObject* mCurrentObject = nullptr;
    GEMultiList mInventory; // every item, newest first
    GEAnimatedAngle mYaw;
    float mSavedYawFactor = 0.0f;
    bool mFollowingWay = false;
    MoveCallback mMoveCallback = nullptr;
    float mVisionAngle = 1.04719755f; // pi / 3
    float mVisionDistance = 600.0f;
    float mHearingNear = 600.0f, mHearingFar = 1200.0f;
    float mDetectionNear = 600.0f, mDetectionFar = 1200.0f;
    bool mCanHear = true;
    int32_t mNoise = 0;
    float mNoisePosition[3] = {};
    int32_t mLastDamageType = 0;
    int32_t mAttackLimit = 0, mAttackCount = 0;
    int32_t mParryRoll = 0;
    bool mScriptStepFlag = false; // written by the script controller's per-perso step, saved
    /// Event for the chapter script (event 0x2001C): another perso knocked out before this one's eyes.
    bool mKnockOutWitnessedEvent = false;
    float mJumpStartHeight = 0.0f;
    float mPushPullFacing = 0.0f;
    int32_t mJumpPhase = 0;
    float mReachAngle = 1.57079633f; // pi / 2
    float mSpareAngle = 1.57079633f;
    float mCameraAngle = 0.0f; // the level's "[ANGLE_CAMERA]": the game camera's orbit angle at the level's start
    bool mPortalFlag = false;
    char* mSpareOwned = nullptr; // never set; deleted by the destructor
    bool mShowVisionField = false;
    float mWalkSpeed = 1.0f, mRunSpeed = 3.1f, mFightForwardSpeed = 1.0f;
    bool mAttackMode = false;
    GEEntity* mSpareEntity = nullptr; // saved by name
    int32_t mSpareInt1 = 0;
    GETimer mSpareTimer; // never started
    int32_t mSpareInt2 = 0;
    bool mDamageEnabled = true;
    bool mBlowActive = false;
    bool mTookDamage = false;
    bool mParrying = false;
    GETimer mTimerA, mTimerB;
    bool mDead = false;
    bool mFallingDeath = false; // a fall-death volume has taken him
    float mAggressionDistance = 100.0f, mRuptureDistance = 150.0f;
    int32_t mAggressiveness = 0, mMobility = 0, mGuard = 0;
    int32_t mParry = 50;
    float mParryTime = 2.0f, mGuardTime = 2.0f;
    int32_t mBlowCount = 0;
    KBlow* mBlows = nullptr;
    int32_t mCurrentBlow = 0;
    GETimer mFightTimer;
    GEDummy* mCombatDummy = nullptr;
    float mPosAdjustTarget[3] = {};
    int32_t mHitPhase = 0;
    int32_t mSpareInts[3] = {};
    GEMultiList mDamageSpheres; // GEDamageSphere*, owned, file order
    int32_t mSubjectiveInt = 0;
    KPersoVisionField* mVisionField = nullptr;
    KPersoLifeBar* mLifeBar = nullptr;
    void* mInfoBubble = nullptr; // never built
    KPersoTrails* mTrails = nullptr;
    GEMultiList mBloodImpacts, mSparkImpacts;
    bool mPlayHitReaction = false;
    int32_t mHeroBlowKind = 0;
    bool mBlowLanded = false;
    float mHitAngle = 0.0f;
    float mHitPush[3] = {};
    int32_t mCombatInts[6] = {};
    KPerso* mCombatTargets[2] = {};
    bool mCombatFlags[4] = {};
    bool mDeathAnimDone = false, mSinking = false, mHiddenAfterDeath = false;
    bool mDrawingWeapon = false, mSheathing = false;
    bool mCanSee = true;
    bool mCombatLockable = true;
    bool mNoVisionField = true;
    bool mNoLifeBar = true;
    bool mProbeFlag = false;
    float mProbe[6] = {};
    float mSightRayStart[3] = {}, mSightRayEnd[3] = {};
    bool mCanSeeResult = false;
    bool mSawHero = false; // the last sight asked of the hero saw him (for the play trace)
    bool mJumpStarted = false;
    GERampedValue mRamp;
    ZPX_NODE* mRootBone = nullptr; // hero only, one reference
    KPersoIA* mBrain = nullptr;
    GETimer mWayTimer;
    /// The sight cache's target and whether the cached ray is valid at all.
    GEEntity* mSightTarget = nullptr;
    bool mSightCacheValid = false;
    /// The perso is counted in the fight counter.
    bool mInFightCount = false;
    /// The hero's blow machines (KHeroCombat.cpp): the phase of the heavy blow, the light blow (or combo), the
    /// kick and the parry; the combo flag (the second blow of a combo runs); the enemy chosen at the blow's
    /// start (null when none was in reach).
    int32_t mHeavyBlowPhase = 0, mLightBlowPhase = 0, mKickPhase = 0, mParryPhase = 0;
    bool mComboRunning = false;
    KPerso* mChosenEnemy = nullptr;
    /// Where the actor stood and how it faced when its file was last loaded.
    float mStartPosition[3] = {};
    float mStartAngles[3] = {};

    // The hero's control modes (KHeroModes.h).
    bool mJumping = false;
    bool mSecondJump = false;       // the engine's second jump flag: a jump may move at the run speed
    GERampedValue mJumpCurve{true}; // the jump's rise, 0 to the jump height over the impulse duration
    float mLandingPosition[3] = {}; // where the last jump landed
    float mWallFacing = 0.0f;       // the yaw offset that turns the hero's back to the wall in front
};

/// The controller input that drives the actor, null when none: the application's (gHeroController) for the
/// hero, else a registered one whose actors hold it.
GEControllerInput* KFindControllerOf(GEActor* actor);
/// Measures the hero's mask wearing: the herbs go down by 8 every whole second.
extern GETimer gHerbTimer;

/// Started when the hero selects the lantern; the contextual actions read it. It is the application's
/// m_lanternTimer, saved and restored with the application.
GETimer& gLanternTimer();

/// The perso of that name (ignoring letter case), null when none.
KPerso* KFindPerso(const char* name);
/// True when some object of the list (of KObject) has the identifier.
bool KListHasObjectIdentifier(const GEMultiList& list, int identifier);
/// True when some record of the list (of heap int32_t) equals value.
bool KListHasValue(const GEMultiList& list, int value);
/// The first node's data, null for an empty list.
void* GEMultiListGetFirst(const GEMultiList& list);
