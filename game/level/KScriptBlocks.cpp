/*
 * Holds one fixed table that says, for each script action and test code, how large its parameter
 * block is and where each field sits in it, and gives access by whole table or by code. The
 * readers in KScriptSupport.cpp look a row up by the item's code, then use the field's kind,
 * offset and width to read the raw bytes. Lookup works out a row's position from the code instead
 * of searching, so rows must stay in code order without gaps, actions before tests. In a row,
 * fields must not overlap: CHANGEFLAGVALUE's text starts at 1 and is 35 wide, so it ends just
 * before the integer at 36.
 */
#include "level/KScriptBlocks.h"

namespace
{
// clang-format off
const KScriptBlockLayout kLayouts[] = {
    {0x10000, "PLACEENTITY", 129, {{KScriptField::Text, 1, 128, "dummy"}}},
    {0x10001, "HIDE", 1, {}},
    {0x10002, "SHOW", 1, {}},
    {0x10003, "UNUSED3", 129, {}},
    {0x10004, "UNUSED4", 2, {}},
    {0x10005, "SETORDER", 129, {{KScriptField::Text, 1, 128, "order"}}},
    {0x10006, "FACEPLAYER", 1, {}},
    {0x10007, "DIALOG", 16, {{KScriptField::Int, 4, 4, "dialogue file"}, {KScriptField::Int, 8, 4, "dialogue"}}},
    {0x10008, "GOTOWAYPOINT", 129, {{KScriptField::Text, 1, 128, "destination"}}},
    {0x10009, "FOLLOWPATH", 4108, {{KScriptField::Text, 1, 64, "name0"}, {KScriptField::Flag, 4104, 1, "loop"}}},
    {0x1000A, "DORANDOM", 1, {}},
    {0x1000B, "ATTACKMODE", 2, {{KScriptField::Flag, 1, 1, "flag"}}},
    {0x1000C, "CHANGECHAPTER", 129, {{KScriptField::Text, 1, 128, "chapter"}}},
    {0x1000D, "TRIGGERSTATE", 130, {{KScriptField::Text, 1, 128, "trigger"}, {KScriptField::Flag, 129, 1, "flag"}}},
    {0x1000E, "THROWEVENT", 257, {{KScriptField::Text, 1, 128, "script"}, {KScriptField::Text, 129, 128, "target"}}},
    {0x1000F, "STOP", 1, {}},
    {0x10010, "CHANGEFLAGVALUE", 40, {{KScriptField::Text, 1, 35, "flag"}, {KScriptField::Int, 36, 4, "value"}}},
    {0x10011, "EVENTSTATE", 130, {{KScriptField::Text, 1, 128, "script"}, {KScriptField::Flag, 129, 1, "flag"}}},
    {0x10012, "WAIT", 8, {{KScriptField::Int, 4, 4, "milliseconds"}}},
    {0x10013, "SETORIENTATION", 8, {{KScriptField::Int, 4, 4, "degrees"}}},
    {0x10014, "PLAYERINPUT", 2, {{KScriptField::Flag, 1, 1, "flag"}}},
    {0x10015, "TRACKNPC", 130, {{KScriptField::Text, 1, 128, "perso"}, {KScriptField::Flag, 129, 1, "flag"}}},
    {0x10016, "WAITSTATE", 129, {{KScriptField::Text, 1, 128, "state"}}},
    {0x10017, "GOTONOISEPOSITION", 1, {}},
    {0x10018, "WAITDIALOG", 1, {}},
    {0x10019, "SETACTIVECAMERA", 65, {{KScriptField::Text, 1, 64, "camera"}}},
    {0x1001A, "FADE", 12, {{KScriptField::Flag, 1, 1, "flags"}, {KScriptField::Flag, 2, 1, "red"}, {KScriptField::Flag, 3, 1, "green"}, {KScriptField::Flag, 4, 1, "blue"}, {KScriptField::Int, 8, 4, "milliseconds"}}},
    {0x1001B, "PLAYMOVIE", 65, {{KScriptField::Text, 1, 64, "movie"}}},
    {0x1001C, "WAITMOVIE", 1, {}},
    {0x1001D, "GOTOLASTSEENPOSITION", 1, {}},
    {0x1001E, "FACENPC", 33, {{KScriptField::Text, 1, 32, "perso"}}},
    {0x1001F, "ADDREMOBJINVENT", 44, {{KScriptField::Text, 1, 35, "perso"}, {KScriptField::Int, 36, 4, "object"}, {KScriptField::Int, 40, 4, "add"}}},
    {0x10020, "CHANGESTEALFLAG", 34, {{KScriptField::Flag, 1, 1, "flag"}, {KScriptField::Text, 2, 32, "perso"}}},
    {0x10021, "PLAYSOUND", 33, {{KScriptField::Text, 1, 32, "sound"}}},
    {0x10022, "SHOWHIDECHILD", 34, {{KScriptField::Text, 1, 32, "node"}, {KScriptField::Flag, 33, 1, "flag"}}},
    {0x10023, "CHANGECOLLIDEFLAG", 2, {{KScriptField::Flag, 1, 1, "flag"}}},
    {0x10024, "DISABLESNDDETECTION", 34, {{KScriptField::Text, 1, 32, "perso"}, {KScriptField::Flag, 33, 1, "flag"}}},
    {0x10025, "DISABLEVISDETECTION", 34, {{KScriptField::Text, 1, 32, "perso"}, {KScriptField::Flag, 33, 1, "flag"}}},
    {0x10026, "DISABLEINTOBJHIGHLIGHTS", 2, {{KScriptField::Flag, 1, 1, "flag"}}},
    {0x10027, "CHANGERCVGOLDFLAG", 34, {{KScriptField::Flag, 1, 1, "flag"}, {KScriptField::Text, 2, 32, "perso"}}},
    {0x10028, "CHANGERCVOBJFLAG", 34, {{KScriptField::Flag, 1, 1, "flag"}, {KScriptField::Text, 2, 32, "perso"}}},
    {0x10029, "ORIENTTONOISEPOSITION", 33, {{KScriptField::Text, 1, 32, "perso"}}},
    {0x1002A, "INVENTORY", 2, {{KScriptField::Flag, 1, 1, "flag"}}},
    {0x1002B, "CHANGETRIGGERSTATE", 44, {{KScriptField::Text, 1, 32, "trigger"}, {KScriptField::Flag, 33, 1, "smoothIn"}, {KScriptField::Flag, 34, 1, "smoothOut"}, {KScriptField::Float, 36, 4, "smoothInDelay"}, {KScriptField::Float, 40, 4, "smoothOutDelay"}}},
    {0x1002C, "GOTOWAYPOINT_WITHCOLLIDE", 34, {{KScriptField::Text, 1, 32, "destination"}, {KScriptField::Flag, 33, 1, "collide"}}},
    {0x1002D, "GO_ON_STATE_AUTOMAT", 33, {{KScriptField::Text, 1, 32, "state"}}},
    {0x1002E, "ENABLE_DAMAGE", 2, {{KScriptField::Flag, 1, 1, "flag"}}},
    {0x1002F, "SHOW_VISION_FIELD", 34, {{KScriptField::Text, 1, 32, "perso"}, {KScriptField::Flag, 33, 1, "flag"}}},
    {0x10030, "CHANGE_VISION_FIELD_COLOR", 40, {{KScriptField::Text, 1, 35, "perso"}, {KScriptField::Int, 36, 4, "choice"}}},
    {0x10031, "CHANGEKNOCKOUTFLAG", 34, {{KScriptField::Flag, 1, 1, "flag"}, {KScriptField::Text, 2, 32, "perso"}}},
    {0x10032, "PLAYERINPUT_STD", 2, {{KScriptField::Flag, 1, 1, "flag"}}},
    {0x10033, "SUICIDE_NPC", 34, {{KScriptField::Text, 1, 32, "perso"}}},
    {0x10034, "ENABLESCRIPT", 2, {{KScriptField::Flag, 1, 1, "flag"}}},
    {0x10035, "ENABLE_DUMMY", 66, {{KScriptField::Flag, 1, 1, "flag"}, {KScriptField::Text, 2, 64, "dummy"}}},
    {0x10036, "RESTARTLEVEL", 1, {}},
    {0x10037, "ENDGAME", 1, {}},
    {0x30000, "TEST_RANDOM", 12, {{KScriptField::Int, 4, 4, "mode"}, {KScriptField::Int, 8, 4, "value"}}},
    {0x30001, "TEST_FLAGVALUE", 76, {{KScriptField::Int, 4, 4, "mode"}, {KScriptField::Int, 8, 4, "value"}, {KScriptField::Text, 12, 64, "flag"}}},
    {0x30002, "TEST_NOISETYPE", 8, {{KScriptField::Int, 4, 4, "kind"}}},
    {0x30003, "TEST_LASTOBJECTTYPE", 65, {{KScriptField::Text, 1, 64, "object"}}},
    {0x30004, "TEST_OBJININVENTORY", 65, {{KScriptField::Text, 1, 64, "object"}}},
    {0x30005, "TEST_CONTROLMODE", 33, {{KScriptField::Text, 1, 32, "mode"}}},
    {0x30006, "TEST_ANYAGGRESSIVE", 1, {}},
    {0x30007, "TEST_AM_I_DEAD", 1, {}},
    {0x30008, "TEST_DISGUISED", 1, {}},
};
// clang-format on
} // namespace

// Gives the whole table for a caller that wants to walk every row. The pointer is to static
// constant data, so it stays valid for the whole run and must not be freed.
const KScriptBlockLayout* KScriptBlockLayouts(int* count)
{
    // The count is optional: a caller that passes null still gets the table. It is worked out from
    // the array's size, so it follows when rows are added.
    if (count != nullptr)
        *count = static_cast<int>(sizeof(kLayouts) / sizeof(kLayouts[0]));
    return kLayouts;
}

// Splits the code into a group (upper 16 bits) and a number (lower 16 bits) and turns them into a
// row index. Actions are group 1 and start at row 0; tests are group 3 and start at row 56. For
// 0x30002 the group is 3 and the number 2, so the row is 56 + 2 = 58, TEST_NOISETYPE. Field()
// relies on the null result for an unknown code and then answers with an empty field.
const KScriptBlockLayout* KFindScriptBlockLayout(int32_t code)
{
    // Actions 0x10000-0x10037 are the first 56 layouts, tests 0x30000-0x30008 the next 9.
    constexpr int kActions = 56;
    // 65 rows at present, which leaves 65 - 56 = 9 for the tests. A new action needs kActions
    // raised with it, or every test would be looked up one row too early.
    constexpr int kCount = static_cast<int>(sizeof(kLayouts) / sizeof(kLayouts[0]));
    // Turned away before the shift, so the group and number below are always taken from a
    // non-negative value.
    if (code < 0)
        return nullptr;
    const int group = code >> 16;
    const int number = code & 0xFFFF;
    // Stays -1 for a group other than 1 or 3 and for a number past the end of its group, such as
    // 0x10038, whose number 56 is not below kActions.
    int index = -1;
    if (group == 1 && number < kActions)
        index = number;
    else if (group == 3 && number < kCount - kActions)
        index = kActions + number;
    // The index is tested first, so -1 never reaches the array. The row's own code must match as
    // well: if a row were put out of order, the lookup would give null and not the layout of some
    // other block.
    return index >= 0 && kLayouts[index].code == code ? &kLayouts[index] : nullptr;
}
