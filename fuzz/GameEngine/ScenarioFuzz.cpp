// Fuzz target: a chunk file read as the scenario, the way the game opens it.
#include "Foundation/GEChunkFile.h"
#include "Foundation/GEGameScenario.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GEChunkFile file;
    // Each step relies on the one before: open the bytes, enter the chunk, skip one item, and only
    // then let the scenario read from that position.
    if (!file.OpenFromMemory(data, size) || !file.OpenChunk("KSTS") || !file.SkipItem())
        return 0;
    GEGameScenario scenario;
    if (scenario.Load(file) != 0)
        return 0;
    // Walk what was built.
    for (int l = 0; l < scenario.GetLevelCount(); ++l)
    {
        GEScenarioLevel* level = scenario.GetLevel(l);
        (void)level->GetStartChapterIndex();
        for (int c = 0; c < level->m_ChapterCount; ++c)
            for (int i = 0; i < level->m_pChapters[c].m_ItemCount; ++i)
            {
                GEScenarioScriptSet& set = level->m_pChapters[c].m_pItems[i].m_Scripts;
                // Reading an id through every link pointer makes a link left null or dangling by
                // the load show up here.
                for (int s = 0; s < set.m_ScriptCount; ++s)
                    for (int k = 0; k < set.m_pScripts[s].m_LinkCount; ++k)
                        (void)set.m_pScripts[s].m_ppLinks[k]->m_Id;
                (void)set.FindScript("OnSee");
            }
    }
    GEScenarioFlag* flag = nullptr;
    (void)scenario.GetFlag("DoorOpen", &flag);
    // Resetting comes last, so the walk above sees the scenario as it was loaded.
    scenario.ResetFlags();
    scenario.ResetScripts();
    return 0;
}
