// Any bytes read as a script file: the text handed to the script engine is well-formed UTF-8.
#include "scene/ScriptHost.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Hands the input bytes to Script_Text_To_Utf8 and walks the result one sequence at a time,
// aborting when a lead or continuation byte lacks its UTF-8 bit pattern or the text ends inside a
// sequence.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text = zpx_script::Script_Text_To_Utf8(std::string(reinterpret_cast<const char*>(data), size));
    for (size_t at = 0; at < text.size();)
    {
        auto lead = static_cast<unsigned char>(text[at]);
        // 9 marks a byte that cannot lead, such as a stray 0x80; 0xc3 gives 1, so at least two
        // bytes must remain.
        size_t extra = lead < 0x80             ? 0
                       : (lead & 0xe0) == 0xc0 ? 1
                       : (lead & 0xf0) == 0xe0 ? 2
                       : (lead & 0xf8) == 0xf0 ? 3
                                               : 9;
        if (extra == 9 || text.size() - at <= extra)
            std::abort();
        for (size_t i = 1; i <= extra; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80)
                std::abort();
        at += extra + 1;
    }
    return 0;
}
