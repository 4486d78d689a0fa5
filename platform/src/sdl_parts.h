// Private to the platform: the part of windows and input that SDL2 backs, kept in a library of its own
// (libzpx_platform_sdl.so) so that a program that shows no window and reads no device never loads SDL and
// the libraries it pulls in. The platform loads it beside itself the first time a real window or a real
// device is asked for; without it (or without a display) windows stay headless and input scripted.
#pragma once

#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/view_input.h"
#include "window_backend.h"

#include <string>
#include <vector>

namespace platform::detail
{
class SdlParts
{
public:
    virtual ~SdlParts() = default;
    /// The SDL window backend (starts SDL's video), or null when SDL's video cannot start.
    virtual WindowBackendImpl* Windows() = 0;
    /// True once SDL's video runs (keyboard and mouse state are only kept then).
    virtual bool VideoUp() = 0;
    /// Marks the held keys in state (0x80 at their key codes).
    virtual void AddHeldKeys(uint8_t state[256]) = 0;
    /// True when the mouse button (input::kMouseLeft...) is down anywhere on the desktop.
    virtual bool MouseButtonDown(int button) = 0;
    /// Starts SDL's game controllers once; false when they cannot run.
    virtual bool PadsUp() = 0;
    /// Appends the attached controllers, their ids offset by idBase.
    virtual void ListPads(std::vector<input::PadInfo>& pads, int idBase) = 0;
    /// Opens the controller of that id; null when absent. key receives what finds it again once unplugged.
    virtual void* OpenPad(int id, int idBase, std::string& key) = 0;
    virtual void ClosePad(void* pad) = 0;
    /// Reads an open controller, reopening it by key after an unplug (pad may change; null when lost).
    /// False when it is not attached.
    virtual bool ReadPad(void*& pad, const std::string& key, input::PadState& state) = 0;
    /// The viewer input from SDL's state.
    virtual ViewInput ViewState() = 0;
    /// Shows a dialog (or a property sheet) in a window of its own until it ends; false, having done
    /// nothing, when no window can be made.
    virtual bool ShowDialog(DialogSession& session) = 0;
    /// The size of the display's first screen in pixels (starts SDL's video); false when there is none.
    virtual bool ScreenSize(int& width, int& height) = 0;
};

/// The SDL part, loaded on first call from libzpx_platform_sdl.so beside the platform library; null when
/// the library is absent or cannot load (said once on stderr when it exists but fails).
SdlParts* LoadSdlParts();
/// The SDL part when it is already loaded, without loading it.
SdlParts* LoadedSdlParts();
} // namespace platform::detail

/// The SDL library's entry point, looked up by the platform after loading it.
extern "C" platform::detail::SdlParts* zpx_platform_sdl_parts();
