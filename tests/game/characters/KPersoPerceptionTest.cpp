// Sight, hearing and detection (none for a character that is down), the sight cache, and the vision cone's
// width and switches.
#include "ArenaPersoFixture.h"
#include "World/GEColliderList.h"
#include "World/GEDummy.h"
#include "app/KGameTrace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace arena_test;

namespace
{
constexpr float kQuarterTurn = 1.5707963f;

/// The hero at distance d and angle b (radians, positive to the guard's right) from a guard at the origin
/// facing -y; his nodes follow at once.
void PlaceHero(KPerso* hero, float d, float b)
{
    hero->m_Position[0] = d * std::sin(b);
    hero->m_Position[1] = -d * std::cos(b);
    hero->m_Position[2] = 10.0f;
    hero->m_bRebuildMatrix = 1;
    hero->UpdateMatrix();
}
} // namespace

TEST_F(ArenaPersoTest, TheFieldNarrowsWithDistanceAndAgainstAWall)
{
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, -300.0f);
    KPerso* hero = gKestraneApp->m_pHero;
    // Range 600, angle 90 degrees: at 300 the field is 0.75 x 90 degrees, 0.375 x 90 each side.
    struct Case
    {
        float d, b;
        bool wall, seen;
    } cases[] = {
        {300, 0.0f, false, true},
        {300, 0.36f * kQuarterTurn, false, true},
        {300, 0.39f * kQuarterTurn, false, false},
        {300, -0.36f * kQuarterTurn, false, true},
        {300, 0.18f * kQuarterTurn, true, true},
        {300, 0.2f * kQuarterTurn, true, false},
        {599, 0.0f, false, true},
        {600, 0.0f, false, false},
        {100, 3.0f, false, false},
    };
    for (const Case& c : cases)
    {
        PlaceHero(hero, c.d, c.b);
        hero->mAgainstWall = c.wall;
        EXPECT_EQ(guard->CanSee(hero), c.seen) << c.d << " " << c.b << " " << c.wall;
        EXPECT_EQ(guard->mCanSeeResult, c.seen);
    }
    EXPECT_FALSE(guard->CanSee(guard));
}

TEST_F(ArenaPersoTest, TheSightCacheCastsOneRayForARepeatedQuestionAndNeverAStaleAnswer)
{
    ASSERT_EQ(m_pScene->MergeFile("Datas\\Decors\\arena.qs3"), 0);
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, -300.0f);
    KPerso* hero = gKestraneApp->m_pHero;
    // Behind the sight wall before the guard has his collider list: nothing to cast against, and the answer is
    // not kept for the same ray once the list is there.
    hero->m_Position[0] = 80.0f, hero->m_Position[1] = -400.0f;
    hero->UpdateMatrix();
    ASSERT_EQ(guard->m_pColliders, nullptr);
    EXPECT_TRUE(guard->CanSee(hero));
    guard->FillDynamicColliders();
    ASSERT_NE(guard->m_pColliders, nullptr);
    EXPECT_FALSE(guard->CanSee(hero));
    ASSERT_EQ(guard->m_pColliders->GetStaticCount(), 2);
    PlaceHero(hero, 300, -0.1f); // left of the sight wall

    int calls = GEColliderListCalls;
    EXPECT_TRUE(guard->CanSee(hero));
    EXPECT_EQ(GEColliderListCalls, calls + 1);
    EXPECT_TRUE(guard->CanSee(hero));
    EXPECT_EQ(GEColliderListCalls, calls + 1); // nothing moved: the cached answer

    // A question answered before the ray (out of range) drops the cache: the same ray asked again is cast
    // again and answers what it sees now.
    const float range = guard->mVisionDistance;
    guard->mVisionDistance = 100.0f;
    EXPECT_FALSE(guard->CanSee(hero));
    guard->mVisionDistance = range;
    calls = GEColliderListCalls;
    EXPECT_TRUE(guard->CanSee(hero));
    EXPECT_EQ(GEColliderListCalls, calls + 1);

    // Another target on the same ray is another question.
    float head[3] = {};
    ASSERT_EQ(hero->GetNodeTranslation("#P_Bip_Head", head), 0);
    GEDummy marker(false);
    std::copy(head, head + 3, marker.m_Position);
    calls = GEColliderListCalls;
    EXPECT_TRUE(guard->CanSee(&marker));
    EXPECT_EQ(GEColliderListCalls, calls + 1);

    // Behind the sight wall: the ray hits it.
    hero->m_Position[0] = 80.0f, hero->m_Position[1] = -400.0f;
    hero->UpdateMatrix();
    EXPECT_FALSE(guard->CanSee(hero));
    hero->m_Position[0] = -80.0f;
    hero->UpdateMatrix();
    EXPECT_TRUE(guard->CanSee(hero));
}

TEST_F(ArenaPersoTest, HearingAndDetectionGoByRangeAndNoise)
{
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, 0.0f);
    KPerso* hero = gKestraneApp->m_pHero;
    // Hearing near 400, far 1000; detection near 600, far 1200 (the defaults).
    struct Case
    {
        float d;
        int32_t noise;
        bool heard;
        int detection;
    } cases[] = {
        {300, kNoiseRun, true, 1},
        {700, kNoiseRun, false, 2},
        {700, kNoiseLanding, false, 2},
        {700, kNoiseWhistle, true, 2},
        {700, kNoiseStone, true, 2},
        {700, 0x02, true, 2},
        {700, kNoiseRun | kNoiseWhistle, false, 2},
        {1100, kNoiseWhistle, false, 2},
        {300, 0, false, 1},
        {1300, kNoiseWhistle, false, 0},
    };
    for (const Case& c : cases)
    {
        hero->m_Position[1] = c.d;
        hero->GetNoise() = c.noise;
        EXPECT_EQ(guard->CanHear(hero), c.heard) << c.d << " " << c.noise;
        EXPECT_EQ(guard->GetDetectionLevel(hero), c.detection) << c.d;
    }
    hero->m_Position[1] = 300.0f;
    hero->GetNoise() = kNoiseWhistle;
    guard->mCanHear = false;
    EXPECT_FALSE(guard->CanHear(hero));
}

TEST_F(ArenaPersoTest, TheConeIsNeverNarrowerThanAnEighthTurnNorWiderThanTheVisionAngle)
{
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, 0.0f);
    KPerso* hero = gKestraneApp->m_pHero;
    KPersoVisionField* field = guard->mVisionField;
    ASSERT_NE(field, nullptr);
    guard->ShowVisionField(true);
    EXPECT_EQ(field->m_bShown, 1);
    EXPECT_EQ(field->m_Color.m_fDuration, 1.0f);
    EXPECT_EQ(field->m_Color.m_Target[1], kVisionFieldDefaultColor[1]);
    struct Case
    {
        float heroY;
        bool wall;
        float width;
    } cases[] = {
        {0, false, kQuarterTurn}, {300, false, 0.75f * kQuarterTurn}, {300, true, 0.375f * kQuarterTurn},
        {590, false, 0.3926991f}, {5000, false, 0.3926991f},
    };
    const float origin[3] = {0, 0, 10};
    for (const Case& c : cases)
    {
        hero->m_Position[1] = c.heroY;
        hero->mAgainstWall = c.wall;
        field->Build(origin, 0.0f, kQuarterTurn, 600.0f);
        EXPECT_NEAR(field->m_fAngle, c.width, 1e-5f) << c.heroY;
        EXPECT_EQ(field->Draw(), std::min(40, 1 + static_cast<int>(c.width * 33.333336f)));
    }
    // The scripts' colours; a perso without cone ignores every call.
    guard->SetVisionFieldColor(kVisionFieldAlertColor[0], kVisionFieldAlertColor[1], kVisionFieldAlertColor[2], 1.0f);
    guard->SetVisionFieldColorSmoothing(50.0f);
    EXPECT_EQ(field->m_Color.m_Target[1], kVisionFieldAlertColor[1]);
    EXPECT_EQ(field->m_Color.m_fDuration, 50.0f);
    guard->mNoVisionField = true;
    guard->ShowVisionField(false);
    guard->SetVisionFieldColorSmoothing(3.0f);
    EXPECT_EQ(field->m_bShown, 1);
    EXPECT_EQ(field->m_Color.m_fDuration, 50.0f);
}

TEST_F(ArenaPersoTest, ACharacterThatIsDownPerceivesNothing)
{
    KPerso* guard = HeroAndGuard("garde.prs", 0.0f, -300.0f);
    KPerso* hero = gKestraneApp->m_pHero;
    std::string folder = (std::filesystem::temp_directory_path() / "perception-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string trace = std::string(folder) + "/trace.txt";
    ASSERT_TRUE(KGameTrace::Open(trace.c_str()));

    // Up, the guard sees the hero in front of him (the first sight goes into the trace), hears his whistle
    // and detects him; the hero steps behind him and back.
    PlaceHero(hero, 300, 0.0f);
    hero->GetNoise() = kNoiseWhistle;
    EXPECT_TRUE(guard->CanSee(hero));
    EXPECT_TRUE(guard->CanHear(hero));
    EXPECT_EQ(guard->GetDetectionLevel(hero), 1);
    PlaceHero(hero, 300, 3.0f);
    EXPECT_FALSE(guard->CanSee(hero));

    // Down, the same places give nothing: no sight (and no new "sees" line), no hearing, no detection.
    guard->mDead = true;
    for (float b : {0.0f, 3.0f, 0.0f})
    {
        PlaceHero(hero, 300, b);
        EXPECT_FALSE(guard->CanSee(hero)) << b;
        EXPECT_FALSE(guard->mCanSeeResult);
        EXPECT_FALSE(guard->CanHear(hero));
        EXPECT_EQ(guard->GetDetectionLevel(hero), 0);
    }
    KGameTrace::Close();

    std::ifstream in(trace);
    int sightings = 0;
    for (std::string line; std::getline(in, line);)
        sightings += line.find(" event sees ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(sightings, 1);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
