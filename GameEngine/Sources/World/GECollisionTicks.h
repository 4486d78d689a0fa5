// GECollisionTicks: adds the time a collision query took (in ticks of the monotonic clock, standing in for
// the processor's cycle counter) and one call to a pair of profiling counters when it goes out of scope.
#pragma once

#include <chrono>
#include <cstdint>

class GECollisionTicks
{
public:
    GECollisionTicks(uint64_t& ticks, int32_t& calls)
        : m_Ticks(ticks), m_Calls(calls), m_Start(std::chrono::steady_clock::now())
    {
    }
    ~GECollisionTicks()
    {
        m_Ticks += static_cast<uint64_t>((std::chrono::steady_clock::now() - m_Start).count());
        ++m_Calls;
    }
    GECollisionTicks(const GECollisionTicks&) = delete;
    GECollisionTicks& operator=(const GECollisionTicks&) = delete;

private:
    uint64_t& m_Ticks;
    int32_t& m_Calls;
    std::chrono::steady_clock::time_point m_Start;
};
