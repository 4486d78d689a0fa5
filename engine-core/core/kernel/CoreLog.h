// Diagnostics of the core: one line per failure, saying what was expected and what was found.
// Written to stderr when the environment variable ZPX_LOG is set; otherwise dropped. Tests can capture
// the lines with Core_Set_Log_Sink.
#pragma once

namespace zpx_core
{
void Core_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

using Core_Log_Sink = void (*)(const char* line, void* context);
/// Installs a sink that receives every line (null removes it).
void Core_Set_Log_Sink(Core_Log_Sink sink, void* context);
} // namespace zpx_core
