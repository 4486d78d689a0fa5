// GEController: an engine object that does a piece of work once per frame for a set of actors.
//
// The abstract base keeps the actors it serves (not owned; the newest first) and, when registered, stands
// at the front of the global controller list, whose members the frame's controller step handles and the
// game save visits. The kinds are the input controller (GEControllerInput) and the sound pack
// (GEControllerSound); the game derives further ones.
//
// The actor fields a controller reads and writes (order queue, automate states, clocks, sound switch,
// material code) go through GEControllerActorAccess, one table of small functions.
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GESaveable.h"

#include <cstdint>

class GEActor;
class GEAutomate;
class GEAutomateState;
class GEClock;
class ZPX_NODE;

class GEController : public GESaveable
{
public:
    /// A registered controller joins the front of GEControllerList (and of the game save's controllers).
    explicit GEController(bool registered);
    /// Frees the actor list; a registered controller leaves the global lists.
    ~GEController() override;
    GEController(const GEController&) = delete;
    GEController& operator=(const GEController&) = delete;

    /// The per-frame work: 0, or a code of the error table.
    virtual int Handle() = 0;

    const char* GetSaveName() const override { return nullptr; }
    /// Puts the actor at the front of the actor list (Handle serves the actors in list order).
    void AddActor(GEActor* actor);

    uint8_t m_bRegistered;
    GEMultiList m_Actors; // GEActor*, not owned
};

/// Every registered controller, the newest first.
extern GEMultiList GEControllerList;

/// The frame's controller step: Handle of every controller of the list, in list order; every controller is
/// handled and the first non-zero result is returned.
int GEHandleControllers();
/// The application's release: every registered controller deleted.
void GEReleaseControllers();
/// Fills the engine hooks of the controller step and adds the controllers' deletion to the release step.
void GEInstallControllerHooks();

/// What controllers need of an actor. Each entry may be replaced (tools, tests); GEResetControllerActorAccess
/// puts back the defaults, which read and write the actor's own fields.
struct GEControllerActorAccess
{
    /// Puts a copy of the order name at the front of the actor's order queue.
    void (*pushOrder)(GEActor* actor, const char* order);
    /// The actor's current automate state (null without automate).
    GEAutomateState* (*currentState)(GEActor* actor);
    /// The state a blended transition is heading for; null when no blend runs.
    GEAutomateState* (*targetState)(GEActor* actor);
    /// The actor's clock of the state's animation; null when it has none.
    GEClock* (*clockOf)(GEActor* actor, GEAutomateState* state);
    /// The ground material code the footstep triggers set (0 = none).
    int (*materialCode)(GEActor* actor);
    /// The actor's sound switch: its own sound packs play only while it is on.
    bool (*soundSwitch)(GEActor* actor);
    /// The actor's automate (null without one).
    GEAutomate* (*automate)(GEActor* actor);
    /// The actor's top node (null before its geometry is loaded).
    ZPX_NODE* (*topNode)(GEActor* actor);
    /// Marks the actor's sound packs as loaded.
    void (*setSongsLoaded)(GEActor* actor);
};

extern GEControllerActorAccess gControllerActorAccess;
void GEResetControllerActorAccess();
