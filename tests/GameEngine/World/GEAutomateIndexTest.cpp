// Automate states whose animation index names none of the automate's animations: the file loads, and an
// actor on such a state starts, poses and steps without touching a clock it does not have.
#include "Foundation/GEApplication.h"
#include "Foundation/GEParser.h"
#include "GameEngine/World/AutomateFixture.h"
#include "World/GEActor.h"
#include "World/GEAutomate.h"

#include <string>

using namespace automate_test;

namespace
{
std::string IndexAutomateReplace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

/// Loads the automate named in an actor text onto the actor; the code of InitializeAutomate.
int IndexAutomateInitialize(GEActor& actor, const std::string& path)
{
    GEParser parser;
    const std::string text = "[NAME] Lever01\n[AUTOMATE] " + path + "\n";
    EXPECT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
    return actor.InitializeAutomate(parser, 1);
}
} // namespace

TEST_F(AutomateTest, StatesWhoseAnimationIndexNamesNoAnimationLoadAndTouchNoClock)
{
    // STA_WALK plays index -1 and STA_DONE index 5, of two animations.
    std::string text = IndexAutomateReplace(AutomateText(), "[NAME_STATE] STA_WALK\n[HIERARCHIE] 1\n[H_] 1",
                                            "[NAME_STATE] STA_WALK\n[HIERARCHIE] 1\n[H_] -1");
    text = IndexAutomateReplace(text, "[NAME_STATE] STA_DONE\n[HIERARCHIE] 1\n[H_] 0",
                                "[NAME_STATE] STA_DONE\n[HIERARCHIE] 1\n[H_] 5");
    m_Folder.WriteFile("Datas/Anims/beyond.aut", text);
    // No animations at all: a state machine of states only.
    m_Folder.WriteFile("Datas/Anims/lever.aut",
                       "[AUTOMATE] 2\n[NAME] Lever\n[ANIMATIONS] 0\n"
                       "[STATE] 0\n[NAME_STATE] STA_UP\n[HIERARCHIE] 1\n[H_] 0\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n"
                       "[BREAKABLE] 1\n[ONCE] 0\n[INVERSE] 0\n[RANDOM_START] 1\n[ORDER] 1\n[C_] PULL\n"
                       "[LINK] 1\n[L_] 1\n[CONDITION] 3\n[C_] 0\n[C_] 0\n[C_] 0\n[BREAKABLE] 1\n"
                       "[STATE] 1\n[NAME_STATE] STA_DOWN\n[HIERARCHIE] 1\n[H_] 0\n[TYPEANIMATION] 2\n"
                       "[FRAME_RATE] 10\n[BREAKABLE] 1\n[ONCE] 1\n[INVERSE] 1\n[RANDOM_START] 0\n[ORDER] 0\n"
                       "[LINK] 0\n[DEFAULT_STATE] STA_UP\n");
    ZPX_NODE* top = MakeHierarchy();
    const float savedFrameTime = GEFrameTime;
    GEFrameTime = 0.03f;
    {
        GEActor guard(false);
        guard.SetTopNode(top);
        ASSERT_EQ(IndexAutomateInitialize(guard, "Datas\\Anims\\beyond.aut"), 0);
        ASSERT_NE(guard.m_pAutomate, nullptr);
        ASSERT_EQ(guard.m_nClockCount, 2);
        EXPECT_EQ(guard.m_pAutomate->FindState("STA_WALK")->m_nAnimationIndex, -1);
        EXPECT_EQ(guard.m_pAutomate->FindState("STA_DONE")->m_nAnimationIndex, 5);
        guard.m_pClocks[0].m_fTime = 7.0f;
        guard.m_pClocks[1].m_fTime = 12.0f;
        for (const char* state : {"STA_WALK", "STA_DONE"})
        {
            ASSERT_EQ(guard.PutOnState(state), 0) << state;
            EXPECT_STREQ(guard.m_pCurrentState->m_pName, state);
            for (int frame = 0; frame < 3; ++frame)
                EXPECT_EQ(guard.HandleAutomate(), 0) << state;
            // Neither clock belongs to the state: both stay where they were.
            EXPECT_EQ(guard.m_pClocks[0].m_fTime, 7.0f) << state;
            EXPECT_EQ(guard.m_pClocks[1].m_fTime, 12.0f) << state;
            EXPECT_EQ(guard.GetAnimationTime(guard.m_pCurrentState->m_nAnimationIndex), 0.0f) << state;
            EXPECT_EQ(guard.GetAnimationLength(guard.m_pCurrentState->m_nAnimationIndex), 0u) << state;
        }
        // A state whose index names an animation plays it as before.
        ASSERT_EQ(guard.PutOnState("STA_WAIT"), 0);
        EXPECT_EQ(guard.m_pClocks[0].m_fTime, 0.0f);

        GEActor lever(false);
        lever.SetTopNode(top);
        ASSERT_EQ(IndexAutomateInitialize(lever, "Datas\\Anims\\lever.aut"), 0);
        ASSERT_NE(lever.m_pAutomate, nullptr);
        EXPECT_EQ(lever.m_nClockCount, 0);
        EXPECT_STREQ(lever.m_pCurrentState->m_pName, "STA_UP");
        // Its states step and change without clocks: forced down, it stays down frame after frame.
        for (int frame = 0; frame < 4; ++frame)
            EXPECT_EQ(lever.HandleAutomate(), 0) << frame;
        ASSERT_EQ(lever.PutOnState("sta_down"), 0);
        for (int frame = 0; frame < 4; ++frame)
            EXPECT_EQ(lever.HandleAutomate(), 0) << frame;
        EXPECT_STREQ(lever.m_pCurrentState->m_pName, "STA_DOWN");
    }
    GEFrameTime = savedFrameTime;
    GEReleaseAutomates();
    top->Release();
}
