// The world release's steps: run by rank whatever the order of adding, each once however often it is added,
// every step run even after a failure (the first failure answered), and forgotten with the hooks' reset.
#include "Foundation/GEEngineHooks.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace
{
std::string gTrace;
int StepA()
{
    gTrace += 'a';
    return 0;
}
int StepB()
{
    gTrace += 'b';
    return 7;
}
int StepC()
{
    gTrace += 'c';
    return 9;
}
int StepD()
{
    gTrace += 'd';
    return 0;
}
int gSum = 0;
/// A distinct step per index.
template <int I> int Numbered()
{
    gSum += I + 1;
    return 0;
}
template <int... I> int AddNumbered(std::integer_sequence<int, I...>)
{
    return (int(GEAddReleaseWorldStep(Numbered<I>, I)) + ...);
}
} // namespace

TEST(GEEngineHooks, TheWorldReleaseRunsEachStepOnceByRank)
{
    GEResetEngineHooks();
    gTrace.clear();
    EXPECT_EQ(gEngineHooks.ReleaseWorld(), 0);
    EXPECT_EQ(gTrace, "");

    EXPECT_TRUE(GEAddReleaseWorldStep(StepC, 900));
    EXPECT_TRUE(GEAddReleaseWorldStep(StepA, 100));
    EXPECT_TRUE(GEAddReleaseWorldStep(StepB, 400));
    EXPECT_TRUE(GEAddReleaseWorldStep(StepD, 400)); // same rank: after B
    // Added again, in another order and with another rank: each stays once, where it was.
    EXPECT_TRUE(GEAddReleaseWorldStep(StepA, 1000));
    EXPECT_TRUE(GEAddReleaseWorldStep(StepC, 0));
    EXPECT_FALSE(GEAddReleaseWorldStep(nullptr, 0));
    EXPECT_EQ(GEReleaseWorldStepCount(), 4);

    // B fails: C and D still run, B's code is the answer. A second release runs the same steps again.
    EXPECT_EQ(gEngineHooks.ReleaseWorld(), 7);
    EXPECT_EQ(gTrace, "abdc");
    EXPECT_EQ(gEngineHooks.ReleaseWorld(), 7);
    EXPECT_EQ(gTrace, "abdcabdc");

    GEResetEngineHooks();
    EXPECT_EQ(GEReleaseWorldStepCount(), 0);
    gTrace.clear();
    EXPECT_EQ(gEngineHooks.ReleaseWorld(), 0);
    EXPECT_EQ(gTrace, "");
}

TEST(GEEngineHooks, AFullReleaseListRefusesMoreSteps)
{
    GEResetEngineHooks();
    EXPECT_EQ(AddNumbered(std::make_integer_sequence<int, GE_MAX_RELEASE_WORLD_STEPS>()), GE_MAX_RELEASE_WORLD_STEPS);
    EXPECT_EQ(GEReleaseWorldStepCount(), GE_MAX_RELEASE_WORLD_STEPS);
    EXPECT_FALSE(GEAddReleaseWorldStep(StepA, 0));
    gTrace.clear();
    gSum = 0;
    EXPECT_EQ(gEngineHooks.ReleaseWorld(), 0);
    EXPECT_EQ(gTrace, "");
    EXPECT_EQ(gSum, GE_MAX_RELEASE_WORLD_STEPS * (GE_MAX_RELEASE_WORLD_STEPS + 1) / 2);
    GEResetEngineHooks();
}
