// Callback log of the encoders: formatting and the null-safe forwarding to the processor's progress window.
#include "texture/EncoderLog.h"

#include <cstdarg>
#include <cstdio>

namespace zpx_tools
{
void Log_Printf(const ENCODER_LOG* log, const char* format, ...)
{
    if (log == nullptr || log->m_pPrint == nullptr)
    {
        return;
    }
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    log->m_pPrint(log->m_pContext, text);
}

void Log_Write(const ENCODER_LOG* log, const char* text)
{
    if (log != nullptr && log->m_pWrite != nullptr)
    {
        log->m_pWrite(log->m_pContext, text);
    }
}

void Log_Line(const ENCODER_LOG* log, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text) - 2, format, args);
    va_end(args);
    if (log != nullptr && log->m_pWrite != nullptr)
    {
        log->m_pWrite(log->m_pContext, text);
        log->m_pWrite(log->m_pContext, "\r\n");
    }
    else
    {
        // No stream to write to: a failure must still leave a trace.
        fprintf(stderr, "%s\n", text);
    }
}

bool Log_Broken(const ENCODER_LOG* log)
{
    return log != nullptr && log->m_pIsBroken != nullptr && log->m_pIsBroken(log->m_pContext) != 0;
}

void Make_Caption(char* text, int size, const char* format, const char* name)
{
    snprintf(text, static_cast<size_t>(size), format, name != nullptr ? name : "");
}
} // namespace zpx_tools
