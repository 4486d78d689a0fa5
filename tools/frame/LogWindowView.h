// The log frames drawn on the display, in windows of the dialog layer: a window log's frame (its rich text under
// the menu bar) on the thread that owns it, a progress frame's (its text, status lines, time estimate, bar and
// Cancel) on the frame's own window thread.
//
// Hosts that have a person in front of a display ask for them (LOG_WINDOW::Show_On_Display, zpxjob --window and
// --log-window); otherwise the frames stay headless (their text and states are read by the host, as zpxjob's
// terminal line does).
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

/// Draws a window log's frame in a window at its place (Get_Rect) until the user closes it: the text in the face
/// "Courier" (the fixed-pitch face the display has), each run in its colour, scrolled to its end as text comes;
/// the menu bar of the log windows, whose Save, Save As... and About... work (their dialogs on the display) and
/// whose other items are greyed. False, having drawn nothing, when there is no display to draw on.
bool Show_Log_Frame(WINLOG_FRAME& frame);
} // namespace zpx_tools
