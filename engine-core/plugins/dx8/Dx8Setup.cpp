// The renderer device's set-up: adapters with their display modes and depth formats, the window it
// draws in, opening, the window's messages, and showing a frame in the window.
//
// Headless (no display, or the headless window backend) the device offers one adapter with the modes a
// period card offered: 640 x 480, 800 x 600 and 1024 x 768 at 16 or 32 bits and 60, 75 or 85 Hz, with
// depth formats 16/0, 24/8 and 32/0. With SDL windows each display is an adapter listing its own modes and
// the same standard modes (a window can take any of them).
//
// Opening chooses what draws: OpenGL in the window when the window takes a context, else OpenGL off-screen
// through EGL; when neither can be made (or the fields ask for it) the record backend alone, which clears an
// SDL window to the background colour on every Present. One log line tells which fallback was taken.
#include "Dx8Device.h"
#include "platform/window.h"
#include "zpx/material.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if ZPX_HAVE_SDL
#include <SDL.h>
#endif

namespace zpx_dx8
{
namespace
{
constexpr ZPX_DEPTH_FORMAT kDepthFormats[] = {{16, 0}, {24, 8}, {32, 0}};

void Add_Standard_Modes(std::vector<ZPX_DISPLAY_MODE>& modes)
{
    const int32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
    const int32_t depths[] = {16, 32};
    const int32_t rates[] = {60, 75, 85};
    for (const auto& size : sizes)
        for (int32_t depth : depths)
            for (int32_t rate : rates)
            {
                ZPX_DISPLAY_MODE mode = {size[0], size[1], depth, rate};
                bool known = false;
                for (const ZPX_DISPLAY_MODE& m : modes)
                    known = known || (m.Width == mode.Width && m.Height == mode.Height &&
                                      m.Bits_Per_Pixel == mode.Bits_Per_Pixel && m.Refresh_Rate == mode.Refresh_Rate);
                if (!known)
                    modes.push_back(mode);
            }
}
} // namespace

Device::~Device()
{
    Close_Output();
    if (m_Material != nullptr)
        m_Material->Release();
    if (m_Texture != nullptr)
        m_Texture->Release();
}

int Device::Initialize()
{
    m_Adapters.clear();
#if ZPX_HAVE_SDL
    if (platform::GetWindowBackend() == platform::WindowBackend::Sdl)
    {
        int displays = SDL_GetNumVideoDisplays();
        for (int display = 0; display < displays; ++display)
        {
            Adapter adapter;
            const char* name = SDL_GetDisplayName(display);
            std::snprintf(adapter.Record.Name, sizeof adapter.Record.Name, "%s", name != nullptr ? name : "Display");
            int count = SDL_GetNumDisplayModes(display);
            for (int i = 0; i < count; ++i)
            {
                SDL_DisplayMode mode;
                if (SDL_GetDisplayMode(display, i, &mode) != 0)
                    continue;
                adapter.Modes.push_back(
                    {mode.w, mode.h, static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format) * 8), mode.refresh_rate});
            }
            Add_Standard_Modes(adapter.Modes);
            m_Adapters.push_back(std::move(adapter));
        }
    }
#endif
    if (m_Adapters.empty())
    {
        Adapter adapter;
        std::snprintf(adapter.Record.Name, sizeof adapter.Record.Name, "%s", "Zephrane Record Adapter");
        Add_Standard_Modes(adapter.Modes);
        m_Adapters.push_back(std::move(adapter));
    }
    // The records point into their own vectors, which no longer move.
    for (Adapter& adapter : m_Adapters)
    {
        adapter.Depth_Formats.assign(std::begin(kDepthFormats), std::end(kDepthFormats));
        adapter.Record.Mode_Count = static_cast<int32_t>(adapter.Modes.size());
        adapter.Record.Modes = adapter.Modes.data();
        adapter.Record.Depth_Format_Count = static_cast<int32_t>(adapter.Depth_Formats.size());
        adapter.Record.Depth_Formats = adapter.Depth_Formats.data();
    }
    return ZPX_OK;
}

int Device::Set_Window(void* window)
{
    if (window != m_Window)
        Close_Output();
    m_Window = window;
    return ZPX_OK;
}

int Device::Adapter_Count()
{
    return static_cast<int>(m_Adapters.size());
}

const ZPX_ADAPTER* Device::Get_Adapter(int index)
{
    if (index < 0 || index >= Adapter_Count())
        return nullptr;
    return &m_Adapters[static_cast<size_t>(index)].Record;
}

int Device::Open(const ZPX_ADAPTER* adapter, const ZPX_DISPLAY_MODE* mode, const ZPX_DEPTH_FORMAT* depth,
                 int fullscreen)
{
    const Adapter* own = nullptr;
    for (const Adapter& candidate : m_Adapters)
        if (&candidate.Record == adapter)
            own = &candidate;
    if (own == nullptr || (fullscreen != 0 && (mode == nullptr || depth == nullptr)))
    {
        std::fprintf(stderr, "DX8G: Open needs one of the device's adapters (and a mode and depth format in full "
                             "screen)\n");
        return ZPX_ERROR_FAILED;
    }
    Close_Output();
    void* native = nullptr;
#if ZPX_HAVE_SDL
    auto* window = static_cast<SDL_Window*>(platform::GetNativeWindow(static_cast<platform::WindowHandle>(m_Window)));
    native = window;
    if (window != nullptr && fullscreen != 0)
    {
        SDL_DisplayMode wanted = {SDL_PIXELFORMAT_UNKNOWN, mode->Width, mode->Height, mode->Refresh_Rate, nullptr};
        SDL_DisplayMode closest;
        if (SDL_GetClosestDisplayMode(0, &wanted, &closest) == nullptr ||
            SDL_SetWindowDisplayMode(window, &closest) != 0 ||
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
        {
            std::fprintf(stderr, "DX8G: cannot go full screen in %d x %d: %s\n", mode->Width, mode->Height,
                         SDL_GetError());
            return ZPX_ERROR_NO_DEVICE;
        }
    }
#endif
    m_Fullscreen = fullscreen != 0;
    int wanted = m_Wanted_Backend;
    if (wanted == 0)
        if (const char* variable = std::getenv("ZPX_RENDERER"))
            wanted = std::strcmp(variable, "record") == 0 ? 1 : std::strcmp(variable, "gl") == 0 ? 2 : 0;
    if (wanted != 1)
    {
        int result = Open_Drawing(native, fullscreen != 0 ? mode : nullptr, wanted == 2);
        if (result == ZPX_OK)
        {
            m_Open = true;
            return ZPX_OK;
        }
        if (wanted == 2)
        {
            Close_Output();
            return result;
        }
    }
#if ZPX_HAVE_SDL
    if (window != nullptr)
    {
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (renderer == nullptr)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (renderer == nullptr)
        {
            std::fprintf(stderr, "DX8G: cannot draw in the window: %s\n", SDL_GetError());
            Close_Output();
            return ZPX_ERROR_NO_DEVICE;
        }
        m_Renderer = renderer;
    }
#endif
    m_Open = true;
    return ZPX_OK;
}

int Device::Open_Drawing(void* sdl_window, const ZPX_DISPLAY_MODE* mode, bool required)
{
    int width = 640, height = 480;
    platform::Rect client{};
    if (mode != nullptr)
        width = mode->Width, height = mode->Height;
    else if (m_Offscreen_Width > 0 && m_Offscreen_Height > 0)
        width = m_Offscreen_Width, height = m_Offscreen_Height;
    else if (m_Window != nullptr && platform::GetClientRect(static_cast<platform::WindowHandle>(m_Window), client) &&
             client.Width() > 0 && client.Height() > 0)
        width = client.Width(), height = client.Height();
    auto gl = std::make_unique<GlRenderer>();
    if (!gl->Open(sdl_window, width, height, true))
    {
        std::fprintf(stderr, "DX8G: no OpenGL context (%s); %s\n", gl->Error().c_str(),
                     required ? "the device does not open" : "the device records its calls only");
        return ZPX_ERROR_NO_DEVICE;
    }
    m_Backend = gl->Is_Offscreen() ? ZPX_GFX_BACKEND_OFFSCREEN : ZPX_GFX_BACKEND_WINDOW;
    m_Gl = std::move(gl);
    m_Lost = false;
    return ZPX_OK;
}

int Device::Window_Message(void*, uint32_t, uintptr_t, intptr_t, int* handled, intptr_t*)
{
    // The device answers no message itself: the application's window procedure handles them all.
    if (handled != nullptr)
        *handled = 0;
    return ZPX_OK;
}

void Device::Present_To_Window()
{
#if ZPX_HAVE_SDL
    if (m_Renderer == nullptr)
        return;
    auto* renderer = static_cast<SDL_Renderer*>(m_Renderer);
    uint32_t color = Get_Background_Color(); // 0xAARRGGBB
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(color >> 16), static_cast<Uint8>(color >> 8),
                           static_cast<Uint8>(color), static_cast<Uint8>(color >> 24));
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
#endif
}

void Device::Close_Output()
{
    m_Gl.reset();
    m_Backend = ZPX_GFX_BACKEND_NONE;
#if ZPX_HAVE_SDL
    if (m_Renderer != nullptr)
        SDL_DestroyRenderer(static_cast<SDL_Renderer*>(m_Renderer));
    if (m_Fullscreen && m_Window != nullptr)
        if (auto* window =
                static_cast<SDL_Window*>(platform::GetNativeWindow(static_cast<platform::WindowHandle>(m_Window))))
            SDL_SetWindowFullscreen(window, 0);
#endif
    m_Renderer = nullptr;
    m_Open = false;
    m_Fullscreen = false;
}
} // namespace zpx_dx8
