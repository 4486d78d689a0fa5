// GEApplication: the abstract application of the engine layer, and the frame it runs.
//
// The class fixes the 43 virtual operations every application implements or overrides, in slot order
// (GEApplicationWin32 and the game's application keep that order). One game frame, InternalLoopGame, runs
// the handler operations in a fixed order with the frame time clamped to 0.12 s (0.03 s on a first frame);
// while the pause flag is set the world steps are skipped and input, pads, rendering and presenting go on.
// A re-initialisation request is served once, at the end of the frame. The cinematic operations drive the
// movie player, which the cinematic hooks make (GECinematicHooks.h); without one nothing ever plays.
//
// The frame state lives in process-wide globals shared with the rest of the engine (GEFrameTime,
// GEPaused ...). Codes: handlers return 0 or a code of the error table, passed on unchanged; 121 from
// OnLoopstart ends the frame early as a success, 156 from OnRenderScenes skips presenting only, 3 is the
// frame's exit request (OnHandleInput false).
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GETimer.h"

#include <cstdint>

class GECinematicPlayer;
class ZPX_GFX;

/// What the program entry asks of Start (eight fields in this order). A field counts only when its flag
/// is set; otherwise the default applies.
struct GEStartupInfo
{
    void* m_hInstance = nullptr; // flag 0x40 (window class); always for the launch dialog and input
    uint8_t m_bFullscreen = 0;   // flag 0x80; default windowed
    int32_t m_nWidth = 0;        // flag 0x2; default 640
    int32_t m_nHeight = 0;       // flag 0x4; default 480
    int32_t m_nBitsPerPixel = 0; // flag 0x8; default 32
    int32_t m_nZBufferDepth = 0; // flag 0x10; default 24
    int32_t m_nStencilDepth = 0; // flag 0x20; default 0
    uint32_t m_nFlags = 0;
};

enum GEStartupFlag : uint32_t
{
    GE_STARTUP_WIDTH = 0x2,
    GE_STARTUP_HEIGHT = 0x4,
    GE_STARTUP_BITS_PER_PIXEL = 0x8,
    GE_STARTUP_ZBUFFER = 0x10,
    GE_STARTUP_STENCIL = 0x20,
    GE_STARTUP_INSTANCE = 0x40,
    GE_STARTUP_FULLSCREEN = 0x80,
    GE_STARTUP_LAUNCH_DIALOG = 0x10000,
};

/// The video mode chosen before the device opens.
struct GEModeRecord
{
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nBitsPerPixel = 0;
    int32_t m_nRefreshRate = 0;
    uint8_t m_bFullscreen = 0;
};

/// A depth-buffer format: depth and stencil bits.
struct GEDepthFormat
{
    int32_t m_nDepthBits = 0;
    int32_t m_nStencilBits = 0;
};

// --- Frame state shared by the engine ---
extern float GEFrameTime;    // seconds of the current frame, at most 0.12; 0.03 on a first frame
extern float GERawFrameTime; // the same without the clamp
extern float GEFlipTime;     // seconds spent in the last OnFlip
extern GETimer GEFrameTimer; // restarted at the start of every frame
extern uint8_t GEPaused;
extern uint8_t GEFirstFrame;      // the next frame is a first frame
extern uint8_t GEReinitRequested; // a re-initialisation is due at the end of the frame
extern uint8_t GEFullReload;      // the due re-initialisation releases everything first (initially 1)
extern uint8_t GEWindowActive;    // the main window is the active one (WM_ACTIVATE)
extern uint8_t GEWindowClosed;    // the main window was destroyed (WM_DESTROY): frames draw no more
extern ZPX_GFX* GERenderDevice;   // the opened renderer device, held; null before InitGfx and after ReleaseGfx
/// Registered scenes in creation order; the first is the main scene (filled by the scenes themselves).
extern GEMultiList GESceneList;

/// GEPaused := pause (the game's menus pause and resume the world with it).
void GESetPause(bool pause);
/// A 64-bit reading of the high-resolution clock, in ticks.
uint64_t GEReadCycleCounter();
/// Ticks of GEReadCycleCounter as seconds.
float GECyclesToSeconds(uint64_t cycles);

class GEApplication
{
public:
    GEApplication();
    virtual ~GEApplication();                         // 0
    virtual int Start(const GEStartupInfo* info) = 0; // 1
    virtual int Shutdown() = 0;                       // 2
    /// GEReinitRequested := 1, GEFullReload := full.
    virtual void RequestReinitialize(bool full); // 3
    /// Pauses the world and the sounds and plays a movie; the player's code. A movie that cannot start
    /// leaves nothing paused.
    virtual int PlayCinematic(const char* movie, bool loop); // 4
    /// Resumes the world and the sounds and stops the movie.
    virtual int StopCinematic(); // 5
    /// One movie frame in place of scene rendering; an ended movie stops unless it loops.
    virtual int HandleCinematic();    // 6
    virtual int PushContext() = 0;    // 7
    virtual int RestoreContext() = 0; // 8
    virtual bool CreateMainWindow();  // 9
    virtual int InitGfx() = 0;        // 10
    virtual int ReleaseGfx() = 0;     // 11
    /// One game frame.
    virtual int InternalLoopGame(); // 12
    /// OnCountFrame, then InternalLoopGame, whose result it returns.
    virtual int Loop(); // 13
    /// The renderer device's Begin_Frame / End_Frame (0 without a device).
    virtual int BeginRender();    // 14
    virtual int EndRender();      // 15
    virtual int OnDisplayLogos(); // 16
    /// Actors initialised, shadow casters found under "$$SHADOW$$".
    virtual int OnInitialize(); // 17
    /// Every world registry emptied, the application's array emptied.
    virtual int OnRelease();              // 18
    virtual void OnPaint();               // 19
    virtual void OnMove(int x, int y);    // 20
    virtual void OnShutdown();            // 21
    virtual void OnActivate(bool active); // 22
    virtual void OnDestroy();             // 23
    /// Hook before every frame.
    virtual void OnCountFrame();                                               // 24
    virtual int ChooseVideoSettings(GEModeRecord* mode, GEDepthFormat* depth); // 25
    virtual int OnLoopstart();                                                 // 26
    virtual int OnHandleSounds();                                              // 27
    virtual int OnHandleLights();                                              // 28
    /// Not called by the frame.
    virtual int OnHandleCollisions(); // 29
    virtual int OnHandleTexts();      // 30
    virtual int OnHandleCameras();    // 31
    virtual int OnHandleTriggers();   // 32
    virtual int OnHandleDummys();     // 33
    virtual int OnRefreshScenes();    // 34
    virtual int OnRenderScenes();     // 35
    /// False asks the frame to end the program (3) once the frame has run.
    virtual bool OnHandleInput();         // 36
    virtual int OnHandlePads();           // 37
    virtual int OnHandleControllers();    // 38
    virtual int OnHandleActors();         // 39
    virtual int OnHandleAnimatedValues(); // 40
    virtual int OnHandleCombat();         // 41
    virtual int OnLoopEnd();              // 42

    /// The renderer device's Present; 0. Its duration becomes GEFlipTime.
    int OnFlip();
    /// True while the cinematic player plays a movie.
    bool IsCinematicPlaying() const;
    /// The application's cinematic player (the game gives it its subtitles), null when there is none.
    GECinematicPlayer* GetCinematicPlayer() const { return m_pCinematicPlayer; }

    GEApplication(const GEApplication&) = delete;
    GEApplication& operator=(const GEApplication&) = delete;

protected:
    GECinematicPlayer* m_pCinematicPlayer = nullptr; // made by the cinematic hooks; null without a player
    // The application's growable pointer array: OnRelease empties it, the destructor frees it.
    int m_nArrayCount = 0;
    void** m_ppArray = nullptr;
    int m_nArrayCapacity = 0;
};
