// GEControllerInput: the controller file reader, the mode stack, stimuli, Handle and the stack's save record.
#include "World/GEControllerInput.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEPad.h"
#include "World/GEKeyReads.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace
{

// Turns keyboard, pad and mouse input into order names for actors, by way of modes read from a
// controller file. Load fills the modes and opens the first as the base; a stack of mode indices,
// newest at the head, then decides whose close stimuli, frame callback and groups count. Handle
// closes or opens a mode, then queues the orders of accomplished groups through
// gControllerActorAccess. Stack entries are heap integers indexing m_Modes, so the stack must be
// emptied before the modes change. PushContext and SaveContext carry the stack to a record and a
// file; LoadContext and RestoreContext bring it back.
bool SameIgnoringCase(const std::string& a, const char* b)
{
    return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

/// One device key: the first of the three keys, tried in the given order, that stands anywhere ahead.
int ReadDevice(GEParser& parser, const int (&order)[3], GEStimulus& stimulus)
{
    static const char* const kKeys[3] = {"[KEY]", "[PAD]", "[MOUSE]"};
    for (int device : order)
    {
        // Indexed by device: 0 keyboard, 1 pad, 2 mouse.
        const char* key = kKeys[device];
        const int found = parser.GetString(key, false, false);
        // 13 means that the key does not stand ahead, so the next device is tried; any other
        // non-zero code is a parser failure and ends the read.
        if (found == 13)
            continue;
        if (found != 0)
        {
            GELog("GEParser::GetString failed for key %s", key);
            return found;
        }
        const char* word = parser.GetLastString();
        stimulus.device = device;
        if (device == GEStimulus::Keyboard)
        {
            if (GEGetKeyEnum(word, &stimulus.code) != 0)
            {
                GELog("GEControllerInput::Load : key name %s not found", word);
                return 27;
            }
            // The code as the file gave it is kept apart from the code in use, so that RemapKeys
            // can start from it each time.
            stimulus.fileCode = stimulus.code;
        }
        else if (device == GEStimulus::Pad)
        {
            if (GEGetPadEnum(word, &stimulus.code) != 0)
            {
                GELog("GEControllerInput::Load : pad event %s not found", word);
                return 27;
            }
        }
        else
            stimulus.code = 0;
        return 0;
    }
    GELog("GEControllerInput::Load : no [PAD], [KEY] or [MOUSE] ahead");
    return 13;
}

// The order decides the outcome when several keys stand ahead. With a [KEY] next and a [PAD]
// further on, this order reads the pad while kGroupOrder reads the key, so the two cannot be
// exchanged without changing what a file means.
constexpr int kModeOrder[3] = {GEStimulus::Pad, GEStimulus::Keyboard, GEStimulus::Mouse};
constexpr int kGroupOrder[3] = {GEStimulus::Keyboard, GEStimulus::Pad, GEStimulus::Mouse};

// Reads the count, then a type and a device for each stimulus. Stimuli are appended as they are
// completed, so those read before a failure stay in out.
int ReadStimuli(GEParser& parser, const char* countKey, std::vector<GEStimulus>& out)
{
    int32_t count = 0;
    if (int result = GEReadKeyCount(parser, countKey, count, "GEControllerInput::Load"))
        return result;
    for (int32_t i = 0; i < count; ++i)
    {
        GEStimulus stimulus;
        std::string type;
        if (int result = GEReadKeyWord(parser, "[TYPE]", type))
            return result;
        if (strcasecmp(type.c_str(), "PRESSED") == 0)
            stimulus.kind = GEStimulus::Pressed;
        else if (strcasecmp(type.c_str(), "ONCE") == 0)
            stimulus.kind = GEStimulus::Once;
        else if (strcasecmp(type.c_str(), "SEQUENCE") == 0)
            stimulus.kind = GEStimulus::Sequence;
        else
        {
            GELog("GEControllerInput::Load : input type %s unknown", type.c_str());
            return GE_INPUT_TYPE_UNKNOWN;
        }
        if (int result = ReadDevice(parser, kModeOrder, stimulus))
            return result;
        out.push_back(stimulus);
    }
    return 0;
}

/// The first pad of the pad list, null when none.
GEPad* FirstPad()
{
    GEMultiListNode* head = GEPadList.GetHead();
    return head != nullptr ? static_cast<GEPad*>(head->data) : nullptr;
}

/// Pad buttons of the events 0..17 that a click accomplishes (-1: decided otherwise).
constexpr int kPadButtons[18] = {15, 12, 13, 14, 3, 0, 1, 2, 6, 7, -1, 5, 11, 8, 9, 10, -1, -1};

// The cap matters on diagonals: x = y = 0.8 has a length of about 1.13 and returns 1.
float StickMagnitude(float x, float y)
{
    return std::fmin(std::sqrt(x * x + y * y), 1.0f);
}
} // namespace

// --- Save record ------------------------------------------------------------------------------------------

GEControllerInputSave::~GEControllerInputSave()
{
    // The record owns its integers. They are copies of the controller's stack entries, so freeing
    // either list leaves the other intact.
    GEFreeIntList(m_Modes);
}

void GEControllerInputSave::WriteFixed(uint8_t* out) const
{
    // Clearing the block first gives any byte behind the id a fixed value instead of whatever the
    // buffer held.
    std::memset(out, 0, kFixedSize);
    GEPutInt32(out, m_Id);
}

void GEControllerInputSave::ReadFixed(const uint8_t* in)
{
    m_Id = GEGetInt32(in);
}

// --- Construction and loading -----------------------------------------------------------------------------

GEControllerInput::GEControllerInput(bool registered) : GEController(registered) {}

GEControllerInput::~GEControllerInput()
{
    ClearStack();
}

void GEControllerInput::ClearStack()
{
    // The list holds plain pointers to integers made with new in OpenMode and RestoreContext, so
    // the entries have to be freed along with the nodes.
    GEFreeIntList(m_Stack);
}

int GEControllerInput::Load(const char* file)
{
    GEParser parser;
    if (int result = parser.Load(file))
    {
        GELog("GEControllerInput::Load : cannot open file %s", file != nullptr ? file : "(null)");
        return result;
    }
    return Load(parser);
}

int GEControllerInput::Load(GEParser& parser)
{
    // The stack goes before the modes, since its indices would otherwise point into an emptied
    // array. Callbacks set by name are stored in the modes and go with them, so they have to be
    // set again after a reload.
    ClearStack();
    m_Modes.clear();
    int32_t modes = 0;
    if (int result = GEReadKeyCount(parser, "[NB_MODE]", modes, "GEControllerInput::Load"))
        return result;
    m_Modes.resize(static_cast<size_t>(modes));
    // The file is read in two passes over the same entries. For two modes it holds open and close
    // stimuli of the first, open and close stimuli of the second, and only then the name and
    // groups of the first and of the second.
    for (GEControllerMode& mode : m_Modes)
    {
        if (int result = ReadStimuli(parser, "[OPEN_STIMULI]", mode.openStimuli))
            return result;
        if (int result = ReadStimuli(parser, "[CLOSE_STIMULI]", mode.closeStimuli))
            return result;
    }
    for (GEControllerMode& mode : m_Modes)
    {
        if (int result = GEReadKeyWord(parser, "[MODE]", mode.name))
            return result;
        int32_t groups = 0;
        if (int result = GEReadKeyCount(parser, "[NB_STIMULI_AND_ORDER_NAMES]", groups, "GEControllerInput::Load"))
            return result;
        for (int32_t g = 0; g < groups; ++g)
        {
            mode.groups.emplace_back();
            // The reference stays valid while the group is filled, because the vector grows again
            // only on the next turn.
            GEStimulusGroup& group = mode.groups.back();
            int32_t stimuli = 0;
            if (int result = GEReadKeyCount(parser, "[STIMULI]", stimuli, "GEControllerInput::Load"))
                return result;
            for (int32_t s = 0; s < stimuli; ++s)
            {
                GEStimulus stimulus; // group stimuli are always PRESSED
                if (int result = ReadDevice(parser, kGroupOrder, stimulus))
                    return result;
                group.stimuli.push_back(stimulus);
            }
            int32_t orders = 0;
            if (int result = GEReadKeyCount(parser, "[ORDER_NAMES]", orders, "GEControllerInput::Load"))
                return result;
            for (int32_t o = 0; o < orders; ++o)
            {
                std::string order;
                if (int result = GEReadKeyWord(parser, "[NAME]", order))
                    return result;
                group.orders.push_back(order);
            }
        }
    }
    // The base mode is opened only after the whole file was read. A failed load therefore leaves
    // the stack empty, and Handle then finds no current mode and sends nothing. The lookup by name
    // yields index 0 even if a later mode has the same name, because the first match wins.
    if (!m_Modes.empty())
        (void)OpenMode(
            m_Modes.front().name.c_str()); // the result of the base mode's open callback is not a load failure
    return 0;
}

// --- Callbacks and the stack ------------------------------------------------------------------------------

int GEControllerInput::FindMode(const char* name) const
{
    // Compares without regard to case and returns the first match, so a later mode with the same
    // name cannot be reached by name. A null name matches nothing and gives -1.
    for (size_t i = 0; i < m_Modes.size(); ++i)
        if (SameIgnoringCase(m_Modes[i].name, name))
            return static_cast<int>(i);
    return -1;
}

namespace
{
int ModeNotFound(const char* operation, const char* name)
{
    GELog("GEControllerInput::%s : mode %s not found", operation, name != nullptr ? name : "(null)");
    return GE_CONTROLLER_MODE_NOT_FOUND;
}
} // namespace

// Replaces the earlier callback and its argument together; a null function switches the callback
// off.
int GEControllerInput::SetOpenModeCallback(const char* mode, GEControllerCallback function, void* argument)
{
    const int index = FindMode(mode);
    if (index < 0)
        return ModeNotFound("SetOpenModeCallback", mode);
    m_Modes[static_cast<size_t>(index)].openCallback = function;
    m_Modes[static_cast<size_t>(index)].openArgument = argument;
    return 0;
}

int GEControllerInput::SetCloseModeCallback(const char* mode, GEControllerCallback function, void* argument)
{
    const int index = FindMode(mode);
    if (index < 0)
        return ModeNotFound("SetCloseModeCallback", mode);
    m_Modes[static_cast<size_t>(index)].closeCallback = function;
    m_Modes[static_cast<size_t>(index)].closeArgument = argument;
    return 0;
}

// Unlike the open and close callbacks, this one runs in every frame in which Handle reaches the
// mode as the current one.
int GEControllerInput::SetModeCallback(const char* mode, GEControllerCallback function, void* argument)
{
    const int index = FindMode(mode);
    if (index < 0)
        return ModeNotFound("SetModeCallback", mode);
    m_Modes[static_cast<size_t>(index)].frameCallback = function;
    m_Modes[static_cast<size_t>(index)].frameArgument = argument;
    return 0;
}

int GEControllerInput::OpenMode(const char* name)
{
    const int index = FindMode(name);
    if (index < 0)
        return ModeNotFound("OpenMode", name);
    auto* entry = new (std::nothrow) int32_t(index);
    if (entry == nullptr)
        return 26;
    // The flag and the stack entry are in place before the open callback runs, so the callback
    // already sees the new mode as current. Its non-zero result is handed to the caller, but the
    // mode stays open.
    m_bOpenedThisFrame = 1;
    m_Stack.AddStart(entry);
    const GEControllerMode& mode = m_Modes[static_cast<size_t>(index)];
    return mode.openCallback != nullptr ? mode.openCallback(mode.openArgument) : 0;
}

int GEControllerInput::CloseMode(const char* name)
{
    // Searches from the newest entry down, so a mode opened twice loses its newer entry first.
    // With the stack 3, 2, 0, closing mode 2 takes out the middle entry and 3 stays current.
    for (GEMultiListNode* node = m_Stack.GetHead(); node != nullptr; node = node->next)
    {
        auto* entry = static_cast<int32_t*>(node->data);
        if (*entry == 0)
            break; // the base mode is never closed by name, nor anything under it
        const GEControllerMode& mode = m_Modes[static_cast<size_t>(*entry)];
        if (!SameIgnoringCase(mode.name, name))
            continue;
        // The callback runs while the mode is still on the stack, and a non-zero result keeps it
        // there. CloseCurrentMode removes the entry first, so there the callback cannot refuse.
        if (mode.closeCallback != nullptr)
            if (int result = mode.closeCallback(mode.closeArgument))
                return result;
        m_Stack.Remove(entry);
        delete entry;
        return 0;
    }
    return ModeNotFound("CloseMode", name);
}

// Pops the newest entry whatever it is, including the base mode that CloseMode leaves alone.
int GEControllerInput::CloseCurrentMode()
{
    GEMultiListNode* head = m_Stack.GetHead();
    if (head == nullptr)
    {
        GELog("GEControllerInput::CloseCurrentMode : no mode open");
        return GE_NO_CONTROLLER_MODE_OPEN;
    }
    auto* entry = static_cast<int32_t*>(head->data);
    // This refers to the mode array, not to the stack entry, so it stays usable after the entry is
    // deleted below.
    const GEControllerMode& mode = m_Modes[static_cast<size_t>(*entry)];
    m_Stack.RemoveStart();
    delete entry;
    return mode.closeCallback != nullptr ? mode.closeCallback(mode.closeArgument) : 0;
}

const char* GEControllerInput::GetCurrentModeName() const
{
    GEMultiListNode* head = m_Stack.GetHead();
    // The text belongs to the mode, so the pointer must not be kept across a Load. An empty stack
    // gives null.
    return head != nullptr ? m_Modes[static_cast<size_t>(*static_cast<int32_t*>(head->data))].name.c_str() : nullptr;
}

bool GEControllerInput::IsCurrentMode(const char* name) const
{
    const char* current = GetCurrentModeName();
    // This comparison respects case, unlike FindMode: for a mode named "Menu", OpenMode accepts
    // "menu" but this test does not.
    return current != nullptr && name != nullptr && std::strcmp(current, name) == 0;
}

bool GEControllerInput::IsPreviousMode(const char* name) const
{
    GEMultiListNode* head = m_Stack.GetHead();
    // At least two entries are needed; with only the base mode open there is no previous one.
    if (head == nullptr || head->next == nullptr || name == nullptr)
        return false;
    return std::strcmp(m_Modes[static_cast<size_t>(*static_cast<int32_t*>(head->next->data))].name.c_str(), name) == 0;
}

std::vector<int> GEControllerInput::GetStack() const
{
    std::vector<int> out;
    // The indices come out newest first, so the current mode is at position 0.
    for (GEMultiListNode* node = m_Stack.GetHead(); node != nullptr; node = node->next)
        out.push_back(*static_cast<int32_t*>(node->data));
    return out;
}

// --- Stimuli and the frame --------------------------------------------------------------------------------

int GEControllerInput::TestStimulus(const GEStimulus& stimulus) const
{
    // 0 means accomplished. The group loop in Handle takes 30 and 38 as input that is just not
    // given, but passes 20, 29, 37 and 39 on as errors.
    int result = 0;
    switch (stimulus.device)
    {
    case GEStimulus::Keyboard:
        if (stimulus.code < 0 || stimulus.code > 254)
            result = 29;
        else if (!GEKeyboardManager::IsKeyDown(stimulus.code))
            result = 30;
        break;
    case GEStimulus::Pad:
    {
        // A missing pad gives 38, the same code as an idle button, so a file with pad stimuli
        // still works without a pad. Events 10, 16 and 17 have their own branches below, which is
        // why their -1 entries in kPadButtons are never used as buttons; event 4, for example,
        // asks for button 3.
        GEPad* pad = FirstPad();
        if (pad == nullptr)
            result = 38;
        else if (stimulus.code < 0 || stimulus.code > 17)
            result = 37;
        else if (stimulus.code == 10) // L2: held, or clicked
        {
            if (stimulus.kind == GEStimulus::Pressed)
                result = pad->IsButtonDown(4) ? 0 : 38;
            else if (stimulus.kind == GEStimulus::Once)
                result = pad->IsButtonClicked(4, false) ? 0 : 38;
            else if (stimulus.kind == GEStimulus::Sequence)
                result = 20;
            else
                result = GE_INPUT_TYPE_UNKNOWN;
        }
        else if (stimulus.code == 16 || stimulus.code == 17)
        {
            // A pad switched off in the options reports no stick movement. Read from the raw stick fields alone,
            // a switched-off pad would still open modes and send orders with its sticks while every one of its
            // buttons is ignored (the button tests go through queries that honour the switch): a pad the player
            // turned off would go on steering.
            const float magnitude = pad->enabled == 0     ? 0.0f
                                    : stimulus.code == 16 ? StickMagnitude(pad->GetRawLeftX(), pad->GetRawLeftY())
                                                          : StickMagnitude(pad->GetRawRightX(), pad->GetRawRightY());
            // The threshold applies to the length, not to each axis: x = y = 0.3 gives about 0.42
            // and passes, though neither axis reaches 0.4.
            result = magnitude >= 0.4f ? 0 : 38;
        }
        else
            result = pad->IsButtonClicked(kPadButtons[stimulus.code], false) ? 0 : 38;
        break;
    }
    case GEStimulus::Mouse:
        // The result stays 0, so a mouse stimulus counts as accomplished unless its own test below
        // says no.
        break;
    default:
        result = 39;
        break;
    }
    // The extra test runs last and its refusal replaces any device result, error codes included.
    // Here 0 means no, the opposite of the list test in AllAccomplished, where 0 means yes.
    if (stimulus.test != nullptr && stimulus.test(stimulus.testArgument) == 0)
        result = GE_STIMULUS_CALLBACK_FALSE;
    return result;
}

bool GEControllerInput::AllAccomplished(const std::vector<GEStimulus>& stimuli, GEControllerCallback test,
                                        void* argument) const
{
    // An empty list is never accomplished; otherwise a mode without open stimuli could be opened
    // frame after frame with no input at all.
    if (stimuli.empty())
        return false;
    // Any non-zero code, error or idle input, simply counts as not accomplished here, so a bad
    // stimulus in an open or close list does not end the frame.
    for (const GEStimulus& stimulus : stimuli)
        if (TestStimulus(stimulus) != 0)
            return false;
    return test == nullptr || test(argument) == 0;
}

int GEControllerInput::Handle()
{
    // 1. The current mode's close stimuli.
    if (GEMultiListNode* head = m_Stack.GetHead())
    {
        const GEControllerMode& top = m_Modes[static_cast<size_t>(*static_cast<int32_t*>(head->data))];
        if (AllAccomplished(top.closeStimuli, top.closeTest, top.closeTestArgument))
        {
            const std::string name = top.name;
            (void)CloseMode(name.c_str()); // a refused close leaves the stack; the frame ends either way
            // Ending the frame here keeps the mode uncovered by the close from reacting to the
            // same key press at once.
            return 0;
        }
    }
    // 2. The first mode, in file order, whose open stimuli are all accomplished.
    if (m_Stack.GetHead() != nullptr && m_bOpenedThisFrame == 0)
    {
        // A mode opened since the flag was last cleared keeps this search from running. The flag
        // is cleared only at the end of Handle, so a frame that returns early carries it over to
        // the next one.
        for (const GEControllerMode& mode : m_Modes)
        {
            if (AllAccomplished(mode.openStimuli, mode.openTest, mode.openTestArgument))
            {
                const std::string name = mode.name;
                (void)OpenMode(name.c_str()); // the open callback's result does not stop the frame
                // At most one mode is opened per frame; without the break, two modes sharing a key
                // would both land on the stack.
                break;
            }
        }
    }
    // 3. and 4. The (possibly new) current mode: its per-frame callback, then its groups.
    if (GEMultiListNode* head = m_Stack.GetHead())
    {
        const GEControllerMode& top = m_Modes[static_cast<size_t>(*static_cast<int32_t*>(head->data))];
        // A non-zero result ends the frame before any group is tested, so a frame callback can
        // hold back the mode's orders.
        if (top.frameCallback != nullptr)
            if (int result = top.frameCallback(top.frameArgument))
                return result;
        for (const GEStimulusGroup& group : top.groups)
        {
            // A group without stimuli counts as accomplished and sends its orders each time it is
            // reached, unlike the empty lists in AllAccomplished.
            bool accomplished = true;
            for (const GEStimulus& stimulus : group.stimuli)
            {
                const int result = TestStimulus(stimulus);
                // These codes only rule out this group. Any other non-zero code ends the frame
                // with that code, though the orders of earlier groups have already been sent.
                if (result == 30 || result == 38 || result == 42)
                {
                    accomplished = false;
                    break;
                }
                if (result != 0)
                    return result;
            }
            if (!accomplished)
                continue;
            // A fresh view for each group starts again at the first actor. The default pushOrder
            // adds at the front, so a group with orders A and B leaves B ahead of A in the actor's
            // queue.
            GEMultiList actors(m_Actors);
            while (void* actor = actors.GetNext())
                for (const std::string& order : group.orders)
                    gControllerActorAccess.pushOrder(static_cast<GEActor*>(actor), order.c_str());
        }
    }
    // 5.
    m_bOpenedThisFrame = 0;
    return 0;
}

// --- Contexts ---------------------------------------------------------------------------------------------

bool GEControllerInput::RecordFits(const GEControllerInputSave& record) const
{
    const int modes = GetModeCount();
    // One bad index refuses the whole record. With three modes the indices 0 to 2 pass and 3 does
    // not; an empty record fits.
    for (GEMultiListNode* node = record.m_Modes.GetHead(); node != nullptr; node = node->next)
    {
        const int32_t index = *static_cast<int32_t*>(node->data);
        if (index < 0 || index >= modes)
        {
            GELog("GEControllerInputSave : mode index %d outside the %d modes of the controller file", index, modes);
            return false;
        }
    }
    return true;
}

int GEControllerInput::PushContext(GEMultiList& records)
{
    auto* record = new (std::nothrow) GEControllerInputSave();
    if (record == nullptr)
        return 26;
    // Walking from the head and adding at the end keeps the order, so the stack 2, 0 is recorded
    // as 2, 0. The integers are copied, so later opening and closing does not alter the record.
    for (GEMultiListNode* node = m_Stack.GetHead(); node != nullptr; node = node->next)
        record->m_Modes.AddEnd(new int32_t(*static_cast<int32_t*>(node->data)));
    GEAddRecord(records, record);
    return 0;
}

int GEControllerInput::RestoreContext(GEMultiList& records)
{
    GEControllerInputSave* record = nullptr;
    if (int result = GEGetContext(records, &record))
        return result;
    // A record whose mode index lies outside this controller's modes (a save made with another controller
    // file, or damaged) would put on the stack an index that every later look at the current mode reads
    // outside the mode array, a crash: it is refused with 1 and the stack stays as it was.
    if (!RecordFits(*record))
        return 1;
    // The stack is cleared only once the record has been accepted. The entries are put back
    // directly, without OpenMode, so no open or close callback runs and the opened flag keeps its
    // value.
    ClearStack();
    for (GEMultiListNode* node = record->m_Modes.GetHead(); node != nullptr; node = node->next)
        m_Stack.AddEnd(new int32_t(*static_cast<int32_t*>(node->data)));
    return 0;
}

int GEControllerInput::SaveContext(GEMultiList& records, GEFile& file)
{
    // What is written is the record found in the list, not the live stack, so modes opened or
    // closed after PushContext do not reach the file.
    GEControllerInputSave* record = nullptr;
    if (int result = GEGetContext(records, &record))
        return result;
    if (int result = GEWriteMainClass(*record, file))
        return result;
    // The list follows the fixed part, and LoadContext has to read both in this same order; the
    // last argument is true for writing and false for reading.
    if (GESaveLoadIntList(record->m_Modes, file, true) != 0)
    {
        GELog("GESaveLoadList< int > failed");
        return 1;
    }
    return 0;
}

int GEControllerInput::LoadContext(GEMultiList& records, GEFile& file)
{
    auto* record = new (std::nothrow) GEControllerInputSave();
    if (record == nullptr)
        return 26;
    // Only a record is filled here; the live stack does not change until RestoreContext is called.
    int result = GEReadMainClass(*record, file);
    if (result == 0 && GESaveLoadIntList(record->m_Modes, file, false) != 0)
    {
        GELog("GESaveLoadList< int > failed");
        result = 1;
    }
    // Refused at once for the same reason as in RestoreContext: an index outside the modes is a crash later.
    if (result == 0 && !RecordFits(*record))
        result = 1;
    if (result != 0)
    {
        // Until it is added to the list the record belongs to this function, so each failure after
        // its allocation ends here, and a half-read record never reaches the list.
        delete record;
        return result;
    }
    GEAddRecord(records, record);
    return 0;
}

// Replaces the code in use by the table's entry for the file's code, in the mode stimuli and the
// group stimuli alike. Since the file's code is never changed, remaps do not pile up: if one table
// maps 30 to 44 and the next maps 30 to 30, the code in use is 30 again.
void GEControllerInput::RemapKeys(const int* table)
{
    auto remap = [table](std::vector<GEStimulus>& stimuli)
    {
        // File codes 0 to 255 index the table, so it must have 256 entries. The new code is not
        // checked here; TestStimulus answers 29 for one outside 0 to 254.
        for (GEStimulus& stimulus : stimuli)
            if (stimulus.device == GEStimulus::Keyboard && stimulus.fileCode >= 0 && stimulus.fileCode < 256)
                stimulus.code = table[stimulus.fileCode];
    };
    for (GEControllerMode& mode : m_Modes)
    {
        remap(mode.openStimuli);
        remap(mode.closeStimuli);
        for (GEStimulusGroup& group : mode.groups)
            remap(group.stimuli);
    }
}
