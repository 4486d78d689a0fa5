// The script tests (entries 86-94 of the dispatch table): each writes the state's test result, which picks
// the test item's branch A (set) or B (clear), and returns 135; a wrong owner or a missing flag is an error.
#include "Foundation/GEGameScenario.h"
#include "Foundation/GELog.h"
#include "Media/GERegistries.h"
#include "World/GEControllerInput.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KScriptSupport.h"
#include "level/KScriptableObject.h"

#include <strings.h>

using namespace kscript;

namespace
{
/// Mode 0: a < b; 1: a == b; 2: b < a; other modes leave the result as it was.
void Compare(KScriptableObject& state, int32_t mode, int32_t a, int32_t b)
{
    // The order of the operands matters: callers pass the live value as a and the value from the
    // script as b, so mode 0 asks whether the live value is below the script's.
    if (mode == 0)
        state.m_bTestResult = a < b ? 1 : 0;
    else if (mode == 1)
        state.m_bTestResult = a == b ? 1 : 0;
    else if (mode == 2)
        state.m_bTestResult = b < a ? 1 : 0;
}

// Ignores case. A null on either side is never a match, not even null against null, so callers can
// pass a name without checking it.
bool SameName(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// 0 TEST_RANDOM
int TestRandom(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    // The owner is checked before the result is touched, so on this error the result of the
    // previous test stays in place.
    if (AsPerso(state) == nullptr)
        return InvalidObject("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_RANDOM() Invalid Script Object");
    // With m_nRandom 3, mode 0 and value 5, 3 < 5 sets the result. Int() gives 0 for a field
    // outside the block, so a block too short for both fields compares as mode 0 against 0.
    Compare(state, Int(item, 0), state.m_nRandom, Int(item, 1));
    return kScriptSkip;
}

// 1 TEST_FLAGVALUE
int TestFlagValue(KControllerScript& controller, KScriptableObject& state, GEScenarioScript& item)
{
    // Both characters and objects may own this test, so it fails only when neither cast succeeds.
    if (AsPerso(state) == nullptr && AsObject(state) == nullptr)
        return InvalidObject("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_FLAGVALUE() Invalid Script Object");
    // Field 2 is the flag's name; mode and value come before it in the layout. The copy is always
    // NUL-terminated, even when the name fills its slot.
    const SlotText name = Text(item, 2);
    GEScenarioFlag* flag = nullptr;
    // The scenario pointer must be tested first, as GetFlag is called through it. A missing
    // scenario, a failed lookup and a null flag all end in the same error.
    if (controller.m_pScenario == nullptr || controller.m_pScenario->GetFlag(name.text, &flag) != 0 || flag == nullptr)
    {
        GELog("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_FLAGVALUE() Flag not found : %s", name.text);
        return 147;
    }
    Compare(state, Int(item, 0), flag->m_Value, Int(item, 1));
    return kScriptSkip;
}

// 2 TEST_NOISETYPE: kind k in 0..4 tests bit k + 1 of the hero's noise word.
int TestNoiseType(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (AsPerso(state) == nullptr)
        return InvalidObject("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_NOISETYPE() Invalid Script Object");
    // Cleared first, so that having no hero or a kind outside 0 to 4 reads as "not heard" and
    // takes branch B.
    state.m_bTestResult = 0;
    const int32_t kind = Int(item, 0);
    KPerso* hero = Hero();
    // Kind 2 tests 1 << 3, the value 8. Bit 0 of the word is never tested, and the range check
    // also keeps the shift count between 1 and 5.
    if (hero != nullptr && kind >= 0 && kind <= 4)
        state.m_bTestResult = (hero->GetNoise() & (1 << (kind + 1))) != 0 ? 1 : 0;
    return kScriptSkip;
}

// 3 TEST_LASTOBJECTTYPE
int TestLastObjectType(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (AsPerso(state) == nullptr)
        return InvalidObject("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_LASTOBJECTTYPE() Invalid Script Object");
    const SlotText name = Text(item, 0);
    state.m_bTestResult = state.m_pLastObject != nullptr && SameName(state.m_pLastObject->GetName(), name.text) ? 1 : 0;
    return kScriptSkip;
}

// 4 TEST_OBJININVENTORY
int TestObjectInInventory(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (AsPerso(state) == nullptr)
        return InvalidObject("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_OBJININVENTORY() Invalid Script Object");
    const SlotText name = Text(item, 0);
    bool found = false;
    // The inventory searched is the hero's, whoever owns the script; the owner was only checked
    // for its kind. The walk ends at the first match, and without a hero the result is clear.
    if (KPerso* hero = Hero())
        for (GEMultiListNode* node = hero->mInventory.GetHead(); node != nullptr && !found; node = node->next)
            found = SameName(static_cast<KObject*>(node->data)->GetName(), name.text);
    state.m_bTestResult = found ? 1 : 0;
    return kScriptSkip;
}

// 5 TEST_CONTROLMODE
int TestControlMode(KControllerScript&, KScriptableObject& state, GEScenarioScript& item)
{
    if (AsPerso(state) == nullptr)
        return InvalidObject("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_CONTROLMODE() Invalid Script Object");
    const SlotText name = Text(item, 0);
    GEControllerInput* input = Input();
    state.m_bTestResult = input != nullptr && SameName(input->GetCurrentModeName(), name.text) ? 1 : 0;
    return kScriptSkip;
}

// 6 TEST_ANYAGGRESSIVE
int TestAnyAggressive(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    // No owner check and no fields here: the answer does not depend on who runs the script, so any
    // owner may ask.
    bool any = false;
    for (GEMultiListNode* node = GEPersoRegistry.list.GetHead(); node != nullptr && !any; node = node->next)
    {
        // Entries are taken as GENamedObject and then narrowed at run time, so one that is not a
        // KPerso is passed over instead of being read as one.
        const auto* perso = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(node->data));
        any = perso != nullptr && perso->mAttackMode;
    }
    state.m_bTestResult = any ? 1 : 0;
    return kScriptSkip;
}

// 7 TEST_AM_I_DEAD
int TestAmIDead(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    KPerso* perso = AsPerso(state);
    if (perso == nullptr)
        return InvalidObject("KControllerScript::Test_ITMSUBTYPE_SCRIPT_TEST_AM_I_DEAD() Invalid Script Object");
    state.m_bTestResult = perso->mDead ? 1 : 0;
    return kScriptSkip;
}

// 8 TEST_DISGUISED: the current mode is exactly "DEGUISEMENT", or a mode of that name (any case) is on the
// stack.
int TestDisguised(KControllerScript&, KScriptableObject& state, GEScenarioScript&)
{
    bool disguised = false;
    if (GEControllerInput* input = Input())
    {
        // Without a controller input this block is skipped and the result is clear.
        disguised = input->IsCurrentMode("DEGUISEMENT");
        // Each stack index is checked against the mode count before GetMode is called with it.
        // Once a match is found, the remaining indices are no longer looked at.
        for (int index : input->GetStack())
            disguised = disguised || (index >= 0 && index < input->GetModeCount() &&
                                      SameName(input->GetMode(index).name.c_str(), "DEGUISEMENT"));
    }
    state.m_bTestResult = disguised ? 1 : 0;
    return kScriptSkip;
}
} // namespace

// The order must follow the codes 0x30000 to 0x30008. Handlers read fields through the layout of
// the item's own code, so a handler in the wrong slot would ask for the wrong kinds:
// TestLastObjectType run for 0x30002 would ask for text where the layout has an integer, and get
// "".
const KScriptHandler kscript::kTests[9] = {
    TestRandom,      TestFlagValue,     TestNoiseType, TestLastObjectType, TestObjectInInventory,
    TestControlMode, TestAnyAggressive, TestAmIDead,   TestDisguised,
};
