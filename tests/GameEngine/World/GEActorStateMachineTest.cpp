// The actor's automate machine: a per-frame order queue gives a state sequence, blends and callbacks
// checked against a table; then the forced transitions, the callbacks and the link choice on their own.
#include "Foundation/GELog.h"
#include "GameEngine/World/ActorFixture.h"

#include <cstdio>

using namespace actor_test;

namespace
{
/// "CURRENT" when no transition runs, else "CURRENT>NEXT", with the blend factor and the events.
std::string Line(const GEActor& actor, std::vector<std::string>& events)
{
    char text[128];
    std::string line = actor.m_pCurrentState->m_pName + 4;
    if (actor.m_pNextState != actor.m_pCurrentState)
        line += std::string(">") + (actor.m_pNextState->m_pName + 4);
    std::snprintf(text, sizeof text, " %.2f", actor.m_fBlendFactor);
    line += text;
    for (const std::string& event : events)
        line += ", " + event;
    events.clear();
    return line;
}
} // namespace

TEST_F(ActorTest, AFrameByFrameOrderQueueGivesTheStatesBlendsAndCallbacksOfTheTable)
{
    GEActor actor(false);
    Bind(actor);
    std::vector<std::string> events;
    Watch(actor, events);
    struct Frame
    {
        uint32_t ms;        // time since the previous frame
        const char* orders; // this frame's order (null: none, so the default state's orders stand in)
        const char* expected;
    } frames[] = {
        {40, nullptr, "IDLE 0.00"},     // the default state's orders match the current state
        {40, "WALK", "IDLE>WALK 0.00"}, // the link to WALK starts its 100 ms blend
        {40, "WALK", "IDLE>WALK 0.40"},
        {40, "walk", "IDLE>WALK 0.80"}, // orders match ignoring case
        {40, "WALK", "WALK 1.00, leave STA_IDLE, enter STA_WALK"},
        {40, nullptr, "WALK>IDLE 0.00"},                           // nothing queued: back towards the default state
        {40, "WALK", "WALK 0.00, leave STA_WALK, enter STA_IDLE"}, // WALK again: the blend falls back at once
        {40, "JUMP", "WALK>IDLE 0.00"}, // no link to JUMP from WALK: through the link to the default
        {40, "JUMP", "WALK>IDLE 0.40"},
        {40, "JUMP", "WALK>IDLE 0.80"},
        {40, "JUMP", "IDLE 1.00, leave STA_WALK, enter STA_IDLE"},
        {40, "JUMP", "JUMP 1.00, leave STA_IDLE, enter STA_JUMP"}, // blend time 0: switched on the same frame
        {40, nullptr, "JUMP 1.00"},      // a once state plays on; its animation runs from frame 10
        {1000, nullptr, "JUMP 1.00"},    // its clock reaches frame 20, the end of its range
        {40, nullptr, "JUMP>IDLE 0.00"}, // ended, no link: a forced transition to the default state
        {40, nullptr, "JUMP>IDLE 0.80"}, // 50 ms forced blend
        {40, nullptr, "IDLE 1.00, leave STA_JUMP, enter STA_IDLE"},
    };
    int index = 0;
    for (const Frame& frame : frames)
    {
        platform::AdvanceManualClock(frame.ms);
        if (frame.orders != nullptr)
            actor.AddOrder(frame.orders);
        ASSERT_EQ(actor.HandleAutomate(), 0) << index;
        EXPECT_EQ(Line(actor, events), frame.expected) << "frame " << index;
        if (index == 11)
        {
            EXPECT_EQ(actor.m_bImmediateSwitch, 1);
            EXPECT_EQ(actor.m_pImmediateSwitchState, actor.m_pAutomate->FindState("STA_IDLE"));
        }
        actor.ClearOrders();
        ++index;
    }
    EXPECT_EQ(actor.m_pUpToState, nullptr);
    EXPECT_EQ(actor.m_pPreviousState, actor.m_pAutomate->FindState("STA_JUMP"));
}
