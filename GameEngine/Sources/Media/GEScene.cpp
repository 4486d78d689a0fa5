// Scenes of the engine layer and the registered-scene list.
#include "Media/GEScene.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GENodeWalk.h"
#include "Media/GEPrimitiveBuffer.h"
#include "Media/GEStoredFile.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <new>

namespace
{
// Wraps an engine scene with a camera, switches and a queue of overlays, and runs the frame's
// passes over the registered scenes. In a frame the overlays are forgotten, queued again through
// AddOverlay, and drawn by Render after the scene itself. Scenes own their engine scene and the
// overlay array, but neither the overlay buffers nor the current camera, which must outlive their
// use here. The code also clears the render device of textures that nothing else holds.
constexpr int kFileNotFound = 4;
constexpr int kMemoryAllocationFailed = 26;
constexpr int kNoCurrentCamera = 19;
constexpr uint32_t kNodeFlagUpdated = 8;

// The callback of ForceUpdate. Null lets the walk go on, as ForceUpdate takes a returned node for
// a failure.
ZPX_NODE* ClearAndUpdate(ZPX_NODE* node, void* /*user*/)
{
    node->Clear_Flags(kNodeFlagUpdated);
    node->Update();
    return nullptr;
}
} // namespace

GEScene::GEScene(bool registered)
{
    ZPX_REFERENCE* object = GEKernel != nullptr ? GEKernel->Create_Object(zpx_id::SCEN) : nullptr;
    if (object != nullptr && object->Is_Kind_Of(zpx_id::SCEN))
    {
        m_pEngineScene = static_cast<ZPX_SCENE*>(object);
        m_pEngineScene->Add_Ref();
        if (GERenderDevice != nullptr)
            m_pEngineScene->Set_Gfx(GERenderDevice);
    }
    else
    {
        if (object != nullptr)
            object->Release();
        GELog("GEScene::GEScene : ZPX_KERNEL::Create_Object failed for a scene");
    }
    if (registered)
    {
        // A scene joins the list even when its engine scene could not be made, so whatever the
        // passes call has to cope with a null m_pEngineScene.
        m_bRegistered = 1;
        GESceneList.AddEnd(this);
    }
}

int GEReleaseUnheldDeviceTextures()
{
    if (GERenderDevice == nullptr)
        return 0;
    // A merged scene's textures join the device, which holds each of them, and stay there when the scene goes:
    // a level loaded again and again would pile its textures up in the device. A texture whose only holder is
    // the device is found by the count one more reference reaches.
    int removed = 0;
    // Counting down keeps the indexes still to be visited valid after a texture is taken out.
    for (int i = GERenderDevice->Texture_Count(); i-- > 0;)
    {
        ZPX_TEXTURE_UNIT* texture = GERenderDevice->Get_Texture(i);
        if (texture == nullptr)
            continue;
        // Add_Ref answers the new count, so 2 means one holder, the device, and the texture goes;
        // 3 means someone else uses it and it stays. The extra reference is given back at once,
        // before the removal.
        const int holders = texture->Add_Ref() - 1;
        texture->Release();
        if (holders == 1 && GERenderDevice->Remove_Texture_At(i) == 0)
            ++removed;
    }
    return removed;
}

GEScene::~GEScene()
{
    // Off the list first, so that no later pass meets a destroyed scene.
    if (m_bRegistered != 0)
        GESceneList.Remove(this);
    // Only the array of pointers is freed; the buffers belong to their owners.
    delete[] m_ppOverlays;
    if (m_pEngineScene != nullptr)
        m_pEngineScene->Release();
}

int GEScene::MergeFile(const char* path)
{
    if (m_pEngineScene == nullptr)
        return kFileNotFound;
    GEStoredFile file;
    if (file.Open(path) != 0)
        return kFileNotFound;
    int result = m_pEngineScene->Merge(file.GetStorage());
    // Closed before the result is looked at, so a failed merge gives the file back too.
    file.Close();
    if (result != 0)
    {
        GELog("ZPX_SCENE::Merge failed for file %s", path);
        return kFileNotFound;
    }
    m_pEngineScene->Update();
    return 0;
}

int GEScene::SetCurrentCamera(GECamera* camera, ZPX_NODE* engineCamera)
{
    // The pointer is kept even without an engine scene, so GetCurrentCamera still answers it.
    m_pCurrentCamera = camera;
    if (m_pEngineScene == nullptr)
        return 0;
    return m_pEngineScene->Set_Camera(engineCamera);
}

int GEScene::SetDefaultCamera()
{
    if (m_pEngineScene == nullptr)
        return 0;
    int count = m_pEngineScene->Child_Count();
    for (int i = 0; i < count; ++i)
    {
        ZPX_NODE* child = m_pEngineScene->Get_Child(i);
        // There is no break: with children light, camera A and camera B, B ends up as the camera
        // and the answer is 3. Only direct children are looked at, and without a camera among them
        // the current one stays.
        if (child != nullptr && child->Is_Kind_Of(zpx_id::CAME))
            m_pEngineScene->Set_Camera(child);
    }
    return count;
}

ZPX_CAMERA* GEScene::GetEngineCamera() const
{
    return m_pEngineScene != nullptr ? m_pEngineScene->Get_Camera() : nullptr;
}

int GEScene::Render()
{
    if (m_bRender == 0 || m_pEngineScene == nullptr)
        return 0;
    // RenderAll stops at this code, so the scenes after this one in the list are not rendered in
    // that pass. A scene with rendering switched off answers 0 and does not stop it.
    if (m_pEngineScene->Get_Camera() == nullptr)
        return kNoCurrentCamera;
    ZPX_GFX* device = m_pEngineScene->Get_Gfx();
    if (device != nullptr)
        device->Set_Render_Flags(m_RendererFlag);
    int result = m_pEngineScene->Render();
    // A failed render is only logged: the overlays are still drawn and the answer stays 0.
    if (result != 0)
        GELog("ZPX_SCENE::Render failed (%d)", result);
    for (int i = 0; i < m_OverlayCount; ++i)
        if (m_ppOverlays[i] != nullptr)
            m_ppOverlays[i]->Draw();
    return 0;
}

int GEScene::Refresh()
{
    if (m_bRefresh != 0 && m_pEngineScene != nullptr)
        m_pEngineScene->Refresh();
    return 0;
}

int GEScene::SetClearFlag(uint32_t flags)
{
    if (m_pEngineScene != nullptr)
        m_pEngineScene->Set_Clear_Flags(flags);
    return 0;
}

int GEScene::Update()
{
    if (m_pEngineScene != nullptr)
        m_pEngineScene->Update();
    return 0;
}

ZPX_NODE* GEScene::ForceUpdate()
{
    ZPX_NODE* stopped = GEProcessAllNodes(m_pEngineScene, ClearAndUpdate, nullptr);
    if (stopped != nullptr)
        GELog("GEProcessAllNodes failed");
    return stopped;
}

int GEScene::AddOverlay(GEPrimitiveBuffer* buffer)
{
    if (m_OverlayCount == m_OverlayCapacity)
    {
        // The array starts at 8 and doubles, so the ninth overlay makes it 16. ClearOverlays
        // resets only the count, which lets later frames reuse the room.
        int capacity = m_OverlayCapacity > 0 ? m_OverlayCapacity * 2 : 8;
        auto** grown = new (std::nothrow) GEPrimitiveBuffer*[static_cast<size_t>(capacity)];
        if (grown == nullptr)
            return kMemoryAllocationFailed;
        // The old array is let go only after the copy, and running out of memory returns before
        // anything has changed.
        for (int i = 0; i < m_OverlayCount; ++i)
            grown[i] = m_ppOverlays[i];
        delete[] m_ppOverlays;
        m_ppOverlays = grown;
        m_OverlayCapacity = capacity;
    }
    m_ppOverlays[m_OverlayCount++] = buffer;
    return 0;
}

void GEScene::ResetAllOverlays()
{
    // The walk uses its own view, so the cursors of the shared list are not moved.
    GEMultiList view(GESceneList);
    while (void* scene = view.GetNext())
        static_cast<GEScene*>(scene)->ClearOverlays();
}

int GEScene::RenderAll()
{
    GEMultiList view(GESceneList);
    while (void* scene = view.GetNext())
    {
        int result = static_cast<GEScene*>(scene)->Render();
        if (result != 0)
            return result;
    }
    return 0;
}

void GEScene::UpdateAll()
{
    GEMultiList view(GESceneList);
    while (void* scene = view.GetNext())
        static_cast<GEScene*>(scene)->Update();
}
