// The script dispatch table: the actions (entries 0-55, installed by KScriptActionsMoves.cpp,
// KScriptActionsCharacters.cpp, KScriptActionsScenario.cpp and KScriptActionsWorld.cpp), the events (56-85,
// no handler of their own) and the tests (86-94, KScriptTests.cpp). Every handler gets (controller,
// scriptable state, item) and returns 135 when the chain may go on, 134 to stay on the item, or an error code.
#include "Foundation/GELog.h"
#include "characters/KPerso.h"
#include "level/KControllerScript.h"
#include "level/KScriptActionsParts.h"

#include <cstdint>

GEMultiList gKScriptRemovedObjects;

KPerso* kscript::NamedPerso(const GEScenarioScript& item, int index, const char* notFound)
{
    const SlotText name = Text(item, index);
    KPerso* perso = KFindPerso(name.text);
    if (perso == nullptr)
        GELog(notFound, name.text);
    return perso;
}

using namespace kscript;

namespace
{
int NoOp(KControllerScript&, KScriptableObject&, GEScenarioScript&)
{
    return kScriptSkip;
}

struct DispatchTable
{
    KScriptHandler entries[kScriptDispatchEntries] = {};
    DispatchTable()
    {
        for (KScriptHandler& entry : entries)
            entry = NoOp;
        InstallMoveActions(entries);
        InstallCharacterActions(entries);
        InstallScenarioActions(entries);
        InstallWorldActions(entries);
        for (int n = 0; n < 9; ++n)
            entries[86 + n] = kTests[n];
    }
};

const DispatchTable& Table()
{
    static const DispatchTable table;
    return table;
}

// Group bases and sizes: group 1 actions (56), group 2 events (30), group 3 tests (9).
constexpr int kGroupBase[4] = {-1, 0, 56, 86};
constexpr int kGroupSize[4] = {0, 56, 30, 9};
} // namespace

KScriptHandler KScriptHandlerFor(int32_t code)
{
    if (code < 0)
        return nullptr;
    const int group = code >> 16;
    const int number = code & 0xFFFF;
    if (group < 1 || group > 3 || number >= kGroupSize[group])
        return nullptr;
    return Table().entries[kGroupBase[group] + number];
}

int32_t KScriptRandomValue(int r)
{
    // 1 + r * 12 / 32767 gives 13 for r = 32767: clamp to 12. 64-bit product, no overflow.
    const int64_t value = 1 + (static_cast<int64_t>(r) * 12) / 32767;
    if (value < 1)
        return 1;
    return value > 12 ? 12 : static_cast<int32_t>(value);
}
