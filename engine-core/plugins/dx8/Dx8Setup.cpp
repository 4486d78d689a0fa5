// The renderer device's set-up: adapters with their display modes and depth formats, the window it
// draws in, opening, the window's messages, and showing a frame in the window.
//
// Headless (no display, or the headless window backend) the device offers one adapter with the modes a
// period card offered: 640 x 480, 800 x 600 and 1024 x 768 at 16 or 32 bits and 60, 75 or 85 Hz, with
// depth formats 16/0, 24/8 and 32/0; opening draws nowhere. With SDL windows each display is an adapter
// listing its own modes and the same standard modes (a window can take any of them); an open device
// clears the window to the background colour on every Present (the drawing of scenes comes later).
#include "Dx8Device.h"
#include "platform/window.h"

#include <cstdio>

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
#if ZPX_HAVE_SDL
    auto* window = static_cast<SDL_Window*>(platform::GetNativeWindow(static_cast<platform::WindowHandle>(m_Window)));
    if (window != nullptr)
    {
        if (fullscreen != 0)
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
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (renderer == nullptr)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (renderer == nullptr)
        {
            std::fprintf(stderr, "DX8G: cannot draw in the window: %s\n", SDL_GetError());
            return ZPX_ERROR_NO_DEVICE;
        }
        m_Renderer = renderer;
    }
#endif
    m_Open = true;
    m_Fullscreen = fullscreen != 0;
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
