// The switch back from a room trigger's camera to the game camera, for every pair of smooth-in and smooth-out
// settings and both kinds of trigger camera (fixed, watching its target): where the game camera's eye starts,
// its ground points and durations, and that its first frame glides from the trigger camera's place.
#include "app/KCameraSwitch.h"

#include "Foundation/GEApplication.h"
#include "World/GECamera.h"
#include "level/KTrigger.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
void ExpectAt(const float position[3], const GEVector3& expected, const char* what)
{
    EXPECT_FLOAT_EQ(position[0], expected.x) << what;
    EXPECT_FLOAT_EQ(position[1], expected.y) << what;
    EXPECT_FLOAT_EQ(position[2], expected.z) << what;
}
void ExpectAt(const GEVector3& value, const GEVector3& expected, const char* what)
{
    const float position[3] = {value.x, value.y, value.z};
    ExpectAt(position, expected, what);
}
float Distance(const float a[3], const GEVector3& b)
{
    return std::hypot(a[0] - b.x, a[1] - b.y, a[2] - b.z);
}
} // namespace

TEST(KCameraSwitch, LeavingARoomStartsTheGameCameraFromTheTriggerCamerasPlaceWhenSmoothedOut)
{
    const GEVector3 triggerEye(800, 200, 300), triggerPrevious(790, 190, 290), blendEye(700, 150, 280),
        blendTarget(800, 200, 300), look(500, 50, 230), targetLook(520, 60, 240), ground(510, 55, 0),
        previousGround(505, 52, 0);
    const float oldFrameTime = GEFrameTime;
    for (const bool smoothIn : {false, true})
        for (const bool smoothOut : {false, true})
            for (const int type : {GE_CAMERA_TRANSITION, GE_CAMERA_WATCH})
            {
                SCOPED_TRACE(testing::Message() << "smooth-in " << smoothIn << ", smooth-out " << smoothOut
                                                << ", trigger camera type " << type);
                KTriggerChangeCameraData record;
                record.m_bSmoothIn = smoothIn;
                record.m_fSmoothInDelay = 0.5f;
                record.m_bSmoothOut = smoothOut;
                record.m_fSmoothOutDelay = 1.5f;
                GECamera trigger(nullptr, nullptr, false);
                trigger.SetType(type);
                trigger.m_Position[0] = triggerEye.x, trigger.m_Position[1] = triggerEye.y,
                trigger.m_Position[2] = triggerEye.z;
                trigger.m_PrevPosition[0] = triggerPrevious.x, trigger.m_PrevPosition[1] = triggerPrevious.y,
                trigger.m_PrevPosition[2] = triggerPrevious.z;
                trigger.m_CurrentEye = blendEye;
                trigger.m_TargetEye = blendTarget;
                trigger.m_CurrentLook = look;
                trigger.m_TargetLook = targetLook;
                trigger.m_GroundPoint = ground;
                trigger.m_PrevGroundPoint = previousGround;
                trigger.m_Angles[0] = 0.75f;
                trigger.m_fCurrentFov = 1.1f;

                // The game camera was last updated at the level's start, at the origin.
                GEActor hero(false);
                hero.m_Position[0] = 500, hero.m_Position[1] = 50, hero.m_Position[2] = 100;
                GECamera game(nullptr, nullptr, false);
                game.SetType(GE_CAMERA_ORBIT);
                game.SetTarget(&hero);
                game.SetSmoothing(10.0f);
                KCameraSwitchBack(game, trigger, record);

                EXPECT_FLOAT_EQ(game.m_fCurrentFov, 1.1f);
                EXPECT_FLOAT_EQ(game.m_fOrbitAngle, 0.75f);
                if (!smoothOut)
                {
                    // A cut: the game camera takes its own place again at its next frame.
                    EXPECT_EQ(game.m_bReset, 1);
                    EXPECT_FLOAT_EQ(game.m_fDuration, 10.0f);
                    continue;
                }
                EXPECT_EQ(game.m_bReset, 0);
                EXPECT_FLOAT_EQ(game.m_fDuration, 0.5f);
                EXPECT_FLOAT_EQ(game.m_fBlendOutDuration, 1.5f);
                const GEVector3 eye = smoothIn ? blendEye : triggerEye;
                ExpectAt(game.m_Position, eye, "eye");
                ExpectAt(game.m_PrevPosition, smoothIn ? blendTarget : triggerPrevious, "previous eye");
                if (type == GE_CAMERA_WATCH)
                {
                    ExpectAt(game.m_GroundPoint, ground, "ground point");
                    ExpectAt(game.m_PrevGroundPoint, previousGround, "previous ground point");
                }
                else
                {
                    ExpectAt(game.m_GroundPoint, GEVector3(look.x, look.y, look.z - 130.0f), "ground point");
                    ExpectAt(game.m_PrevGroundPoint, targetLook, "previous ground point");
                }
                // Its first frame glides from the trigger camera's eye, not from the origin where it was left.
                GEFrameTime = 0.033f;
                ASSERT_EQ(game.Handle(), 0);
                EXPECT_LT(Distance(game.m_Position, eye), 0.1f * Distance(game.m_Position, GEVector3()));
                ExpectAt(game.m_PrevPosition, eye, "the eye the first frame starts from");
            }
    GEFrameTime = oldFrameTime;
}
