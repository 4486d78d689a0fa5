// Camera wrappers and the screen/world conversions.
#include "Media/GECameraWrapper.h"

#include "Media/GENodeWalk.h"
#include "zpx/gfx.h"
#include "zpx/node.h"

#include <cmath>

// Projects world points and sizes to screen units with the field of view and aspect read from the
// camera node at each call; the reverse goes to GEScreenToWorld. The conversions test for an empty
// wrapper first, since TanHalfFov and Aspect use the camera unchecked.
GECameraWrapper::GECameraWrapper(ZPX_CAMERA* camera) : GENodeWrapper(camera) {}

int GECameraWrapper::Create()
{
    return CreateObject(zpx_id::CAME);
}

ZPX_CAMERA* GECameraWrapper::GetCamera() const
{
    return static_cast<ZPX_CAMERA*>(Reference());
}

float GECameraWrapper::TanHalfFov() const
{
    const void* fov = GetCamera()->Get_Field_Value(zpx_field::Camera_Fov);
    // Without the field the result is 0, which the callers meet as a zero divisor and answer with
    // zero.
    return fov != nullptr ? std::tan(*static_cast<const float*>(fov) * 0.5f) : 0.0f;
}

float GECameraWrapper::Aspect() const
{
    const void* aspect = GetCamera()->Get_Field_Value(zpx_field::Camera_Aspect);
    return aspect != nullptr ? *static_cast<const float*>(aspect) : 1.0f;
}

GEVector3 GECameraWrapper::ScreenToWorld(float x, float y, float depth) const
{
    if (GetCamera() == nullptr)
        return GEVector3();
    GEVector3 out;
    GEScreenToWorld(&out, x, y, depth, GetCamera());
    return out;
}

GEVector3 GECameraWrapper::WorldToScreen(const GEVector3& point) const
{
    ZPX_CAMERA* camera = GetCamera();
    if (camera == nullptr)
        return GEVector3();
    ZPX_MATRIX toCamera = camera->Get_World_Matrix()->Get_Inverse();
    ZPX_VECTOR c = ZPX_VECTOR(point.x, point.y, point.z, 1.0f) * toCamera;
    float divisor = -(TanHalfFov() * c.z);
    // A point in the camera's plane (or a camera without a field of view) has no screen position.
    if (divisor == 0.0f)
        return GEVector3();
    // With t = 1 and aspect 1, camera-space (2, 1, -4) has divisor 4 and gives (0.5, 0.25, 4).
    return GEVector3(c.x / divisor, c.y * Aspect() / divisor, -c.z);
}

float GECameraWrapper::GetScreenSize(float distance, float size) const
{
    if (GetCamera() == nullptr)
        return 0.0f;
    float divisor = TanHalfFov() * distance;
    if (divisor == 0.0f)
        return 0.0f;
    // With t = 1, a size of 2 at distance 4 gives -0.25.
    return -0.5f * std::fabs(size / divisor);
}

int GECameraWrapper::BindDevice(ZPX_GFX* device)
{
    ZPX_CAMERA* camera = GetCamera();
    return camera != nullptr ? camera->Set_Gfx(device) : 0;
}

int GECameraWrapper::SetNearClip(float d)
{
    // Kept even when the wrapper is empty, so GetNearClip can return a distance that no camera has
    // taken.
    m_NearClip = d;
    ZPX_CAMERA* camera = GetCamera();
    if (camera == nullptr)
        return 0;
    int result = camera->Set_Field_Value(zpx_field::Camera_Near, &d);
    camera->Update();
    return result;
}

int GECameraWrapper::SetFarClip(float d)
{
    m_FarClip = d;
    ZPX_CAMERA* camera = GetCamera();
    if (camera == nullptr)
        return 0;
    int result = camera->Set_Field_Value(zpx_field::Camera_Far, &d);
    // Runs whatever the field write answered; the caller gets the write's result, not this one's.
    camera->Update();
    return result;
}
