// GEApplicationWin32: the application frame on the platform layer.
//
// It adds to GEApplication everything that touches the system: the main window ("Game Engine
// Application", hidden at creation, shown once the renderer is up) and its window procedure, the binding
// of the engine core and its plug-ins, the renderer device and the choice of the display mode (launch
// dialog or registry preferences), the input devices and the sound manager, the message loop that drives
// the frame, and the ordered shutdown. The window system is the platform layer's (SDL2, or headless in
// tests).
//
// Start's codes: 64 no start-up record, 28 window not created, 9 engine core or a sound plug-in not
// loaded, 43 renderer plug-in, device, adapter, mode or depth format unavailable or the device did not
// open, 11 "zpx_tools" not loaded, 97 no scene after OnInitialize; 3 when the launch dialog was left by
// its exit button; any other code from the step that gave it. Shutdown: 11 "zpx_tools" not unloaded,
// 10 a sound plug-in not unloaded, 44 the renderer plug-in not unloaded. Shutdown may follow a failed
// Start: it releases only what Start set up.
#pragma once

#include "Foundation/GEApplication.h"
#include "Foundation/GEMultiList.h"
#include "platform/window.h"

#include <cstdint>

/// One display mode of adapter 0 (the display-mode list holds one per mode).
struct GEDisplayMode
{
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nBitsPerPixel = 0;
    int32_t m_nRefreshRate = 0;
};

/// The video settings Start was asked for (from the start-up record and its defaults).
struct GEVideoRequest
{
    int32_t m_nWidth = 640;
    int32_t m_nHeight = 480;
    int32_t m_nBitsPerPixel = 32;
    int32_t m_nZBufferDepth = 24;
    int32_t m_nStencilDepth = 0;
    uint8_t m_bLaunchDialog = 0;
};

// --- Application state shared by the engine (one application per process) ---
extern platform::WindowHandle GEMainWindow;
extern uint8_t GEFullscreen;   // requested, then chosen full screen
extern uint8_t GENoPad;        // game-controller set-up failed
extern uint8_t GEShuttingDown; // Shutdown has begun
/// The wParam of the last message of the loop (WM_QUIT's exit code).
extern int GEExitCode;
extern GEVideoRequest GERequestedVideo;
/// The start-up record's instance handle, for the launch dialog and the input devices.
extern void* GEStartupInstance;
/// The settings ChooseVideoSettings chose (the launch dialog writes them itself).
extern GEModeRecord GEChosenMode;
extern GEDepthFormat GEChosenDepth;
/// GEDisplayMode records of the adapter's modes, the most recently added first; owned.
extern GEMultiList GEDisplayModeList;
/// GEDepthFormat records of the adapter's depth formats, the most recently added first; owned.
extern GEMultiList GEDepthFormatList;
/// The renderer device from its creation in InitGfx until ReleaseGfx, opened or not (the launch dialog
/// lists its adapters before it opens); held.
extern ZPX_GFX* GEGfxDevice;

/// Deletes every record of the display-mode list and empties it.
void GEClearDisplayModeList();
/// Deletes every record of the depth-format list and empties it.
void GEClearDepthFormatList();

/// The window procedure of the main window.
intptr_t GEWindowProc(platform::WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);

class GEApplicationWin32 : public GEApplication
{
public:
    GEApplicationWin32();
    /// Frees the game-controller devices; then the main window goes, told first that no application
    /// stands behind it any more.
    ~GEApplicationWin32() override;

    int Start(const GEStartupInfo* info) override;
    int Shutdown() override;
    int PushContext() override;
    int RestoreContext() override;
    bool CreateMainWindow() override;
    int InitGfx() override;
    int ReleaseGfx() override;
    int ChooseVideoSettings(GEModeRecord* mode, GEDepthFormat* depth) override;
    /// A playing movie replaces scene rendering.
    int OnRenderScenes() override;
    /// The base, then keyboard and mouse, then the mouse look turns a free camera.
    bool OnHandleInput() override;
    /// Called with the window class before it is registered, so a derived application can change it.
    virtual void OnRegisterClass(platform::WindowClass* windowClass); // 43

    /// The main window's title.
    void SetWindowText(const char* text);

protected:
    // The window's extra word holds the address of m_pSelf (not the object's own address).
    GEApplicationWin32* m_pSelf = nullptr;
    void* m_hInstance = nullptr;

private:
    void CentreMainWindow();

    // What Start set up, so that Shutdown releases only that.
    bool m_bCoreLoaded = false;
    bool m_bRendererLoaded = false;
    bool m_bInputReady = false;
    bool m_bToolsLoaded = false;
    bool m_bSoundLoaded = false;
    bool m_bSoundDs8Loaded = false;
};
