// GEController: the global controller list, the frame's controller step and the actor access table.
#include "World/GEController.h"

#include "Foundation/GEEngineHooks.h"
#include "Foundation/GELog.h"
#include "World/GEActor.h"
#include "World/GEAutomate.h"
#include "World/GEClock.h"
#include "World/GEStringHolder.h"

#include <new>

// Puts registered controllers on two global lists, runs them once per frame, deletes them at
// release, and supplies the default functions through which controllers reach an actor's fields.
// Construction and destruction keep both lists in step with the living controllers.
// GEInstallControllerHooks ties the frame step and the release step to the engine.
GEMultiList GEControllerList;

GEController::GEController(bool registered) : m_bRegistered(registered ? 1 : 0)
{
    if (m_bRegistered)
    {
        GEControllerList.AddStart(this);
        // The list stores untyped pointers, so the cast settles which base address is kept; the
        // destructor passes the same cast so that Remove looks for the same address.
        gSaveableControllers.AddStart(static_cast<GESaveable*>(this));
    }
}

GEController::~GEController()
{
    m_Actors.RemoveAll();
    if (m_bRegistered)
    {
        GEControllerList.Remove(this);
        gSaveableControllers.Remove(static_cast<GESaveable*>(this));
    }
}

void GEController::AddActor(GEActor* actor)
{
    m_Actors.AddStart(actor);
}

int GEHandleControllers()
{
    int first = 0;
    // A view: controllers may leave the list while others are handled.
    GEMultiList view(GEControllerList);
    while (void* data = view.GetNext())
    {
        const int result = static_cast<GEController*>(data)->Handle();
        // A failing controller does not stop the loop: results 0, 5 and 7 return 5 after all three
        // have run.
        if (result != 0 && first == 0)
            first = result;
    }
    return first;
}

void GEReleaseControllers()
{
    // The head is read anew each turn because a destructor may take other controllers off the list
    // too, which would leave a saved next pointer dangling.
    while (GEMultiListNode* head = GEControllerList.GetHead())
    {
        auto* controller = static_cast<GEController*>(head->data);
        delete controller; // leaves the list
        if (GEControllerList.GetHead() == head)
            GEControllerList.RemoveStart(); // a derived class that cleared its registered byte
    }
}

namespace
{
int ReleaseWorld()
{
    GEReleaseControllers();
    return 0;
}

// --- Default actor access: the actor's own fields ---------------------------------------------------------

void PushOrder(GEActor* actor, const char* order)
{
    if (actor == nullptr || actor->m_pOrders == nullptr)
        return;
    auto* holder = new (std::nothrow) GEStringHolder(order);
    // A null text counts as a failed copy only when the order itself was not null.
    if (holder == nullptr || (order != nullptr && holder->m_pText == nullptr))
    {
        GELog("GEController : no memory for order %s", order != nullptr ? order : "(null)");
        delete holder;
        return;
    }
    actor->m_pOrders->AddStart(holder);
}

GEAutomateState* CurrentState(GEActor* actor)
{
    return actor != nullptr ? actor->m_pCurrentState : nullptr;
}

GEAutomateState* TargetState(GEActor* actor)
{
    // Equal pointers mean that no blend runs; this covers an actor whose two states are both null.
    if (actor == nullptr || actor->m_pNextState == actor->m_pCurrentState)
        return nullptr;
    return actor->m_pNextState;
}

GEClock* ClockOf(GEActor* actor, GEAutomateState* state)
{
    if (actor == nullptr || state == nullptr || actor->m_pClocks == nullptr)
        return nullptr;
    const int32_t index = state->m_nAnimationIndex;
    // With four clocks, index 3 gives the last one, while -1 and 4 give null.
    return index >= 0 && index < actor->m_nClockCount ? &actor->m_pClocks[index] : nullptr;
}

int MaterialCode(GEActor* actor)
{
    return actor != nullptr ? actor->m_nMaterialCode : 0;
}

bool SoundSwitch(GEActor* actor)
{
    return actor != nullptr && actor->m_bSoundOn != 0;
}

GEAutomate* AutomateOf(GEActor* actor)
{
    return actor != nullptr ? actor->m_pAutomate : nullptr;
}

ZPX_NODE* TopNode(GEActor* actor)
{
    return actor != nullptr ? actor->GetTopNode() : nullptr;
}

void SetSongsLoaded(GEActor* actor)
{
    if (actor != nullptr)
        actor->m_bSongsLoaded = 1;
}

// The entries are matched by position, so they must follow the field order of
// GEControllerActorAccess. CurrentState and TargetState share one signature, and swapping them
// would still compile.
constexpr GEControllerActorAccess kDefaultAccess = {PushOrder,   CurrentState, TargetState, ClockOf,       MaterialCode,
                                                    SoundSwitch, AutomateOf,   TopNode,     SetSongsLoaded};
} // namespace

GEControllerActorAccess gControllerActorAccess = kDefaultAccess;

void GEResetControllerActorAccess()
{
    gControllerActorAccess = kDefaultAccess;
}

void GEInstallControllerHooks()
{
    gEngineHooks.HandleControllers = GEHandleControllers;
    // Controllers go before the sounds they play.
    if (!GEAddReleaseWorldStep(ReleaseWorld, GE_RELEASE_RANK_CONTROLLERS))
        GELog("GEInstallControllerHooks: no room for the controllers' release step");
}
