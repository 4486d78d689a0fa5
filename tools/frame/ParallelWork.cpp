/*
 * Hands out numbered items to threads in two ways: Run_Parallel shares one atomic counter between
 * the caller and its helpers, while ORDERED_WORK tracks a state per item under m_Mutex. A worker
 * claims m_Next in Work, runs the task unlocked in Compute, which records the outcome, then
 * signals m_Item_Done. Take moves m_Floor forward, which opens the window, and signals
 * m_Work_Ready. Run_Ordered drives that pair in a plain loop.
 */
#include "frame/ParallelWork.h"

#include "platform/threads.h"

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
    // hardware_concurrency may return 0 when the number is unknown.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int Threads_For_Work(int threads, uint64_t work, uint64_t per_thread)
{
    // With 8 threads and per_thread 1000, work 2500 gives 2 threads, and work 900 gives 0, raised
    // to 1 below.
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
        {
            platform::WorkStep(i, true);
            task(i, 0);
            platform::WorkStep(i, false);
        }
        return;
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex error_mutex;
    auto work = [&](int worker)
    {
        // The index is claimed before failed is read, so after a failure each thread drops the
        // item it just claimed and leaves.
        for (int i = next.fetch_add(1); i < count && !failed.load(); i = next.fetch_add(1))
        {
            platform::WorkStep(i, true);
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
            platform::WorkStep(i, false);
        }
    };
    std::vector<std::thread> helpers;
    // Reserved up front so that growing the vector cannot throw while helpers are running.
    helpers.reserve(size_t(threads - 1));
    // A std::system_error leaving here would destroy joinable threads, which ends the program.
    try
    {
        for (int w = 1; w < threads; ++w)
            helpers.emplace_back(work, w);
    }
    catch (const std::system_error&)
    {
        // Fewer threads than asked for: the ones started and the caller share the items.
    }
    // The caller is worker 0, so all items get their turn even if no helper started.
    work(0);
    // The helpers use this function's locals by reference; once they are joined, error can be read
    // without its mutex.
    for (std::thread& helper : helpers)
        helper.join();
    if (error != nullptr)
        std::rethrow_exception(error);
}
} // namespace zpx_tools

namespace zpx_tools
{
ORDERED_WORK::ORDERED_WORK(int count, int threads, TASK task, int window)
    : m_Count(std::max(count, 0)), m_Task(std::move(task)), m_Supplied(m_Count)
{
    threads = std::min(threads, m_Count);
    // Uses the clamped thread count: 3 items on 8 threads give 3 threads and a window of 6.
    m_Window = window > 0 ? window : 2 * std::max(threads, 1);
    Start(threads);
}

ORDERED_WORK::ORDERED_WORK(int count, int threads, TASK task, LIMITS limits)
    : m_Count(std::max(count, 0)), m_Task(std::move(task)), m_Bytes(std::move(limits.Bytes)), m_Budget(limits.Budget)
{
    threads = std::min(threads, m_Count);
    m_Window = limits.Window > 0 ? limits.Window : 2 * std::max(threads, 1);
    m_Supplied = limits.Supplied ? 0 : m_Count;
    if (!m_Bytes.empty())
    {
        // Items without a given size count as 0 bytes, so a short list cannot be read past its
        // end.
        m_Bytes.resize(size_t(m_Count), 0);
        // Items bounded by memory are large: what one frees on a worker goes back to the system, or each
        // worker's pool of the C library would keep an item's worth however few items ran at once.
        if (threads > 1)
            platform::ReturnLargeBlocksToSystem();
    }
    // Comes last because the workers read the window, sizes and budget as soon as they start.
    Start(threads);
}

void ORDERED_WORK::Supply(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A count that is not larger changes nothing, so the limit never moves back.
        if (count <= m_Supplied)
            return;
        m_Supplied = std::min(count, m_Count);
    }
    m_Work_Ready.notify_all();
}

void ORDERED_WORK::Start(int threads)
{
    // Sized before any thread starts and not resized afterwards, as workers index both vectors.
    m_States.assign(size_t(m_Count), STATE::Pending);
    m_Errors.resize(size_t(m_Count));
    if (threads <= 1)
        return;
    try
    {
        m_Threads.reserve(size_t(threads));
        for (int w = 0; w < threads; ++w)
            m_Threads.emplace_back(&ORDERED_WORK::Work, this, w);
    }
    catch (const std::exception&)
    {
        // Fewer threads than asked for: those started share the items; with none, Take computes them.
    }
}

bool ORDERED_WORK::May_Hand_Out() const
{
    // With m_Floor at -1 and a window of 8, items 0 to 7 may start before the first Take; Take(0)
    // then admits item 8.
    if (m_Next > m_Floor + m_Window || m_Next >= m_Supplied)
        return false;
    if (m_Bytes.empty() || m_Released == m_Next)
        return true; // no bound, or nothing in flight: one item always runs
    // The oldest item is still counted in m_In_Flight, so this cannot go below zero. With sizes
    // 50, 30, 40 and a budget of 60, item 1 joins item 0 (30), but item 2 waits (30 + 40) until
    // item 0 is released.
    const uint64_t others = m_In_Flight - m_Bytes[size_t(m_Released)];
    return others + m_Bytes[size_t(m_Next)] <= m_Budget;
}

void ORDERED_WORK::Release_Taken()
{
    if (m_Bytes.empty())
        return;
    // Bytes leave strictly in index order, and a finished item past m_Floor keeps its share
    // because its result still waits for the walk. Either taking or finishing can come last, so
    // both Take and Compute call this.
    while (m_Released < m_Next && m_Released <= m_Floor &&
           (m_States[size_t(m_Released)] == STATE::Done || m_States[size_t(m_Released)] == STATE::Failed))
        m_In_Flight -= m_Bytes[size_t(m_Released++)];
}

ORDERED_WORK::~ORDERED_WORK()
{
    Stop();
}

void ORDERED_WORK::Compute(int index, int worker)
{
    platform::WorkStep(index, true);
    std::exception_ptr error;
    try
    {
        m_Task(index, worker);
    }
    catch (...)
    {
        error = std::current_exception();
    }
    platform::WorkStep(index, false);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Errors[size_t(index)] = error;
    m_States[size_t(index)] = error != nullptr ? STATE::Failed : STATE::Done;
    if (!m_Bytes.empty())
    {
        Release_Taken();
        m_Work_Ready.notify_all(); // memory may have come free for the next item
    }
}

void ORDERED_WORK::Work(int worker)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_Stop && m_Next < m_Count)
    {
        if (!May_Hand_Out())
        {
            // Waking proves nothing by itself, so the loop tests stop, count and bounds again.
            m_Work_Ready.wait(lock);
            continue;
        }
        const int index = m_Next++;
        if (!m_Bytes.empty())
            m_In_Flight += m_Bytes[size_t(index)];
        m_States[size_t(index)] = STATE::Running;
        lock.unlock();
        Compute(index, worker);
        // Compute changed the state under the lock, so a Take that saw the item running is already
        // waiting and cannot miss this.
        m_Item_Done.notify_all();
        lock.lock();
    }
}

ORDERED_WORK::TAKEN ORDERED_WORK::Take(int index, const std::function<bool()>& waiting)
{
    if (index < 0 || index >= m_Count)
        return TAKEN::Stopped;
    std::unique_lock<std::mutex> lock(m_Mutex);
    // After Stop even a finished item is no longer given out.
    if (m_Stop)
        return TAKEN::Stopped;
    if (index > m_Floor)
    {
        m_Floor = index;
        Release_Taken();
        m_Work_Ready.notify_all();
    }
    if (m_Threads.empty())
    {
        if (m_States[size_t(index)] == STATE::Pending)
        {
            m_States[size_t(index)] = STATE::Running;
            // Compute locks the mutex itself. Taking the same index again skips this and returns
            // the recorded outcome.
            lock.unlock();
            Compute(index, 0);
            lock.lock();
        }
        return m_States[size_t(index)] == STATE::Done ? TAKEN::Done : TAKEN::Failed;
    }
    // Items are handed out in order: once item index has started, every item before it has too.
    auto busy = [&]()
    {
        // Looks back only as far as needed: after Take(3) succeeded, Take(5) checks 5, 4 and 3,
        // then stops. The caller must hold the lock.
        for (int i = index; i >= 0; --i)
        {
            const STATE state = m_States[size_t(i)];
            if (state == STATE::Pending)
                return i == index; // never started: skipped by an earlier Take, or not reached yet
            if (state == STATE::Running)
                return true;
            if (i < index && i <= m_Checked)
                break; // finished up to here at an earlier look
        }
        m_Checked = std::max(m_Checked, index);
        return false;
    };
    while (busy())
    {
        if (!waiting)
        {
            // With LIMITS::Supplied, the item must be supplied beforehand or from another thread,
            // or this wait does not end.
            m_Item_Done.wait(lock);
            continue;
        }
        // Unlocked so that workers can go on and waiting may itself call Supply or Failure.
        lock.unlock();
        if (waiting())
        {
            Stop();
            return TAKEN::Stopped;
        }
        lock.lock();
        // The item may have finished while the lock was free; without this second look its signal
        // would be missed and a whole poll interval lost.
        if (busy())
            m_Item_Done.wait_for(lock, m_Poll);
    }
    return m_States[size_t(index)] == STATE::Done ? TAKEN::Done : TAKEN::Failed;
}

void ORDERED_WORK::Stop()
{
    {
        // The lock is released before joining, since workers need it to record their items. A task
        // must not call Stop, because a thread cannot join itself; a repeated call finds no
        // threads left.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stop = true;
        m_Stopping = true;
    }
    m_Work_Ready.notify_all();
    for (std::thread& thread : m_Threads)
        if (thread.joinable())
            thread.join();
    m_Threads.clear();
}

bool ORDERED_WORK::Stopping() const
{
    return m_Stopping.load();
}

std::string ORDERED_WORK::Failure(int index) const
{
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (index >= 0 && index < m_Count)
            error = m_Errors[size_t(index)];
    }
    if (error == nullptr)
        return {};
    // Rethrowing is how the stored exception's type and text are reached; the lock is already free
    // by then.
    try
    {
        std::rethrow_exception(error);
    }
    catch (const std::exception& thrown)
    {
        return thrown.what();
    }
    catch (...)
    {
        return "unknown failure";
    }
}

bool Run_Ordered(int count, int threads, const ORDERED_WORK::TASK& task,
                 const std::function<bool(int index, bool computed)>& consume,
                 const std::function<bool(int index)>& waiting, int window)
{
    ORDERED_WORK work(count, threads, task, window);
    for (int index = 0; index < count; ++index)
    {
        std::function<bool()> wait;
        // The sense is turned round: this function's waiting returns false to stop, Take's returns
        // true.
        if (waiting)
            wait = [&waiting, index]() { return !waiting(index); };
        const ORDERED_WORK::TAKEN taken = work.Take(index, wait);
        if (taken == ORDERED_WORK::TAKEN::Stopped)
            return false;
        if (!consume(index, taken == ORDERED_WORK::TAKEN::Done))
        {
            work.Stop();
            return false;
        }
    }
    return true;
}
} // namespace zpx_tools
