// LOG ('TLOG'): the tool library's text log, a text stream whose output goes to the debugger output.
//
// Processors write free text through Get_Stream: a line is the text, then "\r\n" and a flush (or
// std::endl). The stream buffer collects up to 512 characters and hands them to Write when it is full or
// flushed, so a long line arrives in pieces and no character is lost. WINDOW_LOG and PROGRESS_LOG replace
// Write to show the text in a window.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/reference.h"

#include <ostream>
#include <streambuf>

class LOG;

/// The log's stream buffer: a 512-character put area and no input side (reading gives end of file).
class LOG_STREAMBUF final : public std::streambuf
{
public:
    static constexpr int kArea_Size = 512;

    explicit LOG_STREAMBUF(LOG* log);

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    /// Hands the collected characters (when there is at least one) to the log's Write and empties the area.
    [[nodiscard]] int Flush_Area();

    LOG* m_Log;
    char m_Area[kArea_Size + 1]; // one more for the zero Write sets after the text
};

class LOG : public ZPXC_NAMABLE
{
public:
    LOG();
    ~LOG() override;

    /// The log's output text stream.
    virtual std::ostream& Get_Stream();
    /// Sends the first length characters of text to the debugger output. Called only by the stream
    /// buffer; the character after them is set to zero for the call and restored. 0.
    [[nodiscard]] virtual int Write(char* text, int length);

    ZPX_CLASS_RECORD;

protected:
    LOG_STREAMBUF m_Buffer;
    std::ostream m_Stream;
};
