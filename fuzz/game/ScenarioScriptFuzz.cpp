// Fuzz target: a scenario file read by the scenario reader, then every chapter of every level bound by the
// script controller to a world object named "Box" and run for a few frames (the script chains, the
// dispatch of their codes and the parameter blocks of the handlers).
#include "Foundation/GEChunkFile.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GEScenarioRecords.h"
#include "level/KControllerScript.h"
#include "level/KObject.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GEChunkFile file;
    if (!file.OpenFromMemory(data, size) || !file.OpenChunk("KSTS") || !file.SkipItem())
        return 0;
    GEGameScenario scenario;
    if (scenario.Load(file) != 0)
        return 0;
    KObject box(true);
    box.SetName("Box");
    for (int l = 0; l < scenario.GetLevelCount(); ++l)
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
    gKCurrentChapter = nullptr;
    return 0;
}
