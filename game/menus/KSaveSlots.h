// Save slots on disk: the five slot files "Datas\Saves\slot%d_%s.sav" (slot 0 to 4, save name of the level).
//
// A slot holds one file. Saving into a slot writes the new file first (to a temporary file renamed into
// place by the save object) and only then removes the slot's other files, so a save that fails at any step
// leaves the slot as it was, and a successful one leaves exactly the new file.
#pragma once

#include <string>
#include <vector>

class GEGameSave;

/// The slot's files in "Datas\Saves" (names "slot<n>" not followed by another digit, ending ".sav", ignoring
/// case), in name order; empty when the folder is missing.
std::vector<std::string> KListSlotFiles(int slot);
/// The slot number of a slot file name ("...\slot3_x.sav" -> 3); -1 when the name is no slot file.
int KSlotOfFile(const char* file);
/// Writes the save into file (a data path such as the menus' pending save file) and, once it is in place,
/// deletes the other files of its slot. The save's code when writing failed (nothing removed); 177 when an
/// old file could not be removed (logged); 0.
int KWriteSlotSave(GEGameSave& save, const char* file);
