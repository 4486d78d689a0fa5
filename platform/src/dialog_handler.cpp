// The dialog handler base of the headless dialog model: a procedure that turns messages into the
// handler's calls (initialisation, commands, page activation, apply) and data exchange.
#include "dialog_internal.h"

#include <vector>

namespace platform
{
intptr_t DialogHandler::Procedure(Dialog& dialog, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (message == kWmInitDialog)
        dialog.SetUserData(lParam);
    DialogHandler* handler = FromDialog(dialog);
    if (handler == nullptr)
        return 0;
    switch (message)
    {
    case kWmInitDialog:
        return handler->OnInitDialog(dialog) ? 1 : 0;
    case kWmCommand:
        return handler->OnCommand(dialog, CommandId(wParam), CommandCode(wParam)) ? 1 : 0;
    case kWmNotify:
        switch (static_cast<int>(static_cast<intptr_t>(wParam)))
        {
        case kPsnSetActive:
            return handler->OnSetActive(dialog) ? 0 : 1;
        case kPsnKillActive:
            return handler->OnKillActive(dialog) ? 0 : 1;
        case kPsnApply:
            return handler->OnApply(dialog) ? 0 : 1;
        case kPsnReset:
            handler->OnReset(dialog);
            return 0;
        default:
            return 0;
        }
    default:
        return handler->OnMessage(dialog, message, wParam, lParam);
    }
}

DialogHandler* DialogHandler::FromDialog(Dialog& dialog)
{
    return reinterpret_cast<DialogHandler*>(dialog.GetUserData());
}

bool DialogHandler::UpdateData(Dialog& dialog, bool saveAndValidate)
{
    DataExchange exchange(dialog, saveAndValidate);
    DoDataExchange(exchange);
    return !exchange.Failed();
}

bool DialogHandler::OnInitDialog(Dialog& dialog)
{
    UpdateData(dialog, false);
    return true;
}

bool DialogHandler::OnCommand(Dialog& dialog, int id, int code)
{
    if (code != kBnClicked)
        return false;
    if (id == kIdOk)
    {
        // The pages inside take their values first: a page that refuses one keeps the dialog open, where its
        // user can mend the value without losing the others (ended first, the dialog would close its pages and
        // the refused value would lose every edit of the page).
        std::vector<Dialog*> pages = dialog.GetPages();
        for (size_t i = 0; i < pages.size(); ++i)
        {
            Dialog& page = *pages[i];
            for (Dialog* inner : page.GetPages())
                pages.push_back(inner);
            DialogHandler* handler = page.RunsProcedure(Procedure) ? FromDialog(page) : nullptr;
            if (handler != nullptr && !handler->UpdateData(page, true))
                return true;
        }
        if (UpdateData(dialog, true))
            dialog.EndDialog(kIdOk);
        return true;
    }
    if (id == kIdCancel)
    {
        dialog.EndDialog(kIdCancel);
        return true;
    }
    return false;
}

intptr_t DialogHandler::OnMessage(Dialog&, unsigned, uintptr_t, intptr_t)
{
    return 0;
}

void DialogHandler::DoDataExchange(DataExchange&) {}

bool DialogHandler::OnSetActive(Dialog&)
{
    return true;
}

bool DialogHandler::OnKillActive(Dialog& dialog)
{
    return UpdateData(dialog, true);
}

bool DialogHandler::OnApply(Dialog&)
{
    return true;
}

void DialogHandler::OnReset(Dialog&) {}

} // namespace platform
