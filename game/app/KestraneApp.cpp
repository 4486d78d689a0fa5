// The game application: start, shutdown, the run modes, the main-menu loop and the preferences.
#include "app/KestraneApp.h"

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GELog.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMusic.h"
#include "Media/GEPad.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "Media/GEText.h"
#include "World/GEControllerInput.h"
#include "app/KAppSaveBridge.h"
#include "app/KGameTrace.h"
#include "characters/KHeroControls.h"
#include "interface/KFxTexture.h"
#include "interface/KGameControls.h"
#include "level/KControllerScript.h"
#include "menus/KGameGlobals.h"
#include "menus/KGameMenus.h"
#include "menus/KSaveSlots.h"
#include "zpx/kernel.h"
#include "zpx/sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* kBigFile = "bigfile.geb";
constexpr int kUnknownMode = 120;
constexpr int kExitRequested = 3;
constexpr int kBackToMenu = 121;
constexpr int kNoFlip = 156;

// The one application of the process, made by the program's start once the engine is wired, null before and
// after. A plain pointer, set before any code runs: no global's initialiser can make the application.
KestraneApp* gApplication = nullptr;

// A use of the application while none exists, or a second one made: said on the log and the error output
// (the log hook may not be set this early), then the process ends at the faulty call rather than going on
// with a null application or two sets of the game's state.
[[noreturn]] void ApplicationFault(const char* what)
{
    GELog("%s", what);
    std::fprintf(stderr, "KestraneStatic: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The dialogue voice of the texts, when it is a music (the sound code's dialogue voice is one).
GEMusic* DialogMusic(GEText* text)
{
    return text != nullptr ? dynamic_cast<GEMusic*>(text->GetDialogStream()) : nullptr;
}
} // namespace

KestraneApp& KestraneApp::Create()
{
    if (gApplication != nullptr)
        ApplicationFault("KestraneApp made twice: the program makes one application");
    gApplication = new KestraneApp();
    gKApplication = gApplication;
    return *gApplication;
}

bool KestraneApp::Exists()
{
    return gApplication != nullptr;
}

void KestraneApp::Destroy()
{
    KestraneApp* application = gApplication;
    if (application == nullptr)
        return;
    delete application; // still reachable while its destructor runs: the release code reads its state
    gApplication = nullptr;
    if (gKApplication == application)
        gKApplication = nullptr;
}

KestraneApp& KestraneApp::Instance()
{
    if (gApplication == nullptr)
        ApplicationFault("KestraneApp used before the program made it");
    return *gApplication;
}

void KReplaceString(char*& slot, const char* text)
{
    delete[] slot;
    slot = nullptr;
    if (text == nullptr)
        return;
    const size_t length = std::strlen(text);
    slot = new char[length + 1];
    std::memcpy(slot, text, length + 1);
}

void KSetCurrentLanguage(const char* name)
{
    KReplaceString(gKestraneApp->m_language, name);
}

KestraneApp::KestraneApp() = default;

KestraneApp::KestraneApp(const KestraneApp& other) : GEApplicationWin32(), KestraneAppState(other) {}

KestraneApp& KestraneApp::operator=(const KestraneApp& other)
{
    if (this != &other)
        static_cast<KestraneAppState&>(*this) = other;
    return *this;
}

KestraneApp::~KestraneApp()
{
    // A copy (the tests' kept state) shares the pointers of the application it was copied from: only the
    // process's application frees them.
    if (this == gApplication)
        ReleaseState();
}

void KestraneApp::ReleaseState()
{
    KReplaceString(m_levelName, nullptr);
    KReplaceString(m_chapterName, nullptr);
    delete m_pControllerInput;
    m_pControllerInput = nullptr;
    delete m_pControllerProjectiles;
    m_pControllerProjectiles = nullptr;
    delete m_pControllerScript;
    m_pControllerScript = nullptr;
    KReplaceString(m_language, nullptr);
    delete m_pGameMenus;
    m_pGameMenus = nullptr;
    KReplaceString(m_saveFileName, nullptr);
    KReplaceString(m_loadFileName, nullptr);
    KReplaceString(m_pArrivalDummy, nullptr);
    delete m_pCarriedLife;
    m_pCarriedLife = nullptr;
    KAppDeleteSaves(*this);
    if (m_pScriptRemovedObjects != nullptr)
        m_pScriptRemovedObjects->RemoveAll(); // the script's list: its nodes only
    m_pScriptRemovedObjects = nullptr;
    m_languages.clear();
    gBigFileManager.CloseBigFile();
}

int KestraneApp::Start(const GEStartupInfo* info)
{
    GELog("KestraneApp::Start");
    (void)LoadPreferences(); // a registry that cannot be read leaves the defaults
    const int result = GEApplicationWin32::Start(info);
    if (result != 0 && result != kExitRequested)
        GELog("GE_BASECLASS::Start failed");
    return result;
}

int KestraneApp::Shutdown()
{
    (void)SavePreferences(); // logged; the shutdown goes on
    // The effect textures, by name, through a copy of the cache (each release changes it).
    for (const std::string& name : KFXTextureNames())
        (void)KFXTextureRelease(name.c_str());
    delete m_ptext;
    m_ptext = nullptr;
    if (const int result = GEApplicationWin32::Shutdown(); result != 0)
    {
        GELog("GE_BASECLASS::Shutdown failed");
        return result;
    }
    return 0;
}

void KestraneApp::RequestReinitialize(bool full)
{
    if (GESoundManager != nullptr)
        GEStopAllSounds();
    m_nReinitializeRequest = full ? 1 : 2;
    GEApplicationWin32::RequestReinitialize(full);
}

int KestraneApp::InitGfx()
{
    // A big file that is missing, unreadable or damaged leaves the manager on the loose files (it logs which):
    // the game starts on them rather than ending on the manager's 1. The game's data is installed as loose
    // files and a big file is optional: ending on 1 would refuse to start every installation without one, and
    // it would stop a game whose loose files are whole because of a damaged index or a folder, FIFO or device
    // put in the big file's place (a game refused for a fault that no file it reads has).
    if (!gBigFileManager.IsBigFileOpen())
        (void)gBigFileManager.OpenBigFile(kBigFile, m_loadFileOrder != 0);
    return GEApplicationWin32::InitGfx();
}

void KestraneApp::OnCountFrame()
{
    ++m_nFrames;
    if (m_pFrameHook != nullptr)
        m_pFrameHook(*this, m_nFrames);
    GEApplicationWin32::OnCountFrame();
}

int KestraneApp::InternalLoopGame()
{
    if (m_runMode == KRUNMODE_MENU)
    {
        const int result = InternalLoopMainMenu();
        if (result != 0)
            GELog("KestraneApp::InternalLoopMainMenu failed");
        return result;
    }
    if (m_runMode != KRUNMODE_GAME)
        return kUnknownMode;

    if (m_loadFileOrder != 0)
    {
        // Every game frame of this mode loads the next level of the scenario, so each is initialised once.
        m_levelIndex += 1;
        if (m_levelIndex >= KGameScenario().GetLevelCount() || m_levelIndex < 0)
            return kExitRequested;
        const GEScenarioLevel* level = KGameScenario().GetLevel(m_levelIndex);
        const char* name = level != nullptr ? level->m_Header.m_pName : nullptr;
        if (name == nullptr)
            return kExitRequested;
        KReplaceString(m_levelName, name);
        GELog("Loading %s (level %d)", m_levelName, m_levelIndex);
        RequestReinitialize(true);
    }

    const int result = GEApplicationWin32::InternalLoopGame();
    if (result == 0 || result == kBackToMenu)
        return 0;
    if (result != kExitRequested)
        GELog("KestraneApp::InternalLoopGame failed");
    return result;
}

void KestraneApp::ApplyVolumes()
{
    if (GESoundManager == nullptr)
        return;
    (void)GESoundManager->SetMusicVolume(KVolumeFromStep(m_prefs.musicVolume));
    (void)GESoundManager->SetSoundVolume(KVolumeFromStep(m_prefs.fxVolume));
    (void)GESoundManager->SetDialogVolume(KVolumeFromStep(m_prefs.dialogVolume));
}

int KestraneApp::SwitchRunMode(int32_t mode)
{
    if (const int code = OnRelease(); code != 0)
    {
        GELog("KestraneApp::OnRelease failed");
        return code;
    }
    m_runMode = mode;
    if (const int code = OnInitialize(); code != 0)
    {
        GELog("KestraneApp::OnInitialize failed");
        return code;
    }
    return 0;
}

int KestraneApp::InternalLoopMainMenu()
{
    // 1, 2.
    ApplyVolumes();
    for (GEMultiListNode* node = GESceneList.GetHead(); node != nullptr; node = node->next)
        static_cast<GEScene*>(node->data)->ClearOverlays();

    // 3. The menus' action.
    const int action = m_pGameMenus != nullptr ? m_pGameMenus->OnHandle() : 0;
    bool acted = false;
    auto releaseMenus = [&]() -> int
    {
        m_bInGameMenu = 0;
        if (const int code = OnRelease(); code != 0)
        {
            GELog("KestraneApp::OnRelease failed");
            return code;
        }
        m_runMode = KRUNMODE_GAME;
        return 0;
    };
    switch (action)
    {
    case 0:
        break;
    case KMENU_START_GAME:
        m_bInGameMenu = 0;
        if (const int code = SwitchRunMode(KRUNMODE_GAME); code != 0)
            return code;
        acted = true;
        break;
    case KMENU_RESUME:
        if (const int code = releaseMenus(); code != 0)
            return code;
        GEResumeAllSounds();
        acted = true;
        break;
    case KMENU_MAIN_PAGE:
        if (const int code = releaseMenus(); code != 0)
            return code;
        if (const int code = SwitchRunMode(KRUNMODE_MENU); code != 0)
            return code;
        acted = true;
        break;
    case KMENU_WRITE_SAVE:
    {
        // The menus go before the write (the save's check value is that of the game's own actors), then come
        // back on the page that tells the player what became of it; that page resumes the game. A failed write
        // returned as this frame's error would end the program, and the game not saved with it (a full disk
        // would lose the player's progress): the page names the failure and the game goes on.
        if (const int code = releaseMenus(); code != 0)
            return code;
        bool replaced = false;
        const int written = WritePendingSave(&replaced);
        m_bInGameMenu = 1;
        m_runMode = KRUNMODE_MENU;
        if (const int code = OnInitialize(); code != 0)
        {
            GELog("KestraneApp::OnInitialize failed");
            return code;
        }
        if (const int code = m_pGameMenus->ShowSaveResult(written, replaced); code != 0)
            return code;
        acted = true;
        break;
    }
    default:
        GELog("GEGameMenu::Handle failed");
        return action;
    }
    // 4. Input.
    const bool keep = OnHandleInput();
    (void)OnHandlePads();
    GEKeyboardManager::Handle();
    // 5.
    if (acted)
        return 0;

    // 6. Sounds.
    if (GESoundManager != nullptr)
    {
        if (ZPX_SND* device = GESoundManager->GetDevice())
            device->Begin_Batch();
        int result = GEApplication::OnHandleSounds();
        if (result != 0)
            GELog("GE_BASECLASS::OnHandleSounds failed");
        else if (GEMusic* dialog = DialogMusic(m_ptext); dialog != nullptr)
            if ((result = dialog->Handle()) != 0)
                GELog("GEMusic::Handle failed");
        if (ZPX_SND* device = GESoundManager->GetDevice())
            device->End_Batch();
        if (result != 0)
            return result;
    }

    // 7. Render (nothing once the player has closed the window: it is destroyed, and drawing and presenting
    // into it would reach a surface already released; its quit message ends the program after this frame).
    if (GEWindowClosed)
        return keep ? 0 : kExitRequested;
    (void)BeginRender();
    const int rendered = GEApplicationWin32::OnRenderScenes();
    if (rendered != 0 && rendered != kNoFlip)
    {
        GELog("GE_BASECLASS::OnRenderScenes failed");
        return rendered;
    }
    (void)EndRender();
    if (rendered != kNoFlip)
        if (const int code = OnFlip(); code != 0)
        {
            GELog("GE_BASECLASS::OnFlip failed");
            return code;
        }
    // 8.
    return keep ? 0 : kExitRequested;
}

int KestraneApp::WritePendingSave(bool* replaced)
{
    // The slot keeps its old file when the save fails (written to a temporary file renamed into place); its
    // other files go once the new one is in place.
    // A game is replaced when the save page asked before writing into its slot.
    if (replaced != nullptr)
        *replaced = m_saveFileName != nullptr && gKestraneGlobals.pendingSaveReplaces != 0;
    gKestraneGlobals.pendingSaveReplaces = 0;
    const int code = KAppSavePauseSnapshot(*this, m_saveFileName);
    if (code != 0)
        GELog("KGameSave::Save failed for filename %s", m_saveFileName != nullptr ? m_saveFileName : "");
    else
        KGameTrace::Event("saved %s", m_saveFileName != nullptr ? m_saveFileName : "-");
    KReplaceString(m_saveFileName, nullptr);
    return code;
}

int KestraneApp::LoadPreferences()
{
    // The hero's control table is these preferences (KHeroControls.h): nothing to copy. A registry that
    // cannot be read is logged and leaves the settings as they were: the load never fails.
    (void)m_prefs.Load();
    return 0;
}

int KestraneApp::SavePreferences()
{
    // A value that cannot be written is logged; the save never fails.
    (void)m_prefs.Save();
    return 0;
}
