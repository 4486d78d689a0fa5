// GETimer: readings of the core's clock, and 0 without a core.
#include "Foundation/GETimer.h"

#include "Foundation/GECoreLoader.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

// Runs a timer on the manual clock, set at 1000 ms, so its readings in seconds are exact. The
// multiplier, the kernel pointer and the clock are globals, so each is put back before the end.
TEST(GETimer, MeasuresTheCoreClockAndReadsZeroWithoutACore)
{
    ASSERT_EQ(ZpxLoadCore(), 0);
    platform::SetManualClock(true, 1000);
    GETimer timer;
    timer.Start();
    platform::AdvanceManualClock(250);
    EXPECT_FLOAT_EQ(timer.GetElapsedNow(false), 0.25f);
    platform::AdvanceManualClock(250);
    timer.Stop();
    EXPECT_FLOAT_EQ(timer.GetStartTime(), 1.0f);
    EXPECT_FLOAT_EQ(timer.GetStopTime(), 1.5f);
    EXPECT_FLOAT_EQ(timer.GetElapsed(false), 0.5f);
    // Only a reading asked for with true is scaled: 0.5 s times 2 gives 1.
    GETimerMultiplier = 2.0f;
    EXPECT_FLOAT_EQ(timer.GetElapsed(true), 1.0f);
    EXPECT_FLOAT_EQ(timer.GetElapsed(false), 0.5f);
    GETimerMultiplier = 1.0f;

    ZPX_KERNEL* kernel = GEKernel;
    GEKernel = nullptr;
    GETimer unbound;
    unbound.Start();
    unbound.Stop();
    EXPECT_EQ(GETimer::Now(), 0.0f);
    EXPECT_EQ(unbound.GetElapsed(true), 0.0f);
    GEKernel = kernel;
    platform::SetManualClock(false);
    EXPECT_EQ(ZpxReleaseCore(), 0);
}
