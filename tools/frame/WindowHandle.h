// The window handle the tools pass to dialogs and message boxes: the owner of a settings page or a box,
// null for none.
#pragma once

using ZPX_WINDOW_HANDLE = void*;
