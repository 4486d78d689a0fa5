// Fuzz target: a level file loaded by the game's level loader (first load, then a restart in place when the
// first load succeeded), then the world released. The files a level names are laid out once in the data
// root of FuzzLevel.h: the decor "Datas\Fuzz\level.dcr" (one sector with the trigger volumes "Z1", "Z2" and
// "sector_Cam01" and the camera node "Cam01"), the gameplay scene "Datas\Fuzz\gameplay.qs3" (the places "D1", "D2",
// "Snd", "M1", "Fx1" and "Dmg1"), the characters "Datas\Fuzz\tivaud.prs" ("Tivaud") and "Datas\Fuzz\guard.prs"
// ("Guard"), complete enough for the character loader, the objects "Datas\Fuzz\box.obj" and "Datas\Fuzz\stone.obj", and
// the sound "Datas\Fuzz\wind.wav"; the throwable copy of a stack is the game's own path to its object file.
#include "../GameEngine/FuzzLevel.h"
#include "Foundation/GEApplication.h"
#include "Foundation/GEEngineHooks.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "World/GEControllerSound.h"
#include "World/GEEngineWiring.h"
#include "app/KGameWiring.h"
#include "app/KestraneApp.h"
#include "level/KLevel.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// A wave file of a short 16-bit mono tone, for the level's sounds.
void WriteWave(const std::string& path)
{
    std::string bytes;
    auto put = [&](uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    const uint32_t frames = 256;
    bytes += "RIFF";
    put(36 + 2 * frames, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);         // plain samples
    put(1, 2);         // mono
    put(22050, 4);     // frames per second
    put(2 * 22050, 4); // bytes per second
    put(2, 2);         // bytes per frame
    put(16, 2);        // bits per sample
    bytes += "data";
    put(2 * frames, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put(i % 32 < 16 ? 0x0800 : 0xf800, 2);
    std::ofstream(path, std::ios::binary) << bytes;
}

// A character file the character loader takes whole, so that a level gets past its characters.
std::string Perso(const char* name, const char* scene)
{
    return std::string("[NAME] ") + name + "\n[GEOM] Datas\\Fuzz\\" + scene +
           ".qs3\n[HAUTEUR_SAUT] 120\n[DUREE_IMPULSION] 0.25\n[PUISSANCE_SAUT] 3\n"
           "[ANGLE_VISION] 90\n[DISTANCE_VISION] 7.5\n[DISTANCE_AUDITION_NEAR] 4\n[DISTANCE_AUDITION_FAR] 9\n";
}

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
                                                       Make(zpx_id::NODE, "sector_Cam01", sector);
                                                       Make(zpx_id::CAME, "Cam01", sector);
                                                   }) &&
                            fuzz_level::WriteScene(data + "gameplay.qs3",
                                                   [](ZPX_NODE* root)
                                                   {
                                                       Make(zpx_id::NODE, "D1", root);
                                                       Make(zpx_id::NODE, "D2", root);
                                                       Make(zpx_id::NODE, "Snd", root);
                                                       Make(zpx_id::NODE, "M1", root);
                                                       Make(zpx_id::NODE, "Fx1", root);
                                                       Make(zpx_id::NODE, "Dmg1", root);
                                                   });
        // The characters' geometry: the character loader needs the hero's root bone "#P_Bip", the weapon nodes
        // its blade trails hang on and one ambient light.
        const bool hero = fuzz_level::WriteCharacterScene(data + "hero.qs3", "Tivaud_Mesh", true);
        WriteWave(data + "wind.wav");
        // The throwable copies of an object with a stack are loaded from this file.
        const std::string stack = fuzz_level::Root() + "/Datas/Objects/Throwing_Objects/caillou_a_jetter/";
        std::error_code error; // a failure shows as the object not written
        std::filesystem::create_directories(stack, error);
        std::ofstream(stack + "caillou_a_jetter.obj") << "[NAME] Pebble\n[GEOM] Datas\\Fuzz\\plain.qs3\n";
        std::ofstream(data + "level.dcr") << "[NAME] Level\n[GEOM] Datas\\Fuzz\\decor.qs3\n";
        std::ofstream(data + "tivaud.prs") << Perso("Tivaud", "hero");
        std::ofstream(data + "guard.prs") << Perso("Guard", "hero");
        std::ofstream(data + "box.obj") << "[NAME] Box\n[GEOM] Datas\\Fuzz\\plain.qs3\n";
        std::ofstream(data + "stone.obj") << "[NAME] Stone\n[GEOM] Datas\\Fuzz\\plain.qs3\n";
        return scenes && hero;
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
    // The start of the game program, at the first input: the engine wired, then the application made.
    static const bool started = (KStartGameLayer(), true);
    (void)started;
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
