// Fuzz target: a keyboard names file applied to the key table, then the names looked up again.
#include "Foundation/GECoreLoader.h"
#include "FuzzMemoryFile.h"
#include "Media/GEKeyboardManager.h"
#include "platform/input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool created = []
    {
        // The names file is read through the big file manager, whose loose files are streams of the core.
        if (ZpxLoadCore() != 0)
            return false;
        platform::input::SetScriptedOnly(true);
        return GEKeyboardManager::Create() == 0;
    }();
    if (!created)
        return 0;
    FuzzMemoryFile file(data, size);
    if (!file.IsOpen())
        return 0;
    (void)GEKeyboardManager::AssignKeyNamesFromFile(file.Path());
    for (int code : {0, 14, 16, 200, 237, 255})
    {
        const char* name = GEKeyboardManager::GetKeyName(code);
        int found = -1;
        if (name != nullptr)
            (void)GEGetKeyEnum(name, &found);
    }
    return 0;
}
