// The renderer device 'DX8G'. Its record backend logs every call of the current frame (see zpx/testing.h);
// a drawing backend comes later behind the same calls. Its set-up (adapters, window, opening) and the
// clearing of an SDL window on Present are in Dx8Setup.cpp.
#pragma once

#include "zpx/testing.h"

#include <vector>

namespace zpx_dx8
{
class Device final : public ZPX_GFX
{
public:
    ~Device() override;
    const ZPX_CLASS_INFO* Get_Class_Info() const override;

    // Set-up (Dx8Setup.cpp).
    int Initialize() override;
    int Set_Window(void* window) override;
    int Adapter_Count() override;
    const ZPX_ADAPTER* Get_Adapter(int index) override;
    int Open(const ZPX_ADAPTER* adapter, const ZPX_DISPLAY_MODE* mode, const ZPX_DEPTH_FORMAT* depth,
             int fullscreen) override;
    int Window_Message(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam, int* handled,
                       intptr_t* result) override;

    int Begin_Frame() override;
    int End_Frame() override;
    int Clear() override;
    int Present() override;
    int Set_Background_Color(uint32_t color) override;
    int Set_Render_Flags(uint32_t flags) override;
    int Enable_Filtering(int on) override;
    int Enable_Dither(int on) override;
    int Enable_Vsync(int on) override;
    int Set_Transform(const ZPX_TRANSFORM* transform) override;
    int Set_Material(ZPX_MATERIAL* material) override;
    int Set_Texture(ZPX_TEXTURE_UNIT* texture, int stage) override;
    int Set_State(uint32_t state, uint32_t value) override;
    int Set_Lights(ZPX_LIGHT_SET* lights) override;
    int Draw(const ZPX_DRAW_CALL* call) override;
    const ZPX_FRAME_LOG* Get_Frame_Log() const override;

private:
    struct Adapter
    {
        ZPX_ADAPTER Record = {};
        std::vector<ZPX_DISPLAY_MODE> Modes;
        std::vector<ZPX_DEPTH_FORMAT> Depth_Formats;
    };

    ZPX_FRAME_EVENT& Record(int kind, uint32_t a = 0, uint32_t b = 0);
    void Record_Vertices(const ZPX_DRAW_CALL* call, ZPX_FRAME_EVENT& event);
    /// Shows the frame in the window when the device draws in one (Dx8Setup.cpp).
    void Present_To_Window();
    /// Lets the window go: no renderer, out of full screen.
    void Close_Output();

    std::vector<ZPX_FRAME_EVENT> m_Events;
    std::vector<ZPX_FRAME_VERTEX> m_Vertices;
    mutable ZPX_FRAME_LOG m_Log = {0, 0, nullptr, 0, nullptr};
    int m_Frame = 0;

    std::vector<Adapter> m_Adapters;
    void* m_Window = nullptr;   // platform window handle
    void* m_Renderer = nullptr; // SDL_Renderer* while open in an SDL window
    bool m_Open = false;
    bool m_Fullscreen = false;
};

/// The class record of 'DX8G'.
ZPX_CLASS_INFO* Device_Class_Info();
} // namespace zpx_dx8
