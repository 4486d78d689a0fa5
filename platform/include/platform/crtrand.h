// The MSVC-compatible rand()/srand() pair, used wherever the system calls rand(), so results are the same
// on every platform: x = x * 214013 + 2531011, result (x >> 16) & 0x7fff, seed 1 at start.
// One state for the whole process (like the original's single-threaded run-time library).
#pragma once

namespace platform
{
void CrtSrand(unsigned int seed);
int CrtRand();
constexpr int kCrtRandMax = 0x7fff;

/// The same generator with a state of its own, for work whose results must not depend on who else called
/// CrtRand before it: a new generator gives the sequence a fresh process gives (seed 1).
class CrtRandGenerator
{
public:
    explicit CrtRandGenerator(unsigned int seed = 1) : m_state(seed) {}
    void Seed(unsigned int seed) { m_state = seed; }
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7fffu);
    }

private:
    unsigned int m_state;
};
} // namespace platform
