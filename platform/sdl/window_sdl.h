// The SDL window backend of the SDL part.
#pragma once

#include "window_backend.h"

namespace platform::detail
{
/// The backend, once SDL's video has started; null when it cannot start.
WindowBackendImpl* SdlWindows();
} // namespace platform::detail
