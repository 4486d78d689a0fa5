// The switch between the game camera and a room trigger's camera: into the trigger's camera when the hero
// enters its room, and back to the game camera when he leaves it, each smoothed or not as the trigger says.
#pragma once

class GECamera;
struct KTriggerChangeCameraData;

/// Prepares the trigger's camera to take over from the current one (the trigger's smooth-in settings).
void KCameraSwitchIn(GECamera& trigger, const GECamera& current, const KTriggerChangeCameraData& record);
/// Prepares the game camera to take over again from the trigger's camera (the trigger's smooth-out settings).
void KCameraSwitchBack(GECamera& game, const GECamera& trigger, const KTriggerChangeCameraData& record);
