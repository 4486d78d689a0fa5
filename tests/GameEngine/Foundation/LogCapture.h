// Captures the lines handed to the log hook for the life of the object.
#pragma once

#include "Foundation/GELog.h"

#include <string>
#include <vector>

struct LogLine
{
    std::string file; // "" for GELog
    std::string text;
};

class LogCapture
{
public:
    LogCapture() { GESetLogSink(&LogCapture::Sink, this); }
    ~LogCapture() { GESetLogSink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines;

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const LogLine& l : lines)
            out.push_back(l.text);
        return out;
    }

private:
    static void Sink(void* context, const char* file, const char* line)
    {
        static_cast<LogCapture*>(context)->lines.push_back({file != nullptr ? file : "", line});
    }
};
