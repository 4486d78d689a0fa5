// The viewer input, read from SDL's own state (SDL updates it while the window backend pumps events).
#include "platform/view_input.h"

#include "platform/window.h"

#if ZPX_HAVE_SDL
#include <SDL.h>
#endif

namespace platform
{
ViewInput GetViewInput()
{
    ViewInput input;
#if ZPX_HAVE_SDL
    if (GetWindowBackend() != WindowBackend::Sdl)
        return input;
    Uint32 buttons = SDL_GetMouseState(&input.x, &input.y);
    input.leftButton = (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
    input.rightButton = (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    input.escape = keys != nullptr && SDL_SCANCODE_ESCAPE < count && keys[SDL_SCANCODE_ESCAPE] != 0;
#endif
    return input;
}
} // namespace platform
