// Automates: the ".aut" reader (states, orders, links, conditions, the default state), its refusals, the
// cache shared by actors, the binding to the core's animations and the states' animation start.
#include "World/GEAutomate.h"

#include "Foundation/GEParser.h"
#include "GameEngine/World/AutomateFixture.h"
#include "World/GEActor.h"
#include "zpx/anim.h"

#include <cmath>
#include <cstring>

using namespace automate_test;

namespace
{
// Walks the list through a local GEMultiList until GetNext gives null, so the names come out in
// list order. The items are untyped, so the cast holds only for a list of GEStringHolder.
std::vector<std::string> Orders(const GEAutomateState& state)
{
    std::vector<std::string> names;
    GEMultiList view(state.m_Orders);
    while (void* data = view.GetNext())
        names.push_back(static_cast<GEStringHolder*>(data)->m_pText);
    return names;
}

// Changes the first occurrence only, so a pattern that stands in several states alters just the
// topmost one; a longer pattern is needed to reach a later one. A pattern that does not occur
// fails the test and gives the text back unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE does not stop the function, and replacing at npos would throw std::out_of_range,
    // hence the second check.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The automate's text comes from memory and the path only accompanies it, but the animation files
// named in the text are still looked for on disk. The final 0 leaves the ".qsa" companion out. The
// parser ends with this call, while callers go on reading the automate.
int LoadText(GEAutomate& automate, const std::string& text)
{
    GEParser parser;
    EXPECT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
    return automate.Load(parser, "Datas\\Anims\\guard.aut", 0);
}
} // namespace

TEST_F(AutomateTest, AnAutomateFileReadsItsStatesLinksAndDefault)
{
    GEAutomate automate;
    ASSERT_EQ(automate.Load("Datas\\Anims\\guard.aut", 1), 0); // no ".qsa": the [ANIME] files are read
    EXPECT_STREQ(automate.m_pName, "guard.aut");
    {
        // The name is what follows the last backslash, the rule the actors' cache look-up uses: a path
        // without one is its own name.
        GEAutomate slashed;
        // Both spellings reach the same file, yet the names differ, and
        // GEFindAutomate("guard.aut") would not match this one.
        ASSERT_EQ(slashed.Load("Datas/Anims/guard.aut", 1), 0);
        EXPECT_STREQ(slashed.m_pName, "Datas/Anims/guard.aut");
    }
    EXPECT_EQ(automate.m_pMultiAnimation, nullptr);
    ASSERT_EQ(automate.m_nStateCount, 3);
    EXPECT_EQ(automate.m_nAnimationCount, 2);
    // Loading only collects the animation files: no hierarchy is known yet. They wait in this list
    // until an actor's InitAnimation binds them, which empties it.
    EXPECT_EQ(automate.m_AnimationFiles.GetCount(), 2);
    const GEAutomateState& wait = automate.m_pStates[0];
    const GEAutomateState& walk = automate.m_pStates[1];
    const GEAutomateState& done = automate.m_pStates[2];
    EXPECT_STREQ(wait.m_pName, "STA_WAIT");
    EXPECT_EQ(wait.m_nHierarchyCount, 1);
    // A rate of -1 leaves the clock at the animation's own rate: an actor put on STA_WAIT runs at
    // 30. The 12 of STA_WALK replaces its animation's 25 instead.
    EXPECT_EQ(wait.m_fFrameRate, -1.0f);
    EXPECT_EQ(wait.m_bBreakable, 1);
    EXPECT_EQ(Orders(wait), (std::vector<std::string>{"WAIT", "IDLE"}));
    ASSERT_EQ(wait.m_nLinkCount, 1);
    const GEAutomateLink& toWalk = *wait.m_ppLinks[0];
    // The file gives the target as a state number, and the link keeps a pointer into m_pStates.
    // STA_WALK comes after STA_WAIT, so links to states further down must resolve too, and the
    // array must not move once they are set.
    EXPECT_EQ(toWalk.m_pTarget, &walk);
    ASSERT_EQ(toWalk.m_nKindCount, 3);
    EXPECT_EQ(toWalk.m_pKinds[0], GE_CONDITION_FRAME);
    EXPECT_EQ(toWalk.m_pKinds[2], GE_CONDITION_TIMER);
    EXPECT_EQ(toWalk.m_nFrame, 5);
    EXPECT_EQ(toWalk.m_fBlendTime, 150.5f);
    EXPECT_EQ(toWalk.m_nTime, 20);
    EXPECT_EQ(toWalk.m_bBreakable, 1);
    EXPECT_EQ(walk.m_nClockType, 1);
    EXPECT_EQ(walk.m_fFrameRate, 12.0f);
    EXPECT_EQ(walk.m_nAnimationIndex, 1);
    // Four conditions: room for four, the fourth invalid; no conditions: no kinds.
    ASSERT_EQ(walk.m_nLinkCount, 2);
    ASSERT_EQ(walk.m_ppLinks[0]->m_nKindCount, 4);
    EXPECT_EQ(walk.m_ppLinks[0]->m_pKinds[3], GE_CONDITION_INVALID);
    EXPECT_EQ(walk.m_ppLinks[1]->m_nKindCount, 0);
    EXPECT_EQ(walk.m_ppLinks[1]->m_pKinds, nullptr);
    EXPECT_EQ(walk.m_ppLinks[1]->m_pTarget, &done);
    EXPECT_EQ(done.m_bOnce, 1);
    EXPECT_EQ(done.m_bInverse, 1);
    EXPECT_EQ(done.m_nLinkCount, 0);
    EXPECT_EQ(automate.m_pDefaultState, &wait); // [DEFAULT_STATE] matched ignoring case
    EXPECT_EQ(automate.m_pInitialState, &wait);
    EXPECT_EQ(automate.FindState("sta_walk"), &walk);
    EXPECT_EQ(automate.FindState("STA_RUN"), nullptr);

    // No states: the file ends after the animations.
    GEAutomate empty;
    EXPECT_EQ(LoadText(empty, "[AUTOMATE] 0\n[NAME] x\n[ANIMATIONS] 0\n"), 0);
    // Load returned 0 and there is still no default state, so a caller has to check the pointer as
    // well as the code.
    EXPECT_EQ(empty.m_pDefaultState, nullptr);
}

// Each case in the table breaks one spot of a text that otherwise loads, so the code can be traced
// to that spot. A count of 2000000000 still fits an int, so overflow does not explain its refusal.
TEST_F(AutomateTest, FaultyFilesAreRefusedWithTheirCodes)
{
    const std::string good = AutomateText();
    struct Case
    {
        const char* what;
        std::string text;
        // The case of the key without value keeps 16 characters from the start of [DEFAULT_STATE]:
        // 15 for the key and one for the blank after it.
        int code;
    } cases[] = {
        {"[STATE] 3 in third place", Replace(good, "[STATE] 2", "[STATE] 3"), GE_AUTOMATE_EXPORT_ERROR},
        {"[L_] beyond the states", Replace(good, "[L_] 2", "[L_] 3"), GE_AUTOMATE_EXPORT_ERROR},
        {"a negative [L_]", Replace(good, "[L_] 2", "[L_] -1"), GE_AUTOMATE_EXPORT_ERROR},
        {"a negative state count", Replace(good, "[AUTOMATE] 3", "[AUTOMATE] -3"), GE_AUTOMATE_EXPORT_ERROR},
        {"a state count the text cannot hold", Replace(good, "[AUTOMATE] 3", "[AUTOMATE] 2000000000"),
         GE_AUTOMATE_EXPORT_ERROR},
        {"a negative animation count", Replace(good, "[ANIMATIONS] 2", "[ANIMATIONS] -2"), GE_AUTOMATE_EXPORT_ERROR},
        {"a negative order count", Replace(good, "[ORDER] 2", "[ORDER] -2"), GE_AUTOMATE_EXPORT_ERROR},
        {"a negative link count", Replace(good, "[LINK] 2", "[LINK] -1"), GE_AUTOMATE_EXPORT_ERROR},
        {"a negative condition count", Replace(good, "[CONDITION] 4", "[CONDITION] -4"), GE_AUTOMATE_EXPORT_ERROR},
        {"a default state that names no state", Replace(good, "sta_wait", "STA_RUN"), GE_AUTOMATE_STATE_NOT_FOUND},
        {"a missing key", Replace(good, "[NAME] Guard", ""), 13},
        {"a key without value", good.substr(0, good.find("[DEFAULT_STATE]") + 16), 7},
        {"a missing animation file", Replace(good, "stand.anf", "gone.anf"), GE_AUTOMATE_FILE_NOT_FOUND},
        {"an animation file that is no engine file", Replace(good, "stand.anf", "guard.aut"),
         GE_AUTOMATE_FILE_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        // A new automate for each case keeps one refusal from colouring the next. It is destroyed
        // right after the refusal, so a partly read automate must be destructible.
        GEAutomate automate;
        EXPECT_EQ(LoadText(automate, c.text), c.code) << c.what;
    }
    // The text cut at every key: a code, never a crash.
    for (size_t at = good.find('['); at != std::string::npos; at = good.find('[', at + 1))
    {
        GEAutomate automate;
        // Each prefix stops just before a key, so the reader runs out of text at a different depth
        // each time. Only a non-zero result is asked for, as the code may depend on the key that
        // was cut off. The parser itself has to accept the prefix.
        EXPECT_NE(LoadText(automate, good.substr(0, at)), 0) << at;
    }
}

TEST_F(AutomateTest, ActorsShareAutomatesByFileNameAndBindTheirOwnHierarchies)
{
    ZPX_NODE* firstTop = MakeHierarchy();
    ZPX_NODE* secondTop = MakeHierarchy();
    {
        GEActor first(false), second(false), none(false);
        first.SetTopNode(firstTop);
        second.SetTopNode(secondTop);
        EXPECT_EQ(none.InitAnimation(), GE_NO_AUTOMATE);
        EXPECT_EQ(none.LoadAutomate("Datas\\Anims\\missing.aut", 0), GE_AUTOMATE_FILE_NOT_FOUND);
        EXPECT_EQ(none.m_pAutomate, nullptr);
        // A failed load leaves nothing in the cache, so a later look-up cannot find a half-read
        // automate.
        EXPECT_EQ(gAutomateCache.GetCount(), 0);

        ASSERT_EQ(first.LoadAutomate("Datas\\Anims\\guard.aut", 1), 0);
        EXPECT_EQ(first.m_bSharedAutomate, 0);
        EXPECT_EQ(first.m_nClockCount, 2);
        // The owner is kept as a plain pointer to the first actor that loaded the automate; that
        // actor's m_bSharedAutomate stays 0, while later users get 1.
        EXPECT_EQ(first.m_pAutomate->m_pOwner, &first);
        // Another folder, the same file name: the cached automate; that file is never read.
        ASSERT_EQ(second.LoadAutomate("Datas\\Elsewhere\\guard.aut", 1), 0);
        EXPECT_EQ(second.m_pAutomate, first.m_pAutomate);
        EXPECT_EQ(second.m_bSharedAutomate, 1);
        // Sharing the automate does not spare the second actor its clocks: it still gets one per
        // animation.
        EXPECT_EQ(second.m_nClockCount, 2);
        EXPECT_EQ(GEFindAutomate("guard.aut"), first.m_pAutomate);
        // File names are compared with case, unlike state names, which FindState matches without
        // it.
        EXPECT_EQ(GEFindAutomate("GUARD.aut"), nullptr);

        // The owner binds the animation files to its hierarchy; its clocks take their rates and lengths.
        first.m_pCurrentState = first.m_pAutomate->m_pInitialState;
        ASSERT_EQ(first.InitAnimation(), 0);
        ASSERT_NE(first.m_pAnimation, nullptr);
        auto* multi = static_cast<ZPX_MULTI_ANIMATION*>(first.m_pAnimation);
        EXPECT_EQ(multi->Animation_Count(), 2);
        // The files have gone into the owner's multi-animation. A later user finds none left to
        // bind and depends on cloning the owner's.
        EXPECT_EQ(first.m_pAutomate->m_AnimationFiles.GetCount(), 0);
        EXPECT_EQ(first.m_pClocks[0].m_fSpeed, 30.0f);
        EXPECT_EQ(first.m_pClocks[0].m_nLength, 40u);
        // Binding takes the animation's rate, 25, although STA_WALK asks for 12; the state's rate
        // comes in only when the state is started.
        EXPECT_EQ(first.m_pClocks[1].m_fSpeed, 25.0f);
        // The length is the span, not the last frame: this animation runs from frame 10 to frame
        // 20, which gives 10.
        EXPECT_EQ(first.m_pClocks[1].m_nLength, 10u);
        EXPECT_EQ(first.m_pClocks[0].m_nType, GEClock::Loop);

        // A later user clones the owner's multi-animation and poses its own nodes.
        second.m_pCurrentState = second.m_pAutomate->m_pInitialState;
        ASSERT_EQ(second.InitAnimation(), 0);
        ASSERT_NE(second.m_pAnimation, nullptr);
        EXPECT_NE(second.m_pAnimation, first.m_pAnimation);
        EXPECT_EQ(second.m_pClocks[1].m_nLength, 10u);
        auto* clone = static_cast<ZPX_MULTI_ANIMATION*>(second.m_pAnimation);
        // The clone is bound to the second actor's nodes; if it kept the owner's, posing one actor
        // would move the other.
        EXPECT_EQ(clone->Get_Node(0), secondTop);
        second.m_pClocks[0].m_fTime = 20.0f;
        // Pose hands the clock's time to the animation, and the nodes move at Apply. The first
        // animation travels 40 units in 40 frames, so frame 20 puts the node at 20.
        second.m_pCurrentState->Pose(clone, second.m_pClocks[0]);
        ASSERT_EQ(clone->Apply(), 0);
        EXPECT_NEAR(secondTop->Get_Local_Matrix()->m[14], 20.0f, 1e-4f);
        EXPECT_NEAR(firstTop->Get_Local_Matrix()->m[14], 0.0f, 1e-4f);

        // Blending two states of different animations; the same animation does not blend.
        GEAutomateState* wait = first.m_pAutomate->FindState("STA_WAIT");
        GEAutomateState* walk = first.m_pAutomate->FindState("STA_WALK");
        first.m_pClocks[0].m_fTime = 40.0f;
        first.m_pClocks[1].m_fTime = 20.0f;
        // Clock 0 at frame 40 gives 40 and clock 1 at frame 20 gives 4, the end of that
        // animation's travel. Half of each is 20 + 2 = 22.
        wait->Blend(multi, 0.5f, walk, first.m_pClocks[0], first.m_pClocks[1]);
        ASSERT_EQ(multi->Apply(), 0);
        EXPECT_NEAR(firstTop->Get_Local_Matrix()->m[14], 22.0f, 1e-4f);
    }
    // The actors left scope above, so none still points at an automate when the cache is emptied.
    // The nodes they posed are released last.
    GEReleaseAutomates();
    EXPECT_EQ(gAutomateCache.GetCount(), 0);
    firstTop->Release();
    secondTop->Release();
}

TEST_F(AutomateTest, StartingAStateSetsTheClockAndTheEndModes)
{
    ZPX_NODE* top = MakeHierarchy();
    {
        GEActor actor(false);
        actor.SetTopNode(top);
        ASSERT_EQ(actor.LoadAutomate("Datas\\Anims\\guard.aut", 0), 0);
        actor.m_pCurrentState = actor.m_pAutomate->m_pInitialState;
        ASSERT_EQ(actor.InitAnimation(), 0);
        auto* multi = static_cast<ZPX_MULTI_ANIMATION*>(actor.m_pAnimation);
        // The variables are named after the animations, not the states: STA_WAIT and STA_DONE play
        // animation 0, "walk", while STA_WALK plays animation 1, "stand".
        ZPX_NODE_ANIMATION* walkAnimation = multi->Get_Animation(0);
        ZPX_NODE_ANIMATION* standAnimation = multi->Get_Animation(1);
        // Looping is what binding leaves behind; starting a state replaces it with the end mode of
        // that state's type.
        EXPECT_EQ(walkAnimation->Get_End_Mode(ZPX_END_AFTER), ZPX_END_LOOP);

        // Ping-pong at its own rate, from the animation's first frame.
        GEAutomateState* walk = actor.m_pAutomate->FindState("STA_WALK");
        GEClock& clock = actor.m_pClocks[1];
        // A leftover count from an earlier state, which the start has to set back to 0.
        clock.m_nLoopCount = 3;
        walk->StartAnimation(multi, true, clock, true);
        EXPECT_EQ(clock.m_nType, GEClock::PingPong);
        EXPECT_EQ(clock.m_fSpeed, 12.0f);
        EXPECT_EQ(clock.m_nStart, 10u);
        EXPECT_EQ(clock.m_fTime, 10.0f);
        EXPECT_EQ(clock.m_bReversed, 0);
        EXPECT_EQ(clock.m_nLoopCount, 0);
        EXPECT_EQ(standAnimation->Get_End_Mode(ZPX_END_BEFORE), ZPX_END_PING_PONG);
        EXPECT_EQ(standAnimation->Get_End_Mode(ZPX_END_AFTER), ZPX_END_PING_PONG);

        // Once and inverse: type 2, backwards from the end, at the animation's own rate; clamped ends.
        GEAutomateState* done = actor.m_pAutomate->FindState("STA_DONE");
        GEClock& first = actor.m_pClocks[0];
        done->StartAnimation(multi, true, first, true);
        EXPECT_EQ(first.m_nType, GEClock::Once);
        EXPECT_EQ(first.m_fSpeed, 30.0f);
        EXPECT_EQ(first.m_bReversed, 1);
        // An inverse state begins at the far end, start 0 plus length 40, and counts down from
        // there.
        EXPECT_EQ(first.m_fTime, 40.0f);
        EXPECT_EQ(walkAnimation->Get_End_Mode(ZPX_END_AFTER), ZPX_END_CLAMP);
        // No Pose call stands between the start and this Apply, so the start itself must have
        // passed frame 40 to the animation.
        ASSERT_EQ(multi->Apply(), 0);
        EXPECT_NEAR(top->Get_Local_Matrix()->m[14], 40.0f, 1e-4f); // posed at once

        // A random start stays inside the animation's span; without reset the time is kept.
        done->m_bRandomStart = 1;
        done->m_bInverse = 0;
        for (int i = 0; i < 20; ++i)
        {
            done->StartAnimation(multi, false, first, true);
            EXPECT_GE(first.m_fTime, 0.0f);
            EXPECT_LT(first.m_fTime, 40.0f);
        }
        first.m_fTime = 7.0f;
        done->StartAnimation(multi, false, first, false);
        EXPECT_EQ(first.m_fTime, 7.0f);
        // A state without hierarchy starts nothing.
        done->m_nHierarchyCount = 0;
        // A marker value: a real start would put the rate back to 30.
        first.m_fSpeed = 1.0f;
        done->StartAnimation(multi, true, first, true);
        EXPECT_EQ(first.m_fSpeed, 1.0f);
    }
    GEReleaseAutomates();
    top->Release();
}

TEST_F(AutomateTest, AnActorFileGivesTheAutomateAndPutsTheActorOnItsInitialState)
{
    ZPX_NODE* top = MakeHierarchy();
    {
        GEActor actor(false);
        actor.SetTopNode(top);
        GEParser without;
        const std::string plain = "[NAME] Box\n[GEOM] box.qs3\n";
        ASSERT_EQ(without.LoadFromMemory(plain.data(), plain.size()), 0);
        // An actor file without [AUTOMATE] is no error. The result is 0 either way, so only
        // m_pAutomate tells whether the actor has an automate.
        EXPECT_EQ(actor.InitializeAutomate(without, 1), 0);
        EXPECT_EQ(actor.m_pAutomate, nullptr);

        GEParser parser;
        const std::string text = "[NAME] Guard01\n[AUTOMATE] Datas\\Anims\\guard.aut\n";
        ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size()), 0);
        ASSERT_EQ(actor.InitializeAutomate(parser, 1), 0);
        ASSERT_NE(actor.m_pAutomate, nullptr);
        GEAutomateState* wait = actor.m_pAutomate->FindState("STA_WAIT");
        EXPECT_EQ(actor.m_pCurrentState, wait);
        EXPECT_EQ(actor.m_pDefaultState, wait);
        // The previous state is set to the initial one too, so it is not null before the first
        // change of state.
        EXPECT_EQ(actor.m_pPreviousState, wait);
        EXPECT_EQ(actor.m_pClocks[0].m_fSpeed, 30.0f);

        // Straight onto another state: its clock starts, nothing else runs.
        actor.m_pClocks[1].m_fTime = 99.0f;
        // STA_WAIT plays animation 0 and STA_WALK animation 1. The animation changes, so the clock
        // goes to its first frame, 10, and the 99 set above is lost.
        ASSERT_EQ(actor.PutOnState("sta_walk"), 0);
        GEAutomateState* walk = actor.m_pAutomate->FindState("STA_WALK");
        EXPECT_EQ(actor.m_pCurrentState, walk);
        // The next state equals the current one and no state is left to work towards, so no change
        // is pending after the jump.
        EXPECT_EQ(actor.m_pNextState, walk);
        EXPECT_EQ(actor.m_pUpToState, nullptr);
        EXPECT_EQ(actor.m_pClocks[1].m_nType, GEClock::PingPong);
        EXPECT_EQ(actor.m_pClocks[1].m_fTime, 10.0f);
        // The same animation, neither inverse: the clock goes on where it was.
        actor.m_pClocks[1].m_fTime = 15.0f;
        ASSERT_EQ(actor.PutOnState("STA_WALK"), 0);
        EXPECT_EQ(actor.m_pClocks[1].m_fTime, 15.0f);
        // An unknown state changes nothing.
        EXPECT_EQ(actor.PutOnState("STA_RUN"), GE_STATE_NOT_FOUND);
        EXPECT_EQ(actor.m_pCurrentState, walk);

        // Initialising again (a re-initialisation that keeps objects) only goes back to the initial state.
        GEAutomate* automate = actor.m_pAutomate;
        ASSERT_EQ(actor.InitializeAutomate(parser, 1), 0);
        EXPECT_EQ(actor.m_pAutomate, automate);
        EXPECT_EQ(actor.m_pCurrentState, wait);
        // The second call reused the automate instead of loading it again, so the cache still
        // holds one entry.
        EXPECT_EQ(gAutomateCache.GetCount(), 1);

        // A file naming an automate that cannot be read fails with the reader's code.
        GEActor other(false);
        GEParser broken;
        const std::string missing = "[AUTOMATE] Datas\\Anims\\nothing.aut\n";
        ASSERT_EQ(broken.LoadFromMemory(missing.data(), missing.size()), 0);
        EXPECT_EQ(other.InitializeAutomate(broken, 1), GE_AUTOMATE_FILE_NOT_FOUND);
        EXPECT_EQ(other.m_pAutomate, nullptr);
    }
    GEReleaseAutomates();
    top->Release();
}

TEST_F(AutomateTest, TheQsaCompanionGivesTheAnimationsInsteadOfTheAnimationFiles)
{
    // The companion holds both animations; the automate names files that do not exist, never read.
    auto* stored = static_cast<ZPX_MULTI_ANIMATION*>(GEKernel->Create_Object(zpx_id::MANI));
    stored->Add_Ref();
    ZPX_NODE_ANIMATION* walk = MakeAnimation("walk", 0, 40, 30, 40);
    ZPX_NODE_ANIMATION* stand = MakeAnimation("stand", 10, 20, 25, 4);
    // The order of adding gives the indices the states refer to: "walk" becomes 0 and "stand" 1,
    // as with the animation files.
    EXPECT_EQ(stored->Add_Animation(walk), 0);
    EXPECT_EQ(stored->Add_Animation(stand), 0);
    // The animations are saved through the multi-animation after these releases, so it must hold
    // references of its own.
    walk->Release();
    stand->Release();
    m_Folder.WriteFile("Datas/Pack/guard.aut", AutomateText("gone0.anf", "gone1.anf"));
    // The companion is found by name: same folder and base name as the automate, with the ending
    // ".qsa".
    ASSERT_EQ(GEKernel->Save_Object(stored, (m_Folder / "Datas/Pack/guard.qsa").c_str()), 0);
    stored->Release();

    ZPX_NODE* top = MakeHierarchy();
    {
        GEActor actor(false);
        actor.SetTopNode(top);
        ASSERT_EQ(actor.LoadAutomate("Datas\\Pack\\guard.aut", 1), 0);
        ASSERT_NE(actor.m_pAutomate->m_pMultiAnimation, nullptr);
        EXPECT_EQ(actor.m_pAutomate->m_AnimationFiles.GetCount(), 0);
        actor.m_pCurrentState = actor.m_pAutomate->m_pInitialState;
        ASSERT_EQ(actor.InitAnimation(), 0);
        // The first user takes the companion's multi-animation itself, not a clone, so posing this
        // actor changes the object the automate holds.
        EXPECT_EQ(actor.m_pAnimation, actor.m_pAutomate->m_pMultiAnimation);
        EXPECT_EQ(actor.m_pClocks[1].m_nLength, 10u);
        EXPECT_EQ(actor.m_pClocks[1].m_fSpeed, 25.0f);
    }
    GEReleaseAutomates();
    // Without the companion flag the animation files are asked for, and they are missing.
    GEAutomate plain;
    EXPECT_EQ(plain.Load("Datas\\Pack\\guard.aut", 0), GE_AUTOMATE_FILE_NOT_FOUND);
    // A damaged companion is refused.
    m_Folder.WriteFile("Datas/Pack/guard.qsa", "RIFF\x10\0\0\0MANIjunk");
    GEAutomate damaged;
    // The code is the same as for a file that does not exist, so a caller cannot tell the two
    // apart by it.
    EXPECT_EQ(damaged.Load("Datas\\Pack\\guard.aut", 1), GE_AUTOMATE_FILE_NOT_FOUND);
    top->Release();
}
