// Cameras ('CAME'): a node with a field of view, an aspect ratio and clip planes, bound to a device.
#include "kernel/CoreClasses.h"
#include "scene/RefArray.h"
#include "zpx/gfx.h"
#include "zpx/node.h"

#include <new>

namespace
{
const float kDefaultFov = 1.0471976f; // 60 degrees
const float kDefaultAspect = 4.0f / 3.0f;
const float kDefaultNear = 1.0f;
const float kDefaultFar = 10000.0f;

// Deriving from the camera puts its members in scope for Fill, which takes their offsets. Each row
// ties an offset to a field id, a name and the address of a default, so the defaults must be
// static.
struct Camera_Fields : ZPX_CAMERA
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Camera_Fields, m_Fov), zpx_field::Camera_Fov, "fov", &kDefaultFov};
        f[1] = {ZPX_FIELD_OFFSET(Camera_Fields, m_Aspect), zpx_field::Camera_Aspect, "aspect", &kDefaultAspect};
        f[2] = {ZPX_FIELD_OFFSET(Camera_Fields, m_Near), zpx_field::Camera_Near, "near", &kDefaultNear};
        f[3] = {ZPX_FIELD_OFFSET(Camera_Fields, m_Far), zpx_field::Camera_Far, "far", &kDefaultFar};
    }
};
ZPX_FIELD_INFO g_Camera_Fields[4];
// Fills the table during static initialisation. It stands before the registrar because objects of
// one source file are constructed in the order they are declared.
struct Camera_Fields_Init
{
    Camera_Fields_Init() { Camera_Fields::Fill(g_Camera_Fields); }
} g_Camera_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_CAMERA::Class_Info);
} // namespace

ZPX_CAMERA::ZPX_CAMERA()
{
    Reset_Fields();
}

ZPX_CAMERA::~ZPX_CAMERA()
{
    if (m_Gfx != nullptr)
        m_Gfx->Release();
}

ZPX_CLASS(ZPX_CAMERA, zpx_id::CAME, zpx_id::NODE, g_Camera_Fields);

int ZPX_CAMERA::Set_Gfx(ZPX_GFX* device)
{
    zpx_core::Replace_Held(m_Gfx, device);
    return ZPX_OK;
}

// The device is passed on as it is, not cloned, so both cameras use the same one. A source that is
// a node but no camera leaves the present device unchanged.
int ZPX_CAMERA::Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage)
{
    int result = ZPX_NODE::Copy(source, clonage);
    if (result == ZPX_OK && source->Is_Kind_Of(zpx_id::CAME))
        result = Set_Gfx(static_cast<ZPX_CAMERA*>(source)->m_Gfx);
    return result;
}
