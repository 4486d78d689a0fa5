// The actors' frame work: 100 actors sharing one automate, each frame queuing orders, running the automate
// step (link choice, conditions, blends, clocks) and the pose (multi-animation pose, blend and apply on a
// 12-node hierarchy). The platform clock is manual and moves 33 ms a frame, so every run sees the same
// sequence of states.
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "World/GEActor.h"
#include "World/GEAutomate.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "zpx/anim.h"
#include "zpx/kernel.h"
#include "zpx/node.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Times one engine frame for a crowd of actors and reports failed steps and state changes beside
// the time. Scene writes two animation files and the automate text into a temporary folder, then
// loads them back through the engine into actors that each own a small node tree. BM_ActorFrame
// builds that scene outside the timed loop. In the loop it moves the shared manual clock once,
// then takes each actor through order, automate step, pose and clearing of orders. OrderOf depends
// only on actor and frame number, so the load repeats from run to run.
constexpr int kActors = 100;
constexpr int kLimbs = 11; // nodes below each actor's top node

// The names here are tied to code below: the two .anf files are written by Scene, STA_IDLE is the
// state PutOnState asks for, and the WALK and JUMP orders are the words OrderOf returns. Change
// one side and the other must follow.
const char* const kAutomate =
    "[AUTOMATE] 3\n[NAME] Bench\n[ANIMATIONS] 2\n[ANIME] walk.anf\n[ANIME] stand.anf\n"
    "[STATE] 0\n[NAME_STATE] STA_IDLE\n[HIERARCHIE] 1\n[H_] 1\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n"
    "[BREAKABLE] 1\n[ONCE] 0\n[INVERSE] 0\n[RANDOM_START] 0\n[ORDER] 1\n[C_] IDLE\n"
    "[LINK] 2\n[L_] 1\n[CONDITION] 2\n[C_] 0\n[C_] 150\n[C_] 0\n[BREAKABLE] 1\n"
    "[L_] 2\n[CONDITION] 2\n[C_] 0\n[C_] 60\n[C_] 0\n[BREAKABLE] 0\n"
    "[STATE] 1\n[NAME_STATE] STA_WALK\n[HIERARCHIE] 1\n[H_] 0\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n"
    "[BREAKABLE] 1\n[ONCE] 0\n[INVERSE] 0\n[RANDOM_START] 0\n[ORDER] 1\n[C_] WALK\n"
    "[LINK] 2\n[L_] 0\n[CONDITION] 2\n[C_] 0\n[C_] 150\n[C_] 0\n[BREAKABLE] 1\n"
    "[L_] 2\n[CONDITION] 3\n[C_] 5\n[C_] 60\n[C_] 100\n[BREAKABLE] 0\n"
    "[STATE] 2\n[NAME_STATE] STA_JUMP\n[HIERARCHIE] 1\n[H_] 1\n[TYPEANIMATION] 0\n[FRAME_RATE] -1\n"
    "[BREAKABLE] 0\n[ONCE] 1\n[INVERSE] 0\n[RANDOM_START] 0\n[ORDER] 1\n[C_] JUMP\n"
    "[LINK] 1\n[L_] 0\n[CONDITION] 2\n[C_] 0\n[C_] 100\n[C_] 0\n[BREAKABLE] 1\n"
    "[DEFAULT_STATE] STA_IDLE\n";

// Tracks and nodes both take their names from here, so the animation's tracks and the actors'
// limbs agree.
std::string LimbName(int i)
{
    return "Limb" + std::to_string(i);
}

// The caller gets the animation with one reference already added and must release it;
// WriteAnimationFile does so. The top node's track runs from z 0 to 10 over the range while the
// limb tracks run back from 10 to 0.
ZPX_NODE_ANIMATION* MakeAnimation(const char* name, float first, float last, float fps)
{
    auto* animation = static_cast<ZPX_NODE_ANIMATION*>(GEKernel->Create_Object(zpx_id::HANM));
    animation->Add_Ref();
    (void)animation->Set_Name(name);
    (void)animation->Set_Range(first, last);
    (void)animation->Set_Field_Value(zpx_field::Anim_Fps, &fps);
    float p0[3] = {0, 0, 0}, p1[3] = {0, 0, 10};
    int track = animation->Add_Track("Top");
    (void)animation->Add_Key(track, ZPX_TRACK_POSITION, first, p0);
    (void)animation->Add_Key(track, ZPX_TRACK_POSITION, last, p1);
    for (int i = 0; i < kLimbs; ++i)
    {
        track = animation->Add_Track(LimbName(i).c_str());
        (void)animation->Add_Key(track, ZPX_TRACK_POSITION, first, p1);
        (void)animation->Add_Key(track, ZPX_TRACK_POSITION, last, p0);
    }
    return animation;
}

// Takes over the caller's reference to the animation and drops it once the file is saved. A
// failure aborts, since a run without its files would measure something else.
void WriteAnimationFile(const std::filesystem::path& path, ZPX_NODE_ANIMATION* animation)
{
    auto* file = static_cast<ZPX_ANIMATION_FILE*>(GEKernel->Create_Object(zpx_id::ANFL));
    file->Add_Ref();
    if (file->Add_Animation(animation) != 0 || GEKernel->Save_Object(file, path.c_str()) != 0)
        std::abort();
    file->Release();
    animation->Release();
}

struct Scene
{
    Scene()
    {
        std::error_code temp_error; // no usable temporary folder: the pattern is then relative
        std::string pattern = (std::filesystem::temp_directory_path(temp_error) / "ge_actor_bench_XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, so pattern must be writable
        // and holds the real folder name only afterwards.
        if (mkdtemp(pattern.data()) == nullptr || ZpxLoadCore() != 0)
            std::abort();
        root = pattern;
        platform::SetDataRoot(root.string());
        gBigFileManager.CloseBigFile();
        std::error_code error; // a failure shows as the files not written
        std::filesystem::create_directories(root / "Datas" / "Anims", error);
        WriteAnimationFile(root / "Datas" / "Anims" / "walk.anf", MakeAnimation("walk", 0, 40, 30));
        WriteAnimationFile(root / "Datas" / "Anims" / "stand.anf", MakeAnimation("stand", 10, 20, 25));
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before LoadAutomate reads it.
        std::ofstream(root / "Datas" / "Anims" / "bench.aut", std::ios::binary) << kAutomate;
        // Switched before the actors are built, so no time taken during their set-up comes from
        // the real clock.
        platform::SetManualClock(true, 1000);
        for (int a = 0; a < kActors; ++a)
        {
            auto actor = std::make_unique<GEActor>(false);
            auto* top = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
            (void)top->Set_Name("Top");
            ZPX_NODE* parent = top;
            // Every third limb hangs from the top node and the others from the limb before, which
            // gives the chains 0-1-2, 3-4-5, 6-7-8 and 9-10.
            for (int i = 0; i < kLimbs; ++i)
            {
                auto* limb = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
                (void)limb->Set_Name(LimbName(i).c_str());
                (void)limb->Set_Parent(i % 3 == 0 ? top : parent);
                parent = limb;
            }
            actor->SetTopNode(top);
            if (actor->LoadAutomate("Datas\\Anims\\bench.aut", 1) != 0)
                std::abort();
            // The initial state exists only once the automate is loaded, so the state pointers are
            // set between LoadAutomate and the calls that start the animation.
            actor->m_pPreviousState = actor->m_pCurrentState = actor->m_pDefaultState = actor->m_pNextState =
                actor->m_pAutomate->m_pInitialState;
            if (actor->InitAnimation() != 0 || actor->PutOnState("STA_IDLE") != 0)
                std::abort();
            actors.push_back(std::move(actor));
        }
    }
    ~Scene()
    {
        // The actors go first because they hold pointers to states of the shared automate, which
        // the next call releases.
        actors.clear();
        GEReleaseAutomates();
        platform::SetManualClock(false);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path root;
    std::vector<std::unique_ptr<GEActor>> actors;
};

/// The orders of an actor on a frame: each actor walks, stands and jumps on its own 90-frame cycle.
const char* OrderOf(int actor, int frame)
{
    // Actors are 7 frames apart: on frame 0 actor 3 has phase 21 and walks, actor 6 has 42 and
    // jumps, actor 7 has 49 and gets no order. As 7 and 90 share no factor, the first 90 actors
    // all differ in phase.
    const int phase = (frame + actor * 7) % 90;
    if (phase < 40)
        return "WALK";
    if (phase < 45)
        return "JUMP";
    return nullptr; // the default state's orders
}

void BM_ActorFrame(benchmark::State& state)
{
    Scene scene;
    int frame = 0;
    int64_t failures = 0;
    int64_t switches = 0;
    for (auto _ : state)
    {
        platform::AdvanceManualClock(33);
        for (size_t a = 0; a < scene.actors.size(); ++a)
        {
            GEActor& actor = *scene.actors[a];
            if (const char* order = OrderOf(static_cast<int>(a), frame))
                actor.AddOrder(order);
            // Only the states before and after the step are compared, so a step that ends where it
            // began counts as no change.
            const GEAutomateState* before = actor.m_pCurrentState;
            failures += actor.HandleAutomate() != 0;
            switches += actor.m_pCurrentState != before;
            actor.m_bPosed = 0;
            (void)GEActor::ApplyAnimation(&actor);
            // Without this, orders would pile up and a later frame would still see this one's.
            actor.ClearOrders();
        }
        ++frame;
    }
    state.counters["actors"] = kActors;
    state.counters["failed steps"] = static_cast<double>(failures);
    // kAvgIterations divides the total by the number of frames, giving changes per frame over all
    // actors together; the failed steps above stay a plain total.
    state.counters["state changes per frame"] =
        benchmark::Counter(static_cast<double>(switches), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kActors);
}
} // namespace

BENCHMARK(BM_ActorFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
