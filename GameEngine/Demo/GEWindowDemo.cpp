// ge_window_demo: the application frame in a real window. The main window opens with the registry's
// settings (as "-noconfig" starts the game), the renderer clears it to the background colour frame after
// frame, and after the given number of frames (120 by default) or when the window is closed, everything is
// released in order. Prints what happened; exits 0 when the run and the shutdown went well.
//
//     ge_window_demo [frames] [background colour as 0xAARRGGBB, opaque black by default]
#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GEErrors.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "zpx/gfx.h"

#include <cstdio>
#include <cstdlib>

namespace
{
class DemoApplication : public GEApplicationWin32
{
public:
    DemoApplication(int frames, uint32_t background) : m_limit(frames), m_background(background) {}
    ~DemoApplication() override { GESceneList.Remove(&m_scene); }

    int frames = 0;

protected:
    // The device is open by now; the logos' place is where a colour of our own can be set.
    int OnDisplayLogos() override
    {
        if (GERenderDevice != nullptr && m_background != 0)
            GERenderDevice->Set_Background_Color(m_background);
        return 0;
    }
    int OnInitialize() override
    {
        // No scene class yet: the frame only needs one registered to run.
        if (GESceneList.GetCount() == 0)
            GESceneList.AddEnd(&m_scene);
        return GEApplicationWin32::OnInitialize();
    }
    int OnRelease() override
    {
        GESceneList.Remove(&m_scene);
        return GEApplicationWin32::OnRelease();
    }
    void OnCountFrame() override
    {
        ++frames;
        platform::SleepMs(16); // about sixty frames a second: the clear has nothing else to wait for
    }
    bool OnHandleInput() override { return GEApplicationWin32::OnHandleInput() && frames < m_limit; }

private:
    int m_limit;
    uint32_t m_background;
    int m_scene = 0;
};
} // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 120;
    uint32_t background = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16)) : 0;
    GEInitErrorMessages();
    GEStartupInfo info;
    info.m_nFlags = GE_STARTUP_INSTANCE;
    int start = 0;
    int shutdown = 0;
    int ran = 0;
    {
        DemoApplication application(frames > 0 ? frames : 1, background);
        start = application.Start(&info);
        ran = application.frames;
        std::printf("window backend: %s\n",
                    platform::GetWindowBackend() == platform::WindowBackend::Sdl ? "SDL" : "headless");
        std::printf("Start: %d (%s) after %d frames, exit code %d\n", start, GEGetErrorMessage(start), ran, GEExitCode);
        shutdown = application.Shutdown();
        std::printf("Shutdown: %d (%s)\n", shutdown, GEGetErrorMessage(shutdown));
    }
    GEFreeErrorMessages();
    // 3 is the frame's own end (the frame count was reached); 0 a closed window.
    return (start == 0 || start == 3) && shutdown == 0 ? 0 : 1;
}
