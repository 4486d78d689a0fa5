// zpx_dialog_list_sample: a dialog of the dialog layer shown on the display with one drop-down list of five items
// ("One" to "Five"), the item of the index given as its argument selected, the list first in the tab order, then OK
// and Cancel; for the test that drives the list with real X events (DialogListXEventsTest). Prints the end code and
// the selected item's text ("list CODE TEXT").
#include "platform/dialog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr int kList_Sample_List = 1010;
int g_List_Sample_Start = 0;
std::string g_List_Sample_Chosen;

intptr_t List_Sample_Procedure(platform::Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t /*lParam*/)
{
    if (message == platform::kWmInitDialog)
    {
        for (const char* text : {"One", "Two", "Three", "Four", "Five"})
            dialog.ListAdd(kList_Sample_List, text);
        dialog.ListSetSelection(kList_Sample_List, g_List_Sample_Start);
        dialog.SetFocus(kList_Sample_List);
        return 0;
    }
    if (message == platform::kWmCommand)
    {
        const int id = platform::CommandId(wParam);
        if (id == platform::kIdOk || id == platform::kIdCancel)
        {
            const int selected = dialog.ListGetSelection(kList_Sample_List);
            g_List_Sample_Chosen = selected >= 0 ? dialog.ListGetText(kList_Sample_List, selected) : "";
            dialog.EndDialog(id);
        }
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    using platform::ControlKind;
    g_List_Sample_Start = argc > 1 ? std::atoi(argv[1]) : 0;
    const platform::DialogTemplate sample = {
        "Sample List",
        180,
        140,
        "MS Sans Serif",
        8,
        {
            {-1, ControlKind::Static, "&Size"},
            {kList_Sample_List, ControlKind::ComboBox, ""},
            {platform::kIdOk, ControlKind::DefPushButton, "OK"},
            {platform::kIdCancel, ControlKind::PushButton, "Cancel"},
        },
    };
    platform::ShowDialogsOnDisplay(true);
    const intptr_t code = platform::DialogBox(sample, List_Sample_Procedure, 0);
    std::printf("list %d %s\n", static_cast<int>(code), g_List_Sample_Chosen.c_str());
    return 0;
}
