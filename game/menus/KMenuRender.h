// Drawing helpers shared by the menus and the loading screen: the camera used for screen projections, the
// full-screen picture quad, the darkening quad of the pause pages, and one rendered and presented frame.
#pragma once

#include "Media/GECameraWrapper.h"

#include <cstdint>

class GECamera;
class GEGfxPrimitiveQuad;
class GEScene;
class ZPX_NODE;

/// A camera wrapper on the menu camera's engine node, bound to the renderer device when there is one.
GECameraWrapper KMenuCamera(GECamera* camera);
/// The same on any camera node.
GECameraWrapper KMenuCamera(ZPX_NODE* cameraNode);

/// The full-screen picture quad at depth 100: initialised from the picture file (material flags 256, blend
/// 2 and 2, clamped), one quad without colours, shown and attached under parent, its corners the screen
/// corners projected through camera. The primitive's code on failure (logged).
int KBuildScreenQuad(GEGfxPrimitiveQuad& quad, const char* picture, ZPX_NODE* parent, const GECameraWrapper& camera);
int KBuildScreenQuad(GEGfxPrimitiveQuad& quad, const char* picture, GEScene* scene, GECamera* camera);
/// A rectangle of the screen in screen units (x from -1 left to 1, y from -1 bottom to 1) and how much of
/// the light under it a shading quad takes away (0 none, 255 all of it).
struct KScreenShade
{
    float left, right, bottom, top;
    uint8_t shade;
};

/// The grey quad of the pause pages ("Datas\Fx\white.qst", flags 273, blend 1 and 4, colours (120, 120,
/// 120, 255)) over the whole screen.
int KBuildDarkQuad(GEGfxPrimitiveQuad& quad, GEScene* scene, GECamera* camera);
/// Shading quads of the same kind over rectangles of the screen, one primitive for all of them, shown and
/// attached under the scene. The primitive's code on failure (logged).
int KBuildShadeQuads(GEGfxPrimitiveQuad& quad, const KScreenShade* shades, int count, GEScene* scene, GECamera* camera);
/// One frame of the scene on the renderer device: begin, render, end, present. 0 without a device.
int KRenderAndPresent(GEScene* scene);
