// The application's build and release: the menus, a playable level (full, or in place over the live
// objects), the level-specific code and the release of a game.
#include "Foundation/GEApplication.h"
#include "Foundation/GEBigFileManager.h"
#include "Foundation/GEChunkFile.h"
#include "Foundation/GECinematicHooks.h"
#include "Foundation/GEGameScenario.h"
#include "Foundation/GELog.h"
#include "Foundation/GEMemory.h"
#include "Foundation/GEParser.h"
#include "Foundation/GERegistryManager.h"
#include "Media/GECinematicPlayer.h"
#include "Media/GEFade.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMouse.h"
#include "Media/GENodeWalk.h"
#include "Media/GEPad.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "Media/GESubtitlesManager.h"
#include "Media/GEText.h"
#include "World/GECamera.h"
#include "World/GEColliderList.h"
#include "World/GEControllerInput.h"
#include "World/GEControllerSound.h"
#include "World/GEDamageSphere.h"
#include "World/GEGlobalLight.h"
#include "app/KAppSaveBridge.h"
#include "app/KGameSave.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KDamageSpherePair.h"
#include "characters/KHeroLook.h"
#include "characters/KHeroModes.h"
#include "characters/KHeroThrow.h"
#include "characters/KPerso.h"
#include "characters/KReglages.h"
#include "interface/KFxContextHelp.h"
#include "interface/KFxLevel.h"
#include "interface/KFxStorm.h"
#include "interface/KFxTexture.h"
#include "interface/KGameControls.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "interface/KMapInventaire.h"
#include "level/KControllerScript.h"
#include "level/KLevel.h"
#include "level/KObject.h"
#include "level/KTrigger.h"
#include "level/KTriggerDoors.h"
#include "menus/KFxLoadScreen.h"
#include "menus/KGameMenus.h"
#include "platform/cursor.h"
#include "zpx/gfx.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
constexpr int kAppInit_UnknownMode = 120;
constexpr int kNoLevel = 127;
constexpr int kNoPad = 46;
constexpr int kGameFailure = 177;
constexpr int kFileNotFound = 4;
constexpr int kChunkNotFound = 85;
constexpr int kScenarioFailed = 130;
/// The lantern's item identifier among the steal tools.
constexpr int32_t kLanternTool = 47;

constexpr const char* kScenarioFile = "Datas\\Scenario\\scenario.scn";
constexpr const char* kMenusFile = "Datas\\Menu\\Texts\\Menus.ini";
constexpr const char* kLanguagesFile = "Datas\\Prefs\\Languages.ini";
constexpr const char* kTextFile = "Datas\\Prefs\\Text.ini";
constexpr const char* kSubtitlesFile = "Datas\\Movies\\Subtitles\\Subtitles.ini";
constexpr const char* kContextHelpFile = "Datas\\Interfaces\\ContextHelp\\ContextHelp.ini";
constexpr const char* kCrossbowFile = "Datas\\Interfaces\\InGame\\Arbalete\\arbalete.obj";
constexpr const char* kDisguiseFile = "Datas\\persos\\TIVAUD_BONNE_SOEUR\\TivaudBonneSoeur.prs";
constexpr const char* kDefaultLoadingLevel = "Chatelet1";
constexpr const char* kIntroMovie = "Datas\\Movies\\sc1_0.qsm";

// The profile lines of the game initialisation: the seconds since the previous line, then the label, addressed
// to the profile log as every timing line of the start-up is. Sent as plain log lines they were taken for the
// game's own diagnostics: a start that failed listed its timings among the last lines that say why it failed.
constexpr const char* kProfileLog = "c:\\profile.log";

class Profile
{
public:
    Profile()
    {
        m_Step.Start();
        m_Total.Start();
    }
    void Line(const char* label)
    {
        GELogFile(kProfileLog, "%s%08.2f : %s", gKestraneApp->m_pProfilePrefix, m_Step.GetElapsedNow(false), label);
        m_Step.Start();
    }
    void Total() { GELogFile(kProfileLog, "%08.2f : OnInitializeGame Temps Total\n\n", m_Total.GetElapsedNow(false)); }

private:
    GETimer m_Step;
    GETimer m_Total;
};

GEGameScenario gScenario;

// Deletes and nulls.
template <typename T> void Drop(T*& pointer)
{
    delete pointer;
    pointer = nullptr;
}

int ForEachObject(int (*visit)(GEObject* object, void* user), void* user)
{
    GEMultiList view(GEObjectRegistry.list);
    while (void* entry = view.GetNext())
        if (auto* object = dynamic_cast<GEObject*>(static_cast<GENamedObject*>(entry)))
            if (const int code = visit(object, user); code != 0)
                return code;
    return 0;
}

// The push-pull walk of one object: 1 when no node of the object is a push-pull node, 0 when one is; -1 for
// a walk that could not start (no node); -2 for a walk that stopped on a node (logged).
int PushPullFlag(GEObject* object)
{
    uint8_t flag = 1;
    ZPX_NODE* node = object->GetTopNode();
    if (node == nullptr)
        return -1;
    if (GEProcessAllNodes(node, KCheckIfPushPull, &flag) != nullptr)
    {
        GELog("GEProcessAllNodes failed with root GEObject-%s-::GetNode() and callback KCheckIfPushPull",
              object->GetName());
        return -2;
    }
    return flag;
}

int CloseModesToOne(GEControllerInput* controller)
{
    if (controller == nullptr)
        return 0;
    while (controller->GetStack().size() > 1)
        if (const int code = controller->CloseCurrentMode(); code != 0)
        {
            GELog("GEControllerInput::CloseCurrentMode failed");
            return code;
        }
    // No action holds the controls any more (a death ends the level with its cinematic mode open): a flag left
    // set would make the next action state's leave close a "CINEMATIQUE" that is not open, a failure that ends
    // the frame.
    gActionCinematic = false;
    return 0;
}

GEScene* NewScene(const char* name)
{
    auto* scene = new GEScene(true);
    (void)scene->SetName(name);
    return scene;
}
} // namespace

GEGameScenario& KGameScenario()
{
    return gScenario;
}

ZPX_NODE* KCheckIfPushPull(ZPX_NODE* node, void* flag)
{
    const char* name = node != nullptr ? node->Get_Name() : nullptr;
    if (name != nullptr && std::strstr(name, "PUSH_PULL") != nullptr && flag != nullptr)
        *static_cast<uint8_t*>(flag) = 0;
    return nullptr;
}

// --- Dispatch on the run mode ------------------------------------------------------------------------------

int KestraneApp::OnInitialize()
{
    m_nReinitializeRequest = 0;
    if (m_runMode == KRUNMODE_MENU)
    {
        const int code = OnInitializeMainMenu();
        if (code != 0)
            GELog("KestraneApp::OnInitializeMainMenu failed");
        return code;
    }
    if (m_runMode != KRUNMODE_GAME)
        return kAppInit_UnknownMode;

    // 1.
    const std::string save = m_loadFileName != nullptr ? m_loadFileName : "";
    if (const int code = OnInitializeGame(); code != 0)
    {
        GELog("KestraneApp::OnInitializeGame failed");
        if (save.empty())
            return code;
        // A save chosen on a load page that cannot be read (a FIFO, a folder or a device in its place, a body the
        // game cannot take though its check value passes) does not end the program: what was built of the game
        // goes, and the menus tell the player so on the load page's picture.
        GELog("KestraneApp : the save %s could not be loaded (code %d), back to the menus", save.c_str(), code);
        KGameTrace::Event("load-failed %s code=%d", save.c_str(), code);
        KReplaceString(m_loadFileName, nullptr);
        KReplaceString(m_chapterName, nullptr);
        if (const int released = OnReleaseGame(); released != 0)
            return released;
        m_runMode = KRUNMODE_MENU;
        if (const int initialised = OnInitialize(); initialised != 0)
            return initialised;
        return m_pGameMenus != nullptr ? m_pGameMenus->ShowLoadFailure() : 0;
    }
    // 2.
    if (const int code = GEApplicationWin32::OnInitialize(); code != 0)
        return code;
    // 3. The hero never collides with a push-pull object through that object's own list.
    struct Walk
    {
        KPerso* hero;
    } walk{m_pHero};
    const int code = ForEachObject(
        [](GEObject* object, void* user) -> int
        {
            const int flag = PushPullFlag(object);
            if (flag == -2)
                return kGameFailure;
            if (flag != 0)
                return 0; // no push-pull node (or no node at all)
            KPerso* hero = static_cast<Walk*>(user)->hero;
            if (object->m_bCollisionEnabled == 0)
            {
                GELog("Wrong flag for PUSH_PULL_Object %s : GEObject::doCollision flag = false", object->GetName());
                return kGameFailure;
            }
            if (hero != nullptr && (object->m_pColliders == nullptr || !object->m_pColliders->RemoveDynamic(hero)))
            {
                GELog("GEColliderList::RemoveDynamic failed from object %s for actor %s", object->GetName(),
                      hero->GetName());
                return kGameFailure;
            }
            return 0;
        },
        &walk);
    if (code != 0)
        return code;
    // 4.
    if (const int result = SpecificLevelsInitCode(); result != 0)
    {
        GELog("SpecificLevelsInitCode failed");
        return result;
    }
    return 0;
}

int KestraneApp::OnRelease()
{
    if (m_runMode == KRUNMODE_GAME)
    {
        const int code = OnReleaseGame();
        if (code != 0)
            GELog("KestraneApp::OnReleaseGame");
        return code;
    }
    if (m_runMode != KRUNMODE_MENU)
        return kAppInit_UnknownMode;
    if (m_pGameMenus != nullptr)
    {
        if (m_pGameMenus->OnRelease() != 0)
            GELog("GEGameMenu::OnRelease failed");
        Drop(m_pGameMenus);
    }
    if (GEShuttingDown)
    {
        // The program ends while the menus stand over a paused game: the game goes with them.
        if (m_bInGameMenu != 0)
        {
            m_bInGameMenu = 0;
            m_runMode = KRUNMODE_GAME;
            const int code = OnReleaseGame();
            m_runMode = KRUNMODE_MENU;
            if (code != 0)
            {
                GELog("KestraneApp::OnReleaseGame");
                return code;
            }
        }
        Drop(m_pPad);
    }
    return 0;
}

void KestraneApp::OnShutdown()
{
    platform::ShowCursor(true);
}

// --- Menus and the common part ------------------------------------------------------------------------------

// The language of a game started without the menus' language page: the installed language of the registry
// ("Install_Language" of the game's key) when the menus' texts have it, else the first language of the
// menus' texts, else English. The name is spelt as the menus' texts spell it.
static std::string KDefaultLanguage()
{
    std::vector<std::string> names;
    GEParser menus;
    if (menus.Load(kMenusFile) == 0)
        for (bool first = true; menus.GetString("[LANGUAGE]", first, false) == 0; first = false)
            if (const char* name = menus.GetLastString(); name != nullptr && *name != '\0')
                names.emplace_back(name);
    GERegistryManager registry;
    char installed[GERegistryManager::kValueSize] = {};
    if (registry.SetDirectory(kPreferencesKey) == 0 && registry.GetString("Install_Language", installed) == 0)
        for (const std::string& name : names)
            if (strcasecmp(name.c_str(), installed) == 0)
                return name;
    return names.empty() ? std::string("English") : names.front();
}

// forGame: a game start (which needs a language) rather than the menus (which ask for one).
static int KOnInitializeCommonStuff(bool forGame)
{
    KestraneApp& app = *gKestraneApp;
    // 1.
    if (!app.m_bGameInitialized)
    {
        app.SetWindowText("Kestrane");
        // A big file that is missing, unreadable or damaged leaves the manager on the loose files (it logs
        // which): the game goes on with them rather than ending on the manager's 1, which would stop a game
        // whose loose files are whole because of a damaged index (see KestraneApp::InitGfx).
        if (!gBigFileManager.IsBigFileOpen())
            (void)gBigFileManager.OpenBigFile("bigfile.geb", app.m_loadFileOrder != 0);
        if (app.m_loadFileOrder)
        {
            GEParser parser;
            if (const int code = parser.Load(kLanguagesFile); code != 0)
                return 1;
            int count = 0;
            if (parser.GetInt("[NB_LANGUES]", &count, true) != 0 || count < 0)
                return 1;
            app.m_languages.clear();
            for (int i = 0; i < count; ++i)
            {
                char* name = nullptr;
                if (parser.GetString("[LANGUAGE]", &name, false, false) != 0 || name == nullptr)
                    return 1;
                app.m_languages.emplace_back(name);
                delete[] name;
            }
            app.m_languageIndex = count - 1;
        }
    }
    // 2. Successive game starts walk the languages from the last to the first.
    if (app.m_loadFileOrder && !app.m_languages.empty() && app.m_languageIndex >= 0 &&
        app.m_languageIndex < static_cast<int>(app.m_languages.size()))
    {
        KSetCurrentLanguage(app.m_languages[static_cast<size_t>(app.m_languageIndex)].c_str());
        if (app.m_languageIndex > 0)
            --app.m_languageIndex;
    }
    // A game started straight away (no language page shown) plays in the default language.
    if (forGame && app.m_language == nullptr)
    {
        const std::string language = KDefaultLanguage();
        KSetCurrentLanguage(language.c_str());
        GELog("No language chosen: the game uses the default language %s", language.c_str());
    }
    // 3.
    delete app.m_pGameMenus;
    app.m_pGameMenus = new KGameMenus;
    if (const int code = app.m_pGameMenus->Load(kMenusFile); code != 0)
    {
        GELog("KGameMenus::Load failed for file %s", kMenusFile);
        return code;
    }
    if (app.m_language != nullptr)
        if (const int code = app.m_pGameMenus->ChooseLanguage(app.m_language); code != 0)
        {
            GELog("KestraneApp::OnInitializeGame() -> KGameMenus::ChooseLanguage failed for language %s",
                  app.m_language);
            return code;
        }
    return 0;
}

static int CreatePad()
{
    KestraneApp& app = *gKestraneApp;
    if (app.m_pPad != nullptr)
        return 0;
    app.m_pPad = new GEPad;
    if (!GENoPad)
        if (const int code = app.m_pPad->Init(0, 0, GEMainWindow); code != 0 && code != kNoPad)
            return code;
    return 0;
}

int KestraneApp::OnInitializeMainMenu()
{
    if (const int code = KOnInitializeCommonStuff(false); code != 0)
    {
        GELog("KOnInitializeCommonStuff failed");
        return code;
    }
    if (const int code = CreatePad(); code != 0)
        return code;
    m_pGameMenus->SetCurrentPage(m_language != nullptr ? KGAMEMENUS_PAGE_MAIN_PAGE : KGAMEMENUS_PAGE_LANGUAGE);
    if (const int code = m_pGameMenus->Initialize(m_bInGameMenu != 0); code != 0)
    {
        GELog("KGameMenus::Initialize failed");
        return code;
    }
    if (const int code = m_pGameMenus->OnInitialize(); code != 0)
    {
        GELog("KGameMenus::OnInitialize failed");
        return code;
    }
    return 0;
}

// --- The game --------------------------------------------------------------------------------------------------

int KestraneApp::InitializeScenario()
{
    GEChunkFile file;
    if (!file.Open(kScenarioFile))
    {
        GELog("GEChunkFile::Open failed for file %s", kScenarioFile);
        return kFileNotFound;
    }
    if (!file.OpenChunk("KSTS"))
    {
        GELog("GEChunkFile::OpenChunk failed for id KSTS");
        return kChunkNotFound;
    }
    if (!file.SkipItem() || gScenario.Load(file) != 0)
    {
        GELog("GEGameScenario::Load failed for file %s", kScenarioFile);
        return kScenarioFailed;
    }
    if (m_levelName == nullptr)
    {
        // "-level N" chooses the level (the file-order walk starts there); the index is checked against the
        // scenario's level list before it is used.
        int index = gScenario.GetDefaultLevelIndex();
        if (m_loadFileOrder && m_levelIndex < 0)
            m_levelIndex = 0;
        if (m_levelIndex >= 0)
            index = m_levelIndex;
        if (index < 0 && m_levelIndex < 0)
        {
            // No -level was given and no level carries the start flag: the message names what is missing
            // rather than an index nobody typed.
            GELog("InitializeScenario : no level of the scenario's %d levels has the start flag",
                  gScenario.GetLevelCount());
            std::fprintf(stderr,
                         "KestraneStatic: no level of the scenario has the start flag; choose one with -level N "
                         "(0 to %d) or -levelname NAME\n",
                         gScenario.GetLevelCount() - 1);
            return kNoLevel;
        }
        const GEScenarioLevel* level =
            index >= 0 && index < gScenario.GetLevelCount() ? gScenario.GetLevel(index) : nullptr;
        if (level == nullptr || level->m_Header.m_pName == nullptr)
        {
            GELog("InitializeScenario : -level %d is outside the scenario's %d levels", index,
                  gScenario.GetLevelCount());
            std::fprintf(stderr, "KestraneStatic: -level %d is outside the scenario's levels (0 to %d)\n", index,
                         gScenario.GetLevelCount() - 1);
            return kNoLevel;
        }
        KReplaceString(m_levelName, level->m_Header.m_pName);
        if (m_loadFileOrder)
            GELog("Loading %s (level %d)", m_levelName, index);
    }
    else if (gScenario.FindLevel(m_levelName) < 0)
    {
        // A level the scenario does not list (a mistyped -levelname) is said as such, before anything of it is
        // looked for.
        GELog("InitializeScenario : no level %s in the scenario", m_levelName);
        std::fprintf(stderr, "KestraneStatic: the scenario has no level \"%s\"\n", m_levelName);
        return kNoLevel;
    }
    if (!file.CloseChunk())
    {
        GELog("GEChunkFile::CloseChunk failed");
        return kGameFailure;
    }
    file.Close();
    return 0;
}

int KestraneApp::InitShootInterface()
{
    m_pShootScene = NewScene("ShootScene");
    m_pShootScene->EnableRender(false);
    m_pShootScene->EnableRefresh(false);
    if (const int code = m_pShootScene->SetClearFlag(0); code != 0)
        return code;
    gShootScene = m_pShootScene;
    auto* crossbow = new KObject(true);
    m_pArbalete = crossbow;
    // Lit by its own ambient light and light set when the file has none; the world colour never tints it.
    crossbow->m_bWorldColorLighting = 1;
    crossbow->m_WorldColor.m_fDuration = 50.0f;
    if (const int code = crossbow->Load(kCrossbowFile, m_pShootScene, 0); code != 0)
    {
        GELog("KObject::Load failed for object %s", kCrossbowFile);
        return code;
    }
    crossbow->m_bWorldColorLighting = 0;
    gShootCrossbow = crossbow; // the aiming view drives it
    (void)m_pShootScene->SetDefaultCamera();
    return 0;
}

int KestraneApp::InitializeScript()
{
    const int index = gScenario.FindLevel(m_levelName);
    GEScenarioLevel* level = gScenario.GetLevel(index);
    if (level == nullptr)
        return kNoLevel;
    const int start = level->GetStartChapterIndex();
    if (!m_bGameInitialized || m_pControllerScript == nullptr)
    {
        delete m_pControllerScript;
        m_pControllerScript = new KControllerScript(false);
    }
    m_pControllerScript->m_pScenario = &gScenario;
    m_pControllerScript->m_pLevel = level;
    gScenario.ResetFlags();
    if (m_chapterName != nullptr)
    {
        if (const int code = m_pControllerScript->InitializeChapter(m_chapterName); code != 0)
        {
            GELog("KControllerScript::InitializeChapter failed for chapter %s", m_chapterName);
            return code;
        }
        KReplaceString(m_chapterName, nullptr);
    }
    else if (const int code = m_pControllerScript->InitializeChapter(start); code != 0)
    {
        GELog("KControllerScript::InitializeChapter failed for chapter index %d", start);
        return code;
    }
    if (const int code = m_pControllerScript->Handle(); code != 0)
    {
        GELog("KControllerScript::Handle failed");
        return code;
    }
    gScenario.ResetFlags();
    return 0;
}

int KestraneApp::KeepTivaudLife()
{
    delete m_pCarriedLife;
    m_pCarriedLife = new int32_t(m_pHero != nullptr ? m_pHero->mLife : 0);
    return 0;
}

int KestraneApp::OnInitializeGame()
{
    if (GEFullReload == 0 && m_pMainScene == nullptr)
    {
        // A restart in place needs a live game to reset; with none (it was released) the level is built whole.
        GELog("KestraneApp::OnInitializeGame : no game to restart in place, the level is built whole");
        GEFullReload = 1;
    }
    const bool full = GEFullReload != 0;
    m_bFirstLoad = full ? 1 : 0;
    // The level's first two trigger passes set a room camera switched in at its place: a load leaves the room's
    // trigger not entered, and its camera switches in on the second frame. It once glided there from wherever
    // the game camera was left by the play before (after Quit to the main page and Load game, for about a second
    // from the last play's place), where a level's start sets it in place.
    m_nCameraPlacingPasses = 2;
    Profile profile;
    if (!full)
        KGameTrace::Event("level-restart %s", m_levelName != nullptr ? m_levelName : "-");
    // The door and chest sequence is the program's, not the level's: a restart (or a load) in the middle of a
    // lock's picking left it at the picking's step, with the restored hero standing, and the first try at a
    // lock afterwards only finished that stale picking (the hero stood up and the lock stayed shut).
    KResetDoorSequence();
    // The characters' and objects' sound packs outlive a restart in place, whose request stopped every sound:
    // a looping pack sound kept its started mark and stayed silent for good while its character stayed in the
    // state it is bound to. They are left as if their owners had left those states, and start afresh.
    if (!full)
        GEResetOwnedSoundPacks();

    // 1. The list the chapter script fills (its nodes only).
    m_pScriptRemovedObjects = &gKScriptRemovedObjects;
    m_pScriptRemovedObjects->RemoveAll();
    if (const int code = KAppCreateSaves(*this); code != 0)
        return code;
    // 2. The pre-initialisation record of a save file: the level and chapter to build.
    if (m_loadFileName != nullptr)
    {
        if (const int code = KAppLoadPreInit(*this, m_loadFileName); code != 0)
        {
            GELog("KestraneApp::RestorePreInitContext failed");
            return code;
        }
    }
    // 3.
    if (const int code = KOnInitializeCommonStuff(true); code != 0)
    {
        GELog("KOnInitializeCommonStuff failed");
        return code;
    }
    profile.Line("OnInitializeCommonStuff");
    // 4.
    if (full)
    {
        m_pMainScene = NewScene("MainScene");
        m_pGamePlayScene = NewScene("GamePlayScene");
        m_pGamePlayScene->EnableRender(false);
        m_pGamePlayScene->EnableRefresh(false);
        m_pInterfaceScene = NewScene("InterfaceScene");
        m_pInterfaceScene->SetRendererFlag(1);
        if (const int code = m_pInterfaceScene->SetClearFlag(2); code != 0)
        {
            GELog("GEScene::SetClearFlag failed for scene %s", "InterfaceScene");
            GELog("KestraneApp::CreateScenes failed");
            return code;
        }
        if (const int code = GECreateFades(m_pInterfaceScene); code != 0)
        {
            GELog("KestraneApp::CreateScenes failed");
            return code;
        }
    }
    profile.Line("Creation des scenes");
    // 5.
    if (!m_bGameInitialized)
        if (const int code = InitializeScenario(); code != 0)
        {
            if (code == kFileNotFound)
            {
                // The scenario file was not read, so the start level is known only when the command line named
                // it: an empty name told the reader nothing.
                std::string wanted = m_levelName != nullptr ? m_levelName
                                     : m_levelIndex >= 0    ? "of index " + std::to_string(m_levelIndex)
                                                            : "(the scenario's start level: the scenario was not read)";
                GELog("InitializeScenario failed for default level %s", wanted.c_str());
            }
            else
                GELog("InitializeScenario failed");
            return code;
        }
    if (m_levelName == nullptr)
    {
        const GEScenarioLevel* level = gScenario.GetLevel(gScenario.GetDefaultLevelIndex());
        if (level == nullptr || level->m_Header.m_pName == nullptr)
            return kNoLevel;
        KReplaceString(m_levelName, level->m_Header.m_pName);
    }
    profile.Line("InitializeScenario");
    // 6. A full load only: a restart in place creates no object, so it shows no loading screen either.
    Drop(m_pLoadScreen);
    if (full)
    {
        m_pLoadScreen = new KFxLoadScreen;
        const char* screen = m_levelName != nullptr ? m_levelName : kDefaultLoadingLevel;
        if (const int code = m_pLoadScreen->Initialize(screen); code != 0)
        {
            GELog("KFxLoadScreen::Initialize failed for sub level filename %s", screen);
            GELog("KCreateLoadingScreen failed");
            m_pLoadScreen->Release();
            Drop(m_pLoadScreen);
            return code;
        }
        (void)m_pLoadScreen->Update(0);
        (void)m_pLoadScreen->Render();
    }
    profile.Line("KFxLoadScreen::Initialize");
    // 7.
    if (!m_bGameInitialized)
        if (const int code = KLoadReglages(); code != 0)
        {
            GELog("KLoadReglages failed");
            return code;
        }
    profile.Line("KLoadReglages");
    // 8.
    if (full)
        if (const int code = InitShootInterface(); code != 0)
        {
            GELog("InitShootInterface failed");
            return code;
        }
    profile.Line("InitShootInterface");
    // 9.
    if (full || m_pInterface == nullptr)
    {
        Drop(m_pInterface);
        m_pInterface = new KInterface;
    }
    if (const int code = m_pInterface->Init(); code != 0)
    {
        GELog("KInterface::Init failed");
        return code;
    }
    // 10.
    (void)m_pInterfaceScene->SetDefaultCamera();
    if (ZPX_CAMERA* camera = m_pInterfaceScene->GetEngineCamera())
    {
        (void)camera->Set_Control(ZPX_MAKE_ID('\x11', 'x', 'f', 'r'), nullptr);
        if (m_pInterfaceScene->Update() != 0)
        {
            GELog("KInterface::Update failed");
            return kGameFailure;
        }
        float nearClip = 40.0f, farClip = 1500.0f;
        (void)camera->Set_Field_Value(zpx_field::Camera_Near, &nearClip);
        (void)camera->Set_Field_Value(zpx_field::Camera_Far, &farClip);
    }
    profile.Line("KInterface::Init");
    // 11.
    if (full || m_pInventaire == nullptr)
    {
        Drop(m_pInventaire);
        m_pInventaire = new KInventaire;
    }
    if (const int code = m_pInventaire->PreInit(); code != 0)
    {
        GELog("KInventaire::PreInit failed");
        return code;
    }
    profile.Line("KInventaire::PreInit");
    if (m_pLoadScreen != nullptr)
    {
        (void)m_pLoadScreen->Update(10);
        (void)m_pLoadScreen->Render();
    }
    profile.Line("KFxLoadScreen::Update & Render");
    // 12.
    {
        if (full)
            KGameTrace::Event("level-start %s", m_levelName != nullptr ? m_levelName : "-");
        if (full || m_pLevel == nullptr)
        {
            Drop(m_pLevel);
            m_pLevel = new KLevel;
        }
        GEScenarioLevel* level = gScenario.GetLevel(gScenario.FindLevel(m_levelName));
        if (level == nullptr || level->m_pDecorName == nullptr)
        {
            GELog("GEGameScenario::GetListOfScenes failed");
            GELog("InitializeLevel failed for level %s", m_levelName);
            return kNoLevel;
        }
        m_pLevel->SetLoadScreen(m_pLoadScreen);
        // The level's effects (fire, flies, plague, the storm) hang under the main scene's root and follow its
        // hero: without these pointers they would be made and updated but never drawn.
        KFxSetLevel(m_pMainScene, m_pHero);
        const int code = m_pLevel->Load(level->m_pDecorName);
        KFxSetLevel(m_pMainScene, m_pHero);
        m_pLevel->SetLoadScreen(nullptr);
        if (code != 0)
        {
            GELog("KLevel::Load failed using filename %s", level->m_pDecorName);
            return code;
        }
    }
    profile.Line("InitializeLevel");
    // 13.
    if (const int code = InitializeScript(); code != 0)
    {
        GELog("InitializeScript failed");
        return code;
    }
    profile.Line("InitializeScript");
    // 14. The inventory the hero brings into the level is kept for the saves taken in it (TakePauseSnapshot).
    if (full)
        KAppNoteLevelEntryInventory(m_pMapInventaire);
    if (const int code = m_pInventaire->PostInit(); code != 0)
    {
        GELog("KInventaire::PostInit failed");
        return code;
    }
    profile.Line("KInventaire::PostInit");
    // 15.
    if (const int code = InitializeSoundsAndMusics(); code != 0)
    {
        GELog("InitializeSoundsAndMusics failed");
        return code;
    }
    profile.Line("InitializeSoundsAndMusics");
    // 16.
    if (full || m_pDisguisePerso == nullptr)
    {
        auto* disguise = new KPerso(true);
        m_pDisguisePerso = disguise;
        if (const int code = disguise->Load(kDisguiseFile, m_pMainScene, 0); code != 0)
        {
            GELog("KPerso::Load failed for perso %s", "Datas\\Persos\\Tivaud_Bonne_Soeur\\TivaudBonneSoeur.prs");
            GELog("KCreateTivaudBonneSoeur failed");
            return code;
        }
        disguise->Hide(1);
        disguise->m_bCollisionEnabled = 0;
        disguise->m_bCollidable = 0;
        disguise->DeactivateDamageSpheres(2);
        disguise->mCombatLockable = false;
    }
    profile.Line("Init de la bonne soeur");
    // 17. The thrown objects' controller (registered: the world's release deletes it). A restart in place
    // keeps it and forgets what flew or landed: the restored objects stand where the snapshot had them.
    if (full || m_pControllerProjectiles == nullptr)
    {
        auto* projectiles = new KControllerProjectiles(true);
        projectiles->m_pFlightStep = ProjectileFlightStep;
        m_pControllerProjectiles = projectiles;
    }
    else
        (void)KReleaseProjectiles();
    profile.Line("KControllerProjectiles");
    // 18.
    if (const int code = InitializeTivaudCallbacks(); code != 0)
    {
        GELog("InitializeTivaudCallbacks failed");
        return code;
    }
    Drop(m_pTivaudColliders);
    m_pTivaudColliders = new GEColliderList;
    if (m_pHero != nullptr)
        (void)m_pTivaudColliders->AddDynamic(m_pHero, nullptr);
    profile.Line("InitializeTivaudCallbacks");
    // 19.
    if (m_pHero != nullptr)
        for (const char* weapon : {"Dague01", "Dague02", "Epee", "Hache"})
            m_pHero->HideChild(weapon);
    profile.Line("HideChild");
    // 20.
    if (const int code = InitializeGameController(); code != 0)
    {
        GELog("InitializeGameController failed");
        return code;
    }
    KAppBindSaveSections(*this);
    profile.Line("KControllerInput::Load");
    // 21.
    if (!m_bGameInitialized && m_pPad == nullptr)
        if (const int code = CreatePad(); code != 0)
        {
            GELog("KCreatePads failed");
            return code;
        }
    if (m_pPad != nullptr)
        m_pPad->enabled = m_prefs.joypadEnabled ? 1 : 0;
    profile.Line("GEPad init");
    // 22.
    if (full)
    {
        auto* look = new GECamera("Look_camera", m_pMainScene, true);
        look->SetType(GE_CAMERA_FREE);
        look->SetClipPlanes(10.0f, 500000.0f);
        auto* game = new GECamera("Game_camera", m_pMainScene, true);
        game->SetType(GE_CAMERA_ORBIT);
        game->SetSmoothing(7.0f);
        // The orbit angle first: SetTarget places the eye at the ideal position of the angle it finds. Set
        // after the target, the eye started at angle 0 and swung to the start's "[ANGLE_CAMERA]" over some 45
        // frames (over the hero's head for pi), turning the player's first keys sideways meanwhile.
        game->m_fOrbitAngle = m_pHero != nullptr ? m_pHero->mCameraAngle : 0.0f;
        if (m_pHero != nullptr)
            game->SetTarget(m_pHero);
        if (const int code = m_pMainScene->SetCurrentCamera(game, game->GetEngineCamera()); code != 0)
        {
            GELog("GECamera create failed");
            return code;
        }
    }
    else if (auto* game = dynamic_cast<GECamera*>(GEFindCamera("Game_camera")); game != nullptr)
    {
        // A restart in place starts on the game camera as a level built anew does, the room's camera trigger
        // taking over on the next frame: the camera of the play the restart throws away (the room the hero
        // died in) stayed current and showed that room on the restart's first frame.
        if (const int code = m_pMainScene->SetCurrentCamera(game, game->GetEngineCamera()); code != 0)
        {
            GELog("GECamera create failed");
            return code;
        }
    }
    profile.Line("GECamera create");
    // 23.
    if (!m_bGameInitialized || m_ptext == nullptr)
    {
        delete m_ptext;
        m_ptext = new GEText(0);
        if (const int code = m_ptext->Load(kTextFile, m_pInterfaceScene); code != 0)
        {
            GELog("GEText::Load failed for filename %s", kTextFile);
            GELog("KCreateText failed");
            return code;
        }
        if (m_language != nullptr)
            if (const int code = m_ptext->ChooseLanguage(m_language); code != 0)
            {
                GELog("GEText::ChooseLanguage failed for language %s", m_language);
                GELog("KCreateText failed");
                return code;
            }
    }
    else
    {
        // The text outlives the level: it moves into this level's interface scene.
        if (!full)
            m_ptext->HideText(nullptr);
        m_ptext->SetScene(m_pInterfaceScene);
    }
    // The dialogues' lines follow the subtitles option, as the movies' do.
    m_ptext->SetDialogMeshVisible(m_prefs.showSubtitles);
    profile.Line("KCreateText");
    // 24.
    if (m_pSubtitles == nullptr)
    {
        m_pSubtitles = new GESubtitlesManager;
        if (const int code = m_pSubtitles->Load(kSubtitlesFile); code != 0)
        {
            GELog("GESubtitlesManager::Load failed for file %s", kSubtitlesFile);
            GELog("KCreateSubtitles failed");
            return code;
        }
        if (m_language != nullptr)
            if (const int code = m_pSubtitles->Initialize(m_language); code != 0)
            {
                GELog("GESubtitlesManager::Load ChooseLanguage for language %s", m_language);
                GELog("KCreateSubtitles failed");
                return code;
            }
    }
    m_pSubtitles->SetTextManager(m_ptext);
    // The movie player is made when the engine's hooks are there, which is after the application object: made
    // here when no movie has made it yet, so the level's first movie already has its subtitles.
    if (m_pCinematicPlayer == nullptr)
        m_pCinematicPlayer = gCinematicHooks.CreatePlayer();
    if (GECinematicPlayer* player = GetCinematicPlayer())
        player->SetSubtitlesManager(m_pSubtitles);
    m_pSubtitles->SetEnabled(m_prefs.showSubtitles);
    profile.Line("KCreateSubtitles");
    // 25.
    if (GESoundManager != nullptr)
    {
        GESoundManager->SetListenerNode(m_pHero != nullptr ? m_pHero->GetTopNode() : nullptr);
        if (m_pMainScene != nullptr)
            GESoundManager->UpdateListener(m_pMainScene->GetEngineScene());
    }
    profile.Line("GEGlobalSound init");
    // 26.
    if (m_pLoadScreen != nullptr)
    {
        (void)m_pLoadScreen->Update(100);
        (void)m_pLoadScreen->Render();
        m_pLoadScreen->Release();
        Drop(m_pLoadScreen);
    }
    // 27.
    GESetFadeDuration(4.0f);
    GEStartFade(1);
    GESetCineFadeDuration(0.1f);
    GESetCineBandHeight(0.3f);
    GEStartCineFade(1);
    // 28.
    if (const int code = CloseModesToOne(m_pControllerInput); code != 0)
        return code;
    // 29.
    for (const char* texture : {"datas\\fx\\blood.qst", "datas\\fx\\bulle.qst", "Datas\\Fx\\peste_bob.qst",
                                "Datas\\Fx\\spark.qst", "Datas\\Fx\\mouche.qst"})
        (void)KFXTextureLoad(texture);
    // 30.
    if (full || m_pContextHelp == nullptr)
    {
        Drop(m_pContextHelp);
        m_pContextHelp = new KFxContextHelp;
        int code = m_pContextHelp->Load(kContextHelpFile);
        if (code != 0)
            GELog("KFxContextHelp::Load failed for filename %s", kContextHelpFile);
        else if (m_language != nullptr && (code = m_pContextHelp->ChooseLanguage(m_language)) != 0)
            GELog("KCreateContextualHelp() -> KFxContextHelp::ChooseLanguage failed for language %s", m_language);
        else if ((code = m_pContextHelp->Initialize(m_pInterfaceScene)) != 0)
            GELog("KFxContextHelp::Initialize failed");
        if (code != 0)
        {
            GELog("KCreateContextualHelp failed");
            return code;
        }
    }
    profile.Total();
    // 31. An object without a push-pull node sweeps against static geometry only.
    if (const int code = ForEachObject(
            [](GEObject* object, void*) -> int
            {
                const int flag = PushPullFlag(object);
                if (flag == -2)
                    return kGameFailure;
                if (flag >= 0)
                    object->m_bCollisionQuery = static_cast<uint8_t>(flag);
                return 0;
            },
            nullptr);
        code != 0)
        return code;
    // 32.
    if (!full)
        for (GEMultiListNode* node = GESceneList.GetHead(); node != nullptr; node = node->next)
            if (static_cast<GEScene*>(node->data)->ForceUpdate() != nullptr)
            {
                GELog("GEScene::ForceUpdate failed");
                return kGameFailure;
            }
    // 33.
    if (m_pCarriedLife != nullptr && m_pHero != nullptr)
        m_pHero->mLife = *m_pCarriedLife;
    // 34. The save snapshot.
    if (!full)
    {
        KGameSave* restored = m_bRestoreSnapshot ? m_pauseSave : m_levelStartSave;
        int code = m_bRestoreSnapshot ? KAppRestorePauseSnapshot(*this) : KAppRestoreLevelStart(*this);
        m_bRestoreSnapshot = 0;
        if (code == 0 && restored != nullptr)
            code = ReapplyTakenItems(*restored);
        if (code != 0)
        {
            GELog("KGameSave::RestoreContext failed");
            return code;
        }
    }
    else if (m_loadFileName == nullptr)
    {
        if (const int code = KAppPushLevelStart(*this); code != 0)
        {
            GELog("KGameSave::PushContext failed");
            return code;
        }
    }
    else
    {
        const std::string file = m_loadFileName;
        int code = KAppLoadLevelStart(*this, m_loadFileName);
        KReplaceString(m_loadFileName, nullptr);
        if (code == 0)
            code = ReapplyTakenItems(*m_levelStartSave);
        if (code != 0)
        {
            GELog("KGameSave::RestoreContext failed");
            return code;
        }
        // The trace names what the hero holds once the save is applied, and the inventory's counters.
        std::string items;
        if (m_pHero != nullptr)
            for (GEMultiListNode* node = m_pHero->mInventory.GetHead(); node != nullptr; node = node->next)
                items += std::string(items.empty() ? "" : ",") + static_cast<KObject*>(node->data)->GetLogName();
        const KInventaire* screen = m_pInventaire;
        KGameTrace::Event("loaded %s items=%s stones=%d caltrops=%d money=%d", file.c_str(), items.c_str(),
                          screen != nullptr ? int(screen->m_nStones) : 0,
                          screen != nullptr ? int(screen->m_nCaltrops) : 0,
                          screen != nullptr ? int(screen->m_nMoney) : 0);
        // The lantern is not a tool to hold when a game starts: the next one is taken, with the item bar.
        if (m_pHero != nullptr && m_pHero->mCurrentStealTool != nullptr &&
            m_pHero->mCurrentStealTool->m_nIdentifier == kLanternTool)
        {
            if (m_pInterface != nullptr)
            {
                // Shown, so that the selection moves on to the next tool rather than only showing the bar.
                m_pInterface->m_bForceVisible = 1;
                m_pInterface->m_ShowRequestTimer.Start();
            }
            m_pHero->SelectNextStealTool();
        }
    }
    // The forcible doors follow the restored states: a door broken open before the save stays open. The
    // display's icons follow the hero's restored items.
    KSyncBrokenDoors();
    if (m_pInterface != nullptr && m_pHero != nullptr)
        m_pInterface->ResyncIcons(m_pHero->mCurrentStealTool, m_pHero->mCurrentWeapon);
    // 35.
    for (GEMultiListNode* node = GEActorRegistry.list.GetHead(); node != nullptr; node = node->next)
        if (auto* actor = dynamic_cast<GEActor*>(static_cast<GENamedObject*>(node->data)))
            actor->ClearOrders();
    if (!full)
        GEResumeAllSounds();
    else
    {
        // A new level starts without the input of the one it replaces. Escape clicked in the last frame before
        // the load (as the saved page gives the game back during a level end's fade) left its pause request
        // standing, and a key pressed in that frame was let go in the new level's first frame, which took it as
        // a click of its own: either way the pause menu opened as the new level began. The request and the
        // unfinished presses and unread clicks go; the keys held stay down, so a run goes on.
        m_bPauseRequested = 0;
        GEKeyboardManager::ClearClicks();
        GEGlobalMouse.ClearClicks();
        for (GEMultiListNode* node = GEPadList.GetHead(); node != nullptr; node = node->next)
            static_cast<GEPad*>(node->data)->ResetButtons();
    }
    m_bGameInitialized = 1;
    ApplyVolumes();
    GEMemoryDumpNodes();
    // The script timers of the bound entities go on from the engine clock. A restored timer already starts
    // its elapsed time before now (KScriptableObject::RestoreContext): it resumes a WAIT with the time it had
    // left, so its start is not moved again by the clock's reading (which would add the process's uptime).
    if (m_pControllerScript != nullptr)
    {
        GEMultiList view(m_pControllerScript->m_Actors);
        while (void* entry = view.GetNext())
        {
            auto* actor = static_cast<GEActor*>(entry);
            KScriptableObject* state = nullptr;
            if (auto* perso = dynamic_cast<KPerso*>(actor))
                state = perso;
            else if (auto* object = dynamic_cast<KObject*>(actor))
                state = object;
            if (state == nullptr)
            {
                GELog("KestraneApp::OnInitializeGame : the script entity %s is neither a perso nor an object",
                      actor->GetName());
                return kGameFailure;
            }
            state->m_ScriptTimer.Stop();
        }
    }
    return 0;
}

int KestraneApp::ReapplyTakenItems(KGameSave& save)
{
    GEMultiListNode* head = save.GetPreInitRecords().GetHead();
    auto* record =
        head != nullptr ? static_cast<KestraneAppPreInitSave*>(static_cast<GESaveRecord*>(head->data)) : nullptr;
    if (record == nullptr)
        return 0; // a snapshot without its pre-init record holds nothing taken away
    // The script-removed objects, by name, in the record's order.
    if (m_pScriptRemovedObjects == nullptr)
        m_pScriptRemovedObjects = &gKScriptRemovedObjects;
    m_pScriptRemovedObjects->RemoveAll();
    for (GEMultiListNode* node = record->m_RemovedObjectNames.GetHead(); node != nullptr; node = node->next)
    {
        const char* name = static_cast<const char*>(node->data);
        KObject* object = KFindObject(name);
        if (object == nullptr)
        {
            GELog("GEFind failed for name %s", name != nullptr ? name : "(null)");
            GELog("= GECreateListFromNameList failed for list m_scriptRemovedObjects");
            return kGameFailure;
        }
        m_pScriptRemovedObjects->AddEnd(object);
    }
    if (m_pHero != nullptr)
        for (GEMultiListNode* node = m_pScriptRemovedObjects->GetHead(); node != nullptr; node = node->next)
            (void)m_pHero->RemoveInventory(static_cast<KObject*>(node->data));
    // The set-aside objects, when the snapshot had any.
    m_bInventoryFinal = record->m_bCountersFinal;
    if (m_bInventoryFinal == 0 && m_pHero != nullptr && m_pInventaire != nullptr)
        for (KObject* object : m_pInventaire->m_SetAside)
            if (const int code = m_pHero->RemoveInventory(object); code != 0)
            {
                GELog("KPerso::RemoveInventory failed for perso tivaud and object %s",
                      object != nullptr && object->GetName() != nullptr ? object->GetName() : "(null)");
                return code;
            }
    return 0;
}

int KestraneApp::SpecificLevelsInitCode()
{
    const bool full = GEFullReload != 0;
    const char* level = m_levelName != nullptr ? m_levelName : "";
    if (std::strcmp(level, "archives") == 0 && full)
    {
        KTrigger* trigger = KFindTrigger("sector_Trigger_PassageBaisse");
        if (trigger == nullptr)
        {
            GELog("KFindTrigger failed for name sector_Trigger_PassageBaisse");
            return kGameFailure;
        }
        auto* data = dynamic_cast<KTriggerPassageBaisseData*>(trigger->GetData());
        for (const char* name : {"V1_Garde1", "V1_Garde2", "V1_Garde3", "V1_Garde4", "V1_Garde8"})
        {
            KPerso* perso = KFindPerso(name);
            if (perso == nullptr)
            {
                GELog("KFindPerso failed for name %s", name);
                return kGameFailure;
            }
            if (data == nullptr || data->m_pObject == nullptr || perso->m_pColliders == nullptr ||
                !perso->m_pColliders->RemoveDynamic(data->m_pObject))
            {
                GELog("GEColliderList::RemoveDynamic failed for perso %s", name);
                return kGameFailure;
            }
        }
    }
    m_bDoorsLockedInFight =
        (std::strcmp(level, "Quartier_Lombard") == 0 || std::strcmp(level, "Rue_Cours_Miracles") == 0) ? 0 : 1;
    if (std::strcmp(level, "nivo0") == 0)
    {
        const char* pairs[2][2] = {{"Porte_Fonce_moy01", "C1_Gardeh"}, {"Porte_Fonce_Verrou_moy07", "C1_Gardea"}};
        for (const auto& pair : pairs)
        {
            KObject* door = KFindObject(pair[0]);
            KPerso* perso = KFindPerso(pair[1]);
            if (door != nullptr && perso != nullptr && perso->m_pColliders != nullptr)
                (void)perso->m_pColliders->AddDynamic(door, nullptr);
        }
        if (full && !m_bIntroPlayed)
        {
            m_bIntroPlayed = 1;
            if (const int code = PlayCinematic(kIntroMovie, false); code != 0)
            {
                GELog("KestraneApp::Playcinematic failed for movie %s", kIntroMovie);
                return code;
            }
        }
    }
    if (std::strcmp(level, "Cave_CM") == 0 && full)
        for (const char* name : {"Ecr_Torche", "Ecr_Torche01", "Ecr_Torche02", "Ecr_Torche03", "Ecr_Torche04"})
            if (const int code = GEAddShadowCaster(name, m_pGamePlayScene); code != 0)
            {
                GELog("GEAddShadowCaster failed for name %s", name);
                return code;
            }
    if (std::strcmp(level, "AbbayeB") == 0 || std::strcmp(level, "Abbaye") == 0)
    {
        KObject* wardrobe = KFindObject("armoire_poussable");
        if (wardrobe == nullptr || m_pHero == nullptr || m_pHero->m_pColliders == nullptr ||
            !m_pHero->m_pColliders->RemoveDynamic(wardrobe))
        {
            GELog("GEColliderList::RemoveDynamic failed for object %s", "armoire_poussable");
            return kGameFailure;
        }
    }
    if (std::strcmp(level, "Chatelet1") == 0)
    {
        if (full)
        {
            Drop(m_pStorm);
            m_pStorm = new KFxStorm;
            if (const int code = m_pStorm->Initialize(); code != 0)
            {
                GELog("KFxStorm::Initialize failed");
                return code;
            }
        }
        if (m_pStorm != nullptr)
            m_pStorm->SetRain(false);
        return 0;
    }
    if (std::strcmp(level, "QuartierRiche") == 0)
    {
        if (full)
        {
            Drop(m_pStorm);
            m_pStorm = new KFxStorm;
            if (const int code = m_pStorm->Initialize(); code != 0)
            {
                GELog("KFxStorm::Initialize failed");
                return code;
            }
        }
        return 0;
    }
    Drop(m_pStorm);
    return 0;
}

int KestraneApp::OnReleaseGame()
{
    // 1.
    KAppClearSaves(*this);
    m_bSnapshotTaken = 0;
    m_bRestoreSnapshot = 0;
    // 2.
    Drop(m_pTivaudColliders);
    if (IsCinematicPlaying())
        (void)StopCinematic();
    Drop(m_pSubtitles);
    if (GECinematicPlayer* player = GetCinematicPlayer())
        player->SetSubtitlesManager(nullptr);
    Drop(m_pContextHelp);
    // 3.
    if (m_ptext != nullptr)
    {
        m_ptext->HideText(nullptr);
        if (GEDialogVoice* voice = m_ptext->GetDialogStream())
            if (const int code = voice->Stop(false); code != 0) // at once, without fading
            {
                GELog("GEText::GetDialogStream()->Stop failed");
                return code;
            }
    }
    // 4. The carried inventory survives the release and feeds the next level's.
    if (m_bKeepInventory && !GEShuttingDown && m_pHero != nullptr)
    {
        delete m_pMapInventaire;
        m_pMapInventaire = new KMapInventaire;
        m_pMapInventaire->Init(m_pHero);
    }
    else
    {
        Drop(m_pMapInventaire);
        m_bKeepInventory = 0;
    }
    // 5.
    if (const int code = CloseModesToOne(m_pControllerInput); code != 0)
        return code;
    // 6.
    Drop(m_pStorm);
    // 7.
    if (GEShuttingDown)
    {
        Drop(m_ptext);
        Drop(m_pPad);
    }
    // 8.
    // A pair takes itself out of the list when deleted.
    while (GEMultiListNode* head = gDamageSpherePairs.GetHead())
        delete static_cast<KDamageSpherePair*>(head->data);
    // 9.
    if (const int code = ReleaseSoundsAndMusics(); code != 0)
    {
        GELog("ReleaseSoundsAndMusics failed");
        return code;
    }
    // 10.
    if (m_pLevel != nullptr)
        (void)m_pLevel->Release();
    Drop(m_pLevel);
    if (m_pInventaire != nullptr)
        m_pInventaire->Release();
    Drop(m_pInventaire);
    if (m_pInterface != nullptr)
        m_pInterface->Release();
    Drop(m_pInterface);
    gShootCrossbow = nullptr;
    Drop(m_pArbalete);
    gShootScene = nullptr;
    Drop(m_pShootScene);
    // 11. Every actor (the hero and the disguise perso among them), registered controller and sound.
    if (const int code = GEApplicationWin32::OnRelease(); code != 0)
    {
        GELog("GEApplication::OnRelease failed");
        return code;
    }
    // 12.
    GEReleaseFades();
    // The text outlives the level but draws into the interface scene: it leaves the scene before the scene goes,
    // and the next level's initialisation gives it that level's one.
    if (m_ptext != nullptr)
        m_ptext->SetScene(nullptr);
    Drop(m_pInterfaceScene);
    Drop(m_pGamePlayScene);
    Drop(m_pMainScene);
    if (m_pLoadScreen != nullptr)
        m_pLoadScreen->Release();
    Drop(m_pLoadScreen);
    // 13. Nothing released is left pointed to.
    KFxSetLevel(nullptr, nullptr);
    m_pHero = nullptr;
    m_pDisguisePerso = nullptr;
    m_pAimedPerso = nullptr;
    m_pCombatHard = nullptr;
    m_pControllerProjectiles = nullptr;
    m_bCameraEntered = m_bCameraInside = m_bCameraLeft = 0;
    m_pCameraRecord = nullptr;
    m_pCameraBeforeTriggers = nullptr;
    if (m_pScriptRemovedObjects != nullptr)
        m_pScriptRemovedObjects->RemoveAll();
    // Nothing is left to reuse: whatever builds the game next (a new game, a load, the next level) builds it
    // whole, even when the last re-initialisation was a restart in place.
    GEFullReload = 1;
    // The textures the level's scenes gave the render device go with them.
    (void)GEReleaseUnheldDeviceTextures();
    // What the render device still holds once the game is gone: the same after every release.
    KGameTrace::Event("released device-textures=%d", GERenderDevice != nullptr ? GERenderDevice->Texture_Count() : 0);
    return 0;
}
