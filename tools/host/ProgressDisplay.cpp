#include "ProgressDisplay.h"

#include "platform/files.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace
{
volatile std::sig_atomic_t g_Interrupted = 0; // Ctrl-C pressed: 0, once (cancel), twice (end)
volatile std::sig_atomic_t g_Deferred = 0;    // the program ends itself on a second Ctrl-C, once its log is out

// Where the program wrote its log, once it has (Log_Written): 0 nowhere yet, 1 standard output, 2 the file
// g_Log_File. Set before the signal handler may read it, never changed after.
volatile std::sig_atomic_t g_Log_Target = 0;
char g_Log_File[PATH_MAX + 1] = {};

constexpr char kEnded_Log_Line[] = "zpxjob: ended by Ctrl-C.\r\n";
constexpr char kEnded_Terminal_Line[] = "zpxjob: ended by Ctrl-C\n";

// A Ctrl-C that ends the program after its log is out says so in the log and on the error stream, as the one
// that ends it while the job runs does. Without it, a second Ctrl-C pressed after the job's end left a log whose
// last line said the job stopped with exit code 9 while the program was in fact ended by the signal. Runs in the
// signal handler too: only write and open, no buffered output. Nothing is written to a log that was not written
// (a failed write, a log refused as the output file): the file is opened without being created.
void Record_Ended_By_Interrupt()
{
    (void)!::write(STDERR_FILENO, kEnded_Terminal_Line, sizeof kEnded_Terminal_Line - 1);
    if (g_Log_Target == 1)
        (void)!::write(STDOUT_FILENO, kEnded_Log_Line, sizeof kEnded_Log_Line - 1);
    else if (g_Log_Target == 2)
    {
        const int file = ::open(g_Log_File, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (file >= 0)
        {
            (void)!::write(file, kEnded_Log_Line, sizeof kEnded_Log_Line - 1);
            (void)::close(file);
        }
    }
}

// Ends the program as Ctrl-C would have, removing the temporary files of a save under way first, so the old
// file stays and nothing is left beside it.
void End_By_Interrupt()
{
    platform::RemoveTemporaries();
    ::signal(SIGINT, SIG_DFL);
    ::raise(SIGINT);
}

// The first Ctrl-C cancels the job. The second ends the program once its log is written: through the display's
// thread while it runs, else where the program has written its log (End_If_Interrupted_Twice). Ended in the
// handler, the program lost its log, which a cancel that takes a while makes a user press Ctrl-C again for. A
// third one ends it here at once.
void On_Interrupt(int /*signal*/)
{
    if (g_Interrupted == 0)
    {
        g_Interrupted = 1;
        return;
    }
    if (g_Interrupted == 1 && g_Deferred != 0)
    {
        g_Interrupted = 2;
        return;
    }
    if (g_Deferred == 0)
        Record_Ended_By_Interrupt();
    End_By_Interrupt();
}

constexpr int kRefresh_Ms = 100;
constexpr size_t kLine_Width = 110;
} // namespace

PROGRESS_DISPLAY::PROGRESS_DISPLAY(LOG_WINDOW* window, bool show, std::function<void()> last_words)
    : m_Window(window), m_Show(show), m_Last_Words(std::move(last_words)), m_Terminal(::isatty(STDERR_FILENO) != 0)
{
    g_Interrupted = 0;
    g_Deferred = 1;
    struct sigaction action = {};
    action.sa_handler = On_Interrupt;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    m_Thread = std::thread([this] { Run(); });
}

PROGRESS_DISPLAY::~PROGRESS_DISPLAY()
{
    Stop();
}

bool PROGRESS_DISPLAY::Interrupted() const
{
    return g_Interrupted != 0;
}

bool PROGRESS_DISPLAY::Interrupted_Twice()
{
    return g_Interrupted == 2;
}

void PROGRESS_DISPLAY::Log_Written(const std::string& file)
{
    if (g_Log_Target != 0)
        return;
    if (file.empty())
        g_Log_Target = 1;
    else if (file.size() < sizeof g_Log_File)
    {
        std::memcpy(g_Log_File, file.c_str(), file.size() + 1);
        g_Log_Target = 2;
    }
}

void PROGRESS_DISPLAY::End_If_Interrupted_Twice()
{
    g_Deferred = 0;
    if (g_Interrupted == 2)
    {
        Record_Ended_By_Interrupt();
        End_By_Interrupt();
    }
}

std::string PROGRESS_DISPLAY::Format_Line(const LOG_WINDOW& window)
{
    int range = window.Get_Bar_Range();
    int percent = range > 0 ? window.Get_Bar_Position() * 100 / range : 0;
    char head[16];
    std::snprintf(head, sizeof head, "[%3d%%] ", percent);
    std::string line = head + window.Get_Control_Text(ZPX_PROGRESS_STATUS_HI);
    std::string node = window.Get_Control_Text(ZPX_PROGRESS_STATUS_LO);
    if (!node.empty())
        line += " | " + node;
    // "Estimated remaining time:\n10s ": the estimate part only.
    std::string time = window.Get_Control_Text(ZPX_PROGRESS_TIME);
    size_t line_break = time.find('\n');
    if (line_break != std::string::npos)
    {
        time = time.substr(line_break + 1);
        while (!time.empty() && time.back() == ' ')
            time.pop_back();
        if (!time.empty())
            line += " | ~" + time + " left";
    }
    return line;
}

void PROGRESS_DISPLAY::Run()
{
    bool cancel_sent = false;
    std::unique_lock<std::mutex> lock(m_Stop_Mutex);
    while (!m_Stop)
    {
        lock.unlock();
        if (g_Interrupted != 0 && !cancel_sent)
        {
            cancel_sent = true;
            std::fprintf(stderr, "%szpxjob: cancelling (Ctrl-C again ends the program)\n", m_Terminal ? "\n" : "");
            if (m_Window != nullptr)
                m_Window->Click(ZPX_PROGRESS_CANCEL);
        }
        if (g_Interrupted == 2)
        {
            std::fprintf(stderr, "%szpxjob: ended by Ctrl-C\n", m_Terminal ? "\n" : "");
            if (m_Last_Words)
                m_Last_Words();
            End_By_Interrupt();
        }
        if (m_Show && m_Window != nullptr && m_Window->Is_Open())
        {
            std::string line = Format_Line(*m_Window);
            if (m_Terminal && line != m_Last_Line)
            {
                std::string shown = line.substr(0, kLine_Width);
                std::fprintf(stderr, "\r%-*s", int(kLine_Width), shown.c_str());
                std::fflush(stderr);
                m_Last_Line = line;
            }
            std::string status = m_Window->Get_Control_Text(ZPX_PROGRESS_STATUS_HI);
            if (!m_Terminal && status != m_Last_Status)
            {
                std::fprintf(stderr, "zpxjob: %s\n", status.c_str());
                m_Last_Status = status;
            }
        }
        lock.lock();
        // Ctrl-C only sets a flag (a signal handler cannot notify), so the wait still ends every refresh.
        m_Stop_Wake.wait_for(lock, std::chrono::milliseconds(kRefresh_Ms), [this] { return m_Stop; });
    }
}

void PROGRESS_DISPLAY::Stop()
{
    if (!m_Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_Stop_Mutex);
        m_Stop = true;
    }
    m_Stop_Wake.notify_all();
    m_Thread.join();
    if (!m_Show || !m_Terminal)
        return;
    if (m_Window != nullptr && m_Window->Is_Open())
    {
        // The state the job ended in, which the last refresh may not have seen.
        std::string line = Format_Line(*m_Window).substr(0, kLine_Width);
        std::fprintf(stderr, "\r%-*s", int(kLine_Width), line.c_str());
        m_Last_Line = line;
    }
    if (!m_Last_Line.empty())
        std::fprintf(stderr, "\n");
}
