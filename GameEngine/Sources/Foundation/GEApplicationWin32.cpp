// The application frame: window, start-up, the message loop, graphics set-up and shutdown.
#include "Foundation/GEApplicationWin32.h"

#include "Foundation/GEConfigDialog.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GEEngineHooks.h"
#include "Foundation/GEEnginePrefs.h"
#include "Foundation/GELog.h"
#include "platform/cursor.h"
#include "platform/dialog.h"
#include "zpx/gfx.h"
#include "zpx/ids.h"

#include <cmath>

// Brings the program up, runs its frames and takes it down again on the platform layer. Start
// turns the start-up record into a request, creates a hidden window, binds the core, opens the
// device through InitGfx and then calls Loop until it gives a nonzero code or a quit message
// arrives. The globals below carry state between the steps: ChooseVideoSettings writes the chosen
// mode and depth, and InitGfx looks them up in adapter 0. The loaded and ready flags record which
// steps succeeded, and Shutdown clears them as it undoes those steps, leaving the core until last.
// GEWindowProc finds the application through a word stored in the window, which is set after
// creation and cleared by the destructor.
platform::WindowHandle GEMainWindow = nullptr;
uint8_t GEFullscreen = 0;
uint8_t GENoPad = 0;
uint8_t GEShuttingDown = 0;
int GEExitCode = 0;
GEVideoRequest GERequestedVideo;
void* GEStartupInstance = nullptr;
GEModeRecord GEChosenMode;
GEDepthFormat GEChosenDepth;
GEMultiList GEDisplayModeList;
GEMultiList GEDepthFormatList;
// After a successful InitGfx this and GERenderDevice are the same pointer, and ReleaseGfx gives up
// one reference for both.
ZPX_GFX* GEGfxDevice = nullptr;

namespace
{
constexpr const char* kWindowClassName = "Game Engine Application";
constexpr const char* kWindowTitle = "Game Engine Application";
// Given to AdjustWindowRect in CreateMainWindow and in InitGfx alike, so both turn a client size
// into an outer size by the same rule.
constexpr uint32_t kFrameStyle = platform::kWsCaption | platform::kWsSysMenu;

// Codes of the error table.
constexpr int kEngineInitFailed = 9;
constexpr int kEngineShutdownFailed = 10;
constexpr int kEngineIoError = 11;
constexpr int kWindowFailed = 28;
constexpr int kGfxInitFailed = 43;
constexpr int kGfxReleaseFailed = 44;
constexpr int kNoStartupRecord = 64;
constexpr int kNoScene = 97;
constexpr int kUserError = 177;
// Compared with the answer of Unload_Library in Shutdown, where it is accepted and not returned.
constexpr int kCoreInUse = 6;

// The renderer's own switches, called once before the device opens (operations 108, 109 and 120).
constexpr int kFilteringOn = 1;
constexpr int kDitherOn = 1;
constexpr int kVsyncOff = 0;
// Opaque black: the bytes 0, 0, 0, 255 in memory, 0xAARRGGBB.
constexpr uint32_t kBackgroundColor = 0xff000000u;

// Follows two steps: the window's word holds the address of m_pSelf, and m_pSelf holds the object.
// A zero word, which is what the destructor leaves, gives null, so the window procedure tests the
// result before it calls the application.
GEApplicationWin32* ApplicationOf(platform::WindowHandle window)
{
    auto* slot = reinterpret_cast<GEApplicationWin32**>(platform::GetWindowData(window, 0));
    return slot != nullptr ? *slot : nullptr;
}

// The list holds untyped pointers, so Record must be the very type the records were created with;
// a wrong type would make the delete undefined. The records are deleted through a second list
// object, then the original is emptied so that it keeps no pointer to a deleted record.
template <typename Record> void DeleteRecords(GEMultiList& list)
{
    GEMultiList view(list);
    while (void* record = view.GetNext())
        delete static_cast<Record*>(record);
    list.RemoveAll();
}
} // namespace

void GEClearDisplayModeList()
{
    DeleteRecords<GEDisplayMode>(GEDisplayModeList);
}

void GEClearDepthFormatList()
{
    DeleteRecords<GEDepthFormat>(GEDepthFormatList);
}

// The device takes part only after InitGfx has opened it, because GERenderDevice is null until
// then. The branches must cope with a null application, since the window exists for a moment
// before its word is set and again after the destructor has cleared it.
intptr_t GEWindowProc(platform::WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    using namespace platform;
    // The device sees every message first and may answer it itself.
    if (GERenderDevice != nullptr)
    {
        // If the device leaves handled at 0, its result is ignored and the message goes on to the
        // switch below.
        int handled = 0;
        intptr_t result = 0;
        GERenderDevice->Window_Message(window, message, wParam, lParam, &handled, &result);
        if (handled != 0)
            return result;
    }
    GEApplicationWin32* application = ApplicationOf(window);
    switch (message)
    {
    case kWmDestroy:
        // Without an application (its destructor let the window go) there is no loop left to end. Mends a
        // fault: a quit posted then would stay in the queue and end the next message loop at once (a later
        // application's start or a dialog's), so none is posted.
        if (application != nullptr)
        {
            // The flag is set before the hook, so OnDestroy already finds the window marked as
            // closed. The quit message then makes GetMessage return 0 in Start's loop, which ends
            // it with result 0.
            GEWindowClosed = 1;
            application->OnDestroy();
            PostQuitMessage(0);
        }
        return DefWindowProc(window, message, wParam, lParam);
    case kWmMove:
        if (GEWindowActive && application != nullptr)
            application->OnMove(PointParamX(lParam), PointParamY(lParam));
        return DefWindowProc(window, message, wParam, lParam);
    case kWmActivate:
    {
        // The low word holds the activation state and the high word tells whether the window is
        // minimised, so the mask is needed. For example, wParam 0x00010000 is nonzero but means a
        // minimised window losing activation, and gives false.
        bool active = (wParam & 0xffff) != 0;
        GEWindowActive = active ? 1 : 0;
        if (application != nullptr)
            application->OnActivate(active);
        // The input devices are told even when no application stands behind the window.
        gEngineHooks.ActivateInput(active);
        return 1;
    }
    case kWmPaint:
        if (GEWindowActive && application != nullptr)
            application->OnPaint();
        return 0;
    case kWmClose:
        // No quit is posted here; that is left to the destroy message that follows from this call.
        DestroyWindow(window);
        return DefWindowProc(window, message, wParam, lParam);
    case kWmNcHitTest:
        // In full screen each point counts as client area, so the mouse cannot grab a caption or
        // border to drag the window.
        if (GEFullscreen)
            return kHtClient;
        return DefWindowProc(window, message, wParam, lParam);
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

GEApplicationWin32::GEApplicationWin32()
{
    // This is a process-wide variable, so without the reset a choice left by an earlier
    // application would carry over until Start sets it.
    GEFullscreen = 0;
}

// The window is destroyed only if its word still leads to this object. An application that never
// created a window, or whose window has been replaced by another application's, leaves
// GEMainWindow alone.
GEApplicationWin32::~GEApplicationWin32()
{
    gEngineHooks.FreePadDevices();
    // The window's extra word points into this object: clear it before the window goes, so no message
    // ever reaches a destroyed application.
    if (m_pSelf == this && GEMainWindow != nullptr && ApplicationOf(GEMainWindow) == this)
    {
        platform::SetWindowData(GEMainWindow, 0, 0);
        platform::DestroyWindow(GEMainWindow);
        GEMainWindow = nullptr;
    }
    m_pSelf = nullptr;
}

// Nothing is saved here, and RestoreContext accordingly has nothing to bring back; both report
// success.
int GEApplicationWin32::PushContext()
{
    return 0;
}

int GEApplicationWin32::RestoreContext()
{
    return 0;
}

// The default changes nothing. An override may alter the filled-in class, even its name, since
// CreateWindow reads the name from it afterwards; it must keep the procedure and the extra slot,
// because CreateMainWindow stores the application's address there.
void GEApplicationWin32::OnRegisterClass(platform::WindowClass*) {}

// A null text clears the title.
void GEApplicationWin32::SetWindowText(const char* text)
{
    platform::SetWindowText(GEMainWindow, text != nullptr ? text : "");
}

void GEApplicationWin32::CentreMainWindow()
{
    platform::Rect work;
    platform::Rect rect;
    platform::GetWorkArea(work);
    platform::GetWindowRect(GEMainWindow, rect);
    // Adding both edges keeps the result right when the work area does not start at 0. With a work
    // area from 100 to 1900 and a window 800 wide, x is (2000 - 800) / 2 = 600, so the window's
    // middle lies at 1000, the middle of the area. A window larger than the area hangs over
    // equally on both sides.
    int x = (work.left + work.right - rect.Width()) >> 1;
    int y = (work.top + work.bottom - rect.Height()) >> 1;
    platform::SetWindowPos(GEMainWindow, x, y, 0, 0,
                           platform::kSwpNoActivate | platform::kSwpNoZOrder | platform::kSwpNoSize);
}

// Returns false, with GEMainWindow unchanged, if the window cannot be created or cannot store the
// application's address; Start turns that into code 28.
bool GEApplicationWin32::CreateMainWindow()
{
    platform::WindowClass windowClass;
    windowClass.name = kWindowClassName;
    windowClass.style = platform::kCsHRedraw | platform::kCsVRedraw;
    windowClass.procedure = GEWindowProc;
    // This slot is index 0 in the SetWindowData and GetWindowData calls.
    windowClass.windowExtraSlots = 1;
    windowClass.instance = m_hInstance;
    windowClass.icon = platform::kIdiApplication;
    windowClass.cursor = platform::kIdcArrow;
    OnRegisterClass(&windowClass);
    platform::RegisterWindowClass(windowClass); // already registered by an earlier application: fine

    // The requested size is meant for the client area. AdjustWindowRect grows the rectangle
    // outwards and can make left and top negative, so the outer size is taken from Width() and
    // Height(), not from right and bottom.
    platform::Rect rect{0, 0, GERequestedVideo.m_nWidth, GERequestedVideo.m_nHeight};
    platform::AdjustWindowRect(rect, kFrameStyle, false, 0);
    platform::WindowHandle window =
        platform::CreateWindow(windowClass.name, kWindowTitle, platform::kWsCaption, platform::kUseDefault,
                               platform::kUseDefault, rect.Width(), rect.Height());
    if (window == nullptr)
        return false;

    // Must come before the address is stored, because a message handled right after that already
    // reads through m_pSelf. The object must stay at the same address as long as the window refers
    // to it.
    m_pSelf = this;
    if (!platform::SetWindowData(window, 0, reinterpret_cast<intptr_t>(&m_pSelf)))
    {
        platform::DestroyWindow(window);
        return false;
    }
    // Set before CentreMainWindow, which works on this global.
    GEMainWindow = window;
    // A window destroyed earlier leaves this at 1, and frames would then draw nothing in the new
    // window.
    GEWindowClosed = 0;
    CentreMainWindow();
    platform::ShowWindow(window, platform::kSwHide);
    platform::UpdateWindow(window);
    platform::Rect placed;
    platform::GetWindowRect(window, placed);
    platform::SetCursorPos((placed.left + placed.right) / 2, (placed.top + placed.bottom) / 2);
    return true;
}

// The request is copied in first. InitGfx passes the global chosen records, so the dialog finds
// these values already there. Without the dialog the preferences overwrite all of them, and the
// requested size then serves only for the first size of the window.
int GEApplicationWin32::ChooseVideoSettings(GEModeRecord* mode, GEDepthFormat* depth)
{
    if (mode == nullptr || depth == nullptr)
        return kUserError;
    mode->m_nWidth = GERequestedVideo.m_nWidth;
    mode->m_nHeight = GERequestedVideo.m_nHeight;
    mode->m_nBitsPerPixel = GERequestedVideo.m_nBitsPerPixel;
    mode->m_bFullscreen = GEFullscreen;
    depth->m_nDepthBits = GERequestedVideo.m_nZBufferDepth;
    depth->m_nStencilBits = GERequestedVideo.m_nStencilDepth;

    if (GERequestedVideo.m_bLaunchDialog)
    {
        // The dialog writes the chosen records itself, refresh rate included.
        intptr_t code = platform::DialogBox(GEConfigDialogTemplate(), GEConfigDialogProc, 0);
        // Mends a fault: a dialog that could not run ends with -1, and passing it on would give Start a
        // negative code that has no message in the error table. It becomes the general failure, said in the log.
        if (code == -1)
        {
            GELog("GEApplicationWin32::ChooseVideoSettings() the launch dialog could not run");
            return kUserError;
        }
        // A nonzero code, such as 3 from the exit button, leaves before the request and the
        // full-screen flag take over any choice.
        if (code != 0)
            return static_cast<int>(code);
        // The choice is written back so that the request and GEFullscreen agree with what the
        // dialog selected.
        GERequestedVideo.m_nWidth = GEChosenMode.m_nWidth;
        GERequestedVideo.m_nHeight = GEChosenMode.m_nHeight;
        GERequestedVideo.m_nBitsPerPixel = GEChosenMode.m_nBitsPerPixel;
        GEFullscreen = GEChosenMode.m_bFullscreen;
        GERequestedVideo.m_nZBufferDepth = GEChosenDepth.m_nDepthBits;
        GERequestedVideo.m_nStencilDepth = GEChosenDepth.m_nStencilBits;
        // InitGfx passes the global itself and needs no copy; a caller with its own records
        // receives one.
        if (mode != &GEChosenMode)
            *mode = GEChosenMode;
        if (depth != &GEChosenDepth)
            *depth = GEChosenDepth;
        return 0;
    }

    // Without the dialog the registry decides, and the device always opens in a window.
    GEReadEnginePrefs();
    mode->m_nWidth = gEnginePrefs.m_nWidth;
    mode->m_nHeight = gEnginePrefs.m_nHeight;
    // The bits per pixel come from the preference field m_nQuality. Together with the other values
    // here it must match a mode of the adapter exactly, or InitGfx fails.
    mode->m_nBitsPerPixel = gEnginePrefs.m_nQuality;
    mode->m_nRefreshRate = gEnginePrefs.m_nFrequency;
    mode->m_bFullscreen = 0;
    depth->m_nDepthBits = gEnginePrefs.m_nZBuffer;
    // The adapter must therefore list a format without stencil bits: a preference of 24 needs the
    // pair 24/0, and 24/8 does not match.
    depth->m_nStencilBits = 0;
    return 0;
}

// Needs the bound core and the main window. A failure gives up the device at once, but leaves the
// loaded plug-in and the filled lists for ReleaseGfx to clear.
int GEApplicationWin32::InitGfx()
{
    if (GEKernel == nullptr)
        return kGfxInitFailed;
    // 1. The renderer plug-in.
    if (GEKernel->Load_Library("zpx_dx8") != 0)
    {
        GELog("GEApplicationWin32::InitGfx() cannot load zpx_dx8");
        return kGfxInitFailed;
    }
    // Set straight after the load, so that ReleaseGfx unloads the plug-in even if a later step
    // fails.
    m_bRendererLoaded = true;

    // 2. The device. It is held from its creation, so a later failure releases it instead of leaking it.
    ZPX_REFERENCE* object = GEKernel->Create_Object(zpx_id::DX8G);
    // Create_Object returns a general reference and the static_cast below checks nothing, so the
    // kind has to be tested first.
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::GFX_))
    {
        if (object != nullptr)
            object->Release();
        GELog("GEApplicationWin32::InitGfx() cannot create the DX8G device");
        return kGfxInitFailed;
    }
    auto* device = static_cast<ZPX_GFX*>(object);
    device->Add_Ref();
    GEGfxDevice = device;
    // Shared exit for failures after the device exists. The global is nulled before the release,
    // so no one finds a released device through it and ReleaseGfx does not release it a second
    // time.
    auto fail = [&](const char* why)
    {
        GELog("GEApplicationWin32::InitGfx() %s", why);
        GEGfxDevice = nullptr;
        device->Release();
        return kGfxInitFailed;
    };
    if (device->Initialize() != 0)
        return fail("the device did not initialise");
    device->Set_Window(GEMainWindow);

    // 3. Adapter 0.
    if (device->Adapter_Count() == 0)
        return fail("no adapter");
    const ZPX_ADAPTER* adapter = device->Get_Adapter(0);
    if (adapter == nullptr)
        return fail("no adapter");

    // 4. The mode and depth-format lists, each new record in front.
    GEClearDisplayModeList();
    GEClearDepthFormatList();
    for (int i = 0; i < adapter->Mode_Count; ++i)
    {
        const ZPX_DISPLAY_MODE& source = adapter->Modes[i];
        // The list holds copies in reverse order: of three modes, the adapter's mode 0 ends up
        // last, at position 2.
        GEDisplayModeList.AddStart(
            new GEDisplayMode{source.Width, source.Height, source.Bits_Per_Pixel, source.Refresh_Rate});
    }
    for (int i = 0; i < adapter->Depth_Format_Count; ++i)
    {
        const ZPX_DEPTH_FORMAT& source = adapter->Depth_Formats[i];
        GEDepthFormatList.AddStart(new GEDepthFormat{source.Depth_Bits, source.Stencil_Bits});
    }

    // 5. The choice; the launch dialog's exit button gives 3, passed on unchanged.
    int result = ChooseVideoSettings(&GEChosenMode, &GEChosenDepth);
    if (result != 0)
    {
        // The fail helper is not used here because it would replace the code with 43, and Start's
        // caller could no longer tell the dialog's exit from an error.
        GEGfxDevice = nullptr;
        device->Release();
        return result;
    }

    // 6. The chosen mode and depth format must be the adapter's.
    const ZPX_DISPLAY_MODE* mode = nullptr;
    // All four values must be equal: 800 x 600 at 32 bits and 60 Hz does not match the same size
    // at 75 Hz. The first match ends the loop, and the pointer refers to the adapter's own record,
    // which Open receives in full screen.
    for (int i = 0; i < adapter->Mode_Count && mode == nullptr; ++i)
    {
        const ZPX_DISPLAY_MODE& candidate = adapter->Modes[i];
        if (candidate.Width == GEChosenMode.m_nWidth && candidate.Height == GEChosenMode.m_nHeight &&
            candidate.Bits_Per_Pixel == GEChosenMode.m_nBitsPerPixel &&
            candidate.Refresh_Rate == GEChosenMode.m_nRefreshRate)
            mode = &candidate;
    }
    const ZPX_DEPTH_FORMAT* depth = nullptr;
    for (int i = 0; i < adapter->Depth_Format_Count && depth == nullptr; ++i)
    {
        const ZPX_DEPTH_FORMAT& candidate = adapter->Depth_Formats[i];
        if (candidate.Depth_Bits == GEChosenDepth.m_nDepthBits &&
            candidate.Stencil_Bits == GEChosenDepth.m_nStencilBits)
            depth = &candidate;
    }
    // A match is required for a window too, although Open then gets null for both, because the log
    // line after opening reads mode and depth.
    if (mode == nullptr)
    {
        GELog("GEApplicationWin32::InitGfx() adapter 0 has no mode %d x %d, %d bits, %d Hz", GEChosenMode.m_nWidth,
              GEChosenMode.m_nHeight, GEChosenMode.m_nBitsPerPixel, GEChosenMode.m_nRefreshRate);
        return fail("the chosen mode is not available");
    }
    if (depth == nullptr)
    {
        GELog("GEApplicationWin32::InitGfx() adapter 0 has no depth format %d/%d", GEChosenDepth.m_nDepthBits,
              GEChosenDepth.m_nStencilBits);
        return fail("the chosen depth format is not available");
    }

    // 7. A window's client area takes the mode's size.
    GEFullscreen = GEChosenMode.m_bFullscreen;
    if (!GEFullscreen)
    {
        platform::Rect rect{0, 0, GEChosenMode.m_nWidth, GEChosenMode.m_nHeight};
        platform::AdjustWindowRect(rect, kFrameStyle, false, 0);
        // The flag makes the two zeros for the position be ignored. Changing the size alone leaves
        // the window off centre, so it is centred again.
        platform::SetWindowPos(GEMainWindow, 0, 0, rect.Width(), rect.Height(), platform::kSwpNoMove);
        CentreMainWindow();
    }

    // 8.
    device->Enable_Filtering(kFilteringOn);
    device->Enable_Dither(kDitherOn);
    device->Enable_Vsync(kVsyncOff);

    // 9.
    result = GEFullscreen ? device->Open(adapter, mode, depth, 1) : device->Open(adapter, nullptr, nullptr, 0);
    if (result != 0)
        return fail("the device did not open");
    GELog("GEApplicationWin32::InitGfx() the device opened in %d x %d, %d bits, %d Hz, z-buffer %d bits, %s",
          mode->Width, mode->Height, mode->Bits_Per_Pixel, mode->Refresh_Rate, depth->Depth_Bits,
          GEFullscreen ? "full screen" : "in a window");

    // 10. The device's reference taken at creation becomes GERenderDevice's.
    GERenderDevice = device;
    device->Set_Background_Color(kBackgroundColor);
    // Shown after GERenderDevice is set, so messages caused by showing the window already pass
    // through the device.
    platform::ShowWindow(GEMainWindow, platform::kSwShow);
    return 0;
}

int GEApplicationWin32::ReleaseGfx()
{
    GEClearDisplayModeList();
    GEClearDepthFormatList();
    // GEGfxDevice is the fallback for a device that was created but never became GERenderDevice. A
    // second call finds both null and the flag false, and returns 0.
    ZPX_GFX* device = GERenderDevice != nullptr ? GERenderDevice : GEGfxDevice;
    GERenderDevice = nullptr;
    GEGfxDevice = nullptr;
    if (device != nullptr)
        device->Release();
    if (!m_bRendererLoaded)
        return 0;
    // Cleared before the attempt, so a failed unload is not tried again by a later call. The
    // device is released above because it was created after this plug-in was loaded and must go
    // first.
    m_bRendererLoaded = false;
    if (GEKernel == nullptr || GEKernel->Unload_Library("zpx_dx8") != 0)
        return kGfxReleaseFailed;
    return 0;
}

// Steps build on one another, and a failing one returns without undoing those before it. Each flag
// is set only after its step succeeded, so Shutdown can tell how far the start came.
int GEApplicationWin32::Start(const GEStartupInfo* info)
{
    // 1.
    if (info == nullptr)
        return kNoStartupRecord;

    // 2. The requested settings: each field counts when its flag is set.
    const uint32_t flags = info->m_nFlags;
    // Starts from the defaults, so nothing from an earlier start remains. With flags 0x2 and 0x4
    // and a record of 800 x 600, the request is 800 x 600 at 32 bits, depth 24, stencil 0, in a
    // window and without the dialog.
    GERequestedVideo = GEVideoRequest();
    if (flags & GE_STARTUP_INSTANCE)
        m_hInstance = info->m_hInstance;
    GEFullscreen = (flags & GE_STARTUP_FULLSCREEN) ? info->m_bFullscreen : 0;
    if (flags & GE_STARTUP_WIDTH)
        GERequestedVideo.m_nWidth = info->m_nWidth;
    if (flags & GE_STARTUP_HEIGHT)
        GERequestedVideo.m_nHeight = info->m_nHeight;
    if (flags & GE_STARTUP_BITS_PER_PIXEL)
        GERequestedVideo.m_nBitsPerPixel = info->m_nBitsPerPixel;
    if (flags & GE_STARTUP_ZBUFFER)
        GERequestedVideo.m_nZBufferDepth = info->m_nZBufferDepth;
    if (flags & GE_STARTUP_STENCIL)
        GERequestedVideo.m_nStencilDepth = info->m_nStencilDepth;
    GERequestedVideo.m_bLaunchDialog = (flags & GE_STARTUP_LAUNCH_DIALOG) ? 1 : 0;

    // 3.
    if (!CreateMainWindow())
        return kWindowFailed;
    // 4.
    GEStartupInstance = info->m_hInstance;
    // 5.
    if (ZpxLoadCore() != 0)
        return kEngineInitFailed;
    m_bCoreLoaded = true;
    // 6. The result is ignored: a class already registered by an earlier start stays valid.
    if (ZPX_CLASS_INFO* entityPointer = gEngineHooks.EntityPointerClass())
        GEKernel->Register_Class(entityPointer);
    // 7.
    int result = InitGfx();
    // Leaving here means GEWriteEnginePrefs runs only after the device has opened with the chosen
    // settings.
    if (result != 0)
        return result;
    // 8.
    GEWriteEnginePrefs();
    // 9.
    if ((result = OnDisplayLogos()) != 0)
        return result;
    // 10.
    if ((result = gEngineHooks.InitKeyboardAndMouse(GEStartupInstance, GEMainWindow)) != 0)
        return result;
    m_bInputReady = true;
    // 11. Game controllers are optional.
    GENoPad = 0;
    if (gEngineHooks.InitPads(GEStartupInstance) != 0)
        GENoPad = 1;
    // 12.
    if ((result = GEKernel->Load_Library("zpx_tools")) != 0)
    {
        GELog("Enable to load library zpx_tools.dll - Zpx Error Code = %d", result);
        return kEngineIoError;
    }
    m_bToolsLoaded = true;
    // 13.
    if (GEKernel->Load_Library("zpx_sound") != 0)
        return kEngineInitFailed;
    // The two sound plug-ins have separate flags: if the second fails to load, Shutdown unloads
    // just this one.
    m_bSoundLoaded = true;
    if (GEKernel->Load_Library("zpx_sound_ds8") != 0)
        return kEngineInitFailed;
    m_bSoundDs8Loaded = true;
    // 14.
    if ((result = gEngineHooks.CreateSoundManager(GERenderDevice)) != 0)
        return result;
    // 15.
    if (GEFullscreen)
        platform::ShowCursor(false);
    // 16.
    if ((result = OnInitialize()) != 0)
        return result;
    // 17.
    if (GESceneList.GetCount() == 0)
        return kNoScene;
    // 18.
    platform::ShowWindow(GEMainWindow, platform::kSwShow);
    gEngineHooks.UpdateScenes();

    // 19. The message loop: at most one message a turn, then one frame, until a frame asks to stop.
    platform::Message message;
    result = 0;
    for (;;)
    {
        // The false leaves the message in the queue for GetMessage to take. GetMessage could
        // otherwise wait for a message and hold up the frames; here one is already there.
        if (platform::PeekMessage(message, false))
        {
            // Zero means the quit message. The loop ends before Loop is called, so no frame runs
            // after it.
            if (platform::GetMessage(message) == 0)
            {
                result = 0;
                break;
            }
            platform::TranslateMessage(message);
            platform::DispatchMessage(message);
        }
        // A frame follows each message, so three waiting messages are spread over three frames.
        // Any nonzero code ends the loop and is what Start returns, for example 3 when
        // OnHandleInput asked to end.
        if ((result = Loop()) != 0)
            break;
    }
    // 20.
    GEExitCode = static_cast<int>(static_cast<intptr_t>(message.wParam));
    // A playing movie keeps the world and the sounds paused; stopping it here undoes that before
    // Shutdown.
    if (IsCinematicPlaying())
        StopCinematic();
    return result;
}

// Takes things down from the world to the core and returns at the first failure, leaving the later
// steps undone. The flags are cleared before each attempt, so another call passes over a failed
// unload and goes on with the rest.
int GEApplicationWin32::Shutdown()
{
    // 1.
    GEShuttingDown = 1;
    // 2.
    int result = OnRelease();
    if (result != 0)
        return result;
    // 3.
    if (gEngineHooks.SoundManagerExists())
        gEngineHooks.ReleaseSoundManager();
    // 4.
    if (m_bInputReady)
    {
        m_bInputReady = false;
        if ((result = gEngineHooks.ReleaseInput()) != 0)
            return result;
    }
    // 5.
    if ((result = ReleaseGfx()) != 0)
        return result;
    // 6.
    if (m_bToolsLoaded)
    {
        m_bToolsLoaded = false;
        if ((result = GEKernel->Unload_Library("zpx_tools")) != 0)
        {
            GELog("Enable to unload library zpx_tools.dll - Zpx Error Code = %d", result);
            return kEngineIoError;
        }
    }
    // 7. The core's "in use" answer counts as unloaded.
    if (m_bSoundDs8Loaded)
    {
        // This plug-in was loaded after zpx_sound and is unloaded before it.
        m_bSoundDs8Loaded = false;
        result = GEKernel->Unload_Library("zpx_sound_ds8");
        if (result != 0 && result != kCoreInUse)
            return kEngineShutdownFailed;
    }
    if (m_bSoundLoaded)
    {
        m_bSoundLoaded = false;
        result = GEKernel->Unload_Library("zpx_sound");
        if (result != 0 && result != kCoreInUse)
            return kEngineShutdownFailed;
    }
    // 8.
    if (m_bCoreLoaded)
    {
        // The core comes after all unloads, because they go through GEKernel.
        m_bCoreLoaded = false;
        ZpxReleaseCore();
    }
    // An override runs after the device, the plug-ins and the core have been released, so it must
    // not rely on them.
    OnShutdown();
    platform::PostQuitMessage(0);
    return 0;
}

int GEApplicationWin32::OnRenderScenes()
{
    // Asked anew in each frame, so the scenes return by themselves once the movie has ended or
    // been stopped.
    if (IsCinematicPlaying())
        return HandleCinematic();
    return GEApplication::OnRenderScenes();
}

bool GEApplicationWin32::OnHandleInput()
{
    if (!GEApplication::OnHandleInput())
        return false;
    // Reached only when the base did not ask to end. The hook is told whether the window is
    // active, and the camera turn follows it so that it can use the input read in the same frame.
    gEngineHooks.HandleInput(GEWindowActive != 0);
    gEngineHooks.TurnCameraByLook();
    return true;
}
