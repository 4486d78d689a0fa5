// The OpenGL 3.3 core context the drawing backend renders with: either the context of an SDL window (drawn
// into the window's back buffer, shown by Swap), or an off-screen context made through EGL (Mesa's
// surfaceless platform, else a pbuffer on the default display) that draws into a frame buffer object of its
// own. Functions are reached through libepoxy, so one build serves both.
#pragma once

#include <cstdint>
#include <string>

namespace zpx_dx8
{
/// How long to wait after a window's frame was shown, so that frames follow one another no faster than the
/// display shows them: elapsed is the time since the frame before was shown, period the display's frame
/// time (both in seconds). A swap that waited for the display (elapsed near the period or more) needs no
/// wait; one that returned at once (no synchronisation to the display) waits out the rest of the period.
double Frame_Pacing_Wait(double elapsed, double period);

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
    /// Shows the frame: swaps the window's buffers; off-screen, waits until the frame is drawn. A window's
    /// buffers are swapped at the display's rate (swap interval 1); where the driver does not wait for the
    /// display, Swap waits out the rest of the display's frame time itself, so a window never draws faster
    /// than it shows. Off-screen frames are not paced.
    void Swap();
    /// The frame time of a window's display in seconds (0 off-screen).
    double Frame_Period() const { return m_Frame_Period; }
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
    double m_Frame_Period = 0.0; // seconds per frame of the window's display
    int64_t m_Last_Swap_Ns = 0;  // steady-clock time the last window frame was shown, 0 before the first
};
} // namespace zpx_dx8
