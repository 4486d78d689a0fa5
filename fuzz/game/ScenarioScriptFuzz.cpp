// Fuzz target: a scenario file read by the scenario reader, then every chapter of every level bound by the
// script controller to the world object "Box" and the character "Ned" (loaded from the data root of
// FuzzLevel.h, so the character events and actions reach a whole character) and run for a few frames (the
// script chains, the dispatch of their codes and the parameter blocks of the handlers).
#include "../GameEngine/FuzzLevel.h"
#include "Foundation/GEChunkFile.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GEScenarioRecords.h"
#include "Media/GEScene.h"
#include "World/GEAutomate.h"
#include "World/GEGeometryCache.h"
#include "app/KGameWiring.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "level/KControllerScript.h"
#include "level/KObject.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace
{
/// The character file of "Ned" and its geometry (a root bone, the weapon nodes and one ambient light).
bool CharacterReady()
{
    static const bool ready = []
    {
        if (!fuzz_level::Ready())
            return false;
        const std::string data = fuzz_level::Root() + "/Datas/Fuzz/";
        const bool scene = fuzz_level::WriteCharacterScene(data + "ned.qs3", "Ned_Mesh", false);
        std::ofstream(data + "ned.prs")
            << "[NAME] Ned\n[GEOM] Datas\\Fuzz\\ned.qs3\n[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n"
               "[PUISSANCE_SAUT] 3\n[ANGLE_VISION] 90\n[DISTANCE_VISION] 7.5\n[DISTANCE_AUDITION_NEAR] 4\n"
               "[DISTANCE_AUDITION_FAR] 9\n";
        return scene;
    }();
    return ready;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The start of the game program, at the first input: the engine wired, then the application made.
    static const bool started = (KStartGameLayer(), true);
    (void)started;
    if (!CharacterReady())
        return 0;
    GEChunkFile file;
    if (!file.OpenFromMemory(data, size) || !file.OpenChunk("KSTS") || !file.SkipItem())
        return 0;
    GEGameScenario scenario;
    if (scenario.Load(file) != 0)
        return 0;
    {
        GEScene scene(false);
        KObject box(true);
        box.SetName("Box");
        KPerso ned(true);
        gKestraneApp->m_bFirstLoad = 1;
        const bool loaded = ned.Load("Datas\\Fuzz\\ned.prs", &scene, 1) == 0;
        for (int l = 0; loaded && l < scenario.GetLevelCount(); ++l)
        {
            KControllerScript controller;
            controller.m_pScenario = &scenario;
            controller.m_pLevel = scenario.GetLevel(l);
            for (int c = 0; c < controller.m_pLevel->m_ChapterCount && c < 8; ++c)
            {
                if (controller.InitializeChapter(c) != 0)
                    continue;
                for (int frame = 0; frame < 4; ++frame)
                    if (controller.Handle() != 0)
                        break;
            }
        }
        gKCurrentChapter() = nullptr;
    }
    GEGeometryCache::Clear();
    GEReleaseAutomates();
    return 0;
}
