// Input devices: scripted state combined with SDL's keyboard, mouse and game controllers (read through the
// SDL part, loaded only when a real device is asked for).
#include "platform/input.h"

#include "sdl_parts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace platform::input
{
namespace
{
// SDL scancode -> key code. The keyboard's web-stop key arrives as SDL's Stop (120) from the X and evdev
// keyboards, and as its application-control Stop (272) elsewhere: both are the web-stop key, 232.
struct ScanPair
{
    int scancode;
    int code;
};
constexpr ScanPair kScanTable[] = {
    {4, 30},    {5, 48},    {6, 46},    {7, 32},    {8, 18},    {9, 33},    {10, 34},   {11, 35},   {12, 23},
    {13, 36},   {14, 37},   {15, 38},   {16, 50},   {17, 49},   {18, 24},   {19, 25},   {20, 16},   {21, 19},
    {22, 31},   {23, 20},   {24, 22},   {25, 47},   {26, 17},   {27, 45},   {28, 21},   {29, 44},   {30, 2},
    {31, 3},    {32, 4},    {33, 5},    {34, 6},    {35, 7},    {36, 8},    {37, 9},    {38, 10},   {39, 11},
    {40, 28},   {41, 1},    {42, 14},   {43, 15},   {44, 57},   {45, 12},   {46, 13},   {47, 26},   {48, 27},
    {49, 43},   {50, 43},   {51, 39},   {52, 40},   {53, 41},   {54, 51},   {55, 52},   {56, 53},   {57, 58},
    {58, 59},   {59, 60},   {60, 61},   {61, 62},   {62, 63},   {63, 64},   {64, 65},   {65, 66},   {66, 67},
    {67, 68},   {68, 87},   {69, 88},   {70, 183},  {71, 70},   {72, 197},  {73, 210},  {74, 199},  {75, 201},
    {76, 211},  {77, 207},  {78, 209},  {79, 205},  {80, 203},  {81, 208},  {82, 200},  {83, 69},   {84, 181},
    {85, 55},   {86, 74},   {87, 78},   {88, 156},  {89, 79},   {90, 80},   {91, 81},   {92, 75},   {93, 76},
    {94, 77},   {95, 71},   {96, 72},   {97, 73},   {98, 82},   {99, 83},   {100, 86},  {101, 221}, {102, 222},
    {103, 141}, {104, 100}, {105, 101}, {106, 102}, {120, 232}, {127, 160}, {128, 176}, {129, 174}, {133, 179},
    {135, 115}, {136, 112}, {137, 125}, {138, 121}, {139, 123}, {224, 29},  {225, 42},  {226, 56},  {227, 219},
    {228, 157}, {229, 54},  {230, 184}, {231, 220}, {258, 153}, {259, 144}, {260, 164}, {261, 162}, {262, 160},
    {263, 237}, {264, 178}, {265, 236}, {266, 161}, {267, 235}, {268, 229}, {269, 178}, {270, 234}, {271, 233},
    {272, 232}, {273, 231}, {274, 230}, {282, 223},
};

struct ScriptedPad
{
    int id;
    std::string name;
    bool attached;
    PadState state;
};

struct OpenPadRecord
{
    int id;          // the pad's id when opened
    std::string key; // what finds a real pad again after it was unplugged
    bool scripted;
    void* controller = nullptr; // the SDL part's controller of a real pad
};

struct State
{
    bool keyboardOpen = false;
    bool scriptedOnly = false;
    uint8_t keys[256] = {};
    bool mouse[3] = {};
    std::vector<ScriptedPad> scriptedPads;
    int nextScriptedId = 1;
    std::map<int, OpenPadRecord> open; // handle -> record
    int nextHandle = 1;
};

State& S()
{
    static State state;
    return state;
}

PadState Centred()
{
    PadState state{};
    state.x = state.y = state.z = state.rz = 32768;
    for (uint32_t& hat : state.hats)
        hat = 0xFFFFFFFFu;
    return state;
}

ScriptedPad* FindScripted(int id)
{
    for (ScriptedPad& pad : S().scriptedPads)
        if (pad.id == id)
            return &pad;
    return nullptr;
}

// Ids of real pads start here, so they never meet the scripted ones.
constexpr int kRealIdBase = 1000;

// The SDL part when its video runs (keyboard and mouse state are kept only then); never loads it.
detail::SdlParts* SdlVideo()
{
    if (S().scriptedOnly)
        return nullptr;
    detail::SdlParts* parts = detail::LoadedSdlParts();
    return parts != nullptr && parts->VideoUp() ? parts : nullptr;
}

// The SDL part with its game controllers running, loaded on first use; null when scripted only.
detail::SdlParts* SdlPads()
{
    if (S().scriptedOnly)
        return nullptr;
    detail::SdlParts* parts = detail::LoadSdlParts();
    return parts != nullptr && parts->PadsUp() ? parts : nullptr;
}
} // namespace

int KeyCodeFromScancode(int scancode)
{
    for (const ScanPair& pair : kScanTable)
        if (pair.scancode == scancode)
            return pair.code;
    return 0;
}

bool OpenKeyboard()
{
    S().keyboardOpen = true;
    return true;
}

void CloseKeyboard()
{
    S().keyboardOpen = false;
}

bool IsKeyboardOpen()
{
    return S().keyboardOpen;
}

bool ReadKeyboard(uint8_t state[256])
{
    if (!S().keyboardOpen || state == nullptr)
        return false;
    std::memcpy(state, S().keys, 256);
    if (detail::SdlParts* sdl = SdlVideo())
        sdl->AddHeldKeys(state);
    return true;
}

bool IsMouseButtonDown(int button)
{
    if (button < 0 || button > 2)
        return false;
    if (S().mouse[button])
        return true;
    if (detail::SdlParts* sdl = SdlVideo())
        return sdl->MouseButtonDown(button);
    return false;
}

std::vector<PadInfo> ListPads()
{
    std::vector<PadInfo> pads;
    for (const ScriptedPad& pad : S().scriptedPads)
        if (pad.attached)
            pads.push_back({pad.id, pad.name});
    if (detail::SdlParts* sdl = SdlPads())
        sdl->ListPads(pads, kRealIdBase);
    return pads;
}

int OpenPad(int id)
{
    State& s = S();
    if (id < kRealIdBase)
    {
        ScriptedPad* pad = FindScripted(id);
        if (pad == nullptr || !pad->attached)
            return 0;
        OpenPadRecord record{id, pad->name, true};
        s.open.emplace(s.nextHandle, record);
        return s.nextHandle++;
    }
    if (detail::SdlParts* sdl = SdlPads())
    {
        std::string key;
        void* controller = sdl->OpenPad(id, kRealIdBase, key);
        if (controller == nullptr)
            return 0;
        OpenPadRecord record{id, key, false};
        record.controller = controller;
        s.open.emplace(s.nextHandle, record);
        return s.nextHandle++;
    }
    return 0;
}

void ClosePad(int handle)
{
    auto it = S().open.find(handle);
    if (it == S().open.end())
        return;
    if (it->second.controller != nullptr)
        if (detail::SdlParts* sdl = detail::LoadedSdlParts())
            sdl->ClosePad(it->second.controller);
    S().open.erase(it);
}

int ReadPad(int handle, PadState& state)
{
    auto it = S().open.find(handle);
    if (it == S().open.end())
        return kPadBad;
    OpenPadRecord& record = it->second;
    if (record.scripted)
    {
        ScriptedPad* pad = FindScripted(record.id);
        if (pad == nullptr || !pad->attached)
        {
            // A scripted pad detached and attached again under the same name is found again.
            for (ScriptedPad& other : S().scriptedPads)
                if (other.attached && other.name == record.key)
                {
                    record.id = other.id;
                    pad = &other;
                    break;
                }
            if (pad == nullptr || !pad->attached)
                return kPadLost;
        }
        state = pad->state;
        return kPadOk;
    }
    // A real pad was opened through the SDL part, which is loaded then.
    detail::SdlParts* sdl = detail::LoadedSdlParts();
    if (sdl == nullptr)
        return kPadLost;
    PadState read = Centred();
    if (!sdl->ReadPad(record.controller, record.key, read))
        return kPadLost;
    state = read;
    return kPadOk;
}

void SetScriptedOnly(bool only)
{
    S().scriptedOnly = only;
}

void InjectKey(int code, bool down)
{
    if (code >= 0 && code < 256)
        S().keys[code] = down ? 0x80 : 0;
}

void InjectMouseButton(int button, bool down)
{
    if (button >= 0 && button < 3)
        S().mouse[button] = down;
}

int InjectPadAttach(const std::string& name)
{
    State& s = S();
    const int id = s.nextScriptedId++;
    if (s.nextScriptedId >= kRealIdBase)
        s.nextScriptedId = 1;
    s.scriptedPads.push_back({id, name, true, Centred()});
    return id;
}

void InjectPadDetach(int id)
{
    auto& pads = S().scriptedPads;
    pads.erase(std::remove_if(pads.begin(), pads.end(), [id](const ScriptedPad& pad) { return pad.id == id; }),
               pads.end());
}

void InjectPadAxis(int id, int axis, int value)
{
    ScriptedPad* pad = FindScripted(id);
    if (pad == nullptr || axis < 0 || axis > 5)
        return;
    const int32_t v = std::clamp(value, 0, 65535);
    int32_t* axes[6] = {&pad->state.x, &pad->state.y, &pad->state.z, &pad->state.rx, &pad->state.ry, &pad->state.rz};
    *axes[axis] = v;
}

void InjectPadButton(int id, int button, bool down)
{
    ScriptedPad* pad = FindScripted(id);
    if (pad != nullptr && button >= 0 && button < 32)
        pad->state.buttons[button] = down ? 0x80 : 0;
}

void ResetScriptedInput()
{
    State& s = S();
    std::memset(s.keys, 0, sizeof s.keys);
    std::fill(std::begin(s.mouse), std::end(s.mouse), false);
    s.scriptedPads.clear();
    s.scriptedOnly = false;
}
} // namespace platform::input
