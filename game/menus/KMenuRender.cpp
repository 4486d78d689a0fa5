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

/// Places the four corners of quad number index over a rectangle of the screen (the screen's corners give
/// the whole picture's coordinates) at depth 100.
int PlaceCorners(GEGfxPrimitiveQuad& quad, const GECameraWrapper& camera, int index = 0,
                 const KScreenShade& area = KScreenShade{-1.0f, 1.0f, -1.0f, 1.0f, 0})
{
    for (int i = 0; i < 4; ++i)
    {
        const float x = kCorners[i].x < 0 ? area.left : area.right;
        const float y = kCorners[i].y < 0 ? area.bottom : area.top;
        const GEVector3 p = camera.ScreenToWorld(x, y, 100.0f);
        if (const int code = quad.SetVertex(index * 4 + i, p.x, p.y, p.z); code != 0)
        {
            GELog("GEGfxPrimitive::SetVertex failed");
            return code;
        }
        if (const int code = quad.SetVertexUV(index * 4 + i, kCorners[i].u, kCorners[i].v); code != 0)
        {
            GELog("GEGfxPrimitive::SetVertexUV failed");
            return code;
        }
    }
    return 0;
}

int FinishQuads(GEGfxPrimitiveQuad& quad)
{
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
        // The line names the picture that could not be read: naming the options page's picture whatever the
        // page would send whoever reads the log to a file that is fine.
        GELog("GEGfxPrimitiveQuad::Initialize failed for filename %s", picture);
        return code;
    }
    if (const int code = quad.CreateQuads(1, false); code != 0)
        return code;
    quad.Show(true);
    if (parent != nullptr)
        quad.AttachToNode(parent);
    if (const int code = PlaceCorners(quad, camera); code != 0)
        return code;
    return FinishQuads(quad);
}

int KBuildScreenQuad(GEGfxPrimitiveQuad& quad, const char* picture, GEScene* scene, GECamera* camera)
{
    return KBuildScreenQuad(quad, picture, scene != nullptr ? scene->GetEngineScene() : nullptr, KMenuCamera(camera));
}

int KBuildDarkQuad(GEGfxPrimitiveQuad& quad, GEScene* scene, GECamera* camera)
{
    const KScreenShade whole = {-1.0f, 1.0f, -1.0f, 1.0f, 120};
    return KBuildShadeQuads(quad, &whole, 1, scene, camera);
}

int KBuildShadeQuads(GEGfxPrimitiveQuad& quad, const KScreenShade* shades, int count, GEScene* scene, GECamera* camera)
{
    constexpr const char* kWhite = "Datas\\Fx\\white.qst";
    // Blend (zero, one minus the source colour): each quad keeps 1 - shade / 255 of what is under it, and
    // quads over one another multiply their shades.
    if (const int code = quad.Initialize(kWhite, 273, 1, 4, true); code != 0)
    {
        GELog("GEGfxPrimitiveQuad::Initialize failed for filename %s", kWhite);
        return code;
    }
    if (const int code = quad.CreateQuads(count, true); code != 0)
        return code;
    const GECameraWrapper view = KMenuCamera(camera);
    for (int k = 0; k < count; ++k)
    {
        for (int i = 0; i < 4; ++i)
            (void)quad.SetVertexColor(k * 4 + i, shades[k].shade, shades[k].shade, shades[k].shade, 255);
        if (const int code = PlaceCorners(quad, view, k, shades[k]); code != 0)
            return code;
    }
    quad.Show(true);
    if (scene != nullptr)
        quad.AttachToNode(scene->GetEngineScene());
    return FinishQuads(quad);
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
