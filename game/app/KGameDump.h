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
//     perso lines also carry brain-pending=N and each brain state's own data, brain-STATE-FIELD=VALUE
//     scriptable perso:NAME / object:NAME item=ITEM record=ID pending=NAME moving=B ... (the script state of
//         each character and object: chapter item, script, standing order, events and flags; its timer's
//         reading, a clock, is left out)
//     camera NAME type=N target=NAME pos=... prev=... ground=... smoothing=F ... eye=... look=... current=B
//     script controller chapter=NAME release-pending=B flag-NAME=N... (the scenario's flags)
//     modes hero stack=MODE,MODE... action-cinematic=B push-pull=NAME (the hero's controller modes, top first)
//     effects level plagues=N flies=N dust=N fires=N, then effects fireN / fliesN with their settings
//     sound manager music=NAME; sound NAME / slotN playing=B ...; pack NAME active=B current=NAME owner=NAME;
//         music NAME playing=B fading=B stopped=B paused=B
//     interface hud shown=B ... icons=DIGITS; interface help lines=N,N...; interface subtitles ...;
//         interface inventory cursor=N ... (the inventory screen); interface disguise perso=NAME
//     camera-switch app before-triggers=NAME entered=B left=B crossbow=NAME aimed=NAME
// Positions with one decimal, other numbers as they are. Values that change every frame or are clocks (timers,
// the camera's wall probe, a fire's particles) are left out.
#pragma once

#include <string>

std::string KDumpRestartState();
