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
    using GEEntity::Load;
    /// Stores the flag, then hides every node of the hierarchy (hidden = 1) or shows them through the show
    /// filter: nodes whose name contains "PUSH_PULL", "Col_", or "#" without a light plug, and nodes named
    /// "Collision" (any letter case) stay hidden.
    void Hide(int hidden) override;

    // Virtual operations 11 to 20, in this order.
    /// The full loaders of characters and objects; 20 here.
    virtual int Load(GEParser* parser, GEScene* scene, int flag, void* extra);
    virtual int Load(const char* fileName, GEScene* scene, int flag, void* extra);
    /// The actor's geometry file merged into the owner scene; 20 until the geometry loader is there.
    virtual int LoadGeometry(const char* fileName, GEScene* scene);
    virtual void UpdateMatrix();
    virtual void UpdateCollision();
    virtual void UpdateFall();
    virtual int HandleAutomate();
    virtual void UpdateTextureAnimations();
    virtual int RestorePath(GEMultiList& names);
    virtual bool CollideStaticOnly() const { return true; }

    /// Frees the two collider lists; the collision code that makes them defines it.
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

    // Read by the actor's sound packs.
    uint8_t m_bSoundOn = 1;      // the actor's own sound packs play only while set
    int32_t m_nMaterialCode = 0; // ground material set by footstep triggers
};
