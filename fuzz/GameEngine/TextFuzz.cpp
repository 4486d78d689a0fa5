// Fuzz target: a text description with its dialogue index, font, dialogue file and font image (parts
// separated by "##" lines; see FuzzParts.h). The description names the others as @2 and @3; the index's
// directory is the memory-file folder and its dialogue file names "#4"; the font names its image "@5". Then
// every language is chosen and every dialogue started, handled and drawn as free lines.
#include "Foundation/GECoreLoader.h"
#include "FuzzParts.h"
#include "Media/GEDialog.h"
#include "Media/GEScene.h"
#include "Media/GEText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = ZpxLoadCore() == 0;
    if (!loaded)
        return 0;
    FuzzParts parts(data, size, 5);
    GEScene scene(false);
    GEText text(1);
    if (text.Load(parts.Path(0), &scene) != 0)
        return 0;
    static const char* const kLanguages[] = {"French", "ENGLISH", "x"};
    for (const char* language : kLanguages)
    {
        if (text.ChooseLanguage(language) != 0)
            continue;
        for (int level = -1; level <= text.GetLevelCount(); ++level)
        {
            const GEDialog* dialog = text.GetLevelDialog(level);
            int count = dialog != nullptr ? dialog->GetDialogCount() : 1;
            for (int d = -1; d <= count && d < 8; ++d)
            {
                text.StartDialog(level, d, 0.0f, 0.0f, d % 2 == 0);
                (void)text.Handle();
                (void)text.DrawText(level, d, -1.0f, 0.5f, nullptr, GETextColor());
                text.HideText(nullptr);
            }
        }
    }
    return 0;
}
