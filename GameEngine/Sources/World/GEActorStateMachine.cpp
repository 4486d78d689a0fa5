// GEActor: the automate's machine. Every frame the queued orders choose a link of the current state (the
// link whose target state carries exactly those orders), the link's conditions are tested, and the pose
// blends from the current state's animation into the target's.
#include "Foundation/GELog.h"
#include "World/GEActor.h"
#include "World/GEAutomate.h"
#include "World/GEStringHolder.h"
#include "zpx/anim.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

namespace
{

// Order names are compared without regard to case, and a missing text matches nothing.
bool QueueHolds(const GEMultiList& queue, const char* order)
{
    for (GEMultiListNode* node = queue.GetHead(); node != nullptr; node = node->next)
    {
        const char* text = static_cast<GEStringHolder*>(node->data)->m_pText;
        if (text != nullptr && order != nullptr && strcasecmp(text, order) == 0)
            return true;
    }
    return false;
}

/// The first entry of the list registered for the state name (ignoring case).
GEActorCallback* FindCallback(const GEMultiList& list, const GEAutomateState* state)
{
    if (state == nullptr || state->m_pName == nullptr)
        return nullptr;
    for (GEMultiListNode* node = list.GetHead(); node != nullptr; node = node->next)
    {
        auto* entry = static_cast<GEActorCallback*>(node->data);
        if (entry->m_pStateName != nullptr && strcasecmp(entry->m_pStateName, state->m_pName) == 0)
            return entry;
    }
    return nullptr;
}

/// Enter and leave callbacks: their results are not used.
void Notify(const GEMultiList& list, const GEAutomateState* state)
{
    if (GEActorCallback* entry = FindCallback(list, state); entry != nullptr && entry->m_pFunction != nullptr)
        (void)entry->m_pFunction(entry->m_pUser);
}

int Register(GEMultiList& list, GEAutomate* automate, const char* state, GEActorCallback::Function function, void* user)
{
    // A callback can be registered only for a state the automate has, so the automate must be in
    // place before this is called.
    if (automate == nullptr || automate->FindState(state) == nullptr)
        return GE_STATE_NOT_FOUND;
    auto* entry = new (std::nothrow) GEActorCallback();
    if (entry == nullptr)
        return 1;
    entry->m_pStateName = GECopyText(state);
    entry->m_pFunction = function;
    entry->m_pUser = user;
    // Only the newest registration of a state is ever called: an older one goes, so that registering again
    // at every start of a level (a restart in place sets the same callbacks) does not grow the list.
    for (GEMultiListNode* node = list.GetHead(); node != nullptr;)
    {
        auto* old = static_cast<GEActorCallback*>(node->data);
        // The step to the next node is taken before the removal, because the current list node may
        // not be used after it.
        node = node->next;
        if (old->m_pStateName != nullptr && strcasecmp(old->m_pStateName, state) == 0)
        {
            list.Remove(old);
            delete old;
        }
    }
    // The new entry goes in after the loop; added earlier, it would match its own name and be
    // removed again.
    list.AddStart(entry);
    return 0;
}

// The result is passed to StartAnimation as its reset argument. Two states with the same animation
// index share one clock, so a change between them is told apart from a change to another
// animation. A null state counts as different.
bool IndicesDiffer(const GEAutomateState* a, const GEAutomateState* b)
{
    return a == nullptr || b == nullptr || a->m_nAnimationIndex != b->m_nAnimationIndex;
}

/// A once state has played its animation to the end: its clock's time has reached the end of the range
/// the animation runs through (start + length forwards, start backwards).
bool PlayedToEnd(const GEClock& clock)
{
    // With start 100 and length 50, a forward animation has ended at 150 or later and a reversed
    // one at 100 or earlier.
    const float start = static_cast<float>(clock.m_nStart);
    if (clock.m_bReversed)
        return clock.m_fTime <= start;
    return clock.m_fTime >= start + static_cast<float>(clock.m_nLength);
}

const char* NameOf(const GEAutomateState* state)
{
    return state != nullptr && state->m_pName != nullptr ? state->m_pName : "";
}
} // namespace

// Clocks belong to animations, not to states: the animation index picks the clock, so states with
// the same index run on the same one. An index outside the array gives null, which callers take as
// nothing to run.
GEClock* GEActor::ClockOf(const GEAutomateState* state) const
{
    if (state == nullptr || state->m_nAnimationIndex < 0 || state->m_nAnimationIndex >= m_nClockCount)
        return nullptr;
    return &m_pClocks[state->m_nAnimationIndex];
}

namespace
{
ZPX_MULTI_ANIMATION* MultiOf(ZPX_REFERENCE* animation)
{
    return animation != nullptr && animation->Is_Kind_Of(zpx_id::MANI) ? static_cast<ZPX_MULTI_ANIMATION*>(animation)
                                                                       : nullptr;
}

/// Starts a state's animation on its clock (a state without clock has nothing to start).
void Start(GEAutomateState* state, ZPX_REFERENCE* animation, GEClock* clock, bool reset)
{
    if (state != nullptr && clock != nullptr)
        state->StartAnimation(MultiOf(animation), false, *clock, reset);
}
} // namespace

// Repeated orders are not filtered out, and each one counts in MatchesOrders, which compares the
// number of entries. The order is dropped when there is no queue.
void GEActor::AddOrder(const char* name, uint8_t atFront)
{
    auto* holder = new (std::nothrow) GEStringHolder(name);
    if (holder == nullptr || m_pOrders == nullptr)
    {
        delete holder;
        return;
    }
    if (atFront == 1)
        m_pOrders->AddStart(holder);
    else
        m_pOrders->AddEnd(holder);
}

void GEActor::ClearOrders()
{
    if (m_pOrders == nullptr)
        return;
    while (GEMultiListNode* head = m_pOrders->GetHead())
    {
        // The list holds plain pointers, so the holder is deleted before its entry is taken off.
        delete static_cast<GEStringHolder*>(head->data);
        m_pOrders->RemoveStart();
    }
}

// The queue and the state must have the same number of orders, and each order of the state must be
// in the queue; the sequence does not matter. A queue of walk and left matches a state with LEFT
// and Walk, but not one with walk alone. A state without orders matches an empty queue.
bool GEActor::MatchesOrders(const GEAutomateState* state) const
{
    if (state == nullptr || m_pOrders == nullptr || m_pOrders->GetCount() != state->m_Orders.GetCount())
        return false;
    for (GEMultiListNode* node = state->m_Orders.GetHead(); node != nullptr; node = node->next)
        if (!QueueHolds(*m_pOrders, static_cast<GEStringHolder*>(node->data)->m_pText))
            return false;
    return true;
}

int GEActor::GoOnState(const char* name, float blendTime)
{
    GEAutomateState* state = m_pAutomate != nullptr ? m_pAutomate->FindState(name) : nullptr;
    if (state == nullptr)
        return GE_UNKNOWN_STATE;
    return GoOnAutomateState(state, blendTime);
}

int GEActor::GoOnAutomateState(GEAutomateState* state, float blendTime)
{
    if (state == nullptr)
        return GE_UNKNOWN_STATE;
    // For the current state, or the one a forced change is already heading to, no new blend
    // begins: its clock is reset and the leave and enter callbacks are called once more.
    if (state == m_pCurrentState || state == m_pUpToState)
    {
        if (GEClock* clock = ClockOf(state))
            clock->Reset();
        Notify(m_LeaveCallbacks, m_pCurrentState);
        Notify(m_EnterCallbacks, m_pNextState);
        return 0;
    }
    m_fForcedBlendTime = blendTime;
    // A blend time of exactly 50 asks for the time of the direct link to the target, if the
    // current state has one. Without such a link the 50 stays and is used as milliseconds.
    if (blendTime == 50.0f && m_pCurrentState != nullptr)
    {
        for (int32_t i = 0; i < m_pCurrentState->m_nLinkCount; ++i)
            if (m_pCurrentState->m_ppLinks[i]->m_pTarget == state)
            {
                m_fForcedBlendTime = m_pCurrentState->m_ppLinks[i]->m_fBlendTime;
                break;
            }
    }
    m_BlendTimer.Start();
    // A null link together with a set m_pUpToState is what sends MakeTransition into its forced
    // branch, so these fields have to change together.
    m_pCurrentLink = nullptr;
    m_fBlendFactor = 0.0f;
    m_pNextState = m_pUpToState = state;
    Start(state, m_pAnimation, ClockOf(state), IndicesDiffer(state, m_pCurrentState));
    return 0;
}

int GEActor::CanGoOnState(const char* name) const
{
    GEAutomateState* state = m_pAutomate != nullptr ? m_pAutomate->FindState(name) : nullptr;
    if (state == nullptr)
        return GE_UNKNOWN_STATE;
    if (state == m_pCurrentState || state == m_pUpToState)
        return GE_ALREADY_IN_STATE;
    return 0;
}

// Compares with case, unlike the lookups of orders and callbacks in this file.
bool GEActor::IsInState(const char* name) const
{
    return m_pCurrentState != nullptr && m_pCurrentState->m_pName != nullptr && name != nullptr &&
           std::strcmp(m_pCurrentState->m_pName, name) == 0;
}

// Tests m_pNextState, so it is also true for a state being reached through a link, and for the
// current state when no transition is running.
bool GEActor::IsUpToState(const char* name) const
{
    return m_pNextState != nullptr && m_pNextState->m_pName != nullptr && name != nullptr &&
           std::strcmp(m_pNextState->m_pName, name) == 0;
}

int GEActor::SetDefaultState(const char* name)
{
    GEAutomateState* state = m_pAutomate != nullptr ? m_pAutomate->FindState(name) : nullptr;
    if (state == nullptr)
        return GE_UNKNOWN_STATE;
    m_pDefaultState = state;
    return 0;
}

int GEActor::SetCallback(const char* state, GEActorCallback::Function function, void* user)
{
    return Register(m_FrameCallbacks, m_pAutomate, state, function, user);
}

int GEActor::SetStateEnterCallback(const char* state, GEActorCallback::Function function, void* user)
{
    return Register(m_EnterCallbacks, m_pAutomate, state, function, user);
}

int GEActor::SetStateLeaveCallback(const char* state, GEActorCallback::Function function, void* user)
{
    return Register(m_LeaveCallbacks, m_pAutomate, state, function, user);
}

float GEActor::GetAnimationTime(int index) const
{
    return index >= 0 && index < m_nClockCount ? m_pClocks[index].m_fTime : 0.0f;
}

uint32_t GEActor::GetAnimationLength(int index) const
{
    return index >= 0 && index < m_nClockCount ? m_pClocks[index].m_nLength : 0;
}

int GEActor::UpdateAnimationClock()
{
    GEClock* clock = ClockOf(m_pCurrentState);
    return clock != nullptr ? clock->Update() : 0;
}

int GEActor::HandleAutomate()
{
    if (m_pAutomate == nullptr)
        return 0;
    // An empty queue is filled with the orders of the default state, which makes an actor without
    // orders head there. Adding at the front reverses their sequence, which makes no difference to
    // MatchesOrders.
    if (m_pOrders != nullptr && m_pOrders->GetCount() == 0 && m_pDefaultState != nullptr)
        for (GEMultiListNode* node = m_pDefaultState->m_Orders.GetHead(); node != nullptr; node = node->next)
            AddOrder(static_cast<GEStringHolder*>(node->data)->m_pText, 1);
    if (GEActorCallback* entry = FindCallback(m_FrameCallbacks, m_pCurrentState);
        entry != nullptr && entry->m_pFunction != nullptr)
    {
        // The frame callback runs before a link is chosen, so orders it queues count in the same
        // frame. Unlike the enter and leave callbacks, its result matters: a nonzero value ends
        // the frame here and is returned.
        if (int result = entry->m_pFunction(entry->m_pUser))
        {
            GELog("GEApplication::OnHandleObjects : Object %s's callback linked to state %s failed", GetLogName(),
                  NameOf(m_pCurrentState));
            return result;
        }
    }
    return UpdateAllAnimations();
}

// Picks the link to follow from the queued orders. Null means stay, but also that the choice was
// ambiguous or that nothing fits.
GEAutomateLink* GEActor::GetValidLink()
{
    GEAutomateState* current = m_pCurrentState;
    if (current == nullptr)
        return nullptr;
    if (m_pCurrentLink != nullptr)
    {
        // A link that leads to the state already reached is finished. It is dropped, and the
        // search for a new one waits for the next call.
        if (m_pCurrentLink->m_pTarget == current)
        {
            m_pCurrentLink = nullptr;
            return nullptr;
        }
        // A link that cannot be broken is kept to its end, whatever orders have arrived since.
        if (!m_pCurrentLink->m_bBreakable)
            return m_pCurrentLink;
    }
    GEAutomateLink* candidate = nullptr;
    for (int32_t i = 0; i < current->m_nLinkCount; ++i)
    {
        GEAutomateLink* link = current->m_ppLinks[i];
        if (!MatchesOrders(link->m_pTarget))
            continue;
        if (candidate != nullptr)
        {
            // Two targets with the same orders cannot be told apart, so neither is taken.
            GELog("GetValidLink : Too many State with same Orders with state1 : %s , state2 : %s",
                  NameOf(candidate->m_pTarget), NameOf(link->m_pTarget));
            return nullptr;
        }
        candidate = link;
    }
    // A matching target is preferred to staying, even if the current state carries the same
    // orders.
    if (candidate != nullptr)
        return candidate;
    if (current->m_bBreakable && MatchesOrders(current))
        return nullptr;
    // When nothing matches, a breakable or play-once state may leave for the default state, but
    // only over a direct link.
    if (current->m_bBreakable || current->m_bOnce)
    {
        for (int32_t i = 0; i < current->m_nLinkCount; ++i)
            if (current->m_ppLinks[i]->m_pTarget == m_pDefaultState)
                return current->m_ppLinks[i];
    }
    return nullptr;
}

// All conditions of the link must hold, and testing stops at the first that does not. No link, or
// a link without conditions, passes. The return value reports only an unknown condition kind; the
// outcome is in passed.
int GEActor::CheckLinkCondition(GEAutomateLink* link, bool& passed)
{
    passed = true;
    if (link == nullptr)
        return 0;
    for (int32_t i = 0; i < link->m_nKindCount && passed; ++i)
    {
        switch (link->m_pKinds[i])
        {
        case GE_CONDITION_FRAME:
        {
            const GEClock* clock = ClockOf(m_pCurrentState);
            passed = clock != nullptr && clock->m_fTime >= static_cast<float>(link->m_nFrame);
            break;
        }
        case GE_CONDITION_BLEND:
            // A blend condition holds nothing back: PrepareLink and MakeTransition use it to run
            // the blend once the link is followed.
            break;
        case GE_CONDITION_TIMER:
            // The timer starts when the condition is first tested and keeps running over the
            // following frames. MakeTransition clears the flag, so the next timed link measures
            // from its own beginning.
            if (!m_bConditionTimerStarted)
            {
                m_bConditionTimerStarted = 1;
                m_ConditionTimer.Start();
            }
            m_ConditionTimer.Stop();
            // The elapsed seconds are turned into milliseconds: 0.25 s gives 250 and passes a link
            // time of up to 250.
            passed = m_ConditionTimer.GetElapsed(true) * 1000.0f >= static_cast<float>(link->m_nTime);
            break;
        default:
            GELog("GEActor::CheckLinkCondition failed : unknown condition type");
            return 1;
        }
    }
    return 0;
}

GEAutomateState* GEActor::PrepareLink(bool start)
{
    GEAutomateLink* link = m_pCurrentLink;
    if (link == nullptr)
        return m_pNextState;
    // Only a link with a blend condition restarts the blend timer and sets the factor back to 0.
    for (int32_t i = 0; i < link->m_nKindCount; ++i)
        if (link->m_pKinds[i] == GE_CONDITION_BLEND && start)
        {
            m_BlendTimer.Start();
            m_fBlendDuration = link->m_fBlendTime;
            m_fBlendFactor = 0.0f;
        }
    if (start)
        Start(link->m_pTarget, m_pAnimation, ClockOf(link->m_pTarget), IndicesDiffer(link->m_pTarget, m_pCurrentState));
    return link->m_pTarget;
}

int GEActor::UpdateAllAnimations()
{
    GEAutomateState* current = m_pCurrentState;
    if (current == nullptr)
        return 0;
    // Follows a link: it becomes the running transition's link.
    auto follow = [this](GEAutomateLink* link)
    {
        m_pCurrentLink = link;
        m_pNextState = PrepareLink(true);
        return MakeTransition();
    };
    // A next state that differs from the current one means that a transition is running, so it is
    // carried on before any new link is considered here.
    if (m_pNextState != current)
    {
        if (int result = MakeTransition())
        {
            GELog("GEActor::MakeTransition failed");
            return result;
        }
    }
    else if (current->m_bOnce)
    {
        const GEClock* clock = ClockOf(current);
        // A play-once state looks for a way out only after its animation has ended. The conditions
        // of the link are not tested on this path; the end of the animation takes their place.
        if (clock != nullptr && PlayedToEnd(*clock))
        {
            GEAutomateLink* link = GetValidLink();
            if (link == nullptr)
            {
                if (current->m_nLinkCount == 0)
                {
                    // Without a default state to go to, the actor stays where it is, and the
                    // return comes before the clock update below.
                    if (m_pDefaultState == nullptr || m_pDefaultState == current)
                        return 0;
                    return GoOnAutomateState(m_pAutomate->FindState(m_pDefaultState->m_pName), 50.0f);
                }
                // If no link fits the orders, the first link of the state serves as its normal
                // exit.
                link = current->m_ppLinks[0];
            }
            return follow(link);
        }
    }
    else if (current->m_bBreakable)
    {
        if (GEAutomateLink* link = GetValidLink())
        {
            bool passed = false;
            if (int result = CheckLinkCondition(link, passed))
            {
                GELog("GEActor::CheckLinkCondition failed");
                return result;
            }
            if (passed)
                return follow(link);
        }
        else if (!MatchesOrders(current) && m_pDefaultState != nullptr && m_pDefaultState != current)
        {
            // Back towards the default state.
            m_pNextState = m_pDefaultState;
            m_BlendTimer.Start();
            m_fBlendFactor = 0.0f;
            GEClock* clock = ClockOf(m_pDefaultState);
            if (clock != nullptr)
                clock->Reset();
            Start(m_pDefaultState, m_pAnimation, clock, IndicesDiffer(m_pDefaultState, current));
            return 0;
        }
    }
    else if (GEAutomateLink* link = GetValidLink())
    {
        bool passed = false;
        if (int result = CheckLinkCondition(link, passed))
        {
            GELog("GEActor::CheckLinkCondition failed");
            return result;
        }
        if (passed)
            return follow(link);
    }
    // Asks for m_pCurrentState again and not for the local copy, because MakeTransition may have
    // just completed the change. Frames that start following a link have returned before this
    // point.
    if (GEClock* clock = ClockOf(m_pCurrentState))
    {
        if (int result = clock->Update())
        {
            GELog("GEClock::Update failed");
            GELog("GEActor::UpdateAllAnimations failed");
            return result;
        }
    }
    return 0;
}

int GEActor::MakeTransition()
{
    // Whatever happens next, a waiting timer condition is over once a transition runs.
    m_bConditionTimerStarted = 0;
    auto advance = [this](float duration)
    {
        m_BlendTimer.Stop();
        float increment = 1.0f;
        if (duration != 0.0f)
        {
            // Adds the share of the blend that has passed since the last frame, then restarts the
            // timer so that no time counts twice. With a duration of 200 ms, a frame of 50 ms adds
            // 0.25. A duration of 0 skips the division and fills the factor at once.
            increment = m_BlendTimer.GetElapsed(true) * 1000.0f / duration;
            m_BlendTimer.Start();
        }
        m_fBlendFactor = std::min(1.0f, m_fBlendFactor + increment);
    };
    auto complete = [this]()
    {
        // The callbacks run before the states are exchanged, so IsInState still names the state
        // being left while they run.
        Notify(m_LeaveCallbacks, m_pCurrentState);
        Notify(m_EnterCallbacks, m_pNextState);
        m_pPreviousState = m_pCurrentState;
        m_pCurrentState = m_pNextState;
        m_BlendTimer.Start();
        m_pCurrentLink = nullptr;
    };
    auto fallBack = [this]()
    {
        // Runs the blend backwards towards the current state and ends once the factor is down to
        // 0. With a duration of 200 ms, a factor of 0.5 needs 100 ms. A duration of 0 is replaced
        // by 1 ms to avoid the division by zero.
        m_BlendTimer.Stop();
        if (m_fBlendDuration == 0.0f)
            m_fBlendDuration = 1.0f;
        m_fBlendFactor -= m_BlendTimer.GetElapsed(true) * 1000.0f / m_fBlendDuration;
        m_BlendTimer.Start();
        if (m_fBlendFactor <= 0.0f)
            m_fBlendFactor = 0.0f;
        if (m_fBlendFactor > 0.0f)
            return;
        Notify(m_LeaveCallbacks, m_pCurrentState);
        Notify(m_EnterCallbacks, m_pNextState);
        m_pPreviousState = m_pCurrentState;
        // Making the next state equal to the current one is what marks the transition as over for
        // UpdateAllAnimations.
        m_pNextState = m_pCurrentState;
        m_BlendTimer.Start();
        m_pCurrentLink = nullptr;
    };
    auto takeLink = [this, &advance, &complete](GEAutomateLink* link)
    {
        m_pCurrentLink = link;
        m_pNextState = link->m_pTarget;
        Start(m_pNextState, m_pAnimation, ClockOf(m_pNextState), IndicesDiffer(m_pNextState, m_pCurrentState));
        // The factor is not set back first, so a blend that is redirected goes on from the level
        // it had reached.
        advance(link->m_fBlendTime);
        if (m_fBlendFactor >= 1.0f)
            complete();
    };
    auto noLink = [this]()
    {
        GELog("GetValidLink failed for actor %s", GetLogName());
        GELog("with current state %s", NameOf(m_pCurrentState));
        GELog("with following order(s)");
        if (m_pOrders != nullptr)
            for (GEMultiListNode* node = m_pOrders->GetHead(); node != nullptr; node = node->next)
            {
                const char* text = static_cast<GEStringHolder*>(node->data)->m_pText;
                GELog("                        %s\n", text != nullptr ? text : "");
            }
        return GE_NO_VALID_LINK;
    };

    if (m_pCurrentLink == nullptr && m_pUpToState == nullptr)
    {
        if (GEAutomateLink* link = GetValidLink())
            takeLink(link);
        else if (MatchesOrders(m_pCurrentState))
            fallBack();
        else
            return noLink();
    }
    else if (m_pCurrentLink == nullptr)
    {
        // A forced time of 0 is replaced by 1 ms, so the change is practically immediate.
        advance(m_fForcedBlendTime != 0.0f ? m_fForcedBlendTime : 1.0f);
        if (m_fBlendFactor >= 1.0f)
        {
            complete();
            // Cleared only after the change is complete; until then it keeps this forced branch
            // selected and the queued orders do not choose a link.
            m_pUpToState = nullptr;
        }
    }
    else if (!MatchesOrders(m_pNextState) && m_pCurrentLink->m_bBreakable)
    {
        // The orders no longer fit the target and the running link may be broken, so a new choice
        // is made from the current state: another link, the way back, or an error if neither fits.
        if (GEAutomateLink* link = GetValidLink())
            takeLink(link);
        else if (MatchesOrders(m_pCurrentState))
        {
            fallBack();
            m_fBlendDuration = 0.0f;
        }
        else
            return noLink();
    }
    else
    {
        GEAutomateLink* link = m_pCurrentLink;
        // The loop also ends when the link completes, as m_pCurrentLink is then null; a second
        // blend condition would otherwise advance the finished blend. The local link stays usable
        // meanwhile.
        for (int32_t i = 0; i < link->m_nKindCount && m_pCurrentLink == link; ++i)
        {
            if (link->m_pKinds[i] != GE_CONDITION_BLEND)
                continue;
            advance(link->m_fBlendTime);
            if (link->m_fBlendTime == 0.0f)
            {
                // A link time of 0 also fills the factor in advance, so the switch happens in this
                // same call. The state being left is recorded before m_pCurrentState changes.
                m_bImmediateSwitch = 1;
                m_pImmediateSwitchState = m_pCurrentState;
            }
            if (m_fBlendFactor >= 1.0f)
            {
                Notify(m_LeaveCallbacks, m_pCurrentState);
                Notify(m_EnterCallbacks, m_pNextState);
                m_pPreviousState = m_pCurrentState;
                m_pCurrentState = m_pNextState;
                // Unlike complete, this path resets the clock of the state just entered and does
                // not restart the blend timer.
                if (GEClock* clock = ClockOf(m_pCurrentState))
                    clock->Reset();
                m_pCurrentLink = nullptr;
            }
        }
    }
    return 0;
}

int GEActor::ApplyAnimation(void* user)
{
    auto* actor = static_cast<GEActor*>(user);
    // The flag lets the pose be computed once; further calls return at once until it is cleared
    // elsewhere. It is set even for an actor without an automate.
    if (actor == nullptr || actor->m_bPosed)
        return 0;
    actor->m_bPosed = 1;
    if (actor->m_pAutomate == nullptr)
        return 0;
    ZPX_MULTI_ANIMATION* multi = MultiOf(actor->m_pAnimation);
    GEAutomateState* current = actor->m_pCurrentState;
    GEClock* clock = actor->ClockOf(current);
    if (current != nullptr && clock != nullptr)
    {
        // The current state's pose comes first and the next state is then blended with it by the
        // factor that MakeTransition keeps between 0 and 1. Outside a transition both states are
        // the same and the blend is skipped.
        current->Pose(multi, *clock);
        GEAutomateState* next = actor->m_pNextState;
        GEClock* nextClock = actor->ClockOf(next);
        if (next != current && next != nullptr && nextClock != nullptr)
            current->Blend(multi, actor->m_fBlendFactor, next, *clock, *nextClock);
    }
    if (actor->m_pAutomate->m_nAnimationCount > 0 && multi != nullptr)
        (void)multi->Apply(); // a pose that cannot be applied leaves the nodes as they were drawn last
    // Called after the pose has been applied, so the hook can adjust the nodes without being
    // overwritten by it.
    if (actor->m_pAfterPose != nullptr)
        actor->m_pAfterPose(actor);
    return 0;
}
