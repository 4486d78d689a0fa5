// Monotonic clock shared by every module (one library, one epoch), with a manual mode for tests.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform
{
namespace
{
using Clock = std::chrono::steady_clock;

Clock::time_point Epoch()
{
    // Fixed by the first call that gets here, so times count from the first real reading, not from
    // process start.
    static const Clock::time_point epoch = Clock::now();
    return epoch;
}

std::atomic<bool> g_manual{false};
std::atomic<uint32_t> g_manualMs{0};
} // namespace

uint32_t GetTimeMs()
{
    if (g_manual.load())
        return g_manualMs.load();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Epoch());
    // Keeps the low 32 bits: the count wraps to 0 after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(elapsed.count());
}

double GetTimeSeconds()
{
    if (g_manual.load())
        return g_manualMs.load() / 1000.0;
    return std::chrono::duration<double>(Clock::now() - Epoch()).count();
}

void SleepMs(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetManualClock(bool enabled, uint32_t startMs)
{
    // Stored before the flag, so a reader that sees manual mode on sees this start value or a
    // later one.
    g_manualMs.store(startMs);
    g_manual.store(enabled);
}

void AdvanceManualClock(uint32_t milliseconds)
{
    g_manualMs.fetch_add(milliseconds);
}
} // namespace platform
