// The actor's automate machine: a per-frame order queue gives a state sequence, blends and callbacks
// checked against a table; then the forced transitions, the callbacks and the link choice on their own.
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "GameEngine/World/ActorFixture.h"
#include "Media/GEScene.h"
#include "zpx/light.h"
#include "zpx/scene.h"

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

TEST_F(ActorTest, ForcedTransitionsTakeTheLinkBlendOrTheirOwn)
{
    GEActor actor(false);
    Bind(actor);
    std::vector<std::string> events;
    Watch(actor, events);
    GEAutomate* automate = actor.m_pAutomate;
    struct Case
    {
        const char* state;
        float blend;
        float expected; // the forced blend time
    } cases[] = {
        {"STA_WALK", 50.0f, 100.0f}, // 50 takes the blend of the current state's link to the state
        {"STA_JUMP", 50.0f, 0.0f},   // even a link blend of 0
        {"STA_TIMED", 50.0f, 50.0f}, // no link: 50 ms
        {"STA_WALK", 80.0f, 80.0f},  // any other time is kept
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(actor.PutOnState("STA_IDLE"), 0);
        ASSERT_EQ(actor.GoOnState(c.state, c.blend), 0) << c.state;
        EXPECT_EQ(actor.m_fForcedBlendTime, c.expected) << c.state << " " << c.blend;
        EXPECT_EQ(actor.m_pUpToState, automate->FindState(c.state));
        EXPECT_TRUE(actor.IsUpToState(c.state));
        EXPECT_TRUE(actor.IsInState("STA_IDLE"));
        EXPECT_EQ(actor.CanGoOnState(c.state), GE_ALREADY_IN_STATE);
    }
    // A forced transition ignores the orders and completes after its blend time (80 ms here).
    actor.AddOrder("JUMP");
    platform::AdvanceManualClock(40);
    ASSERT_EQ(actor.HandleAutomate(), 0);
    EXPECT_NEAR(actor.m_fBlendFactor, 0.5f, 1e-3f);
    platform::AdvanceManualClock(50);
    ASSERT_EQ(actor.HandleAutomate(), 0);
    EXPECT_TRUE(actor.IsInState("STA_WALK"));
    EXPECT_EQ(actor.m_pUpToState, nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"leave STA_IDLE", "enter STA_WALK"}));
    events.clear();

    // To the current state: its clock restarts and its callbacks run, without a transition.
    actor.m_pClocks[1].m_fTime = 17.0f;
    ASSERT_EQ(actor.GoOnState("sta_walk", 50.0f), 0);
    EXPECT_EQ(actor.m_pClocks[1].m_fTime, 10.0f);
    EXPECT_EQ(actor.m_pNextState, actor.m_pCurrentState);
    EXPECT_EQ(events, (std::vector<std::string>{"leave STA_WALK", "enter STA_WALK"}));

    // Names: unknown states and letter case.
    EXPECT_EQ(actor.GoOnState("STA_RUN", 50.0f), GE_UNKNOWN_STATE);
    EXPECT_EQ(actor.CanGoOnState("STA_RUN"), GE_UNKNOWN_STATE);
    EXPECT_EQ(actor.CanGoOnState("STA_IDLE"), 0);
    EXPECT_EQ(actor.PutOnState("STA_RUN"), GE_STATE_NOT_FOUND);
    EXPECT_TRUE(actor.IsInState("STA_WALK"));
    EXPECT_FALSE(actor.IsInState("sta_walk"));
    EXPECT_EQ(actor.SetDefaultState("STA_RUN"), GE_UNKNOWN_STATE);
    EXPECT_EQ(actor.SetCallback("STA_RUN", &Note, nullptr), GE_STATE_NOT_FOUND);
    ASSERT_EQ(actor.SetDefaultState("sta_timed"), 0);
    EXPECT_EQ(actor.m_pDefaultState, automate->FindState("STA_TIMED"));
}

namespace
{
int Fails(void*)
{
    return 42;
}

int Counts(void* user)
{
    ++*static_cast<int*>(user);
    return 0;
}
} // namespace

TEST_F(ActorTest, LinksChooseByOrdersConditionsAndCallbacks)
{
    GEActor actor(false);
    Bind(actor);

    // Two links whose targets both carry the queued order: no link, and the actor stays where it is.
    actor.AddOrder("TWIN");
    ASSERT_EQ(actor.HandleAutomate(), 0);
    EXPECT_EQ(actor.GetValidLink(), nullptr);
    EXPECT_TRUE(actor.IsInState("STA_IDLE"));
    EXPECT_EQ(actor.m_pNextState, actor.m_pCurrentState);
    actor.ClearOrders();

    // Frame 14 and 450 ms: the timer starts at the first test that passes the frame (at 300 ms; the clock
    // runs 10 to 20 at 25 frames a second and loops), and the link is taken once 450 ms have passed and the
    // clock is past frame 14 again (800 ms).
    ASSERT_EQ(actor.PutOnState("STA_WALK"), 0);
    int taken = 0;
    for (int frame = 1; frame <= 10 && taken == 0; ++frame)
    {
        platform::AdvanceManualClock(100);
        actor.AddOrder("TIMED");
        ASSERT_EQ(actor.HandleAutomate(), 0);
        if (frame == 3)
        {
            EXPECT_EQ(actor.m_bConditionTimerStarted, 1);
        }
        if (actor.IsUpToState("STA_TIMED"))
            taken = frame;
        actor.ClearOrders();
    }
    EXPECT_EQ(taken, 8);

    // Per-frame callbacks: the latest registration for a state wins; a failure is returned as it is.
    ASSERT_EQ(actor.PutOnState("STA_IDLE"), 0);
    int calls = 0;
    ASSERT_EQ(actor.SetCallback("STA_IDLE", &Fails, nullptr), 0);
    EXPECT_EQ(actor.HandleAutomate(), 42);
    ASSERT_EQ(actor.SetCallback("sta_idle", &Counts, &calls), 0);
    EXPECT_EQ(actor.HandleAutomate(), 0);
    EXPECT_EQ(calls, 1);
    actor.ClearOrders();

    // A breakable state whose orders are gone and that has no link to the default state turns towards it
    // at once; on the next frame no link fits the orders: 95.
    // (A fresh actor: putting an actor on a state keeps the link of a running transition.)
    GEActor other(false);
    Bind(other);
    ASSERT_EQ(other.PutOnState("STA_TWIN_A"), 0);
    ASSERT_EQ(other.HandleAutomate(), 0);
    EXPECT_TRUE(other.IsUpToState("STA_IDLE"));
    EXPECT_EQ(other.HandleAutomate(), GE_NO_VALID_LINK);

    // The pose runs once per frame.
    actor.m_bPosed = 0;
    EXPECT_EQ(GEActor::ApplyAnimation(&actor), 0);
    EXPECT_EQ(actor.m_bPosed, 1);
    EXPECT_EQ(GEActor::ApplyAnimation(nullptr), 0);
}

TEST_F(ActorTest, AnActorLoadedFromItsFilesWalksOnItsOrdersAndIsPosed)
{
    // The geometry: "Top" with "Arm", beside its ambient light, as a scene file.
    auto* stored = static_cast<ZPX_SCENE*>(GEKernel->Create_Object(zpx_id::SCEN));
    stored->Add_Ref();
    auto* top = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    (void)top->Set_Name("Top");
    ASSERT_EQ(top->Set_Parent(stored), 0);
    auto* arm = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    (void)arm->Set_Name("Arm");
    ASSERT_EQ(arm->Set_Parent(top), 0);
    auto* ambient = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::LAMB));
    ASSERT_EQ(ambient->Set_Parent(stored), 0);
    m_Folder.WriteFile("Datas/Persos/guard.qs3", "");
    ASSERT_EQ(GEKernel->Save_Object(stored, (m_Folder / "Datas/Persos/guard.qs3").c_str()), 0);
    stored->Release();

    GEScene scene(false);
    GEActor actor(false);
    const std::string text = "[NAME] Guard01\n[GEOM] Datas\\Persos\\guard.qs3\n[AUTOMATE] Datas\\Anims\\machine.aut\n";
    GEParser parser;
    ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
    ASSERT_EQ(actor.Load(&parser, &scene, 1), 0);
    ASSERT_EQ(actor.LoadGeometry(parser.GetLastString(), &scene), 0);
    ASSERT_EQ(actor.InitializeAutomate(parser, 1), 0);
    ASSERT_TRUE(actor.IsInState("STA_IDLE"));

    // IDLE poses "walk" (the top rises 1 unit a frame from frame 0); WALK poses "stand" (frames 10 to 20,
    // the top rising 0.4 a frame).
    auto height = [&actor]()
    {
        actor.m_bPosed = 0;
        EXPECT_EQ(GEActor::ApplyAnimation(&actor), 0);
        return actor.GetTopNode()->Get_Local_Matrix()->m[14];
    };
    for (int frame = 0; frame < 5; ++frame)
    {
        platform::AdvanceManualClock(100); // 3 frames of "walk"
        if (frame >= 2)
            actor.AddOrder("WALK");
        ASSERT_EQ(actor.HandleAutomate(), 0);
        const float z = height();
        if (frame == 1)
        {
            EXPECT_NEAR(z, 6.0f, 0.01f); // two updates of 3 frames
        }
        actor.ClearOrders();
    }
    // The link to WALK blends 100 ms: started on frame 2, complete on frame 3; frame 4 plays "stand".
    EXPECT_TRUE(actor.IsInState("STA_WALK"));
    EXPECT_NEAR(height(), 0.4f * (actor.m_pClocks[1].m_fTime - 10.0f), 0.01f);
}
