// The drawing backend of the renderer device: OpenGL 3.3 core, two small shaders of its own.
//
// Draws arrive already lit and expanded into triangle lists (GlVertex: position in the draw's own space,
// colour, one coordinate pair); the renderer keeps the GL state, the textures made from the core's images,
// and reads frames back.
#pragma once

#include "GlContext.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class ZPX_TEXTURE_UNIT;

namespace zpx_dx8
{
class GlShadow;

/// One vertex as the shaders take it.
struct GlVertex
{
    float x, y, z;
    uint8_t r, g, b, a;
    float u, v;
};
static_assert(sizeof(GlVertex) == 24);

/// How one batch is drawn.
struct GlDrawState
{
    float Mvp[16];             // row-vector matrix: object space to clip space
    ZPX_TEXTURE_UNIT* Texture; // stage 0, null: untextured
    uint32_t Blend_Source;     // blend factors by their device numbers (1 zero ... 11 source alpha saturated),
    uint32_t Blend_Dest;       // 0 and 0: opaque
    bool Depth_Write;
    bool Depth_Test;
    bool Cull_Back; // triangles turning clockwise on the screen (their backs) are not drawn
    bool Filtering;
};

class GlRenderer
{
public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    /// Makes the context (window when sdl_window is not null and takes one, else off-screen) and the
    /// shaders. false with the reason in Error().
    bool Open(void* sdl_window, int width, int height, bool allow_offscreen);
    void Close();
    bool Is_Open() const { return m_Context.Is_Valid(); }
    bool Is_Offscreen() const { return m_Context.Is_Offscreen(); }
    /// Treats the context as lost from now on (GlContext::Lose).
    void Lose_Context() { m_Context.Lose(); }
    const std::string& Error() const { return m_Error; }

    /// Starts a frame on the target. false when the context is lost.
    bool Begin_Frame();
    /// Clears the colour (0xAARRGGBB) and/or depth buffer.
    void Clear(bool color, bool depth, uint32_t argb);
    /// Draws a triangle list.
    void Draw(const GlVertex* vertices, size_t count, const GlDrawState& state);
    /// Shows the frame. keep: a window's frame is first copied (its back buffer), for Read_Pixels.
    void Present(bool keep = false);
    /// Copies the target into rgba (4 bytes a pixel, top row first): an off-screen target as it is, a window
    /// as copied by the last Present that kept its frame (else its front buffer). false when closed.
    bool Read_Pixels(std::vector<uint8_t>& rgba, int* width, int* height);
    void Get_Size(int* width, int* height) const { m_Context.Get_Size(width, height); }
    /// Forgets textures no draw used for a while (their units may be gone).
    void End_Frame();
    /// The shadows' drawing (GlShadow.h), made on first use; null when closed.
    GlShadow* Shadow();
    /// Draws into the frame's target again, with the frame's viewport, shaders and vertex buffer (after a
    /// shadow's silhouette was drawn elsewhere).
    void Restore_Target();

private:
    struct Texture_Entry
    {
        uint32_t Name = 0;
        uint64_t Serial = 0;
        const void* Image = nullptr;
        uint32_t Changes = 0;
        uint32_t Format = 0;
        int Width = 0;
        int Height = 0;
        int Levels = 0;
        int Address_U = 0;
        int Address_V = 0;
        bool Filtering = false;
        uint64_t Last_Frame = 0;
    };
    bool Make_Program();
    uint32_t Texture_For(ZPX_TEXTURE_UNIT* texture, bool filtering);
    bool Upload(ZPX_TEXTURE_UNIT* texture, Texture_Entry& entry);
    /// Reads the bound target's colour buffer (GL_FRONT or GL_BACK for a window), top row first.
    bool Read_Target(uint32_t buffer, std::vector<uint8_t>& rgba, int* width, int* height);

    GlContext m_Context;
    std::unique_ptr<GlShadow> m_Shadow;
    std::string m_Error;
    uint32_t m_Program = 0;
    uint32_t m_Vao = 0;
    uint32_t m_Vbo = 0;
    int m_Mvp_Location = -1;
    int m_Textured_Location = -1;
    int m_Sampler_Location = -1;
    std::unordered_map<const void*, Texture_Entry> m_Textures;
    uint64_t m_Frame = 0;
    /// The window's frame copied by the last Present that kept it (top row first); empty: none.
    std::vector<uint8_t> m_Kept;
    int m_Kept_Width = 0;
    int m_Kept_Height = 0;
};
} // namespace zpx_dx8
