// Clocks: a table of clocks (loop, ping-pong, once; start, length, speed, reversed, pauses, the timer
// multiplier) driven by the core's manual clock, checked after every update.
#include "World/GEClock.h"

#include "Foundation/GECoreLoader.h"
#include "platform/clock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
struct Step
{
    uint32_t ms;  // real time before the update
    float time;   // expected time after it
    int loops;    // expected loop count
    int reversed; // expected direction
    int finished; // expected finished flag
};

struct ClockCase
{
    const char* name;
    int type;
    uint32_t start, length;
    float speed, time;
    int reversed;
    std::vector<Step> steps;
};

class GEClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZpxLoadCore(), 0);
        platform::SetManualClock(true, 5000);
    }
    void TearDown() override
    {
        GETimerMultiplier = 1.0f;
        platform::SetManualClock(false);
    }
};
} // namespace

TEST_F(GEClockTest, EveryTypeGivesItsTimesUpdateByUpdate)
{
    // At speed 25, 40 ms is one frame.
    const ClockCase cases[] = {
        {"loop wraps past its end", GEClock::Loop, 0, 100, 25, 95, 0, {{400, 5, 1, 0, 0}, {400, 15, 1, 0, 0}}},
        {"loop runs to exactly its end", GEClock::Loop, 0, 100, 25, 90, 0, {{400, 100, 0, 0, 0}, {40, 1, 1, 0, 0}}},
        {"reversed loop re-enters from its end", GEClock::Loop, 0, 100, 25, 5, 1, {{400, 95, 1, 1, 0}}},
        // The wrap is fmod of the time itself, plus the start: 115 wraps to 15 + 10, then 125 to 25 + 10.
        {"loop with a start wraps the time and adds the start",
         GEClock::Loop,
         10,
         100,
         25,
         105,
         0,
         {{400, 25, 1, 0, 0}, {4000, 35, 2, 0, 0}}},
        {"reversed loop with a start", GEClock::Loop, 10, 100, 25, 15, 1, {{400, 105, 1, 1, 0}}},
        {"loop of length 0 stands at its start", GEClock::Loop, 7, 0, 25, 7, 0, {{400, 7, 1, 0, 0}, {40, 7, 2, 0, 0}}},
        {"reversed loop of length 0", GEClock::Loop, 7, 0, 25, 7, 1, {{400, 7, 1, 1, 0}}},
        {"ping-pong turns at both ends",
         GEClock::PingPong,
         0,
         20,
         25,
         15,
         0,
         {{400, 20, 0, 1, 0}, {400, 10, 0, 1, 0}, {600, 0, 0, 0, 0}, {200, 5, 0, 0, 0}}},
        {"ping-pong with a start", GEClock::PingPong, 30, 20, 25, 45, 0, {{240, 50, 0, 1, 0}, {1000, 30, 0, 0, 0}}},
        {"once stops at its end", GEClock::Once, 0, 20, 25, 15, 0, {{400, 20, 0, 0, 1}, {400, 20, 0, 0, 1}}},
        {"reversed once stops at its start", GEClock::Once, 4, 20, 25, 9, 1, {{400, 4, 0, 1, 1}, {40, 4, 0, 1, 1}}},
        {"speed doubles the frames", GEClock::Once, 0, 100, 50, 0, 0, {{400, 20, 0, 0, 0}}},
        {"speed 0 holds the time", GEClock::Loop, 0, 100, 0, 12, 0, {{4000, 12, 0, 0, 0}}},
        {"an update without elapsed time changes nothing", GEClock::Loop, 0, 100, 25, 12, 0, {{0, 12, 0, 0, 0}}},
        // A paused frame does not update the clock; the next update takes the whole time since the last one.
        {"a pause is caught up at the next update",
         GEClock::Loop,
         0,
         100,
         25,
         0,
         0,
         {{40, 1, 0, 0, 0}, {2000, 51, 0, 0, 0}}},
    };
    for (const ClockCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        GEClock clock;
        clock.m_nType = c.type;
        clock.m_nStart = c.start;
        clock.m_nLength = c.length;
        clock.m_fSpeed = c.speed;
        clock.m_fTime = c.time;
        clock.m_bReversed = static_cast<uint8_t>(c.reversed);
        int index = 0;
        for (const Step& step : c.steps)
        {
            SCOPED_TRACE(index++);
            platform::AdvanceManualClock(step.ms);
            ASSERT_EQ(clock.Update(), 0);
            EXPECT_NEAR(clock.m_fTime, step.time, 1e-3f);
            EXPECT_FALSE(std::isnan(clock.m_fTime));
            EXPECT_EQ(clock.m_nLoopCount, step.loops);
            EXPECT_EQ(clock.m_bReversed, step.reversed);
            EXPECT_EQ(clock.m_bFinished, step.finished);
        }
    }
}

TEST_F(GEClockTest, ConstructionResetMultiplierAndUnknownType)
{
    GEClock clock;
    EXPECT_EQ(clock.m_fSpeed, 25.0f);
    EXPECT_EQ(clock.m_nType, GEClock::Loop);
    EXPECT_EQ(clock.m_Timer.GetStartTime(), 5.0f);
    EXPECT_EQ(clock.m_Timer.GetStopTime(), 5.0f);

    // The timer multiplier scales the real time.
    clock.m_nLength = 100;
    GETimerMultiplier = 0.5f;
    platform::AdvanceManualClock(400);
    ASSERT_EQ(clock.Update(), 0);
    EXPECT_NEAR(clock.m_fTime, 5.0f, 1e-4f);
    GETimerMultiplier = 1.0f;
    const float time = clock.m_fTime;

    // An unknown type answers 100 and leaves the time and the timer's start alone.
    clock.m_nType = 7;
    const float start = clock.m_Timer.GetStartTime();
    platform::AdvanceManualClock(400);
    EXPECT_EQ(clock.Update(), GE_CLOCK_TYPE_UNKNOWN);
    EXPECT_EQ(clock.m_fTime, time);
    EXPECT_EQ(clock.m_Timer.GetStartTime(), start);

    // Reset puts the time at the start, or at the end when reversed.
    clock.m_nType = GEClock::Once;
    clock.m_nStart = 10;
    clock.m_nLength = 30;
    clock.m_nLoopCount = 4;
    clock.m_bFinished = 1;
    clock.Reset();
    EXPECT_EQ(clock.m_fTime, 10.0f);
    EXPECT_EQ(clock.m_nLoopCount, 0);
    EXPECT_EQ(clock.m_bFinished, 0);
    EXPECT_EQ(clock.m_Timer.GetStartTime(), clock.m_Timer.GetStopTime());
    clock.m_bReversed = 1;
    clock.Reset();
    EXPECT_EQ(clock.m_fTime, 40.0f);
}
