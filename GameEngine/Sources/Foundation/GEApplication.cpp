// The application base: the frame, pause and re-initialisation, the cinematic hooks, frame timing.
#include "Foundation/GEApplication.h"

#include "Foundation/GECinematicHooks.h"
#include "Foundation/GEEngineHooks.h"
#include "Foundation/GELog.h"
#include "platform/clock.h"
#include "zpx/gfx.h"

#include <cmath>
#include <cstdlib>

float GEFrameTime = 0.0f;
float GERawFrameTime = 0.0f;
float GEFlipTime = 0.0f;
GETimer GEFrameTimer;
uint8_t GEPaused = 0;
uint8_t GEWindowClosed = 0;
uint8_t GEFirstFrame = 1;
uint8_t GEReinitRequested = 0;
uint8_t GEFullReload = 1;
GEMultiList GESceneList;
uint8_t GEWindowActive = 0;
ZPX_GFX* GERenderDevice = nullptr;

namespace
{
constexpr float kMaxFrameTime = 0.12f;
constexpr float kFirstFrameTime = 0.03f;
constexpr int kBackToMenu = 121;
constexpr int kNoFlip = 156;
constexpr int kCannotCreateMovie = 151;
constexpr int kMovieEnded = 155;
constexpr int kMovieLeft = 159;
constexpr int kExitRequested = 3;
} // namespace

void GESetPause(bool pause)
{
    GEPaused = pause ? 1 : 0;
}

// The cycle counter is the monotonic clock in nanoseconds, so nothing needs calibrating. Calibrating the
// processor's time-stamp counter against the performance counter would mean raising the process to
// real-time priority and busy-waiting a whole second on the first frame, starving every other program on
// that core (the system's own input and sound threads included) while it spins; the clock gives the same
// seconds without that.
uint64_t GEReadCycleCounter()
{
    return static_cast<uint64_t>(std::llround(platform::GetTimeSeconds() * 1e9));
}

float GECyclesToSeconds(uint64_t cycles)
{
    return static_cast<float>(static_cast<double>(cycles) / 1e9);
}

GEApplication::GEApplication()
{
    GEWindowActive = 0;
    gEngineHooks.ResetFades();
    GEReinitRequested = 0;
    GEFirstFrame = 1;
    m_pCinematicPlayer = gCinematicHooks.CreatePlayer();
}

GEApplication::~GEApplication()
{
    gCinematicHooks.DestroyPlayer(m_pCinematicPlayer);
    m_pCinematicPlayer = nullptr;
    std::free(m_ppArray);
    m_ppArray = nullptr;
    m_nArrayCount = 0;
    m_nArrayCapacity = 0;
}

void GEApplication::RequestReinitialize(bool full)
{
    GEReinitRequested = 1;
    GEFullReload = full ? 1 : 0;
}

bool GEApplication::IsCinematicPlaying() const
{
    return m_pCinematicPlayer != nullptr && gCinematicHooks.IsPlaying(m_pCinematicPlayer);
}

int GEApplication::PlayCinematic(const char* movie, bool loop)
{
    // A player installed after the application was made is taken on first use.
    if (m_pCinematicPlayer == nullptr)
        m_pCinematicPlayer = gCinematicHooks.CreatePlayer();
    if (m_pCinematicPlayer == nullptr)
    {
        // Without a player no movie handle can be made, so the world is not paused for a movie that never
        // plays.
        GELog("GEApplication::PlayCinematic : no movie player for %s", movie != nullptr ? movie : "(null)");
        return kCannotCreateMovie;
    }
    if (!gCinematicHooks.IsInitialized(m_pCinematicPlayer))
    {
        int result = gCinematicHooks.Initialize(m_pCinematicPlayer);
        if (result != 0)
            return result;
    }
    GEPaused = 1;
    if (gEngineHooks.SoundManagerExists())
        gEngineHooks.PauseAllSounds();
    int result = gCinematicHooks.Play(m_pCinematicPlayer, movie, loop);
    if (result != 0)
    {
        // A movie that could not start must not leave the world and its sounds paused with nothing on
        // screen to end the pause: they resume and what the player made is released.
        GELog("GEApplication::PlayCinematic : movie %s not played (%d)", movie != nullptr ? movie : "(null)", result);
        int stopped = StopCinematic();
        (void)stopped; // the play's failure is the one reported
    }
    return result;
}

int GEApplication::StopCinematic()
{
    GEPaused = 0;
    if (gEngineHooks.SoundManagerExists())
        gEngineHooks.ResumeAllSounds();
    return m_pCinematicPlayer != nullptr ? gCinematicHooks.Stop(m_pCinematicPlayer) : 0;
}

int GEApplication::HandleCinematic()
{
    // With no player, whatever was asked has ended.
    int result = m_pCinematicPlayer != nullptr ? gCinematicHooks.Handle(m_pCinematicPlayer) : kMovieEnded;
    if (result == kMovieEnded && m_pCinematicPlayer != nullptr && gCinematicHooks.IsLooping(m_pCinematicPlayer))
        return 0; // a document holds its last picture until the caller stops it
    if (result == kMovieEnded || result == kMovieLeft)
    {
        int stopped = StopCinematic();
        (void)stopped; // the stop of a player always succeeds
        return 0;
    }
    return result;
}

bool GEApplication::CreateMainWindow()
{
    return true;
}

int GEApplication::Loop()
{
    OnCountFrame();
    return InternalLoopGame();
}

int GEApplication::InternalLoopGame()
{
    // 1. Frame time. A first frame (after construction or a re-initialisation) is a fixed step, so the time
    // spent loading never reaches the simulation.
    if (GEFirstFrame)
    {
        GEFrameTime = kFirstFrameTime;
        GERawFrameTime = kFirstFrameTime;
    }
    else
    {
        GEFrameTime = GEFrameTimer.GetElapsedNow(true);
        GERawFrameTime = GEFrameTimer.GetElapsedNow(false);
    }
    GEFrameTimer.Start();
    if (GEFrameTime > kMaxFrameTime)
        GEFrameTime = kMaxFrameTime;

    // 2. Overlays are queued anew every frame.
    gEngineHooks.ResetSceneOverlays();

    int result = 0;
    // 3.
    if (!GEPaused)
    {
        result = OnLoopstart();
        if (result == kBackToMenu)
            return 0;
        if (result != 0)
            return result;
    }
    // 4.
    if (!GEPaused)
        gEngineHooks.ClearAnimationAppliedFlags();
    // 5.
    if (!GEPaused)
    {
        if ((result = OnHandleTriggers()) != 0 || (result = OnHandleCameras()) != 0 ||
            (result = OnHandleControllers()) != 0 || (result = OnHandleAnimatedValues()) != 0 ||
            (result = OnHandleLights()) != 0)
            return result;
    }
    // 6.
    if (!GEPaused)
        gEngineHooks.UpdateFades();
    // 7. A false input result ends the program, but only after the whole frame has run.
    bool inputOk = OnHandleInput();
    // 8.
    if ((result = OnHandlePads()) != 0)
        return result;
    // 9.
    if (!GEPaused)
    {
        if ((result = OnHandleDummys()) != 0 || (result = OnHandleCombat()) != 0 || (result = OnHandleActors()) != 0 ||
            (result = OnLoopEnd()) != 0)
            return result;
        gEngineHooks.StoreDamageSpherePositions();
    }
    // 10.
    if ((result = OnRefreshScenes()) != 0)
        return result;
    // 11. A failing sound step ends the frame before the batch is closed.
    if (!GEPaused)
    {
        gEngineHooks.SoundBeginBatch();
        if ((result = OnHandleSounds()) != 0)
            return result;
        gEngineHooks.SoundEndBatch();
    }
    // 12. A failing scene render ends the frame before the device's frame is closed; 156 only skips presenting.
    // Mends a fault: once the player has closed the window (WM_DESTROY; its quit message ends the program after
    // this frame) the window's drawing context is gone, and drawing into it would find the device lost and end
    // a normal close with the renderer's failure (43) instead of the quit code 0. Such a frame draws nothing.
    if (!GEWindowClosed)
    {
        if ((result = BeginRender()) != 0)
            return result;
        result = OnRenderScenes();
        bool present = true;
        if (result == kNoFlip)
            present = false;
        else if (result != 0)
            return result;
        if ((result = EndRender()) != 0)
            return result;
        // 13.
        uint64_t flipStart = GEReadCycleCounter();
        if (present)
            OnFlip();
        GEFlipTime = GECyclesToSeconds(GEReadCycleCounter() - flipStart);
    }
    // 14. Orders live for one frame.
    gEngineHooks.ClearOrderLists();
    // 15.
    if (!GEPaused)
        gEngineHooks.CopyPreviousPositions();
    // 16.
    if (!GEPaused)
    {
        if ((result = OnHandleTexts()) != 0)
            return result;
    }
    // 17. A pending re-initialisation, served once; the next frame is a first frame again.
    if (GEReinitRequested == 1)
    {
        GEReinitRequested = 0;
        if (GEFullReload)
        {
            if ((result = OnRelease()) != 0)
                return result;
        }
        if ((result = OnInitialize()) != 0)
            return result;
        gEngineHooks.ResetActorsAfterReinitialize();
        GEFirstFrame = 1;
    }
    else
    {
        GEFirstFrame = 0;
    }
    // 18.
    return inputOk ? 0 : kExitRequested;
}

int GEApplication::BeginRender()
{
    return GERenderDevice != nullptr ? GERenderDevice->Begin_Frame() : 0;
}

int GEApplication::EndRender()
{
    return GERenderDevice != nullptr ? GERenderDevice->End_Frame() : 0;
}

int GEApplication::OnFlip()
{
    if (GERenderDevice != nullptr)
        GERenderDevice->Present();
    return 0;
}

int GEApplication::OnDisplayLogos()
{
    return 0;
}

int GEApplication::OnInitialize()
{
    return gEngineHooks.InitializeWorld();
}

int GEApplication::OnRelease()
{
    int result = gEngineHooks.ReleaseWorld();
    m_nArrayCount = 0;
    return result;
}

void GEApplication::OnPaint() {}
void GEApplication::OnMove(int, int) {}
void GEApplication::OnShutdown() {}
void GEApplication::OnActivate(bool) {}
void GEApplication::OnDestroy() {}
void GEApplication::OnCountFrame() {}

int GEApplication::ChooseVideoSettings(GEModeRecord*, GEDepthFormat*)
{
    return 0;
}

int GEApplication::OnLoopstart()
{
    gEngineHooks.ResetCollisionStatistics();
    return 0;
}

int GEApplication::OnHandleSounds()
{
    gEngineHooks.HandleSounds();
    return 0;
}

int GEApplication::OnHandleLights()
{
    int result = gEngineHooks.HandleAllLights();
    if (result != 0)
        GELog("GEGlobalLight::HandleAllLights failed");
    return result;
}

int GEApplication::OnHandleCollisions()
{
    gEngineHooks.UpdateCollisions();
    return 0;
}

int GEApplication::OnHandleTexts()
{
    return gEngineHooks.HandleTexts();
}

int GEApplication::OnHandleCameras()
{
    return gEngineHooks.HandleCameras();
}

int GEApplication::OnHandleTriggers()
{
    return gEngineHooks.UpdateTriggers();
}

int GEApplication::OnHandleDummys()
{
    gEngineHooks.HandleDummys();
    return 0;
}

int GEApplication::OnRefreshScenes()
{
    return 0;
}

int GEApplication::OnRenderScenes()
{
    return gEngineHooks.RenderScenes();
}

bool GEApplication::OnHandleInput()
{
    return true;
}

int GEApplication::OnHandlePads()
{
    gEngineHooks.PollPads();
    return 0;
}

int GEApplication::OnHandleControllers()
{
    return gEngineHooks.HandleControllers();
}

int GEApplication::OnHandleActors()
{
    return gEngineHooks.HandleActors();
}

int GEApplication::OnHandleAnimatedValues()
{
    gEngineHooks.UpdateAnimatedValues(GEFrameTime);
    return 0;
}

int GEApplication::OnHandleCombat()
{
    return gEngineHooks.HandleCombat();
}

int GEApplication::OnLoopEnd()
{
    return 0;
}
