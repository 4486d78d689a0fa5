// WINDOW_LOG ('WLOG'): a LOG whose text is shown in a window (a frame with a rich-text view, face
// "Courier"), with colours.
//
// Without window (as made) the text is dropped; Open_Window makes one; when the user closes it the log is
// without window again and a later Open_Window makes a fresh one. The window is a headless model
// (LOG_WINDOW) whose texts and state hosts and tests read.
#pragma once

#include "frame/Log.h"
#include "frame/WindowHandle.h"
#include "frame/WinlogFrame.h"
#include "zpx/classdecl.h"

#include <memory>

class WINDOW_LOG : public LOG
{
public:
    WINDOW_LOG();
    ~WINDOW_LOG() override;

    /// Appends the first length characters to the window's text at the insertion point; nothing when the
    /// log has no window. The text goes only to the window.
    [[nodiscard]] int Write(char* text, int length) override;

    /// Makes the log's window; 0 when made, 1 otherwise. The owner has no effect on the window.
    [[nodiscard]] virtual int Open_Window(ZPX_WINDOW_HANDLE owner);
    /// The log's window, null when it has none (never opened, or closed by the user). Callers use it as
    /// the owner of message boxes.
    virtual LOG_WINDOW* Get_Window();
    /// Text written from now on takes the colour 0xRRGGBB (0: the control's automatic colour). Text
    /// already written keeps its colour (the stream is flushed first). The control's answer: non-zero (1) once
    /// the colour is set; 0, and nothing done, when the log has no window.
    [[nodiscard]] virtual int Set_Color(uint32_t rgb);

    ZPX_CLASS_RECORD;

protected:
    /// The frame while the window exists and is open, else null.
    WINLOG_FRAME* Open_Frame() const;

    std::shared_ptr<WINLOG_FRAME> m_Frame; // shared with the window's thread for a progress log
    // The view's character format: face "Courier", not bold; the colour part is reused for Set_Color.
    uint32_t m_Char_Color = 0;
    bool m_Char_Automatic = true;
};
