// The log frames drawn on the display: a progress frame's text, status lines, time estimate, bar and Cancel
// in a window of the dialog layer, run on the frame's own window thread.
//
// Hosts that have a person in front of a display ask for it (LOG_WINDOW::Show_On_Display, zpxjob --window);
// otherwise the frames stay headless (their text and states are read by the host, as zpxjob's terminal line does).
#pragma once

#include <functional>

class WINLOG_FRAME;

namespace zpx_tools
{
/// Draws the progress frame in a window until the frame is closed. drain handles the messages queued for the
/// window thread (the user's actions sent from other threads, the log's destruction); wake is set to a function
/// that makes the window look at the frame again, callable from any thread (null while nothing is drawn).
/// False, having drawn nothing, when there is no display to draw on.
bool Show_Progress_Frame(WINLOG_FRAME& frame, const std::function<void()>& drain,
                         const std::function<void(std::function<void()>)>& set_wake);
} // namespace zpx_tools
