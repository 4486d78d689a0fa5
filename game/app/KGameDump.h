// KDumpRestartState: the state a restart in place refills, as text, for the scripted runs that compare a level
// restarted in place with the same level started afresh from the same save. One line a record, sorted by kind
// and name:
//     app fight-count=N doors-locked=B cinematic=B camera-inside=B in-game-menu=B arrival=NAME door-step=N
//         door-owner=NAME (the door and chest sequence)
//     perso NAME state=STATE pos=X Y Z counted=B steal-tools=A,B... weapons=... objects=... inventory=...
//         steal-tool=NAME weapon=NAME object=NAME context=NAME context-perso=NAME brain=STATE @OFFSET=VALUE...
//         (the lists, the chosen items, then every field of the character's save block but its timers)
//     object NAME state=STATE pos=X Y Z amount=N pick=N gold=N action=N highlighted=B door=N opened=B
//         stack=N bytes=DIGITS
//     trigger NAME kind=N enabled=B code=N progress=N, the fields of the trigger's record by its type, then
//         watch=PERSO:ACTIVE STATE ARMED for each watched character
//     inventory stones=N caltrops=N tool0=N tool1=N herbs=N money=N bolts=N weapon=N steal=N
// Positions with one decimal, other numbers as they are.
#pragma once

#include <string>

std::string KDumpRestartState();
