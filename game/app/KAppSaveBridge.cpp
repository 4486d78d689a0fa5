// The application's calls on the game saves. Minimal version (see the header).
#include "app/KAppSaveBridge.h"

#include "Foundation/GELog.h"
#include "app/KestraneApp.h"

namespace
{
constexpr int kGameFailure = 177;
}

int KAppCreateSaves(KestraneApp&)
{
    return 0;
}

void KAppDeleteSaves(KestraneApp& app)
{
    app.m_levelStartSave = nullptr;
    app.m_pauseSave = nullptr;
}

void KAppClearSaves(KestraneApp&) {}

int KAppLoadPreInit(KestraneApp&, const char* file)
{
    GELog("KGameSave::Open failed for filename %s", file != nullptr ? file : "");
    return kGameFailure;
}

int KAppPushLevelStart(KestraneApp&)
{
    return 0;
}

int KAppRestoreLevelStart(KestraneApp&)
{
    return 0;
}

int KAppLoadLevelStart(KestraneApp&, const char* file)
{
    GELog("KGameSave::Load failed for filename %s", file != nullptr ? file : "");
    return kGameFailure;
}

int KAppPushPauseSnapshot(KestraneApp&)
{
    return 0;
}

int KAppRestorePauseSnapshot(KestraneApp&)
{
    return 0;
}

int KAppSavePauseSnapshot(KestraneApp&, const char* file)
{
    GELog("KGameSave::Save failed for filename %s", file != nullptr ? file : "");
    return kGameFailure;
}

const char* const* KAppLoadedScriptRemovedNames(KestraneApp&, int* count)
{
    if (count != nullptr)
        *count = 0;
    return nullptr;
}
