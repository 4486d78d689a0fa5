// The arena run by the application's frame loop: a guard sees the hero only inside its cone and not through
// a wall, hears a whistle far away and a run only near, walks its way around a wall through the waypoint
// graph; then one guard of each brain fights the hero: approaches, strikes, takes a hit, dies and sinks out
// of sight, while the hero's sword trail fades. The same seed gives the same trace on every run.
#include "ArenaFixture.h"
#include "Media/GERegistries.h"
#include "World/GEAutomate.h"
#include "World/GEWayPointGraph.h"
#include "characters/KPersoIA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace arena_test;

namespace
{
/// The debug key that makes characters deaf (DirectInput code of O).
constexpr int kDeafKey = 24;

const char* StateName(const GEAutomateState* state)
{
    return state != nullptr && state->m_pName != nullptr ? state->m_pName : "-";
}

const char* BrainState(const KPerso* perso)
{
    return perso->mBrain != nullptr && perso->mBrain->GetCurrentState() != nullptr
               ? perso->mBrain->GetCurrentState()->m_pName
               : "-";
}

void Place(KPerso* perso, float x, float y)
{
    perso->m_Position[0] = perso->m_PrevPosition[0] = x;
    perso->m_Position[1] = perso->m_PrevPosition[1] = y;
    perso->m_bRebuildMatrix = 1;
}

float Distance2D(const GEEntity* a, float x, float y)
{
    return std::hypot(a->m_Position[0] - x, a->m_Position[1] - y);
}

/// What one run shows.
struct ArenaRun
{
    std::vector<std::string> trace; // changes of brain state, automate state and move order, per guard
    std::vector<int> sight;         // CanSee of the table's places, in order
    std::vector<int> hearing;
    std::vector<int> deaf; // with the O key held: heard, detection, seen
    std::vector<std::string> patrolPath;
    float nearestN = 1e9f;
    int patrolEnd = 0;
    float patrolEndToW = 1e9f;
    int fightCountAtStart = 0;
    int fightCountAtEnd = -1;
    std::map<std::string, std::vector<std::string>> brainStates; // every brain state each guard entered
    std::map<std::string, std::vector<std::string>> automateStates;
    std::map<std::string, bool> blowWindowOpened;
    std::map<std::string, float> lowest;
    std::map<std::string, bool> hidden;
    std::vector<int> trailTriangles;
    std::vector<GEVector3> cone; // the cone's fan when the hero stands 300 ahead
    float coneAngle = 0.0f;
    int thinkErrors = 0;
    int jaugeErrors = 0;
    int frames = 0;
};

void Note(std::vector<std::string>& list, const std::string& value)
{
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

ArenaRun RunArena(ArenaTest& /*test*/, const std::function<int(ArenaApplication&)>& run)
{
    ArenaRun out;
    ArenaApplication app;
    app.quitAfterFrames = 900;
    // Where the hero stands for each sight question: one frame to place him (his head follows in the frame's
    // update), the next to ask.
    struct Place
    {
        float x, y;
    };
    const Place sightPlaces[] = {{-80, -400}, {80, -400}, {300, -300}, {0, 300}, {0, -300}};
    std::map<const KPerso*, std::string> last;
    int fightStart = 0;
    std::map<const KPerso*, int> hitAt, killAt;
    int trailOffAt = 0;

    app.onFrame = [&](ArenaApplication& a, int frame)
    {
        KPerso* hero = a.hero;
        KPerso* garde = a.garde;
        if (frame == 1)
        {
            platform::CrtSrand(1234);
            garde->ShowVisionField(true);
        }
        // Perception: a place every third frame from frame 2; the hero's head node is where he stands two
        // frames later (its world matrix follows in the frames' updates), so the question waits for it.
        if (frame >= 2 && frame < 2 + 3 * static_cast<int>(std::size(sightPlaces)))
        {
            const int index = (frame - 2) / 3;
            if ((frame - 2) % 3 == 0)
                ::Place(hero, sightPlaces[index].x, sightPlaces[index].y);
            else if ((frame - 2) % 3 == 2)
            {
                // The frame's pose leaves the hero's nodes at his animation's place until his matrix update
                // puts them where he stands, as the actor pass does before the scripts ask.
                hero->UpdateMatrix();
                out.sight.push_back(garde->CanSee(hero) ? 1 : 0);
                if (index == static_cast<int>(std::size(sightPlaces)) - 1)
                {
                    garde->mVisionField->Build(garde->m_Position, 0.0f, garde->mVisionAngle, garde->mVisionDistance);
                    const int n = garde->mVisionField->Draw();
                    for (int v = 0; v < 3 * n; ++v)
                    {
                        const float* p = garde->mVisionField->GetVertex(v);
                        out.cone.push_back({p[0], p[1], p[2]});
                    }
                    out.coneAngle = garde->mVisionField->m_fAngle;
                }
            }
        }
        if (frame == 1)
            for (KPerso* guard : a.guards)
            {
                // The guards walk through the scripted scene without the collision step; their rays still
                // test the arena's walls.
                guard->m_bCollisionEnabled = 0;
                guard->FillDynamicColliders();
            }
        if (frame == 20)
        {
            const struct
            {
                float y;
                int32_t noise;
            } noises[] = {{700, kNoiseWhistle}, {700, kNoiseRun}, {300, kNoiseRun}, {1100, kNoiseWhistle}, {300, 0}};
            for (const auto& n : noises)
            {
                ::Place(hero, 0, n.y);
                hero->GetNoise() = n.noise;
                out.hearing.push_back(garde->CanHear(hero) ? 1 : 0);
            }
            hero->GetNoise() = 0;
            ::Place(hero, 0, 900);
        }
        // While the O key is held nobody hears or detects anything; sight goes on (frames 17 to 19; the key is
        // let go before the hearing questions of frame 20).
        if (frame == 17)
        {
            platform::input::InjectKey(kDeafKey, true);
            ::Place(hero, -80, -400);
        }
        if (frame == 19)
        {
            hero->UpdateMatrix();
            hero->GetNoise() = kNoiseWhistle;
            out.deaf = {garde->CanHear(hero) ? 1 : 0, garde->GetDetectionLevel(hero), garde->CanSee(hero) ? 1 : 0};
            hero->GetNoise() = 0;
            platform::input::InjectKey(kDeafKey, false);
        }
        // Patrol from frame 22: to WP_W, around the patrol wall.
        if (frame == 22)
        {
            garde->SetMoveOrder("WALK");
            EXPECT_EQ(garde->GoTo(dynamic_cast<GEEntity*>(GEFindEntity("WP_W")), true, false), 0);
            for (GEMultiListNode* node = garde->m_Path.GetHead(); node != nullptr; node = node->next)
                out.patrolPath.push_back(static_cast<GEEntity*>(node->data)->GetName());
        }
        if (frame > 22 && out.patrolEnd == 0)
        {
            (void)garde->HandleWay();
            out.nearestN = std::min(out.nearestN, Distance2D(garde, -300, 400));
            if (!garde->mFollowingWay)
            {
                out.patrolEnd = frame;
                out.patrolEndToW = Distance2D(garde, -500, 0);
            }
        }
        // The fight, once the patrol is over.
        if (out.patrolEnd != 0 && fightStart == 0)
        {
            fightStart = frame;
            ::Place(hero, 0, 0);
            ::Place(a.gueux, 200, 150);
            ::Place(a.affame, -200, -150);
            for (KPerso* guard : a.guards)
            {
                guard->mAttackMode = true;
                EXPECT_EQ(guard->EnterAgressiveMode(), 0);
            }
            out.fightCountAtStart = KGetFightCount();
            hero->SetTrailActive(3, true);
            trailOffAt = frame + 12;
        }
        if (fightStart != 0)
        {
            if (frame < trailOffAt)
                hero->m_Angles[2] += 0.25f; // the sword sweeps round
            if (frame == trailOffAt)
                hero->SetTrailActive(3, false);
            if (frame <= trailOffAt + 12)
                out.trailTriangles.push_back(hero->mTrails->GetTriangleCount());
            for (KPerso* guard : a.guards)
            {
                const std::string name = guard->GetName();
                if (guard->mAttackMode && guard->Think() != 0)
                    ++out.thinkErrors;
                if (guard->mBlowActive)
                    out.blowWindowOpened[name] = true;
                Note(out.brainStates[name], BrainState(guard));
                Note(out.automateStates[name], StateName(guard->m_pCurrentState));
                // Once the guard's blow is over it takes a hit from the right; once that reaction is over, a
                // second hit kills it.
                if (hitAt[guard] == 0 && out.blowWindowOpened[name] &&
                    std::string(BrainState(guard)) != "IASTATE_HIT_PLAYER")
                {
                    hitAt[guard] = frame;
                    guard->mLife -= 150;
                    guard->mHitAngle = 1.0f;
                    guard->mPlayHitReaction = true;
                    guard->SetTookDamage(true);
                }
                else if (hitAt[guard] != 0 && killAt[guard] == 0 && frame > hitAt[guard] + 2 &&
                         std::string(BrainState(guard)) != "IASTATE_TAKING_DAMAGE")
                {
                    killAt[guard] = frame;
                    guard->mLife = 0;
                }
            }
            for (KPerso* perso : {hero, a.garde, a.gueux, a.affame})
                if (perso->HandleJauges() != 0)
                    ++out.jaugeErrors;
            bool allGone = true;
            for (KPerso* guard : a.guards)
            {
                if (guard->mDead)
                    guard->mAttackMode = false; // the script controller stops thinking for the dead
                out.lowest[guard->GetName()] = guard->m_Position[2];
                out.hidden[guard->GetName()] = guard->mHiddenAfterDeath;
                allGone = allGone && guard->mHiddenAfterDeath;
            }
            if (allGone && out.fightCountAtEnd < 0)
            {
                out.fightCountAtEnd = KGetFightCount();
                a.quitAfterFrames = frame;
            }
        }
        for (KPerso* guard : a.guards)
        {
            char line[256];
            std::snprintf(line, sizeof(line), "%s %s %s %s", guard->GetName(), BrainState(guard),
                          StateName(guard->m_pCurrentState),
                          guard->m_pStandingOrder != nullptr ? guard->m_pStandingOrder : "-");
            if (last[guard] != line)
            {
                last[guard] = line;
                out.trace.push_back(std::to_string(frame) + " " + line);
            }
        }
        out.frames = frame;
    };
    EXPECT_EQ(run(app), 3);
    return out;
}
} // namespace

/// Where the edge ray of the cone at angle theta from (0, 0, z) ends: at the range 600, or on the sight wall
/// (the plane y = -200 from x = 20 to 250) when it crosses it first. False when it grazes the wall's end.
bool ExpectedEdge(float theta, float z, GEVector3& out)
{
    const float dx = std::sin(theta), dy = std::cos(theta);
    out = GEVector3(600.0f * dx, 600.0f * dy, z);
    if (dy >= 0.0f)
        return true;
    const float r = -200.0f / dy;
    const float x = r * dx;
    if (std::fabs(x - 20.0f) < 3.0f || std::fabs(x - 250.0f) < 3.0f)
        return false;
    if (r < 600.0f && x > 20.0f && x < 250.0f)
        out = GEVector3(x, -200.0f, z);
    return true;
}

bool Contains(const std::vector<std::string>& list, const char* value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

TEST_F(ArenaTest, GuardsSeeHearWalkFightDieAndSinkTheSameWayEveryRun)
{
    const ArenaRun first = RunArena(*this, [this](ArenaApplication& app) { return Run(app); });

    // Sight: inside the cone, behind the sight wall, outside the cone, behind the guard, straight ahead.
    EXPECT_EQ(first.sight, (std::vector<int>{1, 0, 0, 0, 1}));
    // Hearing (near 400, far 1000): a whistle at 700 yes, a run at 700 no, a run at 300 yes, a whistle at
    // 1100 no, silence no.
    EXPECT_EQ(first.hearing, (std::vector<int>{1, 0, 1, 0, 0}));
    EXPECT_EQ(first.deaf, (std::vector<int>{0, 0, 1}));

    // The cone with the hero 300 ahead: (1 - 300² / 600²) x 90 degrees wide, forty segments, each edge at the
    // range or on the sight wall.
    EXPECT_NEAR(first.coneAngle, 0.75f * 1.5707963f, 1e-4f);
    ASSERT_EQ(first.cone.size(), 120u);
    const float step = first.coneAngle / 40.0f;
    const float start = first.coneAngle / 2.0f + 3.14159265f;
    int clipped = 0;
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(first.cone[3 * i].x, 0.0f, 1e-3f);
        EXPECT_NEAR(first.cone[3 * i].y, 0.0f, 1e-3f);
        for (int e = 0; e < 2; ++e)
        {
            GEVector3 expected;
            if (!ExpectedEdge(start - step * static_cast<float>(i + e), 10.0f, expected))
                continue;
            const GEVector3& got = first.cone[3 * i + 1 + e];
            EXPECT_NEAR(got.x, expected.x, 1.5f);
            EXPECT_NEAR(got.y, expected.y, 1.5f);
            EXPECT_NEAR(got.z, 10.0f, 1e-3f);
            clipped += expected.y == -200.0f ? 1 : 0;
        }
    }
    EXPECT_GT(clipped, 10); // the wall cuts the right part of the cone
    // The last edge, 33.75 degrees right of the guard's facing, ends on the wall at x = 200 tan(33.75).
    EXPECT_NEAR(first.cone[119].x, 200.0f * std::tan(0.75f * 0.7853982f), 1.5f);
    EXPECT_NEAR(first.cone[119].y, -200.0f, 1.5f);

    // The patrol: around the patrol wall through WP_N, to within reach of WP_W.
    EXPECT_EQ(first.patrolPath, (std::vector<std::string>{"WP_A", "WP_N", "WP_W", "WP_W"}));
    EXPECT_LT(first.nearestN, 100.0f);
    EXPECT_GT(first.patrolEnd, 0);
    EXPECT_LT(first.patrolEndToW, 100.0f);

    // The fight: three counted in, none left when all are gone.
    EXPECT_EQ(first.fightCountAtStart, 3);
    EXPECT_EQ(first.fightCountAtEnd, 0);
    EXPECT_EQ(first.thinkErrors, 0);
    EXPECT_EQ(first.jaugeErrors, 0);
    for (const char* name : {"Garde1", "Gueux1", "Affame1"})
    {
        SCOPED_TRACE(name);
        const auto& brain = first.brainStates.at(name);
        const auto& states = first.automateStates.at(name);
        EXPECT_TRUE(Contains(brain, "IASTATE_HIT_PLAYER"));
        EXPECT_TRUE(Contains(brain, "IASTATE_TAKING_DAMAGE"));
        EXPECT_TRUE(Contains(states, "STA_COUP1"));
        EXPECT_TRUE(Contains(states, "STA_FIGHT_DMG_RIGHT")); // hit from the right
        EXPECT_TRUE(Contains(states, "STA_FIGHT_DEAD"));
        EXPECT_TRUE(first.blowWindowOpened.at(name));
        EXPECT_TRUE(first.hidden.at(name));
        EXPECT_LE(first.lowest.at(name), -200.0f);
    }
    // The guard that ended its patrol far away ran to the hero (around the wall); the beggar and the starving
    // were within 300 and closed in step by step.
    EXPECT_TRUE(Contains(first.brainStates.at("Garde1"), "IASTATE_RUN_TO_PLAYER"));
    EXPECT_TRUE(Contains(first.automateStates.at("Garde1"), "STA_RUN"));
    EXPECT_FALSE(Contains(first.brainStates.at("Gueux1"), "IASTATE_RUN_TO_PLAYER"));
    EXPECT_TRUE(Contains(first.brainStates.at("Gueux1"), "IASTATE_GET_CLOSE_TO_PLAYER"));
    EXPECT_TRUE(Contains(first.brainStates.at("Affame1"), "IASTATE_GET_CLOSE_TO_PLAYER"));
    EXPECT_TRUE(Contains(first.brainStates.at("Affame1"), "IASTATE_GUARD"));

    // The sword's trail: a quad a frame while it sweeps (twelve frames), then the ring fades out and empties.
    ASSERT_EQ(first.trailTriangles.size(), 25u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(first.trailTriangles[i], 2 * i) << i;
    EXPECT_EQ(first.trailTriangles[13], 24);
    EXPECT_EQ(first.trailTriangles.back(), 0);

    // The same seed, the same run.
    const ArenaRun second = RunArena(*this, [this](ArenaApplication& app) { return Run(app); });
    EXPECT_EQ(second.trace, first.trace);
    EXPECT_EQ(second.frames, first.frames);
}
