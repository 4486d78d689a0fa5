// GEControllerInput: turns player input into order names pushed onto its actors, through a stack of input
// modes read from a controller file (".ctl").
//
// Each mode has open stimuli (all accomplished: the mode is opened by Handle), close stimuli (all
// accomplished while it is the current mode: it is closed), callbacks on opening, on closing and every frame,
// and groups of stimuli with the order names they send. The current mode is the top of the mode stack; the
// same mode may stand on it more than once; mode 0 is the base mode, opened by Load and never closed by name.
//
// Controller file: a keyword file whose keys are each searched forward from the parser's cursor, so they
// stand in reading order: "[NB_MODE]" n; for every mode its open stimuli ("[OPEN_STIMULI]" k, then k times
// "[TYPE]" PRESSED|ONCE|SEQUENCE and a device key) and close stimuli ("[CLOSE_STIMULI]" m, the same form);
// then for every mode "[MODE]" name, "[NB_STIMULI_AND_ORDER_NAMES]" g and g groups of "[STIMULI]" s, s device
// keys, "[ORDER_NAMES]" o and o times "[NAME]" order. A device key is "[PAD]" event name, "[KEY]" key name or
// "[MOUSE]" word; the first of them found anywhere ahead is taken ([PAD], [KEY], [MOUSE] for open and close
// stimuli; [KEY], [PAD], [MOUSE] in groups). Counts must not be negative nor larger than the text could
// hold (7).
//
// Stimulus results: 0 accomplished; keyboard 29 (code outside 0..254) or 30 (key up); pad 38 (no pad, or
// the event did not happen), 37 (event code above 17), 20 (L2 as a sequence), 70 (unknown kind); mouse
// always accomplished; another device 39; a test function answering 0 turns the outcome into 71.
//
// The stack is saved as a GEControllerInputSave record: 28 bytes (the id, then 24 bytes of the in-memory
// list slot, written 0 and ignored on reading), then the mode indices as a list of integers, top first. A
// record whose indices do not name modes of the loaded file is refused (1) and changes nothing.
#pragma once

#include "Foundation/GESaveRecord.h"
#include "World/GEController.h"

#include <string>
#include <vector>

class GEParser;

/// A mode's callback or test function: 0 for success (callbacks) or "true" when non-zero (test functions).
using GEControllerCallback = int (*)(void* argument);

/// Codes of the controller file and the mode stack.
constexpr int GE_INPUT_TYPE_UNKNOWN = 70;
constexpr int GE_STIMULUS_CALLBACK_FALSE = 71;
constexpr int GE_CONTROLLER_MODE_NOT_FOUND = 72;
constexpr int GE_NO_CONTROLLER_MODE_OPEN = 73;

struct GEStimulus
{
    enum Device : int
    {
        Keyboard = 0,
        Pad = 1,
        Mouse = 2,
    };
    enum Kind : int
    {
        Pressed = 0,
        Once = 1,
        Sequence = 2,
    };

    int device = Keyboard;
    int kind = Pressed;
    int code = 0;     // key code 0..255 or pad event 0..17; not used for the mouse
    int fileCode = 0; // the key the controller file named (keyboard), kept when the key is rebound
    GEControllerCallback test = nullptr;
    void* testArgument = nullptr;
};

struct GEStimulusGroup
{
    std::vector<GEStimulus> stimuli;
    std::vector<std::string> orders;
};

struct GEControllerMode
{
    std::string name;
    std::vector<GEStimulus> openStimuli;
    GEControllerCallback openTest = nullptr;
    void* openTestArgument = nullptr;
    GEControllerCallback openCallback = nullptr;
    void* openArgument = nullptr;
    std::vector<GEStimulus> closeStimuli;
    GEControllerCallback closeTest = nullptr;
    void* closeTestArgument = nullptr;
    GEControllerCallback closeCallback = nullptr;
    void* closeArgument = nullptr;
    GEControllerCallback frameCallback = nullptr;
    void* frameArgument = nullptr;
    std::vector<GEStimulusGroup> groups;
};

/// The saved mode stack: the mode indices, top first, as heap int32_t items.
class GEControllerInputSave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "GEControllerInputSave";
    static constexpr uint32_t kFixedSize = 28;

    ~GEControllerInputSave() override;
    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    GEMultiList m_Modes;
};

class GEControllerInput : public GEController
{
public:
    explicit GEControllerInput(bool registered);
    ~GEControllerInput() override;

    /// Reads the controller file (a data path) and opens mode 0 (its result ignored). The parser's codes
    /// (4, 13 ...), 70 for a [TYPE] word that is none of the three, 27 for a key or pad event name not in its
    /// table, 7 for an impossible count. What was read before a failure stays.
    int Load(const char* file);
    /// The same from a parser already holding the text.
    int Load(GEParser& parser);

    int Handle() override;

    int SetOpenModeCallback(const char* mode, GEControllerCallback function, void* argument);
    int SetCloseModeCallback(const char* mode, GEControllerCallback function, void* argument);
    int SetModeCallback(const char* mode, GEControllerCallback function, void* argument);

    /// Pushes the first mode of that name (ignoring case), also when it is on the stack already, then runs
    /// its open callback and returns its result (the push stays). 72 when no mode has that name.
    int OpenMode(const char* name);
    /// Removes the topmost stack entry of that mode (ignoring case) once its close callback succeeded (the
    /// callback's code otherwise, the stack unchanged). The walk stops with 72 at the base mode or the bottom.
    int CloseMode(const char* name);
    /// Removes the top entry, then runs its close callback and returns its result; 73 on an empty stack.
    int CloseCurrentMode();
    /// The top mode's name; null on an empty stack.
    const char* GetCurrentModeName() const;
    /// The top mode's name equals name exactly (case counts).
    bool IsCurrentMode(const char* name) const;
    /// The second entry's mode name equals name exactly.
    bool IsPreviousMode(const char* name) const;

    int PushContext(GEMultiList& records) override;
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;

    /// Re-aims every keyboard stimulus at the player's keys: each takes table[the key its controller file
    /// named] (table of 256 key codes). Pad and mouse stimuli and the mode stack stay.
    void RemapKeys(const int* table);

    /// One stimulus test (0 accomplished, else the code).
    int TestStimulus(const GEStimulus& stimulus) const;

    int GetModeCount() const { return static_cast<int>(m_Modes.size()); }
    const GEControllerMode& GetMode(int index) const { return m_Modes[static_cast<size_t>(index)]; }
    /// The stack's mode indices, top first.
    std::vector<int> GetStack() const;

    uint8_t m_bOpenedThisFrame = 0;

private:
    int FindMode(const char* name) const;
    bool AllAccomplished(const std::vector<GEStimulus>& stimuli, GEControllerCallback test, void* argument) const;
    void ClearStack();
    /// The record's indices all name modes of the file.
    bool RecordFits(const GEControllerInputSave& record) const;

    std::vector<GEControllerMode> m_Modes;
    GEMultiList m_Stack; // int32_t*, owned; the head is the current mode
};
