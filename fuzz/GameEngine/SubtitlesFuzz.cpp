// Fuzz target: a subtitle index and the subtitle file it names as "@2" (parts separated by "##" lines; see
// FuzzParts.h). Every language is initialised, every movie chosen and handled at a few times.
#include "Foundation/GECoreLoader.h"
#include "FuzzParts.h"
#include "Media/GENodeWrapper.h"
#include "Media/GESubtitlesManager.h"
#include "platform/clock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = ZpxLoadCore() == 0;
    if (!loaded)
        return 0;
    FuzzParts parts(data, size, 2);
    GESubtitlesManager manager;
    if (manager.Load(parts.Path(0)) != 0)
        return 0;
    platform::SetManualClock(true, 0);
    GEText text(0);
    // The subtitle node is made through the engine layer's wrapper: this target does not link the core.
    GENodeWrapper node;
    if (node.Create() != 0)
        return 0;
    node.AddRef();
    manager.SetTextManager(&text);
    manager.SetScene(node.GetNode());
    static const char* const kLanguages[] = {"French", "english"};
    for (const char* language : kLanguages)
    {
        (void)manager.Initialize(language);
        for (int m = 0; m < manager.GetMovieCount() && m < 8; ++m)
        {
            if (manager.ChooseMovie(manager.GetMovie(m)->name.c_str()) != 0)
                continue;
            manager.GetTimer().Start();
            for (uint32_t step : {0u, 5500u, 4000u, 60000u})
            {
                platform::AdvanceManualClock(step);
                (void)manager.Handle();
            }
            manager.Hide();
        }
    }
    node.Release();
    platform::SetManualClock(false);
    return 0;
}
