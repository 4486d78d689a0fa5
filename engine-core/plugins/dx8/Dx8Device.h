// The renderer device 'DX8G'. Its record backend logs every call of the current frame (see zpx/testing.h);
// its drawing backend (OpenGL 3.3 core, GlRenderer) draws the same calls into the window, or off-screen when
// there is no display. Set-up (adapters, window, opening, the choice of backend) is in Dx8Setup.cpp, the
// drawing of a call (lighting, expansion into triangles) in Dx8Draw.cpp.
//
// Fields: '!bkd' the backend wanted (0 the best one available, 1 the record backend alone, 2 OpenGL or
// nothing); '!wid' and '!hei' the off-screen picture's size (0: the window's client area, else 640 x 480);
// '!rec' 1 records the drawn vertices in the frame log (0 keeps the log to the calls); '!skp' 1 leaves the
// drawing backend's work out up to the next present (the clears, the draws and the shadow passes: a frame no
// one looks at, drawn quickly), the frame log recorded as ever; the present ends it. The environment variable
// ZPX_RENDERER ("record" or "gl") stands in for backend 0.
#pragma once

#include "GlRenderer.h"
#include "zpx/classdecl.h"
#include "zpx/testing.h"

#include <functional>
#include <memory>
#include <vector>

class ZPX_LIGHT_SET;

namespace zpx_dx8
{
/// The full 4 x 4 product in row-vector order (a applied first), projections included.
ZPX_MATRIX Full_Product(const ZPX_MATRIX& a, const ZPX_MATRIX& b);

class Device : public ZPX_GFX
{
public:
    Device();
    ~Device() override;
    ZPX_CLASS_RECORD;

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
    int Set_Camera(ZPX_NODE* camera) override;
    int Draw(const ZPX_DRAW_CALL* call) override;
    const ZPX_FRAME_LOG* Get_Frame_Log() const override;
    int Get_Backend() const override { return m_Backend; }
    int Read_Pixels(uint8_t* rgba, size_t capacity, int* width, int* height) override;
    int Keep_Presented_Frames(int on) override;
    // Shadows (Dx8Shadow.cpp).
    int Begin_Shadow(const ZPX_SHADOW_PASS* pass) override;
    int Draw_Shadow(const ZPX_DRAW_CALL* call, int role) override;
    int End_Shadow() override;

    // Fields (public for the field table).
    int32_t m_Wanted_Backend = 0;
    int32_t m_Offscreen_Width = 0;
    int32_t m_Offscreen_Height = 0;
    int32_t m_Record_Vertices = 1;
    int32_t m_Lose_Context = 0; ///< set: the next frame finds the context lost (the lost-device path on purpose)
    int32_t m_Skip_Drawing = 0; ///< set: nothing is drawn through OpenGL up to the next present, which clears it

private:
    struct Adapter
    {
        ZPX_ADAPTER Record = {};
        std::vector<ZPX_DISPLAY_MODE> Modes;
        std::vector<ZPX_DEPTH_FORMAT> Depth_Formats;
    };

    ZPX_FRAME_EVENT& Record(int kind, uint32_t a = 0, uint32_t b = 0);
    /// Records an event of kind for a draw call: its scene, camera, node, geometry, counts, material and blend.
    ZPX_FRAME_EVENT& Record_Call(int kind, const ZPX_DRAW_CALL* call, uint32_t a = 0);
    void Record_Vertices(const ZPX_DRAW_CALL* call, ZPX_FRAME_EVENT& event);
    /// Shows the frame in the window when the device draws in one (Dx8Setup.cpp).
    void Present_To_Window();
    /// Lets the window go: no renderer, out of full screen.
    void Close_Output();
    /// Opens the OpenGL backend as the fields ask; ZPX_OK, or the code Open returns (Dx8Setup.cpp).
    int Open_Drawing(void* sdl_window, const ZPX_DISPLAY_MODE* mode, bool required);
    /// Draws a call through OpenGL (Dx8Draw.cpp).
    void Gl_Draw(const ZPX_DRAW_CALL* call);
    /// The colour of the vertices first to end - 1 of the call, lit as the material and the light set ask
    /// (Dx8Draw.cpp); the other entries of m_Colors are left as they were. static_colors: the vertex colours
    /// are the baked colour pairs of a static geometry (first + second colour), to which the light set's lights
    /// add.
    void Light_Vertices(const ZPX_VERTEX_DATA* data, ZPX_MATERIAL* material, ZPX_LIGHT_SET* lights,
                        const ZPX_MATRIX& world, const ZPX_COLOR& scene_ambient, bool static_colors, int first,
                        int end);
    /// OpenGL draws the calls: there is a context, not lost, and the frame is not one whose drawing is skipped.
    bool Drawing() const { return m_Gl != nullptr && !m_Lost && m_Skip_Drawing == 0; }
    /// Ends drawing after the context was lost: the device answers ZPX_ERROR_NO_DEVICE from then on.
    void Lose_Device(const char* where);
    /// Records a shadow draw as the frame log shows it (Dx8Shadow.cpp).
    void Record_Shadow_Draw(const ZPX_DRAW_CALL* call, int role);
    /// Draws a shadow pass's call through OpenGL (Dx8Shadow.cpp).
    void Gl_Draw_Shadow(const ZPX_DRAW_CALL* call, int role);

    std::vector<ZPX_FRAME_EVENT> m_Events;
    std::vector<ZPX_FRAME_VERTEX> m_Vertices;
    mutable ZPX_FRAME_LOG m_Log = {0, 0, nullptr, 0, nullptr};
    int m_Frame = 0;

    std::vector<Adapter> m_Adapters;
    void* m_Window = nullptr;   // platform window handle
    void* m_Renderer = nullptr; // SDL_Renderer* while open in an SDL window
    bool m_Open = false;
    bool m_Fullscreen = false;

    // Drawing.
    std::unique_ptr<GlRenderer> m_Gl;
    int m_Backend = ZPX_GFX_BACKEND_NONE;
    bool m_Lost = false;
    bool m_Keep_Frames = false; ///< copy every presented frame (Keep_Presented_Frames)
    bool m_Filtering = true;
    ZPX_MATERIAL* m_Material = nullptr;    // Set_Material (held), for draws that name none
    ZPX_TEXTURE_UNIT* m_Texture = nullptr; // Set_Texture stage 0 (held), likewise
    ZPX_MATRIX m_Transform;                // Set_Transform
    ZPX_MATRIX m_View_Projection;          // of the camera of the scene being rendered
    std::vector<GlVertex> m_Triangles;
    std::vector<uint32_t> m_Colors; // per vertex number, 0xAABBGGRR in memory order r, g, b, a

    // The shadow being drawn (Begin_Shadow to End_Shadow).
    ZPX_SHADOW_PASS m_Shadow = {};
    bool m_In_Shadow = false;
    bool m_Shadow_Drawn = false;     ///< OpenGL took the pass (its silhouette is being or was drawn)
    bool m_Shadow_Receiving = false; ///< the silhouette is done; receivers are being drawn
};

/// Calls emit with each index entry of the call in triangle-list order: quads as two triangles, strips with
/// every other triangle turned back, entries past a strip's words left out (Dx8Draw.cpp).
void Expand_Entries(const ZPX_DRAW_CALL* call, const std::function<void(uint32_t)>& emit);
/// Whether the call is drawn opaque (no blend pair, no transparent material) (Dx8Draw.cpp).
bool Draws_Opaque(const ZPX_DRAW_CALL* call, ZPX_MATERIAL* material);
/// Whether the backs of the call's triangles are left out (one-sided static decor) (Dx8Draw.cpp).
bool Culls_Back(const ZPX_DRAW_CALL* call, ZPX_MATERIAL* material);

/// The class record of 'DX8G'.
ZPX_CLASS_INFO* Device_Class_Info();
} // namespace zpx_dx8
