// zpx_dialog_sheet_sample: a property sheet of the dialog layer shown on the display, for the test that drives the
// layer's own sheet buttons with real X events (DialogXEventsTest). Its one page holds an edit box, a group of three
// radio buttons (the middle one checked) and a check box that starts the next group. Prints the sheet's end code and,
// once the page was applied, the radio button then checked ("sheet CODE radio ID").
#include "platform/dialog.h"

#include <cstdio>

namespace
{
constexpr int kName = 1001, kLow = 1002, kMedium = 1003, kHigh = 1004, kSmooth = 1005;
int g_Applied = 0;

intptr_t Sample_Page(platform::Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t /*lParam*/)
{
    if (message == platform::kWmInitDialog)
    {
        dialog.CheckRadioButton(kLow, kHigh, kMedium);
        return 1;
    }
    if (message == platform::kWmNotify && static_cast<int>(static_cast<intptr_t>(wParam)) == platform::kPsnApply)
    {
        for (int id : {kLow, kMedium, kHigh})
            if (dialog.IsButtonChecked(id) == platform::kChecked)
                g_Applied = id;
        return 0;
    }
    return 0;
}
} // namespace

int main()
{
    using platform::ControlKind;
    const platform::DialogTemplate page = {
        "Quality",
        180,
        120,
        "MS Sans Serif",
        8,
        {
            {-1, ControlKind::Static, "&Name"},
            {kName, ControlKind::Edit, ""},
            {-1, ControlKind::GroupBox, "&Level", true, true, true},
            {kLow, ControlKind::RadioButton, "Lo&w", true, true, true},
            {kMedium, ControlKind::RadioButton, "&Medium"},
            {kHigh, ControlKind::RadioButton, "&High"},
            {kSmooth, ControlKind::CheckBox, "&Smooth", true, true, true},
        },
    };
    platform::ShowDialogsOnDisplay(true);
    const intptr_t code = platform::PropertySheet("Sample Sheet", {{page, Sample_Page, 0}});
    std::printf("sheet %d radio %d\n", static_cast<int>(code), g_Applied);
    return 0;
}
