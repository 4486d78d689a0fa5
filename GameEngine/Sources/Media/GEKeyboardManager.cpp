// The keyboard: poll, queries, key names.
#include "Media/GEKeyboardManager.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "platform/input.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Keeps four state bytes per key in one shared KeyboardState and answers the key queries from
// them. Create opens the device and fills the name table; Handle then runs once a frame, copies
// the platform's state into down, ends the last frame's clicks and drops the latches of released
// keys. The queries also write: IsKeyPressedOnce sets latched, and IsKeyClicked moves a key from
// pending to clicked, so how often and when they are called matters. Names start as built-in
// defaults, can be replaced from a file and are searched by GEGetKeyEnum.
constexpr int kKeys = 256;

// The four byte arrays are indexed by key code and hold 0 or 1. The poll writes down, the queries
// write pending, and both write clicked and latched.
struct KeyboardState
{
    // True between a successful Create and Release; Acquire and Handle do nothing without it.
    bool device = false;
    bool acquired = false;
    /// The device may be acquired: the window is the active one. Cleared by an unacquire (the window lost the
    /// focus) and set again by an acquire (it has it back); while clear the poll's acquisitions fail.
    bool foreground = true;
    // Owned here: allocated by Create, freed by Release and null outside that span, so each user
    // tests it first.
    GEKeyEntry* table = nullptr;
    uint8_t down[kKeys] = {};
    // Set when a click query sees the key down; it waits for the release that completes the click.
    uint8_t pending[kKeys] = {};
    uint8_t clicked[kKeys] = {};
    // The press has been used up: IsKeyPressedOnce answers false until the key is seen up.
    uint8_t latched[kKeys] = {};
};

// The state is built at the first call, so it is ready whichever caller comes first, even during
// static initialization.
KeyboardState& K()
{
    static KeyboardState state;
    return state;
}

// The queries call this before indexing, so a code such as -1 or 256 reads as a key that is not
// pressed and has no name.
bool Valid(int code)
{
    return code >= 0 && code < kKeys;
}

struct DefaultName
{
    int code;
    const char* name;
};
// Each code indexes the key table without a check, so it must stay within 0..255. Codes left out,
// such as 84 and 85, keep a null name.
constexpr DefaultName kDefaultNames[] = {
    {0, "???"},
    {1, "Escape"},
    {2, "1"},
    {3, "2"},
    {4, "3"},
    {5, "4"},
    {6, "5"},
    {7, "6"},
    {8, "7"},
    {9, "8"},
    {10, "9"},
    {11, "0"},
    {12, "Minus"},
    {13, "Equals"},
    {14, "Backspace"},
    {15, "Tab"},
    {16, "Q"},
    {17, "W"},
    {18, "E"},
    {19, "R"},
    {20, "T"},
    {21, "Y"},
    {22, "U"},
    {23, "I"},
    {24, "O"},
    {25, "P"},
    {26, "L.bracket"},
    {27, "R.bracket"},
    {28, "Return"},
    {29, "L.control"},
    {30, "A"},
    {31, "S"},
    {32, "D"},
    {33, "F"},
    {34, "G"},
    {35, "H"},
    {36, "J"},
    {37, "K"},
    {38, "L"},
    {39, "Semi colon"},
    {40, "Apostrophe"},
    {41, "Grave"},
    {42, "L.shift"},
    {43, "Backslash"},
    {44, "Z"},
    {45, "X"},
    {46, "C"},
    {47, "V"},
    {48, "B"},
    {49, "N"},
    {50, "M"},
    {51, "Comma"},
    {52, "Period"},
    {53, "Slash"},
    {54, "R.shift"},
    {55, "Numpad star"},
    {56, "L.alt"},
    {57, "Space"},
    {58, "Capslock"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
    {69, "Numlock"},
    {70, "Scroll"},
    {71, "Numpad7"},
    {72, "Numpad8"},
    {73, "Numpad9"},
    {74, "Numpad minus"},
    {75, "Numpad4"},
    {76, "Numpad5"},
    {77, "Numpad6"},
    {78, "Numpad plus"},
    {79, "Numpad1"},
    {80, "Numpad2"},
    {81, "Numpad3"},
    {82, "Numpad0"},
    {83, "Numpad period"},
    {86, "Oem_102"},
    {87, "F11"},
    {88, "F12"},
    {100, "F13"},
    {101, "F14"},
    {102, "F15"},
    {112, "Kana"},
    {115, "Abnt_c1"},
    {121, "Convert"},
    {123, "No Convert"},
    {125, "Yen"},
    {126, "Abnt_c2"},
    {141, "Num.quals"},
    {144, "Prevtrack"},
    {145, "At"},
    {146, "Colon"},
    {147, "Underline"},
    {148, "Kanji"},
    {149, "Stop"},
    {150, "Ax"},
    {151, "Unlabeled"},
    {153, "Nexttrack"},
    {156, "Num.enter"},
    {157, "Rcontrol"},
    {160, "Mute"},
    {161, "Calculator"},
    {162, "Playpause"},
    {164, "Mediastop"},
    {174, "Volume down"},
    {176, "Volume up"},
    {178, "Web home"},
    {179, "Numpad comma"},
    {181, "Numpad slash"},
    {183, "Sysrq"},
    {184, "R.alt"},
    {197, "Pause"},
    {199, "Home"},
    {200, "Up"},
    {201, "Page up"},
    {203, "Left"},
    {205, "Right"},
    {207, "End"},
    {208, "Down"},
    {209, "Page down"},
    {210, "Insert"},
    {211, "Delete"},
    {219, "L win"},
    {220, "R win"},
    {221, "Apps"},
    {222, "Power"},
    {223, "Sleep"},
    {227, "Wake"},
    {229, "Web search"},
    {230, "Web favorites"},
    {231, "Web refresh"},
    {232, "Web stop"},
    {233, "Web forward"},
    {234, "Web back"},
    {235, "My computer"},
    {236, "Mail"},
    {237, "Media select"},
};

// The keys of a keyboard names file, in the order they are read.
struct FileKey
{
    const char* key;
    int code;
};
// The last 15 keys are second names for codes already listed. They are read later, so their text
// wins: the line of [KEY_BACKSPACE] replaces what [KEY_BACK] gave to code 14.
constexpr FileKey kFileKeys[] = {
    {"[KEY_UNKNOWN]", 0},
    {"[KEY_ESCAPE]", 1},
    {"[KEY_1]", 2},
    {"[KEY_2]", 3},
    {"[KEY_3]", 4},
    {"[KEY_4]", 5},
    {"[KEY_5]", 6},
    {"[KEY_6]", 7},
    {"[KEY_7]", 8},
    {"[KEY_8]", 9},
    {"[KEY_9]", 10},
    {"[KEY_0]", 11},
    {"[KEY_MINUS]", 12},
    {"[KEY_EQUALS]", 13},
    {"[KEY_BACK]", 14},
    {"[KEY_TAB]", 15},
    {"[KEY_Q]", 16},
    {"[KEY_W]", 17},
    {"[KEY_E]", 18},
    {"[KEY_R]", 19},
    {"[KEY_T]", 20},
    {"[KEY_Y]", 21},
    {"[KEY_U]", 22},
    {"[KEY_I]", 23},
    {"[KEY_O]", 24},
    {"[KEY_P]", 25},
    {"[KEY_LBRACKET]", 26},
    {"[KEY_RBRACKET]", 27},
    {"[KEY_RETURN]", 28},
    {"[KEY_LCONTROL]", 29},
    {"[KEY_A]", 30},
    {"[KEY_S]", 31},
    {"[KEY_D]", 32},
    {"[KEY_F]", 33},
    {"[KEY_G]", 34},
    {"[KEY_H]", 35},
    {"[KEY_J]", 36},
    {"[KEY_K]", 37},
    {"[KEY_L]", 38},
    {"[KEY_SEMICOLON]", 39},
    {"[KEY_APOSTROPHE]", 40},
    {"[KEY_GRAVE]", 41},
    {"[KEY_LSHIFT]", 42},
    {"[KEY_BACKSLASH]", 43},
    {"[KEY_Z]", 44},
    {"[KEY_X]", 45},
    {"[KEY_C]", 46},
    {"[KEY_V]", 47},
    {"[KEY_B]", 48},
    {"[KEY_N]", 49},
    {"[KEY_M]", 50},
    {"[KEY_COMMA]", 51},
    {"[KEY_PERIOD]", 52},
    {"[KEY_SLASH]", 53},
    {"[KEY_RSHIFT]", 54},
    {"[KEY_MULTIPLY]", 55},
    {"[KEY_LMENU]", 56},
    {"[KEY_SPACE]", 57},
    {"[KEY_CAPITAL]", 58},
    {"[KEY_F1]", 59},
    {"[KEY_F2]", 60},
    {"[KEY_F3]", 61},
    {"[KEY_F4]", 62},
    {"[KEY_F5]", 63},
    {"[KEY_F6]", 64},
    {"[KEY_F7]", 65},
    {"[KEY_F8]", 66},
    {"[KEY_F9]", 67},
    {"[KEY_F10]", 68},
    {"[KEY_NUMLOCK]", 69},
    {"[KEY_SCROLL]", 70},
    {"[KEY_NUMPAD7]", 71},
    {"[KEY_NUMPAD8]", 72},
    {"[KEY_NUMPAD9]", 73},
    {"[KEY_SUBTRACT]", 74},
    {"[KEY_NUMPAD4]", 75},
    {"[KEY_NUMPAD5]", 76},
    {"[KEY_NUMPAD6]", 77},
    {"[KEY_ADD]", 78},
    {"[KEY_NUMPAD1]", 79},
    {"[KEY_NUMPAD2]", 80},
    {"[KEY_NUMPAD3]", 81},
    {"[KEY_NUMPAD0]", 82},
    {"[KEY_DECIMAL]", 83},
    {"[KEY_OEM_102]", 86},
    {"[KEY_F11]", 87},
    {"[KEY_F12]", 88},
    {"[KEY_F13]", 100},
    {"[KEY_F14]", 101},
    {"[KEY_F15]", 102},
    {"[KEY_KANA]", 112},
    {"[KEY_ABNT_C1]", 115},
    {"[KEY_CONVERT]", 121},
    {"[KEY_NOCONVERT]", 123},
    {"[KEY_YEN]", 125},
    {"[KEY_ABNT_C2]", 126},
    {"[KEY_NUMPADEQUALS]", 141},
    {"[KEY_PREVTRACK]", 144},
    {"[KEY_AT]", 145},
    {"[KEY_COLON]", 146},
    {"[KEY_UNDERLINE]", 147},
    {"[KEY_KANJI]", 148},
    {"[KEY_STOP]", 149},
    {"[KEY_AX]", 150},
    {"[KEY_UNLABELED]", 151},
    {"[KEY_NEXTTRACK]", 153},
    {"[KEY_NUMPADENTER]", 156},
    {"[KEY_RCONTROL]", 157},
    {"[KEY_MUTE]", 160},
    {"[KEY_CALCULATOR]", 161},
    {"[KEY_PLAYPAUSE]", 162},
    {"[KEY_MEDIASTOP]", 164},
    {"[KEY_VOLUMEDOWN]", 174},
    {"[KEY_VOLUMEUP]", 176},
    {"[KEY_WEBHOME]", 178},
    {"[KEY_NUMPADCOMMA]", 179},
    {"[KEY_DIVIDE]", 181},
    {"[KEY_SYSRQ]", 183},
    {"[KEY_RMENU]", 184},
    {"[KEY_PAUSE]", 197},
    {"[KEY_HOME]", 199},
    {"[KEY_UP]", 200},
    {"[KEY_PRIOR]", 201},
    {"[KEY_LEFT]", 203},
    {"[KEY_RIGHT]", 205},
    {"[KEY_END]", 207},
    {"[KEY_DOWN]", 208},
    {"[KEY_NEXT]", 209},
    {"[KEY_INSERT]", 210},
    {"[KEY_DELETE]", 211},
    {"[KEY_LWIN]", 219},
    {"[KEY_RWIN]", 220},
    {"[KEY_APPS]", 221},
    {"[KEY_POWER]", 222},
    {"[KEY_SLEEP]", 223},
    {"[KEY_WAKE]", 227},
    {"[KEY_WEBSEARCH]", 229},
    {"[KEY_WEBFAVORITES]", 230},
    {"[KEY_WEBREFRESH]", 231},
    {"[KEY_WEBSTOP]", 232},
    {"[KEY_WEBFORWARD]", 233},
    {"[KEY_WEBBACK]", 234},
    {"[KEY_MYCOMPUTER]", 235},
    {"[KEY_MAIL]", 236},
    {"[KEY_MEDIASELECT]", 237},
    {"[KEY_BACKSPACE]", 14},
    {"[KEY_NUMPADSTAR]", 55},
    {"[KEY_LALT]", 56},
    {"[KEY_CAPSLOCK]", 58},
    {"[KEY_NUMPADMINUS]", 74},
    {"[KEY_NUMPADPLUS]", 78},
    {"[KEY_NUMPADPERIOD]", 83},
    {"[KEY_NUMPADSLASH]", 181},
    {"[KEY_RALT]", 184},
    {"[KEY_UPARROW]", 200},
    {"[KEY_PGUP]", 201},
    {"[KEY_LEFTARROW]", 203},
    {"[KEY_RIGHTARROW]", 205},
    {"[KEY_DOWNARROW]", 208},
    {"[KEY_PGDN]", 209},
};
// 145 keys with a code of their own plus the 15 second names; an entry added or dropped by
// accident stops the build.
static_assert(sizeof kFileKeys / sizeof kFileKeys[0] == 160);

// The parameter is really a pointer, so its size is not checked: callers must pass a buffer of
// kKeys bytes.
bool ReadState(uint8_t state[kKeys])
{
    return platform::input::ReadKeyboard(state);
}
} // namespace

GEHashedName::~GEHashedName()
{
    std::free(m_pText);
}

void GEHashedName::SetString(const char* text)
{
    // Copied before the old text is freed, so passing the object's own string works. If the copy
    // cannot be allocated, the name ends up null.
    char* copy = text != nullptr ? strdup(text) : nullptr;
    std::free(m_pText);
    m_pText = copy;
}

// None of the parameters is used. Since 0 comes back in any case, a caller learns from HasDevice
// whether the keyboard opened.
int GEKeyboardManager::Initialize(void*, platform::WindowHandle, bool)
{
    (void)Create();
    return 0;
}

int GEKeyboardManager::Create()
{
    KeyboardState& k = K();
    std::memset(k.down, 0, sizeof k.down);
    if (!platform::input::OpenKeyboard())
    {
        GELog("GEKeyboardManager::Create failed: Keyboard initialization error");
        return 2;
    }
    k.device = true;
    // Follows the last Acquire: a keyboard created again while the window is in the background
    // does not start out acquired.
    k.acquired = k.foreground;
    // A second Create without a Release reuses the table, so pointers from GetKeyTable stay valid,
    // though the names below are replaced.
    if (k.table == nullptr)
    {
        // The nothrow form gives null instead of an exception, which the test below turns into
        // code 26. The code fields start out unset, so the loop further down has to fill every
        // entry.
        k.table = new (std::nothrow) GEKeyEntry[kKeys];
        if (k.table == nullptr)
            return 26;
    }
    for (int i = 0; i < kKeys; ++i)
    {
        // Entry i carries code i, except that entry 255 carries 0; the searches by name and by
        // click stop at 254 and do not reach it.
        k.table[i].code = i < 255 ? i : 0;
        // Cleared first so that names from an earlier file do not survive on keys without a
        // default.
        k.table[i].name.SetString(nullptr);
    }
    for (const DefaultName& entry : kDefaultNames)
        k.table[entry.code].name.SetString(entry.name);
    return 0;
}

void GEKeyboardManager::Release()
{
    KeyboardState& k = K();
    if (k.device)
        platform::input::CloseKeyboard();
    k.device = false;
    k.acquired = false;
    // Frees the names with the entries, so pointers obtained from GetKeyName or GetKeyTable are
    // dead after this.
    delete[] k.table;
    k.table = nullptr;
}

void GEKeyboardManager::Acquire(bool acquire)
{
    if (!K().device)
        return;
    // The two flags change together: with acquired alone cleared, the next Handle would take the
    // keyboard back at once, while a clear foreground makes its attempts fail.
    K().acquired = acquire;
    K().foreground = acquire;
}

bool GEKeyboardManager::HasDevice()
{
    return K().device;
}

void GEKeyboardManager::Handle()
{
    KeyboardState& k = K();
    if (!k.device)
        return;
    // Done before the read, so a click lasts from the query that found it to the next poll even
    // when that poll reads nothing.
    std::memset(k.clicked, 0, sizeof k.clicked);
    uint8_t state[kKeys] = {};
    bool read = k.acquired && ReadState(state);
    if (!read)
    {
        // The device is acquired again, at most five times, then read once more. An acquisition fails while the
        // window is not the active one: the poll acquired again at once after the focus was lost, and keys
        // pressed for another window drove the game behind it.
        for (int attempt = 0; attempt < 5 && !k.acquired; ++attempt)
            k.acquired = k.foreground && platform::input::IsKeyboardOpen();
        // If acquired was still set and only the read failed, the loop above did not run and this
        // is simply a second try at reading.
        if (!k.acquired || !ReadState(state))
            return;
    }
    for (int i = 0; i < kKeys; ++i)
    {
        // Any nonzero byte counts as down and is stored as 1, so a raw 128 becomes 1.
        k.down[i] = state[i] != 0 ? 1 : 0;
        if (k.down[i] == 0)
            k.latched[i] = 0;
    }
}

void GEKeyboardManager::Reset()
{
    // With the latches gone too, a key held through a Reset counts as a new press for
    // IsKeyPressedOnce once the next poll finds it down.
    KeyboardState& k = K();
    std::memset(k.down, 0, sizeof k.down);
    std::memset(k.pending, 0, sizeof k.pending);
    std::memset(k.clicked, 0, sizeof k.clicked);
    std::memset(k.latched, 0, sizeof k.latched);
}

void GEKeyboardManager::ClearClicks()
{
    KeyboardState& k = K();
    // A key still held can become pending again at the next click query, and its release then does
    // count as a click.
    std::memset(k.pending, 0, sizeof k.pending);
    std::memset(k.clicked, 0, sizeof k.clicked);
}

bool GEKeyboardManager::IsKeyDown(int code)
{
    return Valid(code) && K().down[code] != 0;
}

bool GEKeyboardManager::IsKeyPressedOnce(int code, bool repeat)
{
    if (!Valid(code))
        return false;
    KeyboardState& k = K();
    // Tested before repeat is looked at, so a latched key answers false even to a caller that asks
    // for repeats.
    if (k.latched[code] != 0)
    {
        // Handle drops latches as well, but Create clears down and leaves latched, so a latch can
        // be found here on a key that is up.
        if (k.down[code] == 0)
            k.latched[code] = 0;
        return false;
    }
    if (k.down[code] == 0)
        return false;
    // Only the first query of a press gets true: a second one, even in the same frame, finds the
    // latch set. With repeat nothing is latched and every caller gets true while the key is down.
    if (!repeat)
        k.latched[code] = 1;
    return true;
}

// Uses up a press without asking for it, so that a key still held from one action does not trigger
// another through IsKeyPressedOnce. A key that is up is left alone.
void GEKeyboardManager::LatchKey(int code)
{
    if (Valid(code) && K().down[code] != 0)
        K().latched[code] = 1;
}

bool GEKeyboardManager::IsKeyClicked(int code)
{
    if (!Valid(code))
        return false;
    KeyboardState& k = K();
    // Lets several callers see the same click within one frame.
    if (k.clicked[code] != 0)
        return true;
    // Example: a query while the key is down sets pending and gives false; after a poll that finds
    // it up, the next query clears pending, sets clicked and gives true. A press that no query saw
    // while it was down gives no click.
    if (k.pending[code] != 0 && k.down[code] == 0)
    {
        k.pending[code] = 0;
        k.clicked[code] = 1;
        return true;
    }
    if (k.down[code] != 0)
        k.pending[code] = 1;
    return false;
}

bool GEKeyboardManager::GetClickedKey(int* code)
{
    // Visiting a code also arms it, since IsKeyClicked marks held keys as pending. The scan stops
    // at the first hit: if pending keys 5 and 9 are released together, calls give 5 until the next
    // poll and 9 after it.
    for (int i = 0; i < 255; ++i)
    {
        if (IsKeyClicked(i))
        {
            if (code != nullptr)
                *code = i;
            return true;
        }
    }
    return false;
}

GEKeyEntry* GEKeyboardManager::GetKeyTable()
{
    return K().table;
}

const char* GEKeyboardManager::GetKeyName(int code)
{
    if (!Valid(code) || K().table == nullptr)
        return nullptr;
    // The pointer belongs to the table and dies when the name is replaced or the table freed; copy
    // the text to keep it.
    return K().table[code].name.GetString();
}

int GEKeyboardManager::AssignKeyNamesFromFile(const char* file)
{
    GEParser parser;
    int result = parser.Load(file);
    if (result != 0)
    {
        // The empty text stands in for a null file, because printing null with %s is undefined.
        GELog("GEKeyboardManager::AssignKeyNamesFromFile() : cannot open file '%s'", file != nullptr ? file : "");
        return result;
    }
    for (const FileKey& key : kFileKeys)
    {
        // All 160 keys have to be in the file, second names included; the first one that fails
        // ends the load.
        result = parser.GetLine(key.key, true, false);
        if (result != 0)
        {
            GELog("GEKeyboardManager::AssignKeyNamesFromFile() : cannot read key '%s'", key.key);
            return result;
        }
        // Without a table the file is still read and checked, but its names are dropped.
        if (K().table != nullptr)
            K().table[key.code].name.SetString(parser.GetLastLine());
    }
    return 0;
}

int GEGetKeyEnum(const char* name, int* code)
{
    GEKeyEntry* table = K().table;
    if (table != nullptr && name != nullptr)
    {
        // With equal names the lowest code wins, which can happen once a file has replaced the
        // defaults. Entries without a name are skipped, and case matters.
        for (int i = 0; i < 255; ++i)
        {
            const char* text = table[i].name.GetString();
            if (text != nullptr && std::strcmp(text, name) == 0)
            {
                if (code != nullptr)
                    *code = table[i].code;
                return 0;
            }
        }
    }
    // Also returned before Create and for a null name; *code is then left untouched, so test the
    // result before using it.
    return 27;
}
