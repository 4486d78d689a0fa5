// The window handle the tools pass around: the owner of a modal dialog or a message box, or the window a
// settings page is created in. A page's parent is the platform::Dialog that hosts it (the processor host
// dialog, the job page, a host's property sheet page); an owner may be any window, or null for none.
#pragma once

using ZPX_WINDOW_HANDLE = void*;
