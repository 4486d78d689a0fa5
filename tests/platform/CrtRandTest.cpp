/*
 * Pins CrtRand to known values for fixed seeds, then checks its range, its repeatability and the
 * independence of CrtRandGenerator. CrtSrand restarts a sequence that all callers share, so each
 * test seeds it before drawing.
 */
#include "platform/crtrand.h"

#include <gtest/gtest.h>

namespace
{
// Reference outputs of the MSVC run-time library's rand().
TEST(CrtRand, MatchesTheMsvcSequenceAfterSrand1)
{
    platform::CrtSrand(1);
    for (int expected : {41, 18467, 6334, 26500, 19169})
        EXPECT_EQ(platform::CrtRand(), expected);
}

TEST(CrtRand, MatchesTheMsvcSequenceAfterSrand0)
{
    platform::CrtSrand(0);
    EXPECT_EQ(platform::CrtRand(), 38);
    EXPECT_EQ(platform::CrtRand(), 7719);
}

TEST(CrtRand, StaysInRangeAndRepeatsAfterTheSameSeed)
{
    platform::CrtSrand(0xdeadbeef);
    int first[100];
    for (int& value : first)
    {
        value = platform::CrtRand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, platform::kCrtRandMax);
    }
    platform::CrtSrand(0xdeadbeef);
    for (int value : first)
        EXPECT_EQ(platform::CrtRand(), value);
}
} // namespace

namespace
{
TEST(CrtRand, AGeneratorOfItsOwnGivesTheSameSequenceWhateverTheSharedStateDoes)
{
    platform::CrtRandGenerator generator;
    platform::CrtSrand(7);
    // The generator has not been seeded, so matching the values of seed 1 shows that it starts as
    // if seeded with 1, while the shared state runs from 7.
    for (int expected : {41, 18467, 6334, 26500, 19169})
    {
        EXPECT_EQ(generator.Next(), expected);
        (void)platform::CrtRand(); // the shared state moves on without touching the generator
    }
    generator.Seed(0);
    EXPECT_EQ(generator.Next(), 38);
}
} // namespace
