// ge_window_demo: the application frame in a real window. The main window opens with the registry's
// settings (as "-noconfig" starts the game), the renderer clears it to the background colour frame after
// frame, and after the given number of frames (120 by default) or when the window is closed, everything is
// released in order. The keyboard, mouse and pads are polled every frame, and a short tone plays through the
// sound device: on the system's audio device when there is one, else mixed without output (the demo says
// which). Prints what happened; exits 0 when the run and the shutdown went well.
//
//     ge_window_demo [frames] [background colour as 0xAARRGGBB, opaque black by default]
#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GEErrors.h"
#include "Media/GEDeviceHooks.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "zpx/gfx.h"
#include "zpx/sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// A voice playing half a second of a 440 Hz tone on the sound device; null when there is no device.
ZPX_VOICE* PlayTone()
{
    ZPX_SND* device = GESoundManager != nullptr ? GESoundManager->GetDevice() : nullptr;
    auto* wave = GECreateEngineObject<ZPX_WAVE>(zpx_id::WAVE);
    auto* voice = GECreateEngineObject<ZPX_VOICE>(zpx_id::VOIC);
    if (device == nullptr || wave == nullptr || voice == nullptr)
    {
        if (wave != nullptr)
            wave->Release();
        if (voice != nullptr)
            voice->Release();
        return nullptr;
    }
    const int rate = 22050;
    std::vector<int16_t> samples(rate / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / rate));
    const ZPX_WAVE_FORMAT format = {ZPX_WAVE_PCM, rate, 16, 1};
    wave->Add_Ref();
    (void)wave->Set_Data(&format, samples.data(), static_cast<uint32_t>(samples.size() * 2));
    voice->Add_Ref();
    voice->Set_Source(wave);
    wave->Release();
    voice->Get_Params()->Volume = 0.5f;
    if (voice->Set_Device(device) != 0 || voice->Play() != 0)
    {
        voice->Release();
        return nullptr;
    }
    return voice;
}

class DemoApplication : public GEApplicationWin32
{
public:
    DemoApplication(int frames, uint32_t background) : m_limit(frames), m_background(background) {}
    ~DemoApplication() override { GESceneList.Remove(&m_scene); }

    int frames = 0;
    std::string sound = "no sound device";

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
        // The frame only needs one scene in the list to run.
        if (GESceneList.GetCount() == 0)
            GESceneList.AddEnd(&m_scene);
        // The sound manager is up by now.
        if (m_tone == nullptr)
        {
            m_tone = PlayTone();
            if (m_tone != nullptr)
            {
                const std::string driver = GESoundManager->GetDevice()->Get_Driver_Name();
                sound = driver == "sdl" ? "a tone plays on the audio device"
                                        : "no audio device: the tone is mixed without output (driver " + driver + ")";
            }
        }
        return GEApplicationWin32::OnInitialize();
    }
    int OnRelease() override
    {
        GESceneList.Remove(&m_scene);
        if (m_tone != nullptr)
        {
            (void)m_tone->Set_Device(nullptr);
            m_tone->Release();
            m_tone = nullptr;
        }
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
    GEScene m_scene{false}; // unregistered: added to the list by hand, without an engine scene
    ZPX_VOICE* m_tone = nullptr;
};
} // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 120;
    uint32_t background = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16)) : 0;
    GEInitErrorMessages();
    GEInstallInputHooks();
    GEInstallSoundHooks();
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
        std::printf("sound: %s\n", application.sound.c_str());
        std::printf("Start: %d (%s) after %d frames, exit code %d\n", start, GEGetErrorMessage(start), ran, GEExitCode);
        shutdown = application.Shutdown();
        std::printf("Shutdown: %d (%s)\n", shutdown, GEGetErrorMessage(shutdown));
    }
    GEFreeErrorMessages();
    // 3 is the frame's own end (the frame count was reached); 0 a closed window.
    return (start == 0 || start == 3) && shutdown == 0 ? 0 : 1;
}
