// The error-message table and the exit message box.
#include "Foundation/GEErrors.h"

#include "platform/msgbox.h"

namespace
{
// The texts exactly as the game has them, in Windows-1252. A byte above 0x7F is written as an octal escape
// (at most three digits, so the letters after it are not read into it, as they would be by a hex escape):
// "\350" is 0xE8, the e grave of code 25. The trailing spaces of codes 169 and 171 are part of the texts.
// clang-format off
constexpr const char* kMessages[GE_ERROR_MESSAGE_COUNT] = {
    /*   0 */ "No Error",
    /*   1 */ "Generic GameEngine error message, see log for more informations",
    /*   2 */ "Keyboard initialization error",
    /*   3 */ "Application exit was Requested (not an actual error)",
    /*   4 */ "File not found",
    /*   5 */ "Read size different from size required",
    /*   6 */ "Invalid argument",
    /*   7 */ "Invalid argument number",
    /*   8 */ "3D Engine error",
    /*   9 */ "3D Engine failed to init",
    /*  10 */ "3D Engine failed to shutdown",
    /*  11 */ "3D Engine I/O error",
    /*  12 */ "Entity name allready used by a previous one, entity name must be unique",
    /*  13 */ "Search Key not found",
    /*  14 */ "Wrong perso file extension. It must be .PRS",
    /*  15 */ "Wrong object file extension. It must be .OBJ",
    /*  16 */ "Wrong texture file extension. It must be .QST",
    /*  17 */ "Perso name not found in the specified 3d file",
    /*  18 */ "No scene present",
    /*  19 */ "No current camera",
    /*  20 */ "No implemented yet :)",
    /*  21 */ "Wrong decor file extension. It must be .DCR",
    /*  22 */ "Decor name not found in the specified 3d file",
    /*  23 */ "Actor not found",
    /*  24 */ "Searched Key not conform to nomenclature",
    /*  25 */ "L'objet ne poss\350de pas d'Automate",
    /*  26 */ "Memory allocation failed",
    /*  27 */ "Key name not found",
    /*  28 */ "Window initialisation failed",
    /*  29 */ "Keyboard keycode unknown",
    /*  30 */ "Keyboard keycode don't occured",
    /*  31 */ "Path node not found",
    /*  32 */ "Unknown trigger type",
    /*  33 */ "Can't find wanted node in scene",
    /*  34 */ "Can't find wanted animation file",
    /*  35 */ "Automate state must have an animation",
    /*  36 */ "Automate state not found",
    /*  37 */ "Joystick event unknown",
    /*  38 */ "Joystick event don't occured",
    /*  39 */ "Stimuli type unknown. For example keybard input on Ps2 :)",
    /*  40 */ "Can not insert element in list",
    /*  41 */ "Can not found path",
    /*  42 */ "Stimuli don't occured",
    /*  43 */ "Gfx initialisation failed",
    /*  44 */ "Gfx release failed",
    /*  45 */ "Pad int failed",
    /*  46 */ "Pad open failed",
    /*  47 */ "Pad is disconnected",
    /*  48 */ "No valid pad state. For example pad is disconnected :(",
    /*  49 */ "Pad read failed",
    /*  50 */ "Can't load PS2 IRX module",
    /*  51 */ "Direct Input pad initialization failed",
    /*  52 */ "Direct Input pad read failed",
    /*  53 */ "Direct Input desired pad unavailable, you choose a pad number greater than number of avalaible ressource",
    /*  54 */ "Direct Input set format failed",
    /*  55 */ "Direct Input set cooperative level failed",
    /*  56 */ "Direct Input get capabilities failed",
    /*  57 */ "Direct Input acquire pad failed",
    /*  58 */ "Direct Input unacquire pad failed",
    /*  59 */ "Coinitialize required before InitSound",
    /*  60 */ "Surface lost in InitSound",
    /*  61 */ "InitSound Failed",
    /*  62 */ "Unable to set waveform",
    /*  63 */ "Write size different from size required",
    /*  64 */ "Invalid user param pointer",
    /*  65 */ "Enable to alloc GESound",
    /*  66 */ "Enable to load waveform",
    /*  67 */ "Enable to set voice",
    /*  68 */ "Enable to alloc ZPX_SOUND_NODE",
    /*  69 */ "the node is null",
    /*  70 */ "Input type unknown, known types exemples PRESSED, ONCE and SEQUENCE",
    /*  71 */ "Callback return false, so the stimulus is considered as not accomplished",
    /*  72 */ "Controller mode needed to set callback not found, verify syntax in .CTL and sources are the same",
    /*  73 */ "No controller mode open, so CloseCurrentMode can't work",
    /*  74 */ "Pad sequence don't occured",
    /*  75 */ "Pad sequence failed",
    /*  76 */ "GEObject must have a unique node at top of hierarchy",
    /*  77 */ "GEObject has not a hierarchical father",
    /*  78 */ "GEObject has more than one ambient!!!!!",
    /*  79 */ "Can't find destination. Check percentage value",
    /*  80 */ "You can move to next destination",
    /*  81 */ "Incorrect phase number !! You shouldn't be here !!",
    /*  82 */ "Can't get voice, GetVoice return null",
    /*  83 */ "Can't get name, GetName return null",
    /*  84 */ "A null pointer has been passed as parameter to the function",
    /*  85 */ "Cannot find specified chunk",
    /*  86 */ "Cant Find Root Node in Animation File",
    /*  87 */ "Cant Add Anim to Hierarchie",
    /*  88 */ "World Color Octree loading failed (possibly a wrong version)",
    /*  89 */ "You must load a waypoint graph to use AI deplacement (*.wp)",
    /*  90 */ "Desired language not available",
    /*  91 */ "Character not provided by selected font",
    /*  92 */ "Dialogue en cour d'affichage",
    /*  93 */ "Damage sphere actor is NULL",
    /*  94 */ "No voice initialized voice is NULL",
    /*  95 */ "No valid link found for current order(s)",
    /*  96 */ "Wanted actor's node not found",
    /*  97 */ "You must atleast create one GEScene",
    /*  98 */ "Invalid object type",
    /*  99 */ "GEParser method failed",
    /* 100 */ "GEClock type is unknown",
    /* 101 */ "Automate's state not found",
    /* 102 */ "Automate's current state is allready in required state",
    /* 103 */ "Allready one Effective GoOnState for this state",
    /* 104 */ "Multianim has not same hierarchy as reference geometry",
    /* 105 */ "Node is visible",
    /* 106 */ "Node is invisible",
    /* 107 */ "Node's plugin attached failed",
    /* 108 */ "Node's plugin allready attached",
    /* 109 */ "Node allready used to add a shadow caster",
    /* 110 */ "Node is not in a scene's sector",
    /* 111 */ "Actor's node must be a prune to be sectorisable",
    /* 112 */ "Controller Sound is NULL",
    /* 113 */ "Save index required is out of range of disposable save",
    /* 114 */ "Save restore list element's number is invalid (<= 0)",
    /* 115 */ "No restore element left",
    /* 116 */ "Can't find required automate's state",
    /* 117 */ "Can't find required entity",
    /* 118 */ "Index outside bounds",
    /* 119 */ "Not Enougth Initializers",
    /* 120 */ "Application in unknown mode during OnInitialize()",
    /* 121 */ "Not an Error : App need to go back to main menu",
    /* 122 */ "GETimer multiplier invalid, correct range is > 0.f",
    /* 123 */ "GENode is not a mesh",
    /* 124 */ "GENode has no geom",
    /* 125 */ "GENode's geom is not a primitive geom",
    /* 126 */ "ScenarioEngine : No scenario initialized",
    /* 127 */ "ScenarioEngine : No scene found",
    /* 128 */ "ScenarioEngine : Invalid File Version",
    /* 129 */ "ScenarioEngine : Global flag not found",
    /* 130 */ "ScenarioEngine : Scenario load failed",
    /* 131 */ "ScenarioEngine : Chapter Init Failed",
    /* 132 */ "ScenarioEngine : Scene not found in scenario",
    /* 133 */ "ScenarioEngine : Script event not found",
    /* 134 */ "ScenarioEngine : (Not an ERROR) Stay on this script item",
    /* 135 */ "ScenarioEngine : (Not an ERROR) Skip this script item",
    /* 136 */ "ScenarioEngine : (Not an ERROR) Next chapter requested",
    /* 137 */ "ScenarioEngine : Perso not found",
    /* 138 */ "ScenarioEngine : Object not found",
    /* 139 */ "ScenarioEngine : Camera not found",
    /* 140 */ "ScenarioEngine : Sound file not found",
    /* 141 */ "ScenarioEngine : Perso or Object not found",
    /* 142 */ "ScenarioEngine : Trigger not found",
    /* 143 */ "ScenarioEngine : Dummy or waypoint not found",
    /* 144 */ "ScenarioEngine : Wrong Trigger Type",
    /* 145 */ "ScenarioEngine : NULL Callback Data Found",
    /* 146 */ "ScenarioEngine : Invalid Script Target, Internal Error",
    /* 147 */ "ScenarioEngine : Global Variable (flag) not found",
    /* 148 */ "ScenarioEngine : NPC Not found in scene",
    /* 149 */ "ScenarioEngine : Dummy not found in scene",
    /* 150 */ "ScenarioEngine : Invalid INIT script, use a custom event, and launch it at start of INIT script",
    /* 151 */ "Cinematic Player : Cannot create movie handle",
    /* 152 */ "Cinematic Player : Failed to open the movie file",
    /* 153 */ "Cinematic Player : Cannot find any video track",
    /* 154 */ "Cinematic Player : Invalid format",
    /* 155 */ "Cinematic Player : (Not an ERROR) Replay Terminated",
    /* 156 */ "Cinematic Player : (Not an ERROR) No flip request",
    /* 157 */ "Cinematic Player : Failed video initialization",
    /* 158 */ "Cinematic Player : Failed sound initialization",
    /* 159 */ "Cinematic Player : Movie exit required",
    /* 160 */ "GameMenus : (Not an ERROR) New Game selected from game menus handling class",
    /* 161 */ "GameMenus : (Not an ERROR) Resume Game requested",
    /* 162 */ "GameMenus : (Not an ERROR) Exit to main menu",
    /* 163 */ "GameMenus : (Not an ERROR) Save Game requested",
    /* 164 */ "Memorycard : Read Failed on the memory card",
    /* 165 */ "Memorycard : Write Failed on the memory card",
    /* 166 */ "Memorycard : Icon read failed",
    /* 167 */ "Memorycard : Initialization Failed",
    /* 168 */ "Memorycard : Invalid port",
    /* 169 */ "Zephrane Internal Error ",
    /* 170 */ "Zephrane is enable to save the scene - need zpx_tools.dll library loaded",
    /* 171 */ "Callback Projectile : Move projectile end ",
    /* 172 */ "Voir Tobre erreur export automate",
    /* 173 */ "required movie subtitles not found",
    /* 174 */ "No current movie subtitles, you must select movie subtitles using ChooseMovie",
    /* 175 */ "No text manager, you must set one using SetTextManager",
    /* 176 */ "No subtitle scene, you must set one using SetScene",
    /* 177 */ "User error",
    /* 178 */ "Achetes-toi des mains :)",
};
// clang-format on

// The array has room for 179 texts; a missing initialiser would leave a null entry.
constexpr bool AllTextsPresent()
{
    // Walks the whole array at compile time, not just the texts written out. An initialiser list
    // shorter than the array leaves the remaining slots null, so the gap shows at the end wherever
    // the text was lost: if the text of code 4 were dropped, code 4 would give "Read size
    // different from size required", every later text would move down by one, and the last slot
    // would be the null one. A forgotten comma has the same effect, because two adjacent literals
    // join into one text.
    for (const char* text : kMessages)
        if (text == nullptr)
            return false;
    // True means only that no slot is null. Two swapped texts, an empty text or a wrong number in
    // the margin comments would still pass, so the order has to be checked by eye when the table
    // is edited: the position in the list is the code, and the numbers in the comments have no
    // effect.
    return true;
}
// Stops the build when a text is missing, so the lookup can return a table entry without testing
// it for null. Too many texts do not reach this check: the compiler already rejects more
// initialisers than the array has room for. Adding a code therefore means changing the count and
// the table together, and also the last-entry constant, since the lookup takes its catch-all text
// from that index.
static_assert(AllTextsPresent(), "one text per code 0 to 178");
} // namespace

// Does no work and keeps no state, so calling it twice, late or not at all changes nothing. The
// table is a compile-time constant, which means messages can be looked up even while other global
// objects are still being constructed.
void GEInitErrorMessages()
{
    // The table is a constant array: nothing to build.
}

// Turns a result code into its text and never returns null: a code inside the table gives its own
// entry, anything else the catch-all. For example 4 gives "File not found", while -1 gives the
// last entry. The pointer refers to a string literal that lives as long as the program, so callers
// must neither free nor modify it. The bytes are Windows-1252, as the accented letter of code 25
// shows, so code that needs UTF-8 has to convert them first. Having a text does not make a code a
// failure: 0, 3, 121 and 134 are among those whose texts say they are no error.
const char* GEGetErrorMessage(int code)
{
    // Codes below 0 are not defined by the system; they get the catch-all entry instead of reading
    // before the table.
    if (code < 0 || code >= GE_ERROR_LAST_ENTRY)
        return kMessages[GE_ERROR_LAST_ENTRY];
    // The test above leaves only codes from 0 up to just below the last entry, so this index stays
    // inside the array. The last entry's own code is caught by that test too, because of the >=,
    // and gets the same text it would have got here.
    return kMessages[code];
}

// The counterpart of GEInitErrorMessages, and just as empty. Pointers handed out earlier by
// GEGetErrorMessage also stay valid after this call, so a message can still be shown late in the
// shutdown. If the texts were ever allocated at run time, both of those guarantees would have to
// be looked at again, along with each caller that keeps a pointer.
void GEFreeErrorMessages()
{
    // Nothing was allocated; lookups stay valid.
}

// Shows a text the caller has already chosen. It takes no error code and does no lookup, so a
// caller holding a code passes it through GEGetErrorMessage first. In spite of the window title,
// nothing here ends the program: control comes back to the caller, who decides what happens next.
int GEExitMessageBox(const char* text)
{
    // The text goes on exactly as received, with no null check or change of encoding at this
    // level. The result is whatever the platform's message box returns, handed back untranslated,
    // so it is not one of the codes of the table above and should not be given to
    // GEGetErrorMessage.
    return platform::MessageBox(text, "Exit Message", platform::kMbOk);
}
