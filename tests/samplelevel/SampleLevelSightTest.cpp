// What the sample level's characters see, in scripted runs of KestraneStatic (headless, fixed frame time): the
// servant by the hall's far wall watches the hall; the hero who runs to the spot behind the pillar before him
// passes out of his sight there, the hero who stops a little to the side of it, as far away, stays in view. The
// trace's "sees" and "loses-sight" lines say when the servant starts and stops seeing the hero; its hero and
// pose lines say where the two stand. A knock-out of the servant from behind is witnessed by a guard in the
// hall who has a clear line to it, not by one behind the far pillar (the "knocked-out" and "witness" lines).
#include "platform/temp_folder.h"
#include "samplelevel/GameRunSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using game_run_test::ReadText;
using game_run_test::TraceEvent;

/// The hall's two pillars: their centres and half their width (their collision boxes).
constexpr float kPillar[2] = {250.0f, 250.0f};
constexpr float kFarPillar[2] = {550.0f, 550.0f};
constexpr float kPillarHalf = 30.0f;

/// True when the segment from a to b (ground plane) passes through the square of the pillar at kPillar.
bool CrossesPillar(const float a[2], const float b[2], const float (&pillar)[2] = kPillar)
{
    float t0 = 0.0f, t1 = 1.0f;
    for (int axis = 0; axis < 2; ++axis)
    {
        const float d = b[axis] - a[axis];
        const float lo = pillar[axis] - kPillarHalf - a[axis], hi = pillar[axis] + kPillarHalf - a[axis];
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

/// The little-endian bytes of 32-bit values.
std::string Le32(std::initializer_list<uint32_t> values)
{
    std::string bytes;
    for (uint32_t value : values)
        for (int i = 0; i < 4; ++i)
            bytes += char((value >> (8 * i)) & 0xff);
    return bytes;
}

/// A chunk file's integer item.
std::string ChunkInt(uint32_t value)
{
    return "I" + Le32({value});
}

/// A copy of the sample data in which the servant may be knocked out (his start's first script item sets his
/// knock-out flag in place of throwing his idle event), Guard1 starts at x, y in the hall turned to yaw (his
/// start's place and turn moved) and does not attack when he sees the hero, and the hero carries the club in
/// place of the lock pick. An error text when a file is not as the sample level's build writes it.
std::string MakeKnockOutData(const fs::path& data, float x, float y, float yaw)
{
    if (std::string copied = game_run_test::CopyData(SAMPLE_LEVEL_DATA, data); !copied.empty())
        return copied;
    const fs::path datas = data / "Datas";

    const fs::path scenario = datas / "Scenario/scenario.scn";
    std::string bytes = ReadText(scenario);
    const std::string idle = ChunkInt(1) + ChunkInt(0x1000E) + ChunkInt(20) + ChunkInt(0) + ChunkInt(0) + ChunkInt(1) +
                             "R" + Le32({257}) + std::string("\0Idle\0", 6);
    const size_t at = bytes.find(idle);
    if (at == std::string::npos || bytes.find(idle, at + 1) != std::string::npos)
        return "the servant's idle event";
    // The knock-out flag's block: the flag at 1, the perso's name at 2, 34 bytes; the chunks around it shrink.
    const size_t block = at + idle.size() - 6;
    constexpr uint32_t kShrink = 257 - 34;
    bytes.replace(at + 6, 4, Le32({0x10031}));
    bytes.replace(block - 4, 4, Le32({34}));
    std::string knockOut(34, '\0');
    knockOut.replace(1, 8, std::string("\1Servant", 8));
    bytes.replace(block, 257, knockOut);
    for (size_t q = 32; q < bytes.size();)
    {
        if (q + 9 > bytes.size())
            return "the scenario's items end inside an item";
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + q + (bytes[q] == 'K' ? 5 : 1), 4);
        if (bytes[q] == 'K')
        {
            if (q + 1 < block && block < q + 1 + length)
                bytes.replace(q + 5, 4, Le32({length - kShrink}));
            q += 9;
        }
        else
            q += bytes[q] == 'I' ? 5 : 5 + length;
    }
    // The guard's "SeeHero" script waits for an event of its own that nothing throws.
    const std::string seeHero = ChunkInt(16) + ChunkInt(0x20001) + ChunkInt(80);
    const size_t see = bytes.find(seeHero);
    if (see == std::string::npos)
        return "the guard's SeeHero script";
    bytes.replace(see + 6, 4, Le32({0x20000}));
    std::ofstream(scenario, std::ios::binary | std::ios::trunc) << bytes;

    const fs::path gameplay = datas / "Levels/SampleLevel/gameplay.qs3";
    bytes = ReadText(gameplay);
    auto floats = [](float a, float b, float c)
    {
        std::string text(12, '\0');
        const float values[3] = {a, b, c};
        std::memcpy(text.data(), values, 12);
        return text;
    };
    // The start's matrix: its rows turn (cos, sin), (-sin, cos), then the up axis, then the place.
    const size_t start = bytes.find(floats(1250.0f, 600.0f, 30.0f));
    if (start == std::string::npos || start < 48 || bytes.compare(start - 44, 4, Le32({0x3f800000})) != 0 ||
        bytes.compare(start - 32, 4, Le32({0xbf800000})) != 0)
        return "the guard's start";
    bytes.replace(start, 12, floats(x, y, 30.0f));
    bytes.replace(start - 48, 8, floats(std::cos(yaw), std::sin(yaw), 0.0f).substr(0, 8));
    bytes.replace(start - 32, 8, floats(-std::sin(yaw), std::cos(yaw), 0.0f).substr(0, 8));
    std::ofstream(gameplay, std::ios::binary | std::ios::trunc) << bytes;

    const fs::path objects = datas / "Objects/SampleLevel";
    std::string club = ReadText(objects / "lockpick.obj");
    const size_t name = club.find("LockPick");
    if (name == std::string::npos)
        return "the lock pick's name";
    std::ofstream(objects / "club.obj", std::ios::binary) << club.replace(name, 8, "Club");
    const fs::path hero = datas / "Persos/SampleLevel/tivaud.prs";
    std::string prs = ReadText(hero);
    const size_t file = prs.find("lockpick.obj"), identifier = prs.find("[OBJECT_IDENTIFIER] 43");
    if (file == std::string::npos || identifier == std::string::npos)
        return "the hero's lock pick";
    prs.replace(identifier, 22, "[OBJECT_IDENTIFIER] 44");
    prs.replace(file, 12, "club.obj");
    std::ofstream(hero, std::ios::binary | std::ios::trunc) << prs;

    return {};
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
    std::string Play(const std::string& keys, int frames, const fs::path& data = SAMPLE_LEVEL_DATA)
    {
        std::ofstream(m_Folder / "keys.input") << keys;
        game_run_test::GameCommand command = game_run_test::HeadlessPlay(data, m_Folder, frames);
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

TEST_F(SampleLevelSight, AGuardBehindTheFarPillarDoesNotWitnessAKnockOutAndOneInTheOpenDoes)
{
    // The hero runs up the hall's west wall and along its north wall behind the servant, who watches the hall
    // (south), turns toward him and, within reach and unseen, knocks him out with the club (the skill key,
    // Page Up). Guard1 stands by the hall's east wall facing the spot of the blow: behind the far pillar, or
    // further north in the open. Neither the way nor the blow changes with him.
    struct Case
    {
        const char* name;
        float x, y;
        bool witnessed;
    } cases[] = {{"behind the far pillar", 700.0f, 455.0f, false}, {"in the open", 700.0f, 740.0f, true}};
    const char* keys = "5 UP down\n75 UP up\n75 RIGHT down\n103 RIGHT up\n103 DOWN down\n113 DOWN up\n118 201 click\n";
    constexpr float kBlow[2] = {241.7f, 748.1f}; // where the hero stands still to strike
    constexpr int kFrames = 150;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path data = m_Folder / c.name;
        const float yaw = std::atan2(kBlow[0] - c.x, c.y - kBlow[1]); // a yaw faces (sin, -cos)
        ASSERT_EQ(MakeKnockOutData(data, c.x, c.y, yaw), "");
        const std::string trace = Play(keys, kFrames, data);
        fs::remove_all(data);
        const std::vector<TraceEvent> events = game_run_test::TraceEvents(trace);
        EXPECT_NE(game_run_test::FindTraceEvent(events, "script CHANGEKNOCKOUTFLAG Servant"), nullptr) << trace;

        // Where they stand: the hero at the spot of the blow, behind the servant; Guard1 at his place.
        const std::vector<game_run_test::TraceHero> hero = game_run_test::TraceHeroLines(trace);
        ASSERT_FALSE(hero.empty()) << trace;
        const TraceEvent* at = nullptr;
        for (const TraceEvent& event : events)
            if (event.text.compare(0, 11, "pose Guard1") == 0)
                at = &event;
        ASSERT_NE(at, nullptr) << trace;
        float guard[2] = {};
        ASSERT_TRUE(std::istringstream(at->text.substr(12)) >> guard[0] >> guard[1]) << at->text;
        EXPECT_FLOAT_EQ(guard[0], c.x);
        EXPECT_FLOAT_EQ(guard[1], c.y);
        const game_run_test::TraceHero& strike = hero.back();
        EXPECT_NEAR(strike.x, kBlow[0], 1.0f) << trace;
        EXPECT_NEAR(strike.y, kBlow[1], 1.0f) << trace;
        const float spot[2] = {strike.x, strike.y};
        EXPECT_EQ(CrossesPillar(guard, spot, kFarPillar), !c.witnessed);

        // The blow: the servant, who does not see the hero, is knocked out; Guard1 sees it happen or not.
        const TraceEvent* knockedOut = game_run_test::FindTraceEvent(events, "knocked-out Servant by Tivaud");
        ASSERT_NE(knockedOut, nullptr) << trace;
        EXPECT_GT(knockedOut->frame, 118);
        EXPECT_EQ(game_run_test::CountTraceEvents(events, "knock-out-failed "), 0u) << trace;
        const TraceEvent* witness = game_run_test::FindTraceEvent(events, "witness Guard1 Tivaud");
        if (c.witnessed)
        {
            ASSERT_NE(witness, nullptr) << trace;
            EXPECT_GT(witness->frame, 118) << "during the knock-out";
        }
        else
            EXPECT_EQ(game_run_test::CountTraceEvents(events, "witness "), 0u) << trace;
    }
}
} // namespace
