/*
 * Spreads numbered tasks over sleeping threads and the calling one. Run publishes a task under
 * m_Mutex and raises m_Generation; woken workers and the caller draw numbers in Take_Tasks until
 * none is left. The caller then waits on m_Done, so the task reference stays valid throughout. The
 * pool holds one job at a time, so Run must not be nested or called from two threads at once.
 */
#include "lighting/RadiosityWorkers.h"

#include <algorithm>

RadiosityWorkers::RadiosityWorkers(int threads)
{
    // hardware_concurrency may answer 0, hence the floor of 1.
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < threads; ++i)
        m_Threads.emplace_back([this] { Work(); });
}

RadiosityWorkers::~RadiosityWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stop = true;
    }
    m_Wake.notify_all();
    for (std::thread& t : m_Threads)
        t.join();
}

void RadiosityWorkers::Take_Tasks()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (m_Next < m_Count)
    {
        int i = m_Next++;
        const std::function<void(int)>* task = m_Task;
        // The task runs unlocked; otherwise tasks would run one after another.
        lock.unlock();
        (*task)(i);
        lock.lock();
        if (++m_Finished == m_Count)
            m_Done.notify_all();
    }
}

void RadiosityWorkers::Work()
{
    uint64_t seen = 0;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            // Comparing generations ignores spurious wakes and catches a job published before this
            // thread first waited.
            m_Wake.wait(lock, [&] { return m_Stop || m_Generation != seen; });
            if (m_Stop)
                return;
            seen = m_Generation;
        }
        Take_Tasks();
    }
}

void RadiosityWorkers::Run(int count, const std::function<void(int)>& task)
{
    if (count <= 0)
        return;
    if (m_Threads.empty() || count == 1)
    {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Task = &task;
        m_Count = count;
        m_Next = 0;
        m_Finished = 0;
        ++m_Generation;
    }
    m_Wake.notify_all();
    Take_Tasks();
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Done.wait(lock, [&] { return m_Finished == m_Count; });
    m_Task = nullptr;
    m_Count = 0;
}

void RadiosityWorkers::Run_Ranges(int64_t total, const std::function<void(int64_t, int64_t)>& body)
{
    if (total <= 0)
        return;
    // Small loops are not worth waking the workers for.
    int pieces = total < 4096 ? 1 : std::min<int64_t>(int64_t(Thread_Count()) * 4, total / 1024);
    if (pieces <= 1)
    {
        body(0, total);
        return;
    }
    // Neighbouring ranges share a bound, so no item is lost or doubled: 5000 items on 4 threads
    // make 4 ranges of 1250.
    Run(pieces, [&](int i) { body(total * i / pieces, total * (i + 1) / pieces); });
}
