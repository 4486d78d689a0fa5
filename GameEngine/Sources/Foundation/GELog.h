// The log hook: every diagnostic and profiling line of the engine and game layers goes through GELog.
//
// The system relies on no output of it ("diagnostics are compiled out"), so by default it writes nothing.
// Two ways to see the lines:
// - install a sink (GESetLogSink), as tests and tools do to capture them;
// - set the environment variable ZPX_LOG=stderr, which prints every line to stderr (read once, at the
//   first line logged).
// A sink, when installed, takes precedence over ZPX_LOG. Nothing is ever written to the log files the
// callers name ("c:\profile.log" and the like): the file name is only handed to the sink.
//
// The original hook took either (format, ...) or (log file, format, ...) under one name; both start with
// a const char*, so here the second form is named GELogFile.
#pragma once

#include <cstdarg>

/// Receives one formatted line. file is the log file the caller named (GELogFile), or null (GELog). line
/// is the text exactly as formatted (a trailing "\n" is kept when the format has one).
using GELogSinkFunction = void (*)(void* context, const char* file, const char* line);

/// Formats and hands one line to the sink (or stderr with ZPX_LOG=stderr); otherwise does nothing.
void GELog(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The same, addressed to a log file (given to the sink; never opened).
void GELogFile(const char* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// The va_list form of both (file may be null).
void GELogV(const char* file, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

/// Installs a sink with its context pointer; null removes it. A sink may itself log. Not meant to be changed
/// while another thread logs (the movie reader thread does not log).
void GESetLogSink(GELogSinkFunction sink, void* context);
/// True when a line would go anywhere (a sink is installed or ZPX_LOG=stderr), so callers may skip
/// building expensive arguments.
bool GELogEnabled();
