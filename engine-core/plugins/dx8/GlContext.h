// The OpenGL 3.3 core context the drawing backend renders with: either the context of an SDL window (drawn
// into the window's back buffer, shown by Swap), or an off-screen context made through EGL (Mesa's
// surfaceless platform, else a pbuffer on the default display) that draws into a frame buffer object of its
// own. Functions are reached through libepoxy, so one build serves both.
#pragma once

#include <cstdint>
#include <string>

namespace zpx_dx8
{
class GlContext
{
public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    /// Makes a context for an SDL window (an SDL_Window*). false, with the reason in Error(), when the window
    /// takes no OpenGL 3.3 core context.
    bool Create_For_Window(void* sdl_window);
    /// Makes an off-screen context with a width x height colour and depth target. false, with the reason.
    bool Create_Offscreen(int width, int height);
    void Destroy();

    bool Is_Valid() const { return m_Kind != Kind::None; }
    bool Is_Offscreen() const { return m_Kind == Kind::Offscreen; }
    /// Makes the context current on the calling thread. false when it is lost.
    bool Make_Current();
    /// Treats the context as lost from now on, as after a reset by the driver: it can no longer be made
    /// current (Destroy still frees it). Lets the lost-device path be brought about on purpose.
    void Lose() { m_Lost = true; }
    /// Binds the target frames are drawn into (the window's back buffer or the off-screen buffer).
    void Bind_Target();
    /// Shows the frame: swaps the window's buffers; off-screen, waits until the frame is drawn.
    void Swap();
    /// The size of the target in pixels.
    void Get_Size(int* width, int* height) const;
    const std::string& Error() const { return m_Error; }

private:
    enum class Kind
    {
        None,
        Window,
        Offscreen
    };
    bool Make_Target(int width, int height);
    bool Make_Current_Even_Lost();

    Kind m_Kind = Kind::None;
    bool m_Lost = false;
    std::string m_Error;
    void* m_Window = nullptr;      // SDL_Window*
    void* m_Sdl_Context = nullptr; // SDL_GLContext
    void* m_Display = nullptr;     // EGLDisplay
    void* m_Egl_Context = nullptr; // EGLContext
    void* m_Surface = nullptr;     // EGLSurface (pbuffer), null when surfaceless
    uint32_t m_Framebuffer = 0;
    uint32_t m_Color = 0;
    uint32_t m_Depth = 0;
    int m_Width = 0;
    int m_Height = 0;
};
} // namespace zpx_dx8
