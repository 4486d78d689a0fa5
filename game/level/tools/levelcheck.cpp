// levelcheck: loads a level file as the game does (decor, characters, objects, cameras, sounds, dummies,
// triggers, collision), without playing it, and prints what the level holds: one entity a line with its kind
// and codes, then the load's result. A level author checks a level with it before playing it.
//
//   levelcheck [--data FOLDER] LEVEL_FILE
//
// FOLDER is the data root (default: the current folder); LEVEL_FILE is a data path inside it, such as
// "Datas\Levels\abbey.lvl". The program runs the application frame headless for one frame. Exit code: 0 when
// the level loaded, 1 when it did not, 2 for a wrong command line.
#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GEErrors.h"
#include "Foundation/GELog.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "World/GECamera.h"
#include "World/GEEngineWiring.h"
#include "app/KestraneApp.h"
#include "interface/KFxTexture.h"
#include "level/KLevel.h"
#include "level/KLevelReport.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
class LevelCheckApplication : public GEApplicationWin32
{
public:
    explicit LevelCheckApplication(const char* file) : m_File(file) {}
    ~LevelCheckApplication() override { DeleteScenes(); }

    int loadResult = -1;
    std::string report;

protected:
    int OnInitialize() override
    {
        m_pMain = new GEScene(true);
        m_pGameplay = new GEScene(false);
        gKestraneApp->m_pMainScene = m_pMain;
        gKestraneApp->m_pGamePlayScene = m_pGameplay;
        loadResult = m_Level.Load(m_File.c_str());
        report = KDescribeLevel();
        if (loadResult != 0)
            return loadResult;
        // The first camera of the level draws the one frame.
        if (GEMultiListNode* head = GECameraRegistry.list.GetHead())
            if (auto* camera = dynamic_cast<GECamera*>(static_cast<GENamedObject*>(head->data)))
                (void)m_pMain->SetCurrentCamera(camera, camera->GetEngineCamera());
        return GEApplicationWin32::OnInitialize();
    }
    int OnRelease() override
    {
        (void)m_Level.Release();
        KFXTextureReleaseAll(); // the level's effect textures, which the game releases at its shutdown
        const int result = GEApplicationWin32::OnRelease(); // the actors go before the scenes they stand in
        DeleteScenes();
        return result;
    }
    /// The scenes go while the render device they are bound to is still open.
    void DeleteScenes()
    {
        delete m_pGameplay;
        delete m_pMain;
        m_pGameplay = m_pMain = nullptr;
        gKestraneApp->m_pMainScene = gKestraneApp->m_pGamePlayScene = nullptr;
    }
    bool OnHandleInput() override
    {
        (void)GEApplicationWin32::OnHandleInput();
        return false; // one frame
    }

private:
    std::string m_File;
    KLevel m_Level;
    GEScene* m_pMain = nullptr;
    GEScene* m_pGameplay = nullptr;
};
} // namespace

int main(int argc, char** argv)
{
    const char* data = nullptr;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            data = argv[++i];
        else if (file == nullptr && argv[i][0] != '-')
            file = argv[i];
        else
            file = nullptr, i = argc;
    }
    if (file == nullptr)
    {
        std::fprintf(stderr, "usage: levelcheck [--data FOLDER] LEVEL_FILE\n");
        return 2;
    }
    if (data != nullptr)
        platform::SetDataRoot(data);
    if (getenv("LEVELCHECK_LOG") != nullptr) // the engine's diagnostics, when asked for
        GESetLogSink([](void*, const char*, const char* line) { std::fprintf(stderr, "%s\n", line); }, nullptr);
    GEInitErrorMessages();
    GEWireEngine();
    GEStartupInfo info;
    info.m_nFlags = GE_STARTUP_INSTANCE;
    int load = -1;
    {
        LevelCheckApplication application(file);
        const int start = application.Start(&info);
        std::fputs(application.report.c_str(), stdout);
        load = application.loadResult;
        if (load == -1)
            load = start; // the frame did not start: the load never ran
        std::printf("level %s: %d (%s)\n", file, load, GEGetErrorMessage(load));
        (void)application.Shutdown();
    }
    return load == 0 ? 0 : 1;
}
