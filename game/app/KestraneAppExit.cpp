// KestraneApp: the request to leave the level.
//
// Minimal version: the application frame's run loop acts on m_bExitRequested and m_nExitCode; the frame's own
// RequestExit replaces this file.
#include "Media/GESound.h"
#include "app/KestraneApp.h"

void KestraneApp::RequestExit(int32_t code)
{
    GEPauseAllSounds();
    m_bExitRequested = 1;
    m_nExitCode = code;
}
