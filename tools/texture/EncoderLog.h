// The log an encoder reports to: a thin set of callbacks standing for the processor's progress window (second
// status line, "Broken" flag) and its log stream. The tool library's processors fill it from their PROGRESS_LOG;
// tests and benchmarks pass null or their own callbacks.
//
// Every callback may be null, and so may the log itself: progress then goes nowhere, nothing is ever broken, and
// error lines go to stderr so that a failure is never silent.
#pragma once

namespace zpx_tools
{
struct ENCODER_LOG
{
    void* m_pContext;
    // The second status line of the progress window (PROGRESS_LOG::Printf).
    void (*m_pPrint)(void* context, const char* text);
    // Text written to the log's stream; whole lines end with "\r\n".
    void (*m_pWrite)(void* context, const char* text);
    // The log's "Broken" field: non-zero once the user pressed Cancel.
    int (*m_pIsBroken)(void* context);
};

// Formats into the status line (at most 255 characters are kept).
void Log_Printf(const ENCODER_LOG* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes text to the log's stream as it stands (no line end added).
void Log_Write(const ENCODER_LOG* log, const char* text);

// Writes one formatted line to the log's stream, ended by "\r\n"; without a stream callback it goes to stderr.
void Log_Line(const ENCODER_LOG* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True when the log's "Broken" field is set.
bool Log_Broken(const ENCODER_LOG* log);

// Fills `text` (at least 128 bytes) with a caption such as "DXT1 compression...%s", the name in place of "%s"
// (nothing when the name is null).
void Make_Caption(char* text, int size, const char* format, const char* name);
} // namespace zpx_tools
