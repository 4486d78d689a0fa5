// What the sample level's characters see, in scripted runs of KestraneStatic (headless, fixed frame time): the
// servant by the hall's far wall watches the hall; the hero who runs to the spot behind the pillar before him
// passes out of his sight there, the hero who stops a little to the side of it, as far away, stays in view. The
// trace's "sees" and "loses-sight" lines say when the servant starts and stops seeing the hero; its hero and
// pose lines say where the two stand.
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

/// The hall's first pillar: its centre and half its width (its collision box).
constexpr float kPillar[2] = {250.0f, 250.0f};
constexpr float kPillarHalf = 30.0f;

/// True when the segment from a to b (ground plane) passes through the pillar's square.
bool CrossesPillar(const float a[2], const float b[2])
{
    float t0 = 0.0f, t1 = 1.0f;
    for (int axis = 0; axis < 2; ++axis)
    {
        const float d = b[axis] - a[axis];
        const float lo = kPillar[axis] - kPillarHalf - a[axis], hi = kPillar[axis] + kPillarHalf - a[axis];
        if (d == 0.0f)
        {
            if (lo > 0.0f || hi < 0.0f)
                return false;
            continue;
        }
        float enter = lo / d, leave = hi / d;
        if (enter > leave)
            std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
    }
    return t0 <= t1;
}

class SampleLevelSight : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        m_Folder = m_Temp.Path();
    }

    /// Plays the level headless with the scripted keys for frames frames; the trace's text.
    std::string Play(const std::string& keys, int frames)
    {
        std::ofstream(m_Folder / "keys.input") << keys;
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(SAMPLE_LEVEL_DATA, m_Folder, frames);
        command.arguments.insert(command.arguments.end(), {"-nologos", "-input", (m_Folder / "keys.input").string()});
        const game_run_test::GameRun run = game_run_test::RunGame(command);
        EXPECT_EQ(run.exitCode, 0) << run.output << ReadText(m_Folder / "game.log");
        return ReadText(m_Folder / "trace.txt");
    }

    test::TempFolder m_Temp;
    fs::path m_Folder;
};

TEST_F(SampleLevelSight, ThePillarHidesTheHeroFromTheServantAndAClearLineDoesNot)
{
    // From the start, in the servant's view, the hero runs toward the hall camera's corner and to its left,
    // and stands still: held long, the keys bring him behind the first pillar as the servant sees it (about
    // 560 away, within his sight); let go of sooner, a little to its side, about as far away.
    struct Case
    {
        const char* name;
        const char* keys;
        bool hidden;
    } cases[] = {
        {"behind the pillar", "10 DOWN down\n10 LEFT down\n40 DOWN up\n40 LEFT up\n", true},
        {"beside the pillar", "10 DOWN down\n10 LEFT down\n20 DOWN up\n35 LEFT up\n", false},
    };
    constexpr int kFrames = 75;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string trace = Play(c.keys, kFrames);
        const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);

        // Where they stand at the end: the hero still, the servant at his place.
        const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
        ASSERT_GE(hero.size(), 3u) << trace;
        const game_run_test::TraceHero& last = hero.back();
        EXPECT_EQ(last.frame, kFrames);
        EXPECT_EQ(last.state, "state=STA_WAIT") << trace;
        EXPECT_FLOAT_EQ(hero[hero.size() - 2].x, last.x) << "the hero has stopped";
        EXPECT_FLOAT_EQ(hero[hero.size() - 2].y, last.y) << "the hero has stopped";
        float servant[2] = {};
        bool posed = false;
        for (const TraceEvent& event : events)
            if (event.text.compare(0, 13, "pose Servant ") == 0)
                posed = std::istringstream(event.text.substr(13)) >> servant[0] >> servant[1] ? true : posed;
        ASSERT_TRUE(posed) << trace;
        const float spot[2] = {last.x, last.y};
        EXPECT_EQ(CrossesPillar(servant, spot), c.hidden) << "the hero at " << spot[0] << " " << spot[1];
        EXPECT_GT(std::hypot(spot[0] - servant[0], spot[1] - servant[1]), 500.0f);

        // What the servant saw: the hero from the start, then, behind the pillar, no more.
        std::vector<TraceEvent> sight;
        for (const TraceEvent& event : events)
            if (event.text == "sees Servant Tivaud" || event.text == "loses-sight Servant Tivaud")
                sight.push_back(event);
        ASSERT_FALSE(sight.empty()) << trace;
        EXPECT_EQ(sight.front().text, "sees Servant Tivaud");
        EXPECT_LE(sight.front().frame, 1);
        if (c.hidden)
        {
            EXPECT_EQ(sight.back().text, "loses-sight Servant Tivaud") << trace;
            EXPECT_GT(sight.back().frame, 10) << "lost once he ran";
            EXPECT_LT(sight.back().frame, hero[hero.size() - 2].frame) << "lost before he stood still";
        }
        else
            EXPECT_EQ(sight.size(), 1u) << "in view all along: " << trace;
    }
}
} // namespace
