// The log hook: formatting, the sink and the ZPX_LOG=stderr switch.
#include "Foundation/GELog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
// Formats printf-style diagnostics and sends each line to one destination: the installed sink,
// otherwise stderr when the environment asks for it, otherwise nowhere. GELog and GELogFile only
// gather their arguments, and GELogV does the work for both. One mutex guards the sink and its
// context, and it stays held while a line is formatted and written.
struct LogState
{
    // Recursive because GELogV calls the sink with the lock held, and a sink that logs locks it
    // again on the same thread.
    std::recursive_mutex mutex;
    GELogSinkFunction sink = nullptr;
    void* context = nullptr;
};

LogState& State()
{
    static LogState state;
    return state;
}

bool StderrRequested()
{
    static const bool requested = []
    {
        const char* value = std::getenv("ZPX_LOG");
        return value != nullptr && std::strcmp(value, "stderr") == 0;
    }();
    return requested;
}

// Formats into a stack buffer, falling back to the heap for long lines, so a line is never cut.
std::string Format(const char* format, va_list args)
{
    char buffer[1024];
    va_list copy;
    // vsnprintf consumes the list it is given, so each pass works on its own copy of args.
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n leaves out the terminator: 1023 characters still fit the buffer, while 1024 take the heap
    // path with 1025 bytes.
    if (static_cast<size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(n));
    return text;
}
} // namespace

void GELogV(const char* file, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    LogState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // Tested before formatting, so a line with no destination costs no formatting.
    if (state.sink == nullptr && !StderrRequested())
        return;
    std::string line = Format(format, args);
    if (state.sink != nullptr)
    {
        state.sink(state.context, file, line.c_str());
        return;
    }
    if (file != nullptr)
        std::fprintf(stderr, "[%s] ", file);
    std::fputs(line.c_str(), stderr);
    if (line.empty() || line.back() != '\n')
        std::fputc('\n', stderr);
}

void GELog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    GELogV(nullptr, format, args);
    va_end(args);
}

void GELogFile(const char* file, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    GELogV(file, format, args);
    va_end(args);
}

void GESetLogSink(GELogSinkFunction sink, void* context)
{
    LogState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.sink = sink;
    state.context = sink != nullptr ? context : nullptr;
}

bool GELogEnabled()
{
    LogState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    return state.sink != nullptr || StderrRequested();
}
