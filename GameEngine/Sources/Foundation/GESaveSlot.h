// Save slots: the save files "Datas\Saves\slot%d_%s.sav" (slot number, save name).
//
// A save name becomes part of a file name, so it must be a single safe file-name component: no separator,
// no "..", no drive letter, no control character, and no '.' (the name ends at the first '.' when the slot
// is read back).
#pragma once

#include <cstddef>
#include <cstdint>

/// Code of GEGetMemoryCardInfo for a port other than 0 and 1: "Memorycard : Invalid port".
constexpr int GE_MEMORYCARD_INVALID_PORT = 168;

struct GEMemoryCardInfo
{
    int32_t m_Words[3];
};

/// Looks for the file of the slot in "Datas\Saves" (names compared ignoring case: "slot<n>" not followed by
/// another digit, ending in ".sav"; the first in name order when there are several). None: *empty := 1 and
/// name := "". Found: name := the part of the file name after the first '_' up to the first '.', cut to
/// nameSize - 1 characters, *empty := 0 (a file name without '_' counts as empty). Always 0.
int GEFindSaveSlot(int slot, char* name, size_t nameSize, uint8_t* empty);

/// Builds "Datas\Saves\slot<slot>_<name>.sav" into buffer. 0; 1 when the name is not a safe file name or
/// the result does not fit.
int GEMakeSaveFileName(int slot, const char* name, char* buffer, size_t bufferSize);

/// Ports 0 and 1: the record is all zeros (no memory cards on this platform); other ports: 168.
int GEGetMemoryCardInfo(int port, GEMemoryCardInfo* info);
