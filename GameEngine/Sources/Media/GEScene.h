// GEScene: the engine layer's scenes. Each owns one engine scene ('SCEN', held) bound to the renderer
// device, a current camera, render and refresh switches, and a list of primitive buffers drawn over it after
// it renders (overlays, queued anew every frame). Registered scenes are on GESceneList in creation order;
// the first is the main scene.
//
// Codes: 4 a scene file that cannot be opened or merged, 19 rendering without a camera.
#pragma once

#include "Foundation/GEApplication.h"
#include "Foundation/GEMultiList.h"
#include "Foundation/GENamedObject.h"

#include <cstdint>

class ZPX_GFX;
class ZPX_NODE;
class ZPX_SCENE;
class ZPX_CAMERA;
class GECamera;
class GEPrimitiveBuffer;

// GERenderDevice (the device every new scene and texture is given to; null until the application opens it,
// and scenes made before then keep their own null device) and GESceneList (every registered GEScene, in
// creation order; the first is the main scene) belong to the application frame.

/// The second base of GEScene: only its virtual destructor.
class GEDisposable
{
public:
    virtual ~GEDisposable() = default;
};

class GEScene : public GENamedObject, public GEDisposable
{
public:
    /// Creates the engine scene and binds it to GERenderDevice; a registered scene joins the end of
    /// GESceneList. Without an engine core the scene has no engine scene and every operation does nothing.
    explicit GEScene(bool registered);
    /// Leaves GESceneList, frees the overlay array and releases the engine scene.
    ~GEScene() override;
    GEScene(const GEScene&) = delete;
    GEScene& operator=(const GEScene&) = delete;

    /// Reads a scene file (through the big-file manager) and merges it into the engine scene, then updates
    /// the scene. 0; 4 when the file cannot be opened, read or merged. The storage and the stream are given
    /// back on every path.
    int MergeFile(const char* path);

    /// Keeps the camera and makes its engine camera node the scene's camera (the camera class passes its
    /// node, GECamera::GetEngineCamera). The core's result.
    int SetCurrentCamera(GECamera* camera, ZPX_NODE* engineCamera);
    GECamera* GetCurrentCamera() const { return m_pCurrentCamera; }
    /// Every child of the engine scene that is a camera becomes the scene's camera in turn (the last one
    /// stays); returns the child count.
    int SetDefaultCamera();
    /// The engine scene's camera node, null when none.
    ZPX_CAMERA* GetEngineCamera() const;

    /// Nothing (0) when rendering is off; 19 without a camera; otherwise the device's render flags, the
    /// engine scene's rendering, then every overlay in order; 0.
    int Render();
    void EnableRender(bool enable) { m_bRender = enable ? 1 : 0; }
    void EnableRefresh(bool enable) { m_bRefresh = enable ? 1 : 0; }
    bool IsRenderEnabled() const { return m_bRender != 0; }
    /// Refreshes the engine scene when the refresh switch is on; 0.
    int Refresh();
    /// The engine scene's clear flags; 0.
    int SetClearFlag(uint32_t flags);
    /// Updates the engine scene's controllers; 0.
    int Update();
    /// Walks the whole tree, clearing node flag 8 and updating every node; the node a failed walk stopped
    /// at (logged), else null.
    ZPX_NODE* ForceUpdate();
    /// The flag word handed to the device before each render.
    void SetRendererFlag(uint8_t flag) { m_RendererFlag = flag; }

    /// Queues a primitive buffer to draw after the scene this frame (not held: its owner keeps it alive).
    /// 0; 26 when memory runs out.
    int AddOverlay(GEPrimitiveBuffer* buffer);
    int GetOverlayCount() const { return m_OverlayCount; }
    /// Forgets the queued overlays (the frame loop does it at the start of every frame).
    void ClearOverlays() { m_OverlayCount = 0; }

    ZPX_SCENE* GetEngineScene() const { return m_pEngineScene; }

    // The frame's passes over the registered scenes (the application frame's scene steps).
    /// Every registered scene's overlays forgotten (the start of a frame).
    static void ResetAllOverlays();
    /// GEScene::Render of every registered scene in list order; the first non-zero result.
    static int RenderAll();
    /// GEScene::Update of every registered scene.
    static void UpdateAll();
    bool IsRegistered() const { return m_bRegistered != 0; }

private:
    uint8_t m_bRegistered = 0;
    ZPX_SCENE* m_pEngineScene = nullptr;
    GECamera* m_pCurrentCamera = nullptr;
    uint8_t m_bRender = 1;
    uint8_t m_bRefresh = 1;
    uint8_t m_RendererFlag = 0;
    int m_OverlayCount = 0;
    GEPrimitiveBuffer** m_ppOverlays = nullptr;
    int m_OverlayCapacity = 0;
};

/// Takes out of the render device every texture that nothing but the device still holds (the textures the
/// merges of released scenes gave it, which nothing can draw any more) and releases them; the number taken out.
/// Meant for the end of a level's release, once its scenes are gone.
int GEReleaseUnheldDeviceTextures();
