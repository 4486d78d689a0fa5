// The viewer input, read from SDL's own state (SDL updates it while the window backend pumps events).
#include "platform/view_input.h"

#include "platform/window.h"
#include "sdl_parts.h"

namespace platform
{
ViewInput GetViewInput()
{
    ViewInput input;
    if (GetWindowBackend() != WindowBackend::Sdl)
        return input;
    if (detail::SdlParts* sdl = detail::LoadedSdlParts())
        return sdl->ViewState();
    return input;
}
} // namespace platform
