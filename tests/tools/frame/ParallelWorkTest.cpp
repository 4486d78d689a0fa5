// The job's parallel step: every item computed once on a worker of its own range, the first failure handed
// back once every thread has stopped, and the thread count a job's size is worth.
#include "frame/ParallelWork.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(ParallelWorkTest, EveryItemRunsOnceOnAWorkerOfTheRange)
{
    struct Case
    {
        int Count;
        int Threads;
    };
    for (const Case& test : {Case{0, 4}, Case{1, 4}, Case{7, 1}, Case{7, 0}, Case{100, 4}, Case{3, 16}})
    {
        std::vector<std::atomic<int>> runs(size_t(test.Count));
        std::atomic<bool> worker_in_range{true};
        const int workers = std::max(1, std::min(test.Threads, test.Count));
        zpx_tools::Run_Parallel(test.Count, test.Threads,
                                [&](int index, int worker)
                                {
                                    ++runs[size_t(index)];
                                    if (worker < 0 || worker >= workers)
                                        worker_in_range = false;
                                });
        for (int i = 0; i < test.Count; ++i)
            EXPECT_EQ(runs[size_t(i)].load(), 1) << test.Count << " items on " << test.Threads << ", item " << i;
        EXPECT_TRUE(worker_in_range.load()) << test.Count << " items on " << test.Threads;
    }
}

TEST(ParallelWorkTest, AFailingItemIsRethrownAfterTheThreadsStop)
{
    std::atomic<int> running{0};
    std::string what;
    try
    {
        zpx_tools::Run_Parallel(64, 4,
                                [&](int index, int /*worker*/)
                                {
                                    ++running;
                                    if (index == 5)
                                    {
                                        --running;
                                        throw std::runtime_error("item 5");
                                    }
                                    std::this_thread::yield();
                                    --running;
                                });
    }
    catch (const std::runtime_error& error)
    {
        what = error.what();
    }
    EXPECT_EQ(what, "item 5");
    // No task still runs once the call is back.
    EXPECT_EQ(running.load(), 0);
}

TEST(ParallelWorkTest, SmallWorkIsSparedThreads)
{
    struct Case
    {
        int Threads;
        uint64_t Work;
        uint64_t Per_Thread;
        int Expected;
    };
    const Case cases[] = {
        {8, 0, 1024, 1},       // nothing to do: the caller alone
        {8, 1023, 1024, 1},    // less than one thread's worth
        {8, 2048, 1024, 2},    // two threads' worth
        {8, 1 << 20, 1024, 8}, // plenty: every thread asked for
        {1, 1 << 20, 1024, 1}, // one asked for
        {0, 1 << 20, 1024, 1}, // none asked for still runs on the caller
        {4, 5, 0, 4},          // no threshold: the work itself counts
    };
    for (const Case& test : cases)
        EXPECT_EQ(zpx_tools::Threads_For_Work(test.Threads, test.Work, test.Per_Thread), test.Expected)
            << test.Threads << " threads, " << test.Work << " units, " << test.Per_Thread << " per thread";
}
} // namespace
