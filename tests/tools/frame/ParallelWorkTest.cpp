// The job's parallel step: every item computed once on a worker of its own range, the first failure handed
// back once every thread has stopped, and the thread count a job's size is worth. The ordered form: items
// taken in order on the calling thread, never computed more than a window ahead, a failed item left to the
// walk, and a stop that returns within one item's time with no task running afterwards.
#include "frame/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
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

TEST(ParallelWorkTest, OrderedItemsAreTakenInOrderWithinTheWindow)
{
    struct Case
    {
        int Count;
        int Threads;
        int Window;
    };
    for (const Case& test :
         {Case{0, 4, 0}, Case{1, 4, 0}, Case{9, 1, 0}, Case{50, 4, 0}, Case{50, 8, 3}, Case{5, 16, 0}})
    {
        std::mutex mutex;
        std::vector<int> runs(size_t(test.Count), 0);
        int taken = -1;
        int furthest_ahead = 0;
        bool on_caller = false;
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<int> consumed;
        const bool all = zpx_tools::Run_Ordered(
            test.Count, test.Threads,
            [&](int index, int /*worker*/)
            {
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (index % 3)));
                std::lock_guard<std::mutex> lock(mutex);
                ++runs[size_t(index)];
                furthest_ahead = std::max(furthest_ahead, index - taken);
                on_caller =
                    on_caller || (std::min(test.Threads, test.Count) > 1 && std::this_thread::get_id() == caller);
            },
            [&](int index, bool computed)
            {
                std::lock_guard<std::mutex> lock(mutex);
                EXPECT_TRUE(computed);
                EXPECT_EQ(runs[size_t(index)], 1) << "item " << index << " taken before it was done";
                consumed.push_back(index);
                taken = index;
                return true;
            },
            {}, test.Window);
        EXPECT_TRUE(all);
        std::vector<int> expected(size_t(test.Count));
        for (int i = 0; i < test.Count; ++i)
            expected[size_t(i)] = i;
        EXPECT_EQ(consumed, expected) << test.Count << " items on " << test.Threads;
        const int window = test.Window > 0 ? test.Window : 2 * std::max(1, std::min(test.Threads, test.Count));
        // The walk's Take of an item moves the window before the item is handed to consume.
        EXPECT_LE(furthest_ahead, window + 1) << test.Count << " items on " << test.Threads;
        EXPECT_FALSE(on_caller) << "with worker threads the walk computes nothing itself";
    }
}

TEST(ParallelWorkTest, AnOrderedStopReturnsWithinOneItemAndRunsNothingAfter)
{
    // 80 items on 4 threads; from item 6 on an item is held at a gate, so the walk waits for item 6 whatever the
    // machine's speed; it asks to stop there, opening the gate as it does: the items in flight end, and none of the
    // queue past the window is handed out (the stop would otherwise run the 80 items, or wait at the gate for
    // ever).
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    std::atomic<bool> ran_after_stop{false};
    std::atomic<bool> stopped{false};
    std::mutex gate_mutex;
    std::condition_variable gate_opened;
    bool gate_open = false;
    int waits = 0;
    int stop_index = -1;
    const bool all = zpx_tools::Run_Ordered(
        80, 4,
        [&](int index, int /*worker*/)
        {
            ++running;
            ++started;
            if (stopped.load())
                ran_after_stop = true;
            if (index >= 6)
            {
                std::unique_lock<std::mutex> lock(gate_mutex);
                gate_opened.wait(lock, [&] { return gate_open; });
            }
            --running;
        },
        [&](int /*index*/, bool /*computed*/) { return true; },
        [&](int index)
        {
            ++waits;
            if (index < 6)
                return true;
            stop_index = index;
            {
                std::lock_guard<std::mutex> lock(gate_mutex);
                gate_open = true;
            }
            gate_opened.notify_all();
            return false;
        });
    stopped = true;
    EXPECT_FALSE(all);
    EXPECT_GT(waits, 0) << "the walk was never called while it waited";
    EXPECT_EQ(running.load(), 0) << "a task still runs after the stop returned";
    ASSERT_EQ(stop_index, 6) << "the walk did not wait for the first item held at the gate";
    EXPECT_LE(started.load(), stop_index + 8 + 1) << "items were handed out past the window";
    EXPECT_FALSE(ran_after_stop.load());
}

TEST(ParallelWorkTest, OrderedItemsBoundedByMemoryStayWithinTheBudget)
{
    // 40 items of 10 to 30 bytes on 4 threads, a budget of 40 beside the oldest item in flight; every fifth item
    // needs 100, more than the budget: it runs once nothing else is in flight. Each item, as it starts, finds the
    // items before it still in flight (started, and not both finished and taken) within the budget with its
    // own, the oldest left out. The walk says which item it takes before it asks for it, so the items it counts
    // in flight are never more than the work's.
    constexpr int kCount = 40;
    constexpr uint64_t kBudget = 40;
    std::vector<uint64_t> bytes(kCount);
    for (int i = 0; i < kCount; ++i)
        bytes[size_t(i)] = i % 5 == 3 ? 100 : 10 + 10 * uint64_t(i % 3);
    std::mutex mutex;
    std::vector<bool> started(kCount, false), finished(kCount, false);
    int announced = -1;
    std::vector<std::string> over;
    zpx_tools::ORDERED_WORK work(
        kCount, 4,
        [&](int index, int /*worker*/)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                started[size_t(index)] = true;
                uint64_t in_flight = 0, oldest = 0;
                bool any = false;
                for (int j = 0; j < index; ++j)
                    if (started[size_t(j)] && !(finished[size_t(j)] && j <= announced))
                    {
                        if (!any)
                            oldest = bytes[size_t(j)];
                        any = true;
                        in_flight += bytes[size_t(j)];
                    }
                if (any && in_flight - oldest + bytes[size_t(index)] > kBudget)
                    over.push_back("item " + std::to_string(index) + " started beside " + std::to_string(in_flight) +
                                   " bytes in flight");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            std::lock_guard<std::mutex> lock(mutex);
            finished[size_t(index)] = true;
        },
        zpx_tools::ORDERED_WORK::LIMITS{0, bytes, kBudget, false});
    for (int i = 0; i < kCount; ++i)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            announced = i;
        }
        EXPECT_EQ(work.Take(i), zpx_tools::ORDERED_WORK::TAKEN::Done) << "item " << i;
    }
    work.Stop();
    EXPECT_TRUE(over.empty()) << over.front();
}

TEST(ParallelWorkTest, SuppliedItemsWaitForTheirInput)
{
    // The walk makes each item's input three items ahead of the one it takes: no item runs before its input
    // is there, and every item is computed on the threads.
    constexpr int kCount = 30;
    std::vector<std::atomic<int>> input(kCount);
    std::atomic<int> early{0};
    std::atomic<int> done{0};
    zpx_tools::ORDERED_WORK work(
        kCount, 4,
        [&](int index, int /*worker*/)
        {
            if (input[size_t(index)].load() != index + 1)
                ++early;
            ++done;
        },
        zpx_tools::ORDERED_WORK::LIMITS{0, {}, 0, true});
    int supplied = 0;
    for (int i = 0; i < kCount; ++i)
    {
        for (; supplied < std::min(kCount, i + 4); ++supplied)
        {
            input[size_t(supplied)] = supplied + 1;
            work.Supply(supplied + 1);
        }
        EXPECT_EQ(work.Take(i), zpx_tools::ORDERED_WORK::TAKEN::Done) << "item " << i;
    }
    work.Stop();
    EXPECT_EQ(early.load(), 0) << "items ran before their input was made";
    EXPECT_EQ(done.load(), kCount);
}

TEST(ParallelWorkTest, AFailedOrderedItemIsLeftToTheWalk)
{
    for (int threads : {1, 4})
    {
        std::vector<int> computed_items;
        std::vector<int> left_items;
        zpx_tools::ORDERED_WORK work(12, threads,
                                     [](int index, int /*worker*/)
                                     {
                                         if (index == 3 || index == 7)
                                             throw std::runtime_error("no memory for item " + std::to_string(index));
                                     });
        for (int i = 0; i < 12; ++i)
        {
            const auto taken = work.Take(i);
            if (taken == zpx_tools::ORDERED_WORK::TAKEN::Done)
                computed_items.push_back(i);
            else
            {
                EXPECT_EQ(taken, zpx_tools::ORDERED_WORK::TAKEN::Failed);
                EXPECT_EQ(work.Failure(i), "no memory for item " + std::to_string(i));
                left_items.push_back(i);
            }
        }
        EXPECT_EQ(left_items, (std::vector<int>{3, 7})) << threads << " threads";
        EXPECT_EQ(computed_items.size(), 10u);
        work.Stop();
        EXPECT_EQ(work.Take(11), zpx_tools::ORDERED_WORK::TAKEN::Stopped);
    }
}
} // namespace
