// A small pool of threads for the radiosity's parallel loops: Run hands out task numbers 0 .. count - 1 to
// the workers and the calling thread and returns when all are done. Every task writes only its own data, so
// the results do not depend on the number of threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class RadiosityWorkers
{
public:
    /// threads: how many threads run the tasks, the caller included (0: one per processor).
    explicit RadiosityWorkers(int threads = 0);
    ~RadiosityWorkers();
    RadiosityWorkers(const RadiosityWorkers&) = delete;
    RadiosityWorkers& operator=(const RadiosityWorkers&) = delete;

    int Thread_Count() const { return int(m_Threads.size()) + 1; }
    /// Runs task(i) for every i in 0 .. count - 1 and waits for all of them.
    void Run(int count, const std::function<void(int)>& task);
    /// Runs body(begin, end) over [0, total) cut into contiguous ranges, one or more per thread.
    void Run_Ranges(int64_t total, const std::function<void(int64_t, int64_t)>& body);

private:
    void Work();
    void Take_Tasks();

    std::vector<std::thread> m_Threads;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Done;
    const std::function<void(int)>* m_Task = nullptr;
    int m_Count = 0;
    int m_Next = 0;
    int m_Finished = 0;
    uint64_t m_Generation = 0;
    bool m_Stop = false;
};
