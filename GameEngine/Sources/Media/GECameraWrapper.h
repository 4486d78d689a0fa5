// GECameraWrapper: a camera node ('CAME') with conversions between screen units and world points.
//
// Screen units: x and y from -1 to 1 across the view (right, up); depth is the distance in front of the
// camera along its view axis (its local -Z). With t = tan(fov / 2), fov the camera's 'Afov' (radians) and
// aspect its 'Aasr': a camera-space point (cx, cy, cz) is seen at screen x = cx / (-t cz), screen y = cy
// aspect / (-t cz), depth -cz. ScreenToWorld is the inverse of WorldToScreen.
#pragma once

#include "Media/GENodeWrapper.h"

class ZPX_CAMERA;

class GECameraWrapper : public GENodeWrapper
{
public:
    GECameraWrapper() = default;
    explicit GECameraWrapper(ZPX_CAMERA* camera);
    /// A new 'CAME'.
    int Create() override;
    ZPX_CAMERA* GetCamera() const;

    /// The world point of a screen point at a depth (as GEScreenToWorldPoint); zero when empty.
    GEVector3 ScreenToWorld(float x, float y, float depth) const;
    /// Screen x, y and depth of a world point; zero when empty, and for a point in the camera's plane
    /// (depth 0), which has no screen position.
    GEVector3 WorldToScreen(const GEVector3& point) const;
    /// Screen height taken by a size seen at a distance: -0.5 |size / (t distance)|; 0 when empty or at
    /// distance 0.
    float GetScreenSize(float distance, float size) const;
    /// Binds the camera to a device (camera operation 67); 0 when empty.
    int BindDevice(ZPX_GFX* device);
    /// Keeps d, writes it into 'Acln' / 'Aclf' and updates the camera. The core's result; 0 when empty.
    int SetNearClip(float d);
    int SetFarClip(float d);
    float GetNearClip() const { return m_NearClip; }
    float GetFarClip() const { return m_FarClip; }

private:
    float TanHalfFov() const;
    float Aspect() const;

    float m_NearClip = 0.0f;
    float m_FarClip = 0.0f;
};
