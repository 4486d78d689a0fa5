// KGameSounds: the game's fixed sound slots (the sounds the hero's callbacks, the triggers and the interface
// play) and the combat music, as KestraneApp::InitializeSoundsAndMusics creates them.
//
// Every slot is a registered GESound with start frame 0, random period 0, external start 1 and fades from
// 1000 to 1500 units, following the hero's node. A slot is named after its wave file's title (the part after
// the last backslash), which is what the game's code looks the sound up by.
#pragma once

#include <cstdint>

struct KGameSoundSlot
{
    const char* file;
    uint8_t is3D;
    uint8_t loop;
    float volume;
};

/// The 25 slots in creation order (slot n is index n - 1).
constexpr int kGameSoundSlotCount = 25;
extern const KGameSoundSlot kGameSoundSlots[kGameSoundSlotCount];
/// Whether the game deletes slot n (1-based) itself when the game is released: 1 and 9 to 25 but 17. The
/// others go with every registered sound in the application's release.
bool KGameSoundOwnedByGame(int slot);

/// The slots the triggers and the inventory play (1-based).
constexpr int kGameSoundTileAlternative = 2;
constexpr int kGameSoundFirstArrow = 3; ///< the four arrow voices are slots 3 to 6
constexpr int kGameSoundArrowVoices = 4;
constexpr int kGameSoundLightOut = 7;
constexpr int kGameSoundClick = 8; ///< the floor tile's and the arrow trap's click
constexpr int kGameSoundRefusal = 9;
constexpr int kGameSoundAlert = 25;

/// The combat music.
constexpr const char* kCombatMusicFile = "DATAS\\MUSICS\\COMBAT\\LOOPHARD.WAV";
constexpr float kCombatMusicVolume = 0.2f;

/// The title of a data path (after the last backslash or slash).
const char* KFileTitle(const char* path);
