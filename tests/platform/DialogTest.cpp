/*
 * Exercises the platform dialogs with scripted input: a template lists the controls, a procedure
 * receives the messages, and DialogAction steps stand in for the user. The DialogRun tests queue a
 * script, run a modal dialog and compare the end code and the lines a Recorder collected. The
 * DialogControls tests create a dialog directly and call it or perform single actions on it. The
 * DataExchange and Sheet tests move values between controls and variables, mostly through a
 * SettingsPage that commits its copy on apply. Queued scripts outlive a test, so both fixtures
 * clear them before each one.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
using platform::Dialog;
using platform::DialogAction;
using platform::DialogScript;

constexpr int kCombo = 1003;
constexpr int kList = 1004;
constexpr int kCheck = 1011;
// Hidden by RecordingProc during initialisation, not by the template, so dialogs made with another
// procedure still show it.
constexpr int kHiddenCheck = 1002;
constexpr int kEdit = 1020;
constexpr int kExit = 1009;
constexpr int kRadioA = 1030;
constexpr int kRadioB = 1031;
constexpr int kRadioC = 1032; // starts a second group
constexpr unsigned kRefill = platform::kWmUser + 1;

// Shared by nearly all tests here, so its order matters. The combo box is the first control that
// can take the focus, which the focus checks expect. The third flag on kRadioA and kRadioC starts
// a group: A and B exclude each other, while C stands apart.
platform::DialogTemplate MakeTemplate()
{
    using platform::ControlKind;
    platform::DialogTemplate t;
    t.caption = "Test Dialog";
    t.controls = {
        {1012, ControlKind::Static, "Video Device :"},
        {kCombo, ControlKind::ComboBox, ""},
        {kList, ControlKind::ListBox, ""},
        {kCheck, ControlKind::CheckBox, "Apply shadows"},
        {kHiddenCheck, ControlKind::CheckBox, "Fullscreen"},
        {kEdit, ControlKind::Edit, ""},
        {kRadioA, ControlKind::RadioButton, "A", true, true, true},
        {kRadioB, ControlKind::RadioButton, "B"},
        {kRadioC, ControlKind::RadioButton, "C", true, true, true},
        {platform::kIdOk, ControlKind::DefPushButton, "&Launch Game"},
        {kExit, ControlKind::PushButton, "E&xit Game"},
    };
    return t;
}

// What a procedure saw, one line per message.
struct Recorder
{
    std::vector<std::string> lines;
    // With this and endOnCancel cleared, the procedure still records the commands but no longer
    // ends the dialog on them.
    bool endOnOk = true;
    bool endOnCancel = true;
    // Ends the dialog with 177 from inside the init message, before its posted refill can be
    // delivered.
    bool endInInit = false;
    // Makes each refill post the next one, so the queue of posted messages never runs empty.
    bool postForever = false;
};

// The recorder's address arrives as lParam of the init message and is kept as the dialog's user
// data, from where every later message reads it. It has to be stored before the read below,
// because the init case already uses the recorder.
intptr_t RecordingProc(Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (message == platform::kWmInitDialog)
        dialog.SetUserData(lParam);
    auto* recorder = reinterpret_cast<Recorder*>(dialog.GetUserData());
    switch (message)
    {
    case platform::kWmInitDialog:
        recorder->lines.push_back("init");
        // The list has one item until the posted refill adds "second", so a test can tell from the
        // combo box whether the refill has run.
        dialog.ListAdd(kCombo, "first");
        dialog.ShowItem(kHiddenCheck, false);
        // The number tells the refills apart in the record: 7 was posted by initialisation, 8 by a
        // change of the combo box.
        dialog.PostMessage(kRefill, 7, 0);
        if (recorder->endInInit)
            dialog.EndDialog(177);
        return 1;
    case kRefill:
        recorder->lines.push_back("refill " + std::to_string(wParam));
        dialog.ListAdd(kCombo, "second");
        // A selection made in code sends no kCbnSelChange. If it did, each refill would cause
        // another one through the command case.
        dialog.ListSetSelection(kCombo, 0);
        if (recorder->postForever)
            dialog.PostMessage(kRefill, wParam, 0);
        return 1;
    case platform::kWmCommand:
    {
        // wParam packs the control's id together with the notification code, so both have to be
        // unpacked before comparing.
        int id = platform::CommandId(wParam);
        int code = platform::CommandCode(wParam);
        recorder->lines.push_back("command " + std::to_string(id) + " " + std::to_string(code));
        if (id == kCombo && code == platform::kCbnSelChange)
            dialog.PostMessage(kRefill, 8, 0);
        if (id == kExit)
            dialog.EndDialog(3);
        if (id == platform::kIdOk && recorder->endOnOk)
            dialog.EndDialog(0);
        if (id == platform::kIdCancel && recorder->endOnCancel)
            dialog.EndDialog(2);
        return 1;
    }
    case platform::kWmClose:
        recorder->lines.push_back("close");
        return 0; // default handling: a click on IDCANCEL
    default:
        return 0;
    }
}

class DialogRun : public ::testing::Test
{
protected:
    void SetUp() override { platform::ClearDialogScripts(); }
    void TearDown() override { platform::ClearDialogScripts(); }
    // Queues the script first, because the run takes it from the queue when it starts. Passing the
    // recorder by address is enough, as DialogBox returns only after the dialog has ended.
    intptr_t Run(Recorder& recorder, DialogScript script)
    {
        platform::QueueDialogScript(std::move(script));
        return platform::DialogBox(MakeTemplate(), RecordingProc, reinterpret_cast<intptr_t>(&recorder));
    }
};

TEST_F(DialogRun, DeliversInitPostedMessagesAndCommandsInOrderAndReturnsTheEndCode)
{
    Recorder recorder;
    std::string comboText;
    // Select(kCombo, 1) can succeed only because the refill posted during init has added a second
    // item by then.
    intptr_t code = Run(recorder, {DialogAction::Inspect([&](Dialog& d) { comboText = d.GetItemText(kCombo); }),
                                   DialogAction::Select(kCombo, 1), DialogAction::Check(kCheck, true),
                                   DialogAction::Check(kCheck, true), // already checked: no click
                                   DialogAction::SetText(kEdit, "12"), DialogAction::Click(kExit),
                                   DialogAction::Click(platform::kIdOk)}); // after the end: not played
    EXPECT_EQ(code, 3);
    EXPECT_EQ(comboText, "first"); // the posted message ran before the first action
    // Selecting sends code 1, which makes the procedure post refill 8, and that is handled before
    // the next action. The repeated Check adds no line. 768 is EN_CHANGE from the edit box, and 0
    // is a button's click. The click on kExit ends the run with 3, so no line for kIdOk follows.
    std::vector<std::string> expected = {"init",           "refill 7",         "command 1003 1", "refill 8",
                                         "command 1011 0", "command 1020 768", "command 1009 0"};
    EXPECT_EQ(recorder.lines, expected);
}

TEST_F(DialogRun, AScriptThatRunsOutPressesEnterThenEscape)
{
    // Enter counts as a click on the default button, kIdOk, for which the procedure ends the
    // dialog with 0.
    Recorder takesEnter;
    EXPECT_EQ(Run(takesEnter, {}), 0);
    EXPECT_EQ(takesEnter.lines.back(), "command 1 0");

    // Enter is recorded but does not end the dialog, so Escape follows as command 2. It arrives
    // although the template has no control with the id kIdCancel.
    Recorder ignoresEnter;
    ignoresEnter.endOnOk = false;
    EXPECT_EQ(Run(ignoresEnter, {}), 2);
    EXPECT_EQ(ignoresEnter.lines.back(), "command 2 0");

    // With both keys ignored nothing is left that could end the dialog, so the run gives up with
    // -1 instead of waiting forever.
    Recorder neverEnds;
    neverEnds.endOnOk = false;
    neverEnds.endOnCancel = false;
    EXPECT_EQ(Run(neverEnds, {}), -1);
}

TEST_F(DialogRun, TheCloseBoxBecomesCancelWhenTheProcedureLeavesIt)
{
    Recorder recorder;
    // The procedure answers the close message with 0, so the default handling sends the cancel
    // command, which ends the run with 2. Both lines must appear, in this order.
    EXPECT_EQ(Run(recorder, {DialogAction::Close()}), 2);
    EXPECT_EQ(recorder.lines[recorder.lines.size() - 2], "close");
    EXPECT_EQ(recorder.lines.back(), "command 2 0");
}

TEST_F(DialogRun, ActionsAUserCouldNotDoFailTheRun)
{
    // Each entry breaks one condition for a user's action: the control must exist, be visible and
    // be of a fitting kind, and the item or text must be in the list.
    const DialogAction unreachable[] = {
        DialogAction::Check(kHiddenCheck, true),    // hidden by the procedure
        DialogAction::Click(4242),                  // no such control
        DialogAction::Select(kCombo, 5),            // no such item
        DialogAction::SelectText(kCombo, "third"),  // no such text
        DialogAction::SetText(kCombo, "typed"),     // not an edit box
        DialogAction::Select(kEdit, 0),             // not a list
        DialogAction::Check(platform::kIdOk, true), // not a check box
        DialogAction::Page(1),                      // not a sheet
    };
    // Every action gets a run of its own, since the first failure ends a run. An action that was
    // merely skipped would show up here: the script would run out, Enter would end the dialog and
    // the code would be 0, not -1.
    for (const DialogAction& action : unreachable)
    {
        Recorder recorder;
        EXPECT_EQ(Run(recorder, {action}), -1) << "control " << action.control;
    }
    Recorder disabled;
    // The control has to be disabled from within the script, because the dialog does not exist
    // before DialogBox makes it.
    platform::QueueDialogScript(
        {DialogAction::Inspect([](Dialog& d) { d.EnableItem(kExit, false); }), DialogAction::Click(kExit)});
    EXPECT_EQ(platform::DialogBox(MakeTemplate(), RecordingProc, reinterpret_cast<intptr_t>(&disabled)), -1);
}

TEST_F(DialogRun, EndingDuringInitialisationSkipsTheScriptAndEndlessPostingFails)
{
    Recorder endsAtOnce;
    endsAtOnce.endInInit = true;
    // The click on kExit would have ended the run with 3, so 177 shows that the script was not
    // played.
    EXPECT_EQ(Run(endsAtOnce, {DialogAction::Click(kExit)}), 177);
    EXPECT_EQ(endsAtOnce.lines, std::vector<std::string>{"init"}); // the posted refill was dropped
    // The script left the queue although no action of it was played; otherwise the next run would
    // pick it up.
    EXPECT_EQ(platform::PendingDialogScripts(), 0);

    Recorder storm;
    storm.postForever = true;
    ::testing::internal::CaptureStderr();
    // Each refill posts another, so the run must cut the chain off itself. It reports this on
    // stderr and returns -1, which separates it from the 0 an empty script gives through Enter.
    EXPECT_EQ(Run(storm, {}), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("posted messages"), std::string::npos);
}

TEST_F(DialogRun, QueuedScriptsServeRunsInOrder)
{
    platform::QueueDialogScript({DialogAction::Click(kExit)});
    platform::QueueDialogScript({DialogAction::Close()});
    Recorder first;
    Recorder second;
    Recorder third;
    // The counter keeps running across tests, so only the difference counts.
    int runs = platform::DialogRunCount();
    EXPECT_EQ(platform::DialogBox(MakeTemplate(), RecordingProc, reinterpret_cast<intptr_t>(&first)), 3);
    EXPECT_EQ(platform::DialogBox(MakeTemplate(), RecordingProc, reinterpret_cast<intptr_t>(&second)), 2);
    // Two scripts serve three runs. The third finds the queue empty and behaves as with an empty
    // script: Enter ends it with 0.
    EXPECT_EQ(platform::DialogBox(MakeTemplate(), RecordingProc, reinterpret_cast<intptr_t>(&third)), 0);
    EXPECT_EQ(platform::DialogRunCount() - runs, 3);
}

// The template with a menu bar: a grayed caption and a grayed path item in a submenu, then an item of its own.
constexpr int kMenuPath = 40005;
constexpr int kMenuOther = 57604;
platform::DialogTemplate MakeMenuTemplate()
{
    platform::DialogTemplate t = MakeTemplate();
    // Each entry gives the menu, the submenu, the command, the text and whether it is grayed. An
    // empty submenu puts the item directly into the menu, and command 0 marks a caption, which
    // cannot be chosen or changed by command.
    t.menu = {
        {"&File", "Save Project", 0, "Local - for this scene only :", true},
        {"&File", "Save Project", kMenuPath, "(path)", true},
        {"&File", "", kMenuOther, "&Other...", false},
    };
    return t;
}

TEST_F(DialogRun, TheMenuBarSendsTheCommandsOfItsEnabledItemsAndKeepsTheirState)
{
    // A grayed item, a caption and a command the menu does not hold cannot be chosen.
    for (int command : {kMenuPath, 0, 4242})
    {
        Recorder recorder;
        platform::QueueDialogScript({DialogAction::Menu(command)});
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(platform::DialogBox(MakeMenuTemplate(), RecordingProc, reinterpret_cast<intptr_t>(&recorder)), -1)
            << command;
        // The -1 alone could come from another failure, so the message has to name the menu item
        // as well.
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("menu item"), std::string::npos);
    }
    Recorder recorder;
    // Filled inside the run and read after DialogBox has returned, hence a vector of its own.
    std::vector<platform::DialogMenuItem> seen;
    platform::QueueDialogScript({
        DialogAction::Menu(kMenuOther),
        DialogAction::Inspect(
            [](Dialog& d)
            {
                // kMenuPath was refused in the loop above. Enabling it here is what lets the next
                // Menu action choose it, so the changes take effect while the dialog runs.
                EXPECT_TRUE(d.SetMenuItemText(kMenuPath, "D:\\maps\\town-Zephrane3D_MAX.cfg"));
                EXPECT_TRUE(d.CheckMenuItem(kMenuPath, true));
                EXPECT_TRUE(d.EnableMenuItem(kMenuPath, true));
                EXPECT_FALSE(d.CheckMenuItem(0, true)); // a caption has no command
            }),
        DialogAction::Menu(kMenuPath),
        DialogAction::Inspect([&](Dialog& d) { seen = d.GetMenu(); }),
        DialogAction::Click(kExit),
    });
    EXPECT_EQ(platform::DialogBox(MakeMenuTemplate(), RecordingProc, reinterpret_cast<intptr_t>(&recorder)), 3);
    // Menu commands arrive as a button's click does, with notification code 0.
    const std::vector<std::string> expected = {"init", "refill 7", "command 57604 0", "command 40005 0",
                                               "command 1009 0"};
    EXPECT_EQ(recorder.lines, expected);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].item.text, "D:\\maps\\town-Zephrane3D_MAX.cfg");
    EXPECT_TRUE(seen[1].checked);
    EXPECT_FALSE(seen[1].item.grayed);
    EXPECT_TRUE(seen[0].item.grayed); // the caption stays as it was
    EXPECT_EQ(seen[0].item.submenu, "Save Project");
}

// Answers 0 to every message, kWmInitDialog included. Tests that expect the dialog to focus its
// first control need a procedure that answers 1 there instead.
intptr_t SilentProc(Dialog&, unsigned, uintptr_t, intptr_t)
{
    return 0;
}

TEST(DialogControls, APictureControlTakesOnlyAPictureWhosePixelsFillItsSize)
{
    platform::DialogTemplate t = MakeTemplate();
    constexpr int kBand = 1000;
    // Placed before all other controls, so the focus would land on it if a picture could take the
    // focus.
    t.controls.insert(t.controls.begin(),
                      {kBand, platform::ControlKind::Picture, "", true, true, false, false, 0, 0, 350, 164});
    // The procedure lets the dialog focus its first control: a picture is not one the Tab key stops at.
    auto dialog = Dialog::Create(
        t,
        [](Dialog&, unsigned message, uintptr_t, intptr_t) -> intptr_t
        { return message == platform::kWmInitDialog ? 1 : 0; },
        0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetFocus(), kCombo);
    EXPECT_EQ(dialog->GetItemPicture(kBand), nullptr);
    // A 2 x 1 picture needs 2 * 1 * 4 = 8 bytes, so this one is well formed and only the kind of
    // control makes it fail.
    EXPECT_FALSE(dialog->SetItemPicture(kCheck, {2, 1, std::vector<uint8_t>(8, 255)})); // not a picture control
    // 2 x 2 pixels need 16 bytes and only 8 are given.
    EXPECT_FALSE(dialog->SetItemPicture(kBand, {2, 2, std::vector<uint8_t>(8, 255)}));  // pixels short of the size
    // No pixels do match a size of 0 x 0, but an empty picture is refused all the same.
    EXPECT_FALSE(dialog->SetItemPicture(kBand, {0, 0, {}}));
    EXPECT_EQ(dialog->GetItemPicture(kBand), nullptr);
    ASSERT_TRUE(dialog->SetItemPicture(kBand, {2, 1, {1, 2, 3, 255, 4, 5, 6, 255}}));
    ASSERT_NE(dialog->GetItemPicture(kBand), nullptr);
    // Four bytes make a pixel, so index 4 is the red value of the second one.
    EXPECT_EQ(dialog->GetItemPicture(kBand)->rgba[4], 4);
}

TEST(DialogControls, ARichTextControlKeepsItsRunsAndTheWindowItsPlaceAndFlashes)
{
    platform::DialogTemplate t = MakeTemplate();
    constexpr int kRich = 1001;
    // Inserted in front, so it has index 0 in the calls by index below, and the template's static
    // text moves to index 1.
    t.controls.insert(t.controls.begin(), {kRich, platform::ControlKind::RichText, "made\n"});
    auto dialog = Dialog::Create(
        t,
        [](Dialog&, unsigned message, uintptr_t, intptr_t) -> intptr_t
        { return message == platform::kWmInitDialog ? 1 : 0; },
        0);
    ASSERT_NE(dialog, nullptr);
    // Text a user cannot type into is no Tab stop.
    EXPECT_EQ(dialog->GetFocus(), kCombo);
    // The template's text is one run of the automatic colour until runs are given; their texts make the control's.
    ASSERT_EQ(dialog->GetItemTextRunsAt(0)->size(), 1u);
    EXPECT_TRUE(dialog->GetItemTextRunsAt(0)->front().automatic);
    // A run holds its text, its colour and whether the colour is automatic. The control's text
    // becomes the runs' texts joined in order.
    ASSERT_TRUE(dialog->SetItemTextRuns(kRich, {{"plain ", 0, true}, {"red\n", 0xff0000, false}}));
    EXPECT_EQ(dialog->GetItemText(kRich), "plain red\n");
    const std::vector<platform::DialogTextRun>* runs = dialog->GetItemTextRunsAt(0);
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[1].rgb, 0xff0000u);
    EXPECT_FALSE((*runs)[1].automatic);
    // SetItemText makes it one automatic run; runs go to rich text only.
    ASSERT_TRUE(dialog->SetItemText(kRich, "again"));
    ASSERT_EQ(dialog->GetItemTextRunsAt(0)->size(), 1u);
    EXPECT_EQ(dialog->GetItemTextRunsAt(0)->front().text, "again");
    EXPECT_FALSE(dialog->SetItemTextRuns(kCheck, {{"x", 0, true}}));
    // Index 1 is a static control. It has text but no runs, so the answer is null rather than an
    // empty list.
    EXPECT_EQ(dialog->GetItemTextRunsAt(1), nullptr);

    // The window's place on the screen, and the requests for the user's attention, as the window drawing it finds them.
    Dialog::Placement place;
    // Until PlaceWindow is called there is no place to report, and the result says so.
    EXPECT_FALSE(dialog->GetWindowPlace(place));
    dialog->PlaceWindow(160, 768, 960, 256);
    ASSERT_TRUE(dialog->GetWindowPlace(place));
    EXPECT_EQ(place.x + place.y + place.width + place.height, 160 + 768 + 960 + 256);
    EXPECT_EQ(dialog->GetFlashCount(), 0u);
    dialog->FlashWindow();
    dialog->FlashWindow();
    // Requests are counted rather than kept as a flag, so two in a row can be told from one.
    EXPECT_EQ(dialog->GetFlashCount(), 2u);
}

TEST(DialogControls, ListsKeepInsertionOrderSelectionAndData)
{
    auto dialog = Dialog::Create(MakeTemplate(), SilentProc, 0);
    ASSERT_NE(dialog, nullptr);
    // The result is the index of the new item, as it is for ListAdd below.
    EXPECT_EQ(dialog->ListInsert(kCombo, 0, "640 x 480"), 0);
    EXPECT_EQ(dialog->ListSetSelection(kCombo, 0), 0);
    EXPECT_EQ(dialog->ListInsert(kCombo, 0, "800 x 600"), 0); // at the top: the selection follows its item
    EXPECT_EQ(dialog->ListGetSelection(kCombo), 1);
    EXPECT_EQ(dialog->GetItemText(kCombo), "640 x 480");
    EXPECT_EQ(dialog->ListAdd(kCombo, "1024 x 768"), 2);
    // With three items, index 9 is past the end. The insert is refused, not moved to the end, as
    // the list of texts below confirms.
    EXPECT_EQ(dialog->ListInsert(kCombo, 9, "x"), platform::kListError);
    EXPECT_EQ(dialog->ListSetData(kCombo, 2, 0x1234), 0);
    EXPECT_EQ(dialog->ListGetData(kCombo, 2), 0x1234);
    EXPECT_EQ(dialog->ListGetData(kCombo, 3), platform::kListError);
    EXPECT_EQ(dialog->ListTexts(kCombo), (std::vector<std::string>{"800 x 600", "640 x 480", "1024 x 768"}));

    // The search ignores case but compares whole texts, so "800" below does not find "800 x 600".
    EXPECT_EQ(dialog->ListFindExact(kCombo, "1024 X 768"), 2);
    // The last argument is the item after which the search starts: items 1 and 2 are tried first,
    // then it wraps round and finds item 0.
    EXPECT_EQ(dialog->ListFindExact(kCombo, "800 x 600", 0), 0); // wraps past the end
    EXPECT_EQ(dialog->ListFindExact(kCombo, "800"), platform::kListError);

    // The result is the number of items left, 2 of 3. The selected item moves from index 1 to 0.
    EXPECT_EQ(dialog->ListDelete(kCombo, 0), 2); // the selection moves down with its item
    EXPECT_EQ(dialog->ListGetSelection(kCombo), 0);
    EXPECT_EQ(dialog->ListDelete(kCombo, 0), 1); // the selected item goes: no selection
    EXPECT_EQ(dialog->ListGetSelection(kCombo), -1);
    EXPECT_EQ(dialog->GetItemText(kCombo), "");
    EXPECT_EQ(dialog->ListSetSelection(kCombo, 0), 0);
    // Returns the error value but still has an effect: the selection of item 0 made just before is
    // gone.
    EXPECT_EQ(dialog->ListSetSelection(kCombo, 5), platform::kListError); // out of range clears
    EXPECT_EQ(dialog->ListGetSelection(kCombo), -1);
    EXPECT_EQ(dialog->ListReset(kCombo), 0);
    EXPECT_EQ(dialog->ListCount(kCombo), 0);

    // Lists operations on other controls or unknown ids answer the error value.
    EXPECT_EQ(dialog->ListAdd(kEdit, "x"), platform::kListError);
    // The error value keeps an unknown control apart from an empty list, which answers 0 as above.
    EXPECT_EQ(dialog->ListCount(4242), platform::kListError);
    EXPECT_FALSE(dialog->SetItemText(4242, "x"));
    EXPECT_EQ(dialog->GetItemText(4242), "");
}

// A list of extended multiple selection: items selected together follow their items through inserts and
// deletes, the user's choice of several is one LBN_SELCHANGE, a double click selects then notifies.
TEST(DialogControls, MultipleSelectionListsKeepEveryChosenItem)
{
    using platform::ControlKind;
    platform::DialogTemplate t;
    t.caption = "Many";
    // The last flag given for the list box allows several items to be selected. The combo box goes
    // without it and serves as the counterexample at the end.
    t.controls = {{kList, ControlKind::ListBox, "", true, true, false, true}, {kCombo, ControlKind::ComboBox, ""}};
    std::vector<int> codes;
    // The procedure captures nothing, so it reaches the local vector through this static pointer.
    // The vector is declared before the dialog and therefore outlives it.
    static std::vector<int>* seen = nullptr;
    seen = &codes;
    auto proc = [](Dialog&, unsigned message, uintptr_t wParam, intptr_t) -> intptr_t
    {
        if (message == platform::kWmCommand && platform::CommandId(wParam) == kList)
            seen->push_back(platform::CommandCode(wParam));
        return 0;
    };
    auto dialog = Dialog::Create(t, proc, 0);
    ASSERT_NE(dialog, nullptr);
    for (const char* text : {"a", "b", "c", "d"})
        dialog->ListAdd(kList, text);
    ASSERT_TRUE(dialog->Perform(DialogAction::SelectMany(kList, {1, 3})));
    EXPECT_EQ(dialog->ListGetSelItems(kList), (std::vector<int>{1, 3}));
    EXPECT_EQ(dialog->ListGetSelCount(kList), 2);
    EXPECT_EQ(dialog->ListGetSelection(kList), 1); // the first selected
    dialog->ListInsert(kList, 0, "z");             // the selection moves with its items
    EXPECT_EQ(dialog->ListGetSelItems(kList), (std::vector<int>{2, 4}));
    // The list is now z, a, b, c, d with b and d selected. Removing b at index 2 drops it from the
    // selection and moves d from 4 to 3.
    dialog->ListDelete(kList, 2);
    EXPECT_EQ(dialog->ListGetSelItems(kList), (std::vector<int>{3}));
    // Index -1 stands for all items, here the four left: z, a, c and d.
    EXPECT_EQ(dialog->ListSetSel(kList, -1, true), 0);
    EXPECT_EQ(dialog->ListGetSelCount(kList), 4);
    EXPECT_EQ(dialog->ListSetSel(kList, 0, false), 0);
    EXPECT_EQ(dialog->ListGetSelItems(kList), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(dialog->ListSetSelection(kList, 2), 2); // one item alone
    EXPECT_EQ(dialog->ListGetSelItems(kList), (std::vector<int>{2}));
    EXPECT_EQ(dialog->ListSetSel(kList, 9, true), platform::kListError);

    ASSERT_TRUE(dialog->Perform(DialogAction::DoubleClick(kList, 0)));
    EXPECT_EQ(dialog->ListGetSelItems(kList), (std::vector<int>{0}));
    // One kLbnSelChange comes from SelectMany, then the double click sends a kLbnSelChange and a
    // kLbnDblClk. The selections made in code in between added nothing.
    EXPECT_EQ(codes, (std::vector<int>{platform::kLbnSelChange, platform::kLbnSelChange, platform::kLbnDblClk}));

    // A list of one selection refuses a choice of several; an item out of range fails the action.
    testing::internal::CaptureStderr();
    dialog->ListAdd(kCombo, "x");
    // Refused even though only one item is named: the action itself needs a list of multiple
    // selection.
    EXPECT_FALSE(dialog->Perform(DialogAction::SelectMany(kCombo, {0})));
    EXPECT_FALSE(dialog->Perform(DialogAction::SelectMany(kList, {0, 7})));
    testing::internal::GetCapturedStderr();
    // On a list of one selection, ListSetSel works for a single item, but -1 for all items is an
    // error.
    EXPECT_EQ(dialog->ListSetSel(kCombo, 0, true), 0);
    EXPECT_EQ(dialog->ListGetSelItems(kCombo), (std::vector<int>{0}));
    EXPECT_EQ(dialog->ListSetSel(kCombo, -1, true), platform::kListError);
}

// Pages made while a dialog handles a message live inside it, drawn by their order; a modal run's dialog
// never does. The placement starts from the template's dialog units.
TEST(DialogControls, PagesMadeWhileADialogHandlesAMessageAreItsOwn)
{
    platform::DialogTemplate hostTemplate;
    hostTemplate.caption = "Host";
    hostTemplate.width = 100;
    hostTemplate.height = 80;
    hostTemplate.controls = {{platform::kIdOk, platform::ControlKind::DefPushButton, "OK"}};
    // Lets the procedure, which captures nothing, hand the pages out to the test. The vector is
    // declared before the host, so the pages can outlive it.
    static std::vector<std::unique_ptr<Dialog>>* made = nullptr;
    std::vector<std::unique_ptr<Dialog>> pages;
    made = &pages;
    auto proc = [](Dialog& dialog, unsigned message, uintptr_t, intptr_t) -> intptr_t
    {
        if (message == platform::kWmInitDialog)
        {
            made->push_back(Dialog::Create(MakeTemplate(), SilentProc, 0));
            made->push_back(Dialog::Create(MakeTemplate(), SilentProc, 0));
            // The last argument marks the dialog of a modal run. It is created during the same
            // message as the other two but must not appear among the host's pages.
            made->push_back(Dialog::Create(MakeTemplate(), SilentProc, 0, true));
            made->back()->SetCaption(dialog.GetCaption()); // touches the host, nothing more
        }
        return 0;
    };
    auto host = Dialog::Create(hostTemplate, proc, 0);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetPlacement().width, platform::DialogUnitsToPixelsX(100));
    EXPECT_EQ(host->GetPlacement().height, platform::DialogUnitsToPixelsY(80));
    ASSERT_EQ(pages.size(), 3u);
    // Pages of equal order stay in the order they were made. Raising the order of pages[0] to 1
    // below puts it behind pages[1].
    EXPECT_EQ(host->GetPages(), (std::vector<Dialog*>{pages[0].get(), pages[1].get()}));
    pages[0]->SetOrder(1);
    EXPECT_EQ(host->GetPages(), (std::vector<Dialog*>{pages[1].get(), pages[0].get()}));
    // The negative height is stored as 0.
    pages[1]->MoveWindow(280, 0, 90, -4);
    EXPECT_EQ(pages[1]->GetPlacement().x, 280);
    EXPECT_EQ(pages[1]->GetPlacement().height, 0);
    const uint64_t closed = pages[1]->GetSerial();
    // The host has its serial before its init message is delivered, so it comes before the pages
    // made in that message.
    EXPECT_LT(host->GetSerial(), pages[0]->GetSerial());
    EXPECT_LT(pages[0]->GetSerial(), closed);
    // Destroying a page also takes it off its host's list, so GetPages returns no pointer to a
    // dialog that is gone.
    pages[1].reset();
    EXPECT_EQ(host->GetPages(), (std::vector<Dialog*>{pages[0].get()}));
    // A page made in place of a closed one (at its address, commonly) is told from it by its serial.
    auto again = Dialog::Create(MakeTemplate(), SilentProc, 0);
    EXPECT_GT(again->GetSerial(), closed);
    // The other direction of the same link: once the host is destroyed, its remaining page reports
    // no owner instead of a stale pointer.
    host.reset(); // the pages left lose their owner
    EXPECT_EQ(pages[0]->GetOwner(), nullptr);
}

TEST(DialogControls, RadioClicksStayInsideTheirGroup)
{
    auto dialog = Dialog::Create(MakeTemplate(), SilentProc, 0);
    // Checked in advance so that the clicks on A and B would reveal a group that reaches too far.
    dialog->CheckButton(kRadioC, platform::kChecked);
    ASSERT_TRUE(dialog->Perform(DialogAction::Click(kRadioA)));
    ASSERT_TRUE(dialog->Perform(DialogAction::Click(kRadioB)));
    EXPECT_EQ(dialog->IsButtonChecked(kRadioA), platform::kUnchecked);
    EXPECT_EQ(dialog->IsButtonChecked(kRadioB), platform::kChecked);
    EXPECT_EQ(dialog->IsButtonChecked(kRadioC), platform::kChecked); // another group
    // Unlike a click, this call works on the range of ids it is given and ignores groups, so it
    // clears kRadioC as well.
    EXPECT_TRUE(dialog->CheckRadioButton(kRadioA, kRadioC, kRadioA));
    EXPECT_EQ(dialog->IsButtonChecked(kRadioB), platform::kUnchecked);
    EXPECT_EQ(dialog->IsButtonChecked(kRadioC), platform::kUnchecked);
}

// A settings page in the way the tool library writes them: members, data exchange, apply.
struct Settings
{
    std::string name = "Strip Builder";
    int count = 12;
    float ratio = 0.5f;
    bool enabled = true;
    // Index into the modes that the page adds to the combo box, so 1 is "Normal".
    int mode = 1;
    // Position within the radio group that starts at kRadioA: 0 is A, 1 is B.
    int choice = 0;
};

// Edits a copy of the settings. Data exchange touches only m_values, and OnApply alone writes them
// to the target, so a cancelled page leaves the target as it was. The page keeps a reference, so
// the target must outlive it.
class SettingsPage : public platform::DialogHandler
{
public:
    explicit SettingsPage(Settings& target) : m_target(target), m_values(target) {}
    int applied = 0;
    int reset = 0;
    Settings& Values() { return m_values; }

protected:
    // The items must be in the list before the base class runs, because its initialisation loads
    // the values into the controls and selects item m_values.mode. With an empty list there would
    // be nothing to select.
    bool OnInitDialog(Dialog& dialog) override
    {
        for (const char* mode : {"Fast", "Normal", "Best"})
            dialog.ListAdd(kCombo, mode);
        return DialogHandler::OnInitDialog(dialog);
    }
    // Serves both directions; the DataExchange knows whether it loads or saves. The order counts,
    // since a save stops at the first bad value: MinMax checks the number that Text has just read,
    // and the controls after it are left unread if either fails.
    void DoDataExchange(platform::DataExchange& dx) override
    {
        dx.Text(kEdit, m_values.count);
        dx.MinMax(kEdit, m_values.count, 1, 100);
        dx.Check(kCheck, m_values.enabled);
        dx.ListIndex(kCombo, m_values.mode);
        dx.Radio(kRadioA, m_values.choice);
    }
    bool OnApply(Dialog&) override
    {
        ++applied;
        m_target = m_values;
        return true;
    }
    // There is nothing to undo here, because the target is written only by OnApply.
    void OnReset(Dialog&) override { ++reset; }

private:
    Settings& m_target;
    Settings m_values;
};

TEST(DataExchange, MovesValuesBothWaysAndStopsAtTheFirstBadOne)
{
    Settings settings;
    SettingsPage page(settings);
    // The page's address is the init parameter through which DialogHandler::Procedure finds the
    // object. Creating the dialog already loads the values, as the checks below show.
    auto dialog = Dialog::Create(MakeTemplate(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(&page));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetItemText(kEdit), "12");
    EXPECT_EQ(dialog->IsButtonChecked(kCheck), platform::kChecked);
    EXPECT_EQ(dialog->GetItemText(kCombo), "Normal");
    EXPECT_EQ(dialog->IsButtonChecked(kRadioA), platform::kChecked);

    // Spaces around the number are accepted.
    ASSERT_TRUE(dialog->Perform(DialogAction::SetText(kEdit, " 42 ")));
    ASSERT_TRUE(dialog->Perform(DialogAction::Select(kCombo, 2)));
    ASSERT_TRUE(dialog->Perform(DialogAction::Click(kRadioB)));
    ASSERT_TRUE(page.UpdateData(*dialog, true));
    EXPECT_EQ(page.Values().count, 42);
    EXPECT_EQ(page.Values().mode, 2);
    EXPECT_EQ(page.Values().choice, 1);

    struct BadText
    {
        const char* text;
        const char* message;
    };
    // In turn: trailing letters, no digits at all, a number beyond 32 bits, and a valid integer
    // above the maximum of 100. Only the last gets as far as the range check, hence its different
    // message.
    const BadText cases[] = {{"12abc", "Please enter an integer."},
                             {"", "Please enter an integer."},
                             {"99999999999", "Please enter an integer."},
                             {"101", "Enter an integer between 1 and 100."}};
    for (const BadText& bad : cases)
    {
        // Moves the focus away, so that finding it on kEdit afterwards shows that the failed
        // exchange put it there.
        dialog->SetFocus(kCombo);
        dialog->SetItemText(kEdit, bad.text);
        // Unchecked in the dialog while the page's value is still true. If the exchange went on
        // past the bad number, it would set enabled to false.
        dialog->CheckButton(kCheck, platform::kUnchecked);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(page.UpdateData(*dialog, true)) << bad.text;
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(bad.message), std::string::npos) << bad.text;
        EXPECT_EQ(dialog->GetFocus(), kEdit);
        EXPECT_TRUE(page.Values().enabled) << "the exchange went on after a failure";
    }
}

TEST(DataExchange, FloatsAndComboTextsRoundTrip)
{
    auto dialog = Dialog::Create(MakeTemplate(), SilentProc, 0);
    dialog->ListAdd(kCombo, "alpha");
    dialog->ListAdd(kCombo, "beta");
    float ratio = 0.1f;
    // Differs in case from the item "beta". Loading selects that item anyway, and saving then
    // returns the list's own spelling.
    std::string text = "BETA";
    {
        platform::DataExchange load(*dialog, false);
        EXPECT_TRUE(load.Text(kEdit, ratio));
        EXPECT_TRUE(load.ListText(kCombo, text));
    }
    // The float nearest to 0.1 is written in its short form, without the digits of its rounding
    // error.
    EXPECT_EQ(dialog->GetItemText(kEdit), "0.1");
    EXPECT_EQ(dialog->ListGetSelection(kCombo), 1);
    // Cleared so that the values checked below can only come from the controls.
    ratio = 0.0f;
    text.clear();
    platform::DataExchange save(*dialog, true);
    EXPECT_TRUE(save.Text(kEdit, ratio));
    EXPECT_TRUE(save.ListText(kCombo, text));
    EXPECT_FLOAT_EQ(ratio, 0.1f);
    EXPECT_EQ(text, "beta");
    // The largest float is about 3.4e38. The failed read leaves ratio at 0.1 instead of storing an
    // infinity.
    dialog->SetItemText(kEdit, "1e40"); // out of a float's range
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save.Text(kEdit, ratio));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(ratio, 0.1f);
}

class Sheet : public ::testing::Test
{
protected:
    void SetUp() override { platform::ClearDialogScripts(); }
    Settings first;
    Settings second;
    SettingsPage page1{first};
    SettingsPage page2{second};
    // Both pages share one template and so the same control ids. A scripted action therefore
    // reaches the control on the page shown at that moment.
    std::vector<platform::PropertyPage> Pages()
    {
        return {{MakeTemplate(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(&page1)},
                {MakeTemplate(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(&page2)}};
    }
};

TEST_F(Sheet, OkValidatesAndAppliesEveryPage)
{
    // The text goes to the first page and the unchecked box to the second. second.count staying 12
    // shows that the text did not reach both, and each page is applied once although only the
    // second is showing at OK.
    intptr_t code =
        platform::RunPropertySheet("Settings", Pages(), 0,
                                   {DialogAction::SetText(kEdit, "30"), DialogAction::Page(1),
                                    DialogAction::Check(kCheck, false), DialogAction::Click(platform::kSheetOk)});
    EXPECT_EQ(code, platform::kIdOk);
    EXPECT_EQ(page1.applied, 1);
    EXPECT_EQ(page2.applied, 1);
    EXPECT_EQ(first.count, 30);
    EXPECT_FALSE(second.enabled);
    EXPECT_EQ(second.count, 12);
}

TEST_F(Sheet, CancelAppliesNothing)
{
    intptr_t code = platform::RunPropertySheet(
        "Settings", Pages(), 0, {DialogAction::SetText(kEdit, "30"), DialogAction::Click(platform::kSheetCancel)});
    EXPECT_EQ(code, platform::kIdCancel);
    EXPECT_EQ(page1.applied + page2.applied, 0);
    // Both pages are told of the cancel, the second too, which the script never turned to.
    EXPECT_EQ(page1.reset + page2.reset, 2);
    EXPECT_EQ(first.count, 12);
}

TEST_F(Sheet, APageThatDoesNotValidateKeepsTheSheetOpen)
{
    ::testing::internal::CaptureStderr();
    // Leaving a page and pressing OK both validate it first, and "many" is no integer. A refusal
    // is not a failed action: the script goes on, and the same sheet ends with OK once the text is
    // valid.
    intptr_t code = platform::RunPropertySheet(
        "Settings", Pages(), 0,
        {DialogAction::SetText(kEdit, "many"), DialogAction::Page(1), // refused: still on page 0
         DialogAction::Click(platform::kSheetOk),                     // refused as well
         DialogAction::Inspect([](Dialog& d) { EXPECT_EQ(d.GetItemText(kEdit), "many"); }),
         DialogAction::SetText(kEdit, "7"), DialogAction::Click(platform::kSheetOk)});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, platform::kIdOk);
    EXPECT_EQ(first.count, 7);
    EXPECT_EQ(page1.applied, 1);

    // A script that runs out on a page that still does not validate ends as Cancel.
    page1.applied = 0;
    // After the last action Enter tries OK, which the bad text refuses, and Escape then cancels
    // the sheet.
    platform::QueueDialogScript({DialogAction::SetText(kEdit, "many")});
    ::testing::internal::CaptureStderr();
    // This call takes its script from the queue, while RunPropertySheet is given one as an
    // argument.
    EXPECT_EQ(platform::PropertySheet("Settings", Pages()), platform::kIdCancel);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(page1.applied, 0);
    // A sheet without pages cannot run and returns -1, which is neither kIdOk nor kIdCancel.
    EXPECT_EQ(platform::RunPropertySheet("Settings", {}, 0, {}), -1);
}
} // namespace
