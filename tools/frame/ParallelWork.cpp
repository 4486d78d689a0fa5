#include "frame/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zpx_tools
{
int Processor_Count()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int Threads_For_Work(int threads, uint64_t work, uint64_t per_thread)
{
    const uint64_t useful = per_thread > 0 ? work / per_thread : work;
    return int(std::max<uint64_t>(1, std::min<uint64_t>(uint64_t(std::max(threads, 1)), useful)));
}

void Run_Parallel(int count, int threads, const std::function<void(int index, int worker)>& task)
{
    if (count <= 0)
        return;
    threads = std::min(threads, count);
    if (threads <= 1)
    {
        for (int i = 0; i < count; ++i)
            task(i, 0);
        return;
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex error_mutex;
    auto work = [&](int worker)
    {
        for (int i = next.fetch_add(1); i < count && !failed.load(); i = next.fetch_add(1))
        {
            try
            {
                task(i, worker);
            }
            catch (...)
            {
                std::lock_guard<std::mutex> lock(error_mutex);
                if (error == nullptr)
                    error = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads - 1));
    try
    {
        for (int w = 1; w < threads; ++w)
            helpers.emplace_back(work, w);
    }
    catch (const std::system_error&)
    {
        // Fewer threads than asked for: the ones started and the caller share the items.
    }
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (error != nullptr)
        std::rethrow_exception(error);
}
} // namespace zpx_tools
