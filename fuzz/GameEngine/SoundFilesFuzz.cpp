// Fuzz target: the bytes as the wave file of a sound effect (through the wave cache) and of a streamed music
// (played for a few blocks on the record driver, so the stream is decoded as it plays).
#include "Foundation/GECoreLoader.h"
#include "FuzzMemoryFile.h"
#include "Media/GEMusic.h"
#include "Media/GESound.h"
#include "zpx/sound.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = []
    {
        setenv("ZPX_SOUND_DRIVER", "record", 1);
        if (ZpxLoadCore() != 0 || GEKernel->Load_Library("zpx_sound") != 0 ||
            GEKernel->Load_Library("zpx_sound_ds8") != 0)
            return false;
        GESoundManager = new GEGlobalSound();
        return GESoundManager->InitSound(nullptr) == 0;
    }();
    if (!loaded)
        return 0;
    FuzzMemoryFile file(data, size);
    if (!file.IsOpen())
        return 0;
    {
        GESound sound;
        sound.loop = 1;
        if (sound.Load(file.Path(), nullptr) == 0)
            sound.Play();
        GEMusic music;
        if (music.Load(file.Path(), true, 1.0f, true) == 0)
            (void)music.Play();
        for (int i = 0; i < 4; ++i)
            (void)GESoundManager->GetDevice()->Render(4096);
        GESoundManager->GetDevice()->Clear_Capture();
    }
    GEReleaseAllSounds();
    return 0;
}
