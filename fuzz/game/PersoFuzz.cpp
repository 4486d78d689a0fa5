// Fuzz target: a character file (".prs") loaded by the game's character into a scene, as a level's first
// load and then as a restart. The geometry and object files it may name are in FuzzLevel.h (the object
// files "Datas\Fuzz\stone.obj" and "Datas\Fuzz\sword.obj" are added here).
#include "../GameEngine/FuzzLevel.h"
#include "Foundation/GEApplication.h"
#include "Foundation/GEParser.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GEGeometryCache.h"
#include "app/KGameWiring.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "level/KObject.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace
{
bool ObjectsReady()
{
    static const bool ready = []
    {
        if (!fuzz_level::Ready())
            return false;
        const std::string data = fuzz_level::Root() + "/Datas/Fuzz/";
        std::ofstream(data + "stone.obj") << "[NAME] Stone\n[GEOM] Datas\\Fuzz\\plain.qs3\n";
        std::ofstream(data + "sword.obj") << "[NAME] Sword\n[GEOM] Datas\\Fuzz\\plain.qs3\n";
        return true;
    }();
    return ready;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The start of the game program, at the first input: the engine wired, then the application made.
    static const bool started = (KStartGameLayer(), true);
    (void)started;
    if (size > (1u << 16) || !ObjectsReady())
        return 0;
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    {
        GEScene scene(false);
        KPerso perso(true);
        gKestraneApp->m_bFirstLoad = 1;
        if (perso.Load(&parser, &scene, 0) == 0)
        {
            gKestraneApp->m_bFirstLoad = 0;
            GEFullReload = 0;
            (void)perso.Load(&parser, &scene, 0);
            GEFullReload = 1;
            gKestraneApp->m_bFirstLoad = 1;
            perso.UpdateMatrix();
        }
        // The level owns the objects the file brought.
        while (GEMultiListNode* head = gKObjectList.GetHead())
            delete static_cast<KObject*>(head->data);
    }
    GEGeometryCache::Clear();
    GEReleaseAutomates();
    return 0;
}
