// The keyboard and pad pages bind keys and buttons to the hero's controls: a rebound key is what the input
// controller then listens to, and it survives a restart through the registry preferences.
#include "MenuFixture.h"
#include "World/GEActor.h"
#include "World/GEControllerInput.h"
#include "World/GEStringHolder.h"
#include "characters/KHeroControls.h"
#include "menus/KControlBindings.h"
#include "platform/registry.h"

#include <fstream>
#include <sstream>

using namespace menu_test;

namespace
{
constexpr int kJ = 36, kY = 21, kF5 = 63, kSpace = 57, kLeftAlt = 56;

std::vector<std::string> TakeOrders(GEActor& actor)
{
    std::vector<std::string> out;
    while (GEMultiListNode* head = actor.m_pOrders->GetHead())
    {
        auto* holder = static_cast<GEStringHolder*>(head->data);
        out.insert(out.begin(), holder->m_pText);
        delete holder;
        actor.m_pOrders->RemoveStart();
    }
    return out;
}

/// A controller file whose base mode jumps on the jump control's default key and acts on the action
/// control's, by their built-in names.
std::string ControllerFile()
{
    return std::string("[NB_MODE] 1\n[OPEN_STIMULI] 0\n[CLOSE_STIMULI] 0\n"
                       "[MODE] NORMAL\n[NB_STIMULI_AND_ORDER_NAMES] 2\n"
                       "[STIMULI] 1\n[KEY] ") +
           GEKeyboardManager::GetKeyName(kLeftAlt) +
           "\n[ORDER_NAMES] 1\n[NAME] SAUTER\n"
           "[STIMULI] 1\n[KEY] " +
           GEKeyboardManager::GetKeyName(kSpace) + "\n[ORDER_NAMES] 1\n[NAME] AGIR\n";
}

class ControlsTest : public MenuTest
{
protected:
    /// The orders the controller sends in one frame with these keys held.
    std::vector<std::string> OrdersWith(GEControllerInput& controller, GEActor& hero, std::vector<int> held)
    {
        for (int key : {kJ, kSpace, kLeftAlt})
            input::InjectKey(key, false);
        for (int key : held)
            input::InjectKey(key, true);
        GEKeyboardManager::Handle();
        EXPECT_EQ(controller.Handle(), 0);
        std::vector<std::string> orders = TakeOrders(hero);
        for (int key : held)
            input::InjectKey(key, false);
        GEKeyboardManager::Handle();
        GEKeyboardManager::Reset();
        return orders;
    }
};
} // namespace

TEST_F(ControlsTest, AReboundKeyDrivesTheInputControllerAndSurvivesARestart)
{
    WriteFile("Datas/Controllers/PersoKeyboard.ctl", ToBytes(ControllerFile()));
    auto controller = std::make_unique<GEControllerInput>(false);
    ASSERT_EQ(controller->Load("Datas\\Controllers\\PersoKeyboard.ctl"), 0);
    GEActor hero(false);
    controller->AddActor(&hero);
    gKestraneGlobals.controllerInput() = controller.get();
    EXPECT_EQ(OrdersWith(*controller, hero, {kLeftAlt}), std::vector<std::string>{"SAUTER"});

    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_GAME_OPTIONS_CONTROLS), 0);
    ASSERT_NE(m_pMenus->GetControlValueText(0), nullptr);
    // Row 0 (jump): Validate waits for a key; F5 is refused and waiting goes on; J is taken.
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_TRUE(m_pMenus->IsWaitingForInput());
    EXPECT_EQ(Key(kF5), 0);
    EXPECT_TRUE(m_pMenus->IsWaitingForInput());
    EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[KCONTROL_JUMP_HBLOW], kLeftAlt);
    EXPECT_EQ(Key(kJ), 0);
    EXPECT_FALSE(m_pMenus->IsWaitingForInput());
    EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[KCONTROL_JUMP_HBLOW], kJ);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_OPTIONS_CONTROLS);

    // Row 2 (action) takes the jump's new key: jump is left on key 0.
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Key(kJ), 0);
    EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[KCONTROL_ACTION_KICK_TALK], kJ);
    EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[KCONTROL_JUMP_HBLOW], 0);
    // Back to the jump: bound to Space, the action's old key.
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_EQ(Key(kSpace), 0);
    EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[KCONTROL_JUMP_HBLOW], kSpace);
    // The hero reads the same table: his jump is on Space, his action on J.
    EXPECT_EQ(gHeroControls[KCONTROL_JUMP_HBLOW].key(), kSpace);
    EXPECT_EQ(gHeroControls[KCONTROL_ACTION_KICK_TALK].key(), kJ);
    EXPECT_EQ(Key(kEscape), 0);
    EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_OPTIONS);

    // The controller now jumps on Space and acts on J; left Alt does nothing.
    gKestraneGlobals.controllerInput() = nullptr;
    EXPECT_EQ(OrdersWith(*controller, hero, {kSpace}), std::vector<std::string>{"SAUTER"});
    EXPECT_EQ(OrdersWith(*controller, hero, {kJ}), std::vector<std::string>{"AGIR"});
    EXPECT_TRUE(OrdersWith(*controller, hero, {kLeftAlt}).empty());

    // Shutdown writes the preferences; a new run reads them and applies them to a new controller.
    ASSERT_EQ(gKestraneGlobals.prefs().Save(), 0);
    std::ifstream file(getenv("ZPX_REGISTRY_FILE"));
    std::stringstream stored;
    stored << file.rdbuf();
    EXPECT_NE(stored.str().find("CONTROL_JUMP_HBLOW"), std::string::npos);
    platform::RegistryReload();
    gKestraneGlobals.Reset();
    EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[KCONTROL_JUMP_HBLOW], kLeftAlt);
    ASSERT_EQ(gKestraneGlobals.prefs().Load(), 0);
    EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[KCONTROL_JUMP_HBLOW], kSpace);
    EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[KCONTROL_ACTION_KICK_TALK], kJ);
    controller = std::make_unique<GEControllerInput>(false);
    ASSERT_EQ(controller->Load("Datas\\Controllers\\PersoKeyboard.ctl"), 0);
    controller->AddActor(&hero);
    KApplyControlKeys(controller.get(), gKestraneGlobals.prefs().controlKeys);
    EXPECT_EQ(OrdersWith(*controller, hero, {kSpace}), std::vector<std::string>{"SAUTER"});
    EXPECT_EQ(OrdersWith(*controller, hero, {kJ}), std::vector<std::string>{"AGIR"});

    // The reset row brings every default back, and the controller with it.
    gKestraneGlobals.controllerInput() = controller.get();
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_GAME_OPTIONS_CONTROLS), 0);
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Row(), 11);
    EXPECT_EQ(Key(kEnter), 0);
    for (int c = 0; c < KCONTROL_COUNT; ++c)
        EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[c], kControls[c].defaultKey) << kControls[c].name;
    EXPECT_EQ(OrdersWith(*controller, hero, {kLeftAlt}), std::vector<std::string>{"SAUTER"});
    gKestraneGlobals.controllerInput() = nullptr;
}

// Each kind of key pressed for the jump's row, and what the sixteen keys are then and after a restart: a free
// key is taken; another action's key is taken from it (that action is left on key 0); a direction's arrow and
// F5 are refused and waiting goes on. In every case no key holds two controls, before and after the restart.
TEST_F(ControlsTest, EveryKindOfKeyBoundOnThePageKeepsOneMeaningAcrossARestart)
{
    struct KEY_BIND_CASE
    {
        const char* Kind;
        int Key;
        bool Taken;
        int Loser; // the control left on key 0, -1 for none
    };
    const KEY_BIND_CASE cases[] = {
        {"a free key", kJ, true, -1},
        {"another action's key", kSpace, true, KCONTROL_ACTION_KICK_TALK},
        {"the camera's reset key, which the page does not list", kY, true, KCONTROL_RESET_CAMERA},
        {"the forward arrow", kUp, false, -1},
        {"the backward arrow", kDown, false, -1},
        {"the left arrow", kLeft, false, -1},
        {"the right arrow", kRight, false, -1},
        {"F5", kF5, false, -1},
    };
    ASSERT_EQ(StartMenus("English"), 0);
    for (const KEY_BIND_CASE& c : cases)
    {
        SCOPED_TRACE(c.Kind);
        gKestraneGlobals.prefs().SetDefaults();
        ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_GAME_OPTIONS_CONTROLS), 0);
        ASSERT_EQ(Row(), 0);
        EXPECT_EQ(Key(kEnter), 0);
        ASSERT_TRUE(m_pMenus->IsWaitingForInput());
        EXPECT_EQ(Key(c.Key), 0);
        EXPECT_EQ(m_pMenus->IsWaitingForInput(), !c.Taken);

        int expected[KCONTROL_COUNT];
        for (int k = 0; k < KCONTROL_COUNT; ++k)
            expected[k] = kControls[k].defaultKey;
        if (c.Taken)
            expected[KCONTROL_JUMP_HBLOW] = c.Key;
        if (c.Loser >= 0)
            expected[c.Loser] = 0;
        auto expect_keys = [&](const char* when)
        {
            for (int k = 0; k < KCONTROL_COUNT; ++k)
            {
                EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[k], expected[k]) << when << ": " << kControls[k].name;
                EXPECT_EQ(gHeroControls[k].key(), expected[k]) << when << ": the hero's " << kControls[k].name;
                for (int other = 0; other < k && expected[k] != 0; ++other)
                {
                    EXPECT_NE(gKestraneGlobals.prefs().controlKeys[other], expected[k])
                        << when << ": " << kControls[other].name << " and " << kControls[k].name;
                }
            }
        };
        expect_keys("on the page");

        ASSERT_EQ(gKestraneGlobals.prefs().Save(), 0);
        platform::RegistryReload();
        gKestraneGlobals.Reset();
        ASSERT_EQ(gKestraneGlobals.prefs().Load(), 0);
        expect_keys("after a restart");
    }
}

// Left and right move by a column's height on both pages, the rows under the columns included: the keyboard
// page lists its eleven actions (six on the left, five on the right) and the reset row; the pad page its ten
// actions in columns of five, the reset row and the pad switch.
TEST_F(ControlsTest, TheColumnsOfTheKeyPagesAreReachedWithLeftAndRight)
{
    ASSERT_EQ(StartMenus("English"), 0);
    struct COLUMN_MOVE
    {
        int Key, Row;
    };
    const struct
    {
        KGameMenusPage Page;
        std::vector<COLUMN_MOVE> Moves;
    } pages[] = {
        {KGAMEMENUS_PAGE_GAME_OPTIONS_CONTROLS,
         {{kRight, 6}, {kRight, 6}, {kLeft, 0}, {kUp, 11}, {kLeft, 5}, {kRight, 11}, {kUp, 10}, {kLeft, 4}}},
        {KGAMEMENUS_PAGE_OPTIONS_JOYPAD,
         {{kRight, 5},
          {kLeft, 0},
          {kUp, 11},
          {kLeft, 6},
          {kUp, 5},
          {kUp, 4},
          {kDown, 5},
          {kDown, 6},
          {kDown, 7},
          {kDown, 8},
          {kDown, 9},
          {kDown, 10},
          {kLeft, 5},
          {kLeft, 0}}},
    };
    for (const auto& page : pages)
    {
        SCOPED_TRACE(page.Page);
        ASSERT_EQ(m_pMenus->GoToPage(page.Page), 0);
        ASSERT_EQ(Row(), 0);
        for (size_t i = 0; i < page.Moves.size(); ++i)
        {
            EXPECT_EQ(Key(page.Moves[i].Key), 0);
            EXPECT_EQ(Row(), page.Moves[i].Row) << "move " << i;
        }
    }
    // The keyboard page's last action row is walking; its reset row restores the camera's reset key too.
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_GAME_OPTIONS_CONTROLS), 0);
    EXPECT_EQ(m_pMenus->GetControlValueText(11), nullptr);
    ASSERT_NE(m_pMenus->GetControlValueText(10), nullptr);
    gKestraneGlobals.prefs().controlKeys[KCONTROL_RESET_CAMERA] = 0;
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Row(), 11);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_FALSE(m_pMenus->IsWaitingForInput());
    EXPECT_EQ(gKestraneGlobals.prefs().controlKeys[KCONTROL_RESET_CAMERA], 21);
}

TEST_F(ControlsTest, PadButtonsAreBoundAndThePadSwitchedOff)
{
    OpenPad();
    ASSERT_EQ(StartMenus("English"), 0);
    ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_OPTIONS_JOYPAD), 0);
    // Row 1 (block, button 1) takes button 5, which the change-target control held: it becomes unbound.
    EXPECT_EQ(Key(kDown), 0);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_TRUE(m_pMenus->IsWaitingForInput());
    EXPECT_EQ(Pad(5), 0);
    EXPECT_FALSE(m_pMenus->IsWaitingForInput());
    EXPECT_EQ(gKestraneGlobals.prefs().padButtons[KCONTROL_HIDE_BLOCK], 5);
    EXPECT_EQ(gKestraneGlobals.prefs().padButtons[KCONTROL_CHANGE_TARGET], kPadButtonUnbound);
    EXPECT_EQ(gHeroControls[KCONTROL_HIDE_BLOCK].padButton(), 5); // the hero's table is the same
    // Row 11 switches the pad off: the pad's navigation stops, the keyboard's goes on.
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Row(), 11);
    EXPECT_EQ(Key(kEnter), 0);
    EXPECT_FALSE(gKestraneGlobals.prefs().joypadEnabled);
    EXPECT_EQ(m_pPad->enabled, 0);
    EXPECT_EQ(Pad(kPadDown), 0);
    EXPECT_EQ(Row(), 11);
    // Row 10 restores the default buttons.
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Key(kEnter), 0);
    for (int c = KCONTROL_JUMP_HBLOW; c < KCONTROL_COUNT; ++c)
        EXPECT_EQ(gKestraneGlobals.prefs().padButtons[c], kControls[c].defaultPadButton) << kControls[c].name;
}

// With no controller attached a wait for a pad button could never end: no key, click or pad would leave the
// page. Escape, another key or the right mouse button end the wait and the row keeps its button; the page is
// then left with Escape as always. The same holds with a pad attached that gives no button.
class PadWaitTest : public ControlsTest
{
protected:
    void CheckTheWaitEnds()
    {
        ASSERT_EQ(StartMenus("English"), 0);
        ASSERT_EQ(m_pMenus->GoToPage(KGAMEMENUS_PAGE_OPTIONS_JOYPAD), 0);
        ASSERT_NE(m_pMenus->GetControlValueText(0), nullptr);
        const float buttonWidth = m_pMenus->GetControlValueText(0)->GetWidth();
        const int jumpButton = gKestraneGlobals.prefs().padButtons[KCONTROL_JUMP_HBLOW];
        for (const int endKey : {kEscape, kSpace})
        {
            EXPECT_EQ(Key(kEnter), 0);
            EXPECT_TRUE(m_pMenus->IsWaitingForInput());
            EXPECT_NE(m_pMenus->GetControlValueText(0)->GetWidth(), buttonWidth); // "???"
            EXPECT_EQ(Key(endKey), 0);
            EXPECT_FALSE(m_pMenus->IsWaitingForInput()) << endKey;
            EXPECT_EQ(Page(), KGAMEMENUS_PAGE_OPTIONS_JOYPAD);
            EXPECT_EQ(gKestraneGlobals.prefs().padButtons[KCONTROL_JUMP_HBLOW], jumpButton);
            EXPECT_EQ(m_pMenus->GetControlValueText(0)->GetWidth(), buttonWidth); // its button again
        }
        // The right mouse button ends the wait too.
        EXPECT_EQ(Key(kEnter), 0);
        input::InjectMouseButton(input::kMouseRight, true);
        EXPECT_EQ(Frame(), 0);
        input::InjectMouseButton(input::kMouseRight, false);
        EXPECT_EQ(Frame(), 0);
        EXPECT_FALSE(m_pMenus->IsWaitingForInput());
        EXPECT_EQ(Key(kEscape), 0);
        EXPECT_EQ(Page(), KGAMEMENUS_PAGE_GAME_OPTIONS);
    }
};

TEST_F(PadWaitTest, WithNoControllerAttached)
{
    ASSERT_EQ(gKestraneGlobals.pad(), nullptr);
    CheckTheWaitEnds();
}

TEST_F(PadWaitTest, WithAControllerThatGivesNoButton)
{
    OpenPad();
    CheckTheWaitEnds();
}
