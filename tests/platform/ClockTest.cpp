/*
 * Checks the platform clock in both of its modes: a manual one that moves only through
 * AdvanceManualClock, and the real one. The mode is shared state, so the first test switches it
 * back at its end.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace
{
TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    platform::SetManualClock(true, 1000);
    EXPECT_EQ(platform::GetTimeMs(), 1000u);
    platform::SleepMs(5);
    EXPECT_EQ(platform::GetTimeMs(), 1000u);
    platform::AdvanceManualClock(250);
    EXPECT_EQ(platform::GetTimeMs(), 1250u);
    EXPECT_DOUBLE_EQ(platform::GetTimeSeconds(), 1.25);
    // 0xfffffff0 + 0x20 is 0x100000010, of which 32 bits keep 0x10.
    platform::SetManualClock(true, 0xfffffff0u);
    platform::AdvanceManualClock(0x20);
    EXPECT_EQ(platform::GetTimeMs(), 0x10u); // wraps like the original's 32-bit millisecond counter
    platform::SetManualClock(false);
}

TEST(Clock, RealClockIsMonotonicAndAdvancesWhileSleeping)
{
    platform::SetManualClock(false);
    uint32_t before = platform::GetTimeMs();
    double beforeSeconds = platform::GetTimeSeconds();
    platform::SleepMs(20);
    uint32_t after = platform::GetTimeMs();
    // Unsigned subtraction stays right across a wrap; 19 leaves a millisecond for rounding.
    EXPECT_GE(after - before, 19u);
    EXPECT_GE(platform::GetTimeSeconds() - beforeSeconds, 0.019);
}
} // namespace
