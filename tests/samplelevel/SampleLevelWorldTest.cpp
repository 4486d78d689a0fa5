// The sample level as the build leaves it in the build's data folder (SAMPLE_LEVEL_DATA), loaded by the
// game's level loader and played by the engine's own frame loop, headless: the hero stands on the floor the
// level build welded and the walls stop him, the trigger volumes hold a character standing in them, the guard
// walks a way through the waypoint graph frame by frame, he sees the hero in front of him, and the padlocks of
// lock picking swing open and shut on the orders the lock picking gives them.
#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GEErrors.h"
#include "Foundation/GELog.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GECamera.h"
#include "World/GECollider.h"
#include "World/GEColliderList.h"
#include "World/GEEngineWiring.h"
#include "World/GETrigger.h"
#include "World/GEWayPointGraph.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KFxTexture.h"
#include "interface/KInterfaceObjects.h"
#include "level/KLevelCheckApplication.h"
#include "level/KObject.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "zpx/geometry.h"
#include "zpx/node.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* kLevelFile = "Datas\\Levels\\SampleLevel\\samplelevel.lvl";
/// Milliseconds of every frame after the first: long frames (the game takes up to 120 ms) keep the runs
/// short.
constexpr int kFrameMs = 100;
/// The characters' collision radius: the centre of a character standing on the floor is this high.
constexpr float kRadius = 30.0f;

/// The level loaded into a main and a gameplay scene, as the game loads it, and run by the engine's frame;
/// the test's function runs at the start of every frame (numbered from 1) until it returns false.
class PlayApplication : public KLevelCheckApplication
{
public:
    PlayApplication() : KLevelCheckApplication(kLevelFile) {}

    std::function<bool(int)> onFrame;
    int frames = 0;

protected:
    void OnLevelLoaded(int result) override
    {
        if (result == 0)
            gKestraneApp->m_pHero = KFindPerso("Tivaud"); // the characters' brains and gauges look for him there
    }
    int OnRelease() override
    {
        gKestraneApp->m_pHero = nullptr;
        return KLevelCheckApplication::OnRelease();
    }
    void OnCountFrame() override
    {
        ++frames;
        if (frames > 1)
            platform::AdvanceManualClock(kFrameMs);
        if (onFrame && !onFrame(frames))
            m_Stop = true;
    }
    bool OnHandleInput() override
    {
        const bool goOn = KLevelCheckApplication::OnHandleInput();
        return goOn && !m_Stop;
    }

private:
    bool m_Stop = false;
};

class SampleLevelWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::SetDataRoot(SAMPLE_LEVEL_DATA);
        platform::SetManualClock(true, 10000);         // every frame lasts kFrameMs
        if (std::getenv("SAMPLE_PLAY_LOG") != nullptr) // the engine's diagnostics, when asked for
            GESetLogSink([](void*, const char*, const char* line) { std::fprintf(stderr, "%s\n", line); }, nullptr);
        GEInitErrorMessages();
    }
    void TearDown() override
    {
        GESetLogSink(nullptr, nullptr);
        platform::ResetWindowsForTesting();
        platform::SetManualClock(false);
    }

    /// Loads the level and plays it until onFrame returns false; the load's result.
    int Play(std::function<bool(int)> onFrame)
    {
        platform::ResetWindowsForTesting();
        EXPECT_TRUE(platform::SetWindowBackend(platform::WindowBackend::Headless));
        GEWireEngine();
        PlayApplication application;
        application.onFrame = std::move(onFrame);
        GEStartupInfo info;
        info.m_nFlags = GE_STARTUP_INSTANCE;
        (void)application.Start(&info);
        EXPECT_EQ(application.Shutdown(), 0);
        // The engine's globals as a new run finds them.
        GEPaused = 0;
        GEFullReload = 1;
        GEShuttingDown = 0;
        GEFrameTime = 0.0f;
        return application.loadResult;
    }
};

KPerso* Perso(const char* name)
{
    return KFindPerso(name);
}

void PlaceAt(KPerso* perso, float x, float y, float z)
{
    const float at[3] = {x, y, z};
    for (int k = 0; k < 3; ++k)
        perso->m_Position[k] = perso->m_PrevPosition[k] = at[k];
    perso->m_bRebuildMatrix = 1;
}

/// The guard in the guard room, facing the hall (-x), where the sight and fight tests put him.
void PlaceGuardFacingTheHall(KPerso* guard)
{
    PlaceAt(guard, 1250, 400, kRadius);
    guard->m_Angles[2] = -1.5707964f;
}
} // namespace

// The hero stands on the welded floor of the hall instead of falling through it, a ray cast from him meets
// the hall's walls, and walking into the west wall for two seconds leaves him inside the room.
TEST_F(SampleLevelWorld, TheHeroStandsOnTheFloorAndTheWallsStopHim)
{
    float standing[3] = {};
    float afterWall[3] = {};
    int statics = -1;
    GEVector3 westHit, floorHit;
    bool westBlocked = false, floorBlocked = false;
    const int load = Play(
        [&](int frame)
        {
            KPerso* hero = Perso("Tivaud");
            if (hero == nullptr)
                return false;
            if (frame == 2)
            {
                statics = hero->m_pColliders != nullptr ? hero->m_pColliders->GetStaticCount() : -1;
                westBlocked = GECollider::RayCast(hero->m_pColliders, GEVector3(400, 400, 100),
                                                  GEVector3(-200, 400, 100), &westHit, true);
                floorBlocked = GECollider::RayCast(hero->m_pColliders, GEVector3(400, 400, 100),
                                                   GEVector3(400, 400, -100), &floorHit, true);
            }
            if (frame == 10)
            {
                std::copy(hero->m_Position, hero->m_Position + 3, standing);
                PlaceAt(hero, 100, 400, standing[2]);
                hero->m_Angles[2] = 0;
            }
            if (frame > 10 && frame <= 30)
            {
                // Heading west (facing -x) and walking on.
                hero->m_Angles[2] = -1.5707964f;
                hero->m_bRebuildMatrix = 1;
                hero->MoveForward(3.0f);
            }
            if (frame == 31)
            {
                std::copy(hero->m_Position, hero->m_Position + 3, afterWall);
                return false;
            }
            return true;
        });
    ASSERT_EQ(load, 0);
    EXPECT_GE(statics, 1);
    EXPECT_TRUE(floorBlocked);
    EXPECT_NEAR(floorHit.z, 0.0f, 1.0f);
    EXPECT_TRUE(westBlocked);
    EXPECT_NEAR(westHit.x, 0.0f, 30.0f);
    // Where he starts, not fallen.
    EXPECT_NEAR(standing[0], 150.0f, 1.0f);
    EXPECT_GT(standing[2], -1.0f);
    // After two seconds against the west wall: his collision sphere touches the wall and rests on the floor
    // (its centre one radius from each), still in the hall.
    EXPECT_NEAR(afterWall[0], kRadius, 2.0f);
    EXPECT_NEAR(afterWall[2], kRadius, 2.0f);
}

/// What a trigger's callback saw: the trigger and the character it watches. The camera zones and the arrow
/// trap also call back the frame a character leaves them: those calls are not counted.
struct Fired
{
    std::string trigger;
    std::string perso;
};

/// The triggers of the level report to the test instead of acting: which fired for whom.
struct TriggerRecorder
{
    std::vector<Fired> fired;
    std::vector<std::pair<GETrigger*, TriggerRecorder*>> owners;

    void Install()
    {
        GEMultiList view(GETriggerRegistry.list);
        while (void* entry = view.GetNext())
        {
            auto* trigger = dynamic_cast<GETrigger*>(static_cast<GENamedObject*>(entry));
            if (trigger == nullptr)
                continue;
            trigger->m_pUserData = this;
            trigger->m_pCallback = [](void* user, GETriggerWatch* watch) -> int32_t
            {
                auto* self = static_cast<TriggerRecorder*>(user);
                const int32_t type = watch->m_pTrigger->m_nType;
                if ((type == 8 || type == 9) && watch->m_bInsideNow == 0)
                    return 0;
                const char* name = watch->m_pTrigger->GetName();
                const char* perso = watch->m_pPerso != nullptr ? watch->m_pPerso->GetName() : nullptr;
                self->fired.push_back({name != nullptr ? name : "", perso != nullptr ? perso : ""});
                return 0;
            };
        }
    }
    bool Has(const std::string& trigger, const std::string& perso) const
    {
        for (const Fired& f : fired)
            if (f.trigger == trigger && f.perso == perso)
                return true;
        return false;
    }
};

// The hero walked onto each place of the level in turn: the volumes around him fire for him, the level end
// stays silent while it is switched off (the chapter script switches it on), and the hall's camera zone
// does not fire in the vault.
TEST_F(SampleLevelWorld, TheTriggerVolumesFireForTheHeroStandingInThem)
{
    struct Spot
    {
        float x, y;
        std::vector<const char*> fires;
        std::vector<const char*> silent;
    };
    const std::vector<Spot> spots = {
        {400, 400, {"sector_CamHall"}, {"sector_CamGuard", "T_HallDoor"}},
        // Behind the pillars, in the nooks the hall's camera cannot see: their own cameras' volumes.
        {60, 330, {"sector_CamNookWest"}, {"sector_CamHall", "sector_CamNookNorth"}},
        {60, 410, {"sector_CamHall"}, {"sector_CamNookWest"}},
        {470, 740, {"sector_CamNookNorth"}, {"sector_CamHall", "sector_CamNookWest"}},
        // Behind where the hall door stands once opened, in the guard room: the door's nook's camera.
        {850, 500, {"sector_CamDoorNook"}, {"sector_CamGuard", "sector_CamHall"}},
        {730, 400, {"T_HallDoor", "sector_CamHall"}, {"sector_CamGuard"}},
        {1200, 400, {"sector_CamGuard"}, {"sector_CamHall"}},
        {1750, 400, {"T_Arrows", "sector_CamVault"}, {"sector_CamGuard"}},
        {2250, 620, {"T_Chest", "sector_CamVault"}, {"T_Trapdoor", "T_Arrows"}},
        {2150, 250, {"T_Trapdoor"}, {"T_LevelEnd", "T_Arrows", "T_Chest"}},
    };
    TriggerRecorder recorder;
    std::vector<std::vector<Fired>> seen(spots.size());
    constexpr int kFramesPerSpot = 4;
    const int load = Play(
        [&](int frame)
        {
            KPerso* hero = Perso("Tivaud");
            if (hero == nullptr)
                return false;
            if (frame == 1)
                recorder.Install();
            const int spot = (frame - 2) / kFramesPerSpot;
            const int step = (frame - 2) % kFramesPerSpot;
            if (frame < 2)
                return true;
            if (step == 0 && spot > 0)
                seen[size_t(spot - 1)] = recorder.fired;
            if (spot >= int(spots.size()))
                return false;
            if (step == 0)
            {
                recorder.fired.clear();
                PlaceAt(hero, spots[size_t(spot)].x, spots[size_t(spot)].y, kRadius);
            }
            return true;
        });
    ASSERT_EQ(load, 0);
    for (size_t i = 0; i < spots.size(); ++i)
    {
        TriggerRecorder at;
        at.fired = seen[i];
        SCOPED_TRACE(std::to_string(spots[i].x) + ", " + std::to_string(spots[i].y));
        for (const char* trigger : spots[i].fires)
            EXPECT_TRUE(at.Has(trigger, "Tivaud")) << trigger;
        for (const char* trigger : spots[i].silent)
            EXPECT_FALSE(at.Has(trigger, "Tivaud")) << trigger;
    }
}

// The guard walks a way as the chapter script's walking actions drive him (the standing order WALK, then
// one step of the way each frame): to a waypoint in plain view straight there; to the hero, who stands in
// the hall behind the locked door, through the graph to the door's waypoint, and then against the closed door,
// which stops him (after a second without getting anywhere the walk ends). Each frame he moves a walking
// step at most, in his walking state, on the floor.
TEST_F(SampleLevelWorld, TheGuardWalksAWayFrameByFrame)
{
    struct Walk
    {
        const char* destination; // a waypoint, or a character
        float from[2];
        bool throughGraph; // the way planned holds waypoints before the destination
        bool reached;      // else stopped in the guard room, short of the door
    };
    const Walk walks[] = {
        {"WP_Guard_1", {1250, 600}, false, true},
        {"WP_Guard_3", {1000, 250}, false, true},
        {"Tivaud", {1250, 600}, true, false},
    };
    struct Result
    {
        std::vector<std::vector<float>> track;
        bool walked = false, started = false;
        int startResult = -1, planned = 0;
        float target[2] = {};
    };
    constexpr size_t kWalks = sizeof walks / sizeof walks[0];
    Result results[kWalks];
    size_t current = 0;
    int startFrame = 2; // each walk starts the frame after the last one ended
    const int load = Play(
        [&](int frame)
        {
            KPerso* guard = Perso("Guard1");
            KPerso* hero = Perso("Tivaud");
            if (guard == nullptr || hero == nullptr || gWayPointGraph == nullptr || current >= kWalks)
                return false;
            const Walk& walk = walks[current];
            Result& result = results[current];
            if (frame == startFrame)
            {
                PlaceAt(guard, walk.from[0], walk.from[1], kRadius);
                PlaceAt(hero, 150, 400, kRadius);
                GEEntity* destination = gWayPointGraph->Find(walk.destination);
                if (destination == nullptr)
                    destination = hero;
                result.target[0] = destination->m_Position[0], result.target[1] = destination->m_Position[1];
                guard->m_pStandingOrder = "WALK";
                result.startResult = guard->GoTo(destination, false, false);
                result.started = guard->mFollowingWay;
                result.planned = guard->m_Path.GetCount();
                return result.startResult == 0;
            }
            if (frame > startFrame)
            {
                result.track.push_back({guard->m_Position[0], guard->m_Position[1], guard->m_Position[2]});
                result.walked = result.walked || guard->IsInState("STA_WALK");
                if (!guard->mFollowingWay || frame > startFrame + 400)
                {
                    // The next walk starts from a standing guard.
                    guard->m_pStandingOrder = "WAIT";
                    guard->ClearOrders();
                    ++current;
                    startFrame = frame + 1;
                    return current < kWalks;
                }
                EXPECT_EQ(guard->HandleWay(), 0);
            }
            return true;
        });
    ASSERT_EQ(load, 0);
    for (size_t w = 0; w < kWalks; ++w)
    {
        const Walk& walk = walks[w];
        const Result& result = results[w];
        SCOPED_TRACE(walk.destination);
        ASSERT_EQ(result.startResult, 0);
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.planned > 1, walk.throughGraph) << result.planned;
        EXPECT_TRUE(result.walked);
        ASSERT_GE(result.track.size(), 10u);
        EXPECT_LT(result.track.size(), 400u) << "the walk never ended";
        // A walking step a frame at most (the walk speed, 100 units a second).
        const float step = 1.0f * 100.0f * kFrameMs / 1000.0f + 0.01f;
        for (size_t i = 1; i < result.track.size(); ++i)
        {
            const std::vector<float>& a = result.track[i - 1];
            const std::vector<float>& b = result.track[i];
            EXPECT_LE(std::hypot(b[0] - a[0], b[1] - a[1]), step) << i;
            EXPECT_NEAR(b[2], kRadius, 1.0f) << i; // on the floor all the way
        }
        const std::vector<float>& end = result.track.back();
        const float left = std::hypot(end[0] - result.target[0], end[1] - result.target[1]);
        if (walk.reached)
            EXPECT_LT(left, 100.0f + step);
        else
        {
            EXPECT_GT(end[0], 800.0f); // the door held him in the guard room
            EXPECT_LT(std::hypot(end[0] - 870.0f, end[1] - 400.0f), 100.0f) << "not by the door";
        }
    }
}

// The guard's sight in the level: the hero in front of him within his range is seen; behind his back, or
// behind the locked door in the hall, he is not.
TEST_F(SampleLevelWorld, TheGuardSeesTheHeroInFrontOfHimOnly)
{
    struct Sight
    {
        const char* where;
        float hero[2];
        bool seen;
    };
    const Sight sights[] = {
        {"in front", {1000, 400}, true},
        {"in front, to the side", {1000, 480}, true},
        {"behind his back", {1500, 400}, false},
        {"in the hall, behind the door", {600, 400}, false},
    };
    std::vector<int> answers;
    size_t current = 0;
    const int load = Play(
        [&](int frame)
        {
            KPerso* guard = Perso("Guard1");
            KPerso* hero = Perso("Tivaud");
            if (guard == nullptr || hero == nullptr)
                return false;
            // The head is looked up by the first question about it, which answers straight ahead.
            if (frame == 1)
                (void)guard->GetHeadAngle(true);
            // Each case: placed on one frame, asked on the next, once the world has taken the places in.
            if (frame % 2 == 0)
            {
                if (current >= std::size(sights))
                    return false;
                PlaceGuardFacingTheHall(guard);
                PlaceAt(hero, sights[current].hero[0], sights[current].hero[1], kRadius);
            }
            else if (frame > 1)
            {
                answers.push_back(guard->CanSee(hero) ? 1 : 0);
                ++current;
            }
            return true;
        });
    ASSERT_EQ(load, 0);
    ASSERT_EQ(answers.size(), std::size(sights));
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i] == 1, sights[i].seen) << sights[i].where;
}

// The guard's fight and fall in the level: in fight mode his brain (thought every frame, as the chapter
// script thinks it) keeps him in his fight states before the hero; once his life is gone his gauges put him
// down: dead, in his dead state, no longer an obstacle.
TEST_F(SampleLevelWorld, TheGuardFightsTheHeroAndGoesDown)
{
    std::vector<std::string> states;
    int enter = -1;
    float closest = 1e9f;
    bool down = false, deadState = false, collidable = true;
    const int load = Play(
        [&](int frame)
        {
            KPerso* guard = Perso("Guard1");
            KPerso* hero = Perso("Tivaud");
            if (guard == nullptr || hero == nullptr)
                return false;
            if (frame == 2)
            {
                PlaceGuardFacingTheHall(guard);
                PlaceAt(hero, 1000, 400, kRadius);
                enter = guard->EnterAgressiveMode();
                return enter == 0;
            }
            if (frame > 2 && frame < 60)
            {
                EXPECT_EQ(guard->Think(), 0) << frame;
                const char* state = guard->m_pCurrentState != nullptr ? guard->m_pCurrentState->m_pName : nullptr;
                if (state != nullptr && (states.empty() || states.back() != state))
                    states.push_back(state);
                closest = std::min(closest, std::hypot(guard->m_Position[0] - hero->m_Position[0],
                                                       guard->m_Position[1] - hero->m_Position[1]));
            }
            if (frame == 60)
                guard->mLife = 0;
            if (frame >= 60)
            {
                EXPECT_EQ(guard->HandleJauges(), 0) << frame;
            }
            if (frame == 75)
            {
                down = guard->mDead;
                deadState = guard->IsInState("STA_FIGHT_DEAD") || guard->IsUpToState("STA_FIGHT_DEAD");
                collidable = guard->m_bCollidable != 0;
                return false;
            }
            return true;
        });
    ASSERT_EQ(load, 0);
    ASSERT_EQ(enter, 0);
    std::string seen;
    for (const std::string& state : states)
        seen += state + " ";
    bool fought = false;
    for (const std::string& state : states)
        fought = fought || (state.rfind("STA_FIGHT", 0) == 0);
    EXPECT_TRUE(fought) << seen;
    EXPECT_LE(closest, 300.0f) << seen; // he keeps to his aggression distance of the hero
    EXPECT_TRUE(down);
    EXPECT_TRUE(deadState);
    EXPECT_FALSE(collidable);
}

// The hall door, closed, stops the hero walking east through its doorway; opened as the hero's push opens it
// (the door goes on its open state, whose callback then holds it open every frame), it stays open and its
// collision swings out of the way, so the same walk takes him into the guard room.
TEST_F(SampleLevelWorld, TheOpenedHallDoorStaysOpenAndLetsTheHeroThrough)
{
    struct Walk
    {
        int start;
        float reached = 0;
    };
    Walk closed{2}, opened{40};
    constexpr int kOpenAt = 25, kWalkFrames = 12;
    bool openLater = false, openAtEnd = false;
    const int load = Play(
        [&](int frame)
        {
            KPerso* hero = Perso("Tivaud");
            KObject* door = KFindObject("HallDoor");
            if (hero == nullptr || door == nullptr)
                return false;
            for (Walk* walk : {&closed, &opened})
            {
                if (frame == walk->start)
                    PlaceAt(hero, 700, 400, kRadius);
                if (frame > walk->start && frame <= walk->start + kWalkFrames)
                {
                    // Heading east (facing +x), into the guard room.
                    hero->m_Angles[2] = 1.5707964f;
                    hero->m_bRebuildMatrix = 1;
                    hero->MoveForward(3.0f);
                }
                if (frame == walk->start + kWalkFrames + 1)
                    walk->reached = hero->m_Position[0];
            }
            if (frame == kOpenAt)
            {
                EXPECT_EQ(door->GoOnState("OUVERT", 50.0f), 0);
            }
            if (frame == opened.start)
                openLater = door->IsInState("OUVERT");
            if (frame == opened.start + kWalkFrames + 1)
            {
                openAtEnd = door->IsInState("OUVERT") && door->IsUpToState("OUVERT");
                return false;
            }
            return true;
        });
    ASSERT_EQ(load, 0);
    EXPECT_LT(closed.reached, 800.0f - kRadius + 1.0f); // the closed door's face
    EXPECT_TRUE(openLater);
    EXPECT_TRUE(openAtEnd);
    EXPECT_GT(opened.reached, 800.0f + kRadius);
}

namespace
{
/// The world-space box of a mesh node's vertices as the frame left them.
struct BOUNDS
{
    float Lo[3] = {1e9f, 1e9f, 1e9f};
    float Hi[3] = {-1e9f, -1e9f, -1e9f};
    bool Found = false;
};

BOUNDS WorldBounds(ZPX_NODE* node)
{
    BOUNDS bounds;
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return bounds;
    ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
    const ZPX_VERTEX_DATA* data = geometry != nullptr ? geometry->Get_Vertex_Data() : nullptr;
    if (data == nullptr || data->Positions == nullptr || data->Position_Count <= 0)
        return bounds;
    const ZPX_MATRIX world = *node->Get_Object_Matrix();
    for (int v = 0; v < data->Position_Count; ++v)
    {
        const ZPX_VECTOR p = data->Positions[v] * world;
        const float at[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
        {
            bounds.Lo[k] = std::min(bounds.Lo[k], at[k]);
            bounds.Hi[k] = std::max(bounds.Hi[k], at[k]);
        }
    }
    bounds.Found = true;
    return bounds;
}
} // namespace

// The hinged objects opened (held in their open state by the order the game repeats every frame for an open
// door, chest or trapdoor) turn about their hinges as they should: the trapdoor's lid stands up on its -x
// edge without dipping below where it lay while the shaft under it stays; the hall door swings into the guard
// room, out of the hall its camera watches, and the gate into the vault, clear of the guard room; the chest's lid lifts
// above its body, which stays. Heights are measured from the lowest point of the closed part, wherever the level sets
// the object down.
TEST_F(SampleLevelWorld, OpenedHingedObjectsTurnAboutTheirHinges)
{
    struct Case
    {
        const char* object;
        const char* mesh; // the part the hinge turns
        const char* body; // the part that stays (null: none)
        // Closed: x within [closedLoX, closedHiX], at most closedHeight high.
        float closedLoX, closedHiX, closedHeight;
        // Open: x within [loX, hiX], no lower than `dip` below the closed part's bottom, and its top at least
        // `rise` above that bottom.
        float loX, hiX, dip, rise;
    };
    const std::vector<Case> cases = {
        // Pos_Trapdoor (2150, 250): the lid 120 wide and 6 thick, hinged along x = 2090.
        {"Trapdoor", "Trapdoor_Mesh", "Trapdoor_Body", 2089.99f, 2210.01f, 6.01f, 2060, 2100, 0.01f, 110},
        // Pos_Door (800, 460): hung as the gate; open it reaches 120 into the guard room, none into the hall.
        {"HallDoor", "Door_Mesh", nullptr, 794.99f, 805.01f, 240.01f, 799, 925, 0.01f, 239.99f},
        // Pos_Gate (1600, 460): 240 high, hinged on the doorway's +y post; open it reaches 120 into the vault.
        {"VaultGate", "Gate_Mesh", nullptr, 1595.99f, 1604.01f, 240.01f, 1599, 1725, 0.01f, 239.99f},
        // Pos_Chest (2250, 680): the lid (26 thick) on the body's back top edge; its hinge edge turns 5 down
        // behind the body.
        {"Chest", "Chest_Mesh", "Chest_Body", 2199.99f, 2300.01f, 26.01f, 2199.99f, 2300.01f, 4.6f, 57},
    };
    struct Seen
    {
        BOUNDS closed, open, bodyClosed, bodyOpen;
        bool opened = false;
    };
    std::vector<Seen> seen(cases.size());
    constexpr int kOpenFrom = 3, kLookAt = 20;
    const int load = Play(
        [&](int frame)
        {
            for (size_t i = 0; i < cases.size(); ++i)
            {
                const Case& c = cases[i];
                Seen& at = seen[i];
                KObject* object = KFindObject(c.object);
                if (object == nullptr)
                {
                    ADD_FAILURE() << "no object " << c.object;
                    return false;
                }
                if (frame == kOpenFrom - 1)
                {
                    at.closed = WorldBounds(object->FindNode(c.mesh));
                    if (c.body != nullptr)
                        at.bodyClosed = WorldBounds(object->FindNode(c.body));
                }
                if (frame >= kOpenFrom)
                    object->AddOrder("OUVRIR_PORTE", 1);
                if (frame == kLookAt)
                {
                    at.opened = object->IsInState("OUVERT") && object->IsUpToState("OUVERT");
                    at.open = WorldBounds(object->FindNode(c.mesh));
                    if (c.body != nullptr)
                        at.bodyOpen = WorldBounds(object->FindNode(c.body));
                }
            }
            return frame < kLookAt;
        });
    ASSERT_EQ(load, 0);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        const Seen& at = seen[i];
        SCOPED_TRACE(c.object);
        ASSERT_TRUE(at.closed.Found && at.open.Found);
        EXPECT_TRUE(at.opened);
        const float bottom = at.closed.Lo[2];
        EXPECT_GE(at.closed.Lo[0], c.closedLoX);
        EXPECT_LE(at.closed.Hi[0], c.closedHiX);
        EXPECT_LE(at.closed.Hi[2] - bottom, c.closedHeight);
        EXPECT_GE(at.open.Lo[0], c.loX);
        EXPECT_LE(at.open.Hi[0], c.hiX);
        EXPECT_GE(at.open.Lo[2], bottom - c.dip);
        EXPECT_GE(at.open.Hi[2] - bottom, c.rise);
        if (c.body != nullptr)
        {
            ASSERT_TRUE(at.bodyClosed.Found && at.bodyOpen.Found);
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(at.bodyOpen.Lo[k], at.bodyClosed.Lo[k], 0.01f) << k;
                EXPECT_NEAR(at.bodyOpen.Hi[k], at.bodyClosed.Hi[k], 0.01f) << k;
            }
        }
    }
}

// The four padlocks of lock picking, loaded as the in-game display loads them, rest shut in "STA_WAIT" (the
// state each is put on as the picking starts); asked every frame to rest open ("WAIT_OUVERT", a right step)
// they swing open through "OUVRIR_CADENAS" and rest in "WAIT_OUVERT" (where the sequence waits for the last
// one); asked to shut again ("WAIT", a wrong step) they swing shut through "FERMER_CADENAS" back to "STA_WAIT".
TEST_F(SampleLevelWorld, ThePadlocksSwingOpenAndShutOnTheLockPickingsOrders)
{
    constexpr const char* kPadlocks[] = {"Datas\\Objects\\Cadenas_Interface\\Cadenas_Interface.obj",
                                         "Datas\\Objects\\Cadenas_Interface\\Cadenas_Interface2.obj",
                                         "Datas\\Objects\\Cadenas_Interface\\Cadenas_Interface3.obj",
                                         "Datas\\Objects\\Cadenas_Interface\\Cadenas_Interface4.obj"};
    constexpr const char* kStates[] = {"STA_WAIT", "OUVRIR_CADENAS", "WAIT_OUVERT", "FERMER_CADENAS"};
    constexpr int kOpenFrom = 3, kShutFrom = 15, kLast = 27;
    // Registered, as the display's are: the application's release deletes them with the level's actors, before
    // the scene whose nodes call back into them.
    std::vector<KObject*> padlocks(std::size(kPadlocks), nullptr);
    // The states each padlock went through, each named once when it was entered.
    std::vector<std::vector<std::string>> ways(std::size(kPadlocks));
    const int load = Play(
        [&](int frame)
        {
            if (frame == 1)
            {
                for (size_t i = 0; i < padlocks.size(); ++i)
                {
                    std::unique_ptr<KObject> loaded;
                    EXPECT_EQ(kinterface::LoadObject(kPadlocks[i], gKestraneApp->m_pMainScene, true, &loaded), 0)
                        << kPadlocks[i];
                    padlocks[i] = loaded.release();
                    if (padlocks[i] == nullptr)
                        return false;
                    for (const char* state : kStates)
                        EXPECT_NE(padlocks[i]->CanGoOnState(state), GE_UNKNOWN_STATE) << kPadlocks[i] << " " << state;
                    EXPECT_EQ(padlocks[i]->PutOnState("STA_WAIT"), 0) << kPadlocks[i];
                }
            }
            for (size_t i = 0; i < padlocks.size(); ++i)
            {
                KObject* padlock = padlocks[i];
                const GEAutomateState* state = padlock->m_pCurrentState;
                const std::string name = state != nullptr && state->m_pName != nullptr ? state->m_pName : "";
                if (ways[i].empty() || ways[i].back() != name)
                    ways[i].push_back(name);
                if (frame >= kOpenFrom)
                {
                    padlock->ClearOrders();
                    padlock->AddOrder(frame < kShutFrom ? "WAIT_OUVERT" : "WAIT", 1);
                }
            }
            return frame < kLast;
        });
    ASSERT_EQ(load, 0);
    const std::vector<std::string> expected = {"STA_WAIT", "OUVRIR_CADENAS", "WAIT_OUVERT", "FERMER_CADENAS",
                                               "STA_WAIT"};
    for (size_t i = 0; i < ways.size(); ++i)
        EXPECT_EQ(ways[i], expected) << kPadlocks[i];
}
