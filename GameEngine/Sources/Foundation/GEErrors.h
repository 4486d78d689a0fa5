// Error codes and their messages, and the one message box the engine shows.
//
// Every operation of the engine and game layers that can fail returns an int: 0 for success, otherwise a
// code of the table below (0 to 178). The texts are kept exactly as the game had them, typos and French
// included, as Windows-1252 bytes (the only non-ASCII one is the "e grave" of code 25, byte 0xE8).
//
// The table is a constant array, so a lookup is valid at any time, also before GEInitErrorMessages and
// after GEFreeErrorMessages; those two are kept for the program entry's start and exit sequence.
#pragma once

// The allocation tracker (GEMemoryInit, GEMemoryDumpNodes, GEMemoryDumpLeaks) belongs to the same Part of
// the system; it has its own file.
#include "Foundation/GEMemory.h"

/// Number of entries of the message table (codes 0 to 178).
constexpr int GE_ERROR_MESSAGE_COUNT = 179;
/// The code whose entry answers every code outside 0..177.
constexpr int GE_ERROR_LAST_ENTRY = 178;

/// Builds the message table (called once by the program entry). The texts are constants, so there is
/// nothing to build; calling it again is harmless.
void GEInitErrorMessages();
/// The message of a code: entry code for 0 to 177, entry 178 ("Achetes-toi des mains :)") for any code of
/// 178 or more. Negative codes, which the system never produces, also give entry 178 (the original
/// indexed before the table). Never null.
const char* GEGetErrorMessage(int code);
/// Frees the table at exit. Lookups after it still answer the constant texts.
void GEFreeErrorMessages();

/// The engine's only message box: text, no owner, caption "Exit Message", an OK button. Returns the box's
/// result (IDOK = 1 headless, unless the platform layer is told otherwise).
int GEExitMessageBox(const char* text);
