// Property sheets of the headless dialog model: pages made as dialogs, page changes, OK, Apply and Cancel,
// played from a script.
#include "dialog_internal.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace platform
{
namespace
{
// Holds the pages of a property sheet as dialogs and steers them with notifications, where a
// result of 0 accepts and anything else refuses. Open must succeed before other calls, since they
// reach the page in front through m_active. A script or the display then drives the sheet through
// Perform, PressEnter and PressEscape, which lead to Ok, Cancel or SwitchTo. Ok can be refused by
// a page and leave the sheet open, whereas Cancel always ends it. Both run functions rely on this
// by trying Ok first and Cancel last.
class Sheet final : public DialogSession
{
public:
    Sheet(const std::string& caption) : m_caption(caption) {}

    std::string Caption() const override { return m_caption; }
    Dialog& Front() override { return Active(); }
    int PageCount() const override { return static_cast<int>(m_pages.size()); }
    std::string PageTitle(int index) const override
    {
        // An index out of range gives an empty title.
        return index >= 0 && index < PageCount() ? m_pages[static_cast<size_t>(index)]->GetCaption() : std::string();
    }
    int ActivePage() const override { return m_active; }
    void PressEnter() override
    {
        // Enter in a page clicks its default button when it has one, otherwise the sheet's OK.
        if (m_ended)
            return;
        Ok();
    }
    void PressEscape() override
    {
        if (!m_ended)
            Cancel();
    }

    // Creates every page at once, including those the user may never visit. After a failure the
    // sheet must be dropped, as it may hold only some of its pages.
    bool Open(const std::vector<PropertyPage>& pages, int startPage)
    {
        if (pages.empty())
        {
            std::fprintf(stderr, "property sheet \"%s\": no page\n", m_caption.c_str());
            return false;
        }
        for (const PropertyPage& page : pages)
        {
            std::unique_ptr<Dialog> dialog = Dialog::Create(page.dialogTemplate, page.procedure, page.param, true);
            if (dialog == nullptr)
            {
                std::fprintf(stderr, "property sheet \"%s\": page \"%s\" has no procedure\n", m_caption.c_str(),
                             page.dialogTemplate.caption.c_str());
                return false;
            }
            m_pages.push_back(std::move(dialog));
        }
        // A start page out of range falls back to the first: with 3 pages, both 3 and -1 give 0.
        m_active = (startPage >= 0 && startPage < static_cast<int>(m_pages.size())) ? startPage : 0;
        Notify(*m_pages[static_cast<size_t>(m_active)], kPsnSetActive);
        return true;
    }

    // Returns false when the script cannot go on.
    bool Perform(const DialogAction& action) override
    {
        if (action.kind == DialogAction::Kind::Page)
        {
            if (action.index < 0 || action.index >= static_cast<int>(m_pages.size()))
            {
                std::fprintf(stderr, "property sheet \"%s\": no page %d\n", m_caption.c_str(), action.index);
                return false;
            }
            // A page that refuses to be left does not fail the action. The script goes on, with
            // the old page still in front.
            SwitchTo(action.index);
            return true;
        }
        // The sheet's own buttons belong to no page, so their clicks are caught here. A page that
        // has a control with the same id gets the click instead.
        if (action.kind == DialogAction::Kind::Click &&
            (action.control == kSheetOk || action.control == kSheetCancel) && !Active().HasControl(action.control))
        {
            if (action.control == kSheetOk)
                Ok();
            else
                Cancel();
            return true;
        }
        if (action.kind == DialogAction::Kind::Close)
        {
            Cancel();
            return true;
        }
        return Active().Perform(action);
    }

    // May return with the sheet still open, so callers look at IsEnded afterwards.
    void Ok()
    {
        // The page in front validates first; then every page applies, in order.
        if (Notify(Active(), kPsnKillActive) != 0)
            return;
        for (size_t i = 0; i < m_pages.size(); ++i)
            if (Notify(*m_pages[i], kPsnApply) != 0)
            {
                // Brings the refusing page to the front, where the user can mend it. Nothing
                // happens if it is there already.
                SwitchTo(static_cast<int>(i));
                return;
            }
        End(kIdOk);
    }

    // The results of the reset notifications are ignored, so no page can keep the sheet open.
    void Cancel()
    {
        for (std::unique_ptr<Dialog>& page : m_pages)
            Notify(*page, kPsnReset);
        End(kIdCancel);
    }

    bool IsEnded() const override { return m_ended; }
    intptr_t EndCode() const { return m_endCode; }

private:
    Dialog& Active() { return *m_pages[static_cast<size_t>(m_active)]; }
    const Dialog& Active() const { return *m_pages[static_cast<size_t>(m_active)]; }

    // Delivers a notification and then the messages it caused. The result is kept from before the
    // pump, so it is the page's own answer.
    intptr_t Notify(Dialog& page, int code)
    {
        // Cast through intptr_t to keep the sign of a negative code; DialogHandler::Procedure
        // casts back the same way.
        intptr_t result = page.SendMessage(kWmNotify, static_cast<uintptr_t>(static_cast<intptr_t>(code)), 0);
        page.PumpMessages();
        return result;
    }

    void SwitchTo(int index)
    {
        // Without this test, choosing the page already in front would validate it and activate it
        // again.
        if (index == m_active)
            return;
        if (Notify(Active(), kPsnKillActive) != 0)
            return; // the page refuses to be left (its values do not validate)
        // Changed only after the old page agreed and before the new one is told, so each
        // notification reaches the right page.
        m_active = index;
        Notify(Active(), kPsnSetActive);
    }

    // Only marks the end. The pages live until the sheet is destroyed.
    void End(intptr_t code)
    {
        m_ended = true;
        m_endCode = code;
    }

    std::string m_caption;
    // Owned by the sheet, in the order given to Open; page numbers in scripts are positions here,
    // from 0.
    std::vector<std::unique_ptr<Dialog>> m_pages;
    int m_active = 0;
    bool m_ended = false;
    intptr_t m_endCode = 0;
};
} // namespace

// Returns the code of OK or Cancel, or -1 when the sheet cannot open or a script action fails. In
// the latter case the pages get no reset notification.
intptr_t RunPropertySheet(const std::string& caption, const std::vector<PropertyPage>& pages, int startPage,
                          const DialogScript& script)
{
    dialog_internal::CountRun();
    Sheet sheet(caption);
    if (!sheet.Open(pages, startPage))
        return -1;
    for (const DialogAction& action : script)
    {
        // Perform does not test for the end itself, so the loop must stop here once an action has
        // closed the sheet.
        if (sheet.IsEnded())
            break;
        if (!sheet.Perform(action))
            return -1;
    }
    // The script ran out: Enter is OK on a sheet. A page refusing to validate leaves it open: Cancel.
    if (!sheet.IsEnded())
        sheet.Ok();
    if (!sheet.IsEnded())
        sheet.Cancel();
    return sheet.EndCode();
}

intptr_t PropertySheet(const std::string& caption, const std::vector<PropertyPage>& pages, int startPage)
{
    // The pending count is read before the script is taken. RunPropertySheet counts the run
    // itself, so this path leaves before the count below.
    if (PendingDialogScripts() > 0 || !DialogsShownOnDisplay())
        return RunPropertySheet(caption, pages, startPage, dialog_internal::TakeQueuedScript());
    dialog_internal::CountRun();
    Sheet sheet(caption);
    if (!sheet.Open(pages, startPage))
        return -1;
    // The test for the end keeps OK from being applied to a sheet that closed even though showing
    // it reported failure.
    if (!ShowDialogSession(sheet) && !sheet.IsEnded())
        sheet.Ok(); // not shown: the defaults, as a run without a script takes them
    // Covers a display that returned with the sheet still open as well as a page that refused OK:
    // both end as Cancel, where DialogBox would give -1 for a dialog left open.
    if (!sheet.IsEnded())
        sheet.Cancel();
    return sheet.EndCode();
}

} // namespace platform
