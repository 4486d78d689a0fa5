// What the script handlers share (internal to the script controller's files): bounded reads of the
// parameter blocks through their layouts, the owner's kinds, the turning and walking patterns.
#pragma once

#include "Foundation/GEScenarioRecords.h"
#include "level/KControllerScript.h"
#include "level/KScriptBlocks.h"

#include <cstdint>

class GEActor;
class GEEntity;
class GEControllerInput;

namespace kscript
{
/// A string slot copied out of a block: never longer than the slot and never past the block's end.
struct SlotText
{
    char text[260] = {};
};

/// The field of the item's code's layout (a field of kind None when the code has no such field).
const KScriptFieldLayout& Field(const GEScenarioScript& item, int index);
/// The text field index of the block; "" when the block is too short or missing.
SlotText Text(const GEScenarioScript& item, int index);
/// A text slot of width bytes at offset (FOLLOWPATH's name table).
SlotText TextAt(const GEScenarioScript& item, int offset, int width);
/// The text field in place when it is NUL-terminated within its slot and the block (a standing order keeps
/// pointing at it); else null.
const char* TextInPlace(const GEScenarioScript& item, int index);
int32_t Int(const GEScenarioScript& item, int index);
uint8_t Flag(const GEScenarioScript& item, int index);
float Float(const GEScenarioScript& item, int index);

/// Logs the message and gives the code of a script owner of the wrong kind.
int InvalidObject(const char* message);
KPerso* AsPerso(KScriptableObject& state);
KObject* AsObject(KScriptableObject& state);
GEActor* AsActor(KScriptableObject& state);
/// The hero, null when there is none.
KPerso* Hero();
/// The controller input the hero's modes run on, null when none.
GEControllerInput* Input();

/// The turning pattern: toward direction (x, y) with the target yaw; 134 while turning, 135 once facing.
int Turn(KPerso& perso, float directionX, float directionY, float targetYaw);
/// The walking pattern toward the destination (null: the handler's own error was logged: 177). choose is
/// called only when a walk is to start; it gives the destination or null after logging.
using ChooseDestination = GEEntity* (*)(KPerso& perso, const GEScenarioScript& item, int* error);
int Walk(KPerso& perso, const GEScenarioScript& item, ChooseDestination choose, bool collide);

/// The test handlers' entries (KScriptTests.cpp).
extern const KScriptHandler kTests[9];
} // namespace kscript
