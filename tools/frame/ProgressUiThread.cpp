#include "frame/ProgressUiThread.h"

#include "frame/LogWindowView.h"
#include "frame/ToolContext.h"

#include <chrono>
#include <future>
#include <new>
#include <system_error>

std::shared_ptr<PROGRESS_UI_THREAD> PROGRESS_UI_THREAD::Start(std::shared_ptr<WINLOG_FRAME>* frame)
{
    std::shared_ptr<PROGRESS_UI_THREAD> thread;
    std::shared_ptr<WINLOG_FRAME> made;
    try
    {
        thread.reset(new PROGRESS_UI_THREAD());
        std::promise<std::shared_ptr<WINLOG_FRAME>> ready;
        std::future<std::shared_ptr<WINLOG_FRAME>> ready_future = ready.get_future();
        std::shared_ptr<PROGRESS_UI_THREAD> self = thread;
        thread->m_Thread = std::thread(
            [self, promise = std::move(ready)]() mutable
            {
                // The thread's initialisation: the frame with its dialog bar, then the ready signal, whether
                // a window was made or not.
                std::shared_ptr<WINLOG_FRAME> window;
                try
                {
                    window.reset(new WINLOG_FRAME(true));
                }
                catch (const std::bad_alloc&)
                {
                    window = nullptr;
                }
                // The user's actions on the frame come through this thread's queue from the moment the log has
                // the frame (a host asking for the window on the display at once included). The dispatcher holds
                // the thread weakly: after the thread object is gone the frame handles actions itself.
                if (window != nullptr)
                {
                    std::weak_ptr<PROGRESS_UI_THREAD> weak = self;
                    window->Set_Dispatcher(
                        [weak](int message)
                        {
                            if (std::shared_ptr<PROGRESS_UI_THREAD> thread = weak.lock())
                                thread->Send(message);
                        });
                }
                promise.set_value(window);
                self->Run(std::move(window));
            });
        made = ready_future.get();
    }
    catch (const std::system_error& error)
    {
        zpx_tools::Tool_Log("CProgressUIThread: the window thread cannot be started: %s", error.what());
        return nullptr;
    }
    catch (const std::bad_alloc&)
    {
        zpx_tools::Tool_Log("CProgressUIThread: no memory for the window thread");
        return nullptr;
    }
    if (made == nullptr)
    {
        thread->Join_Or_Detach();
        return nullptr;
    }
    *frame = std::move(made);
    return thread;
}

PROGRESS_UI_THREAD::~PROGRESS_UI_THREAD()
{
    // The owner joins or detaches before letting go; a thread still joinable here would end the process.
    if (m_Thread.joinable())
        m_Thread.detach();
}

void PROGRESS_UI_THREAD::Run(std::shared_ptr<WINLOG_FRAME> frame)
{
    if (frame != nullptr)
    {
        // The message loop, until the frame is closed.
        while (frame->Is_Open())
        {
            std::pair<int, uint64_t> message;
            {
                std::unique_lock<std::mutex> lock(m_Lock);
                m_Changed.wait(lock, [this] { return !m_Queue.empty(); });
                message = m_Queue.front();
                m_Queue.pop_front();
            }
            if (message.first == WINLOG_FRAME::kMessage_Show)
            {
                // The window on the display: drawn until the frame is closed, the queue drained as messages
                // come. The host that asked does not wait for it.
                {
                    std::lock_guard<std::mutex> lock(m_Lock);
                    m_Handled = message.second;
                }
                m_Changed.notify_all();
                WINLOG_FRAME& shown = *frame;
                const bool drawn = zpx_tools::Show_Progress_Frame(
                    shown, [this, &shown] { Drain(shown); },
                    [this](std::function<void()> wake)
                    {
                        std::lock_guard<std::mutex> lock(m_Lock);
                        m_Wake = std::move(wake);
                    });
                // A window that could not be drawn has nobody to close it: the log does not keep it open.
                if (!drawn && frame->Is_Open())
                {
                    zpx_tools::Tool_Log("CProgressUIThread: the progress window cannot be shown on the display");
                    frame->Set_Keep_Open_Limit(0);
                }
                continue;
            }
            frame->Handle(message.first);
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                m_Handled = message.second;
            }
            m_Changed.notify_all();
        }
        frame->Set_Dispatcher(nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Ended = true;
        m_Handled = m_Posted; // messages still queued are never handled: nobody waits for them
    }
    m_Changed.notify_all();
}

void PROGRESS_UI_THREAD::Post(int message)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Ended)
            return;
        m_Queue.emplace_back(message, ++m_Posted);
    }
    m_Changed.notify_all();
    Wake();
}

void PROGRESS_UI_THREAD::Wake()
{
    // The wake only posts to the window; it is called under the lock so the window cannot go in between.
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Wake)
        m_Wake();
}

void PROGRESS_UI_THREAD::Drain(WINLOG_FRAME& frame)
{
    for (;;)
    {
        std::pair<int, uint64_t> message;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Queue.empty())
                return;
            message = m_Queue.front();
            m_Queue.pop_front();
        }
        frame.Handle(message.first);
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Handled = message.second;
        }
        m_Changed.notify_all();
    }
}

void PROGRESS_UI_THREAD::Send(int message)
{
    uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Ended)
            return;
        serial = ++m_Posted;
        m_Queue.emplace_back(message, serial);
    }
    m_Changed.notify_all();
    Wake();
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait(lock, [&] { return m_Ended || m_Handled >= serial; });
}

bool PROGRESS_UI_THREAD::Wait_Ended(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_Ended; });
}

void PROGRESS_UI_THREAD::Join_Or_Detach()
{
    if (!m_Thread.joinable())
        return;
    if (m_Thread.get_id() == std::this_thread::get_id())
    {
        m_Thread.detach();
        return;
    }
    bool ended;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ended = m_Ended;
    }
    if (ended)
        m_Thread.join();
    else
        m_Thread.detach();
}
