// Monotonic time shared by every module, and sleeping. Tests may switch to a manual clock that only
// moves when told.
#pragma once

#include <cstdint>

namespace platform
{
/// Milliseconds since the process first asked (monotonic; thread-safe).
uint32_t GetTimeMs();
/// Seconds since the process first asked, with sub-millisecond precision.
double GetTimeSeconds();
void SleepMs(uint32_t milliseconds);
/// Manual clock for tests: while on, GetTimeMs returns the manual time, moved by AdvanceManualClock.
void SetManualClock(bool enabled, uint32_t startMs = 0);
void AdvanceManualClock(uint32_t milliseconds);
} // namespace platform
