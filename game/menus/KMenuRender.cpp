// Drawing helpers of the menus and the loading screen.
#include "menus/KMenuRender.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Media/GEGfxPrimitive.h"
#include "Media/GEScene.h"
#include "World/GECamera.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

namespace
{
struct Corner
{
    float x, y, u, v;
};
constexpr Corner kCorners[4] = {{-1, 1, 0, 1}, {-1, -1, 0, 0}, {1, 1, 1, 1}, {1, -1, 1, 0}};

int PlaceCorners(GEGfxPrimitiveQuad& quad, const GECameraWrapper& camera)
{
    for (int i = 0; i < 4; ++i)
    {
        const GEVector3 p = camera.ScreenToWorld(kCorners[i].x, kCorners[i].y, 100.0f);
        if (const int code = quad.SetVertex(i, p.x, p.y, p.z); code != 0)
        {
            GELog("GEGfxPrimitive::SetVertex failed");
            return code;
        }
        if (const int code = quad.SetVertexUV(i, kCorners[i].u, kCorners[i].v); code != 0)
        {
            GELog("GEGfxPrimitive::SetVertexUV failed");
            return code;
        }
    }
    quad.Refresh();
    quad.SetUpdateFlags(0, 0x1f);
    return 0;
}
} // namespace

GECameraWrapper KMenuCamera(ZPX_NODE* cameraNode)
{
    GECameraWrapper camera(static_cast<ZPX_CAMERA*>(cameraNode));
    if (GERenderDevice != nullptr && cameraNode != nullptr)
        (void)camera.BindDevice(GERenderDevice);
    return camera;
}

GECameraWrapper KMenuCamera(GECamera* camera)
{
    return KMenuCamera(camera != nullptr ? camera->GetEngineCamera() : nullptr);
}

int KBuildScreenQuad(GEGfxPrimitiveQuad& quad, const char* picture, ZPX_NODE* parent, const GECameraWrapper& camera)
{
    if (const int code = quad.Initialize(picture, 256, 2, 2, true); code != 0)
    {
        GELog("GEGfxPrimitiveQuad::Initialize failed for filename %s", picture);
        return code;
    }
    if (const int code = quad.CreateQuads(1, false); code != 0)
        return code;
    quad.Show(true);
    if (parent != nullptr)
        quad.AttachToNode(parent);
    return PlaceCorners(quad, camera);
}

int KBuildScreenQuad(GEGfxPrimitiveQuad& quad, const char* picture, GEScene* scene, GECamera* camera)
{
    return KBuildScreenQuad(quad, picture, scene != nullptr ? scene->GetEngineScene() : nullptr, KMenuCamera(camera));
}

int KBuildDarkQuad(GEGfxPrimitiveQuad& quad, GEScene* scene, GECamera* camera)
{
    constexpr const char* kWhite = "Datas\\Fx\\white.qst";
    if (const int code = quad.Initialize(kWhite, 273, 1, 4, true); code != 0)
    {
        GELog("GEGfxPrimitiveQuad::Initialize failed for filename %s", kWhite);
        return code;
    }
    if (const int code = quad.CreateQuads(1, true); code != 0)
        return code;
    for (int i = 0; i < 4; ++i)
        (void)quad.SetVertexColor(i, 120, 120, 120, 255);
    quad.Show(true);
    if (scene != nullptr)
        quad.AttachToNode(scene->GetEngineScene());
    return PlaceCorners(quad, KMenuCamera(camera));
}

int KRenderAndPresent(GEScene* scene)
{
    if (GERenderDevice == nullptr || scene == nullptr)
        return 0;
    (void)GERenderDevice->Begin_Frame();
    const int code = scene->Render();
    (void)GERenderDevice->End_Frame();
    (void)GERenderDevice->Present();
    return code;
}
