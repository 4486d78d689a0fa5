// The job's parallel step: independent work items of a processor (one mesh's strips, one mesh's
// simplification, one tree) computed on several threads, so that what a job writes and logs does not depend
// on the number of threads.
//
// Two forms:
//
// - Run_Parallel: every item computed, then the caller goes on. For work the caller does not walk through
//   (the pixels of one image, the rows of one light map). It shows nothing while it runs: use it only for
//   steps that take less than one progress report of the walk around them.
//
// - ORDERED_WORK (and Run_Ordered on top of it): worker threads compute items a bounded window ahead of a
//   walk on the CALLING thread, which takes each item in index order once it is done. This is the form for
//   a processor's walk over nodes, meshes or trees: the walk keeps what the user sees on one thread.
//
// How a processor uses ORDERED_WORK:
//
//   1. Gather the items in the order the walk meets them (not biggest-first: the walk takes them in this
//      order), each with storage for its result and for whatever it would log. The task must only read what
//      the walk does not change before it takes the item, and write only its own item's storage.
//   2. ORDERED_WORK work(count, threads, task);   // threads start at once, at most Window() items ahead
//   3. In the walk, where the item is used: set the status and name the node as on one thread, then
//      work.Take(index, waiting). While the item (and every item before it) is still being computed, Take
//      calls waiting() on the calling thread every poll interval: relay the item's progress to the bar and
//      its log lines so far to the log there, read Cancel there, and return true to stop.
//      TAKEN::Done: use the result, log what the item stored, then release its storage (memory stays bounded
//      by the window). TAKEN::Failed: the task threw (out of memory, no thread); the walk computes the item
//      itself as on one thread. TAKEN::Stopped: the work was stopped; nothing more is handed out.
//   4. Stop() (or the destructor) when the walk ends or stops early, before the items' storage goes: no new
//      item is handed out and the call returns once the items in flight are done, which takes about one
//      item's time. A task may read Stopping() to end a long item early; its item is then thrown away.
//
// Each item computed, in either form, is a step of platform::WorkStep (called as it starts and once it ended),
// which tests follow the work by instead of the clock.
//
// Memory: an item in flight (handed out, not yet taken) holds its working memory or its result. A walk whose
// items need much memory each gives ORDERED_WORK what each item needs (Bound_Memory): an item is then handed out
// only while the bytes of the items in flight, the oldest of them left out, stay within a budget with its own.
// The oldest item in flight is the one the walk waits for, the one one thread would be computing too: so the
// memory the threads add to one thread's stays within the budget, and one item can always run.
//
// A walk that makes each item's input itself (a copy the item reads) makes it a window ahead rather than all
// before the work starts: with LIMITS::Supplied, items are handed out only up to what Supply said is ready.
//
// Promises: items are handed out in index order, never more than Window() items past the last one taken;
// Take returns only once every item up to the one taken is no longer running, so the caller may release
// the storage of any item up to it; no task runs once Stop() returns; with one thread (or when no thread
// can be started) nothing runs until Take, which computes the item on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zpx_tools
{
/// The number of processors of the machine (at least 1).
int Processor_Count();

/// The threads worth starting for work units of work (faces, pixels) when a thread pays for itself from
/// per_thread units on: at most threads, at least 1. A small job's start-up is spared threads that would
/// cost more than they save.
int Threads_For_Work(int threads, uint64_t work, uint64_t per_thread);

/// Runs task(index, worker) for every index in 0 .. count - 1 on at most threads threads, the calling thread
/// included; worker (0 .. threads - 1) names the thread, for per-thread scratch space. Items are handed out
/// in index order as threads become free. With threads <= 1 or one item, runs them in order on the caller.
/// The first exception a task throws is rethrown once every thread has stopped.
void Run_Parallel(int count, int threads, const std::function<void(int index, int worker)>& task);

/// Items computed on worker threads ahead of a walk that takes them in index order on the calling thread
/// (see the file comment).
class ORDERED_WORK
{
public:
    using TASK = std::function<void(int index, int worker)>;
    enum class TAKEN
    {
        Done,   // computed: the result is in the item's storage
        Failed, // the task threw (Failure tells what): the walk computes the item itself
        Stopped // Stop was called (or waiting asked it): the item was not computed, nothing more will be
    };

    /// Starts min(threads, count) worker threads (none with threads <= 1) that run task(index, worker),
    /// worker in 0 .. threads - 1, for items in index order, at most window items past the last item taken
    /// (window <= 0: two per thread).
    ORDERED_WORK(int count, int threads, TASK task, int window = 0);
    /// What else bounds the items handed out.
    struct LIMITS
    {
        int Window = 0; // as above
        /// Memory: item i needs Bytes[i] from the moment it is handed out until it is taken and finished; item i
        /// is handed out when no item is in flight, or when the bytes of the items in flight, the oldest left
        /// out, with Bytes[i] stay within Budget. Empty: no bound.
        std::vector<uint64_t> Bytes;
        uint64_t Budget = 0;
        /// The walk makes the items' input as it goes: items from Supply's count on are not handed out (none
        /// before the first Supply).
        bool Supplied = false;
    };
    ORDERED_WORK(int count, int threads, TASK task, LIMITS limits);
    /// With LIMITS::Supplied: items 0 .. count - 1 may be handed out (their input is ready). Counts only grow.
    void Supply(int count);
    /// Stop().
    ~ORDERED_WORK();
    ORDERED_WORK(const ORDERED_WORK&) = delete;
    ORDERED_WORK& operator=(const ORDERED_WORK&) = delete;

    /// Waits until item index and every item before it are no longer running, calling waiting() (when set)
    /// on the calling thread when the wait begins and after each poll interval (and each item finished)
    /// meanwhile; not at all when nothing is left to wait for. waiting returning
    /// true stops the work (as Stop) and Take answers Stopped. index grows from call to call (items skipped
    /// are not waited for past this call's). Without worker threads, computes item index on the calling
    /// thread (worker 0).
    TAKEN Take(int index, const std::function<bool()>& waiting = {});
    /// No new item is handed out; returns once the items in flight are done and the threads have ended.
    void Stop();
    /// True once Stop was called: a long task may end early (its item is not taken).
    bool Stopping() const;
    /// What the task of a Failed item threw (empty when it did not throw).
    std::string Failure(int index) const;
    /// The worker threads running (0 when the items are computed by Take on the calling thread).
    int Threads() const { return int(m_Threads.size()); }
    /// Items that may be computed past the last one taken.
    int Window() const { return m_Window; }
    /// How long Take waits between two calls of waiting.
    void Set_Poll_Interval(std::chrono::milliseconds interval) { m_Poll = interval; }

private:
    enum class STATE : uint8_t
    {
        Pending,
        Running,
        Done,
        Failed
    };
    void Start(int threads);
    void Work(int worker);
    void Compute(int index, int worker); // runs the task; the state is set by the caller
    bool May_Hand_Out() const;           // under the lock: item m_Next is within the window and the memory bound
    void Release_Taken();                // under the lock: items taken and finished leave the memory in flight

    int m_Count = 0;
    int m_Window = 0;
    TASK m_Task;
    std::chrono::milliseconds m_Poll{50};
    mutable std::mutex m_Mutex;
    std::condition_variable m_Work_Ready; // an item may be handed out, or stop
    std::condition_variable m_Item_Done;  // an item finished
    std::vector<STATE> m_States;
    std::vector<std::exception_ptr> m_Errors;
    int m_Next = 0;                // the next item to hand out
    int m_Floor = -1;              // the last item taken (items up to m_Floor + m_Window may be handed out)
    int m_Checked = -1;            // every item up to here was found finished
    std::vector<uint64_t> m_Bytes; // per item, with the memory bound (empty without)
    uint64_t m_Budget = 0;
    int m_Supplied = 0;       // items before it may be handed out (m_Count unless the walk supplies them)
    uint64_t m_In_Flight = 0; // bytes of the items m_Released .. m_Next - 1
    int m_Released = 0;       // the oldest item in flight (m_Next when none is)
    bool m_Stop = false;
    std::atomic<bool> m_Stopping{false}; // m_Stop, for tasks that read it without the lock
    std::vector<std::thread> m_Threads;
};

/// The streaming form of Run_Parallel: task(index, worker) on up to threads worker threads, a window ahead
/// (0: two items per thread), and on the calling thread, in index order, consume(index, computed) once the
/// item is done; computed is false when its task threw (the caller then does the item itself). While an
/// item is awaited, waiting(index) is called every poll interval. consume or waiting returning false stops:
/// nothing more is handed out, the items in flight are finished and dropped. True when every item was
/// consumed.
bool Run_Ordered(int count, int threads, const ORDERED_WORK::TASK& task,
                 const std::function<bool(int index, bool computed)>& consume,
                 const std::function<bool(int index)>& waiting = {}, int window = 0);
} // namespace zpx_tools
