// Automates: the state sets that drive actors' animations, read from automate files (".aut") and shared by
// every actor naming the same file.
//
// An automate holds its states in file order; each state plays one animation (its index also picks the
// actor's clock), carries its order names and its links to other states. The animations come from the
// ".qsa" companion of the file (a stored multi-animation) or, without one, from the animation files that
// the automate file names ([ANIME]), bound to the first actor's node hierarchy. Automates sit in the cache
// (gAutomateCache, in loading order) until GEReleaseAutomates.
//
// Reading checks what the file format leaves open: counts must not be negative nor larger than the text
// could hold, [H_] must name one of the automate's animations, [L_] one of its states, and [DEFAULT_STATE]
// one of its states; each fault refuses the file with a code and a log line. A link with more than three
// conditions keeps room for all of them; the kinds after the first three are invalid.
#pragma once

#include "Foundation/GEMultiList.h"
#include "World/GEStringHolder.h"

#include <cstdint>

class GEActor;
class GEClock;
class GEParser;
class ZPX_NODE;
class ZPX_MULTI_ANIMATION;
class ZPX_REFERENCE;

/// Codes of automate loading and binding.
constexpr int GE_AUTOMATE_FILE_NOT_FOUND = 4;
constexpr int GE_ANIMATION_FILE_NOT_FOUND = 34;
constexpr int GE_ANIMATION_ROOT_NOT_FOUND = 86;
constexpr int GE_ANIMATION_NOT_ADDED = 87;
constexpr int GE_MULTIANIM_HIERARCHY = 104;
constexpr int GE_AUTOMATE_STATE_NOT_FOUND = 116;
constexpr int GE_ENGINE_INTERNAL_ERROR = 169;
constexpr int GE_AUTOMATE_EXPORT_ERROR = 172;
constexpr int GE_NO_AUTOMATE = 25;
/// Code of a state name that no state of the automate has.
constexpr int GE_STATE_NOT_FOUND = 36;

class GEAutomateState;

/// Condition kinds of a link.
enum GEConditionKind : int32_t
{
    GE_CONDITION_FRAME = 0, // the current clock's time has reached the link's frame
    GE_CONDITION_BLEND = 1, // always passes; carries the blend time
    GE_CONDITION_TIMER = 2, // the condition timer has run for the link's time
    GE_CONDITION_INVALID = -1,
};

struct GEAutomateLink
{
    GEAutomateLink() = default;
    GEAutomateLink(const GEAutomateLink&) = delete;
    GEAutomateLink& operator=(const GEAutomateLink&) = delete;
    ~GEAutomateLink() { delete[] m_pKinds; }

    int32_t* m_pKinds = nullptr; // m_nKindCount kinds (room for at least three)
    int32_t m_nKindCount = 0;
    int32_t m_nFrame = 0;
    float m_fBlendTime = 0.0f; // milliseconds
    GEAutomateState* m_pTarget = nullptr;
    uint8_t m_bBreakable = 0;
    int32_t m_nTime = 0; // milliseconds
};

class GEAutomateState
{
public:
    GEAutomateState() = default;
    GEAutomateState(const GEAutomateState&) = delete;
    GEAutomateState& operator=(const GEAutomateState&) = delete;
    ~GEAutomateState();

    /// Starts the state's animation on the clock (nothing when the hierarchy count is 0): with reset the
    /// clock is reset and placed at its start (or its end when inverse) plus a random offset for a random
    /// start; the clock takes the state's type (once: 2), frame rate (or the animation's own with -1) and
    /// direction; the animation's end modes follow the clock type; with applyNow the pose is made at once.
    void StartAnimation(ZPX_MULTI_ANIMATION* multi, bool applyNow, GEClock& clock, bool reset);
    /// Poses the state's animation at the clock's time.
    void Pose(ZPX_MULTI_ANIMATION* multi, GEClock& clock);
    /// Blends this state's animation with the other state's (only when their animations differ).
    void Blend(ZPX_MULTI_ANIMATION* multi, float factor, GEAutomateState* other, GEClock& clock, GEClock& otherClock);

    char* m_pName = nullptr;
    uint8_t m_bBreakable = 0;
    uint8_t m_bOnce = 0;
    int32_t m_nClockType = -1;
    uint8_t m_bInverse = 1;
    uint8_t m_bRandomStart = 0;
    int32_t m_nIndex = 0;
    GEAutomateLink** m_ppLinks = nullptr;
    int32_t m_nLinkCount = 0;
    int32_t m_nAnimationIndex = 0;
    int32_t m_nHierarchyCount = 0;
    GEMultiList m_List;
    float m_fFrameRate = 0.0f;
    GEMultiList m_Orders; // GEStringHolder*
};

class GEAutomate
{
public:
    GEAutomate() = default;
    GEAutomate(const GEAutomate&) = delete;
    GEAutomate& operator=(const GEAutomate&) = delete;
    /// Frees states, links and order names, releases the animation objects and leaves the cache.
    ~GEAutomate();

    /// Reads the automate file (a data path) and, with flag 1, its ".qsa" companion.
    int Load(const char* path, int flag);
    /// Reads an automate text already in a parser; path names the file (its name, folder and companion).
    int Load(GEParser& parser, const char* path, int flag);
    /// The first state whose name matches ignoring letter case, or null.
    GEAutomateState* FindState(const char* name) const;
    /// Clears the nodes' transform controls below top, binds the multi-animation to the hierarchy (104) and,
    /// with addAnimations, adds the animation of top's name from every animation file (86, 87).
    int InitNodeHierarchy(ZPX_MULTI_ANIMATION* multi, ZPX_NODE* top, bool addAnimations);

    char* m_pName = nullptr;
    GEAutomateState* m_pStates = nullptr; // new[] of m_nStateCount
    int32_t m_nStateCount = 0;
    GEAutomateState* m_pDefaultState = nullptr;
    GEAutomateState* m_pInitialState = nullptr;
    int32_t m_nAnimationCount = 0;
    GEMultiList m_AnimationFiles; // ZPX_REFERENCE*, one reference each
    GEActor* m_pOwner = nullptr;
    GEMultiList m_Animations;                   // ZPX_REFERENCE*, one reference each
    ZPX_REFERENCE* m_pMultiAnimation = nullptr; // from the ".qsa" companion, held
    bool m_bCached = false;

private:
    int ReadStates(GEParser& parser);
    int ReadStoredObject(const char* path, ZPX_REFERENCE** out, bool missingIsError);
};

/// Every loaded automate, in loading order.
extern GEMultiList gAutomateCache;
/// The first cached automate whose name equals name (case-sensitive), or null.
GEAutomate* GEFindAutomate(const char* name);
/// Deletes every cached automate.
void GEReleaseAutomates();
/// Clears the owner of every cached automate that actor loaded first (called when the actor is deleted).
void GEForgetAutomateOwner(const GEActor* actor);
/// Clears the transform control ('\x11xfr') of every node below top, so that an animation drives them.
void GEClearTransformControls(ZPX_NODE* top);
