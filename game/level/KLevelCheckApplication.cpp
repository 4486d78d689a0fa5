#include "level/KLevelCheckApplication.h"

#include "Foundation/GEMultiList.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GECamera.h"
#include "app/KestraneApp.h"
#include "interface/KFxTexture.h"

KLevelCheckApplication::~KLevelCheckApplication()
{
    DeleteScenes();
}

int KLevelCheckApplication::OnInitialize()
{
    m_pMain = new GEScene(true);
    m_pGameplay = new GEScene(false);
    gKestraneApp->m_pMainScene = m_pMain;
    gKestraneApp->m_pGamePlayScene = m_pGameplay;
    loadResult = m_Level.Load(m_File.c_str());
    OnLevelLoaded(loadResult);
    if (loadResult != 0)
        return loadResult;
    // The first camera of the level draws the frames.
    if (GEMultiListNode* head = GECameraRegistry.list.GetHead())
        if (auto* camera = dynamic_cast<GECamera*>(static_cast<GENamedObject*>(head->data)))
            (void)m_pMain->SetCurrentCamera(camera, camera->GetEngineCamera());
    return GEApplicationWin32::OnInitialize();
}

int KLevelCheckApplication::OnRelease()
{
    (void)m_Level.Release();
    KFXTextureReleaseAll(); // the level's effect textures, which the game releases at its shutdown
    const int result = GEApplicationWin32::OnRelease(); // the actors go before the scenes they stand in
    DeleteScenes();
    return result;
}

void KLevelCheckApplication::DeleteScenes()
{
    delete m_pGameplay;
    delete m_pMain;
    m_pGameplay = m_pMain = nullptr;
    gKestraneApp->m_pMainScene = gKestraneApp->m_pGamePlayScene = nullptr;
}
