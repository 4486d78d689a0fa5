#include "app/KGameWiring.h"

#include "Foundation/GEEngineHooks.h"
#include "World/GEEngineWiring.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"

namespace
{
/// The hero's links by name, each true while it holds a function.
std::vector<std::pair<const char*, bool>> KGameHeroLinks()
{
    const KHeroLinks& links = gHeroLinks;
    return {{"gHeroLinks.showHelpLine", links.showHelpLine != nullptr},
            {"gHeroLinks.fightersCount", links.fightersCount != nullptr},
            {"gHeroLinks.showPoisonBar", links.showPoisonBar != nullptr},
            {"gHeroLinks.playSound", links.playSound != nullptr},
            {"gHeroLinks.stopSound", links.stopSound != nullptr},
            {"gHeroLinks.boltCount", links.boltCount != nullptr}};
}
} // namespace

std::vector<std::string> KWireGame()
{
    GEWireEngine();
    std::vector<std::string> unset;
    // The program links every area: an entry of the media or world area must hold its area's function (the
    // foundation's own entries are the work itself).
    for (const GEHookEntry& entry : GEListEngineHooks())
        if (entry.isDefault && entry.area != GEHookArea::Foundation)
            unset.emplace_back(entry.name);
    for (const auto& [name, set] : KGameHeroLinks())
        if (!set)
            unset.emplace_back(name);
    return unset;
}

int KGameHookCount()
{
    return static_cast<int>(GEListEngineHooks().size() + KGameHeroLinks().size());
}

KestraneApp& KStartGameLayer()
{
    (void)KWireGame(); // such a program does not report the hooks it leaves unset
    return KestraneApp::Exists() ? KestraneApp::Instance() : KestraneApp::Create();
}
