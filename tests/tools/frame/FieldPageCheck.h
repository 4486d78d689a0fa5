// Drives a processor's field page through the modal processor dialog: what the page shows on opening, what
// OK and Cancel write back (both: only OK confirms), what a refused value leaves alone.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tools_test
{
/// One control of a page: the field it stands for, and the value a test user enters (a check state, or the
/// text typed into an edit).
struct PAGE_CONTROL
{
    int Control;
    ZPX_ID Field;
    bool Is_Float;
    const char* Entered; // "0"/"1" for check boxes
};

inline double Field_Number(SCENE_PROCESSOR* processor, const PAGE_CONTROL& control)
{
    void* value = processor->Get_Field_Value(control.Field);
    if (value == nullptr)
        return -1.0;
    return control.Is_Float ? double(*static_cast<float*>(value)) : double(*static_cast<int32_t*>(value));
}

/// Runs the processor's Edit with a user that looks at the page through inspect, then types the entered
/// values and clicks button. Edit's result.
inline int Edit_With(SCENE_PROCESSOR* processor, const std::function<FIELD_PAGE*()>& page,
                     const std::vector<PAGE_CONTROL>& controls, int button,
                     const std::function<void(platform::Dialog&)>& inspect = nullptr, const char* refused = nullptr)
{
    platform::QueueDialogScript({
        platform::DialogAction::Inspect(
            [&](platform::Dialog&)
            {
                FIELD_PAGE* open = page();
                ASSERT_NE(open, nullptr);
                platform::Dialog* dialog = open->Get_Dialog();
                ASSERT_NE(dialog, nullptr);
                if (inspect)
                    inspect(*dialog);
                bool first_float = true;
                for (const PAGE_CONTROL& control : controls)
                {
                    if (!control.Is_Float)
                        dialog->CheckButton(control.Control, std::atoi(control.Entered));
                    else
                    {
                        dialog->SetItemText(control.Control,
                                            refused != nullptr && first_float ? refused : control.Entered);
                        first_float = false;
                    }
                }
            }),
        platform::DialogAction::Click(button),
    });
    return processor->Edit(nullptr, nullptr);
}

/// Puts a field back to a value (a test's reset between two rounds).
inline void Set_Field_Number(SCENE_PROCESSOR* processor, const PAGE_CONTROL& control, double number)
{
    void* value = processor->Get_Field_Value(control.Field);
    if (value == nullptr)
        return;
    if (control.Is_Float)
        *static_cast<float*>(value) = float(number);
    else
        *static_cast<int32_t*>(value) = int32_t(number);
}

/// The whole round: opening shows every field; Cancel takes the entered values too but answers 1; OK takes
/// them and answers 0; and (for pages with a number) a value that is not a number is refused with every
/// field kept.
inline void Check_Field_Page(SCENE_PROCESSOR* processor, const std::function<FIELD_PAGE*()>& page,
                             const std::vector<PAGE_CONTROL>& controls)
{
    std::vector<double> before;
    for (const PAGE_CONTROL& control : controls)
        before.push_back(Field_Number(processor, control));

    auto shows_fields = [&](platform::Dialog& dialog)
    {
        for (size_t i = 0; i < controls.size(); ++i)
        {
            const PAGE_CONTROL& control = controls[i];
            if (control.Is_Float)
                EXPECT_FLOAT_EQ(std::stof(dialog.GetItemText(control.Control)), float(before[i]))
                    << "edit " << control.Control;
            else
                EXPECT_EQ(dialog.IsButtonChecked(control.Control), int(before[i])) << "box " << control.Control;
        }
    };
    EXPECT_EQ(Edit_With(processor, page, controls, platform::kIdCancel, shows_fields), 1);
    EXPECT_EQ(page(), nullptr) << "the page goes with its dialog";
    for (const PAGE_CONTROL& control : controls)
        EXPECT_FLOAT_EQ(float(Field_Number(processor, control)), std::stof(control.Entered))
            << "Cancel did not leave the value of control " << control.Control;
    for (size_t i = 0; i < controls.size(); ++i)
        Set_Field_Number(processor, controls[i], before[i]);

    bool has_float = false;
    for (const PAGE_CONTROL& control : controls)
        has_float = has_float || control.Is_Float;
    if (has_float)
    {
        testing::internal::CaptureStderr(); // the exchange's message box
        EXPECT_EQ(Edit_With(processor, page, controls, platform::kIdOk, nullptr, "twelve"), 1);
        testing::internal::GetCapturedStderr();
        for (size_t i = 0; i < controls.size(); ++i)
            EXPECT_EQ(Field_Number(processor, controls[i]), before[i])
                << "a refused value let the field of " << controls[i].Control << " change";
    }

    EXPECT_EQ(Edit_With(processor, page, controls, platform::kIdOk), 0);
    for (const PAGE_CONTROL& control : controls)
        EXPECT_FLOAT_EQ(float(Field_Number(processor, control)), std::stof(control.Entered))
            << "OK did not take the control " << control.Control;
}
} // namespace tools_test
