// Output drivers of the sound device: "sdl" plays through the system's audio device, "record" mixes only
// when asked, into a capture buffer.
#include "Drivers.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#if ZPX_HAVE_SDL
#include <SDL.h>
#endif

namespace zpx_sound_ds8
{
namespace
{
class Record_Driver final : public ZPX_SOUND_DRIVER
{
public:
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return Record_Driver_Info(); }
    int Start(int rate, ZPX_SOUND_MIX_FUNCTION mix, void* user) override
    {
        if (mix == nullptr || rate <= 0)
            return ZPX_ERROR_FAILED;
        m_Mix = mix;
        m_User = user;
        m_Keep = size_t(rate) * kKeptSeconds * 2;
        return ZPX_OK;
    }
    void Stop() override { m_Mix = nullptr; }
    const char* Get_Name() const override { return "record"; }
    int Render(int frames) override
    {
        if (m_Mix == nullptr || frames < 0)
            return ZPX_ERROR_NO_DEVICE;
        // A program that plays on without audio output (hours of a game) keeps only the last minute: once the
        // buffer holds two, the older one goes.
        if (m_Keep > 0 && m_Capture.size() >= 2 * m_Keep)
            m_Capture.erase(m_Capture.begin(), m_Capture.end() - std::ptrdiff_t(m_Keep));
        const size_t start = m_Capture.size();
        try
        {
            m_Capture.resize(start + size_t(frames) * 2);
        }
        catch (const std::bad_alloc&)
        {
            return ZPX_ERROR_NO_MEMORY;
        }
        m_Mix(m_User, m_Capture.data() + start, frames);
        return ZPX_OK;
    }
    const int16_t* Get_Capture(int* frames) override
    {
        if (frames != nullptr)
            *frames = static_cast<int>(m_Capture.size() / 2);
        return m_Capture.data();
    }
    void Clear_Capture() override { m_Capture.clear(); }
    bool Is_Threaded() const override { return false; }

private:
    static constexpr size_t kKeptSeconds = 60;
    ZPX_SOUND_MIX_FUNCTION m_Mix = nullptr;
    void* m_User = nullptr;
    size_t m_Keep = 0; // samples of the last minute (stereo)
    std::vector<int16_t> m_Capture;
};

#if ZPX_HAVE_SDL
// Whether this machine can have an audio output at all: a sound card, or the socket of a sound server. On a
// machine with neither, SDL's probing makes the ALSA library print a page of errors before failing; a
// headless run is quiet when that probing is skipped. A driver chosen through SDL_AUDIODRIVER is always tried.
bool Audio_Output_Possible()
{
    if (std::getenv("SDL_AUDIODRIVER") != nullptr || std::getenv("PULSE_SERVER") != nullptr)
        return true;
    std::error_code error;
    if (std::filesystem::exists("/dev/snd", error))
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return false;
    const std::filesystem::path folder(runtime);
    return std::filesystem::exists(folder / "pulse" / "native", error) ||
           std::filesystem::exists(folder / "pipewire-0", error);
}

class Sdl_Driver final : public ZPX_SOUND_DRIVER
{
public:
    ~Sdl_Driver() override { Stop(); }
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return Sdl_Driver_Info(); }
    int Start(int rate, ZPX_SOUND_MIX_FUNCTION mix, void* user) override
    {
        Stop();
        if (mix == nullptr)
            return ZPX_ERROR_FAILED;
        if (!Audio_Output_Possible())
        {
            std::fprintf(stderr, "sound: this machine has no sound card and no sound server\n");
            return ZPX_ERROR_NO_DEVICE;
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        {
            std::fprintf(stderr, "sound: SDL audio is not available: %s\n", SDL_GetError());
            return ZPX_ERROR_NO_DEVICE;
        }
        m_Mix = mix;
        m_User = user;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        m_Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_Device == 0)
        {
            std::fprintf(stderr, "sound: no audio device can be opened: %s\n", SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_Mix = nullptr;
            return ZPX_ERROR_NO_DEVICE;
        }
        SDL_PauseAudioDevice(m_Device, 0);
        return ZPX_OK;
    }
    void Stop() override
    {
        if (m_Device != 0)
        {
            SDL_CloseAudioDevice(m_Device);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_Device = 0;
        }
        m_Mix = nullptr;
    }
    const char* Get_Name() const override { return "sdl"; }
    int Render(int) override { return ZPX_NOT_HANDLED; }
    const int16_t* Get_Capture(int* frames) override
    {
        if (frames != nullptr)
            *frames = 0;
        return nullptr;
    }
    void Clear_Capture() override {}
    bool Is_Threaded() const override { return true; }

private:
    static void Callback(void* user, Uint8* stream, int bytes)
    {
        auto* self = static_cast<Sdl_Driver*>(user);
        self->m_Mix(self->m_User, reinterpret_cast<int16_t*>(stream), bytes / 4);
    }

    ZPX_SOUND_MIX_FUNCTION m_Mix = nullptr;
    void* m_User = nullptr;
    SDL_AudioDeviceID m_Device = 0;
};
#endif

ZPX_REFERENCE* Create_Record()
{
    return new (std::nothrow) Record_Driver();
}
ZPX_REFERENCE* Create_Sdl()
{
#if ZPX_HAVE_SDL
    return new (std::nothrow) Sdl_Driver();
#else
    return nullptr;
#endif
}

ZPX_CLASS_INFO g_Record_Info = {ZPX_ID_SOUND_DRIVER_RECORD,
                                nullptr,
                                Create_Record,
                                "ZPX_SOUND_DRIVER_RECORD",
                                0,
                                nullptr,
                                nullptr,
                                zpx_id::SELF,
                                0};
ZPX_CLASS_INFO g_Sdl_Info = {
    ZPX_ID_SOUND_DRIVER_SDL, nullptr, Create_Sdl, "ZPX_SOUND_DRIVER_SDL", 0, nullptr, nullptr, zpx_id::SELF, 0};
} // namespace

ZPX_CLASS_INFO* Record_Driver_Info()
{
    return &g_Record_Info;
}
ZPX_CLASS_INFO* Sdl_Driver_Info()
{
    return &g_Sdl_Info;
}
} // namespace zpx_sound_ds8
