// Sound packs: the pick by weight, the windows in which an owner pack's sounds start (direction, sound
// switch, material, bound states, periods), the sound-pack file read into packs and its faults, and packs
// loaded for an actor and played through the recording sound device (waking with the owner's state,
// external starts, ambient packs started from outside).
#include "World/GEControllerSound.h"

#include "Foundation/GEEngineHooks.h"
#include "Foundation/GEParser.h"
#include "GameEngine/World/ControllerFixture.h"
#include "Media/GEDeviceHooks.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GEAutomate.h"
#include "World/GEClock.h"
#include "engine-core/sound/WavBuilder.h"
#include "platform/clock.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/scene.h"

using namespace controller_test;

namespace
{
/// What the fake owner shows the packs.
struct Owner
{
    GEAutomateState* current = nullptr;
    // Null when no blend is running. A bound target counts as much as a bound current state.
    GEAutomateState* target = nullptr;
    // The one clock handed out for whichever state is asked about, so a test sets the time once
    // even while blending.
    GEClock clock;
    int material = 0;
    bool soundOn = true;
    // Read when a pack file is loaded, to find the states a pack is bound to; null in tests that
    // bind their packs by hand.
    GEAutomate* automate = nullptr;
};

// The access hooks are lambdas without captures, so they reach the fake owner through this single
// static object.
Owner& TheOwner()
{
    static Owner owner;
    return owner;
}

// Assigns a fresh Owner first, so nothing set by an earlier test carries over. The hooks ignore
// the actor they are given: every pack sees this same owner, and the GEActor in a test only has to
// exist. A test that wants the actor's real fields read calls GEResetControllerActorAccess
// afterwards.
void UseFakeOwner()
{
    TheOwner() = Owner();
    gControllerActorAccess.currentState = [](GEActor*) { return TheOwner().current; };
    gControllerActorAccess.targetState = [](GEActor*) { return TheOwner().target; };
    gControllerActorAccess.clockOf = [](GEActor*, GEAutomateState*) { return &TheOwner().clock; };
    gControllerActorAccess.materialCode = [](GEActor*) { return TheOwner().material; };
    gControllerActorAccess.soundSwitch = [](GEActor*) { return TheOwner().soundOn; };
    gControllerActorAccess.automate = [](GEActor*) { return TheOwner().automate; };
}

class GEControllerSoundTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // Holding the clock lets the period tests move time by exact steps; without this, pending
        // delays would run out with real time.
        platform::SetManualClock(true, 1000);
        UseFakeOwner();
    }
    void TearDown() override
    {
        platform::SetManualClock(false);
        ControllerTest::TearDown();
    }
};
} // namespace

// A sound is picked when the sum up to and including its weight is strictly greater than r. With
// weights 30, 30, 40 the sums are 30, 60, 100: r = 59 stops at the second sound, while r = 60 is
// not below 60 and goes on to the third. Weights that add up to 80 leave r = 85 without a sound,
// and a weight of 0 is passed over even at r = 0.
TEST_F(GEControllerSoundTest, PicksTheSoundWhereTheRunningSumOfWeightsPassesR)
{
    struct Case
    {
        std::vector<int> weights; // in list order
        int r;
        int picked; // index in list order, -1 for none
    };
    const Case cases[] = {
        {{30, 30, 40}, 59, 1},  {{30, 30, 40}, 60, 2}, {{30, 30, 40}, 0, 0},
        {{30, 30, 20}, 85, -1}, {{0, 100}, 0, 1},      {{}, 0, -1},
    };
    for (const Case& c : cases)
    {
        GEControllerSound pack(false);
        std::vector<GESound*> sounds;
        for (size_t i = 0; i < c.weights.size(); ++i)
            sounds.push_back(new GESound(false));
        // The index is tested before it is decremented, so the unsigned counter ends cleanly at 0
        // and an empty list skips the loop.
        for (size_t i = c.weights.size(); i-- > 0;) // added at the front: add the last first
        {
            sounds[i]->percentWeight = c.weights[i];
            // Cleared before AddSound: a pack given a sound with an external start goes to sleep,
            // and the check of m_bActive below would fail.
            sounds[i]->externalStart = 0;
            ASSERT_EQ(pack.AddSound(sounds[i]), 0);
        }
        EXPECT_EQ(pack.PickByWeight(c.r), c.picked < 0 ? nullptr : sounds[static_cast<size_t>(c.picked)])
            << "r = " << c.r;
        EXPECT_EQ(pack.m_bActive, 1);
        // The test allocated the sounds and frees them itself; the pack only lists them.
        for (GESound* sound : sounds)
            delete sound;
    }
}

// A window runs from the start frame to four frames later: 10..14 for A and 30..34 for B. In
// reverse it is mirrored in the clock's length of 100, so A's runs from 100 - 14 = 86 to 100 - 10
// = 90. A started sound keeps its mark while inside the window, which stops it from starting again
// on each frame, and loses it once the time is above the window's upper end.
TEST_F(GEControllerSoundTest, OwnerPackStartsEachSoundInItsWindow)
{
    GEAutomateState walk, run, idle;
    GEActor actor(false);
    GEControllerSound pack(false);
    pack.m_pOwner = &actor;
    // Only run and walk are bound; idle is left out so that the table can take the owner out of
    // the bound states.
    pack.m_BoundStates.AddStart(&run);
    pack.m_BoundStates.AddStart(&walk);
    pack.m_nMaterial = 2;
    GESound a(false), b(false);
    a.startFrame = 10;
    b.startFrame = 30;
    // With an external start, a sound would not leave the pack active from the moment it is added.
    a.externalStart = b.externalStart = 0;
    pack.AddSound(&b);
    pack.AddSound(&a);
    Owner& owner = TheOwner();
    owner.clock.m_nLength = 100;
    owner.material = 2;

    struct Frame
    {
        GEAutomateState* current;
        GEAutomateState* target;
        float time;
        int reversed;
        bool soundOn;
        int material;
        int markA, markB;
    };
    // The rows are consecutive frames of one pack, so each depends on the marks left by the row
    // before. B's mark in the sound-off row, for example, is the one set at time 33: at 12 its
    // window has not been passed, so nothing clears it. Inserting or moving a row changes what the
    // later ones expect.
    const Frame frames[] = {
        {&walk, nullptr, 5, 0, true, 2, 0, 0},
        {&walk, nullptr, 11, 0, true, 2, 1, 0},
        {&walk, nullptr, 14, 0, true, 2, 1, 0}, // window end still inside
        {&walk, nullptr, 15, 0, true, 2, 0, 0}, // window passed: ready again
        {&walk, nullptr, 30, 0, true, 2, 0, 1},
        {&idle, nullptr, 31, 0, true, 2, 0, 0}, // the owner left the bound states
        {&idle, &run, 31, 0, true, 2, 0, 1},    // blending into a bound state counts
        {&run, nullptr, 32, 0, true, 3, 0, 0},  // another ground: marks cleared
        {&run, nullptr, 33, 0, true, 2, 0, 1},  //
        {&run, nullptr, 12, 0, false, 2, 0, 1}, // sound switch off: A does not start; B's window is ahead
        {&run, nullptr, 88, 1, true, 2, 1, 0},  // reversed: A's window is 86..90, B's 66..70 passed
        {&run, nullptr, 95, 1, true, 2, 0, 0},  // reversed: A's window passed
    };
    int index = 0;
    for (const Frame& f : frames)
    {
        // Adds the row's index to any failure message, since all rows share the same checks.
        SCOPED_TRACE(index++);
        owner.current = f.current;
        owner.target = f.target;
        owner.clock.m_fTime = f.time;
        owner.clock.m_bReversed = static_cast<uint8_t>(f.reversed);
        owner.soundOn = f.soundOn;
        owner.material = f.material;
        ASSERT_EQ(pack.Handle(), 0);
        EXPECT_EQ(a.startedMark, f.markA);
        EXPECT_EQ(b.startedMark, f.markB);
        EXPECT_EQ(pack.m_bActive, 1); // without a sound device nothing deactivates the pack
    }
}

TEST_F(GEControllerSoundTest, OwnerPacksReadTheActorsOwnStateClockSwitchAndMaterial)
{
    // Undoes the fake owner installed by SetUp, so the pack now reads the fields of the actor
    // itself.
    GEResetControllerActorAccess();
    GEAutomateState walk, run;
    // A state's animation index selects the actor's clock: index 1 is the second of the two clocks
    // made below, while 7 lies beyond them and gives a null clock.
    walk.m_nAnimationIndex = 1;
    run.m_nAnimationIndex = 7; // no clock of that index
    GEActor actor(false);
    ASSERT_TRUE(actor.SetClockCount(2));
    // Current and next state being equal means that no blend is running.
    actor.m_pCurrentState = actor.m_pNextState = &walk;
    // Inside the sound's window of 10..14, so from here on only the switch, the material and the
    // states decide whether it starts.
    actor.m_pClocks[1].m_fTime = 11;
    actor.m_nMaterialCode = 2;
    GEControllerSound pack(false);
    pack.m_pOwner = &actor;
    pack.m_nMaterial = 2;
    pack.m_BoundStates.AddStart(&walk);
    GESound step(false);
    step.startFrame = 10;
    step.externalStart = 0;
    pack.AddSound(&step);

    actor.m_bSoundOn = 0;
    ASSERT_EQ(pack.Handle(), 0);
    EXPECT_EQ(step.startedMark, 0);
    actor.m_bSoundOn = 1;
    ASSERT_EQ(pack.Handle(), 0);
    EXPECT_EQ(step.startedMark, 1);
    // The pack asks for material 2; another ground clears the mark, which lets the sound start
    // again when the ground comes back.
    actor.m_nMaterialCode = 1;
    ASSERT_EQ(pack.Handle(), 0);
    EXPECT_EQ(step.startedMark, 0);
    // Blending from a bound state into another: the current state still counts; the target counts too.
    actor.m_nMaterialCode = 2;
    // The blend's target is neither bound nor has a clock, yet the sound must start from walk, the
    // current state, and its clock.
    actor.m_pNextState = &run;
    EXPECT_EQ(gControllerActorAccess.targetState(&actor), &run);
    EXPECT_EQ(gControllerActorAccess.clockOf(&actor, &run), nullptr);
    EXPECT_EQ(gControllerActorAccess.clockOf(&actor, &walk), &actor.m_pClocks[1]);
    ASSERT_EQ(pack.Handle(), 0);
    EXPECT_EQ(step.startedMark, 1);
    actor.m_pCurrentState = &run;
    actor.m_pNextState = &walk;
    EXPECT_EQ(gControllerActorAccess.currentState(&actor), &run);
    // Once the next state equals the current one, the target is reported as null rather than as
    // the same state again.
    actor.m_pNextState = &run;
    EXPECT_EQ(gControllerActorAccess.targetState(&actor), nullptr);
}

// A random pack has one current sound, which starts only when its delay has run out and the
// owner's time is in its window. The clock starts at 1000 and the delay of 500 is armed there; at
// 1600 it is due and starts. Leaving the window rearms it at 1600, so 1700 is too early and 2150,
// 550 ms later, is due again.
TEST_F(GEControllerSoundTest, RandomOwnerPackWaitsForItsPeriod)
{
    GEAutomateState walk;
    GEActor actor(false);
    GEControllerSound pack(false);
    pack.m_pOwner = &actor;
    pack.m_bRandom = 1;
    pack.m_BoundStates.AddStart(&walk);
    GESound breath(false);
    // The only sound has the full weight, so the random pick cannot come out empty and the
    // expected marks are fixed.
    breath.percentWeight = 100;
    breath.periodMs = 500;
    breath.startFrame = 10;
    breath.externalStart = 0;
    pack.AddSound(&breath);
    Owner& owner = TheOwner();
    owner.current = &walk;
    owner.clock.m_nLength = 100;

    struct Frame
    {
        uint32_t advanceMs;
        float time;
        int mark;
        int pending;
    };
    const Frame frames[] = {
        {0, 10, 0, 500},   // armed, not due
        {600, 11, 1, 500}, // due in the window: started
        {0, 12, 1, 500},   // still in the window: marked, nothing
        {0, 20, 0, 500},   // period (since arming) and window passed: picked again, delay drawn anew
        {100, 10, 0, 500}, // in the window, not due
        {450, 10, 1, 500}, // due
    };
    int index = 0;
    for (const Frame& f : frames)
    {
        SCOPED_TRACE(index++);
        platform::AdvanceManualClock(f.advanceMs);
        owner.clock.m_fTime = f.time;
        // Each row calls Handle once, after both clocks are set: the millisecond clock for the
        // delay and the owner's for the window.
        ASSERT_EQ(pack.Handle(), 0);
        EXPECT_EQ(pack.m_pCurrentSound, &breath);
        EXPECT_EQ(breath.startedMark, f.mark);
        EXPECT_EQ(breath.pendingDelayMs, f.pending);
    }
}

// Faults fall into two codes: 7 for a count that is negative or larger than the text could hold,
// 13 for a key that is missing where it is expected. A pack joins the result only when it has been
// read completely.
TEST_F(GEControllerSoundTest, SoundPackFilesAreReadAndFaultsRefused)
{
    // The second pack declares no sounds and is still a valid entry. The two sounds differ in most
    // values, so a value read into the wrong entry or field shows up.
    const std::string good =
        "[PACKSOUND] 2\n[RANDOM] 1\n[MATERIAL] 2\n[SOUND] 2\n"
        "[ANIMATION] 3\n[NAME] Datas\\Sounds\\step1.wav\n[FRAME] 10\n[LOOP] 0\n[VOLUME] 2.5\n[TYPE1] 3D\n"
        "[STARTFADE] 100\n[ENDFADE] 800\n[RAND] 50\n[EXTERNAL_ACTION] 0\n[PERIODE] 300\n[RAND_PERIODE] 1\n"
        "[ANIMATION] 1\n[NAME] Datas\\Sounds\\step2.wav\n[FRAME] 20\n[LOOP] 1\n[VOLUME] 0.7\n[TYPE1] 3d\n"
        "[STARTFADE] 10\n[ENDFADE] 80\n[RAND] 50\n[EXTERNAL_ACTION] 1\n[PERIODE] 0\n[RAND_PERIODE] 0\n"
        "[RANDOM] 0\n[MATERIAL] 0\n[SOUND] 0\n";
    GEParser parser;
    ASSERT_EQ(parser.LoadFromMemory(good.data(), good.size()), 0);
    std::vector<GESoundPackEntry> packs;
    ASSERT_EQ(GEReadSoundPackFile(parser, packs), 0);
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_EQ(packs[0].random, 1);
    EXPECT_EQ(packs[0].material, 2);
    ASSERT_EQ(packs[0].sounds.size(), 2u);
    const GESoundPackSoundEntry& s0 = packs[0].sounds[0];
    const GESoundPackSoundEntry& s1 = packs[0].sounds[1];
    EXPECT_EQ(s0.animation, 3);
    EXPECT_EQ(s0.wave, "Datas\\Sounds\\step1.wav");
    EXPECT_EQ(s0.frame, 10);
    EXPECT_FLOAT_EQ(s0.volume, 1.0f); // above 1.0: 1.0
    EXPECT_EQ(s0.is3D, 1);
    EXPECT_EQ(s1.is3D, 0); // only "3D" exactly
    EXPECT_FLOAT_EQ(s0.startFade, 100.0f);
    EXPECT_FLOAT_EQ(s0.endFade, 800.0f);
    EXPECT_EQ(s0.weight, 50);
    EXPECT_EQ(s0.periodMs, 300);
    EXPECT_EQ(s0.randomPeriod, 1);
    EXPECT_EQ(s1.loop, 1);
    EXPECT_EQ(s1.externalStart, 1);
    EXPECT_TRUE(packs[1].sounds.empty());

    // Changes the first occurrence of a piece of the good text, so each case has a single fault.
    // The piece must exist: std::string::replace throws when find returns npos.
    auto replaced = [&good](const std::string& from, const std::string& to)
    {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case
    {
        const char* name;
        std::string text;
        int expected;
        size_t packs;
    };
    // The renamed volume key sits in the second sound of the first pack, so that pack is lost and
    // none is returned. The last case cuts the text before the second pack's sound count, after
    // the first pack is complete, so one is returned.
    const Case cases[] = {
        {"empty", "", 13, 0},
        {"negative pack count", "[PACKSOUND] -3\n", 7, 0},
        {"pack count beyond the text", "[PACKSOUND] 100000\n", 7, 0},
        {"negative sound count", replaced("[SOUND] 2", "[SOUND] -2"), 7, 0},
        {"missing volume", replaced("[VOLUME] 0.7", "[VOLUMEN] 0.7"), 13, 0},
        {"second pack cut", good.substr(0, good.rfind("[SOUND] 0")), 13, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GEParser bad;
        // Loading succeeds even for the empty text; the faults are reported by the reader, not the
        // parser.
        ASSERT_EQ(bad.LoadFromMemory(c.text.data(), c.text.size()), 0);
        std::vector<GESoundPackEntry> read;
        EXPECT_EQ(GEReadSoundPackFile(bad, read), c.expected);
        EXPECT_EQ(read.size(), c.packs);
    }
}

namespace
{
// Adds a graphics device, a recording sound driver, wave files and a scene root, so that sounds
// really load and IsPlaying can be checked. A fatal failure in SetUp skips the test body but still
// runs TearDown, which is why the pointers start null and are tested before release.
class GEControllerSoundDeviceTest : public GEControllerSoundTest
{
protected:
    void SetUp() override
    {
        GEControllerSoundTest::SetUp();
        ASSERT_EQ(GEKernel->Load_Library("zpx_dx8"), 0);
        m_Device = static_cast<ZPX_GFX*>(GEKernel->Create_Object(zpx_id::DX8G));
        ASSERT_NE(m_Device, nullptr);
        m_Device->Add_Ref();
        // Set before the sound libraries are loaded and the manager is created, so that the
        // recording driver is chosen and no audio hardware is needed.
        setenv("ZPX_SOUND_DRIVER", "record", 1);
        ASSERT_EQ(GEKernel->Load_Library("zpx_sound"), 0);
        ASSERT_EQ(GEKernel->Load_Library("zpx_sound_ds8"), 0);
        // CreateSoundManager below is called through the engine hooks, so they must be installed
        // first.
        GEInstallSoundHooks();
        ASSERT_EQ(gEngineHooks.CreateSoundManager(m_Device), 0);
        ASSERT_TRUE(GESoundDevicePresent());
        // All three files hold the same wave; the tests tell the sounds apart by their objects,
        // not by their content.
        const std::string wave =
            sound_test::Make_Wav(1, 1, 22050, 16, sound_test::Pcm16_Bytes(sound_test::Saw(4410, 10, 1000)));
        m_Folder.WriteFile("Datas/Sounds/step1.wav", wave);
        m_Folder.WriteFile("Datas/Sounds/step2.wav", wave);
        m_Folder.WriteFile("Datas/Sounds/wind.wav", wave);
        m_Root = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
        m_Root->Add_Ref();
        m_Root->Set_Name("SceneRoot");
    }
    void TearDown() override
    {
        // Packs go first because they point to sounds, then the sounds, then the manager they play
        // through. The manager is released through a hook, so the hooks are reset only after that.
        GEReleaseControllers();
        GEReleaseAllSounds();
        // Null when a test has already released the manager itself.
        if (GESoundManager != nullptr)
            gEngineHooks.ReleaseSoundManager();
        GEResetEngineHooks();
        if (m_Root != nullptr)
            m_Root->Release();
        if (m_Device != nullptr)
            m_Device->Release();
        GEControllerSoundTest::TearDown();
    }

    ZPX_GFX* m_Device = nullptr;
    ZPX_NODE* m_Root = nullptr;
};
} // namespace

// The file's first pack has two sounds for different animations, which shows that the last one's
// animation decides the binding; its second pack has none, which shows that it makes no
// controller.
TEST_F(GEControllerSoundDeviceTest, ActorPacksLoadBindToStatesAndPlayWithTheirOwner)
{
    // An automate of four states; states 0 and 2 play animation 3.
    GEAutomate automate;
    automate.m_nStateCount = 4;
    automate.m_pStates = new GEAutomateState[4];
    const int animations[] = {3, 1, 3, 0};
    for (int i = 0; i < 4; ++i)
        automate.m_pStates[i].m_nAnimationIndex = animations[i];
    // The loader gets the automate through the access hook, so this must be set before
    // GELoadSoundPacks.
    TheOwner().automate = &automate;
    TheOwner().clock.m_nLength = 100;
    GEActor actor(false);
    const std::string file = "[PACKSOUND] 2\n"
                             "[RANDOM] 0\n[MATERIAL] 0\n[SOUND] 2\n"
                             "[ANIMATION] 1\n[NAME] Datas\\Sounds\\step1.wav\n[FRAME] 10\n[LOOP] 0\n[VOLUME] 0.5\n"
                             "[TYPE1] 2D\n[STARTFADE] 100\n[ENDFADE] 800\n[RAND] 50\n[EXTERNAL_ACTION] 0\n"
                             "[PERIODE] 0\n[RAND_PERIODE] 0\n"
                             "[ANIMATION] 3\n[NAME] Datas\\Sounds\\step2.wav\n[FRAME] 30\n[LOOP] 0\n[VOLUME] 0.5\n"
                             "[TYPE1] 2D\n[STARTFADE] 100\n[ENDFADE] 800\n[RAND] 50\n[EXTERNAL_ACTION] 1\n"
                             "[PERIODE] 0\n[RAND_PERIODE] 0\n"
                             "[RANDOM] 1\n[MATERIAL] 4\n[SOUND] 0\n";
    m_Folder.WriteFile("Datas/Persos/guard.snd", file);
    // Counted beforehand, so the check below measures only what this load adds.
    const int sounds = GESoundRegistry.list.GetCount();
    ASSERT_EQ(GELoadSoundPacks(&actor, "Datas\\Persos\\guard.snd", m_Root), 0);
    EXPECT_EQ(actor.m_bSongsLoaded, 1);
    EXPECT_EQ(GESoundRegistry.list.GetCount(), sounds + 2);
    // A loaded pack is found under this name; the next test finds its own with the name in
    // capitals.
    auto* pack = dynamic_cast<GEControllerSound*>(GEFindControllerSound("automate"));
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(GEControllerList.GetCount(), 1); // the pack without sounds is skipped
    EXPECT_EQ(pack->m_pOwner, &actor);
    EXPECT_EQ(pack->m_bActive, 0); // stopped at load
    // Bound to the states of the last sound's animation (3): states 0 and 2.
    std::vector<GEAutomateState*> bound;
    for (GEMultiListNode* node = pack->m_BoundStates.GetHead(); node != nullptr; node = node->next)
        bound.push_back(static_cast<GEAutomateState*>(node->data));
    // States are added at the front, so state 2, bound after state 0, comes first.
    EXPECT_EQ(bound, (std::vector<GEAutomateState*>{&automate.m_pStates[2], &automate.m_pStates[0]}));
    // Sounds are added at the front too, so the file's last sound is the head.
    GESound* step2 = static_cast<GESound*>(pack->m_Sounds.GetHead()->data);
    GESound* step1 = static_cast<GESound*>(pack->m_Sounds.GetHead()->next->data);
    EXPECT_EQ(step2->externalStart, 1);
    EXPECT_EQ(step1->startFrame, 10);

    // Outside the bound states the pack sleeps; in one it wakes, then plays in the sounds' windows. The
    // external-start sound puts the pack to sleep again when it starts.
    TheOwner().current = &automate.m_pStates[1];
    ASSERT_EQ(GEHandleControllers(), 0);
    EXPECT_EQ(pack->m_bActive, 0);
    TheOwner().current = &automate.m_pStates[2];
    // Inside step1's window of 10..14, and yet the first pass only wakes the pack; the sound
    // starts on the second.
    TheOwner().clock.m_fTime = 11;
    ASSERT_EQ(GEHandleControllers(), 0);
    EXPECT_EQ(pack->m_bActive, 1);
    EXPECT_FALSE(step1->IsPlaying());
    ASSERT_EQ(GEHandleControllers(), 0);
    EXPECT_TRUE(step1->IsPlaying());
    // Inside step2's window of 30..34 and past step1's.
    TheOwner().clock.m_fTime = 31;
    ASSERT_EQ(GEHandleControllers(), 0);
    EXPECT_TRUE(step2->IsPlaying());
    EXPECT_EQ(pack->m_bActive, 0);
    // Leaving the bound states stops everything.
    ASSERT_EQ(GEHandleControllers(), 0); // wakes again (still in a bound state)
    EXPECT_EQ(pack->m_bActive, 1);
    // State 3 plays animation 0 and is not bound, so this pass stops the pack, both sounds and the
    // marks.
    TheOwner().current = &automate.m_pStates[3];
    ASSERT_EQ(GEHandleControllers(), 0);
    EXPECT_EQ(pack->m_bActive, 0);
    EXPECT_FALSE(step1->IsPlaying());
    EXPECT_FALSE(step2->IsPlaying());
    EXPECT_EQ(step2->startedMark, 0);
}

TEST_F(GEControllerSoundDeviceTest, AnActorWithoutAutomateGetsItsPacksUnbound)
{
    // The actor's own automate (none), not the stand-in owner's.
    GEResetControllerActorAccess();
    GEScene scene(false);
    GEActor actor(false);
    // LoadSongs takes only the file's path, so the scene is given through the actor's owner,
    // before the call.
    actor.m_pOwner = &scene;
    m_Folder.WriteFile("Datas/Objects/lamp.snd",
                       "[PACKSOUND] 1\n[RANDOM] 1\n[MATERIAL] 0\n[SOUND] 1\n"
                       "[ANIMATION] 3\n[NAME] Datas\\Sounds\\wind.wav\n[FRAME] 0\n[LOOP] 1\n[VOLUME] 2.5\n"
                       "[TYPE1] 3D\n[STARTFADE] 100\n[ENDFADE] 800\n[RAND] 100\n[EXTERNAL_ACTION] 0\n"
                       "[PERIODE] 0\n[RAND_PERIODE] 0\n");
    ASSERT_EQ(actor.m_pAutomate, nullptr);
    ASSERT_EQ(actor.LoadSongs("Datas\\Objects\\lamp.snd"), 0);
    EXPECT_EQ(actor.m_bSongsLoaded, 1);
    auto* pack = dynamic_cast<GEControllerSound*>(GEFindControllerSound("AUTOMATE"));
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->m_pOwner, &actor);
    // With no automate there are no states to bind, but the pack is still created and keeps its
    // owner.
    EXPECT_EQ(pack->m_BoundStates.GetCount(), 0);
    ASSERT_NE(pack->m_Sounds.GetHead(), nullptr);
    // The file asks for 2.5; the limit of 1.0 applied while reading reaches the loaded sound.
    EXPECT_FLOAT_EQ(static_cast<GESound*>(pack->m_Sounds.GetHead()->data)->volume, 1.0f);
}

// The second pack fails at its second sound, after step2 has already loaded. Its controller and
// step2 must both go, leaving one controller and one sound more than before, while the call
// returns 4.
TEST_F(GEControllerSoundDeviceTest, AFailedPackIsRemovedWithItsSoundsAndWithoutDeviceNothingIsRead)
{
    GEActor actor(false);
    const std::string file = "[PACKSOUND] 2\n"
                             "[RANDOM] 0\n[MATERIAL] 0\n[SOUND] 1\n"
                             "[ANIMATION] 1\n[NAME] Datas\\Sounds\\step1.wav\n[FRAME] 10\n[LOOP] 0\n[VOLUME] 0.5\n"
                             "[TYPE1] 2D\n[STARTFADE] 100\n[ENDFADE] 800\n[RAND] 50\n[EXTERNAL_ACTION] 0\n"
                             "[PERIODE] 0\n[RAND_PERIODE] 0\n"
                             "[RANDOM] 0\n[MATERIAL] 0\n[SOUND] 2\n"
                             "[ANIMATION] 1\n[NAME] Datas\\Sounds\\step2.wav\n[FRAME] 10\n[LOOP] 0\n[VOLUME] 0.5\n"
                             "[TYPE1] 2D\n[STARTFADE] 100\n[ENDFADE] 800\n[RAND] 50\n[EXTERNAL_ACTION] 0\n"
                             "[PERIODE] 0\n[RAND_PERIODE] 0\n"
                             "[ANIMATION] 1\n[NAME] Datas\\Sounds\\missing.wav\n[FRAME] 10\n[LOOP] 0\n[VOLUME] 0.5\n"
                             "[TYPE1] 2D\n[STARTFADE] 100\n[ENDFADE] 800\n[RAND] 50\n[EXTERNAL_ACTION] 0\n"
                             "[PERIODE] 0\n[RAND_PERIODE] 0\n";
    m_Folder.WriteFile("Datas/Persos/broken.snd", file);
    const int sounds = GESoundRegistry.list.GetCount();
    EXPECT_EQ(GELoadSoundPacks(&actor, "Datas\\Persos\\broken.snd", m_Root), 4);
    EXPECT_EQ(GEControllerList.GetCount(), 1); // the first pack stays
    EXPECT_EQ(GESoundRegistry.list.GetCount(), sounds + 1);
    // With a device present, a file that does not exist gives 4. The same call is repeated below
    // without a device and gives 0, which shows that the file is not even looked for.
    EXPECT_EQ(GELoadSoundPacks(&actor, "Datas\\Persos\\absent.snd", m_Root), 4);

    gEngineHooks.ReleaseSoundManager();
    ASSERT_EQ(GESoundManager, nullptr);
    EXPECT_EQ(GELoadSoundPacks(&actor, "Datas\\Persos\\absent.snd", m_Root), 0);
}

TEST_F(GEControllerSoundDeviceTest, AmbientPackWithAnExternalStartPlaysOnlyWhenStartedFromOutside)
{
    // Declared before the pack, so it is destroyed after the pack that lists it. Its external
    // start is left as constructed, which is what puts the pack to sleep in AddSound.
    GESound wind(true);
    // The full weight makes the pick in Play certain to find this sound.
    wind.percentWeight = 100;
    ASSERT_EQ(wind.Load("Datas\\Sounds\\wind.wav", m_Root), 0);
    GEControllerSound pack(true);
    pack.SetName("Wind");
    ASSERT_EQ(pack.AddSound(&wind), 0);
    EXPECT_EQ(pack.m_bActive, 0);
    EXPECT_EQ(GEFindControllerSound("WIND"), static_cast<GENamedObject*>(&pack));
    // Handling a sleeping pack that has no owner to wake it changes nothing.
    ASSERT_EQ(pack.Handle(), 0);
    EXPECT_FALSE(wind.IsPlaying());

    // Play(true) wakes the pack and picks its current sound; the pass of Handle that follows
    // starts it.
    pack.Play(true);
    EXPECT_EQ(pack.m_bActive, 1);
    EXPECT_EQ(pack.m_pCurrentSound, &wind);
    ASSERT_EQ(pack.Handle(), 0);
    EXPECT_TRUE(wind.IsPlaying());
    EXPECT_EQ(wind.startedMark, 1);
    EXPECT_EQ(pack.m_bActive, 0); // its external start put it to sleep
    // The pack is already asleep here, so stopping must reach the sound that is still playing and
    // not depend on m_bActive.
    pack.Play(false);
    EXPECT_FALSE(wind.IsPlaying());
}
