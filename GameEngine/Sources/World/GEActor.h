// GEActor: the engine layer's object with a presence in the 3D scene: a node hierarchy under a top node
// (one reference held), a position and angles, node visibility, and the virtual operations every actor
// class keeps in this order.
//
// This is the actor's base slice: construction and the actor list, the top node, hiding with the show
// filter, and the virtual operations of the per-frame work, which do nothing here and are filled by the
// geometry, motion, automate and texture-animation code. Characters, objects, cameras, dummies, decors,
// triggers and particle emitters derive from it.
#pragma once

#include "Foundation/GETimer.h"
#include "World/GEAnimable.h"
#include "World/GEAnimatedValue.h"

#include <cfloat>

class ZPX_NODE;
class GEAutomate;
struct GEAutomateLink;
class GEAutomateState;
class GEColliderList;
class GEParser;

/// Codes of the actor's operations.
constexpr int GE_GEOMETRY_FILE_NOT_FOUND = 4;
constexpr int GE_PATH_NODE_NOT_FOUND = 31;  // "Path node not found"
constexpr int GE_NODE_IS_NULL = 69;         // "the node is null"
constexpr int GE_NO_UNIQUE_TOP_NODE = 76;   // "GEObject must have a unique node at top of hierarchy"
constexpr int GE_NO_TOP_NODE = 77;          // "GEObject has not a hierarchical father"
constexpr int GE_AMBIENT_COUNT = 78;        // "GEObject has more than one ambient!!!!!"
constexpr int GE_NO_VALID_LINK = 95;        // "No valid link found for current order(s)"
constexpr int GE_ACTOR_NODE_NOT_FOUND = 96; // "Wanted actor's node not found"
constexpr int GE_UNKNOWN_STATE = 101;
constexpr int GE_ALREADY_IN_STATE = 102;
constexpr int GE_NOT_IN_SECTOR = 110;         // "Node is not in a scene's sector"
constexpr int GE_NOT_A_PRUNE = 111;           // "Actor's node must be a prune to be sectorisable"
constexpr int GE_PATH_ENTITY_NOT_FOUND = 117; // "Can't find required entity"
constexpr int GE_GEOMETRY_MERGE_FAILED = 169;
constexpr int GE_MESHES_LIGHT_SETS_DIFFER = 177;

/// A callback of an automate state: run every frame in the state, on entering it or on leaving it.
struct GEActorCallback
{
    using Function = int (*)(void* user);

    GEActorCallback() = default;
    GEActorCallback(const GEActorCallback&) = delete;
    GEActorCallback& operator=(const GEActorCallback&) = delete;
    ~GEActorCallback() { delete[] m_pStateName; }

    char* m_pStateName = nullptr; // heap copy
    Function m_pFunction = nullptr;
    void* m_pUser = nullptr;
};

class GEActor : public GEAnimable
{
public:
    static const GEClassInfo s_ClassInfo;

    /// A registered actor is appended at the end of the actor list (the list stays in creation order).
    explicit GEActor(bool registered);
    /// Frees the order queue, the callbacks and the texture animations, releases the geometry copies, the
    /// own light, the light set when the actor owns its lights, the follower, ambient and top nodes, and
    /// leaves the actor list. The automate belongs to the automate cache and stays.
    ~GEActor() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    /// The common part of every actor file: owner := scene; [NAME] names the actor; [GEOM] must be there
    /// (its value stays the parser's last string, for LoadGeometry); [OPTIMIZED_COLLISION] (absent: on).
    int Load(GEParser* parser, GEScene* scene, int flag) override;
    /// Reads the file into a parser and loads from it.
    int Load(const char* fileName, GEScene* scene, int flag) override;
    int PushContext(GEMultiList& records) override;
    /// Applies the next record. A record that cannot be applied (a state name the automate lacks, a path
    /// name without entity, a visibility list that does not fit the nodes) leaves the actor as it was.
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    /// The restore itself; RestoreContext puts the actor back when it fails.
    int RestoreFromRecords(GEMultiList& records);
    int LoadContext(GEMultiList& records, GEFile& file) override;
    /// Stores the flag, then hides every node of the hierarchy (hidden = 1) or shows them through the show
    /// filter: nodes whose name contains "PUSH_PULL", "Col_", or "#" without a light plug, and nodes named
    /// "Collision" (any letter case) stay hidden.
    void Hide(int hidden) override;

    // Virtual operations 11 to 20, in this order.
    /// The full loaders of characters and objects; 20 here.
    virtual int Load(GEParser* parser, GEScene* scene, int flag, void* extra);
    virtual int Load(const char* fileName, GEScene* scene, int flag, void* extra);
    /// Gives the actor the nodes of its geometry file: a clone of the kept copy of an actor that loaded the
    /// same file (ignoring case), else the file merged into the owner scene (4 missing, 169 unreadable)
    /// and the new root children checked (GEActor::Check). A failed check removes the merged nodes again.
    virtual int LoadGeometry(const char* fileName, GEScene* scene);
    virtual void UpdateMatrix();
    virtual void UpdateCollision();
    virtual void UpdateFall();
    virtual int HandleAutomate();
    virtual void UpdateTextureAnimations();
    virtual int RestorePath(GEMultiList& names);
    virtual bool CollideStaticOnly() const { return true; }

    /// Frees the two collider lists (GEActorColliders.cpp, beside the code that makes them).
    void ReleaseColliders();

    // Motion, collision and fall (GEActorMotion.cpp, GEActorColliders.cpp).
    /// Fills the main list (every other collidable actor with a top node, then the statics of the owner scene)
    /// and the push-pull list ("PUSH_PULL" meshes of the same actors), making the lists when missing.
    void FillDynamicColliders();
    void FillPushPullColliders();
    void AddDynamicCollider(GEActor* actor);
    void RemoveDynamicCollider(GEActor* actor);
    /// Moves along the facing direction from the heading (speed x 100 units per second of GEFrameTime);
    /// backward subtracts the same step.
    void MoveForward(float speed);
    void MoveBackward(float speed);
    /// Moves along (-1, 0, 0) turned by the heading; left subtracts the same step.
    void StrafeRight(float speed);
    void StrafeLeft(float speed);
    /// Moves along the stored facing direction, without recomputing it.
    void MoveAlongDirection(float speed);
    void MoveBy(float x, float y, float z, float speed);
    /// Recomputes the facing direction; true when the other actor lies within maxAngle of it (in x, y).
    bool IsFacing(GEActor* other, float maxAngle);
    float GetDistance(GEActor* other) const;
    float GetDistance2D(GEActor* other) const;

    // Loading.
    /// Examines the owner scene's root children [first, end) from the last: the ambient light becomes the
    /// ambient light node (detached), cameras and ".Target" nodes are skipped, the one other node becomes
    /// the top node. 76 for none or several, 77 without top node, 78 for an ambient count other than 1
    /// with world-colour lighting.
    int Check(int first, int end, GEScene* scene);
    /// Top node := a clone of the other actor's kept copy, under the owner scene's root; the light set
    /// copy is cloned and given to every mesh, with the ambient light cloned out of it.
    int CloneGeometry(GEActor* other);
    /// Hangs the top node (a prune) under the sector holding its centre: 69, 111, 110.
    int Sectorise();
    /// Start of play: releases the geometry copies and fills the collider lists when collision is on.
    int OnInitialize(GEScene* scene);
    /// Nodes named "#P_Bip_Footsteps" lose their collision object.
    void ResetFootstepNodes();
    void LinkTo(ZPX_NODE* node);
    /// The last node of that name (case-sensitive) in the node walk from the top node, or null.
    ZPX_NODE* FindChild(const char* name) const;
    /// The node of that name ignoring case, or null.
    ZPX_NODE* FindNode(const char* name) const;
    /// World position of the node FindChild gives; the top node's when no node has the name.
    void GetNodePosition(float out[3], const char* name) const;
    /// Translation of the named node's world matrix; 31 when absent.
    int GetNodeTranslation(const char* name, float out[3]) const;
    void HideChild(const char* name);
    void ShowChild(const char* name);
    /// Only that node; 96 when absent.
    int HideNode(const char* name);
    int ShowNode(const char* name);
    /// Appends the visibility (1 or 0) of every node below the top node, in walk order, to the backup.
    int BackupNodesVisibilityState();
    /// Takes one backed-up value per node in the same order: 1 shows it, anything else (or none) hides it.
    int RestoreNodesVisibilityState();
    /// Appends the visibility (1 or 0) of every node below the top node, in walk order, to the list.
    void BackupNodesVisibilityStateInto(GEMultiList& values) const;
    /// Nodes of the hierarchy (the top node included).
    int CountNodes() const;
    /// Records every "#MA#" primitive mesh below the node as a texture animation.
    int CollectTextureAnimations(ZPX_NODE* node);

    // The automate's machine.
    /// Queues a copy of the order name, at the front when atFront is 1.
    void AddOrder(const char* name, uint8_t atFront = 0);
    void ClearOrders();
    /// 101 for an unknown state, else GoOnAutomateState.
    int GoOnState(const char* name, float blendTime);
    /// A forced transition to the state (blend time in milliseconds; 50.0 takes the blend of the current
    /// state's link to it when there is one).
    int GoOnAutomateState(GEAutomateState* state, float blendTime);
    /// 101 unknown, 102 when it is the current or the up-to state, else 0.
    int CanGoOnState(const char* name) const;
    bool IsInState(const char* name) const;
    bool IsUpToState(const char* name) const;
    int SetDefaultState(const char* name);
    /// Per-frame, enter and leave callbacks of a state (36 when the automate has no such state); the
    /// latest registration for a state wins.
    int SetCallback(const char* state, GEActorCallback::Function function, void* user);
    int SetStateEnterCallback(const char* state, GEActorCallback::Function function, void* user);
    int SetStateLeaveCallback(const char* state, GEActorCallback::Function function, void* user);
    float GetAnimationTime(int index) const;
    uint32_t GetAnimationLength(int index) const;
    int UpdateAnimationClock();
    /// The pose step, the top node's draw callback (user = the actor): once per frame.
    static int ApplyAnimation(void* actor);
    /// The link to follow now, or null.
    GEAutomateLink* GetValidLink();
    int CheckLinkCondition(GEAutomateLink* link, bool& passed);
    GEAutomateState* PrepareLink(bool start);
    int UpdateAllAnimations();
    int MakeTransition();
    /// True when the queue holds exactly the state's orders (ignoring case).
    bool MatchesOrders(const GEAutomateState* state) const;
    /// The clock of the state's animation, or null.
    GEClock* ClockOf(const GEAutomateState* state) const;

    // Lighting (GEActorLighting.cpp).
    /// Registers the lights below the top node, relights the scene's dynamic objects, shows the "#MA#"
    /// meshes; lights on := 1. Always 0 (a registration that fails is logged).
    int SwitchOn();
    /// Detaches the lights below the top node from meshes, hides the "#MA#" meshes; lights on := 0. Always 0.
    int SwitchOff();
    /// Ambient light colour := (r, g, b, 1) and its update; 69 without ambient light.
    int SetAmbientColor(float r, float g, float b);
    /// The ambient light's colour into rgb; 69, rgb untouched, without ambient light.
    int GetAmbientColor(float rgb[3]) const;
    void SetLightPosition(float x, float y, float z);
    void SetLightColor(float r, float g, float b);
    void SetLightAttenuation(float start, float end);
    void AttachLightTo(ZPX_NODE* node);
    /// The own light on every primitive or skinned mesh below the top node.
    int AddLightToMeshes();
    int AddLightToMeshesChecked();
    void CommitLight();
    /// The next lighting step rewrites the colours.
    void InvalidateLightColor();
    /// The next lighting step samples the world colour again.
    void InvalidateWorldColor();
    /// The lighting step of the matrix update (frame time in seconds): world colour, own light, shadow.
    void UpdateLighting(float frameTime);
    /// The world colour at the actor from the octree; false when it has none there.
    bool SampleWorldColor(const class GEColor& octree, float out[4]) const;
    /// Light position target and shadow fade target from the nearest shadow caster.
    void PlaceOwnLight();
    /// Pushes changed colours and positions to the ambient light, the own light and the shadow.
    void UpdateOwnLight(float frameTime);

    /// Replaces the top node (one reference taken; the old one released).
    void SetTopNode(ZPX_NODE* node);
    ZPX_NODE* GetTopNode() const { return m_pTopNode; }

    /// Gives the actor the automate of the file: the cached automate of the same file name (the part after
    /// the last backslash, compared case-sensitively) is shared, else the file is read (and cached, this
    /// actor its owner). The actor gets one fresh clock per animation. The reader's code on failure, the
    /// actor then left without automate.
    int LoadAutomate(const char* path, int flag);
    /// Binds the actor's hierarchy to the automate's animations: later users clone the owner's
    /// multi-animation (169 when it does not fit the hierarchy) and copy its clocks' speeds and lengths; the
    /// owner binds the ".qsa" multi-animation, or a new one filled from the animation files, and sets each
    /// clock from its animation's rate and range. Then the current state starts its animation. 25 without
    /// automate.
    int InitAnimation();
    /// Reads [AUTOMATE] (from the start) of the actor's own file: absent, 0 and no automate. Otherwise, the
    /// first time, loads the automate and binds the animations (the previous, current, default and next
    /// states := the initial state); then, every time, puts the actor on the initial state.
    int InitializeAutomate(GEParser& parser, int flag);
    /// The sound packs of the file (GELoadSoundPacks, hung under the owner scene, bound to the automate's
    /// states when the actor has an automate); 0 and nothing without the sound manager.
    int LoadSongs(const char* fileName);
    /// Switches to the state of that name (ignoring case) at once: no blend, no callbacks; the state's
    /// animation starts on its clock (reset unless both states play the same animation and neither is
    /// inverse). 36, with nothing changed, when no state has that name.
    int PutOnState(const char* name);

    // The actor's fields, in layout order, with their construction values.
    uint8_t m_bGeometryCloned = 0; // the geometry was cloned from another actor's kept copy
    int32_t m_nSinkWord = 0;       // game layer: while non-zero the fall step only lowers the actor
    uint8_t m_bGroundHit = 0;      // result of the last ground ray of the fall step
    GETimer m_FallTimer;           // measures the current fall
    int32_t m_nGameWordA = 0;      // game layer, saved
    uint8_t m_bGravityOff = 0;     // while set the fall step does nothing
    float m_SampledPosition[3] = {FLT_MAX, FLT_MAX, FLT_MAX}; // position at the last world-colour sample
    float m_SecondCachedPosition[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    uint8_t m_bSongsLoaded = 0;
    GETimer m_BlendTimer;     // measures the running blend
    GETimer m_SecondTimer;    // game layer, saved
    GETimer m_ConditionTimer; // measures timer conditions of links
    int32_t m_nGameWordB = 0; // game layer, saved
    uint8_t m_bCollisionEnabled = 1;
    uint8_t m_bCollidable = 0; // other actors collide with this one only when set
    uint8_t m_bFlagC = 1;      // game layer, saved
    uint8_t m_bWorldColorLighting = 1;
    ZPX_NODE* m_pTopNode = nullptr; // one reference

    // Automate.
    uint8_t m_bSharedAutomate = 0;
    GEAutomate* m_pAutomate = nullptr; // belongs to the automate cache
    GEMultiList* m_pOrders = nullptr;  // GEStringHolder*, owned; allocated by the constructor
    GEMultiList m_FrameCallbacks;      // GEActorCallback*, owned, newest first
    GEMultiList m_EnterCallbacks;      // GEActorCallback*, owned, newest first
    GEMultiList m_LeaveCallbacks;      // GEActorCallback*, owned, newest first
    GEAutomateState* m_pPreviousState = nullptr;
    GEAutomateState* m_pCurrentState = nullptr;
    GEAutomateState* m_pDefaultState = nullptr;
    GEAutomateState* m_pNextState = nullptr; // equals the current state when no transition runs
    GEAutomateState* m_pUpToState = nullptr; // target of a forced transition
    GEAutomateState* m_pImmediateSwitchState = nullptr;
    GEAutomateLink* m_pCurrentLink = nullptr; // link of the running transition
    float m_fBlendDuration = 0.0f;            // milliseconds
    float m_fBlendFactor = 0.0f;              // 0: current pose only, 1: next pose only
    uint8_t m_bConditionTimerStarted = 0;

    GEMultiList m_TextureAnimations; // GETextureAnimation*, owned
    uint8_t m_bAnimationCallbackSet = 0;
    int32_t m_nWordD = 1; // game layer, saved
    uint8_t m_bPosed = 0; // the pose was applied this frame
    /// Called with the actor each time its pose has been applied to its nodes (null: nothing more), for what
    /// the game adds over the animation (the hero's root bone offset).
    void (*m_pAfterPose)(GEActor* actor) = nullptr;
    ZPX_NODE* m_pFollowerNode = nullptr;

    // Lighting.
    uint8_t m_bLightsOn = 0;
    uint8_t m_bHighlight = 0;
    float m_fHighlightBoost = 0.5f;
    ZPX_REFERENCE* m_pShadow = nullptr; // 'SHAD'
    GESmoothedVector m_LightPosition;   // factor 20
    GESmoothedValue m_ShadowFade;       // registered like the actor, factor 10
    int32_t m_nShadowWord = 0;          // saved with the shadow fade
    uint8_t m_bCasterNear = 0;
    GESmoothedColor m_LightColor;         // duration 10
    ZPX_REFERENCE* m_pOwnLight = nullptr; // 'LOMN'
    uint8_t m_bTintedOwnLight = 1;
    uint8_t m_bLightsOwned = 0;           // the destructor releases the ambient light and the light set
    ZPX_NODE* m_pAmbientLight = nullptr;  // 'LAMB', one reference
    ZPX_REFERENCE* m_pLightSet = nullptr; // 'LSET'
    GESmoothedColor m_WorldColor;         // duration 10
    uint8_t m_bColorRay = 0;
    float m_SampledColor[4] = {};
    float m_LastColor[4] = {};
    float m_LastLightPosition[3] = {};

    float m_fForcedBlendTime = 50.0f; // milliseconds of the running forced transition
    uint8_t m_bBlocked = 0;           // the collision step could not move the actor
    GEMultiList m_Path;               // GEEntity*, named by the game layer
    float m_FacingDirection[3] = {0.0f, -1.0f, 0.0f};
    float m_SideDirection[3] = {-1.0f, 0.0f, 0.0f};
    ZPX_REFERENCE* m_pTopNodeCopy = nullptr; // kept from loading to the start of play, one reference
    ZPX_REFERENCE* m_pLightSetCopy = nullptr;
    GEMultiList m_VisibilityBackup; // node visibilities (1 or 0) stored in the data pointers
    uint8_t m_bFalling = 0;
    float m_fFallStartHeight = 0.0f;
    uint8_t m_bLandingSnap = 0;
    uint8_t m_bAirborne = 1;
    uint8_t m_bCollided = 0;
    float m_fCollisionRadius = 30.0f;
    GEColliderList* m_pColliders = nullptr;         // main list; made and freed by the collision code
    GEColliderList* m_pPushPullColliders = nullptr; // "PUSH_PULL" meshes; likewise
    uint8_t m_bMoved = 1;
    float m_CachedAngles[3] = {};
    uint8_t m_bRebuildMatrix = 1;
    uint8_t m_bLightBoosted = 0;
    uint8_t m_bOptimizedCollision = 1;
    ZPX_NODE* m_pCurrentSector = nullptr;
    float m_LastValidPosition[3] = {};

    uint8_t m_bRestoring = 0; // putting the actor back as it was after a refused record

    // Read by the actor's sound packs.
    uint8_t m_bSoundOn = 1;      // the actor's own sound packs play only while set
    int32_t m_nMaterialCode = 0; // ground material set by footstep triggers
};

class ZPX_LIGHT_SET;
/// Node callback of the loaders: the first mesh's light set goes to the holder; a mesh with another light
/// set gives 177.
int CheckMeshesLightset(ZPX_NODE* node, ZPX_LIGHT_SET** holder);
/// CheckMeshesLightset over every node below top (top included), stopping at the first code; 0 when the
/// meshes share one light set, which is then in holder.
int CheckAllMeshesLightset(ZPX_NODE* top, ZPX_LIGHT_SET** holder);
/// Node callback: a primitive or skinned mesh with a light set gets the light in its set; 0.
int AddLightToPerso(ZPX_NODE* node, ZPX_NODE* light);
