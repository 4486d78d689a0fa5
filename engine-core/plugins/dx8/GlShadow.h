// The shadows' OpenGL side: a caster's silhouette drawn into a square texture of its own (a framebuffer of one
// red channel, cleared to 0, the silhouette 1), then receivers drawn again over the frame, each pixel of theirs
// multiplied by 1 - alpha x cover x (1 - colour) of the tint, cover being the silhouette's where the light's
// projection of the pixel falls in it: the tint laid over the pixel as a filter, at its alpha.
//
// The draws use the renderer's vertex array and buffer (GlVertex; only positions are read). Receivers are drawn
// with the depth test the frame's draws used (less or equal, pulled a little towards the eye), without writing
// depth, so only the pixels a receiver left the nearest are darkened.
#pragma once

#include "GlRenderer.h"

#include <cstddef>
#include <cstdint>

namespace zpx_dx8
{
/// How one receiver draw is darkened.
struct GlShadowReceiver
{
    float Mvp[16];   // object space to the frame's clip space (row vectors, as GlDrawState)
    float World[16]; // object space to world space
    float Light[16]; // object space to the light's clip space
    float Light_Position[3];
    float Eye[3];  // the camera's position (world)
    float Near;    // pixels nearer the light than this along its axis stay as they are
    float Tint[4]; // a fully covered pixel is multiplied by 1 - alpha x (1 - colour), channel by channel
    bool Cull_Back;
};

class GlShadow
{
public:
    GlShadow() = default;
    /// Deletes its objects: the context must be current.
    ~GlShadow();
    GlShadow(const GlShadow&) = delete;
    GlShadow& operator=(const GlShadow&) = delete;

    /// Lets its objects go without deleting them (their context is gone).
    void Forget();
    /// Draws into the silhouette's texture from now on: width x width texels (at most the largest texture the
    /// context takes), cleared. false when the context cannot draw it (the shadow is then left out).
    bool Begin(int width);
    /// Draws the triangles into the silhouette.
    void Draw_Caster(const GlVertex* vertices, size_t count, const float mvp[16]);
    /// Darkens the triangles' pixels in the frame's target (bound again by the caller, GlRenderer::Restore_Target).
    void Draw_Receiver(const GlVertex* vertices, size_t count, const GlShadowReceiver& receiver);

private:
    bool Make_Programs();

    uint32_t m_Caster_Program = 0;
    uint32_t m_Receiver_Program = 0;
    uint32_t m_Framebuffer = 0;
    uint32_t m_Texture = 0;
    int m_Width = 0;
    bool m_Broken = false; // the shaders or the framebuffer were refused: no shadow is drawn
    int m_Caster_Mvp = -1;
    int m_Receiver_Mvp = -1;
    int m_Receiver_World = -1;
    int m_Receiver_Light = -1;
    int m_Receiver_Light_Position = -1;
    int m_Receiver_Eye = -1;
    int m_Receiver_Near = -1;
    int m_Receiver_Tint = -1;
    int m_Receiver_Silhouette = -1;
};
} // namespace zpx_dx8
