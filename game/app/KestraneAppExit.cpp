// KestraneApp: the request to leave the level.
#include "Media/GESound.h"
#include "app/KestraneApp.h"

void KestraneApp::RequestExit(int32_t code)
{
    GEPauseAllSounds();
    m_bExitRequested = 1;
    m_nExitCode = code;
    m_nReinitializeRequest = code == 1 ? 1 : 2;
    GEApplicationWin32::RequestReinitialize(code == 1);
}
