// A progress log that records every call a processor makes to it, in order, with the thread of each and how far
// the job's own work had gone (WORK_STEPS), and that can answer Cancel from the k-th progress report on. For the
// tests that check what a user sees of a processor running on several threads: the bar moving while work remains,
// the node named, the log text in order, and a Cancel honoured within one item's work. Nothing here reads the
// clock: what happened before what is the order of the calls and the count of the work's items, the same on a
// fast machine and a loaded one.
#pragma once

#include "frame/ProgressLog.h"
#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tools_test
{
/// While it lives, counts the items the parallel work of the process (platform::WorkStep) hands to its task (Started)
/// and the items whose task ended (Finished): the job's own steps, for telling when something happened without a clock.
/// One at a time; make it before the processor runs.
class WORK_STEPS
{
public:
    WORK_STEPS() { platform::SetWorkStepHook(&WORK_STEPS::Step, this); }
    ~WORK_STEPS() { platform::SetWorkStepHook(nullptr, nullptr); }
    WORK_STEPS(const WORK_STEPS&) = delete;
    WORK_STEPS& operator=(const WORK_STEPS&) = delete;

    int Started() const { return m_Started.load(); }
    int Finished() const { return m_Finished.load(); }

private:
    static void Step(int /*index*/, bool started, void* context)
    {
        auto* self = static_cast<WORK_STEPS*>(context);
        ++(started ? self->m_Started : self->m_Finished);
    }
    std::atomic<int> m_Started{0};
    std::atomic<int> m_Finished{0};
};

class PROGRESS_RECORDER : public PROGRESS_LOG
{
public:
    enum class CALL
    {
        Status,   // Set_Status: the first line (null keeps it) and the bar back at 0
        Caption,  // Printf: the second status line
        Progress, // Set_Progress
        Text      // text written to the log's stream
    };
    struct EVENT
    {
        CALL Kind;
        std::string Text;
        float Fraction = 0.0f;
        std::thread::id Thread;
        int Started = 0;  // the work's items handed to their task when the call was made (Steps; 0 without)
        int Finished = 0; // the work's items whose task had ended then
    };

    /// The work whose steps stamp the events (null: none).
    const WORK_STEPS* Steps = nullptr;

    int Set_Status(const char* text) override
    {
        Record(CALL::Status, text != nullptr ? text : "", 0.0f);
        return 0;
    }
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        Record(CALL::Caption, line, 0.0f);
    }
    int Set_Progress(float fraction) override
    {
        const int calls = Record(CALL::Progress, {}, fraction);
        if (m_Broken.load() != 0)
            return m_Broken.load();
        if (Cancel_At > 0 && calls >= Cancel_At)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            Note_Cancel();
            return 9;
        }
        return 0;
    }
    int Write(char* text, int length) override
    {
        Record(CALL::Text, std::string(text, size_t(length)), 0.0f);
        return 0;
    }

    /// From this progress call on (1 for the first), Set_Progress answers 9 (cancel); 0 never.
    int Cancel_At = 0;

    /// The user presses Cancel now (from any thread): the flag is set, Set_Progress answers 9 from now on.
    void Press_Cancel()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Note_Cancel();
    }

    std::vector<EVENT> Events() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events;
    }
    /// The fractions reported, in order.
    std::vector<float> Fractions() const
    {
        std::vector<float> out;
        for (const EVENT& event : Events())
            if (event.Kind == CALL::Progress)
                out.push_back(event.Fraction);
        return out;
    }
    /// The second status lines shown, in order.
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> out;
        for (const EVENT& event : Events())
            if (event.Kind == CALL::Caption)
                out.push_back(event.Text);
        return out;
    }
    /// The log's text, whole.
    std::string Text() const
    {
        std::string out;
        for (const EVENT& event : Events())
            if (event.Kind == CALL::Text)
                out += event.Text;
        return out;
    }
    /// Distinct fractions strictly between 0 and 1.
    int Values_Between() const
    {
        std::vector<float> seen;
        for (float fraction : Fractions())
            if (fraction > 0.0f && fraction < 1.0f && std::find(seen.begin(), seen.end(), fraction) == seen.end())
                seen.push_back(fraction);
        return int(seen.size());
    }
    /// A node named (a second status line) after the bar reached 1 and before the bar was restarted by
    /// Set_Status: the bar read "done" while work remained. Empty when it never did, else that line.
    std::string Named_After_Full() const
    {
        bool full = false;
        for (const EVENT& event : Events())
        {
            if (event.Kind == CALL::Status)
                full = false;
            else if (event.Kind == CALL::Progress && event.Fraction >= 1.0f)
                full = true;
            else if (event.Kind == CALL::Caption && full)
                return event.Text;
        }
        return {};
    }
    /// Calls made from another thread than the one that made the recorder (the window is the walk's).
    int Calls_Off_Thread() const
    {
        int count = 0;
        for (const EVENT& event : Events())
            count += event.Thread != m_Owner ? 1 : 0;
        return count;
    }
    /// The number of events recorded when Cancel was first answered (or pressed): the events from this index on
    /// came after it. -1 when it never was.
    int Cancel_Index() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Cancel_Index;
    }
    /// The work's items handed to their task when Cancel was first answered (Steps; 0 without).
    int Started_At_Cancel() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Started_At_Cancel;
    }

private:
    // The number of progress calls so far, this one included.
    int Record(CALL kind, std::string text, float fraction)
    {
        EVENT event{kind, std::move(text), fraction, std::this_thread::get_id()};
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (Steps != nullptr)
        {
            event.Started = Steps->Started();
            event.Finished = Steps->Finished();
        }
        m_Events.push_back(std::move(event));
        if (m_Events.back().Kind == CALL::Progress)
            ++m_Progress_Calls;
        return m_Progress_Calls;
    }

    // Under m_Mutex.
    void Note_Cancel()
    {
        if (m_Cancel_Index < 0)
        {
            m_Cancel_Index = int(m_Events.size());
            m_Started_At_Cancel = Steps != nullptr ? Steps->Started() : 0;
        }
        m_Broken = 9;
    }

    mutable std::mutex m_Mutex;
    std::vector<EVENT> m_Events;
    int m_Progress_Calls = 0;
    int m_Cancel_Index = -1;
    int m_Started_At_Cancel = 0;
    std::thread::id m_Owner = std::this_thread::get_id();
};

/// A new recorder with one reference held by the caller.
inline PROGRESS_RECORDER* Make_Progress_Recorder()
{
    auto* log = new PROGRESS_RECORDER();
    log->Add_Ref();
    return log;
}
} // namespace tools_test
