// The graphics device ('GFX_'): the texture list every scene's textures live in, and the calls a scene
// renders through.
//
// The core's 'GFX_' is a null device: it keeps textures and state and draws nothing, so tools and headless
// scenes have a device. The renderer plug-in's device ('DX8G') derives from it and records every call of a
// frame (see testing.h).
#pragma once

#include "zpx/classdecl.h"
#include "zpx/math.h"
#include "zpx/reference.h"

class ZPX_TEXTURE_UNIT;
class ZPX_MATERIAL;
class ZPX_LIGHT_SET;
class ZPX_NODE;
class ZPX_GEOMETRY;
struct ZPX_VERTEX_DATA;
struct ZPX_FRAME_LOG;

/// One draw of a scene: what is drawn, with which state, where. Pointers are valid during the call only.
struct ZPX_DRAW_CALL
{
    ZPX_REFERENCE* Scene;
    ZPX_NODE* Camera;
    ZPX_NODE* Node;
    ZPX_GEOMETRY* Geometry;
    int32_t Primitive_Type;  // ZPX_PRIM_TRIANGLES, _STRIPS or _QUADS
    int32_t Vertex_Count;    // vertices of the geometry
    int32_t Index_Count;     // index entries drawn (strip lengths not counted)
    const uint32_t* Indices; // the entries (for strips: length words included), Index_Words of them
    int32_t Index_Words;
    const ZPX_VERTEX_DATA* Vertices;
    ZPX_MATERIAL* Material;
    ZPX_TEXTURE_UNIT* Texture; // stage 0
    uint32_t Blend_A;
    uint32_t Blend_B;
    const ZPX_MATRIX* World;
    ZPX_LIGHT_SET* Light_Set; // lights of the draw; null: those of the mesh node
    int32_t Static_Colors;    // 1: the vertex colours are colour pairs of a static geometry (first + second
                              // colour, up to 510 a channel)
};

/// One shadow as a scene hands it to its device (ZPX_SCENE::Render, zpx/shadow.h): the caster's silhouette seen
/// from the light, and how the receivers below it are darkened.
struct ZPX_SHADOW_PASS
{
    ZPX_NODE* Shadow;                 // the 'SHAD' node
    ZPX_NODE* Caster;                 // its caster's top node
    ZPX_VECTOR Light;                 // where the light stands (world)
    ZPX_MATRIX Light_View_Projection; // world to the light's clip space (row vectors); the silhouette fills its
                                      // square, and the light's clip w is the distance along its axis
    float Near;                       // receivers nearer the light than this (along its axis) stay unshadowed
    int32_t Texture_Width;            // texels of the silhouette's square texture
    float Tint[4];                    // red, green, blue, alpha (0 to 1): a covered receiver's pixel is multiplied
                                      // by 1 - alpha x cover x (1 - colour), channel by channel
};

/// What a draw of a shadow pass is (ZPX_GFX::Draw_Shadow).
enum : int
{
    ZPX_SHADOW_CASTER = 1,   // a mesh of the caster: drawn into the silhouette
    ZPX_SHADOW_RECEIVER = 2, // a mesh that receives the shadow: darkened where the silhouette falls on it
};

/// What draws the frames of a device (Get_Backend).
enum : int
{
    ZPX_GFX_BACKEND_NONE = 0,      // nothing is drawn (a null device, or the record backend alone)
    ZPX_GFX_BACKEND_WINDOW = 1,    // OpenGL in the device's window
    ZPX_GFX_BACKEND_OFFSCREEN = 2, // OpenGL into an off-screen picture
};

/// A display mode an adapter offers.
struct ZPX_DISPLAY_MODE
{
    int32_t Width;
    int32_t Height;
    int32_t Bits_Per_Pixel;
    int32_t Refresh_Rate;
};

/// A depth-buffer format an adapter offers.
struct ZPX_DEPTH_FORMAT
{
    int32_t Depth_Bits;
    int32_t Stencil_Bits;
};

/// A display adapter and what it offers, in the adapter's order. Owned by the device, valid until its next
/// Initialize.
struct ZPX_ADAPTER
{
    char Name[128];
    int32_t Mode_Count;
    const ZPX_DISPLAY_MODE* Modes;
    int32_t Depth_Format_Count;
    const ZPX_DEPTH_FORMAT* Depth_Formats;
};

class ZPX_EXPORT ZPX_GFX : public ZPXC_NAMABLE
{
public:
    ZPX_GFX();
    ~ZPX_GFX() override;
    ZPX_CLASS_RECORD;

    // --- Set-up (a renderer device; the null device has no adapter and never opens) --------------------
    /// Prepares the device and lists its adapters; 0 or a code.
    [[nodiscard]] virtual int Initialize() { return ZPX_OK; }
    /// The window the device draws in (a platform window handle).
    [[nodiscard]] virtual int Set_Window(void* /*window*/) { return ZPX_OK; }
    [[nodiscard]] virtual int Adapter_Count() { return 0; }
    /// The adapter at index, null out of range.
    virtual const ZPX_ADAPTER* Get_Adapter(int /*index*/) { return nullptr; }
    /// Opens the device on one of its adapters: full screen in mode with depth, or (fullscreen 0, mode and
    /// depth null) in the window's client area. 0 or a code.
    [[nodiscard]] virtual int Open(const ZPX_ADAPTER* /*adapter*/, const ZPX_DISPLAY_MODE* /*mode*/,
                                   const ZPX_DEPTH_FORMAT* /*depth*/, int /*fullscreen*/)
    {
        return ZPX_ERROR_NO_DEVICE;
    }
    /// Sees each message of the window first; sets *handled to answer it with *result itself.
    [[nodiscard]] virtual int Window_Message(void* /*window*/, uint32_t /*message*/, uintptr_t /*wParam*/,
                                             intptr_t /*lParam*/, int* handled, intptr_t* /*result*/)
    {
        if (handled != nullptr)
            *handled = 0;
        return ZPX_OK;
    }

    // --- Textures (each held by the device) -------------------------------------------------------------
    [[nodiscard]] virtual int Texture_Count() const { return static_cast<int>(m_Texture_Count); }
    virtual ZPX_TEXTURE_UNIT* Get_Texture(int index) const;
    /// Appends the texture and holds it; one already in the list is not added twice. 1 for null.
    [[nodiscard]] virtual int Add_Texture(ZPX_TEXTURE_UNIT* texture);
    /// Takes the texture out and releases it; 4 when it is not in the list.
    [[nodiscard]] virtual int Remove_Texture(ZPX_TEXTURE_UNIT* texture);
    [[nodiscard]] virtual int Remove_Texture_At(int index);
    /// A texture of one opaque white pixel, for untextured primitives (made on first use, owned by the
    /// device).
    virtual ZPX_TEXTURE_UNIT* Get_White_Texture();

    // --- Frame ------------------------------------------------------------------------------------------
    [[nodiscard]] virtual int Begin_Frame() { return ZPX_OK; }
    [[nodiscard]] virtual int End_Frame() { return ZPX_OK; }
    [[nodiscard]] virtual int Set_Clear_Flags(uint32_t flags);
    virtual uint32_t Get_Clear_Flags() const { return m_Clear_Flags; }
    /// Clears the buffers named by the clear flags.
    [[nodiscard]] virtual int Clear() { return ZPX_OK; }
    [[nodiscard]] virtual int Present() { return ZPX_OK; }
    /// 0xAARRGGBB.
    [[nodiscard]] virtual int Set_Background_Color(uint32_t color);
    [[nodiscard]] virtual int Set_Render_Flags(uint32_t flags);
    [[nodiscard]] virtual int Enable_Filtering(int on);
    [[nodiscard]] virtual int Enable_Dither(int on);
    [[nodiscard]] virtual int Enable_Vsync(int on);

    // --- State and drawing ------------------------------------------------------------------------------
    [[nodiscard]] virtual int Set_Transform(const ZPX_TRANSFORM* transform);
    [[nodiscard]] virtual int Set_Material(ZPX_MATERIAL* material);
    [[nodiscard]] virtual int Set_Texture(ZPX_TEXTURE_UNIT* texture, int stage);
    [[nodiscard]] virtual int Set_State(uint32_t state, uint32_t value);
    [[nodiscard]] virtual int Set_Lights(ZPX_LIGHT_SET* lights);
    /// The camera of the scene being rendered, told by ZPX_SCENE::Render before its draws: draws that name no
    /// camera (primitive buffers drawn after the scene) are seen through it. Not held.
    [[nodiscard]] virtual int Set_Camera(ZPX_NODE* /*camera*/) { return ZPX_OK; }
    /// Draws one batch of a scene. The null device draws nothing.
    [[nodiscard]] virtual int Draw(const ZPX_DRAW_CALL* call);
    /// The calls recorded since the current frame began, null for a device that records nothing.
    virtual const ZPX_FRAME_LOG* Get_Frame_Log() const { return nullptr; }

    uint32_t Get_Background_Color() const { return m_Background; }

    // --- Pictures (a drawing device) --------------------------------------------------------------------
    /// Which backend draws: ZPX_GFX_BACKEND_*.
    virtual int Get_Backend() const { return ZPX_GFX_BACKEND_NONE; }
    /// Copies the frame last drawn into rgba (4 bytes a pixel: red, green, blue, alpha; top row first) when
    /// capacity bytes hold it, and gives its size. 3 for a device that draws no pictures, 1 when capacity is
    /// too small (the size is given all the same).
    virtual int Read_Pixels(uint8_t* /*rgba*/, size_t /*capacity*/, int* /*width*/, int* /*height*/)
    {
        return ZPX_NOT_HANDLED;
    }
    /// Keeps a copy of every frame presented from now on (on != 0), taken before the window's buffers are
    /// swapped, so Read_Pixels gives the frame shown even where a window cannot be read back after the swap;
    /// 0 stops the copies. 3 for a device that draws no pictures.
    [[nodiscard]] virtual int Keep_Presented_Frames(int /*on*/) { return ZPX_NOT_HANDLED; }

    // --- Shadows (ZPX_SCENE::Render, after the opaque draws of its walk) --------------------------------
    /// Starts a shadow: the caster draws that follow (Draw_Shadow, ZPX_SHADOW_CASTER) make its silhouette, the
    /// receiver draws after them are darkened by it, until End_Shadow. 3 for a device that draws no shadows
    /// (the null device): the scene then hands it nothing more of this shadow.
    [[nodiscard]] virtual int Begin_Shadow(const ZPX_SHADOW_PASS* /*pass*/) { return ZPX_NOT_HANDLED; }
    /// One draw of the shadow begun, role ZPX_SHADOW_CASTER or ZPX_SHADOW_RECEIVER (casters first).
    [[nodiscard]] virtual int Draw_Shadow(const ZPX_DRAW_CALL* /*call*/, int /*role*/) { return ZPX_OK; }
    [[nodiscard]] virtual int End_Shadow() { return ZPX_OK; }

protected:
    ZPX_TEXTURE_UNIT** m_Textures = nullptr;
    uint32_t m_Texture_Count = 0;
    uint32_t m_Texture_Capacity = 0;
    ZPX_TEXTURE_UNIT* m_White = nullptr;
    uint32_t m_Clear_Flags = 3;
    uint32_t m_Background = 0xff000000u;
    uint32_t m_Render_Flags = 0;
};
