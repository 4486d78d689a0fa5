/*
 * Holds the constant table of the game's sound slots, the rule for which of them the game deletes
 * itself, and the helper that cuts a path down to its file title.
 */
#include "app/KGameSounds.h"

// Position is the slot number less one, and the header's slot constants rely on it:
// kGameSoundClick, 8, is the row at index 7, PassageScrt_Click1.wav. A row inserted or moved
// shifts every later slot, and KGameSoundOwnedByGame must follow. Slots 3 to 6 repeat one file, so
// its title alone does not tell these voices apart.
const KGameSoundSlot kGameSoundSlots[kGameSoundSlotCount] = {
    {"Datas\\Sounds\\InGame\\Scr_GenLp.wav", 1, 1, 0.5f},
    {"Datas\\Sounds\\amb_woodcave03.wav", 1, 0, 0.5f},
    {"Datas\\Sounds\\pieges\\Trap_ArrowPassBy01.wav", 1, 0, 0.5f},
    {"Datas\\Sounds\\pieges\\Trap_ArrowPassBy01.wav", 1, 0, 0.5f},
    {"Datas\\Sounds\\pieges\\Trap_ArrowPassBy01.wav", 1, 0, 0.5f},
    {"Datas\\Sounds\\pieges\\Trap_ArrowPassBy01.wav", 1, 0, 0.5f},
    {"Datas\\Sounds\\amb_woodcave03.wav", 1, 0, 0.5f},
    {"Datas\\Sounds\\Object\\Portes\\PassageScrt_Click1.wav", 1, 0, 0.5f},
    {"Datas\\Sounds\\InGame\\TV_HC03.wav", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_Head_Shot.wav", 1, 0, 1.0f},
    {"Datas\\Sounds\\InGame\\Rock_Hit_Wall1.wav", 0, 0, 0.2f},
    {"Datas\\Sounds\\InGame\\Door_open.wav", 0, 0, 0.5f},
    {"Datas\\Sounds\\Tivaud\\TV_Helmet_Shot.wav", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_Kick_Shot.wav", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_Sword_proof.wav", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_Flesh_Shot.wav", 1, 0, 1.0f},
    {"Datas\\Sounds\\InGame\\Arb_Hit_Shot01.wav", 1, 0, 1.0f},
    {"Datas\\Sounds\\Garde\\Gd_hit_body.wav", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_RECPT_ER.WAV", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_RECPT_ERRV.WAV", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_RECPT_RC.WAV", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_RECPT_RCRV.WAV", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_RECPT_WD.WAV", 1, 0, 1.0f},
    {"Datas\\Sounds\\Tivaud\\TV_RECPT_WDRV.WAV", 1, 0, 1.0f},
    {"Datas\\Sounds\\Gen39_2.WAV", 1, 0, 1.0f},
};

bool KGameSoundOwnedByGame(int slot)
{
    // Numbers outside the table, such as 0 or 26, give false.
    return slot == 1 || (slot >= 9 && slot <= kGameSoundSlotCount && slot != 17);
}

// The result points into path itself, so it lives only as long as that string; a null path gives
// an empty string, never null.
const char* KFileTitle(const char* path)
{
    if (path == nullptr)
        return "";
    const char* title = path;
    // Each separator moves the title past it, so the last one wins: "Datas\Sounds\Gen39_2.WAV"
    // ends at "Gen39_2.WAV", extension kept. A path without separators comes back whole, and one
    // ending in a separator gives an empty title.
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/')
            title = c + 1;
    return title;
}
