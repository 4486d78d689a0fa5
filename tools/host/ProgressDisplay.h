// zpxjob's terminal view of a progress log's window: the bar as a percentage, the two status lines and the
// time estimate, redrawn on one line of the terminal (one line per new status when the output is not a
// terminal). Ctrl-C presses the window's Cancel button.
#pragma once

#include "frame/LogWindow.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class PROGRESS_DISPLAY
{
public:
    /// Starts watching the window (and Ctrl-C); with show false only Ctrl-C is watched.
    PROGRESS_DISPLAY(LOG_WINDOW* window, bool show);
    ~PROGRESS_DISPLAY();

    /// Stops watching and ends the display's line.
    void Stop();
    /// True once Ctrl-C was pressed.
    bool Interrupted() const;

    /// The display line for a state of the window ("[ 45%] Stripify | node | 2m 5s").
    static std::string Format_Line(const LOG_WINDOW& window);

private:
    void Run();

    LOG_WINDOW* m_Window;
    bool m_Show;
    bool m_Terminal;
    // Stop wakes the refresh thread at once instead of letting it finish its wait.
    std::mutex m_Stop_Mutex;
    std::condition_variable m_Stop_Wake;
    bool m_Stop = false;
    std::thread m_Thread;
    std::string m_Last_Line;
    std::string m_Last_Status;
};
