// zpxjob's terminal view of a progress log's window: the bar as a percentage, the two status lines and the
// time estimate, redrawn on one line of the terminal (one line per new status when the output is not a
// terminal). Ctrl-C presses the window's Cancel button. A second Ctrl-C ends the program once its log is out:
// within a refresh, after the display's last words (zpxjob writes the log so far), while the display runs;
// where the program has written its log (End_If_Interrupted_Twice) after it stopped, the log then ending with
// the same line as the display's last words give it ("zpxjob: ended by Ctrl-C."). A third ends it at once.
#pragma once

#include "frame/LogWindow.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class PROGRESS_DISPLAY
{
public:
    /// Starts watching the window (and Ctrl-C); with show false only Ctrl-C is watched. last_words runs on the
    /// display's thread when a second Ctrl-C ends the program, before it ends.
    PROGRESS_DISPLAY(LOG_WINDOW* window, bool show, std::function<void()> last_words = {});
    ~PROGRESS_DISPLAY();

    /// Stops watching and ends the display's line.
    void Stop();
    /// True once Ctrl-C was pressed.
    bool Interrupted() const;
    /// True once Ctrl-C was pressed a second time (while the program waits for its log to be out).
    static bool Interrupted_Twice();
    /// Tells where the program has just written its log (file, "" for standard output), for the line a later
    /// ending by Ctrl-C adds to it. The first call holds.
    static void Log_Written(const std::string& file);
    /// Called where the program has written its log: a second Ctrl-C pressed since the display stopped ends
    /// the program now, and one pressed later ends it at once; either adds its line to the log.
    static void End_If_Interrupted_Twice();

    /// The display line for a state of the window ("[ 45%] Stripify | node | 2m 5s").
    static std::string Format_Line(const LOG_WINDOW& window);

private:
    void Run();

    LOG_WINDOW* m_Window;
    bool m_Show;
    std::function<void()> m_Last_Words;
    bool m_Terminal;
    // Stop wakes the refresh thread at once instead of letting it finish its wait.
    std::mutex m_Stop_Mutex;
    std::condition_variable m_Stop_Wake;
    bool m_Stop = false;
    std::thread m_Thread;
    std::string m_Last_Line;
    std::string m_Last_Status;
};
