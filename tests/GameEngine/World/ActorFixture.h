// Actors on a small automate: IDLE (default, breakable, loops the "walk" animation), WALK (breakable, loops
// "stand"), JUMP (once on "stand", whose frames run from 10 to 20), TIMED (reached from WALK after frame 14
// and 450 ms) and TWIN_A / TWIN_B (two targets that carry the same order). The platform clock is manual, so
// every blend and clock step is exact.
#pragma once

#include "GameEngine/World/AutomateFixture.h"
#include "World/GEActor.h"
#include "World/GEAutomate.h"
#include "platform/clock.h"

#include <deque>
#include <string>
#include <vector>

namespace actor_test
{
inline std::string MachineText()
{
    auto state = [](int index, const char* name, int animation, int type, int breakable, int once,
                    const std::string& orders, const std::string& links)
    {
        return "[STATE] " + std::to_string(index) + "\n[NAME_STATE] " + name + "\n[HIERARCHIE] 1\n[H_] " +
               std::to_string(animation) + "\n[TYPEANIMATION] " + std::to_string(type) +
               "\n[FRAME_RATE] -1\n[BREAKABLE] " + std::to_string(breakable) + "\n[ONCE] " + std::to_string(once) +
               "\n[INVERSE] 0\n[RANDOM_START] 0\n" + orders + links;
    };
    // A link: target, condition count, frame, blend time, time, breakable.
    auto link = [](int target, int count, int frame, const char* blend, int time, int breakable)
    {
        return "[L_] " + std::to_string(target) + "\n[CONDITION] " + std::to_string(count) + "\n[C_] " +
               std::to_string(frame) + "\n[C_] " + blend + "\n[C_] " + std::to_string(time) + "\n[BREAKABLE] " +
               std::to_string(breakable) + "\n";
    };
    return "[AUTOMATE] 6\n[NAME] Machine\n[ANIMATIONS] 2\n[ANIME] walk.anf\n[ANIME] stand.anf\n" +
           state(0, "STA_IDLE", 0, 0, 1, 0, "[ORDER] 1\n[C_] IDLE\n",
                 "[LINK] 4\n" + link(1, 2, 0, "100", 0, 1) + link(2, 2, 0, "0", 0, 0) + link(4, 2, 0, "20", 0, 1) +
                     link(5, 2, 0, "20", 0, 1)) +
           state(1, "STA_WALK", 1, 0, 1, 0, "[ORDER] 1\n[C_] WALK\n",
                 "[LINK] 2\n" + link(0, 2, 0, "100", 0, 1) + link(3, 3, 14, "50", 450, 1)) +
           state(2, "STA_JUMP", 1, 0, 0, 1, "[ORDER] 1\n[C_] JUMP\n", "[LINK] 0\n") +
           state(3, "STA_TIMED", 0, 0, 1, 0, "[ORDER] 1\n[C_] TIMED\n", "[LINK] 1\n" + link(0, 2, 0, "10", 0, 1)) +
           state(4, "STA_TWIN_A", 0, 0, 1, 0, "[ORDER] 1\n[C_] TWIN\n", "[LINK] 0\n") +
           state(5, "STA_TWIN_B", 0, 0, 1, 0, "[ORDER] 1\n[C_] TWIN\n", "[LINK] 0\n") + "[DEFAULT_STATE] STA_IDLE\n";
}

/// Enter and leave callbacks write "enter X" / "leave X" into the events.
struct Tag
{
    std::vector<std::string>* events;
    std::string text;
};

class ActorTest : public automate_test::AutomateTest
{
protected:
    void SetUp() override
    {
        automate_test::AutomateTest::SetUp();
        platform::SetManualClock(true, 10000);
        m_Folder.WriteFile("Datas/Anims/machine.aut", MachineText());
    }
    void TearDown() override
    {
        GEReleaseAutomates();
        platform::SetManualClock(false);
        automate_test::AutomateTest::TearDown();
    }

    /// The actor bound to the machine automate, on its initial state.
    void Bind(GEActor& actor)
    {
        ZPX_NODE* top = MakeHierarchy();
        actor.SetTopNode(top);
        top->Release();
        ASSERT_EQ(actor.LoadAutomate("Datas\\Anims\\machine.aut", 1), 0);
        actor.m_pPreviousState = actor.m_pCurrentState = actor.m_pDefaultState = actor.m_pNextState =
            actor.m_pAutomate->m_pInitialState;
        ASSERT_EQ(actor.InitAnimation(), 0);
        ASSERT_EQ(actor.PutOnState("STA_IDLE"), 0);
    }

    /// Enter and leave callbacks on every state, writing into events.
    void Watch(GEActor& actor, std::vector<std::string>& events)
    {
        static const char* names[] = {"STA_IDLE", "STA_WALK", "STA_JUMP", "STA_TIMED", "STA_TWIN_A", "STA_TWIN_B"};
        for (const char* name : names)
        {
            m_Tags.push_back({&events, std::string("enter ") + name});
            ASSERT_EQ(actor.SetStateEnterCallback(name, &Note, &m_Tags.back()), 0);
            m_Tags.push_back({&events, std::string("leave ") + name});
            ASSERT_EQ(actor.SetStateLeaveCallback(name, &Note, &m_Tags.back()), 0);
        }
    }

    static int Note(void* user)
    {
        auto* tag = static_cast<Tag*>(user);
        tag->events->push_back(tag->text);
        return 0;
    }

    std::deque<Tag> m_Tags;
};
} // namespace actor_test
