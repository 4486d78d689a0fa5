// The MSVC-compatible rand()/srand() pair, used wherever the system calls rand(), so results are the same
// on every platform: x = x * 214013 + 2531011, result (x >> 16) & 0x7fff, seed 1 at start.
// One state for the whole process (like the original's single-threaded run-time library).
#pragma once

namespace platform
{
void CrtSrand(unsigned int seed);
int CrtRand();
constexpr int kCrtRandMax = 0x7fff;
} // namespace platform
