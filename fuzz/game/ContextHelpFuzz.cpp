// Fuzz target: a contextual help file: its count and lines read as the help reads them, each line formatted
// with the current key names into its fixed buffer.
#include "Foundation/GECoreLoader.h"
#include "Foundation/GEParser.h"
#include "Media/GEKeyboardManager.h"
#include "app/KGameWiring.h"
#include "interface/KFxContextHelp.h"
#include "platform/input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The start of the game program, at the first input: the engine wired, then the application made.
    static const bool started = (KStartGameLayer(), true);
    (void)started;
    static const bool created = []
    {
        if (ZpxLoadCore() != 0)
            return false;
        platform::input::SetScriptedOnly(true);
        return GEKeyboardManager::Create() == 0;
    }();
    if (!created || size > (1u << 16))
        return 0;
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    unsigned count = 0;
    if (parser.GetUnsignedInt("[NB_CONTEXT_HELP]", &count, true) != 0 || count != KFxContextHelp::kLineCount)
        return 0;
    for (int i = 0; i < KFxContextHelp::kLineCount; ++i)
    {
        if (parser.GetLine("[CONTEXT_HELP]", false, false) != 0)
            break;
        KFxContextHelpLine line;
        const char* text = parser.GetLastLine();
        line.m_pFormat = new char[std::strlen(text) + 1];
        std::strcpy(line.m_pFormat, text);
        if (line.Format() == 0 && std::strlen(line.GetFormattedText()) >= KFxContextHelpLine::kLineBufferSize)
            __builtin_trap();
    }
    return 0;
}
