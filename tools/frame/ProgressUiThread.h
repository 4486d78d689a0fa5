// PROGRESS_UI_THREAD (CProgressUIThread): the user-interface thread of a progress log's window.
//
// Start makes the thread, which makes the progress frame, signals that it is ready and then runs a message
// loop until the frame is closed. The user's actions on the frame are sent to this thread and handled
// there. The thread keeps its own reference on the frame and on itself, so a log that stops waiting for it
// (its destruction waits a bounded time) can let it finish on its own without dangling.
#pragma once

#include "frame/WinlogFrame.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class PROGRESS_UI_THREAD : public std::enable_shared_from_this<PROGRESS_UI_THREAD>
{
public:
    /// Starts the thread and waits until it is ready. Null when the thread cannot be started or made no
    /// window; otherwise *frame is the frame it runs.
    static std::shared_ptr<PROGRESS_UI_THREAD> Start(std::shared_ptr<WINLOG_FRAME>* frame);

    ~PROGRESS_UI_THREAD();

    /// Queues a message for the frame and returns at once.
    void Post(int message);
    /// Queues a message and waits until the thread has handled it (or has ended).
    void Send(int message);
    /// Waits at most milliseconds for the thread to end; true when it has.
    bool Wait_Ended(uint32_t milliseconds);
    /// Joins the ended thread, or lets a thread that is still running finish on its own.
    void Join_Or_Detach();

private:
    PROGRESS_UI_THREAD() = default;
    void Run(std::shared_ptr<WINLOG_FRAME> frame);
    /// Handles every message queued now, without waiting (the window drawn on the display drains the queue).
    void Drain(WINLOG_FRAME& frame);
    void Wake();

    std::thread m_Thread;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<std::pair<int, uint64_t>> m_Queue;
    uint64_t m_Posted = 0;
    uint64_t m_Handled = 0;
    bool m_Ended = false;
    std::function<void()> m_Wake; // makes the window drawn on the display drain the queue; null when none
};
