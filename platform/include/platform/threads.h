// Threads and automatic-reset events: a waiting thread wakes once per signal, and the signal is consumed
// by the one waiter it releases.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform
{
/// An event that resets itself when a wait returns. Starts not signalled.
class AutoResetEvent
{
public:
    void Signal();
    /// Waits until signalled, then clears the signal.
    void Wait();
    /// Waits at most the given time; true when signalled (and the signal is cleared).
    bool WaitFor(unsigned milliseconds);

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
};

/// A thread that runs one routine; Join waits for it. The destructor joins a thread still running.
class WorkerThread
{
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { Join(); }

    void Start(std::function<void()> routine);
    /// True from Start until the routine has returned.
    bool IsRunning() const;
    void Join();

private:
    std::thread m_thread;
    mutable std::mutex m_mutex;
    bool m_running = false;
};
} // namespace platform
