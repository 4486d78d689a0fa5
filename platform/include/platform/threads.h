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

/// For tests that follow a job by its own steps rather than by the clock: a hook that the work spread over
/// threads calls on the thread doing a step, as the step starts (started true) and once it ended (false). It
/// lives here, where every copy of the code that calls it (a program's own, a loaded library's) finds the same
/// hook. Null (the default) calls nothing; set it while no work runs.
using WorkStepHook = void (*)(int index, bool started, void* context);
void SetWorkStepHook(WorkStepHook hook, void* context);
/// Calls the hook, when one is set.
void WorkStep(int index, bool started);

/// From this call on, blocks of 128 kB and more go back to the system as soon as they are freed, on every thread
/// of the process. The C library starts so, but raises that size to the largest block freed so far: after
/// pieces of work of several MB on several threads, each thread's pool then keeps about a piece's worth however
/// few pieces ran at once. Work whose pieces are that large calls this before it starts them (once per process
/// is enough; later calls change nothing). Where the library has no such setting, does nothing.
void ReturnLargeBlocksToSystem();
} // namespace platform
