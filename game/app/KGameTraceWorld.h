// KTraceWorld: what the trace says of the world beside the hero, for the scripted runs' checks of what the
// pictures show. Every KGameTrace::kHeroPeriod-th frame (while a trace is open) it writes events:
//     pose <name> <x> <y> <z> state=<state> hips=<height> tilt=<degrees> feet=<left> <right> root=<x>
// for every character shown (hips: the height of its "#P_Bip" node above its feet's level, the character's
// position less its collision radius; tilt: the angle of that node's up axis from the vertical; feet: the
// heights of its "#P_Bip_L_Foot" and "#P_Bip_R_Foot" nodes above that level; root: that node's own x
// translation, as it was last drawn, which carries the hero's bone offset),
//     object <name> state=<state> hinge=<degrees> drawn=<x> <y> <z>
// for every world object with a state (hinge: the angle of its "Arm" node's up axis from the vertical; drawn:
// where its top node stands in the world as it was last drawn, which a colliding object's collision radius
// lowers below its position), and
//     camera <name> type=<type> eye=<x> <y> <z> pitch=<degrees> heading=<degrees> fov=<radians> orbit=<radians>
// for the main scene's current camera (pitch: how far below the horizon it looks, 90 straight down; heading:
// the angle of its view in the ground plane from +x toward +y; fov: its current field of view); on every frame
// it writes
//     camera-switch <name or -> to <name or ->
// when the main scene's current camera is another than at the frame before, and for 45 frames after such a
// change the same camera line as "view <name> type=..." on the frames that have no camera line, so that a blend
// from one camera to the other can be followed frame by frame; and every kHeroPeriod-th frame
//     detail <piece> distance=<d> uve=<value> faces=<drawn> of <full> splits=<applied>
// for every progressive mesh piece the actors brought (the level-of-detail list): its distance from the main
// scene's camera, the detail value the frame gave it and the level of its geometry as it was last drawn (its
// faces, those of its full detail, and the vertex splits applied), and
//     texture <actor> <mesh> frame=<frame> u=<offset> v=<offset>
// for every texture animation of every actor (a "#MA#" mesh): the frame it shows and the offset of its first
// vertex's texture coordinates from their base.
#pragma once

void KTraceWorld(int frame);
