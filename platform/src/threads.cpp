/*
 * Thread helpers over the standard library: an event whose signal releases one waiter and then
 * resets, a restartable worker thread, a process-wide hook called for work steps, and a glibc heap
 * setting. The event and the worker each guard their flag with their own mutex, while the hook and
 * its context are two separate atomics.
 */
#include "platform/threads.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform
{
void AutoResetEvent::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Signals do not add up: two calls before a wait leave one true flag, so one wait passes.
        m_signalled = true;
    }
    m_condition.notify_one();
}

void AutoResetEvent::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
}

bool AutoResetEvent::WaitFor(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_signalled; }))
        return false;
    m_signalled = false;
    return true;
}

void WorkerThread::Start(std::function<void()> routine)
{
    // Assigning to a joinable std::thread terminates the program, so an earlier run is waited for
    // first.
    Join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
    }
    m_thread = std::thread(
        [this, routine = std::move(routine)]
        {
            routine();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
        });
}

bool WorkerThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void WorkerThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

namespace
{
std::atomic<WorkStepHook> g_work_step_hook{nullptr};
std::atomic<void*> g_work_step_context{nullptr};
} // namespace

void SetWorkStepHook(WorkStepHook hook, void* context)
{
    // Stored before the hook, so a WorkStep that reads the new hook finds its context already set.
    g_work_step_context = context;
    g_work_step_hook = hook;
}

void WorkStep(int index, bool started)
{
    if (const WorkStepHook hook = g_work_step_hook.load())
        hook(index, started, g_work_step_context.load());
}

void ReturnLargeBlocksToSystem()
{
#if defined(__GLIBC__)
    static std::once_flag fixed;
    // A fixed threshold also stops the library from raising it again.
    std::call_once(fixed, []() { (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
#endif
}
} // namespace platform
