#include "app/KCameraSwitch.h"

#include "World/GECamera.h"
#include "level/KTrigger.h"

namespace
{
GEVector3 CameraSwitch_Position(const float position[3])
{
    return GEVector3(position[0], position[1], position[2]);
}
} // namespace

void KCameraSwitchIn(GECamera& trigger, const GECamera& current, const KTriggerChangeCameraData& record)
{
    trigger.m_bMoving = record.m_bSmoothIn ? 1 : 0;
    if (record.m_bSmoothIn)
    {
        trigger.m_fCurrentFov = current.m_fCurrentFov;
        trigger.m_fDuration = record.m_fSmoothInDelay == 1.0f ? 2.0f : record.m_fSmoothInDelay;
        trigger.m_fBlendOutDuration = record.m_fSmoothOutDelay == 1.0f ? 2.0f : record.m_fSmoothOutDelay;
        const bool blended = current.m_nType == GE_CAMERA_TRANSITION || current.m_nType == GE_CAMERA_WATCH;
        trigger.m_CurrentEye = blended ? current.m_CurrentEye : CameraSwitch_Position(current.m_Position);
        if (current.m_bFollowGround)
            trigger.m_CurrentLook =
                GEVector3(current.m_GroundPoint.x, current.m_GroundPoint.y, current.m_GroundPoint.z + 130.0f);
        else if (blended)
            trigger.m_CurrentLook = current.m_CurrentLook;
        else if (current.m_pTarget != nullptr)
            trigger.m_CurrentLook = CameraSwitch_Position(current.m_pTarget->m_Position);
        trigger.m_TargetEye = CameraSwitch_Position(trigger.m_Position);
        // Without a target the target look stays: for a fixed camera it is the point its node aims at, set
        // when the level made the camera (KLevel::CreateCameras).
        if (trigger.m_pTarget != nullptr)
            trigger.m_TargetLook = CameraSwitch_Position(trigger.m_pTarget->m_Position);
        if (current.m_nType == GE_CAMERA_TRANSITION)
            trigger.m_GroundPoint =
                GEVector3(current.m_CurrentLook.x, current.m_CurrentLook.y, current.m_CurrentLook.z - 130.0f);
        else
        {
            trigger.m_GroundPoint = current.m_GroundPoint;
            trigger.m_PrevGroundPoint = current.m_PrevGroundPoint;
        }
    }
    else
    {
        trigger.m_bReset = 1;
        trigger.m_fDuration = 5.0f;
        trigger.m_CurrentEye = CameraSwitch_Position(trigger.m_Position);
        if (trigger.m_pTarget != nullptr)
            trigger.m_CurrentLook = trigger.m_TargetLook = CameraSwitch_Position(trigger.m_pTarget->m_Position);
    }
}

void KCameraSwitchBack(GECamera& game, const GECamera& trigger, const KTriggerChangeCameraData& record)
{
    game.m_fCurrentFov = trigger.m_fCurrentFov;
    if (!record.m_bSmoothOut)
    {
        game.m_bReset = 1;
        game.m_fDuration = game.GetSmoothing();
    }
    else
    {
        game.m_fDuration = record.m_fSmoothInDelay;
        game.m_fBlendOutDuration = record.m_fSmoothOutDelay;
        // The game camera orbits the hero and glides from its eye (its position, and its previous position)
        // towards the place it chooses: the smooth-out starts it where the trigger's camera stands. Written
        // into its blend eyes instead, which an orbiting camera never reads, the view cut to wherever the game
        // camera was last updated (in a level whose rooms all have cameras, the level's start) and glided from
        // there.
        const GEVector3 eye = record.m_bSmoothIn ? trigger.m_CurrentEye : CameraSwitch_Position(trigger.m_Position);
        const GEVector3 previous =
            record.m_bSmoothIn ? trigger.m_TargetEye : CameraSwitch_Position(trigger.m_PrevPosition);
        game.m_Position[0] = eye.x, game.m_Position[1] = eye.y, game.m_Position[2] = eye.z;
        game.m_PrevPosition[0] = previous.x, game.m_PrevPosition[1] = previous.y, game.m_PrevPosition[2] = previous.z;
        if (trigger.m_nType == GE_CAMERA_WATCH)
        {
            game.m_GroundPoint = trigger.m_GroundPoint;
            game.m_PrevGroundPoint = trigger.m_PrevGroundPoint;
        }
        else
        {
            game.m_GroundPoint =
                GEVector3(trigger.m_CurrentLook.x, trigger.m_CurrentLook.y, trigger.m_CurrentLook.z - 130.0f);
            game.m_PrevGroundPoint = trigger.m_TargetLook;
        }
        game.m_bReset = 0;
    }
    game.m_fOrbitAngle = trigger.m_Angles[0];
}
