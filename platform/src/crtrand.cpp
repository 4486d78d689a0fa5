// The MSVC run-time library's rand(): a linear congruential generator whose constants and output bits are
// kept exactly, because textures, palettes and game behaviour computed with it must come out the same on
// every platform. One process-wide state, seeded with 1, like the original.
#include "platform/crtrand.h"

#include <atomic>
#include <cstdint>

namespace platform
{
namespace
{
std::atomic<uint32_t> g_state{1};
}

void CrtSrand(unsigned int seed)
{
    g_state.store(seed, std::memory_order_relaxed);
}

int CrtRand()
{
    uint32_t x = g_state.load(std::memory_order_relaxed) * 214013u + 2531011u;
    g_state.store(x, std::memory_order_relaxed);
    return static_cast<int>((x >> 16) & 0x7fffu);
}
} // namespace platform
