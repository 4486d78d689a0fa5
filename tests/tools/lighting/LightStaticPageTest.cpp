// The light static processor's settings page driven through the processor dialog: every field shown and
// taken back (check boxes, the sample radio group, the integer smoothing passes, the auto-smooth angle), values
// refused with every field kept (an angle outside 0 to 90, numbers that are not numbers), the Auto Smooth box
// greying the angle only once clicked, and the weld object's own settings opened from the page.
#include "lighting/LightStaticPage.h"

#include "LightingTestSupport.h"
#include "lighting/LightStatic.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
using lighting_test::Create;
using LS_PAGE = LIGHT_STATIC_PAGE;

// Gives each test a fresh processor and an empty dialog script queue. A test sets fields, runs
// Edit with a queued script that acts as the user, then reads the fields back to see what the page
// stored.
class LightStaticPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The queue lives outside the fixture, so a script left behind by an earlier test would
        // otherwise drive this test's first dialog.
        platform::ClearDialogScripts();
        Processor = Create<LIGHT_STATIC>(zpx_tools_id::LTSC);
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks the pointer before Release.
        ASSERT_NE(Processor, nullptr);
    }
    void TearDown() override
    {
        platform::ClearDialogScripts();
        if (Processor != nullptr)
            Processor->Release();
    }
    // Runs Edit with a user who acts on the open page, then clicks button. Edit's result.
    int Edit_With(const std::function<void(platform::Dialog&)>& act, int button)
    {
        // The script must be queued before Edit, which runs the dialog and returns once it has
        // closed. The Inspect step captures act by reference, which holds because the script is
        // played while this call is still on the stack.
        platform::QueueDialogScript({
            platform::DialogAction::Inspect(
                [&](platform::Dialog&)
                {
                    ASSERT_NE(Processor->Get_Page(), nullptr);
                    // The fields sit on the page's own dialog, so act gets that one and not the
                    // dialog passed to Inspect; the closing click goes to the outer dialog.
                    act(*Processor->Get_Page()->Get_Dialog());
                }),
            platform::DialogAction::Click(button),
        });
        return Processor->Edit(nullptr, nullptr);
    }
    // Get_Field_Value gives an untyped pointer, so this reader fits 32-bit integer fields alone;
    // the float angle has its own reader below.
    int32_t Int(ZPX_ID field) const { return *static_cast<int32_t*>(Processor->Get_Field_Value(field)); }
    float Angle() const { return *static_cast<float*>(Processor->Get_Field_Value(zpx_tools_field::Auto_Smooth_Value)); }
    // ASSERT needs a function returning void, and a failure leaves just this helper: the calling
    // test is marked failed but runs on.
    void Set(ZPX_ID field, int32_t value) { ASSERT_EQ(Processor->Set_Field_Value(field, &value), 0); }
    void Set_Angle(float value)
    {
        ASSERT_EQ(Processor->Set_Field_Value(zpx_tools_field::Auto_Smooth_Value, &value), 0);
    }

    LIGHT_STATIC* Processor = nullptr;
};

TEST_F(LightStaticPageTest, ShowsEveryFieldAndTakesThemBackOnOkOnly)
{
    Set(zpx_tools_field::Release_Unused_Normal, 1);
    Set(zpx_tools_field::Light_Sample, 2);
    Set(zpx_tools_field::Smooth_Shadow, 3);
    Set_Angle(45.5f);
    // Used for both runs below: it first checks what the page shows, then changes all seven
    // settings, so a field that is not carried across shows up in either direction.
    auto type_new_values = [](platform::Dialog& dialog)
    {
        // This box, Automatic_Mode and Auto_Smooth are not set before the first run, so the 0, 0
        // and 1 expected for them are the values a newly created processor holds.
        EXPECT_EQ(dialog.IsButtonChecked(LS_PAGE::kRelease_Unused_Lights), 0);
        EXPECT_EQ(dialog.IsButtonChecked(LS_PAGE::kRelease_Unused_Normals), 1);
        EXPECT_EQ(dialog.IsButtonChecked(LS_PAGE::kAutomatic_Mode), 0);
        EXPECT_EQ(dialog.IsButtonChecked(LS_PAGE::kOne_Sample), 0);
        EXPECT_EQ(dialog.IsButtonChecked(LS_PAGE::kFour_Samples), 0);
        EXPECT_EQ(dialog.IsButtonChecked(LS_PAGE::kSixteen_Samples), 1);
        EXPECT_EQ(dialog.GetItemText(LS_PAGE::kSmooth_Shadow), "3");
        EXPECT_EQ(dialog.IsButtonChecked(LS_PAGE::kAuto_Smooth), 1);
        EXPECT_FLOAT_EQ(std::stof(dialog.GetItemText(LS_PAGE::kAuto_Smooth_Value)), 45.5f);
        dialog.CheckButton(LS_PAGE::kRelease_Unused_Lights, 1);
        dialog.CheckButton(LS_PAGE::kRelease_Unused_Normals, 0);
        dialog.CheckButton(LS_PAGE::kAutomatic_Mode, 1);
        // The sixteen button is passed as the first of the group and the one button as the last.
        // Checking four in place of sixteen takes Light_Sample from 2 to 1.
        dialog.CheckRadioButton(LS_PAGE::kSixteen_Samples, LS_PAGE::kOne_Sample, LS_PAGE::kFour_Samples);
        dialog.SetItemText(LS_PAGE::kSmooth_Shadow, "2");
        dialog.CheckButton(LS_PAGE::kAuto_Smooth, 0);
        dialog.SetItemText(LS_PAGE::kAuto_Smooth_Value, "12.25");
    };
    // Cancel: the host still takes the page's values into the processor; the result is 1.
    EXPECT_EQ(Edit_With(type_new_values, platform::kIdCancel), 1);
    EXPECT_EQ(Processor->Get_Page(), nullptr) << "the page goes with its dialog";
    EXPECT_EQ(Int(zpx_tools_field::Release_Unused_Light), 1);
    EXPECT_EQ(Int(zpx_tools_field::Light_Sample), 1);
    EXPECT_EQ(Int(zpx_tools_field::Smooth_Shadow), 2);
    EXPECT_EQ(Int(zpx_tools_field::Auto_Smooth), 0);
    EXPECT_FLOAT_EQ(Angle(), 12.25f);
    // The cancelled run has already stored the typed values, so the starting ones are put back;
    // without this the checks at the top of type_new_values would fail in the OK run.
    Set(zpx_tools_field::Release_Unused_Light, 0);
    Set(zpx_tools_field::Light_Sample, 2);
    Set(zpx_tools_field::Smooth_Shadow, 3);
    Set(zpx_tools_field::Auto_Smooth, 1);
    Set(zpx_tools_field::Release_Unused_Normal, 1);
    Set(zpx_tools_field::Automatic_Mode, 0);
    Set_Angle(45.5f);

    EXPECT_EQ(Edit_With(type_new_values, platform::kIdOk), 0);
    EXPECT_EQ(Int(zpx_tools_field::Release_Unused_Light), 1);
    EXPECT_EQ(Int(zpx_tools_field::Release_Unused_Normal), 0);
    EXPECT_EQ(Int(zpx_tools_field::Automatic_Mode), 1);
    EXPECT_EQ(Int(zpx_tools_field::Light_Sample), 1);
    EXPECT_EQ(Int(zpx_tools_field::Smooth_Shadow), 2);
    EXPECT_EQ(Int(zpx_tools_field::Auto_Smooth), 0);
    EXPECT_FLOAT_EQ(Angle(), 12.25f);
}

TEST_F(LightStaticPageTest, TheSampleButtonsStandForLevelsZeroToTwo)
{
    // Each button gives its level; a level no button stands for shows none checked and is kept.
    const int buttons[] = {LS_PAGE::kOne_Sample, LS_PAGE::kFour_Samples, LS_PAGE::kSixteen_Samples};
    for (int level = 0; level < 3; ++level)
    {
        // The index in buttons is the expected level: clicking the sixteen button, index 2, must
        // store 2.
        EXPECT_EQ(Edit_With([&](platform::Dialog& dialog)
                            { ASSERT_TRUE(dialog.Perform(platform::DialogAction::Click(buttons[level]))); },
                            platform::kIdOk),
                  0);
        EXPECT_EQ(Int(zpx_tools_field::Light_Sample), level);
    }
    Set(zpx_tools_field::Light_Sample, 3);
    EXPECT_EQ(Edit_With(
                  [&](platform::Dialog& dialog)
                  {
                      for (int id : buttons)
                          EXPECT_EQ(dialog.IsButtonChecked(id), 0) << id;
                  },
                  platform::kIdOk),
              0);
    EXPECT_EQ(Int(zpx_tools_field::Light_Sample), 3);
}

TEST_F(LightStaticPageTest, AnglesFromZeroToNinetyAreTakenOthersRefusedWithEveryFieldKept)
{
    struct CASE
    {
        // Angle and Passes are typed as text. Stored is compared in the taken rows alone, so its 0
        // in a refused row means nothing. The rows cover both limits, values just past them such
        // as 90.01, and spaces around a number.
        const char* Angle;
        const char* Passes;
        bool Taken;
        float Stored;
    } cases[] = {
        {"0", "1", true, 0.0f},       {"90", "4", true, 90.0f},    {" 60.5 ", "0", true, 60.5f},
        {"-0.5", "1", false, 0.0f},   {"90.01", "1", false, 0.0f}, {"1000", "1", false, 0.0f},
        {"thirty", "1", false, 0.0f}, {"nan", "1", false, 0.0f},   {"", "1", false, 0.0f},
        {"30", "2.5", false, 0.0f},   {"30", "two", false, 0.0f},  {"30", "", false, 0.0f},
    };
    for (const CASE& c : cases)
    {
        // Reset on each pass to values that differ from what is typed: no row types 7 passes, and
        // the box is ticked from 0. The rows that type an angle of 30 fail on their passes, so
        // there the 7 and the box show that nothing was stored.
        Set(zpx_tools_field::Release_Unused_Light, 0);
        Set(zpx_tools_field::Smooth_Shadow, 7);
        Set_Angle(30.0f);
        testing::internal::CaptureStderr(); // the exchange's message box
        const int result = Edit_With(
            [&](platform::Dialog& dialog)
            {
                dialog.CheckButton(LS_PAGE::kRelease_Unused_Lights, 1);
                dialog.SetItemText(LS_PAGE::kSmooth_Shadow, c.Passes);
                dialog.SetItemText(LS_PAGE::kAuto_Smooth_Value, c.Angle);
            },
            platform::kIdOk);
        // Ends the capture on each pass, since googletest allows one stderr capture at a time and
        // the next pass starts another.
        const std::string box = testing::internal::GetCapturedStderr();
        if (c.Taken)
        {
            EXPECT_EQ(result, 0) << c.Angle << " / " << c.Passes;
            EXPECT_FLOAT_EQ(Angle(), c.Stored) << c.Angle;
            // std::stoi is kept to the taken rows: it would throw on "two" or an empty text and
            // read "2.5" as 2.
            EXPECT_EQ(Int(zpx_tools_field::Smooth_Shadow), std::stoi(c.Passes)) << c.Passes;
            EXPECT_EQ(Int(zpx_tools_field::Release_Unused_Light), 1);
        }
        else
        {
            EXPECT_EQ(result, 1) << c.Angle << " / " << c.Passes;
            EXPECT_FLOAT_EQ(Angle(), 30.0f) << c.Angle << " / " << c.Passes;
            EXPECT_EQ(Int(zpx_tools_field::Smooth_Shadow), 7) << c.Angle << " / " << c.Passes;
            EXPECT_EQ(Int(zpx_tools_field::Release_Unused_Light), 0) << "a refused value let another field change";
        }
    }
    // The range message names the limits.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Edit_With([](platform::Dialog& dialog) { dialog.SetItemText(LS_PAGE::kAuto_Smooth_Value, "91"); },
                        platform::kIdOk),
              1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Enter a number between 0 and 90."), std::string::npos);
}

TEST_F(LightStaticPageTest, AutoSmoothGreysTheAngleOnlyOnceClickedAndItsStateIsStored)
{
    Set(zpx_tools_field::Auto_Smooth, 0);
    EXPECT_EQ(Edit_With(
                  [](platform::Dialog& dialog)
                  {
                      EXPECT_EQ(dialog.IsButtonChecked(LS_PAGE::kAuto_Smooth), 0) << "the stored state is shown";
                      EXPECT_TRUE(dialog.IsItemEnabled(LS_PAGE::kAuto_Smooth_Value)) << "enabled on opening";
                      // Three clicks from an unchecked box: the first checks it and the angle
                      // stays enabled, the second unchecks it and greys the angle, the third
                      // checks it again, so OK stores 1.
                      ASSERT_TRUE(dialog.Perform(platform::DialogAction::Click(LS_PAGE::kAuto_Smooth)));
                      EXPECT_TRUE(dialog.IsItemEnabled(LS_PAGE::kAuto_Smooth_Value));
                      ASSERT_TRUE(dialog.Perform(platform::DialogAction::Click(LS_PAGE::kAuto_Smooth)));
                      EXPECT_FALSE(dialog.IsItemEnabled(LS_PAGE::kAuto_Smooth_Value));
                      ASSERT_TRUE(dialog.Perform(platform::DialogAction::Click(LS_PAGE::kAuto_Smooth)));
                  },
                  platform::kIdOk),
              0);
    EXPECT_EQ(Int(zpx_tools_field::Auto_Smooth), 1);
}

TEST_F(LightStaticPageTest, TheWeldButtonOpensTheEmbeddedWeldObjectsSettingsOverThePage)
{
    SCENE_PROCESSOR* weld = Processor->Get_Object_Weld();
    ASSERT_NE(weld, nullptr);
    // The name serves as a marker: the second dialog is recognised by this caption.
    ASSERT_EQ(weld->Set_Name("weld of the light static"), 0);
    Set(zpx_tools_field::Smooth_Shadow, 5);
    // Taken as a base because the count may already include runs from other tests; the page's
    // dialog and the weld dialog add two.
    const int runs = platform::DialogRunCount();
    bool weld_dialog_seen = false;
    // Both scripts are queued before Edit, in the order the dialogs open. The click inside the
    // first script opens the weld dialog, which takes the second script and closes before Perform
    // returns, so weld_dialog_seen can be checked on the next line.
    platform::QueueDialogScript({
        platform::DialogAction::Inspect(
            [&](platform::Dialog&)
            {
                ASSERT_NE(Processor->Get_Page(), nullptr);
                platform::Dialog& page = *Processor->Get_Page()->Get_Dialog();
                // Typed before the weld dialog opens and different from the stored 5, so a page
                // that reloaded its fields afterwards would show 5 again.
                page.SetItemText(LS_PAGE::kSmooth_Shadow, "6");
                EXPECT_TRUE(page.Perform(platform::DialogAction::Click(LS_PAGE::kObject_Weld)));
                EXPECT_TRUE(weld_dialog_seen);
                EXPECT_EQ(page.GetItemText(LS_PAGE::kSmooth_Shadow), "6") << "the page kept what was typed";
            }),
        platform::DialogAction::Click(platform::kIdOk),
    });
    // The weld object's own dialog, titled with its name, which the user cancels.
    platform::QueueDialogScript({
        platform::DialogAction::Inspect(
            [&](platform::Dialog& dialog)
            {
                weld_dialog_seen = true;
                EXPECT_EQ(dialog.GetCaption(), "weld of the light static");
            }),
        platform::DialogAction::Click(platform::kIdCancel),
    });
    // The result is 0 from the outer OK; cancelling the nested weld dialog does not turn it into
    // 1.
    EXPECT_EQ(Processor->Edit(nullptr, nullptr), 0);
    EXPECT_EQ(platform::DialogRunCount(), runs + 2);
    EXPECT_EQ(platform::PendingDialogScripts(), 0);
    EXPECT_EQ(Int(zpx_tools_field::Smooth_Shadow), 6);
}
} // namespace
