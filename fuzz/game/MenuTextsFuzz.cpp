// Fuzz target: the menus' texts read from outside data: the save-names file looked up both ways (level to
// save name and back), the credits text laid out, and a language file's number format filled in.
#include "app/KGameWiring.h"
#include "menus/KGameMenus.h"
#include "menus/KMenuTextFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The start of the game program, at the first input: the engine wired, then the application made.
    static const bool started = (KStartGameLayer(), true);
    (void)started;
    if (size > (1u << 16))
        return 0;
    {
        KGameMenus menus;
        if (menus.SetSaveNames(data, size) == 0)
        {
            char out[16];
            for (const char* name : {"Abbey", "Cave", "", "abbaye"})
            {
                char level[256];
                if (menus.SaveNameFromLevelName(name, out, sizeof(out)) == 0 && std::strlen(out) >= sizeof(out))
                    __builtin_trap();
                if (menus.LevelNameFromSaveName(name, level, sizeof(level)) == 0)
                    (void)menus.SaveNameFromLevelName(level, out, sizeof(out));
            }
        }
    }
    int lines = 0;
    (void)KLayoutCredits(
        reinterpret_cast<const char*>(data), size,
        [](void* context, const KCreditsLine& line) -> int
        {
            ++*static_cast<int*>(context);
            return std::strlen(line.text) < 1024 ? 0 : 1;
        },
        &lines, nullptr);
    const std::string format(reinterpret_cast<const char*>(data), size);
    const int numbers[2] = {-2147483647 - 1, 200};
    char out[32];
    KFormatNumbers(out, sizeof(out), format.c_str(), numbers, 2);
    if (std::strlen(out) >= sizeof(out))
        __builtin_trap();
    return 0;
}
