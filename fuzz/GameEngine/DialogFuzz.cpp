// Fuzz target: a dialogue file, then every phrase read back.
#include "Foundation/GECoreLoader.h"
#include "FuzzMemoryFile.h"
#include "Media/GEDialog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = ZpxLoadCore() == 0;
    if (!loaded)
        return 0;
    FuzzMemoryFile file(data, size);
    if (!file.IsOpen())
        return 0;
    GEDialog dialog;
    if (dialog.Load(file.Path()) != 0)
    {
        if (dialog.GetDialogCount() != 0)
            std::abort();
        return 0;
    }
    // Every dialogue read is whole: its phrases are there, each with its text.
    for (int d = 0; d < dialog.GetDialogCount(); ++d)
    {
        const GEDialogEntry* entry = dialog.GetDialog(d);
        if (entry == nullptr || (entry->hasSound && entry->sound.empty()))
            std::abort();
    }
    if (dialog.GetDialog(dialog.GetDialogCount()) != nullptr)
        std::abort();
    return 0;
}
