// The loading screen.
#include "menus/KFxLoadScreen.h"

#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Media/GECameraWrapper.h"
#include "Media/GEFont.h"
#include "Media/GEGfxPrimitive.h"
#include "Media/GENodeWrapper.h"
#include "app/KGameTrace.h"
#include "interface/KFX3DText.h"
#include "interface/KFxTexture.h"
#include "menus/KGameMenus.h"
#include "menus/KMenuRender.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstdio>
#include <cstring>

namespace
{
KFxLoadScreen::PresentedHook gLoadScreenPresentedHook = nullptr;

/// Clear flags 3, then times clears each flipped. Each clear and each draw of this screen runs inside a frame
/// of the render device (Begin_Frame, End_Frame): the device makes its context current and binds its target,
/// viewport and shaders at a frame's start, and a clear or a draw outside a frame would go to whatever the
/// last drawing left bound, or nowhere once the context was lost and not yet taken back.
void ClearAndFlip(int times)
{
    if (GERenderDevice == nullptr)
        return;
    (void)GERenderDevice->Set_Clear_Flags(3);
    for (int i = 0; i < times; ++i)
    {
        (void)GERenderDevice->Begin_Frame();
        (void)GERenderDevice->Clear();
        (void)GERenderDevice->End_Frame();
        (void)GERenderDevice->Present();
    }
}

/// The flip, returning the present's own code: 0 for a picture shown, the device's error once it is lost (the
/// application's flip answers 0 whatever the present did, which would report a picture never shown as shown).
int Flip()
{
    return GERenderDevice != nullptr ? GERenderDevice->Present() : 0;
}

/// A title text (or its shadow) under the scene: capacity of the title's length, size 20.
int MakeTitle(KFX3DText& text, const char* title, GEFont* font, ZPX_TEXTURE_UNIT* texture, ZPX_SCENE* scene,
              const GECameraWrapper& camera, float y, float depth)
{
    if (text.Initialize(static_cast<unsigned>(std::strlen(title)), font, texture, 20.0f) != 0)
    {
        GELog("KFX3DText::Initialize failed : %s", title);
        return 177;
    }
    text.AttachToNode(scene);
    text.ApplyMeshFlags(0xC00);
    text.Show(true);
    text.SetText(title);
    const GEVector3 p = camera.ScreenToWorld(-0.9f, y, depth);
    text.SetPositionXYZ(p.x, p.y, p.z);
    return 0;
}
} // namespace

int KFxLoadScreen::Initialize(const char* levelName)
{
    if (levelName == nullptr)
        levelName = "";
    m_Percent = 0;
    std::memset(m_Title, 0, sizeof(m_Title));
    ClearAndFlip(2);

    // 2. The scene and a camera; 3. the loader scene, seen through its own camera.
    GESceneWrapper scene;
    if (const int code = scene.Create(); code != 0)
        return code;
    m_pScene = scene.GetScene();
    (void)scene.AddRef(); // held until Release
    (void)scene.SetClearFlag(3);
    GECameraWrapper camera;
    if (camera.Create() == 0)
    {
        camera.AttachTo(m_pScene);
        (void)scene.SetCamera(camera.GetNode()); // the scene holds it
    }
    // A loading screen is made at every start of a level, a restart in place too: the textures its scene's merge
    // gives the render device are noted, to be taken off again when the screen goes.
    const int texturesBefore = GERenderDevice != nullptr ? GERenderDevice->Texture_Count() : 0;
    const int merged = scene.MergeFile("Datas\\Loadings\\Loader_Epee.qs3");
    m_DeviceTextures.clear();
    for (int i = texturesBefore; GERenderDevice != nullptr && i < GERenderDevice->Texture_Count(); ++i)
        m_DeviceTextures.push_back(GERenderDevice->Get_Texture(i));
    if (merged != 0)
        return merged;
    scene.Update();
    ZPX_NODE* cameraNode = scene.FindChild("Camera01");
    if (cameraNode != nullptr)
        (void)scene.SetCamera(cameraNode);
    const GECameraWrapper view = KMenuCamera(scene.GetCamera());

    // 4. The background picture of the level.
    char picture[512];
    std::snprintf(picture, sizeof(picture), "Datas\\Loadings\\fond_%s.qst", levelName);
    m_pBackground = new GEGfxPrimitiveQuad;
    if (const int code = KBuildScreenQuad(*m_pBackground, picture, m_pScene, view); code != 0)
    {
        delete m_pBackground;
        m_pBackground = nullptr;
        return code;
    }
    m_pBackground->ToggleMeshFlags(false);

    // 5. The title: the level's save name; the level name itself when the save names do not know it.
    {
        KGameMenus menus;
        (void)menus.Initialize(false);
        if (menus.SaveNameFromLevelName(levelName, m_Title, sizeof(m_Title)) != 0)
            std::snprintf(m_Title, sizeof(m_Title), "%s", levelName);
    }

    // 6. The font.
    GEFont font(true);
    {
        GEParser prefs;
        if (const int code = prefs.Load("Datas\\prefs\\text.ini"); code != 0)
        {
            GELog("GEParser::Load failed with filename Datas\\prefs\\text.ini");
            return code;
        }
        if (const int code = prefs.GetString("[FONT]", true, false); code != 0)
        {
            GELog("GEParser::GetString failed with key [FONT]");
            return code;
        }
        if (font.Load(prefs.GetLastString()) != 0)
        {
            GELog("KGameMenus::Initialize() : GEFont::Load failed for filename %s", prefs.GetLastString());
            return 4;
        }
    }
    ZPX_TEXTURE_UNIT* texture = KFXTextureLoad(font.GetImageFileName());

    // 7, 8. The title and its shadow, one unit behind and a little lower.
    {
        KFX3DText title, shadow;
        if (const int code = MakeTitle(title, m_Title, &font, texture, m_pScene, view, 0.5f, 80.0f); code != 0)
            return code;
        if (const int code = MakeTitle(shadow, m_Title, &font, texture, m_pScene, view, 0.49f, 81.0f); code != 0)
            return code;
        shadow.SetColor(0, 0, 0, 255);

        // 9, 10. The first progress and two frames, which put the picture into both buffers.
        (void)Update(0);
        for (int i = 0; i < 2; ++i)
        {
            (void)scene.BeginRender();
            (void)scene.Render();
            (void)scene.EndRender();
            (void)Flip();
        }
        if (gLoadScreenPresentedHook != nullptr)
            gLoadScreenPresentedHook(*this);
        // 11. The texts' meshes stay in the scene (it holds them) until it is released.
    }
    KGameTrace::Event("loading-screen %s title=%s", picture, m_Title); // shown, on its level's picture
    m_pBackground->DetachFromNode();
    delete m_pBackground;
    m_pBackground = nullptr;
    return 0;
}

unsigned KFxLoadScreen::Update(unsigned percent)
{
    GENodeWrapper scene(m_pScene);
    for (unsigned i = 0; i < 10; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "EN_%.2u", i + 1);
        ZPX_NODE* node = scene.FindChild(name);
        if (node == nullptr)
            continue;
        GENodeWrapper progress(node);
        if (percent / 10 < i)
            progress.Hide();
        else
            progress.Show();
    }
    m_Percent = percent;
    return percent;
}

int KFxLoadScreen::Render()
{
    GESceneWrapper scene(m_pScene);
    (void)scene.SetClearFlag(2); // the depth buffer only: the picture stays behind the sword and the title
    // Inside a frame of the device (see ClearAndFlip).
    (void)scene.BeginRender();
    (void)scene.Render();
    (void)scene.EndRender();
    const int flipped = Flip();
    if (gLoadScreenPresentedHook != nullptr)
        gLoadScreenPresentedHook(*this);
    return flipped;
}

void KFxLoadScreen::SetPresentedHook(PresentedHook hook)
{
    gLoadScreenPresentedHook = hook;
}

void KFxLoadScreen::Release()
{
    if (m_pBackground != nullptr)
    {
        m_pBackground->DetachFromNode();
        delete m_pBackground;
        m_pBackground = nullptr;
    }
    if (m_pScene != nullptr)
    {
        GESceneWrapper scene(m_pScene);
        (void)scene.Release();
        m_pScene = nullptr;
    }
    for (ZPX_TEXTURE_UNIT* texture : m_DeviceTextures)
        if (GERenderDevice != nullptr)
            (void)GERenderDevice->Remove_Texture(texture);
    m_DeviceTextures.clear();
    // The last clear, not flipped: inside a frame of its own like every other clear of this screen, since one
    // outside a frame goes to whatever the last drawing left bound.
    if (GERenderDevice != nullptr)
    {
        (void)GERenderDevice->Set_Clear_Flags(3);
        (void)GERenderDevice->Begin_Frame();
        (void)GERenderDevice->Clear();
        (void)GERenderDevice->End_Frame();
    }
}
