// OpenGL contexts for the drawing backend: an SDL window's, or an off-screen one through EGL.
#include "GlContext.h"

#include <chrono>
#include <cstring>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <thread>

#if ZPX_HAVE_SDL
#include <SDL.h>
#endif

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Only the token is supplied here, for EGL headers that lack it; whether the platform can be used
// is still asked at run time in Open_Display.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace zpx_dx8
{
namespace
{
// Matches whole names in a space-separated list, since a plain strstr would also accept a longer
// name. Looking for "EGL_A" in "EGL_AB EGL_A", the first hit is followed by 'B' and is passed
// over, and the second ends at '\0' and counts.
bool Has_Extension(const char* list, const char* name)
{
    // A null list means that no extension is known, so callers can pass a query's result
    // unchecked.
    if (list == nullptr)
        return false;
    size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// The surfaceless platform needs no display server at all; the default display is the fallback (an X
// server or a GBM device, with a pbuffer).
EGLDisplay Open_Display(bool* surfaceless)
{
    // Asked without a display, EGL lists the client's own extensions, or gives null when it
    // cannot.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    *surfaceless = false;
    if (Has_Extension(client, "EGL_MESA_platform_surfaceless") && Has_Extension(client, "EGL_EXT_platform_base"))
    {
        EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
        {
            *surfaceless = true;
            return display;
        }
    }
    // surfaceless is still false here, which makes Create_Offscreen ask for a pbuffer
    // configuration and create one.
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
        return display;
    return EGL_NO_DISPLAY;
}

// The steady clock does not follow changes to the system time, so the difference of two readings
// is never negative.
int64_t Steady_Now_Ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// The display's frame time when it says nothing of its rate (a virtual display, a driver that reports 0).
constexpr double kDefaultFramePeriod = 1.0 / 60.0;
} // namespace

// At 60 Hz the period is about 16.7 ms and the threshold 15 ms: a swap 15.2 ms after the last
// gives 0, one after 4 ms gives a wait of about 12.7 ms.
double Frame_Pacing_Wait(double elapsed, double period)
{
    // Written as negated comparisons so that a NaN also ends here and never becomes a sleep time.
    if (!(period > 0.0) || !(elapsed >= 0.0))
        return 0.0;
    // A swap synchronised to the display comes back close to one period after the one before (a little
    // early now and then); only one clearly early is paced, so that a synchronised swap is never delayed
    // into the next period.
    if (elapsed >= period * 0.9)
        return 0.0;
    return period - elapsed;
}

GlContext::~GlContext()
{
    Destroy();
}

bool GlContext::Create_For_Window(void* sdl_window)
{
    Destroy();
#if ZPX_HAVE_SDL
    auto* window = static_cast<SDL_Window*>(sdl_window);
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0)
    {
        m_Error = "the window takes no OpenGL context";
        return false;
    }
    // SDL keeps these attributes globally and reads the version and profile when it creates the
    // context, so they must be set before that call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr)
    {
        m_Error = std::string("no OpenGL 3.3 core context for the window: ") + SDL_GetError();
        return false;
    }
    // The members are filled in only once the context exists; after a failure the kind stays None
    // and Destroy finds nothing to free.
    m_Window = window;
    m_Sdl_Context = context;
    m_Kind = Kind::Window;
    SDL_GL_GetDrawableSize(window, &m_Width, &m_Height);
    // Frames shown at the display's rate: swaps wait for its refresh (a driver may refuse, or accept and
    // not wait; Swap then paces the frames itself).
    (void)SDL_GL_SetSwapInterval(1);
    SDL_DisplayMode mode{};
    // A mode of 144 Hz gives about 6.9 ms; a failed query or a rate of 0 takes the default, which
    // also avoids a division by zero.
    m_Frame_Period = SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0
                         ? 1.0 / double(mode.refresh_rate)
                         : kDefaultFramePeriod;
    m_Last_Swap_Ns = 0;
    return true;
#else
    (void)sdl_window;
    m_Error = "built without SDL";
    return false;
#endif
}

bool GlContext::Create_Offscreen(int width, int height)
{
    Destroy();
    bool surfaceless = false;
    EGLDisplay display = Open_Display(&surfaceless);
    if (display == EGL_NO_DISPLAY)
    {
        m_Error = "EGL has no display";
        return false;
    }
    // Stored at once, so that Destroy on the failure paths below can release what was made on this
    // display.
    m_Display = display;
    // EGL creates contexts for the API bound to the thread, which is OpenGL ES by default, so this
    // must come before eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        m_Error = "EGL offers no desktop OpenGL";
        Destroy();
        return false;
    }
    // A surface type of 0 demands no kind of surface, as none is made on the surfaceless platform.
    // No depth size is asked for because Make_Target brings its own depth buffer.
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                        surfaceless ? 0 : EGL_PBUFFER_BIT,
                                        EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT,
                                        EGL_RED_SIZE,
                                        8,
                                        EGL_GREEN_SIZE,
                                        8,
                                        EGL_BLUE_SIZE,
                                        8,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1)
    {
        m_Error = "EGL has no configuration for desktop OpenGL";
        Destroy();
        return false;
    }
    const EGLint context_attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT)
    {
        m_Error = "EGL cannot make an OpenGL 3.3 core context";
        Destroy();
        return false;
    }
    m_Egl_Context = context;
    EGLSurface surface = EGL_NO_SURFACE;
    if (!surfaceless)
    {
        // One pixel is enough: the pbuffer only lets the context be made current, and frames go to
        // the frame buffer object.
        const EGLint pbuffer_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, pbuffer_attributes);
        if (surface == EGL_NO_SURFACE)
        {
            m_Error = "EGL cannot make a pbuffer";
            Destroy();
            return false;
        }
        m_Surface = surface;
    }
    // Set before Make_Current, which chooses its branch by the kind; Destroy also needs it to
    // delete the buffers if Make_Target fails.
    m_Kind = Kind::Offscreen;
    if (!Make_Current() || !Make_Target(width, height))
    {
        if (m_Error.empty())
            m_Error = "the off-screen context cannot be made current";
        Destroy();
        return false;
    }
    return true;
}

// Needs the context current. On failure the names already generated stay in the members, and the
// caller frees them through Destroy.
bool GlContext::Make_Target(int width, int height)
{
    // Sizes below 1 are raised to 1, as an attachment without area would leave the frame buffer
    // incomplete: 0 x 480 becomes 1 x 480.
    m_Width = width > 0 ? width : 1;
    m_Height = height > 0 ? height : 1;
    glGenFramebuffers(1, &m_Framebuffer);
    glGenRenderbuffers(1, &m_Color);
    glGenRenderbuffers(1, &m_Depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_Color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_Width, m_Height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_Depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, m_Width, m_Height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_Depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        m_Error = "the off-screen frame buffer is incomplete";
        return false;
    }
    return true;
}

// Can be called at any time and more than once, since each handle is tested and then cleared.
// m_Error is kept, so the reason for a failed Create_Offscreen outlives the clean-up.
void GlContext::Destroy()
{
    // The GL names can only be deleted with their context current, so this comes before the
    // context goes and ignores m_Lost.
    if (m_Kind == Kind::Offscreen && Make_Current_Even_Lost())
    {
        if (m_Framebuffer != 0)
            glDeleteFramebuffers(1, &m_Framebuffer);
        if (m_Color != 0)
            glDeleteRenderbuffers(1, &m_Color);
        if (m_Depth != 0)
            glDeleteRenderbuffers(1, &m_Depth);
    }
    m_Framebuffer = m_Color = m_Depth = 0;
    if (m_Display != nullptr)
    {
        // Unbound first, because EGL puts off destroying a context or surface that is still
        // current.
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_Surface != nullptr)
            eglDestroySurface(m_Display, m_Surface);
        if (m_Egl_Context != nullptr)
            eglDestroyContext(m_Display, m_Egl_Context);
        // The display is shared by every context of the process (EGL hands out one per platform), so it
        // stays initialised for the other devices.
        eglReleaseThread();
    }
    m_Display = m_Egl_Context = m_Surface = nullptr;
#if ZPX_HAVE_SDL
    if (m_Sdl_Context != nullptr)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_Sdl_Context));
#endif
    m_Sdl_Context = nullptr;
    m_Window = nullptr;
    m_Kind = Kind::None;
    m_Lost = false;
    m_Frame_Period = 0.0;
    m_Last_Swap_Ns = 0;
}

bool GlContext::Make_Current()
{
    return !m_Lost && Make_Current_Even_Lost();
}

bool GlContext::Make_Current_Even_Lost()
{
    switch (m_Kind)
    {
    case Kind::Offscreen:
        // Skips a needless eglMakeCurrent when the thread already has this context.
        if (eglGetCurrentContext() == m_Egl_Context)
            return true;
        return eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Egl_Context) == EGL_TRUE;
    case Kind::Window:
#if ZPX_HAVE_SDL
        return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_Window), static_cast<SDL_GLContext>(m_Sdl_Context)) == 0;
#else
        return false;
#endif
    case Kind::None:
        break;
    }
    return false;
}

void GlContext::Bind_Target()
{
    // For a window m_Framebuffer is 0, which is the window's own back buffer.
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
#if ZPX_HAVE_SDL
    // Read again at each bind, so that a resized window is followed; the off-screen size stays as
    // Make_Target set it.
    if (m_Kind == Kind::Window)
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_Window), &m_Width, &m_Height);
#endif
}

void GlContext::Swap()
{
#if ZPX_HAVE_SDL
    if (m_Kind == Kind::Window)
    {
        SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_Window));
        int64_t now = Steady_Now_Ns();
        // The first swap has no earlier one to measure from and is not paced.
        if (m_Last_Swap_Ns != 0)
        {
            const double wait = Frame_Pacing_Wait(double(now - m_Last_Swap_Ns) * 1e-9, m_Frame_Period);
            if (wait > 0.0)
            {
                std::this_thread::sleep_for(std::chrono::nanoseconds(int64_t(wait * 1e9)));
                // Read again after the sleep, so the next interval starts when this frame's wait
                // ended. With the earlier time the sleep would count as elapsed, and the next
                // frame would go unpaced.
                now = Steady_Now_Ns();
            }
        }
        m_Last_Swap_Ns = now;
        return;
    }
#endif
    if (m_Kind == Kind::Offscreen)
        glFinish();
}

void GlContext::Get_Size(int* width, int* height) const
{
    if (width != nullptr)
        *width = m_Width;
    if (height != nullptr)
        *height = m_Height;
}
} // namespace zpx_dx8
