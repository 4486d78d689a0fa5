// Fuzz target: a level file loaded by the game's level loader (first load, then a restart in place when the
// first load succeeded), then the world released. The files a level names are laid out once in the data
// root of FuzzLevel.h: the decor "Datas\Fuzz\level.dcr" (one sector with the trigger volumes "Z1" and "Z2"
// and the camera node "Cam01"), the gameplay scene "Datas\Fuzz\gameplay.qs3" (the places "D1", "D2" and
// "Snd"), the characters "Datas\Fuzz\tivaud.prs" and "Datas\Fuzz\guard.prs", and the objects
// "Datas\Fuzz\box.obj" and "Datas\Fuzz\stone.obj".
#include "../GameEngine/FuzzLevel.h"
#include "Foundation/GEApplication.h"
#include "Foundation/GEEngineHooks.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GEControllerSound.h"
#include "World/GEEngineWiring.h"
#include "app/KestraneApp.h"
#include "level/KLevel.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace
{
bool LevelReady()
{
    static const bool ready = []
    {
        if (!fuzz_level::Ready())
            return false;
        GEWireEngine();
        using fuzz_level::Make;
        const std::string data = fuzz_level::Root() + "/Datas/Fuzz/";
        const bool scenes = fuzz_level::WriteScene(data + "decor.qs3",
                                                   [](ZPX_NODE* root)
                                                   {
                                                       ZPX_NODE* sector = Make(zpx_id::SECT, "Main", root);
                                                       Make(zpx_id::NODE, "Z1", sector);
                                                       Make(zpx_id::NODE, "Z2", sector);
                                                       Make(zpx_id::CAME, "Cam01", sector);
                                                   }) &&
                            fuzz_level::WriteScene(data + "gameplay.qs3",
                                                   [](ZPX_NODE* root)
                                                   {
                                                       Make(zpx_id::NODE, "D1", root);
                                                       Make(zpx_id::NODE, "D2", root);
                                                       Make(zpx_id::NODE, "Snd", root);
                                                   });
        std::ofstream(data + "level.dcr") << "[NAME] Level\n[GEOM] Datas\\Fuzz\\decor.qs3\n";
        std::ofstream(data + "tivaud.prs") << "[NAME] Tivaud\n[GEOM] Datas\\Fuzz\\prune.qs3\n";
        std::ofstream(data + "guard.prs") << "[NAME] Guard\n[GEOM] Datas\\Fuzz\\prune.qs3\n";
        std::ofstream(data + "box.obj") << "[NAME] Box\n[GEOM] Datas\\Fuzz\\plain.qs3\n";
        std::ofstream(data + "stone.obj") << "[NAME] Stone\n[GEOM] Datas\\Fuzz\\plain.qs3\n";
        return scenes;
    }();
    return ready;
}

void ReleaseWorld()
{
    (void)gEngineHooks.ReleaseWorld(); // every actor, the caches and the automates
    while (GEMultiListNode* head = GEControllerSoundRegistry.list.GetHead())
        delete dynamic_cast<GEControllerSound*>(static_cast<GENamedObject*>(head->data));
    GEReleaseAllSounds();
    delete[] gKestraneApp->m_pArrivalDummy;
    gKestraneApp->m_pArrivalDummy = nullptr;
    gKestraneApp->m_pHero = nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16) || !LevelReady())
        return 0;
    {
        std::ofstream file(fuzz_level::Root() + "/Datas/Fuzz/in.lvl", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    auto* main = new GEScene(true);
    auto* gameplay = new GEScene(false);
    gKestraneApp->m_pMainScene = main;
    gKestraneApp->m_pGamePlayScene = gameplay;
    {
        KLevel level;
        GEFullReload = 1;
        if (level.Load("Datas\\Fuzz\\in.lvl") == 0)
        {
            GEFullReload = 0;
            (void)level.Load("Datas\\Fuzz\\in.lvl");
            GEFullReload = 1;
        }
        (void)level.Release();
    }
    ReleaseWorld();
    gKestraneApp->m_pMainScene = gKestraneApp->m_pGamePlayScene = nullptr;
    delete gameplay;
    delete main;
    return 0;
}
