// The SDL part of the platform: its windows, and the keyboard, mouse, game controllers and viewer input
// read from SDL's state. The platform reaches it through zpx_platform_sdl_parts once it has loaded it.
#include "dialog_sdl.h"
#include "sdl_parts.h"
#include "window_sdl.h"

#include <SDL.h>

namespace platform::detail
{
namespace
{
// Answers questions about input by polling SDL's current state instead of handling events, so
// keyboard and mouse button answers are as fresh as the last event pump. Controllers follow a
// fixed path: PadsUp starts the subsystem, ListPads gives out ids, OpenPad turns an id into a
// handle and a key string, and ReadPad uses that key to find a controller again after it was
// unplugged. Requests for windows and dialogs are passed on to SdlWindows and ShowDialogInWindow.
std::string ControllerKey(int deviceIndex)
{
    const char* name = SDL_GameControllerNameForIndex(deviceIndex);
    char guid[64] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(deviceIndex), guid, sizeof guid);
    // Built from the GUID and name, not the instance id, because SDL gives a replugged controller
    // a new instance id while this string stays the same.
    return std::string(guid) + "/" + (name != nullptr ? name : "");
}

// Shifts SDL's signed range to 0..65535: -32768 becomes 0, a centred stick 32768, and 32767
// becomes 65535.
int32_t Axis(SDL_GameController* controller, SDL_GameControllerAxis axis)
{
    return int32_t(SDL_GameControllerGetAxis(controller, axis)) + 32768;
}

// The state of a controller, in the layout of the original's pads (state holds the centred defaults).
void ReadController(SDL_GameController* c, input::PadState& state)
{
    state.x = Axis(c, SDL_CONTROLLER_AXIS_LEFTX);
    state.y = Axis(c, SDL_CONTROLLER_AXIS_LEFTY);
    state.z = Axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    state.rz = Axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    // Triggers 0..32767 spread over 0..65535.
    state.rx = int32_t(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) * 2;
    // Must be filled in before buttons 4 and 5 are set, which test the doubled value: a raw 16384
    // gives 32768 and is not yet a press, 16385 gives 32770 and is.
    state.ry = int32_t(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) * 2;
    // Writes presses only; a released button keeps what the caller's state already held, so that
    // state must come in with its buttons up.
    auto set = [&](int button, bool down)
    {
        if (down)
            state.buttons[button] = 0x80;
    };
    auto held = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
    set(0, held(SDL_CONTROLLER_BUTTON_Y));
    set(1, held(SDL_CONTROLLER_BUTTON_B));
    set(2, held(SDL_CONTROLLER_BUTTON_A));
    set(3, held(SDL_CONTROLLER_BUTTON_X));
    set(4, state.rx > 32768);
    set(5, state.ry > 32768);
    set(6, held(SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    set(7, held(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER));
    set(8, held(SDL_CONTROLLER_BUTTON_BACK));
    set(9, held(SDL_CONTROLLER_BUTTON_LEFTSTICK));
    set(10, held(SDL_CONTROLLER_BUTTON_RIGHTSTICK));
    set(11, held(SDL_CONTROLLER_BUTTON_START));
    set(12, held(SDL_CONTROLLER_BUTTON_DPAD_UP));
    set(13, held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    set(14, held(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    set(15, held(SDL_CONTROLLER_BUTTON_DPAD_LEFT));
}

// Holds no pad list of its own: an opened controller goes out as a void* that the caller keeps and
// hands back to ReadPad and ClosePad.
class SdlPartsImpl final : public SdlParts
{
public:
    WindowBackendImpl* Windows() override { return SdlWindows(); }

    bool VideoUp() override { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

    // Merges into the array without clearing it, so keys already marked by the caller stay marked.
    void AddHeldKeys(uint8_t state[256]) override
    {
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        for (int scancode = 0; keys != nullptr && scancode < count; ++scancode)
        {
            if (keys[scancode] == 0)
                continue;
            const int code = input::KeyCodeFromScancode(scancode);
            if (code != 0)
                state[code] = 0x80;
        }
    }

    bool MouseButtonDown(int button) override
    {
        // The window's own button state (kept from its events) as well as the global one: some displays
        // give no global button state, and a click in the window must still count.
        const Uint32 mask = SDL_GetGlobalMouseState(nullptr, nullptr) | SDL_GetMouseState(nullptr, nullptr);
        // A button that is neither left nor right is taken as the middle one.
        const Uint32 bit = button == input::kMouseLeft    ? SDL_BUTTON_LMASK
                           : button == input::kMouseRight ? SDL_BUTTON_RMASK
                                                          : SDL_BUTTON_MMASK;
        return (mask & bit) != 0;
    }

    bool PadsUp() override
    {
        // Tried once, on the first call; a failure is remembered and later calls do not try again.
        static const bool up = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        return up;
    }

    void ListPads(std::vector<input::PadInfo>& pads, int idBase) override
    {
        SDL_GameControllerUpdate();
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
        {
            // SDL_NumJoysticks also counts joysticks without a controller mapping, so the device
            // index i can differ from the position in pads.
            if (!SDL_IsGameController(i))
                continue;
            const char* name = SDL_GameControllerNameForIndex(i);
            // The instance id stays with a connected device while device indexes shift. With
            // idBase 100, instance 3 is listed as 103, and OpenPad needs the same idBase to find
            // it.
            pads.push_back({idBase + SDL_JoystickGetDeviceInstanceID(i), name != nullptr ? name : "pad"});
        }
    }

    void* OpenPad(int id, int idBase, std::string& key) override
    {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
        {
            if (!SDL_IsGameController(i) || idBase + SDL_JoystickGetDeviceInstanceID(i) != id)
                continue;
            SDL_GameController* controller = SDL_GameControllerOpen(i);
            // Taken only after a successful open, so on failure the caller's key is left as it
            // was.
            if (controller != nullptr)
                key = ControllerKey(i);
            return controller;
        }
        return nullptr;
    }

    void ClosePad(void* pad) override
    {
        if (pad != nullptr)
            SDL_GameControllerClose(static_cast<SDL_GameController*>(pad));
    }

    bool ReadPad(void*& pad, const std::string& key, input::PadState& state) override
    {
        SDL_GameControllerUpdate();
        auto* controller = static_cast<SDL_GameController*>(pad);
        if (controller != nullptr && !SDL_GameControllerGetAttached(controller))
        {
            // A handle whose controller was detached does not come back to life, so it is closed
            // here and the search below opens a new one.
            SDL_GameControllerClose(controller);
            controller = nullptr;
        }
        if (controller == nullptr)
        {
            // Unplugged: look for it again among the attached controllers.
            const int count = SDL_NumJoysticks();
            for (int i = 0; i < count && controller == nullptr; ++i)
                if (SDL_IsGameController(i) && ControllerKey(i) == key)
                    controller = SDL_GameControllerOpen(i);
        }
        // Written back before the null test, so the caller never keeps the closed handle; with a
        // null pad the next call searches again.
        pad = controller;
        if (controller == nullptr)
            return false;
        ReadController(controller, state);
        return true;
    }

    bool ShowDialog(DialogSession& session) override { return ShowDialogInWindow(session); }

    bool ScreenSize(int& width, int& height) override
    {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        SDL_Rect bounds = {};
        // On failure width and height are left untouched; the sizes come from display 0.
        if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
            return false;
        width = bounds.w;
        height = bounds.h;
        return true;
    }

    ViewInput ViewState() override
    {
        ViewInput input;
        Uint32 buttons = SDL_GetMouseState(&input.x, &input.y);
        input.leftButton = (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
        input.rightButton = (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        input.escape = keys != nullptr && SDL_SCANCODE_ESCAPE < count && keys[SDL_SCANCODE_ESCAPE] != 0;
        return input;
    }
};
} // namespace
} // namespace platform::detail

// C linkage keeps the exported name unmangled. The object is static, so the caller must not delete
// it.
extern "C" platform::detail::SdlParts* zpx_platform_sdl_parts()
{
    static platform::detail::SdlPartsImpl parts;
    return &parts;
}
